// The workbench of a Windows build: `panelhost.exe serve` of a MinGW build
// under Wine, loading the real Windows modules in its own process, and the
// page in Chromium on this side drawing them live. Run with
// PANEL_WINDOWS_BUILD=build/mingw-i686 (or build/mingw-x64), whose Wine
// prefix is its wineprefix folder (tests/wine/run makes it when missing);
// without it every test here is skipped, saying why.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, rmSync, copyFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import {
  startServer, launch, openPage, canvasPixels, settle, json, gaugeIndex, pagePoint, panelhost, modules, root, artefacts,
} from './harness.mjs';
import { readPng, writePng, compare, SHARE_TOLERANCE } from './png.mjs';

const windowsBuild = process.env.PANEL_WINDOWS_BUILD ? path.resolve(process.env.PANEL_WINDOWS_BUILD) : '';
const exe = windowsBuild && path.join(windowsBuild, 'bin/panelhost.exe');
const bits = /x64|x86_64|64$/.test(path.basename(windowsBuild)) ? '64' : '32';
// Debian's loader for the bitness, else wine or wine64 on the PATH (as tests/wine/env looks).
const wine = () => existsSync(bits === '64' ? '/usr/lib/wine/wine64' : '/usr/lib/wine/wine') ||
  (process.env.PATH || '').split(path.delimiter).some((d) => existsSync(path.join(d, bits === '64' ? 'wine64' : 'wine')));
const skip = !windowsBuild ? 'PANEL_WINDOWS_BUILD names no Windows build'
  : !existsSync(exe) ? `${exe} is not built`
  : !wine() ? `Wine is not installed (no ${bits}-bit loader: bash scripts/setup test)` : false;
const windowsServer = {
  command: [path.join(root, 'tests/wine/run'), bits, path.join(windowsBuild, 'wineprefix'), exe],
  gauges: windowsBuild && path.join(windowsBuild, 'modules'),
  endsBySignal: true,
};

let browser;
before(async () => { if (skip) return; browser = await launch(); mkdirSync(artefacts, { recursive: true }); });
after(async () => { await browser?.close(); });

async function withServer(extra, body) {
  const server = await startServer(extra, windowsServer);
  try { await body(server); } finally { await server.stop(); }
}

// The page open, or why not: what its status line and the server said.
async function open(server, query = '') {
  let page;
  try {
    page = await openPage(browser, server.url, { query });
    return page;
  } catch (e) {
    const status = await browser.contexts().at(-1)?.pages()[0]?.evaluate(() => document.getElementById('status').textContent).catch(() => '');
    throw new Error(`${e.message}; the page says "${status}"; the server: ${server.errors()}`);
  }
}

// Pixels of the canvas that are not clear.
const painted = ({ pixels }) => { let n = 0; for (let i = 3; i < pixels.length; i += 4) n += pixels[i] > 0; return n; };
const differing = (a, b) => { let n = 0; for (let i = 0; i < a.pixels.length; i++) n += a.pixels[i] !== b.pixels[i]; return n; };

