// The workbench on loopback, measured in real Chromium pages (not a test).
//
// By default, the page-drawing rows, in one run: the server pinned to two
// cores (taskset -c 0,1), Chromium on the others; the demo flight from its
// start, and a stress state (panelhost serve --stress: every needle moves at
// every update), each to 1 and 4 pages at 1x and 2x (device scale factor),
// the page drawing with its needles eased. Per row:
//   - frames a second a page: requestAnimationFrame callbacks in which the
//     page drew a canvas, times the share of such frames that changed a
//     pixel (sampled apart, reading the drawn canvases before and after);
//   - bytes a second a page, as the server counts what it sent;
//   - the server's CPU per update: its user and system time from
//     /proc/PID/stat over the row, over the updates it made meanwhile;
//   - pointer to first changed pixel: a press of the pointer (the browser's
//     own mouse input) on the gear lever, from the time the browser took the
//     press (the pointerdown's timeStamp) until the first pixel of its canvas
//     changed (read after every task the page runs, and as the frame after
//     the one that drew it starts), median and 99th
//     percentile of 100 presses, the other pages open; beside it, the same
//     from the page sending the press message itself, without the browser's
//     input on the way.
// Each page is a browser of its own, as four screens are four devices (one
// Chromium composites all its pages on one thread); --one-browser opens
// them all in one.
// Each value is printed beside its limit.
//
// --pictures: the older measures, the page drawing against the server's
// pictures (?draw=server): canvases drawn and bytes a second in the demo
// flight, and whole-panel frames a second with every picture pushed again;
// --latency: only the press to picture, page and server drawing, alone and
// with three other pages; --deflate offers permessage-deflate; --stress,
// --demo: only the stress or the demo flight's rows of the default run.
// Run: node bench/workbench_bench.mjs [--pictures|--latency|--stress|--demo] [--deflate] [--one-browser]
// (after building linux-x64 and `bash scripts/setup test`).
import { deflateRawSync } from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import os from 'node:os';
import { startServer, launch, openPage, gaugeIndex, pagePoint } from '../tests/browser/harness.mjs';

const deflate = process.argv.includes('--deflate');
const latencyOnly = process.argv.includes('--latency');
const picturesToo = process.argv.includes('--pictures');
const stressOnly = process.argv.includes('--stress');
const demoOnly = process.argv.includes('--demo');
const oneBrowser = process.argv.includes('--one-browser');
// PANEL_WEB_ROOT: another copy of the page (a before and after in one sitting).
const webRoot = process.env.PANEL_WEB_ROOT ? ['--web-root', process.env.PANEL_WEB_ROOT] : [];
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
  const result = await pressToPixel(page, samples);
  for (const p of [page, ...crowd]) await p.context().close();
  return result;
}

async function pressToPixel(page, samples = 100) {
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
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.ceil(q * times.length) - 1)];
  return { median: at(0.5), p99: at(0.99), samples };
}

// A press of the browser's own pointer on the gear lever, from the time the
// browser took it (the event's timeStamp) to the first pixel of the lever's
// canvas that changed, read after every task the page runs and as the frame
// after the one that drew it starts.
async function pointerToPixel(page, samples = 100) {
  const lever = await gaugeIndex(page, 'GearPos');
  const info = await page.evaluate((g) => window.workbench.panel.gauges[g], lever);
  await page.evaluate((g) => {
    const view = window.workbench.view;
    const canvas = view.canvases[g];
    const context = canvas.getContext('2d');
    const pixels = () => context.getImageData(0, 0, canvas.width, canvas.height).data;
    const channel = new MessageChannel();
    const yieldTask = () => new Promise((r) => { channel.port1.onmessage = r; channel.port2.postMessage(0); });
    const press = { armed: false, on: false, before: null, done: null, finish: null, drawnIn: null };
    const differs = () => {
      const now = pixels();
      for (let i = 0; i < now.length; i++) if (now[i] !== press.before[i]) return true;
      return false;
    };
    press.arm = () => {
      press.before = pixels();
      press.armed = true;
      press.drawnIn = null;
      press.done = new Promise((r) => { press.finish = r; });
    };
    window.benchPress = press;
    // The frame (its animation time) whose drawing first changed the lever.
    const draw = view.drawDirty.bind(view);
    view.drawDirty = () => {
      draw();
      if (press.on && press.drawnIn === null && differs()) press.drawnIn = document.timeline.currentTime;
    };
    window.addEventListener('pointerdown', async (e) => {
      if (!press.armed) return;
      press.armed = false;
      press.on = true;
      const t0 = e.timeStamp;
      // Read after every task, and as frames start: after a press the
      // browser may hold the page's tasks back for a frame or two, while a
      // frame that starts has handed on what the frame before it drew.
      let seen = null;
      const atFrame = () => {
        if (seen !== null) return;
        if (press.drawnIn !== null && document.timeline.currentTime > press.drawnIn) seen = performance.now() - t0;
        else requestAnimationFrame(atFrame);
      };
      requestAnimationFrame(atFrame);
      while (seen === null && !differs()) {
        if (performance.now() - t0 > 5000) {
          press.on = false;
          return press.finish(Infinity);
        }
        await yieldTask();
      }
      if (seen === null) seen = performance.now() - t0;
      press.on = false;
      press.finish(seen);
    }, { capture: true });
  }, lever);
  const times = [];
  for (let k = 0; k < samples; k++) {
    const area = info.areas.find((a) => a.event === (k % 2 ? 66080 : 66079));
    const p = await pagePoint(page, lever, area.x + 5, area.y + 5);  // scrolled into view
    await page.mouse.move(p.x, p.y);
    await page.waitForTimeout(30);
    await page.evaluate(() => window.benchPress.arm());
    await page.mouse.down();
    await page.mouse.up();
    times.push(await page.evaluate(() => window.benchPress.done));
    await page.waitForTimeout(150);  // the lever has finished moving
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.ceil(q * times.length) - 1)];
  return { median: at(0.5), p99: at(0.99), spread: [0.1, 0.25, 0.75, 0.9, 0.95, 1].map(at), samples };
}

