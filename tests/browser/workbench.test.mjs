// The workbench in a real Chromium: the shipped panel live in the page, as
// a pilot works it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, copyFileSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import {
  startServer, launch, openPage, canvasPixels, settle, json, gaugeIndex, pagePoint, panelhost, modules, artefacts,
} from './harness.mjs';
import { readPng } from './png.mjs';

let browser;
before(async () => { browser = await launch(); mkdirSync(artefacts, { recursive: true }); });
after(async () => { await browser?.close(); });

async function withServer(extra, body) {
  const server = await startServer(extra);
  try { await body(server); } finally { await server.stop(); }
}

const variable = (page, token) => page.evaluate((t) => window.workbench.sidebar.variables.get(t)?.value, token);
const elements = async (server, gauge) => (await json(`${server.url}api/elements?gauge=${gauge}`)).elements;

test('with ?draw=server every gauge of the shipped panel is shown, each canvas as panelhost render draws the same state', async () => {
  await withServer([], async (server) => {
    const page = await openPage(browser, server.url, { query: '?draw=server' });
    await page.check('#pause');
    await page.waitForFunction(() => window.workbench.state.paused);
    await page.waitForTimeout(1500);  // needles reach their values (a largest turn per update)
    await settle(page);
    const gauges = await page.evaluate(() => window.workbench.panel.gauges);
    assert.ok(gauges.length >= 20, `the panel has ${gauges.length} gauges`);
    const dir = mkdtempSync(path.join(tmpdir(), 'workbench-render-'));
    const mismatches = [];
    for (const g of gauges) {
      const shown = await page.evaluate((i) => {
        const c = document.querySelector(`canvas[data-gauge="${i}"]`);
        return !c.closest('.window').hidden && Number(c.dataset.pictures || 0) > 0;
      }, g.index);
      const windowShown = await page.evaluate((w) => window.workbench.view.shown.get(w), g.window);
      if (!windowShown) continue;
      assert.ok(shown, `${g.module}!${g.gauge} has a picture`);
      // The flight map paints the aircraft's GPS plan, which panelhost render
      // does not have; its picture is checked by its own tests.
      if (g.gauge === 'FlightMap') continue;
      const args = await json(`${server.url}api/render-arguments?gauge=${g.index}`);
      const file = path.join(dir, `${g.index}.png`);
      // The module is named relative to the gauges folder: no path of the machine goes to a page.
      execFileSync(panelhost, ['--module-path', modules, 'render', `${args.module}!${args.gauge}`, file, '--scale', String(args.scale),
        ...args.sets.flatMap((s) => ['--set', s]), ...args.failures.flatMap((k) => ['--fail', String(k)])]);
      const want = readPng(file);
      const got = await canvasPixels(page, g.index);
      assert.equal(got.width, want.width, `${g.gauge} width`);
      assert.equal(got.height, want.height, `${g.gauge} height`);
      let differ = 0;
      for (let i = 0; i < want.pixels.length; i += 4) {
        const a = want.pixels[i + 3];
        if (Math.abs(a - got.pixels[i + 3]) > 2) { differ++; continue; }
        if (a < 16) continue;  // colour of a nearly clear pixel does not survive premultiplying
        const tolerance = a === 255 ? 0 : 4 + Math.ceil(255 / a);
        for (let c = 0; c < 3; c++) if (Math.abs(want.pixels[i + c] - got.pixels[i + c]) > tolerance) { differ++; break; }
      }
      if (differ) mismatches.push(`${g.module}!${g.gauge}: ${differ} pixels`);
    }
    rmSync(dir, { recursive: true, force: true });
    assert.deepEqual(mismatches, []);
    await page.screenshot({ path: path.join(artefacts, 'workbench.png'), fullPage: true });
  });
});

test('dragging the throttle zone moves the throttle and then the exhaust-gas temperature pointer', async () => {
  await withServer(['--flight', 'cruise'], async (server) => {
    const page = await openPage(browser, server.url);
    await page.selectOption('#rate', '4');
    const controls = await gaugeIndex(page, 'Controls');
    const egt = await gaugeIndex(page, 'Egt');
    const throttleBefore = await variable(page, 128);
    const needle = async () => (await elements(server, egt)).find((e) => e.kind === 1).angle;
    await page.waitForTimeout(1500);
    const angleBefore = await needle();
    // The throttle zone: x 32..71, y 5..204 of the pedestal; up opens.
    const from = await pagePoint(page, controls, 50, 120);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    for (let k = 1; k <= 10; k++) {
      const p = await pagePoint(page, controls, 50, 120 - 10 * k);
      await page.mouse.move(p.x, p.y);
    }
    await page.mouse.up();
    // The press sets the lever where it was pressed and the drags open it
    // from there; under load the page may see the press's value first, so
    // wait for the opened throttle rather than for any change.
    await page
      .waitForFunction((b) => window.workbench.sidebar.variables.get(128).value > b, throttleBefore, { timeout: 15000 })
      .catch(() => {});
    const throttleAfter = await variable(page, 128);
    assert.ok(throttleAfter > throttleBefore, `throttle ${throttleBefore} -> ${throttleAfter}`);
    // The engine answers over seconds; the pointer follows.
    let angleAfter = angleBefore;
    for (let k = 0; k < 50 && Math.abs(angleAfter - angleBefore) < 1; k++) {
      await page.waitForTimeout(200);
      angleAfter = await needle();
    }
    assert.ok(Math.abs(angleAfter - angleBefore) >= 1, `EGT pointer ${angleBefore} -> ${angleAfter}`);
  });
});

