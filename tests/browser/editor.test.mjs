// The workbench's panel editor in a real Chromium, on a copy of the shipped
// panel in a folder of its own: a gauge dragged, another sized, undone and
// redone, one added from the palette, saved; the file differs from the
// original only in those lines, the panel is built again from it, and a
// click on the moved gauge reaches it at its new place.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, copyFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launch, openPage, root, artefacts } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); mkdirSync(artefacts, { recursive: true }); });
after(async () => { await browser?.close(); });

// The lines of b that a lacks and those of a that b lacks ("-old", "+new").
function lineDiff(a, b) {
  const x = a.split('\n'), y = b.split('\n');
  const out = [];
  const inY = new Map();
  for (const l of y) inY.set(l, (inY.get(l) || 0) + 1);
  const inX = new Map();
  for (const l of x) inX.set(l, (inX.get(l) || 0) + 1);
  for (const l of x) if (!(inY.get(l) > 0)) out.push(`-${l}`); else inY.set(l, inY.get(l) - 1);
  for (const l of y) if (!(inX.get(l) > 0)) out.push(`+${l}`); else inX.set(l, inX.get(l) - 1);
  return out;
}

const model = (page) => page.evaluate(() => window.workbench.editor.model);
const gaugeOf = (m, name) => m.windows.flatMap((w) => w.gauges).find((g) => g.gauge === name);

// The centre of the editor's box of the gauge, in page coordinates.
async function boxCentre(page, name, corner = false) {
  return page.evaluate(([n, corner]) => {
    const el = document.querySelector(`.edit-box[data-name$="!${n}"]`);
    el.scrollIntoView({ block: 'center', inline: 'center' });
    const r = el.getBoundingClientRect();
    return corner ? { x: r.right - 2, y: r.bottom - 2 } : { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, [name, corner]);
}

async function drag(page, from, dx, dy) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let k = 1; k <= 5; k++) await page.mouse.move(from.x + (dx * k) / 5, from.y + (dy * k) / 5);
  await page.mouse.up();
}

