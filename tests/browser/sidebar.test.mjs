// The page's own parts as a panel author meets them: the variables list in
// the form the gauges' values stand for, refusals of what is no value, the
// help of every control, the help panel, the favicon, and the server's line
// for each page that comes and goes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { startServer, launch, openPage, gaugeIndex, pagePoint, artefacts } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); mkdirSync(artefacts, { recursive: true }); });
after(async () => { await browser?.close(); });

async function withServer(extra, body) {
  const server = await startServer(extra);
  let log = '';
  server.child.stderr.on('data', (d) => { log += d; });
  try { await body(server, () => log); } finally { await server.stop(); }
}

const variable = (page, token) => page.evaluate((t) => window.workbench.sidebar.variables.get(t)?.value, token);
const shown = (page, token) => page.inputValue(`#variables input[data-token="${token}"]`);

// Types into a variable's field and presses Enter.
async function type(page, token, text) {
  const field = `#variables input[data-token="${token}"]`;
  await page.fill('#filter', String(token));
  await page.click(field);
  await page.fill(field, text);
  await page.press(field, 'Enter');
}

test('frequencies and codes are shown and typed as they read, and what is no value is refused on the page', async () => {
  await withServer(['--flight', 'cruise'], async (server) => {
    const page = await openPage(browser, server.url);
    await page.check('#pause');
    // The cruise flight's radios: COM 122.80 (0x2280), ADF 350 kHz,
    // transponder 7000.
    const rows = [
      // token, shown at rest, typed, what the gauges then read, shown then
      [23, '122.80', '121.5', 0x2150, '121.50'],
      [16, '350', '415', 0x415, '415'],
      [18, '0xxx.0', '1xxx.5', 0x105, '1xxx.5'],
      [38, '7000', '7700', 0x7700, '7700'],
      [23, '121.50', '0x3695', 0x3695, '136.95'],
    ];
    for (const [token, before, typed, value, after] of rows) {
      await page.fill('#filter', String(token));
      assert.equal(await shown(page, token), before, `token ${token} at rest`);
      await type(page, token, typed);
      await page.waitForFunction(([t, v]) => window.workbench.sidebar.variables.get(t).value === v, [token, value]);
      await page.waitForFunction(([t, s]) => document.querySelector(`#variables input[data-token="${t}"]`).value === s, [token, after]);
    }
    // Refused where typed, with the reason; nothing is sent, the page stays connected.
    const refusals = [
      [23, '122', /com_frequency: “122” is not a frequency in MHz, as 122.80/],
      [38, '8888', /transponder_code: “8888” is not four digits 0 to 7/],
      [128, 'half', /throttle.*: “half” is not a number/],
      [128, '', /“” is not a number/],
      [307, '1.5', /1.5 is not a whole number/],
    ];
    for (const [token, typed, reason] of refusals) {
      const was = await variable(page, token);
      await type(page, token, typed);
      const field = `#variables input[data-token="${token}"]`;
      assert.equal(await page.getAttribute(field, 'aria-invalid'), 'true', `${typed} into ${token}`);
      assert.match(await page.textContent('#variable-note'), reason);
      await page.waitForTimeout(300);
      assert.equal(await variable(page, token), was, `${typed} changed nothing`);
      assert.match(await page.textContent('#status'), /cruise/, 'the page is still connected');
    }
    // A value typed right again clears the refusal.
    await type(page, 128, '0.5');
    await page.waitForFunction(() => window.workbench.sidebar.variables.get(128).value === 0.5);
    assert.equal(await page.getAttribute('#variables input[data-token="128"]', 'aria-invalid'), null);
    assert.equal(await page.isVisible('#variable-note'), false);
    await page.screenshot({ path: path.join(artefacts, 'variables.png') });
  });
});

