// The page's one WebSocket to the workbench: JSON messages both ways,
// gauge pictures from the server as binary frames (a 16-byte header, then
// straight RGBA pixels, top row first).
export const PICTURE_MAGIC = 0x31504750;

export class Connection {
  constructor(onMessage, onPicture, onStatus) {
    this.onMessage = onMessage;
    this.onPicture = onPicture;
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
      if (typeof e.data === 'string') this.onMessage(JSON.parse(e.data));
      else this.picture(e.data);
    };
    socket.onclose = (e) => {
      this.onStatus(`closed (${e.code}${e.reason ? ': ' + e.reason : ''}); reconnecting`);
      setTimeout(() => this.open(hello), 1000);
    };
    this.socket = socket;
  }

  picture(buffer) {
    const head = new DataView(buffer, 0, 16);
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
