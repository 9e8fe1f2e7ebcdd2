// The page draws every gauge itself, from its description, bitmaps and
// displays: each canvas against `panelhost render` of the same state (the
// flight map against the server's own picture of it, which paints the
// aircraft's GPS plan), for every gauge of both editions, in a turned state
// (the cruise flight, paused, every window shown), at 1x and 2x.
//
// Tolerance: a pixel differs when its alpha differs by more than 8 or, where
// it is not nearly clear, any colour channel by more than 48 of 255 (the
// browser's bilinear filter and font rasteriser against pixman's and
// FreeType's: edges of turned needles, glyph outlines); a gauge matches
// when at most 2% of its pixels differ (the worst, the temperature
// gauge's digits at 1x, differ in about 1.1%). A mismatch writes the canvas, the
// renderer's picture and a difference picture (differing pixels red over
// the renderer's picture, dimmed) into build/linux-x64/browser_results/.
//
// And every window of both editions as the page composes it (its background
// picture stretched under its gauges, the panel's grey where it has none),
// each shown alone (?window=ID), against the panel's own picture of the same
// window (a script's `picture`, Panel::draw_window) in the same state: the
// cruise flight from its start, paused, at 1x and 2x, held to the same
// tolerance.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startServer, launch, openPage, canvasPixels, settle, json, panelhost, modules, root, artefacts } from './harness.mjs';
import { readPng, writePng, compare, SHARE_TOLERANCE } from './png.mjs';

export { CHANNEL_TOLERANCE, ALPHA_TOLERANCE, SHARE_TOLERANCE } from './png.mjs';

// The page's picture against the wanted one (the renderer's or the panel's):
// false when their sizes differ; a mismatch is listed, and the three
// pictures written into the artefacts folder.
function judge(name, got, want, whose, mismatches) {
  if (got.width !== want.width || got.height !== want.height) {
    mismatches.push(`${name}: ${got.width}x${got.height}, the ${whose}'s ${want.width}x${want.height}`);
    return false;
  }
  const { differ, picture } = compare(got, want);
  const share = differ / (want.width * want.height);
  if (process.env.DRAWING_SHARES) console.log(name, (share * 100).toFixed(3));
  if (share > SHARE_TOLERANCE) {
    mismatches.push(`${name}: ${(share * 100).toFixed(2)}% of its pixels differ`);
    writePng(path.join(artefacts, `drawing-${name}-diff.png`), want.width, want.height, picture);
    writePng(path.join(artefacts, `drawing-${name}-page.png`), got.width, got.height, got.pixels);
    writePng(path.join(artefacts, `drawing-${name}-${whose}.png`), want.width, want.height, want.pixels);
  }
  return true;
}

let browser;
before(async () => { browser = await launch(); mkdirSync(artefacts, { recursive: true }); });
after(async () => { await browser?.close(); });

const editions = [
  { name: 'newer', panel: 'panel/aircraft/newer/panel.cfg' },
  { name: 'older', panel: 'panel/aircraft/older/panel.cfg' },
];

for (const edition of editions) {
  test(`every gauge of the ${edition.name} edition drawn by the page as panelhost render draws it, at 1x and 2x`, async () => {
    const server = await startServer(['--panel', path.join(root, edition.panel), '--flight', 'cruise']);
    const dir = mkdtempSync(path.join(tmpdir(), 'page-drawing-'));
    try {
      const mismatches = [];
      let compared = 0;
      for (const scale of [1, 2]) {
        const page = await openPage(browser, server.url, { scale, query: '?size=1&motion=updates' });
        const reference = await openPage(browser, server.url, { scale, query: '?size=1&draw=server' });
        const panel = await page.evaluate(() => window.workbench.panel);
        if (scale === 1) {
          // Every window shown, the aircraft flown on a while, then held.
          for (const w of panel.windows) await page.evaluate((id) => window.workbench.connection.send({ type: 'window', id, shown: true }), w.id);
          await page.waitForTimeout(2000);
          await page.check('#pause');
        }
        await page.waitForFunction(() => window.workbench.state.paused);
        await page.waitForTimeout(1200);  // needles reach their values (a largest turn per update)
        await settle(page);
        await settle(reference);
        for (const g of panel.gauges) {
          if (!g.open) continue;
          const got = await canvasPixels(page, g.index);
          let want;
          if (g.gauge === 'FlightMap') {
            want = await canvasPixels(reference, g.index);
          } else {
            const args = await json(`${server.url}api/render-arguments?gauge=${g.index}`);
            const file = path.join(dir, `${g.index}.png`);
            execFileSync(panelhost, ['render', `${args.module}!${args.gauge}`, file, '--scale', String(args.scale * scale),
              ...args.sets.flatMap((s) => ['--set', s]), ...args.failures.flatMap((k) => ['--fail', String(k)])]);
            want = readPng(file);
          }
          if (judge(`${edition.name}-${scale}x-${g.index}-${g.gauge}`, got, want, 'renderer', mismatches)) compared++;
        }
        await page.screenshot({ path: path.join(artefacts, `drawing-${edition.name}-${scale}x.png`) });
        await page.context().close();
        await reference.context().close();
      }
      assert.ok(compared >= 20, `${compared} gauges compared`);
      assert.deepEqual(mismatches, []);
    } finally {
      rmSync(dir, { recursive: true, force: true });
      await server.stop();
    }
  });
}

