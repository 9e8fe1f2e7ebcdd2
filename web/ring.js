// The shared ring the socket's worker copies the server's text messages
// into (see socket_worker.js): its head, its size, and reading it.
export const RING_HEAD = 16;
export const RING_SIZE = 1 << 20;
export const ringBytes = (ring) => ring.byteLength - RING_HEAD;

// Every record written since the last read, in order: take(number, text).
export function readRing(ring, take) {
  const head = new Int32Array(ring, 0, 2);
  const size = ringBytes(ring);
  const bytes = new Uint8Array(ring, RING_HEAD, size);
  const written = Atomics.load(head, 0) >>> 0;
  let read = Atomics.load(head, 1) >>> 0;
  if (read === written) return;
  // Copied out of the shared memory before decoding (the decoder takes no
  // shared views).
  const copy = (at, length) => {
    const out = new Uint8Array(length), start = at % size, first = Math.min(length, size - start);
    out.set(bytes.subarray(start, start + first));
    if (first < length) out.set(bytes.subarray(0, length - first), first);
    return out;
  };
  const decoder = new TextDecoder();
  while (read !== written) {
    const record = new DataView(copy(read, 8).buffer);
    const number = record.getUint32(0, true), length = record.getUint32(4, true);
    const text = decoder.decode(copy((read + 8) >>> 0, length));
    read = (read + 8 + length) >>> 0;
    take(number, text);
  }
  Atomics.store(head, 1, read | 0);
}
