// Record as a test, in a real Chromium: a pilot works the newer panel (a
// copy of its panel file in a folder of its own), the page exports the
// whole-panel script, and panelhost check passes on it as it came, and fails
// on it with one expectation moved under another command.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, copyFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { startServer, launch, openPage, json, gaugeIndex, pagePoint, panelhost, modules, artefacts, root } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); mkdirSync(artefacts, { recursive: true }); });
after(async () => { await browser?.close(); });

const check = (args, cwd) => spawnSync(panelhost, ['--module-path', modules, 'check', ...args], { cwd, encoding: 'utf8' });

test('a recorded pilot is a whole-panel script that panelhost check passes as exported', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'record-panel-'));
  copyFileSync(path.join(root, 'panel/aircraft/newer/panel.cfg'), path.join(folder, 'panel.cfg'));
  const server = await startServer(['--panel', path.join(folder, 'panel.cfg'), '--flight', 'cruise']);
  try {
    const page = await openPage(browser, server.url, { query: '?motion=updates' });
    const elements = async (g) => (await json(`${server.url}api/elements?gauge=${g}`)).elements;
    const lever = await gaugeIndex(page, 'GearPos');
    const lights = await gaugeIndex(page, 'GearIndi');
    const controls = await gaugeIndex(page, 'Controls');
    const radio = await gaugeIndex(page, 'radioKavrel');
    const gauge = (g) => page.evaluate((i) => window.workbench.panel.gauges[i], g);

    // The readout names the window pixel under the pointer as a script's
    // click takes it: the gear lever's down zone, drawn at its own size.
    const leverInfo = await gauge(lever);
    const down = leverInfo.areas.find((a) => a.event === 66080);
    const at = { x: down.x + (down.width >> 1), y: down.y + (down.height >> 1) };
    const leverPoint = await pagePoint(page, lever, at.x, at.y);
    await page.mouse.move(leverPoint.x, leverPoint.y);
    await page.waitForFunction(() => document.getElementById('readout').dataset.window === '1000');
    const readout = await page.evaluate(() => ({ ...document.getElementById('readout').dataset }));
    assert.deepEqual(readout, { window: '1000', x: String(leverInfo.x + at.x), y: String(leverInfo.y + at.y) });
    assert.match(await page.textContent('#readout'), /GearPos/);

    await page.waitForFunction(() => window.workbench.state.time > 2);
    await page.click('#record');
    await page.waitForFunction(() => window.workbench.sidebar.recording);
    // The flight starts again from its start, as the script's flight line does.
    await page.waitForFunction(() => window.workbench.state.time < 1.5);
    await page.selectOption('#rate', '4');
    await page.waitForFunction(() => window.workbench.state.rate === 4);

    // The throttle, a drag up its zone.
    const from = await pagePoint(page, controls, 50, 70);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    for (let k = 1; k <= 6; k++) {
      const q = await pagePoint(page, controls, 50, 70 - 10 * k);
      await page.mouse.move(q.x, q.y);
    }
    await page.mouse.up();
    await page.waitForFunction(() => window.workbench.sidebar.variables.get(128).value > 15000);

    // The gear lever down: its lights go from UP (state 2) through transit (1) to down (0)
    // over the advancing time.
    const icons = async () => (await elements(lights)).filter((e) => e.kind === 4).map((e) => e.state).join(' ');
    const seen = [await icons()];
    await page.mouse.click(leverPoint.x, leverPoint.y);
    for (let k = 0; k < 200 && seen.at(-1) !== '0 0 0'; k++) {
      await page.waitForTimeout(50);
      const now = await icons();
      if (now !== seen.at(-1)) seen.push(now);
    }
    assert.equal(seen[0], '2 2 2', `up at first: ${seen.join(' | ')}`);
    assert.ok(seen.some((s) => s.includes('1')), `through transit: ${seen.join(' | ')}`);
    assert.equal(seen.at(-1), '0 0 0', `down and locked: ${seen.join(' | ')}`);

    // A radio knob: the COM whole MHz clicked, its fraction held (it repeats).
    const com = await page.evaluate(() => window.workbench.sidebar.variables.get(23).value);
    const mhz = await pagePoint(page, radio, 200, 189);
    await page.mouse.click(mhz.x, mhz.y);
    const fraction = await pagePoint(page, radio, 265, 189);
    await page.mouse.move(fraction.x, fraction.y);
    await page.mouse.down();
    await page.waitForTimeout(600);
    await page.mouse.up();
    await page.waitForFunction((c) => window.workbench.sidebar.variables.get(23).value !== c, com);

    // Window 1003 shown from the window menu.
    await page.click('#windows-menu summary');
    await page.check('#windows input[data-window="1003"]');
    await page.waitForSelector('.window[data-window="1003"]:not([hidden])');
    await page.waitForTimeout(300);

    // Stop and export: the replay runs beside the live panel, which flies on
    // and keeps its own state.
    await page.click('#record');
    await page.waitForFunction(() => !window.workbench.sidebar.recording);
    const stopped = await page.evaluate(() => ({ time: window.workbench.state.time, com: window.workbench.sidebar.variables.get(23).value }));
    await page.waitForFunction(() => window.workbench.sidebar.lastScript !== null, null, { timeout: 60000 });
    const script = await page.evaluate(() => window.workbench.sidebar.lastScript);
    const after = await page.evaluate(() => ({ time: window.workbench.state.time, com: window.workbench.sidebar.variables.get(23).value }));
    assert.ok(after.time > stopped.time, `the live flight went on: ${stopped.time} -> ${after.time} s`);
    assert.equal(after.com, stopped.com, 'the replay did not work the live radio');
    writeFileSync(path.join(artefacts, 'recorded.scn'), script);

    const commands = script.split('\n').filter((l) => l && !l.startsWith('#') && !l.startsWith('>'));
    assert.deepEqual(commands.slice(0, 2), ['panel panel.cfg', 'flight cruise'], script);
    assert.ok(commands.slice(2, 4).includes('time-rate 4'), script);
    const matching = (re) => commands.filter((c) => re.test(c));
    assert.equal(matching(/^drag-along 1002 50 70 50 10 6$/).length, 1, `the throttle: ${script}`);
    assert.deepEqual(matching(/^click 1000 /), [`click 1000 ${readout.x} ${readout.y}`], 'the gear lever, where the readout said');
    assert.equal(matching(/^click 1001 /).length, 1, `the COM MHz: ${script}`);
    assert.equal(matching(/^hold 1001 \d+ \d+ [\d.]+$/).length, 1, `the COM fraction held: ${script}`);
    assert.ok(matching(/^show-window 1003$/).length === 1, script);
    assert.ok(matching(/^advance [\d.]+$/).length >= 3, `the time between: ${script}`);
    assert.match(script, /^drag-along 1002 .*\n(> event 65820 \d+\n)+/m, 'the throttle lever sent its positions');
    assert.match(script, /^click 1000 .*\n> event 66080 0$/m, 'the gear lever sent gear down');
    assert.match(script, /^hold 1001 .*\n(> event 65639 0\n){2,}/m, 'the held knob repeated');
    assert.match(script, /^# Save it in the folder of panel\.cfg/m);
    // The gauges folder by a word where it lies far from the panel's (from
    // the temporary folder by way of the root), else by its relative path.
    const word = script.match(/^#   panelhost --module-path (\S+) check recorded\.scn$/m)?.[1];
    assert.ok(word === 'GAUGES' || path.resolve(folder, word) === path.resolve(modules), `the gauges folder: ${word}`);
    for (const p of [folder, root, tmpdir() + '/']) assert.ok(!script.includes(p), `the export names ${p}`);

    // As exported, from the panel file's folder and from elsewhere.
    writeFileSync(path.join(folder, 'recorded.scn'), script);
    let run = check(['recorded.scn'], folder);
    assert.equal(run.status, 0, `panelhost check: ${run.stdout}${run.stderr}`);
    run = check([path.join(folder, 'recorded.scn')], root);
    assert.equal(run.status, 0, `panelhost check from elsewhere: ${run.stdout}${run.stderr}`);

    // The gear lever's event moved under the command after it.
    const lines = script.split('\n');
    const event = lines.findIndex((l, k) => l === '> event 66080 0' && lines[k - 1].startsWith('click 1000 '));
    const next = lines.findIndex((l, k) => k > event && l && !l.startsWith('>') && !l.startsWith('#'));
    const moved = [...lines.slice(0, event), ...lines.slice(event + 1, next + 1), lines[event], ...lines.slice(next + 1)];
    writeFileSync(path.join(folder, 'moved.scn'), moved.join('\n'));
    run = check(['moved.scn'], folder);
    assert.equal(run.status, 1, `check passed a moved expectation: ${run.stdout}${run.stderr}`);
    assert.match(run.stdout + run.stderr, /"event 66080 0" stands under line \d+ \(.*\), but line \d+ \(click 1000 .*\) printed it/);
  } finally {
    await server.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
