// The plots a person looks at instead of reading: strip charts of the
// variables they pick (moving as the flight flies, standing while it is
// paused, cleared by a restart, coded values as the list shows them), and
// the track and GPS plan over the flight map, the waypoints where the map
// gauge draws its own circles, at every zoom and density.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, launch, openPage, canvasPixels, settle, pagePoint, artefacts, build, run } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); mkdirSync(artefacts, { recursive: true }); });
after(async () => { await browser?.close(); });

// Waits until f holds in the page; a wait that runs out says what it was for.
async function until(page, what, f, arg) {
  try {
    await page.waitForFunction(f, arg);
  } catch (e) {
    throw new Error(`waited in vain for ${what}: ${e.message}`);
  }
}

async function withServer(extra, body, program) {
  const server = await startServer(extra, program ? { command: [program] } : {});
  try { await body(server); } finally { await server.stop(); }
}

// What a chart plots ([times, values]) and its pixels of the series' colour:
// how many, and how many CSS rows they span (a line that moves spans more
// than a row or two).
const chartData = (page, token) =>
  page.evaluate((t) => window.workbench.plots.charts.get(t)?.uplot.data.map((a) => [...a]), token);
async function chartInk(page, token) {
  return page.evaluate((t) => {
    const { box, colour } = window.workbench.plots.charts.get(t);
    const c = box.querySelector('canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const want = [1, 2, 3].map((k) => parseInt(colour[k] + colour[k], 16));
    let count = 0, top = Infinity, bottom = -Infinity;
    for (let i = 0; i < d.length; i += 4)
      if (d[i + 3] > 200 && want.every((w, k) => Math.abs(d[i + k] - w) < 40)) {
        const row = Math.floor(i / 4 / c.width);
        count++;
        top = Math.min(top, row);
        bottom = Math.max(bottom, row);
      }
    return { count, rows: count ? (bottom - top + 1) / devicePixelRatio : 0 };
  }, token);
}
const numbers = (values) => values.filter((v) => v !== null);
const lastTime = (page, token) => page.evaluate((t) => window.workbench.plots.charts.get(t).uplot.data[0].at(-1), token);

test('picked variables are charted as the flight flies, stand while paused, start afresh on a restart, and go when unpicked', async () => {
  await withServer(['--flight', 'cruise'], async (server) => {
    const page = await openPage(browser, server.url, { query: '?motion=updates' });
    await until(page, 'uPlot loaded', () => window.workbench.plots.uPlot);
    // Two that move in a cruise (the clock, the engine's hour meter) and a
    // coded one that stands until typed.
    for (const token of [1, 607, 23]) await page.selectOption('#plot-pick', String(token));
    assert.equal(await page.locator('#plots .plot').count(), 3);
    assert.equal(await page.isDisabled('#plot-pick option[value="607"]'), true, 'a picked variable is not offered again');
    await until(page, 'the flight past 3 s', () => window.workbench.state.time > 3);
    // Wait for a redraw after that state.
    await until(page, 'the clock\'s chart past 3 s', () => window.workbench.plots.charts.get(1).uplot.data[0].at(-1) > 3);
    for (const token of [1, 607]) {
      const [times, values] = await chartData(page, token);
      assert.ok(times.at(-1) - times[0] > 2, `token ${token} over ${times[0]}..${times.at(-1)} s`);
      assert.ok(numbers(values).at(-1) > numbers(values)[0], `token ${token} rises: ${values[0]} .. ${values.at(-1)}`);
      const ink = await chartInk(page, token);
      assert.ok(ink.count > 50 && ink.rows > 30, `token ${token}'s line climbs the chart: ${JSON.stringify(ink)}`);
    }
    // COM 122.80 plots as 122.8 (not its code 0x2280 = 8832), level; typed
    // 121.50 it steps down to 121.5.
    let [, com] = await chartData(page, 23);
    assert.deepEqual([...new Set(numbers(com))], [122.8]);
    assert.ok((await chartInk(page, 23)).rows <= 3, 'a level line');
    await page.fill('#filter', '23');
    await page.fill('#variables input[data-token="23"]', '121.5');
    await page.press('#variables input[data-token="23"]', 'Enter');
    await until(page, 'COM 121.50 on its chart', () => window.workbench.plots.charts.get(23).uplot.data[1].at(-1) === 121.5);
    [, com] = await chartData(page, 23);
    assert.deepEqual([...new Set(numbers(com))], [122.8, 121.5]);
    assert.match(await page.textContent('.plot[data-token="23"] .u-legend'), /121\.50/, 'the legend reads as the list does');
    await page.screenshot({ path: path.join(artefacts, 'plots.png') });

    // Paused, the flight's time stands and so do the charts.
    await page.check('#pause');
    await until(page, 'the flight paused', () => window.workbench.state.paused);
    await page.waitForTimeout(300);
    const stood = await lastTime(page, 1);
    const samples = (await chartData(page, 1))[0].length;
    await page.waitForTimeout(1000);
    assert.equal(await lastTime(page, 1), stood);
    assert.equal((await chartData(page, 1))[0].length, samples);

    // A restart clears them: the history starts again at the flight's start.
    await page.click('#restart');
    await until(page, 'the charts cleared by the restart', () => window.workbench.plots.charts.get(1).uplot.data[0].at(-1) < 0.5);
    const [times] = await chartData(page, 1);
    assert.ok(times.length <= 3 && times.at(-1) < 0.5, `after the restart: ${times}`);

    // Unpicked, a chart goes and its variable is offered again.
    await page.click('.plot[data-token="607"] .plot-remove');
    assert.equal(await page.locator('.plot[data-token="607"]').count(), 0);
    assert.equal(await page.evaluate(() => window.workbench.plots.charts.has(607)), false);
    assert.equal(await page.isDisabled('#plot-pick option[value="607"]'), false);
  });
});

// How well a circle of radius r (canvas pixels) about (cx, cy) matches the
// gauge's white ring: the share of white pixels on it less that just outside.
function ringScore({ width, height, pixels }, cx, cy, r) {
  // The pixel a point falls in; light enough for the ring's thin line
  // filtered down at a small zoom.
  const white = (x, y) => {
    const px = Math.floor(x), py = Math.floor(y);
    if (px < 0 || py < 0 || px >= width || py >= height) return 0;
    const i = 4 * (py * width + px);
    return pixels[i] > 80 && pixels[i + 1] > 80 && pixels[i + 2] > 80 ? 1 : 0;
  };
  let on = 0, off = 0;
  const n = 48;
  for (let k = 0; k < n; k++) {
    const a = (2 * Math.PI * k) / n, c = Math.cos(a), s = Math.sin(a);
    on += white(cx + r * c, cy + r * s);
    off += white(cx + (r + 2.5) * c, cy + (r + 2.5) * s);
  }
  return (on - off) / n;
}

// The best-matching ring centre within reach of (x, y).
function findRing(picture, x, y, r, reach) {
  let best = { score: -Infinity };
  for (let dy = -reach; dy <= reach; dy += 0.5)
    for (let dx = -reach; dx <= reach; dx += 0.5) {
      const score = ringScore(picture, x + dx, y + dy, r);
      if (score > best.score) best = { score, x: x + dx, y: y + dy };
    }
  return best;
}

// The layer's pixels of a colour ('#rgb'), and their extent.
async function layerInk(page, gauge, colour) {
  return page.evaluate(([g, colour]) => {
    const c = document.querySelector(`canvas.track-layer[data-map="${g}"]`);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const want = [1, 2, 3].map((k) => parseInt(colour[k] + colour[k], 16));
    let count = 0;
    const box = { left: Infinity, right: -Infinity, top: Infinity, bottom: -Infinity };
    for (let i = 0; i < d.length; i += 4)
      if (d[i + 3] > 128 && want.every((w, k) => Math.abs(d[i + k] - w) < 60)) {
        const x = (i / 4) % c.width, y = Math.floor(i / 4 / c.width);
        count++;
        box.left = Math.min(box.left, x); box.right = Math.max(box.right, x);
        box.top = Math.min(box.top, y); box.bottom = Math.max(box.bottom, y);
      }
    return { count, span: count ? Math.max(box.right - box.left, box.bottom - box.top) : 0 };
  }, [gauge, colour]);
}

// Page zoom (?size=) and screen density: the layer is sized as the gauge's
// canvas and puts each waypoint on the gauge's own circle.
const views = [
  { size: '1', density: 1 },
  { size: '2', density: 1 },
  { size: 'fit', density: 2 },
];

test('the track and the GPS plan over the flight map: the waypoints on the map gauge\'s circles (one a click added too), the track growing, switched off and on, following the editor', async () => {
  await withServer(['--flight', 'cruise'], async (server) => {
    for (const { size, density } of views) {
      const page = await openPage(browser, server.url, { scale: density, query: `?motion=updates&size=${size}` });
      const where = `size ${size}, density ${density}`;
      await until(page, 'the track layer and the GPS', () => window.workbench.track.layers.length && window.workbench.track.gps);
      const gauge = await page.evaluate(() => window.workbench.track.layers[0].gauge.index);
      // Paused, the map's picture and the layer show the same moment.
      await page.check('#pause');
      await until(page, 'the flight paused', () => window.workbench.state.paused);
      await settle(page);
      await page.waitForTimeout(200);
      const sizes = await page.evaluate((g) => {
        const c = document.querySelector(`canvas.gauge[data-gauge="${g}"]`), l = document.querySelector(`canvas.track-layer[data-map="${g}"]`);
        return [c.width, c.height, l.width, l.height];
      }, gauge);
      assert.deepEqual(sizes.slice(2, 4), sizes.slice(0, 2), `${where}: the layer has the gauge canvas's pixels`);

      // A click on the map appends a waypoint to the plan there: the layer
      // has it where it was clicked.
      if (size === '1') {
        const at = { x: 190, y: 240 };  // bitmap pixels, on the map's screen
        const p = await pagePoint(page, gauge, at.x, at.y);
        await page.mouse.click(p.x, p.y);
        await until(page, 'the clicked waypoint in the plan', () => window.workbench.track.plan.length === 4);
        await settle(page);
        await page.waitForTimeout(200);
        const added = (await page.evaluate((g) => window.workbench.track.waypoints(g), gauge)).at(-1);
        assert.equal(added.name, '???');
        assert.ok(Math.hypot(added.x - (at.x + 0.5), added.y - (at.y + 0.5)) <= 1.5, `${where}: the waypoint added at the click: ${JSON.stringify(added)}`);
      }

      // Each waypoint on the map's screen: the gauge's own circle lies where
      // the layer puts it, and the layer's ring is drawn around it.
      const picture = await canvasPixels(page, gauge);
      const { waypoints, scale, screen } = await page.evaluate((g) => {
        const t = window.workbench.track, l = t.layers.find((x) => x.gauge.index === g);
        const s = l.canvas.width / l.gauge.bitmapWidth;
        return { waypoints: t.waypoints(g), scale: s, screen: [l.surface.x * s, l.surface.y * s, (l.surface.x + l.surface.width) * s, (l.surface.y + l.surface.height) * s] };
      }, gauge);
      const paintScale = await page.evaluate((g) => { const i = window.workbench.panel.gauges[g]; return (i.width / i.bitmapWidth) * window.workbench.view.density; }, gauge);
      // The gauge's circle is 10 of its surface's pixels across (a box of
      // 5 each way), in canvas pixels.
      const radius = (4.5 * scale) / paintScale;
      const inside = waypoints.filter((w) => w.x > screen[0] + 12 * scale && w.x < screen[2] - 12 * scale && w.y > screen[1] + 12 * scale && w.y < screen[3] - 12 * scale);
      assert.ok(inside.length >= (size === '1' ? 3 : 2), `${where}: waypoints on the map's screen: ${JSON.stringify(waypoints)}`);
      for (const w of inside) {
        const ring = findRing(picture, w.x, w.y, radius, Math.ceil(3 * scale));
        assert.ok(ring.score > 0.6, `${where}: the map draws ${w.name} near (${w.x}, ${w.y}): best ${JSON.stringify(ring)}`);
        const off = Math.hypot(ring.x - w.x, ring.y - w.y);
        // The gauge puts its circle at whole pixels of its surface, toward
        // the aircraft: one of those and one of the screen's apart at most.
        assert.ok(off <= scale / paintScale + 1, `${where}: ${w.name} is ${off.toFixed(2)} pixels from the map's circle`);
        const drawn = await page.evaluate(([g, x, y, r]) => {
          const c = document.querySelector(`canvas.track-layer[data-map="${g}"]`);
          const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
          let hit = 0;
          for (let k = 0; k < 24; k++) {
            const a = (2 * Math.PI * k) / 24;
            const px = Math.floor(x + r * Math.cos(a)), py = Math.floor(y + r * Math.sin(a));
            if (d[4 * (py * c.width + px) + 3] > 0) hit++;
          }
          return hit / 24;
        }, [gauge, w.x, w.y, 8 * scale]);
        assert.ok(drawn > 0.7, `${where}: the layer rings ${w.name} (${drawn})`);
      }
      assert.ok(inside.some((w) => w.active), `${where}: the active waypoint is among them`);
      assert.ok((await layerInk(page, gauge, '#fe4')).count > 0, `${where}: the active leg is marked`);
      if (size === '1' && density === 1) await page.screenshot({ path: path.join(artefacts, 'track.png') });

      // Flying on, the track grows behind the aircraft.
      const before = { points: await page.evaluate(() => window.workbench.track.points.length), ink: await layerInk(page, gauge, '#3cf') };
      await page.selectOption('#rate', '8');
      await page.uncheck('#pause');
      await until(page, 'the track to grow by 20 points', (n) => window.workbench.track.points.length > n + 20, before.points);
      await page.waitForTimeout(300);
      const later = await layerInk(page, gauge, '#3cf');
      assert.ok(later.span > before.ink.span + 2 * scale, `${where}: the track grows: ${JSON.stringify([before.ink, later])}`);

      // Switched off, the layer is gone and the gauge's canvas is as drawn;
      // on again, it is back.
      await page.check('#pause');
      await page.uncheck('#track');
      assert.equal(await page.isVisible(`canvas.track-layer[data-map="${gauge}"]`), false);
      await page.check('#track');
      assert.equal(await page.isVisible(`canvas.track-layer[data-map="${gauge}"]`), true);
      // The editor moving the map, the layer goes along.
      if (size === '1') {
        await page.check('#edit');
        const name = await page.evaluate((g) => window.workbench.view.canvases[g].dataset.name, gauge);
        await page.locator(`.edit-box[data-name="${name}"]`).first().click();
        await page.fill('#sel-x', '700');
        await page.press('#sel-x', 'Enter');
        await until(page, 'the layer moved with the gauge in the editor', (g) => document.querySelector(`canvas.track-layer[data-map="${g}"]`).style.left === '700px', gauge);
        await page.uncheck('#edit');
        await until(page, 'the layer back with the gauge', (g) => document.querySelector(`canvas.track-layer[data-map="${g}"]`).style.left === window.workbench.view.canvases[g].style.left, gauge);
      }
      await page.selectOption('#rate', '1');
      await page.click('#restart');
      await until(page, 'the track cleared by the restart', () => window.workbench.track.points.length <= 2);
      await page.context().close();
    }
  });
});

test('an installed panelhost serves the charts from its own prefix', async () => {
  const prefix = mkdtempSync(path.join(os.tmpdir(), 'panel-plots-'));
  try {
    run('cmake', ['--install', build, '--prefix', prefix]);
    await withServer(['--flight', 'cruise'], async (server) => {
      const page = await openPage(browser, server.url);
      await until(page, 'uPlot loaded from the prefix', () => window.workbench.plots.uPlot);
      await page.selectOption('#plot-pick', '1');
      await until(page, 'the clock\'s chart from the prefix', () => window.workbench.plots.charts.get(1)?.uplot.data[0].length > 3);
      const licence = await fetch(new URL('vendor/node_modules/uplot/LICENSE', server.url)).then((r) => r.text());
      assert.match(licence, /MIT License/);
    }, path.join(prefix, 'bin/panelhost'));
  } finally {
    rmSync(prefix, { recursive: true, force: true });
  }
});