test('the editor moves, sizes, undoes, adds from the palette and saves only the lines it changed', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'panel-editor-'));
  const file = path.join(folder, 'panel.cfg');
  copyFileSync(path.join(root, 'panel/aircraft/newer/panel.cfg'), file);
  const original = readFileSync(file, 'utf8');
  const server = await startServer(['--panel', file, '--flight', 'cruise']);
  try {
    const page = await openPage(browser, server.url, { query: '?size=1' });
    assert.equal(await page.evaluate(() => window.workbench.panel.editable), true);
    await page.check('#edit');
    await page.waitForSelector('.palette-gauge[data-name="Gauge_Kavrel!Gmeter"]');
    const zoom = await page.evaluate(() => window.workbench.view.zoom);

    // Drag the gear lever 60 pixels left and 20 down.
    const lever0 = gaugeOf(await model(page), 'GearPos');
    await drag(page, await boxCentre(page, 'GearPos'), -60 * zoom, 20 * zoom);
    const lever = gaugeOf(await model(page), 'GearPos');
    assert.ok(Math.abs(lever.x - (lever0.x - 60)) <= 4 && Math.abs(lever.y - (lever0.y + 20)) <= 4,
      `the lever moved from ${lever0.x}, ${lever0.y} to ${lever.x}, ${lever.y}`);
    assert.equal(await page.isVisible('#dirty'), true, 'the dirty marker shows');

    // Size the clock by its corner: it keeps its shape.
    const clock0 = gaugeOf(await model(page), 'Clock');
    await page.click('.edit-box[data-name$="!Clock"]');
    await drag(page, await boxCentre(page, 'Clock', true), 30 * zoom, 5 * zoom);
    const clock = gaugeOf(await model(page), 'Clock');
    assert.ok(clock.width > clock0.width + 20, `the clock sized from ${clock0.width} to ${clock.width}`);
    assert.equal(clock.height, Math.round((clock.width * clock.bitmapHeight) / clock.bitmapWidth), 'in its shape');

    // Undo the sizing, redo it.
    await page.keyboard.press('Control+z');
    assert.equal(gaugeOf(await model(page), 'Clock').width, clock0.width, 'undone');
    assert.equal(gaugeOf(await model(page), 'GearPos').x, lever.x, 'the move stays');
    await page.keyboard.press('Control+Shift+z');
    assert.equal(gaugeOf(await model(page), 'Clock').width, clock.width, 'redone');

    // A gauge from the palette, placed by its numbers.
    await page.click('.palette-gauge[data-name="Gauge_Kavrel!Gmeter"]');
    for (const [field, value] of [['x', 1250], ['y', 330], ['width', 100], ['height', 100]]) {
      await page.fill(`#sel-${field}`, String(value));
      await page.press(`#sel-${field}`, 'Enter');
      await page.waitForFunction(([f, v]) => window.workbench.editor.selected()?.[f] === v, [field, value], { timeout: 3000 });
    }
    const added = (await model(page)).windows[0].gauges.at(-1);
    assert.deepEqual([added.gauge, added.x, added.y, added.width, added.height], ['Gmeter', 1250, 330, 100, 100]);

    // Save: the file differs only in the edited lines.
    await page.click('#save');
    await page.waitForFunction(() => document.getElementById('edit-result').textContent === 'Saved.');
    const saved = readFileSync(file, 'utf8');
    const heightOf = (g, w) => Math.round((w * 302) / 306);
    assert.equal(clock.height, heightOf(clock, clock.width));
    assert.deepEqual(lineDiff(original, saved), [
      '-gauge02=Gauge_Kavrel!Clock, 10, 70, 200',
      '-gauge12=Gauge_Kavrel!GearPos, 1065, 300',
      `+gauge02=Gauge_Kavrel!Clock, 10, 70, ${clock.width}`,
      `+gauge12=Gauge_Kavrel!GearPos, ${lever.x}, ${lever.y}`,
      '+gauge17=Gauge_Kavrel!Gmeter, 1250, 330, 100',
    ]);
    assert.equal(await page.isVisible('#dirty'), false, 'saved: not dirty');

    // The panel was built again from it, as the page shows it.
    await page.waitForFunction((x) => window.workbench.panel.gauges.find((g) => g.gauge === 'GearPos').x === x, lever.x);
    const panel = await page.evaluate(() => window.workbench.panel);
    assert.ok(panel.gauges.some((g) => g.gauge === 'Gmeter' && g.x === 1250 && g.y === 330 && g.window === 1000));

    // Edit off: a click on the lever's down area at its new place reaches it.
    await page.uncheck('#edit');
    const info = panel.gauges.find((g) => g.gauge === 'GearPos');
    const area = info.areas.find((a) => a.event === 66080);  // lever down
    const p = await page.evaluate(([g, x, y]) => {
      const c = document.querySelector(`canvas[data-gauge="${g}"]`);
      c.scrollIntoView({ block: 'center', inline: 'center' });
      const r = c.getBoundingClientRect();
      const i = window.workbench.panel.gauges[g];
      return { x: r.left + ((x + 0.5) * r.width) / i.bitmapWidth, y: r.top + ((y + 0.5) * r.height) / i.bitmapHeight,
        under: document.elementFromPoint(r.left + ((x + 0.5) * r.width) / i.bitmapWidth, r.top + ((y + 0.5) * r.height) / i.bitmapHeight)?.dataset?.gauge };
    }, [info.index, area.x + (area.width >> 1), area.y + (area.height >> 1)]);
    assert.equal(Number(p.under), info.index, 'the lever is what lies under the point');
    await page.mouse.click(p.x, p.y);
    await page.waitForFunction(() => window.workbench.sidebar.events.some((e) => e.name === 'gear_down'), null, { timeout: 5000 });
    await page.screenshot({ path: path.join(artefacts, 'editor.png') });
  } finally {
    await server.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a panel file saved by a person reloads in the page, a mistake in it is shown with its line', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'panel-watch-'));
  const file = path.join(folder, 'panel.cfg');
  copyFileSync(path.join(root, 'panel/aircraft/newer/panel.cfg'), file);
  const original = readFileSync(file, 'utf8');
  const server = await startServer(['--panel', file]);
  try {
    const page = await openPage(browser, server.url);
    const { writeFileSync } = await import('node:fs');
    writeFileSync(file, original.replace('gauge02=Gauge_Kavrel!Clock, 10, 70, 200', 'gauge02=Gauge_Kavrel!Clok, 10, 70, 200'));
    await page.waitForFunction(() => window.workbench.panel.panelError, null, { timeout: 10000 });
    const error = await page.evaluate(() => window.workbench.panel.panelError);
    // No absolute path of the machine reaches a page: the file is named
    // relative to the panel's folder.
    assert.ok(error.startsWith('panel.cfg:21: unknown gauge "Clok"'), error);
    assert.ok(await page.evaluate(() => window.workbench.panel.gauges.some((g) => g.gauge === 'Clock')), 'the last good panel stays');
    writeFileSync(file, original.replace('gauge02=Gauge_Kavrel!Clock, 10, 70, 200', 'gauge02=Gauge_Kavrel!Clock, 30, 70, 200'));
    await page.waitForFunction(() => window.workbench.panel.gauges.find((g) => g.gauge === 'Clock').x === 30, null, { timeout: 10000 });
    assert.equal(await page.evaluate(() => window.workbench.panel.panelError), '');
    const t0 = await page.evaluate(() => window.workbench.state.time);
    await page.waitForTimeout(500);
    assert.ok(await page.evaluate(() => window.workbench.state.time) > t0, 'the aircraft flies on');
  } finally {
    await server.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
