// The workbench on loopback, measured in real Chromium pages (not a test):
//   - the demo flight as it flies, the page drawing the gauges itself (with
//     its needles eased between updates, and updates only) and with the
//     server's pictures: canvases drawn a second and bytes a second, per page;
//   - press to picture: a press on the gear lever until the first pixel of
//     its canvas changed, the page drawing and the server drawing, median
//     and 99th percentile, alone and with three other pages open;
//   - with the server's pictures (?draw=server), whole-panel frames a second:
//     every gauge's picture pushed to the pages and drawn, round after
//     round, to one page and to four, at 1x and 2x, and bytes per frame.
// Run: node bench/workbench_bench.mjs [--deflate] [--latency]  (--latency:
// only the press to picture)  (after building linux-x64
// and `bash scripts/setup`).
import { deflateRawSync } from 'node:zlib';
import { startServer, launch, openPage, gaugeIndex, pagePoint } from '../tests/browser/harness.mjs';

const deflate = process.argv.includes('--deflate');
const latencyOnly = process.argv.includes('--latency');
const ROUNDS = 20;

async function wholePanel(browser, url, pages, scale) {
  const list = [];
  for (let k = 0; k < pages; k++) list.push(await openPage(browser, url, { scale, query: '?draw=server' }));
  await list[0].check('#pause');  // only the rounds below draw
  await list[0].waitForTimeout(500);
  const start = Date.now();
  let bytes = 0, pictures = 0;
  for (let r = 0; r < ROUNDS; r++) {
    // Each page asks for its pictures again and waits until all are drawn.
    const counts = await Promise.all(list.map((p) => p.evaluate(async (s) => {
      const view = window.workbench.view;
      const shown = window.workbench.panel.gauges.filter((g) => view.shown.get(g.window)).length;
      const before = view.pictures;
      window.workbench.connection.send({ type: 'scale', scale: s });
      while (view.pictures - before < shown) await new Promise((r) => requestAnimationFrame(r));
      return view.pictures - before;
    }, scale)));
    pictures += counts.reduce((a, b) => a + b, 0);
  }
  const seconds = (Date.now() - start) / 1000;
  // One whole panel's bytes, as sent, from the first page's canvases.
  const frame = await list[0].evaluate(() => {
    const view = window.workbench.view;
    let raw = 0;
    const samples = [];
    for (const c of view.canvases) {
      if (!c || c.closest('.window').hidden) continue;
      raw += 16 + c.width * c.height * 4;
      if (samples.length < 40) {
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let s = '';
        for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode(...d.subarray(i, i + 0x8000));
        samples.push(btoa(s));
      }
    }
    return { raw, samples };
  });
  const compressed = frame.samples.reduce((n, s) => n + deflateRawSync(Buffer.from(s, 'base64'), { level: 1 }).length, 0);
  const sampledRaw = frame.samples.reduce((n, s) => n + Buffer.from(s, 'base64').length, 0);
  bytes = frame.raw;
  for (const p of list) await p.context().close();
  return { fps: ROUNDS / seconds, bytes, deflateRatio: compressed / sampledRaw, pictures };
}

// The demo flight as it flies: what the pages get of the gauges that change,
// and how often they draw.
async function steady(browser, url, pages, query) {
  const list = [];
  for (let k = 0; k < pages; k++) list.push(await openPage(browser, url, { query }));
  // The demo flight from its start each time, so that every row sees the same flying.
  await list[0].evaluate(() => window.workbench.connection.send({ type: 'restart' }));
  await list[0].evaluate(() => window.workbench.connection.send({ type: 'pause', on: false }));
  await list[0].waitForTimeout(1000);
  const stats = async () => (await fetch(`${url}api/statistics`)).json();
  const counts = () => Promise.all(list.map((p) => p.evaluate(() => window.workbench.view.pictures)));
  const s0 = await stats(), c0 = await counts(), t0 = Date.now();
  await list[0].waitForTimeout(5000);
  const s1 = await stats(), c1 = await counts(), seconds = (Date.now() - t0) / 1000;
  for (const p of list) await p.context().close();
  const drawn = c1.map((c, k) => c - c0[k]);
  const sent = (s) => s.pictureBytesSent + s.frameBytesSent + s.surfaceBytesSent;
  return {
    steps: (s1.steps - s0.steps) / seconds,
    drawn: drawn.reduce((a, b) => a + b, 0) / pages / seconds,
    bytes: (sent(s1) - sent(s0)) / pages / seconds,
  };
}