test('the value fields and the clock follow the flight at most five times a second, and come to rest on the latest state', async () => {
  await withServer([], async (server) => {
    const page = await openPage(browser, server.url);
    await page.waitForFunction(() => window.workbench.state && window.workbench.state.time > 0.5);
    // Writes of the clock line and of every field, counted over two seconds
    // of the demo flight (18 states a second).
    const counted = await page.evaluate(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
      const writes = new Map();
      for (const input of document.querySelectorAll('#variables input')) {
        writes.set(input.dataset.token, 0);
        Object.defineProperty(input, 'value', {
          configurable: true,
          get() { return setter.get.call(this); },
          set(v) { writes.set(this.dataset.token, writes.get(this.dataset.token) + 1); setter.set.call(this, v); },
        });
      }
      let clock = 0;
      const watch = new MutationObserver(() => { clock++; });
      watch.observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
      const from = window.workbench.state;
      await new Promise((r) => setTimeout(r, 2000));
      watch.disconnect();
      const moved = Object.keys(from.values).filter((t) => window.workbench.state.values[t] !== from.values[t]);
      return { clock, most: Math.max(...writes.values()), moved: moved.length };
    });
    assert.ok(counted.moved > 0, 'the demo flight moves some variables');
    assert.ok(counted.clock >= 5 && counted.clock <= 12, `the clock was written ${counted.clock} times in 2 s`);
    assert.ok(counted.most >= 3 && counted.most <= 12, `a field was written up to ${counted.most} times in 2 s`);
    // Paused, every field and the clock show the last state the server sent.
    await page.check('#pause');
    await page.waitForFunction(() => window.workbench.state.paused);
    await page.waitForTimeout(400);
    const stale = await page.evaluate(async () => {
      const { showValue } = await import(new URL('values.js', location.href).href);
      const m = window.workbench.state, side = window.workbench.sidebar;
      const wrong = [];
      for (const [t, value] of Object.entries(m.values)) {
        const v = side.variables.get(Number(t));
        if (v && v.input.value !== showValue(v.info, value)) wrong.push(`${t}: ${v.input.value} for ${value}`);
      }
      const clock = document.getElementById('status').textContent;
      if (!clock.includes(`${m.time.toFixed(1)} s, paused`)) wrong.push(`clock ${clock} at ${m.time}`);
      return wrong;
    });
    assert.deepEqual(stale, []);
  });
});

test('every lever of the newer pedestal says what it is when the pointer rests on it', async () => {
  await withServer([], async (server) => {
    const page = await openPage(browser, server.url);
    const controls = await gaugeIndex(page, 'Controls');
    const rows = [
      [50, 100, /^Throttle/],
      [93, 100, /^Propeller lever/],
      [135, 100, /^Mixture lever/],
      [330, 310, /^Flaps/],
      [330, 150, /^Elevator trim/],
      [200, 80, /^Rudder trim/],
    ];
    for (const [x, y, text] of rows) {
      const p = await pagePoint(page, controls, x, y);
      await page.mouse.move(p.x, p.y);
      await page.mouse.move(p.x + 1, p.y);
      await page.waitForFunction((re) => !document.getElementById('tooltip').hidden
        && new RegExp(re).test(document.getElementById('tooltip').textContent), text.source, { timeout: 5000 });
      await page.mouse.move(1, 1);
    }
  });
});

test('the help panel opens with its button or "?", and closes with Escape', async () => {
  await withServer([], async (server) => {
    const page = await openPage(browser, server.url);
    assert.equal(await page.isVisible('#help'), false);
    await page.click('#help-button');
    assert.equal(await page.isVisible('#help'), true);
    assert.match(await page.textContent('#help'), /Press and hold[\s\S]*Drag up or down[\s\S]*Rest the pointer/);
    await page.screenshot({ path: path.join(artefacts, 'help.png') });
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#help'), false);
    await page.keyboard.press('?');
    assert.equal(await page.isVisible('#help'), true);
    await page.keyboard.press('?');
    assert.equal(await page.isVisible('#help'), false);
    // A "?" typed into a field is the field's.
    await page.click('#filter');
    await page.keyboard.press('?');
    assert.equal(await page.isVisible('#help'), false);
    assert.equal(await page.inputValue('#filter'), '?');
  });
});

test('the page has its favicon, and the server logs each page that connects and leaves', async () => {
  await withServer([], async (server, log) => {
    const r = await fetch(`${server.url}favicon.svg`);
    assert.equal(r.status, 200);
    assert.equal(r.headers.get('content-type'), 'image/svg+xml');
    assert.match(await r.text(), /^<svg /);
    const page = await openPage(browser, server.url);
    assert.equal(await page.getAttribute('link[rel="icon"]', 'href'), 'favicon.svg');
    const second = await openPage(browser, server.url);
    await page.waitForTimeout(200);
    await second.context().close();
    await page.context().close();
    const deadline = Date.now() + 5000;
    while (!/a page left \(0 open\)/.test(log()) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    const lines = log().split('\n').filter((l) => /a page (connected|left)/.test(l));
    assert.deepEqual(lines, [
      'panelhost serve: a page connected (1 open)',
      'panelhost serve: a page connected (2 open)',
      'panelhost serve: a page left (1 open)',
      'panelhost serve: a page left (0 open)',
    ]);
  });
});