test('the page draws the Windows modules as the renderer draws their Linux builds, and live: a click on the gear lever turns its lights', { skip }, async () => {
  await withServer(['--flight', 'cruise'], async (server) => {
    const page = await open(server, '?size=1&motion=updates');
    const panel = await page.evaluate(() => window.workbench.panel);
    assert.ok(panel.gauges.filter((g) => g.open).length >= 20, `${panel.gauges.filter((g) => g.open).length} gauges open`);
    // Held still, each gauge of a shown window against panelhost render of
    // the same module built for Linux, in the state the Windows gauges saw
    // (the flight map aside: the system's GDI paints it here).
    await page.check('#pause');
    await page.waitForFunction(() => window.workbench.state.paused);
    await page.waitForTimeout(1200);
    await settle(page);
    const shown = await page.evaluate(() => [...document.querySelectorAll('canvas[data-gauge]')]
      .filter((c) => !c.closest('.window')?.hidden).map((c) => Number(c.dataset.gauge)));
    const dir = mkdtempSync(path.join(tmpdir(), 'windows-drawing-'));
    const mismatches = [];
    let compared = 0;
    try {
      for (const g of shown.filter((k) => panel.gauges[k].gauge !== 'FlightMap')) {
        const args = await json(`${server.url}api/render-arguments?gauge=${g}`);
        // The page is told the module's file name only, no folder of this machine.
        assert.match(args.module, /^\w+\.(dll|gau)$/);
        const file = path.join(dir, `${g}.png`);
        execFileSync(panelhost, ['--module-path', modules, 'render', `${args.module.replace(/\.\w+$/, '')}!${args.gauge}`, file,
          '--scale', String(args.scale), ...args.sets.flatMap((s) => ['--set', s]), ...args.failures.flatMap((k) => ['--fail', String(k)])]);
        const want = readPng(file);
        const got = await canvasPixels(page, g);
        const name = `windows-${bits}-${g}-${args.gauge}`;
        if (got.width !== want.width || got.height !== want.height) {
          mismatches.push(`${name}: ${got.width}x${got.height}, the renderer's ${want.width}x${want.height}`);
          continue;
        }
        compared++;
        const { differ, picture } = compare(got, want);
        if (differ / (want.width * want.height) > SHARE_TOLERANCE) {
          mismatches.push(`${name}: ${((100 * differ) / (want.width * want.height)).toFixed(2)}% of its pixels differ`);
          writePng(path.join(artefacts, `${name}-diff.png`), want.width, want.height, picture);
          writePng(path.join(artefacts, `${name}-page.png`), got.width, got.height, got.pixels);
        }
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    assert.ok(compared >= 10, `${compared} gauges compared`);
    assert.deepEqual(mismatches, []);
    await page.screenshot({ path: path.join(artefacts, `windows-${bits}.png`) });

    await page.uncheck('#pause');
    const lever = await gaugeIndex(page, 'GearPos');
    const lights = await gaugeIndex(page, 'GearIndi');
    const icons = async () => (await json(`${server.url}api/elements?gauge=${lights}`)).elements
      .filter((e) => e.kind === 4).map((e) => e.bitmap + e.state).join(' ');
    const before = await canvasPixels(page, lights);
    const start = await icons();
    const info = await page.evaluate((g) => window.workbench.panel.gauges[g], lever);
    const area = info.areas.find((a) => a.event === 66080);  // lever down
    const p = await pagePoint(page, lever, area.x + (area.width >> 1), area.y + (area.height >> 1));
    await page.mouse.click(p.x, p.y);
    const seen = [start];
    for (let k = 0; k < 150 && !(seen.some((s) => s.includes('387')) && seen.at(-1).split(' ').every((b) => b === '386')); k++) {
      await page.waitForTimeout(100);
      const now = await icons();
      if (now !== seen.at(-1)) seen.push(now);
    }
    const events = await page.evaluate(() => window.workbench.sidebar.events.map((e) => e.name));
    assert.ok(events.includes('gear_down'), `events: ${events}`);
    assert.ok(seen.some((s) => s.includes('387')), `the lights went through transit: ${seen.join(' | ')}`);
    assert.ok(seen.at(-1).split(' ').every((b) => b === '386'), `the lights end down: ${seen.join(' | ')}`);
    await settle(page);
    assert.ok(differing(before, await canvasPixels(page, lights)) > 100, 'the page drew the lights anew');
  });
});

test('a page asking for the server\'s pictures is told this build draws none, and draws the gauges itself', { skip }, async () => {
  await withServer([], async (server) => {
    const page = await open(server, '?draw=server');
    await page.waitForFunction(() => /draws no pictures/.test(document.getElementById('notice').textContent));
    const clock = await gaugeIndex(page, 'Clock');
    await page.waitForFunction((g) => document.querySelector(`canvas[data-gauge="${g}"]`)?.width > 0, clock);
    await page.waitForTimeout(500);
    const pixels = await canvasPixels(page, clock);
    assert.ok(painted(pixels) > pixels.width * pixels.height / 4, 'the clock is drawn by the page');
  });
});

test('off loopback it makes a token from the system\'s random bytes, and wants it', { skip }, async () => {
  await withServer(['--bind', '0.0.0.0'], async (server) => {
    assert.match(server.token ?? '', /^[0-9a-f]{64}$/, `the token: ${server.token}`);
    const local = server.url.replace('0.0.0.0', '127.0.0.1');
    assert.equal((await fetch(`${local}api/statistics`)).status, 403);
    assert.equal((await fetch(`${local}api/statistics?token=${server.token}`)).status, 200);
    const page = await openPage(browser, `${local}?token=${server.token}`);
    assert.ok(!page.url().includes('token='), `the address keeps no token: ${page.url()}`);
  });
});

test('the editor saves a panel file of one\'s own, only the line it changed', { skip }, async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'windows-editor-'));
  const file = path.join(folder, 'panel.cfg');
  copyFileSync(path.join(root, 'panel/aircraft/newer/panel.cfg'), file);
  const original = readFileSync(file, 'utf8');
  try {
    await withServer(['--panel', file], async (server) => {
      const page = await open(server, '?size=1');
      assert.equal(await page.evaluate(() => window.workbench.panel.editable), true);
      await page.check('#edit');
      const box = await page.evaluate(() => {
        const el = document.querySelector('.edit-box[data-name$="!GearPos"]');
        el.scrollIntoView({ block: 'center', inline: 'center' });
        const r = el.getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      });
      const zoom = await page.evaluate(() => window.workbench.view.zoom);
      await page.mouse.move(box.x, box.y);
      await page.mouse.down();
      for (let k = 1; k <= 5; k++) await page.mouse.move(box.x - (60 * zoom * k) / 5, box.y);
      await page.mouse.up();
      await page.click('#save');
      await page.waitForFunction(() => /^(Saved\.|Not saved)/.test(document.getElementById('edit-result').textContent));
      assert.equal(await page.evaluate(() => document.getElementById('edit-result').textContent), 'Saved.');
      const changed = readFileSync(file, 'utf8').split('\n').filter((l, i) => l !== original.split('\n')[i]);
      assert.equal(changed.length, 1, `changed: ${changed}`);
      assert.match(changed[0], /^gauge12=Gauge_Kavrel!GearPos, 10\d\d, 300$/);
    });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