// The page's picture of a window: the window's box on the page, alone.
async function windowPixels(page, id, file) {
  await page.locator(`.window[data-window="${id}"]`).screenshot({ path: file, animations: 'disabled' });
  return readPng(file);
}

for (const edition of editions) {
  test(`every window of the ${edition.name} edition composed by the page as the panel draws it, at 1x and 2x`, async () => {
    const server = await startServer(['--panel', path.join(root, edition.panel), '--flight', 'cruise']);
    const dir = mkdtempSync(path.join(tmpdir(), 'page-windows-'));
    try {
      // The cruise flight held at its start (paused, then started again),
      // every window shown.
      const control = await openPage(browser, server.url, { query: '?motion=updates' });
      await control.check('#pause');
      await control.waitForFunction(() => window.workbench.state.paused);
      await control.evaluate(() => window.workbench.connection.send({ type: 'restart' }));
      await control.waitForFunction(() => window.workbench.state.time === 0);
      const panel = await control.evaluate(() => window.workbench.panel);
      for (const w of panel.windows) await control.evaluate((id) => window.workbench.connection.send({ type: 'window', id, shown: true }), w.id);
      await control.waitForFunction((n) => Object.values(window.workbench.view.shown ? Object.fromEntries(window.workbench.view.shown) : {}).filter(Boolean).length === n, panel.windows.length);
      await control.context().close();
      // The same state in a script's panel, every window drawn at both scales.
      const script = path.join(dir, 'windows.scn');
      const lines = [`panel ${path.join(root, edition.panel)}`, 'flight cruise', 'pause on', 'advance 2'];
      for (const w of panel.windows)
        for (const scale of [1, 2]) lines.push(`picture ${w.id} ${path.join(dir, `${w.id}-${scale}x.png`)} ${scale}`);
      writeFileSync(script, lines.join('\n') + '\n');
      execFileSync(panelhost, ['--module-path', modules, 'script', script]);
      const mismatches = [];
      let compared = 0;
      for (const scale of [1, 2])
        for (const w of panel.windows) {
          const page = await openPage(browser, server.url, { scale, query: `?window=${w.id}&size=1&motion=updates` });
          await page.waitForTimeout(1200);  // needles at their values, the background loaded
          await settle(page);
          const got = await windowPixels(page, w.id, path.join(dir, `${w.id}-${scale}x-page.png`));
          await page.context().close();
          const want = readPng(path.join(dir, `${w.id}-${scale}x.png`));
          if (judge(`${edition.name}-window-${scale}x-${w.id}`, got, want, 'panel', mismatches)) compared++;
        }
      assert.equal(compared, panel.windows.length * 2, mismatches.join('; '));
      assert.deepEqual(mismatches, []);
    } finally {
      rmSync(dir, { recursive: true, force: true });
      await server.stop();
    }
  });
}

// Between whole draws the page draws again only what changed (the boxes of
// the elements that moved, clipped): every such draw, of every gauge of
// both editions with every window shown, every needle moving at every
// update and eased between, must leave exactly the pixels the same state
// drawn whole leaves (on a canvas of its own, no tolerance).
for (const edition of editions) {
  test(`the ${edition.name} edition's gauges drawn in part under stress match the same state drawn whole, at 1x and 2x`, async () => {
    const server = await startServer(['--panel', path.join(root, edition.panel), '--stress']);
    try {
      for (const scale of [1, 2]) {
        const page = await openPage(browser, server.url, { scale, query: '?size=1' });
        const panel = await page.evaluate(() => window.workbench.panel);
        for (const w of panel.windows) await page.evaluate((id) => window.workbench.connection.send({ type: 'window', id, shown: true }), w.id);
        await page.evaluate(() => {
          const view = window.workbench.view;
          const seen = { partial: 0, whole: 0, gauges: new Set(), mismatches: [] };
          window.partDraws = seen;
          view.art.forEach((art, g) => {
            if (!art) return;
            const draw = art.draw;
            art.draw = function (ctx, ...rest) {
              const before = this.drawn;
              draw.call(this, ctx, ...rest);
              if (!before || this.drawn !== before) { seen.whole++; return; }
              const kept = this.drawn;
              const whole = document.createElement('canvas');
              whole.width = ctx.canvas.width;
              whole.height = ctx.canvas.height;
              this.drawn = null;
              draw.call(this, whole.getContext('2d'), ...rest);
              this.drawn = kept;
              const a = ctx.getImageData(0, 0, whole.width, whole.height).data;
              const b = whole.getContext('2d').getImageData(0, 0, whole.width, whole.height).data;
              let differ = 0, first = -1;
              for (let i = 0; i < a.length; i += 4)
                if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2] || a[i + 3] !== b[i + 3]) {
                  differ++;
                  if (first < 0) first = i / 4;
                }
              seen.partial++;
              seen.gauges.add(g);
              if (differ && seen.mismatches.length < 10)
                seen.mismatches.push(`gauge ${g}: ${differ} pixels, the first at ${first % whole.width}, ${Math.floor(first / whole.width)}`);
            };
          });
        });
        await page.waitForTimeout(4000);
        const seen = await page.evaluate(() => ({ ...window.partDraws, gauges: window.partDraws.gauges.size }));
        await page.context().close();
        assert.deepEqual(seen.mismatches, [], `${edition.name} at ${scale}x`);
        assert.ok(seen.partial >= 100 && seen.gauges >= 5, `${edition.name} at ${scale}x: ${JSON.stringify(seen)}`);
      }
    } finally {
      await server.stop();
    }
  });
}
