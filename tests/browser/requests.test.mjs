// Bad requests change nothing and get a clear answer; a page that stops
// reading never stalls the others.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { spawn, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, mkdirSync, truncateSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, launch, openPage, panelhost, root, modules, artefacts } from './harness.mjs';

let browser, server;
before(async () => { browser = await launch(); server = await startServer(); });
after(async () => { await browser?.close(); await server?.stop(); });

// A request sent as it stands (no path clean-up on the way).
function get(url, target, method = 'GET') {
  const u = new URL(url);
  return new Promise((resolve, reject) => {
    const r = http.request({ host: u.hostname, port: u.port, path: target, method }, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    r.on('error', reject);
    r.end();
  });
}

test('HTTP: the page folder only, and a 4xx with its reason for every bad request', async () => {
  const rows = [
    ['the page', '/', 200],
    ['a module of the page', '/panel.js', 200],
    ['a parent word', '/../CMakeLists.txt', 403],
    ['an escaped parent word', '/%2e%2e/%2e%2e/etc/passwd', 403],
    ['an absolute path in escapes', '/%2fetc%2fpasswd', 403],
    ['a missing file', '/nothing.js', 404],
    ['a broken escape', '/%zz', 400],
    ['an unknown gauge', '/api/render-arguments?gauge=9999', 404],
    ['a gauge that is no number', '/api/elements?gauge=abc', 400],
    ['a negative gauge', '/api/elements?gauge=-1', 400],
    ['no gauge', '/api/elements', 400],
    ['an unknown answer', '/api/shutdown', 404],
    ['the socket elsewhere than /ws', '/socket', 404],
  ];
  for (const [name, target, status] of rows) {
    const r = await get(server.url, target);
    assert.equal(r.status, status, `${name}: ${target} -> ${r.status} ${r.body}`);
    if (status !== 200) assert.match(r.body, new RegExp(`^${status} \\S`), `${name}: the reason is given`);
  }
  const post = await get(server.url, '/', 'POST');
  assert.equal(post.status, 405);
});

test('WebSocket: a bad message closes that page with a code and its reason, and changes nothing', async () => {
  const page = await openPage(browser, server.url);
  const before = await page.evaluate(() => ({ windows: [...window.workbench.view.shown], paused: window.workbench.state.paused }));
  const rows = [
    ['malformed JSON', '{"type":', 1007],
    ['not an object', '42', 1007],
    ['unknown gauge', { type: 'pointer', gauge: 4242, what: 'press', x: 1, y: 1 }, 1008],
    ['coordinates that are not numbers', { type: 'pointer', gauge: 0, what: 'press', x: 'left', y: 1 }, 1008],
    ['coordinates outside the gauge', { type: 'pointer', gauge: 0, what: 'press', x: 1, y: 100000 }, 1008],
    ['unknown window', { type: 'window', id: 77, shown: true }, 1008],
    ['oversized', 'x'.repeat(100000), 1009],
    ['binary', new Uint8Array([1, 2, 3]), 1003],
  ];
  for (const [name, message, code] of rows) {
    const closed = await page.evaluate(async (m) => new Promise((resolve) => {
      const ws = new WebSocket(new URL('/ws', location.href).href.replace('http', 'ws'));
      ws.onopen = () => {
        ws.send(JSON.stringify({ type: 'hello', scale: 1 }));
        ws.send(typeof m === 'string' ? m : Array.isArray(m) ? new Uint8Array(m) : JSON.stringify(m));
      };
      ws.onclose = (e) => resolve({ code: e.code, reason: e.reason });
    }), message instanceof Uint8Array ? [...message] : message);
    assert.equal(closed.code, code, `${name}: ${JSON.stringify(closed)}`);
    assert.ok(closed.reason.length > 0, `${name}: a reason`);
  }
  await page.waitForTimeout(300);
  const after = await page.evaluate(() => ({ windows: [...window.workbench.view.shown], paused: window.workbench.state.paused }));
  assert.deepEqual(after, before);
  // The page itself was never closed.
  assert.equal(await page.evaluate(() => window.workbench.connection.readyState), 1);
});

test('a page that stops reading never stalls the others', async () => {
  const page = await openPage(browser, server.url, { scale: 2 });
  const u = new URL(server.url);
  // A WebSocket client that greets at 2x and never reads again.
  const socket = net.connect(Number(u.port), u.hostname);
  await new Promise((r) => socket.once('connect', r));
  socket.write(`GET /ws HTTP/1.1\r\nHost: ${u.host}\r\nOrigin: ${u.origin}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
    'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n');
  const hello = Buffer.from(JSON.stringify({ type: 'hello', scale: 2 }));
  socket.write(Buffer.concat([Buffer.from([0x81, 0x80 | hello.length, 0, 0, 0, 0]), hello]));  // masked with 0000
  socket.pause();
  const t0 = await page.evaluate(() => window.workbench.state.time);
  const pictures0 = await page.evaluate(() => window.workbench.view.pictures);
  await page.waitForTimeout(3000);
  const t1 = await page.evaluate(() => window.workbench.state.time);
  const pictures1 = await page.evaluate(() => window.workbench.view.pictures);
  assert.ok(t1 - t0 > 2, `the flight went on for the reading page: ${t0} -> ${t1}`);
  assert.ok(pictures1 > pictures0, 'pictures kept coming');
  socket.destroy();
});

// A raw WebSocket client: the upgrade, masked text frames, and the server's
// frames parsed as they arrive (the socket paused until read() is called).
async function rawClient(url) {
  const u = new URL(url);
  const socket = net.connect(Number(u.port), u.hostname);
  await new Promise((r) => socket.once('connect', r));
  socket.on('error', () => {});  // writing on after the server let the page go
  socket.write(`GET /ws HTTP/1.1\r\nHost: ${u.host}\r\nOrigin: ${u.origin}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
    'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n');
  // A client sends no frame before the server's answer to the upgrade.
  let pending = await new Promise((resolve, reject) => {
    let answer = Buffer.alloc(0);
    socket.on('data', (d) => {
      answer = Buffer.concat([answer, d]);
      const end = answer.indexOf('\r\n\r\n');
      if (end < 0) return;
      socket.removeAllListeners('data');
      socket.pause();
      if (!answer.subarray(0, 12).toString().startsWith('HTTP/1.1 101')) reject(new Error(`no upgrade: ${answer}`));
      resolve(answer.subarray(end + 4));
    });
  });
  const frame = (text) => {
    const body = Buffer.from(text);
    return Buffer.concat([Buffer.from([0x81, 0x80 | body.length, 0, 0, 0, 0]), body]);  // masked with 0000
  };
  // Reads until a close frame, the end, or until the page got `enough` text bytes.
  const read = (enough = Infinity, limit = 20000) => new Promise((resolve) => {
    let buffer = pending, text = 0, inText = false;
    pending = Buffer.alloc(0);
    const done = (close) => { clearTimeout(timer); socket.removeAllListeners('data'); socket.pause(); resolve({ text, close }); };
    const timer = setTimeout(() => done(null), limit);
    // A server that lets a page go closes its socket; unread input makes that
    // a reset, which may overtake the close frame.
    socket.on('end', () => done({ code: 0, reason: 'the connection ended' }));
    socket.on('error', () => done({ code: 0, reason: 'the connection was reset' }));
    const onData = (d) => {
      buffer = Buffer.concat([buffer, d]);
      for (;;) {
        if (buffer.length < 2) return;
        const opcode = buffer[0] & 0x0f;
        let length = buffer[1] & 0x7f, at = 2;
        if (length === 126) { if (buffer.length < 4) return; length = buffer.readUInt16BE(2); at = 4; }
        if (length === 127) { if (buffer.length < 10) return; length = Number(buffer.readBigUInt64BE(2)); at = 10; }
        if (buffer.length < at + length) return;
        const payload = buffer.subarray(at, at + length);
        buffer = buffer.subarray(at + length);
        if (opcode === 0x8) return done({ code: payload.readUInt16BE(0), reason: payload.subarray(2).toString() });
        // A long message comes in fragments: continuations (0) of the text (1) or the binary (2) it began.
        if (opcode === 0x1 || opcode === 0x2) inText = opcode === 0x1;
        if ((opcode === 0x1 || opcode === 0x0) && inText) text += length;
        if (text >= enough) return done(null);
      }
    };
    socket.on('data', onData);
    onData(Buffer.alloc(0));
    socket.resume();
  });
  return { socket, send: (m) => socket.write(frame(JSON.stringify(m))), read };
}

// A sanitizer build (PANEL_SANITIZED=1) draws three times slower: the pace
// this one holds the flight to under 40 MiB of requests is not its to keep.
const slowBuild = process.env.PANEL_SANITIZED === '1' && 'a sanitizer build does not keep the pace';
test('a page that stops reading is let go when it falls 8 MiB of state behind, and the others go on', { skip: slowBuild }, async () => {
  const page = await openPage(browser, server.url);
  // Every hello is answered with the whole panel's description: a page
  // asking for it again and again without reading falls behind by as much.
  const answer = await page.evaluate(() => window.workbench.panelBytes);
  const MiB = 1 << 20;
  const rows = [
    // Under the limit whatever the system's socket buffers hold: kept, and
    // every answer arrives once it reads.
    { name: 'five MiB behind', hellos: Math.floor((5 * MiB) / answer), dropped: false },
    // Far over it, beyond what the socket buffers can hold.
    { name: 'forty MiB behind', hellos: Math.ceil((40 * MiB) / answer), dropped: true },
  ];
  for (const row of rows) {
    const client = await rawClient(server.url);
    for (let k = 0; k < row.hellos; ++k) client.send({ type: 'hello', scale: 1 });
    const t0 = await page.evaluate(() => window.workbench.state.time);
    await page.waitForTimeout(2500);
    const t1 = await page.evaluate(() => window.workbench.state.time);
    assert.ok(t1 - t0 > 1.5, `${row.name}: the flight went on for the reading page: ${t0} -> ${t1}`);
    const got = await client.read(row.dropped ? Infinity : row.hellos * answer * 0.99);
    if (row.dropped) {
      assert.ok(got.close, `${row.name}: let go (${got.text} bytes read)`);
      if (got.close.code !== 0)
        assert.deepEqual(got.close, { code: 1008, reason: 'the page does not keep up with the panel' }, row.name);
      assert.ok(got.text < row.hellos * answer, `${row.name}: not every answer was sent (${got.text} bytes)`);
    } else {
      assert.equal(got.close, null, `${row.name}: kept`);
      assert.ok(got.text >= row.hellos * answer * 0.99, `${row.name}: every answer arrived (${got.text} bytes)`);
    }
    client.socket.destroy();
  }
  assert.equal(await page.evaluate(() => window.workbench.connection.readyState), 1, 'the reading page is open');
});

test('--web-root serves a copy of the page, and the older panel its background under the gauges', async () => {
  const copy = mkdtempSync(path.join(os.tmpdir(), 'panel-web-'));
  try {
    cpSync(path.join(root, 'web'), path.join(copy, 'web'), { recursive: true });
    mkdirSync(path.join(copy, 'empty'));
    // Refused web roots: the reason, and the server never starts.
    const bad = [
      ['a missing folder', path.join(copy, 'missing'), /--web-root .*missing: /],
      ['a file', path.join(copy, 'web', 'index.html'), /is not a folder/],
      ['a folder without index.html', path.join(copy, 'empty'), /holds no index.html/],
    ];
    for (const [name, dir, message] of bad) {
      const r = spawnSync(panelhost, ['serve', '--port', '0', '--gauges', modules, '--web-root', dir], { encoding: 'utf8', timeout: 20000 });
      assert.equal(r.status, 1, `${name}: ${r.stdout}${r.stderr}`);
      assert.match(r.stderr, message, name);
    }

    const older = path.join(root, 'panel/aircraft/older/panel.cfg');
    writeFileSync(path.join(copy, 'web', 'only-in-the-copy.txt'), 'here\n');
    const served = await startServer(['--panel', older, '--web-root', `${copy}/web/../web/`]);
    try {
      const page = await openPage(browser, served.url, { viewport: { width: 1600, height: 1000 } });
      const address = await page.evaluate(() => window.workbench.panel.windows.find((w) => w.id === 1000).background);
      assert.match(address, /^\/api\/background\/1000\?v=/);
      const response = await fetch(new URL(address, served.url));
      assert.equal(response.status, 200);
      assert.equal(response.headers.get('content-type'), 'image/png');
      assert.match(response.headers.get('cache-control'), /max-age=\d+/, 'the browser keeps it');
      const bytes = Buffer.from(await response.arrayBuffer());
      assert.ok(bytes.equals(readFileSync(path.join(root, 'panel/aircraft/older/main_panel.png'))), 'the file as it is');
      const rows = [
        ['a window without a background', '/api/background/1001', 404],
        ['an unknown window', '/api/background/4242', 404],
        ['a window that is no number', '/api/background/main', 400],
        ['no window', '/api/background/', 400],
      ];
      rows.push(['a file of the copy', '/only-in-the-copy.txt', 200]);
      for (const [name, target, status] of rows) assert.equal((await get(served.url, target)).status, status, name);
      // The page shows it under the main panel's gauges, and the page's files come from the copy.
      assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.window[data-window="1000"]')).backgroundImage.includes('/api/background/1000')), true);
      await page.evaluate(() => new Promise((resolve) => {
        const image = new Image();
        image.onload = resolve;
        image.src = window.workbench.panel.windows.find((w) => w.id === 1000).background;
      }));
      await page.screenshot({ path: path.join(artefacts, 'workbench-older.png') });
    } finally {
      await served.stop();
    }
  } finally {
    rmSync(copy, { recursive: true, force: true });
  }
});

// ------------------------------------------------------------ boundaries ----

test('the socket is the workbench page\'s own: a page of another origin cannot open it', async () => {
  const u = new URL(server.url);
  const ws = `ws://127.0.0.1:${u.port}/ws`;
  const tryOpen = (page) => page.evaluate((address) => new Promise((resolve) => {
    const s = new WebSocket(address);
    s.onopen = () => { s.close(); resolve('open'); };
    s.onclose = (e) => resolve(`closed ${e.code}`);
  }), ws);
  // Another site on this machine: a page served from another port.
  const other = http.createServer((req, res) => { res.setHeader('content-type', 'text/html'); res.end('<p>another site</p>'); });
  await new Promise((r) => other.listen(0, '127.0.0.1', r));
  const folder = mkdtempSync(path.join(os.tmpdir(), 'panel-origin-'));
  writeFileSync(path.join(folder, 'page.html'), '<p>a file</p>');
  const context = await browser.newContext();
  try {
    const rows = [
      ['the workbench page', server.url, 'open'],
      ['the workbench page as localhost', `http://localhost:${u.port}/`, 'open'],
      ['a page of another port', `http://127.0.0.1:${other.address().port}/`, 'closed 1006'],
      ['a file on the disk', `file://${folder}/page.html`, 'closed 1006'],
    ];
    for (const [name, address, want] of rows) {
      const page = await context.newPage();
      await page.goto(address);
      assert.equal(await tryOpen(page), want, name);
      await page.close();
    }
  } finally {
    await context.close();
    other.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a close reason over the protocol\'s 123 bytes is cut, and one page\'s failure is its own', async () => {
  const page = await openPage(browser, server.url);
  const long = 'x'.repeat(200);
  const rows = [
    ['a type of 200 letters', { type: long }],
    ['a type of 200 two-byte letters', { type: 'é'.repeat(200) }],
    ['a pointer event of 200 letters', { type: 'pointer', gauge: 0, what: long, x: 1, y: 1 }],
    ['a flight name of 200 letters', { type: 'flight', name: long }],
  ];
  for (const [name, message] of rows) {
    const closed = await page.evaluate(async (m) => new Promise((resolve) => {
      const ws = new WebSocket(new URL('/ws', location.href).href.replace('http', 'ws'));
      ws.onopen = () => { ws.send(JSON.stringify({ type: 'hello', scale: 1 })); ws.send(JSON.stringify(m)); };
      ws.onclose = (e) => resolve({ code: e.code, reason: e.reason });
    }), message);
    assert.equal(closed.code, 1008, `${name}: ${JSON.stringify(closed)}`);
    assert.ok(closed.reason.length > 0 && Buffer.byteLength(closed.reason) <= 123, `${name}: ${closed.reason}`);
  }
  // The server went on: the page's flight still steps, and it answers.
  const t0 = await page.evaluate(() => window.workbench.state.time);
  await page.waitForFunction((t) => window.workbench.state.time > t + 0.5, t0);
  assert.equal((await get(server.url, '/app.js')).status, 200);
  assert.equal(await page.evaluate(() => window.workbench.connection.readyState), 1);
});

test('no path of the machine goes to a page', async () => {
  const page = await openPage(browser, server.url);
  const seen = [];
  seen.push(['the panel', JSON.stringify(await page.evaluate(() => window.workbench.panel))]);
  seen.push(['the state', JSON.stringify(await page.evaluate(() => window.workbench.state))]);
  const gauges = await page.evaluate(() => window.workbench.panel.gauges.length);
  for (let g = 0; g < gauges; g++) {
    for (const answer of ['render-arguments', 'elements']) seen.push([`${answer} of ${g}`, (await get(server.url, `/api/${answer}?gauge=${g}`)).body]);
  }
  seen.push(['the statistics', (await get(server.url, '/api/statistics')).body]);
  for (const target of ['/nothing.js', '/../x', '/api/elements?gauge=9999', '/%zz']) seen.push([target, (await get(server.url, target)).body]);
  await page.evaluate(() => window.workbench.connection.send({ type: 'record', on: true }));
  await page.waitForFunction(() => window.workbench.sidebar.recording);
  await page.evaluate(() => window.workbench.connection.send({ type: 'record', on: false }));
  await page.waitForFunction(() => window.workbench.sidebar.lastScript !== null);
  seen.push(['a recording', await page.evaluate(() => window.workbench.sidebar.lastScript)]);
  const machine = [root, path.dirname(panelhost), modules, os.tmpdir() + '/', os.homedir() + '/'].filter((p) => p.length > 1);
  for (const [name, text] of seen)
    for (const p of machine) assert.ok(!text.includes(p), `${name} names ${p}: ${text.slice(Math.max(0, text.indexOf(p) - 80), text.indexOf(p) + 80)}`);
  const args = JSON.parse(seen.find(([n]) => n === 'render-arguments of 0')[1]);
  assert.ok(existsSync(path.join(modules, args.module)), `the module is named relative to the gauges folder: ${args.module}`);
});

test('--token: every request and socket carries it, the page by a cookie set from its address', async () => {
  const token = 'a-token-of-our-own-0123456789';
  const served = await startServer(['--token', token]);
  try {
    assert.equal(served.token, token, 'printed with the address');
    const refused = await get(served.url, '/');
    assert.equal(refused.status, 403);
    assert.match(refused.body, /token/);
    // The page opened as printed: the token becomes a cookie and leaves the address.
    const page = await openPage(browser, served.url, { query: `?token=${token}&size=1` });
    assert.equal(new URL(page.url()).search, '?size=1');
    assert.equal(await page.evaluate(() => window.workbench.connection.readyState), 1, 'the socket carried it');
    const cookies = await page.context().cookies();
    assert.deepEqual(cookies.map((c) => [c.name, c.httpOnly, c.sameSite]), [[`panel_token_${new URL(served.url).port}`, true, 'Strict']]);
    // A page without it: neither the files nor the socket.
    const stranger = await browser.newContext();
    const p = await stranger.newPage();
    const r = await p.goto(served.url);
    assert.equal(r.status(), 403);
    await stranger.close();
  } finally {
    await served.stop();
  }
  // A token that a cookie or an address cannot carry as it is: refused.
  for (const bad of ['a b', 'a;b', 'a,b', 'tøken', 'a%20b']) {
    const r = spawnSync(panelhost, ['serve', '--port', '0', '--gauges', modules, '--token', bad], { encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 1, `--token ${JSON.stringify(bad)}: ${r.stdout}${r.stderr}`);
    assert.match(r.stderr, /--token: /);
  }
  // Off loopback a token is made when none is given. A network of its own
  // that has only its loopback: nothing outside can reach the server.
  const probe = spawnSync('unshare', ['-n', 'true']);
  if (probe.status !== 0) return;
  const child = spawn('unshare', ['-n', 'sh', '-c', `ip link set lo up; exec "${panelhost}" serve --bind 0.0.0.0 --port 0 --gauges "${modules}"`], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '', errors = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { errors += d; });
  try {
    await new Promise((resolve, reject) => {
      const t = setTimeout(() => reject(new Error(`no address: ${out}${errors}`)), 20000);
      child.stdout.on('data', () => { if (out.includes('\n')) { clearTimeout(t); resolve(); } });
      child.on('exit', (code) => reject(new Error(`ended (${code}): ${errors}`)));
    });
    assert.match(out, /^panel workbench: http:\/\/0\.0\.0\.0:\d+\/\?token=[0-9a-f]{64}\n$/);
    assert.match(errors, /no TLS/);
  } finally {
    child.kill('SIGTERM');
  }
});

// The server's resident memory, in bytes.
function resident(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(status.match(/VmRSS:\s+(\d+) kB/)[1]) * 1024;
}

test('a big file goes out in pieces: the panel steps on and the memory stays small', async () => {
  const copy = mkdtempSync(path.join(os.tmpdir(), 'panel-big-'));
  try {
    cpSync(path.join(root, 'web'), copy, { recursive: true });
    const GiB = 1 << 30, MiB = 1 << 20;
    const big = path.join(copy, 'big.bin');
    writeFileSync(big, '');
    truncateSync(big, 2 * GiB);  // sparse: no disk taken
    const served = await startServer(['--web-root', copy]);
    try {
      const page = await openPage(browser, served.url);
      await page.waitForTimeout(500);
      const base = resident(served.child.pid);
      const u = new URL(served.url);
      // When the page's state messages come, on the page's clock.
      await page.evaluate(() => {
        window.stateTimes = [];
        const c = window.workbench.connection, on = c.onMessage;
        c.onMessage = (m) => { if (m.type === 'state') window.stateTimes.push(performance.now()); on(m); };
      });
      const now = () => page.evaluate(() => performance.now());
      // One that asks and never reads, and one that takes 256 MiB.
      const slow = net.connect(Number(u.port), u.hostname);
      slow.on('error', () => {});
      slow.write(`GET /big.bin HTTP/1.1\r\nHost: ${u.host}\r\n\r\n`);
      slow.pause();
      let peak = 0;
      const from = await now();
      const got = await new Promise((resolve, reject) => {
        const r = http.get({ host: u.hostname, port: u.port, path: '/big.bin' }, (res) => {
          assert.equal(res.headers['content-length'], String(2 * GiB));
          let n = 0;
          res.on('data', (d) => {
            n += d.length;
            if (n % (16 * MiB) < d.length) peak = Math.max(peak, resident(served.child.pid));
            if (n >= 256 * MiB) { res.destroy(); resolve(n); }
          });
          res.on('error', () => resolve(n));
        });
        r.on('error', reject);
      });
      const to = await now();
      assert.ok(got >= 256 * MiB);
      await page.waitForTimeout(1000);
      peak = Math.max(peak, resident(served.child.pid));
      assert.ok(peak - base < 64 * MiB, `resident memory grew by ${((peak - base) / MiB).toFixed(0)} MiB`);
      // The panel stepped all along: no pause between two states as long as
      // a whole file's read would be.
      const times = [from, ...(await page.evaluate(() => window.stateTimes)).filter((t) => t > from && t < to), to];
      const gap = Math.max(...times.slice(1).map((t, k) => t - times[k]));
      assert.ok(times.length > 3 && gap < 1500, `state messages while the file went out: ${times.length - 2}, the longest pause ${gap.toFixed(0)} ms`);
      // The page was never held up: it is still open, its flight going on.
      const t0 = await page.evaluate(() => window.workbench.state.time);
      await page.waitForFunction((t) => window.workbench.state.time > t + 0.5, t0);
      slow.destroy();
    } finally {
      await served.stop();
    }
  } finally {
    rmSync(copy, { recursive: true, force: true });
  }
});

test('out of descriptors with idle connections the server still lets a page in', async () => {
  // At most 128 descriptors, and 200 connections that never send a request.
  const child = spawn('sh', ['-c', `ulimit -n 128 && exec "${panelhost}" serve --port 0 --gauges "${modules}"`], { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const t = setTimeout(() => reject(new Error(`no address: ${errors}`)), 20000);
    child.stdout.on('data', (d) => { out += d; const m = out.match(/http:\/\/\S+\//); if (m) { clearTimeout(t); resolve(m[0]); } });
    child.on('exit', (code) => reject(new Error(`ended (${code}): ${errors}`)));
  });
  const u = new URL(url);
  const first = await openPage(browser, url);
  const idle = [];
  try {
    for (let k = 0; k < 200; k++) {
      const s = net.connect(Number(u.port), u.hostname);
      s.on('error', () => {});
      idle.push(s);
    }
    await new Promise((r) => setTimeout(r, 1000));
    // A new page loads (its connections are taken before the idle ones'
    // deadline), and the first one's flight goes on.
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(url, { timeout: 8000 });
    await page.waitForFunction(() => window.workbench && window.workbench.state && window.workbench.panel, null, { timeout: 8000 });
    const t0 = await first.evaluate(() => window.workbench.state.time);
    await first.waitForFunction((t) => window.workbench.state.time > t + 0.5, t0);
    await context.close();
  } finally {
    for (const s of idle) s.destroy();
    await new Promise((resolve) => { child.once('exit', resolve); child.kill('SIGTERM'); });
  }
  assert.doesNotMatch(errors, /Sanitizer|runtime error:/);
});

// The page is isolated (its own headers), its socket in a worker: each
// server message comes by the worker's post and, for text, by the shared
// ring read as a frame starts. Whichever copy comes first is taken, in the
// server's order, and the other dropped.
test('the socket in a worker: isolated page, every message taken once and in order', async () => {
  const response = await fetch(server.url);
  assert.equal(response.headers.get('cross-origin-opener-policy'), 'same-origin');
  assert.equal(response.headers.get('cross-origin-embedder-policy'), 'require-corp');
  const page = await openPage(browser, server.url);
  try {
    assert.deepEqual(await page.evaluate(() => ({
      isolated: crossOriginIsolated, worker: !!window.workbench.connection.worker, open: window.workbench.connection.readyState,
    })), { isolated: true, worker: true, open: 1 });
    const taken = await page.evaluate(async () => {
      const { Connection } = await import('/connection.js');
      const seen = [];
      const c = new Connection((m) => seen.push(m.n), () => {}, () => {}, () => {});
      const text = (n) => JSON.stringify({ n });
      // Early, twice, both ways, late: a b c d once each.
      for (const [number, n] of [[2, 'c'], [0, 'a'], [0, 'a'], [1, 'b'], [2, 'c'], [1, 'b'], [3, 'd']]) c.numbered(number, text(n));
      return seen;
    });
    assert.deepEqual(taken, ['a', 'b', 'c', 'd']);
  } finally {
    await page.context().close();
  }
});
