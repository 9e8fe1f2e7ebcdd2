// The page's one WebSocket to the workbench: JSON messages both ways, and
// binary ones from the server, each a 16-byte header (magic, gauge, then
// two words) and its pixels:
//   "PGP1" gauge, width | height << 16, scale, straight RGBA rows (the
//          server's picture of a gauge, with ?draw=server);
//   "PGS1" gauge, element, width | height << 16, PNG (the last picture a
//          drawing surface painted, sent only when it changed).
// The text messages a page draws from are "panel" (the gauges by placement
// and description serial), "frame" ({gauges: [[gauge, [{i, ...display}]]]},
// the displays that changed: h hidden, a angle, s icon state, x y t slider
// and sprite values, sx sy strip position, tx text) and "state".
//
// Where the page is isolated (the server sends the headers for it, and the
// address is this machine's), the socket lives in a worker (socket_worker.js)
// and the text messages also come through a shared ring, read by drain() as
// each frame starts; elsewhere the socket is the page's own.
import { RING_HEAD, RING_SIZE, readRing } from './ring.js';

export const PICTURE_MAGIC = 0x31504750;
export const SURFACE_MAGIC = 0x31534750;

export class Connection {
  constructor(onMessage, onPicture, onStatus, onSurface) {
    this.onMessage = onMessage;
    this.onPicture = onPicture;
    this.onSurface = onSurface;
    this.onStatus = onStatus;
    this.socket = null;  // the page's own socket, when there is no worker
    this.worker = null;
    this.ring = null;
    this.next = 0;        // the number of the next message to take
    this.held = new Map();  // number -> message come before its turn
    this.readyState = WebSocket.CONNECTING;
    this.hello = null;
  }

  open(hello) {
    this.hello = hello;
    const url = new URL('/ws', location.href);
    url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
    if (globalThis.crossOriginIsolated && typeof Worker !== 'undefined' && !this.worker) {
      try {
        this.ring = new SharedArrayBuffer(RING_HEAD + RING_SIZE);
        this.worker = new Worker(new URL('./socket_worker.js', import.meta.url), { type: 'module' });
        this.worker.onmessage = (e) => this.fromWorker(e.data);
      } catch {
        this.worker = null;
        this.ring = null;
      }
    }
    if (this.worker) {
      this.worker.postMessage({ open: url.href, ring: this.ring });
      return;
    }
    const socket = new WebSocket(url);
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => this.opened();
    socket.onmessage = (e) => this.message(e.data);
    socket.onclose = (e) => this.closed(e.code, e.reason);
    this.socket = socket;
  }

  opened() {
    this.readyState = WebSocket.OPEN;
    this.onStatus('connected');
    this.send(this.hello());
  }

  closed(code, reason) {
    this.readyState = WebSocket.CLOSED;
    this.onStatus(`closed (${code}${reason ? ': ' + reason : ''}); reconnecting`);
    setTimeout(() => this.open(this.hello), 1000);
  }

  fromWorker(m) {
    if (m.open) this.opened();
    else if (m.closed) this.closed(m.code, m.reason);
    else this.numbered(m.number, m.data);
  }

  // A message from the worker, by the post or the ring: taken in its turn,
  // once; one come early waits for those before it.
  numbered(number, data) {
    if (((number - this.next) | 0) < 0 || this.held.has(number)) return;
    this.held.set(number, data);
    while (this.held.has(this.next)) {
      const m = this.held.get(this.next);
      this.held.delete(this.next);
      this.next = (this.next + 1) >>> 0;
      this.message(m);
    }
  }

  // What the ring holds, taken now (the view calls it as a frame starts).
  drain() {
    if (this.ring) readRing(this.ring, (number, text) => this.numbered(number, text));
  }

  message(data) {
    if (typeof data === 'string') this.onMessage(JSON.parse(data), data.length);
    else this.picture(data);
  }

  picture(buffer) {
    if (buffer.byteLength < 16) return;
    const head = new DataView(buffer, 0, 16);
    if (head.getUint32(0, true) === SURFACE_MAGIC) {
      const gauge = head.getUint32(4, true), element = head.getUint32(8, true);
      createImageBitmap(new Blob([buffer.slice(16)], { type: 'image/png' }), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' })
        .then((bitmap) => this.onSurface(gauge, element, bitmap))
        .catch(() => {});
      return;
    }
    if (head.getUint32(0, true) !== PICTURE_MAGIC) return;
    const gauge = head.getUint32(4, true);
    const size = head.getUint32(8, true);
    const width = size & 0xffff, height = size >>> 16;
    const scale = head.getUint32(12, true);
    const pixels = new Uint8ClampedArray(buffer, 16, width * height * 4);
    this.onPicture(gauge, new ImageData(pixels, width, height), scale);
  }

  send(message) {
    if (this.readyState !== WebSocket.OPEN) return;
    if (this.worker) this.worker.postMessage({ send: JSON.stringify(message) });
    else if (this.socket && this.socket.readyState === WebSocket.OPEN) this.socket.send(JSON.stringify(message));
  }
}
