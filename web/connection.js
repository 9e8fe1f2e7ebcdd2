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
export const PICTURE_MAGIC = 0x31504750;
export const SURFACE_MAGIC = 0x31534750;

export class Connection {
  constructor(onMessage, onPicture, onStatus, onSurface) {
    this.onMessage = onMessage;
    this.onPicture = onPicture;
    this.onSurface = onSurface;
    this.onStatus = onStatus;
    this.socket = null;
    this.hello = null;
  }

  open(hello) {
    this.hello = hello;
    const url = new URL('/ws', location.href);
    url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const socket = new WebSocket(url);
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => { this.onStatus('connected'); this.send(this.hello()); };
    socket.onmessage = (e) => {
      if (typeof e.data === 'string') this.onMessage(JSON.parse(e.data), e.data.length);
      else this.picture(e.data);
    };
    socket.onclose = (e) => {
      this.onStatus(`closed (${e.code}${e.reason ? ': ' + e.reason : ''}); reconnecting`);
      setTimeout(() => this.open(hello), 1000);
    };
    this.socket = socket;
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
    if (this.socket && this.socket.readyState === WebSocket.OPEN) this.socket.send(JSON.stringify(message));
  }
}
