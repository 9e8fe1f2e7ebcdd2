// Reads the 8-bit RGB and RGBA PNG files panelhost writes: straight RGBA
// bytes, top row first.
import { readFileSync, writeFileSync } from 'node:fs';
import { deflateSync, inflateSync } from 'node:zlib';

export function readPng(file) {
  const data = readFileSync(file);
  let offset = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (offset < data.length) {
    const length = data.readUInt32BE(offset);
    const name = data.toString('latin1', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (name === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 6 && body[9] !== 2) || body[12] !== 0) throw new Error(`${file}: not 8-bit RGB(A)`);
      type = body[9];
    } else if (name === 'IDAT') idat.push(body);
    offset += 12 + length;
  }
  const bpp = type === 6 ? 4 : 3, stride = width * bpp;
  const raw = inflateSync(Buffer.concat(idat));
  const out = new Uint8Array(width * height * 4);
  let prev = new Uint8Array(stride), row = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[i] = v & 0xff;
    }
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4;
      out[o] = row[x * bpp]; out[o + 1] = row[x * bpp + 1]; out[o + 2] = row[x * bpp + 2];
      out[o + 3] = bpp === 4 ? row[x * bpp + 3] : 255;
    }
    [prev, row] = [row, prev];
  }
  return { width, height, pixels: out };
}

// Writes straight RGBA bytes as an 8-bit RGBA PNG file (a difference
// picture, a canvas as the page drew it).
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(name, body) {
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  out.write(name, 4, 'latin1');
  body.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
  return out;
}
export function writePng(file, width, height, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 6;
  const rows = Buffer.alloc(height * (1 + width * 4));
  for (let y = 0; y < height; y++) Buffer.from(rgba.buffer, rgba.byteOffset + y * width * 4, width * 4).copy(rows, y * (1 + width * 4) + 1);
  writeFileSync(file, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]));
}

// How near the page's drawing must come to the renderer's (see drawing.test.mjs).
export const CHANNEL_TOLERANCE = 48;
export const ALPHA_TOLERANCE = 8;
export const SHARE_TOLERANCE = 0.02;

// Differing pixels of two straight-RGBA pictures of one size, and a
// difference picture.
export function compare(got, want) {
  let differ = 0;
  const picture = new Uint8Array(want.pixels.length);
  for (let i = 0; i < want.pixels.length; i += 4) {
    const a = want.pixels[i + 3];
    let bad = Math.abs(a - got.pixels[i + 3]) > ALPHA_TOLERANCE;
    if (!bad && a >= 16)
      for (let c = 0; c < 3; c++) if (Math.abs(want.pixels[i + c] - got.pixels[i + c]) > CHANNEL_TOLERANCE) bad = true;
    if (bad) {
      differ++;
      picture.set([255, 0, 0, 255], i);
    } else {
      for (let c = 0; c < 3; c++) picture[i + c] = want.pixels[i + c] >> 2;
      picture[i + 3] = 255;
    }
  }
  return { differ, picture };
}
