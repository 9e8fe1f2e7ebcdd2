// Bad requests change nothing and get a clear answer; a page that stops
// reading never stalls the others.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { startServer, launch, openPage } from './harness.mjs';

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
  assert.equal(await page.evaluate(() => window.workbench.connection.socket.readyState), 1);
});

test('a page that stops reading never stalls the others', async () => {
  const page = await openPage(browser, server.url, { scale: 2 });
  const u = new URL(server.url);
  // A WebSocket client that greets at 2x and never reads again.
  const socket = net.connect(Number(u.port), u.hostname);
  await new Promise((r) => socket.once('connect', r));
  socket.write(`GET /ws HTTP/1.1\r\nHost: ${u.host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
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