test('a click on the gear lever sends the gear lights through transit to down', async () => {
  await withServer(['--flight', 'cruise'], async (server) => {
    const page = await openPage(browser, server.url);
    const lever = await gaugeIndex(page, 'GearPos');
    const lights = await gaugeIndex(page, 'GearIndi');
    const icons = async () => (await elements(server, lights)).filter((e) => e.kind === 4).map((e) => e.bitmap + e.state);
    const start = await icons();
    const info = await page.evaluate((g) => window.workbench.panel.gauges[g], lever);
    const area = info.areas.find((a) => a.event === 66080);  // lever down
    const p = await pagePoint(page, lever, area.x + (area.width >> 1), area.y + (area.height >> 1));
    await page.mouse.click(p.x, p.y);
    const seen = [start.join(' ')];
    for (let k = 0; k < 150; k++) {
      await page.waitForTimeout(100);
      const now = (await icons()).join(' ');
      if (now !== seen.at(-1)) seen.push(now);
      if (seen.length > 1 && now.split(' ').every((b) => b === seen.at(-1).split(' ')[0]) && seen.some((s) => s.includes('387')) && !now.includes('387') && !now.includes('388')) break;
    }
    const events = await page.evaluate(() => window.workbench.sidebar.events.map((e) => e.name));
    assert.ok(events.includes('gear_down'), `events: ${events}`);
    assert.ok(seen.some((s) => s.includes('387')), `the lights went through transit: ${seen.join(' | ')}`);
    assert.ok(seen.at(-1).split(' ').every((b) => b === '386'), `the lights end down: ${seen.join(' | ')}`);
  });
});

test('holding a trim button repeats it while held', async () => {
  await withServer([], async (server) => {
    const page = await openPage(browser, server.url);
    const controls = await gaugeIndex(page, 'Controls');
    // The rudder-trim knob's right half (x 208..254, y 55..101): repeated by the host.
    const p = await pagePoint(page, controls, 230, 75);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.waitForTimeout(1000);
    await page.mouse.up();
    await page.waitForTimeout(300);
    const count = await page.evaluate(() => window.workbench.sidebar.events.filter((e) => e.id === 66279).length);
    assert.ok(count >= 5, `the trim event came ${count} times in a second's hold`);
    await page.waitForTimeout(500);
    const later = await page.evaluate(() => window.workbench.sidebar.events.filter((e) => e.id === 66279).length);
    assert.equal(later, count, 'no repeats after the release');
  });
});

test('hovering over the map shows its tooltip with live values', async () => {
  await withServer(['--flight', 'cruise'], async (server) => {
    const page = await openPage(browser, server.url);
    const map = await gaugeIndex(page, 'FlightMap');
    const p = await pagePoint(page, map, 140, 160);
    await page.mouse.move(p.x, p.y);
    await page.mouse.move(p.x + 1, p.y);
    await page.waitForSelector('#tooltip:not([hidden])');
    const first = await page.textContent('#tooltip');
    assert.match(first, /Ground Speed: \d+ knots, Track: \d+°, Next Waypoint: .+, Distance: [\d.]+ nm/);
    assert.doesNotMatch(first, /Ground Speed: 0 knots/, 'the aircraft is flying');
    // The distance runs down as the aircraft flies on.
    await page.waitForFunction((t) => document.getElementById('tooltip').textContent !== t, first, { timeout: 15000 });
  });
});

test('a click on the altimeter opens window 1003, in every page', async () => {
  await withServer([], async (server) => {
    const a = await openPage(browser, server.url);
    const b = await openPage(browser, server.url);
    assert.equal(await a.isVisible('.window[data-window="1003"]'), false);
    const altimeter = await gaugeIndex(a, 'Altimetro');
    const p = await pagePoint(a, altimeter, 150, 100);
    await a.mouse.click(p.x, p.y);
    await a.waitForSelector('.window[data-window="1003"]:not([hidden])');
    await b.waitForSelector('.window[data-window="1003"]:not([hidden])');
    // The window's altimeter has its picture in both.
    const inWindow = await a.evaluate(() => window.workbench.panel.gauges.find((g) => g.window === 1003).index);
    await a.waitForFunction((g) => Number(document.querySelector(`canvas[data-gauge="${g}"]`).dataset.pictures) > 0, inWindow);
    await b.waitForFunction((g) => Number(document.querySelector(`canvas[data-gauge="${g}"]`).dataset.pictures) > 0, inWindow);
  });
});

