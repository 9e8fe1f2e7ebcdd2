// Variables a gauge reads that the aircraft stand-in does not simulate, in
// the workbench's variables list: a panel of the renderer's fixture gauges
// (its lamp reads 7, its slider 8 and 9, its readout 10) shows them marked
// as such; one set by hand reaches the gauge on the next update and stays,
// through flying on, a reload of the page and a rebuilt module file; what is
// no number is refused on the page, and by the server too.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launch, openPage, canvasPixels, gaugeIndex, json, build, root, artefacts } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); mkdirSync(artefacts, { recursive: true }); });
after(async () => { await browser?.close(); });

const field = (token) => `#variables input[data-token="${token}"]`;
const valueOf = (page, token) => page.evaluate((t) => window.workbench.sidebar.variables.get(t)?.value, token);
const lampState = async (server, lamp) =>
  (await json(`${server.url}api/elements?gauge=${lamp}`)).elements.find((e) => e.path === '1.1')?.state;

async function type(page, token, text) {
  await page.fill('#filter', String(token));
  await page.click(field(token));
  await page.fill(field(token), text);
  await page.press(field(token), 'Enter');
}

const same = (a, b) => a.pixels.length === b.pixels.length && a.pixels.every((v, i) => v === b.pixels[i]);

test('tokens read but not simulated are listed, set by hand, and kept until changed', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'unsimulated-'));
  const gauges = path.join(dir, 'Gauges');
  mkdirSync(gauges);
  const module = path.join(build, 'fixtures/render_fixture.so');
  copyFileSync(module, path.join(gauges, 'render_fixture.so'));
  copyFileSync(path.join(root, 'tests/scenarios/unsimulated/panel.cfg'), path.join(dir, 'panel.cfg'));
  const server = await startServer(['--panel', path.join(dir, 'panel.cfg'), '--gauges', gauges, '--flight', 'cruise']);
  try {
    let page = await openPage(browser, server.url, { query: '?motion=updates' });
    // Every token the fixture reads that the stand-in lacks is a row, marked.
    for (const token of [7, 8, 9, 10]) {
      const row = `#variables tr[data-token="${token}"]`;
      await page.waitForSelector(row, { state: 'attached' });
      assert.equal(await page.getAttribute(row, 'class'), 'unsimulated', `row ${token}`);
      assert.match(await page.textContent(`${row} td:nth-child(2)`), /read, not simulated/);
    }
    // A catalogued variable is not marked.
    assert.equal(await page.getAttribute('#variables tr[data-token="128"]', 'class'), null);
    const panel = await page.evaluate(() => window.workbench.panel);
    assert.deepEqual(panel.variables.filter((v) => !v.simulated).map((v) => v.token), [7, 8, 9, 10]);
    assert.equal(await page.inputValue(field(7)), '0', 'reads as 0 until set');

    const lamp = await gaugeIndex(page, 'Lamp');
    const dark = await canvasPixels(page, lamp);
    assert.equal(await lampState(server, lamp), 0);
    await type(page, 7, '1');
    await page.waitForFunction(() => window.workbench.sidebar.variables.get(7).value === 1);
    assert.equal(await lampState(server, lamp), 1, 'the gauge read it on the next update');
    let lit = null;
    for (let k = 0; k < 50 && !lit; k++) {
      const now = await canvasPixels(page, lamp);
      if (!same(now, dark)) lit = now;
      else await page.waitForTimeout(50);
    }
    assert.ok(lit, 'the page draws the lamp lit');

    // Refused where typed, and nothing sent.
    await type(page, 7, 'half');
    assert.equal(await page.getAttribute(field(7), 'aria-invalid'), 'true');
    assert.match(await page.textContent('#variable-note'), /token 7: “half” is not a number/);
    // The server refuses what is no number as for any variable (the page's
    // socket is closed with 1008) and a token nobody read.
    const refusals = await page.evaluate(async () => {
      const tried = [];
      for (const message of [{ type: 'set', token: 7, value: 'half' }, { type: 'set', token: 11, value: 1 }]) {
        const socket = new WebSocket(new URL('/ws', location.href).href.replace('http', 'ws'));
        tried.push(await new Promise((resolve) => {
          socket.onopen = () => { socket.send(JSON.stringify({ type: 'hello', scale: 1 })); socket.send(JSON.stringify(message)); };
          socket.onclose = (e) => resolve(`${e.code} ${e.reason}`);
        }));
      }
      return tried;
    });
    assert.deepEqual(refusals, ["1008 'value' is not a number", '1008 unknown variable 11']);
    assert.equal(await valueOf(page, 7), 1);

    // Flying on, the gauge keeps reading it.
    await page.waitForTimeout(1000);
    assert.equal(await lampState(server, lamp), 1);

    // A reload of the page shows it as it is.
    await page.context().close();
    page = await openPage(browser, server.url, { query: '?motion=updates' });
    await page.fill('#filter', '7');
    await page.waitForFunction((f) => document.querySelector(f)?.value === '1', field(7));
    await page.waitForTimeout(300);
    assert.ok(same(await canvasPixels(page, lamp), lit), 'the reloaded page draws the lamp lit');

    // A rebuilt module file: its gauges are created anew and read it still.
    const notices = [];
    await page.exposeFunction('noticed', (t) => notices.push(t));
    await page.evaluate(() => new MutationObserver(() => window.noticed(document.getElementById('notice').textContent))
      .observe(document.getElementById('notice'), { childList: true, characterData: true, subtree: true }));
    // Written aside and renamed over the loaded one, as a linker does.
    copyFileSync(module, path.join(gauges, 'render_fixture.so.new'));
    renameSync(path.join(gauges, 'render_fixture.so.new'), path.join(gauges, 'render_fixture.so'));
    for (let k = 0; k < 100 && !notices.some((n) => /reloaded render_fixture/.test(n)); k++) await page.waitForTimeout(100);
    assert.ok(notices.some((n) => /reloaded render_fixture/.test(n)), notices.join(' | '));
    await page.waitForFunction(() => window.workbench.panel && document.querySelector('canvas[data-gauge]'));
    const relit = await gaugeIndex(page, 'Lamp');
    assert.equal(await lampState(server, relit), 1, 'the new gauge reads the value set');

    // Set again, it changes.
    await type(page, 7, '0');
    await page.waitForFunction(() => window.workbench.sidebar.variables.get(7).value === 0);
    assert.equal(await lampState(server, relit), 0);
    await page.screenshot({ path: path.join(artefacts, 'unsimulated.png') });
    await page.context().close();
  } finally {
    await server.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