// ------------------------------------------------------------ the rows ----

const TARGETS = { fps2x: 60, demoBytes: 100e3, median: 16, p99: 33 };
const SECONDS = 6;

// The server's user and system time so far, in seconds.
const clockTicks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');  // from the state, field 3, on
  return (Number(fields[11]) + Number(fields[12])) / clockTicks;   // utime (14) + stime (15)
}

// In the page: every animation frame in which it drew a canvas is counted;
// while sampling, the canvases to draw are read before and after, and the
// frames that changed a pixel are counted apart.
async function countFrames(page) {
  await page.evaluate(() => {
    const view = window.workbench.view;
    const bench = { frames: 0, sampling: false, sampled: 0, changed: 0 };
    window.bench = bench;
    const draw = view.drawDirty.bind(view);
    const read = (g) => {
      const c = view.canvases[g];
      return c && c.width && c.height ? c.getContext('2d').getImageData(0, 0, c.width, c.height).data : null;
    };
    view.drawDirty = () => {
      const before = view.pictures;
      let kept = null;
      if (bench.sampling) kept = [...view.dirty].map((g) => [g, read(g)]);
      draw();
      if (view.pictures === before) return;
      bench.frames++;
      if (!kept) return;
      bench.sampled++;
      const differs = (a, b) => {
        if (!a || !b || a.length !== b.length) return true;
        for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return true;
        return false;
      };
      if (kept.some(([g, was]) => differs(was, read(g)))) bench.changed++;
    };
  });
}

async function row(browser, server, flight, pages, scale) {
  const url = server.url;
  const list = [];
  const own = [];  // the browsers of the pages after the first
  for (let k = 0; k < pages; k++) {
    const b = oneBrowser || k === 0 ? browser : await launch();
    if (b !== browser) own.push(b);
    list.push(await openPage(b, url, { scale }));
  }
  for (const p of list) await countFrames(p);
  // The flight from its start each time, so that every row sees the same flying.
  await list[0].evaluate(() => window.workbench.connection.send({ type: 'restart' }));
  await list[0].evaluate(() => window.workbench.connection.send({ type: 'pause', on: false }));
  await list[0].waitForTimeout(1000);
  const stats = async () => (await fetch(`${url}api/statistics`)).json();
  const frames = () => Promise.all(list.map((p) => p.evaluate(() => window.bench.frames)));
  const s0 = await stats(), f0 = await frames(), cpu0 = cpuSeconds(server.child.pid), t0 = Date.now();
  await list[0].waitForTimeout(SECONDS * 1000);
  const s1 = await stats(), f1 = await frames(), cpu1 = cpuSeconds(server.child.pid);
  const seconds = (Date.now() - t0) / 1000;
  // The share of drawn frames that changed a pixel, a second on every page.
  await Promise.all(list.map((p) => p.evaluate(() => { window.bench.sampling = true; })));
  await list[0].waitForTimeout(1000);
  const shares = await Promise.all(list.map((p) => p.evaluate(() => {
    window.bench.sampling = false;
    return window.bench.sampled ? window.bench.changed / window.bench.sampled : 1;
  })));
  const sent = (s) => s.pictureBytesSent + s.frameBytesSent + s.surfaceBytesSent;
  const updates = s1.steps - s0.steps;
  const fps = f1.map((f, k) => ((f - f0[k]) / seconds) * shares[k]);
  const pointer = await pointerToPixel(list[0], 100);
  const byMessage = await pressToPixel(list[0], 100);
  for (const p of list) await p.context().close();
  for (const b of own) await b.close();
  return {
    flight, pages, scale,
    fps: fps.reduce((a, b) => a + b, 0) / pages,
    fpsLowest: Math.min(...fps),
    changedShare: shares.reduce((a, b) => a + b, 0) / pages,
    bytes: (sent(s1) - sent(s0)) / pages / seconds,
    cpuPerUpdate: updates ? (cpu1 - cpu0) / updates : NaN,
    updatesPerSecond: updates / seconds,
    ...pointer,
    sentMedian: byMessage.median,
    sentP99: byMessage.p99,
  };
}

