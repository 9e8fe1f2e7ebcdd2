// The page's WebSocket, held in a worker of its own. After a pointer press
// the browser holds the page's tasks back until it has drawn a frame, so a
// message the server answered with at once would wait a frame on the page's
// thread. Here every message is numbered and posted to the page as it comes;
// the text ones are also copied into a shared ring, which the page reads as
// each frame starts, so that a press's answer can be drawn in the frame
// after the press. Whichever copy comes first is taken, the other dropped.
//
// The ring: a SharedArrayBuffer of RING_HEAD bytes (Int32 [written, read],
// byte counts modulo 2^32) and the ring's bytes after it; a record is its
// number and length (two little-endian Uint32) and the UTF-8 text.
import { RING_HEAD, ringBytes } from './ring.js';

let socket = null;
let ring = null;
let head = null;
let view = null;
let size = 0;
let serial = 0;
const encoder = new TextEncoder();

function put(number, text) {
  if (!ring) return;
  const bytes = encoder.encode(text);
  const need = 8 + bytes.length;
  const written = Atomics.load(head, 0) >>> 0, read = Atomics.load(head, 1) >>> 0;
  if (size - ((written - read) >>> 0) < need) return;  // the post brings it
  const record = new Uint8Array(8);
  new DataView(record.buffer).setUint32(0, number, true);
  new DataView(record.buffer).setUint32(4, bytes.length, true);
  const copy = (at, from) => {
    const start = at % size, first = Math.min(from.length, size - start);
    view.set(from.subarray(0, first), start);
    if (first < from.length) view.set(from.subarray(first), 0);
  };
  copy(written, record);
  copy((written + 8) >>> 0, bytes);
  Atomics.store(head, 0, (written + need) | 0);
}

function open(url) {
  socket = new WebSocket(url);
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => postMessage({ open: true });
  socket.onmessage = (e) => {
    const number = serial++ >>> 0;
    if (typeof e.data === 'string') {
      put(number, e.data);
      postMessage({ number, data: e.data });
    } else {
      postMessage({ number, data: e.data }, [e.data]);
    }
  };
  socket.onclose = (e) => postMessage({ closed: true, code: e.code, reason: e.reason });
}

onmessage = (e) => {
  const m = e.data;
  if (m.open) {
    if (m.ring && !ring) {
      ring = m.ring;
      head = new Int32Array(ring, 0, 2);
      size = ringBytes(ring);
      view = new Uint8Array(ring, RING_HEAD, size);
    }
    open(m.open);
  } else if (m.send !== undefined && socket && socket.readyState === WebSocket.OPEN) {
    socket.send(m.send);
  }
};