test('two pages stay in step', async () => {
  await withServer([], async (server) => {
    const a = await openPage(browser, server.url);
    const b = await openPage(browser, server.url, { scale: 1 });
    await a.check('#pause');
    await b.waitForFunction(() => window.workbench.state.paused);
    await a.waitForTimeout(800);
    await settle(a);
    await settle(b);
    const gauges = await a.evaluate(() => window.workbench.panel.gauges.filter((g) => g.window === 1000).map((g) => g.index));
    for (const g of gauges) {
      const pa = await canvasPixels(a, g), pb = await canvasPixels(b, g);
      assert.equal(Buffer.compare(Buffer.from(pa.pixels), Buffer.from(pb.pixels)), 0, `gauge ${g} is the same in both`);
    }
    const ta = await a.evaluate(() => window.workbench.state.time), tb = await b.evaluate(() => window.workbench.state.time);
    assert.equal(ta, tb);
  });
});

test('a URL parameter shows one window alone', async () => {
  await withServer([], async (server) => {
    const page = await openPage(browser, server.url, { query: '?window=1001', viewport: { width: 420, height: 600 } });
    const visible = await page.evaluate(() => [...document.querySelectorAll('.window')].filter((w) => !w.hidden).map((w) => w.dataset.window));
    assert.deepEqual(visible, ['1001']);
    assert.equal(await page.isVisible('#side'), false);
    await page.screenshot({ path: path.join(artefacts, 'radio-stack-alone.png') });
  });
});

test('a module file changed on disk is reloaded and the aircraft flies on', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'workbench-gauges-'));
  for (const f of readdirSync(modules)) if (/\.(so|dll|gau)$/.test(f)) copyFileSync(path.join(modules, f), path.join(folder, f));
  try {
    await withServer(['--gauges', folder, '--flight', 'cruise'], async (server) => {
      const page = await openPage(browser, server.url);
      await page.waitForTimeout(1500);
      const before = await page.evaluate(() => window.workbench.state.time);
      // A rebuilt module: a new file put in place of the old one, as a linker does.
      const file = path.join(folder, 'Gauge_Kavrel2.so');
      copyFileSync(file, `${file}.new`);
      renameSync(`${file}.new`, file);
      await page.waitForSelector('#notice:has-text("reloaded Gauge_Kavrel2")', { timeout: 10000 });
      const after = await page.evaluate(() => window.workbench.state.time);
      assert.ok(after > before, `the flight went on: ${before} -> ${after} s`);
      const right = await gaugeIndex(page, 'PanelRight');
      await page.waitForFunction((g) => Number(document.querySelector(`canvas[data-gauge="${g}"]`).dataset.pictures) > 0, right);
    });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('the failure list tells the failures set by hand from those the aircraft works out', async () => {
  await withServer(['--flight', 'cold-and-dark'], async (server) => {
    const page = await openPage(browser, server.url);
    const box = (key) => `#failures input[data-failure="${key}"]`;
    const look = (key) => page.evaluate((sel) => {
      const b = document.querySelector(sel);
      return { checked: b.checked, disabled: b.disabled, marked: !b.parentElement.querySelector('.derived').hidden };
    }, box(key));
    // Cold and dark: no power on either bus, so electrical and avionics are
    // the aircraft's own: ticked, not to be unticked, and marked so.
    await page.waitForFunction((sel) => document.querySelector(sel)?.checked, box(20));
    for (const key of [20, 21]) assert.deepEqual(await look(key), { checked: true, disabled: true, marked: true }, `${key}`);
    assert.deepEqual(await look(8), { checked: false, disabled: false, marked: false });
    // One set by hand stays ticked until unticked.
    await page.check(box(8));
    await page.waitForFunction(() => window.workbench.state.failures_set?.includes(8));
    await page.waitForTimeout(500);
    assert.deepEqual(await look(8), { checked: true, disabled: false, marked: false });
    await page.uncheck(box(8));
    await page.waitForFunction(() => !window.workbench.state.failures.includes(8));
    assert.deepEqual(await look(8), { checked: false, disabled: false, marked: false });
    // The battery on: the bus has power, electrical is no failure any more.
    await page.evaluate(() => window.workbench.connection.send({ type: 'set', token: 364, value: 1 }));
    await page.waitForFunction(() => !window.workbench.state.failures.includes(20));
    assert.deepEqual(await look(20), { checked: false, disabled: false, marked: false });
    assert.deepEqual(await look(21), { checked: true, disabled: true, marked: true });
  });
});