// Press on the gear lever to the first pixel of its canvas that changed:
// the press and the release go out as the page sends them, and the canvas is
// read after every task the page runs until it differs. Alternately lever
// down and lever up, so every press moves it.
async function latency(browser, url, query, others, samples = 100) {
  const page = await openPage(browser, url, { query });
  const crowd = [];
  for (let k = 0; k < others; k++) crowd.push(await openPage(browser, url, { query }));
  const lever = await gaugeIndex(page, 'GearPos');
  const info = await page.evaluate((g) => window.workbench.panel.gauges[g], lever);
  await pagePoint(page, lever, 0, 0);  // scrolled into view
  const times = [];
  for (let k = 0; k < samples; k++) {
    const area = info.areas.find((a) => a.event === (k % 2 ? 66080 : 66079));
    const ms = await page.evaluate(async ([g, x, y]) => {
      const canvas = window.workbench.view.canvases[g];
      const context = canvas.getContext('2d');
      const pixels = () => context.getImageData(0, 0, canvas.width, canvas.height).data;
      const before = pixels();
      const differs = () => {
        const now = pixels();
        if (now.length !== before.length) return true;
        for (let i = 0; i < now.length; i++) if (now[i] !== before[i]) return true;
        return false;
      };
      const channel = new MessageChannel();
      const yieldTask = () => new Promise((r) => { channel.port1.onmessage = r; channel.port2.postMessage(0); });
      const t0 = performance.now();
      window.workbench.connection.send({ type: 'pointer', gauge: g, what: 'press', x, y });
      window.workbench.connection.send({ type: 'pointer', gauge: g, what: 'release' });
      while (!differs()) {
        if (performance.now() - t0 > 5000) return Infinity;
        await yieldTask();
      }
      return performance.now() - t0;
    }, [lever, area.x + 5, area.y + 5]);
    times.push(ms);
    await page.waitForTimeout(150);  // the lever has finished moving
  }
  for (const p of [page, ...crowd]) await p.context().close();
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.ceil(q * times.length) - 1)];
  return { median: at(0.5), p99: at(0.99), samples };
}

const server = await startServer(deflate ? ['--deflate'] : []);
const browser = await launch();
try {
  console.log(`workbench on loopback${deflate ? ' (permessage-deflate offered)' : ''}, ${ROUNDS} rounds each`);
  for (const scale of latencyOnly ? [] : [1, 2])
    for (const pages of [1, 4]) {
      const r = await wholePanel(browser, server.url, pages, scale);
      console.log(`whole panel at ${scale}x to ${pages} page${pages > 1 ? 's' : ' '}: ${r.fps.toFixed(1)} frames/s, ` +
        `${(r.bytes / 1e6).toFixed(2)} MB a frame raw (deflate level 1: ${(100 * r.deflateRatio).toFixed(0)}% of it)`);
    }
  for (const [name, query] of latencyOnly ? [] : [['page drawing, needles eased', ''],
    ['page drawing, updates only', '?motion=updates'], ["server's pictures", '?draw=server']])
    for (const pages of [1, 4]) {
      const r = await steady(browser, server.url, pages, query);
      console.log(`demo flight, ${name}, ${pages} page${pages > 1 ? 's' : ' '}: ${r.steps.toFixed(1)} panel updates/s, ` +
        `${r.drawn.toFixed(1)} canvases drawn/s a page, ${(r.bytes / 1e3).toFixed(1)} kB/s a page`);
    }
  for (const [name, query] of [['page drawing', '?motion=updates'], ["server's pictures", '?draw=server']])
    for (const others of [0, 3]) {
      const l = await latency(browser, server.url, query, others);
      console.log(`press on the gear lever to the first changed pixel of its canvas, ${name}` +
        `${others ? `, ${others} other pages open` : ''}: ` +
        `median ${l.median.toFixed(1)} ms, 99th percentile ${l.p99.toFixed(1)} ms (${l.samples} presses)`);
    }
} finally {
  await browser.close();
  await server.stop();
}