function table(rows) {
  const mark = (ok) => (ok ? 'met' : 'MISSED');
  const lines = [
    '| flight | pages | scale | frames/s a page (limit) | bytes/s a page (limit) | server CPU per update | updates/s | pointer to pixel, median (limit) | 99th percentile (limit) | press sent to pixel, median / 99th |',
    '|---|---|---|---|---|---|---|---|---|---|',
  ];
  const verdicts = [];
  for (const r of rows) {
    // The demo flight moves few needles at a time: the page draws only
    // when something moved, so the limit is the stress state's.
    const held = r.flight === 'stress' && r.scale === 2;
    // The screen's 60 a second, less half a frame a second of slack for the
    // frames cut at the ends of the row.
    const fpsLimit = held ? `≥ ${TARGETS.fps2x}` : '';
    const fpsOk = !held || r.fpsLowest >= TARGETS.fps2x - 0.5;
    const bytesLimit = r.flight === 'demo' ? `< ${TARGETS.demoBytes / 1e3} kB/s` : '';
    const bytesOk = r.flight !== 'demo' || r.bytes < TARGETS.demoBytes;
    const medianOk = r.median < TARGETS.median, p99Ok = r.p99 < TARGETS.p99;
    lines.push(`| ${r.flight} | ${r.pages} | ${r.scale}x | ${r.fps.toFixed(1)} (lowest ${r.fpsLowest.toFixed(1)})` +
      `${fpsLimit ? ` (${fpsLimit}: ${mark(fpsOk)})` : ''} | ${(r.bytes / 1e3).toFixed(1)} kB/s` +
      `${bytesLimit ? ` (${bytesLimit}: ${mark(bytesOk)})` : ''} | ${(r.cpuPerUpdate * 1e3).toFixed(2)} ms | ` +
      `${r.updatesPerSecond.toFixed(1)} | ${r.median.toFixed(1)} ms (< ${TARGETS.median}: ${mark(medianOk)}) | ` +
      `${r.p99.toFixed(1)} ms (< ${TARGETS.p99}: ${mark(p99Ok)}) | ${r.sentMedian.toFixed(1)} / ${r.sentP99.toFixed(1)} ms |`);
    verdicts.push(fpsOk && bytesOk && medianOk && p99Ok);
  }
  return { text: lines.join('\n'), met: verdicts.every(Boolean) };
}

async function rows() {
  const cpus = os.cpus().length;
  // This process, and so Chromium it starts, off the server's two cores;
  // with fewer than four, nothing is pinned (and the table says so).
  const pinned = cpus >= 4;
  if (pinned) execFileSync('taskset', ['-a', '-p', '-c', `2-${cpus - 1}`, String(process.pid)], { stdio: 'ignore' });
  const wrap = pinned ? ['taskset', '-c', '0,1'] : [];
  const browser = await launch();
  const results = [];
  try {
    for (const flight of stressOnly ? ['stress'] : demoOnly ? ['demo'] : ['demo', 'stress']) {
      const server = await startServer([...(flight === 'stress' ? ['--stress'] : []), ...webRoot], { wrap });
      try {
        for (const scale of [1, 2])
          for (const pages of [1, 4]) {
            const r = await row(browser, server, flight, pages, scale);
            console.error(`${flight} ${pages} ${scale}x: ${r.fps.toFixed(1)} frames/s (${(100 * r.changedShare).toFixed(0)}% changed pixels), ` +
              `${(r.bytes / 1e3).toFixed(1)} kB/s, ${(r.cpuPerUpdate * 1e3).toFixed(2)} ms CPU/update, ` +
              `pointer ${r.median.toFixed(1)} / ${r.p99.toFixed(1)} ms ` +
              `(10 25 75 90 95 100%: ${r.spread.map((t) => t.toFixed(1)).join(' ')}), sent ${r.sentMedian.toFixed(1)} / ${r.sentP99.toFixed(1)} ms`);
            results.push(r);
          }
      } finally {
        await server.stop();
      }
    }
  } finally {
    await browser.close();
  }
  const t = table(results);
  const where = pinned ? `server on cores 0-1, Chromium on 2-${cpus - 1} of ${cpus}` : `nothing pinned: ${cpus} cores`;
  const browsers = oneBrowser ? 'all pages in one browser' : 'each page a browser of its own';
  console.log(`the page drawing, needles eased, ${browsers}; ${where} ` +
    `(${os.cpus()[0].model.trim()}), load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}, ${SECONDS} s a row`);
  console.log(t.text);
  console.log(`targets: ${t.met ? 'all met' : 'some MISSED'}`);
}

if (!picturesToo && !latencyOnly) {
  await rows();
  process.exit(0);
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
