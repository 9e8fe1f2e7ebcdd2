// Drawing a gauge on the page from its values, as the host's renderer draws
// it (README, "Conventions the host defines"): the description and bitmaps
// fetched once per gauge (api/gauge/N, api/gauge/N/bitmaps.png, kept by the
// browser under their tag), then per update only what its elements show.
// Canvas 2D: every element kind is an upright, turned or masked bitmap, a
// filled box or a line of text, which the 2D context does directly and
// exactly at integer places; the gauges are small and few, so a GPU
// pipeline would buy nothing but a second way to filter.
const KIND = { static: 0, needle: 1, string: 2, slider: 3, icon: 4, moving: 5, sprite: 6 };
const DRAW_TRANSPARENT = 0x1;
const OPENING = 0x010101;
const FAR = 1 << 20;

// The renderer's rounding: half away from zero, NaN as 0, huge held far off.
const lround = (v) => (v < 0 ? -Math.round(-v) : Math.round(v));
const toPixel = (v) => (Number.isNaN(v) ? 0 : lround(Math.min(FAR, Math.max(-FAR, v))));
const scaledSide = (side, scale) => Math.max(1, lround(side * scale));
const offsetOrZero = (v) => (Number.isNaN(v) ? 0 : Math.min(FAR, Math.max(-FAR, v)));
const finiteOrZero = (v) => (Number.isFinite(v) ? Math.min(FAR, Math.max(-FAR, v)) : 0);
const magnification = (t) => (Number.isFinite(t) && t > 0 ? 1 / t : 1);
const number = (v) => (typeof v === 'number' ? v : Number(v));  // "NaN", "Infinity" come as text
// Windows colours are 0x00BBGGRR.
const css = (bgr) => `rgb(${bgr & 0xff},${(bgr >> 8) & 0xff},${(bgr >> 16) & 0xff})`;

function canvas(width, height) {
  const c = document.createElement('canvas');
  c.width = Math.max(1, width);
  c.height = Math.max(1, height);
  return c;
}

// ------------------------------------------------------------- fonts ----

// The renderer's fonts: Liberation Mono for a face naming Courier,
// Liberation Sans otherwise, bold from weight 600; with the metrics it
// sizes a line by (the font's own units per em, ascender and descender).
const fonts = new Map();
function fontFile(face, weight) {
  return `${/courier/i.test(face || '') ? 'LiberationMono' : 'LiberationSans'}-${weight >= 600 ? 'Bold' : 'Regular'}`;
}
function metrics(buffer) {
  const v = new DataView(buffer);
  const tables = v.getUint16(4);
  const find = (tag) => {
    for (let i = 0; i < tables; i++) {
      const at = 12 + 16 * i;
      if (String.fromCharCode(v.getUint8(at), v.getUint8(at + 1), v.getUint8(at + 2), v.getUint8(at + 3)) === tag)
        return v.getUint32(at + 8);
    }
    return -1;
  };
  const head = find('head'), hhea = find('hhea');
  return { unitsPerEm: v.getUint16(head + 18), ascender: v.getInt16(hhea + 4), descender: v.getInt16(hhea + 6) };
}
export async function loadFont(name) {
  if (fonts.has(name)) return fonts.get(name);
  const promise = (async () => {
    const bytes = await (await fetch(`/api/font/${name}`)).arrayBuffer();
    const family = `Panel ${name}`;
    const face = new FontFace(family, bytes);
    await face.load();
    document.fonts.add(face);
    return { family, ...metrics(bytes) };
  })();
  fonts.set(name, promise);
  return promise;
}

// ------------------------------------------------------------- gauges ----

export class GaugeArt {
  // d: the fetched description ({serial, gauge: host description, atlas});
  // atlas: the decoded atlas image.
  constructor(d, atlas) {
    this.serial = d.serial;
    this.gauge = d.gauge;
    this.elements = d.gauge.elements;
    this.width = d.gauge.width;
    this.height = d.gauge.height;
    const whole = canvas(atlas.width, atlas.height).getContext('2d', { willReadFrequently: true });
    whole.drawImage(atlas, 0, 0);
    this.bitmaps = new Map();  // id -> ImageData (opaque 0x00RRGGBB as the module carries it)
    for (const [id, [x, y, w, h]] of Object.entries(d.atlas)) this.bitmaps.set(Number(id), whole.getImageData(x, y, w, h));
    this.pictures = new Map();  // `${id} ${transparent}` -> canvas
    this.windows = new Map();   // id -> {opening, overlay, fullyOpen, width, height}
    this.fonts = new Map();
  }

  static async load(index, serial) {
    const [d, atlas] = await Promise.all([
      fetch(`/api/gauge/${index}?v=${serial}`).then((r) => r.json()),
      new Promise((resolve, reject) => {
        const img = new Image();
        img.onload = () => resolve(img);
        img.onerror = () => reject(new Error(`bitmaps of gauge ${index}`));
        img.src = `/api/gauge/${index}/bitmaps.png?v=${serial}`;
      }),
    ]);
    const art = new GaugeArt(d, atlas);
    for (const e of art.elements)
      if (e.kind === 'string') {
        const name = fontFile(e.text.font_face, e.text.font_weight);
        art.fonts.set(name, await loadFont(name));
      }
    return art;
  }

  // A bitmap with its pure black made transparent or not.
  picture(id, transparent) {
    const key = `${id} ${transparent}`;
    if (this.pictures.has(key)) return this.pictures.get(key);
    const b = this.bitmaps.get(id);
    let c = null;
    if (b) {
      c = canvas(b.width, b.height);
      const data = new ImageData(new Uint8ClampedArray(b.data), b.width, b.height);
      if (transparent)
        for (let i = 0; i < data.data.length; i += 4)
          if (!data.data[i] && !data.data[i + 1] && !data.data[i + 2]) data.data[i + 3] = 0;
      c.getContext('2d').putImageData(data, 0, 0);
    }
    this.pictures.set(key, c);
    return c;
  }

  // A window bitmap by its three kinds of pixels: near-black (1, 1, 1) the
  // opening, pure black nothing, every other colour drawn over.
  window(id) {
    if (this.windows.has(id)) return this.windows.get(id);
    const b = this.bitmaps.get(id);
    let w = null;
    if (b) {
      const opening = new ImageData(b.width, b.height), overlay = new ImageData(b.width, b.height);
      let open = 0, any = false;
      for (let i = 0; i < b.data.length; i += 4) {
        const rgb = (b.data[i] << 16) | (b.data[i + 1] << 8) | b.data[i + 2];
        if (rgb !== 0) { opening.data[i + 3] = 255; open++; }
        if (rgb !== 0 && rgb !== OPENING) {
          overlay.data.set([b.data[i], b.data[i + 1], b.data[i + 2], 255], i);
          any = true;
        }
      }
      const oc = canvas(b.width, b.height), vc = canvas(b.width, b.height);
      oc.getContext('2d').putImageData(opening, 0, 0);
      vc.getContext('2d').putImageData(overlay, 0, 0);
      w = { opening: oc, overlay: any ? vc : null, fullyOpen: open === b.width * b.height, width: b.width, height: b.height };
    }
    this.windows.set(id, w);
    return w;
  }

  // The gauge onto ctx (a canvas of scaledSide(width, scale) x
  // scaledSide(height, scale)): displays[i] what element i shows,
  // surfaces[i] the last picture of drawing surface i (painted at
  // paintScale screen pixels per bitmap pixel).
  draw(ctx, displays, surfaces, scale, paintScale) {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalCompositeOperation = 'source-over';
    ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'low';  // bilinear, as the renderer filters
    for (let i = 0; i < this.elements.length; i++) {
      const d = displays[i];
      if (!d || d.h) continue;
      this.element(ctx, this.elements[i], d, surfaces[i], scale, paintScale);
    }
  }

  upright(ctx, id, transparent, gx, gy, scale) {
    const p = this.picture(id, transparent);
    if (!p) return;
    ctx.drawImage(p, toPixel(gx * scale), toPixel(gy * scale), scaledSide(p.width, scale), scaledSide(p.height, scale));
  }

  element(ctx, e, d, surface, scale, paintScale) {
    const transparent = (e.draw_flags & DRAW_TRANSPARENT) !== 0;
    const [px, py] = e.position;
    switch (KIND[e.kind]) {
      case KIND.static:
        if (e.drawing_surface && surface) {
          const k = scale / paintScale;
          ctx.drawImage(surface, toPixel(px * scale), toPixel(py * scale), lround(surface.width * k), lround(surface.height * k));
          return;
        }
        return this.upright(ctx, e.bitmap, e.drawing_surface ? false : transparent, px, py, scale);
      case KIND.needle: {
        const p = this.picture(e.bitmap, transparent);
        if (!p) return;
        const [ox, oy] = e.offset;
        ctx.save();
        ctx.setTransform(scale, 0, 0, scale, 0, 0);
        ctx.translate(px + 0.5, py + 0.5);
        ctx.rotate((number(d.a) * Math.PI) / 180);
        ctx.drawImage(p, -(ox + 0.5), -(oy + 0.5));
        ctx.restore();
        return;
      }
      case KIND.icon: {
        const s = number(d.s);
        if (!(s >= 0 && s < e.states)) return;
        return this.upright(ctx, e.bitmap + s, transparent, px, py, scale);
      }
      case KIND.slider:
        return this.upright(ctx, e.bitmap, transparent, px + offsetOrZero(number(d.x) * e.scale[0]),
          py + offsetOrZero(number(d.y) * e.scale[1]), scale);
      case KIND.moving: return this.moving(ctx, e, d, transparent, scale);
      case KIND.sprite: return this.sprite(ctx, e, d, transparent, scale);
      case KIND.string: return this.string(ctx, e, d, transparent, scale);
      default: return;
    }
  }

  // Something drawn into the window's box through its opening, then the
  // window's own colours over it.
  throughWindow(ctx, w, wx, wy, scale, paint) {
    const ww = scaledSide(w.width, scale), wh = scaledSide(w.height, scale);
    const layer = this.layer || (this.layer = canvas(ww, wh));
    if (layer.width !== ww || layer.height !== wh) { layer.width = ww; layer.height = wh; }
    const l = layer.getContext('2d');
    l.setTransform(1, 0, 0, 1, 0, 0);
    l.globalCompositeOperation = 'source-over';
    l.clearRect(0, 0, ww, wh);
    l.imageSmoothingEnabled = true;
    l.imageSmoothingQuality = 'low';
    paint(l);
    if (!w.fullyOpen) {
      l.setTransform(1, 0, 0, 1, 0, 0);
      l.globalCompositeOperation = 'destination-in';
      l.drawImage(w.opening, 0, 0, ww, wh);
      l.globalCompositeOperation = 'source-over';
    }
    ctx.drawImage(layer, wx, wy);
    if (w.overlay) ctx.drawImage(w.overlay, wx, wy, ww, wh);
  }

  moving(ctx, e, d, transparent, scale) {
    const strip = this.picture(e.bitmap, transparent), w = this.window(e.bitmap + 1);
    if (!strip || !w) return;
    const wx = toPixel(e.position[0] * scale), wy = toPixel(e.position[1] * scale);
    const sx = wx + toPixel(-number(d.sx) * scale), sy = wy + toPixel(-number(d.sy) * scale);
    this.throughWindow(ctx, w, wx, wy, scale, (l) =>
      l.drawImage(strip, sx - wx, sy - wy, scaledSide(strip.width, scale), scaledSide(strip.height, scale)));
  }

  sprite(ctx, e, d, transparent, scale) {
    const texture = this.picture(e.bitmap, transparent), w = this.window(e.bitmap + 1);
    if (!texture || !w) return;
    const wx = toPixel(e.position[0] * scale), wy = toPixel(e.position[1] * scale);
    const [kx, ky, kt] = e.scale, [tx, ty] = e.texture_scale;
    this.throughWindow(ctx, w, wx, wy, scale, (l) => {
      // The texture's centre on the offset point at its texture scale,
      // shifted along its own axes, turned about the offset point (a
      // positive turn counterclockwise).
      l.setTransform(scale, 0, 0, scale, -wx, -wy);
      l.translate(e.offset[0], e.offset[1]);
      l.rotate((-finiteOrZero(number(d.t) * kt) * Math.PI) / 180);
      l.translate(offsetOrZero(number(d.x) * kx), offsetOrZero(number(d.y) * ky));
      l.scale(magnification(tx), magnification(ty));
      l.drawImage(texture, -texture.width / 2, -texture.height / 2);
    });
  }

  string(ctx, e, d, transparent, scale) {
    const s = e.text;
    const x = toPixel(e.position[0] * scale), y = toPixel(e.position[1] * scale);
    const w = toPixel(Math.min(Math.max(s.box[0], 0), 16384) * scale), h = toPixel(Math.min(Math.max(s.box[1], 0), 16384) * scale);
    if (w <= 0 || h <= 0) return;
    if (!(transparent && (s.background & 0xffffff) === 0)) {
      ctx.fillStyle = css(s.background);
      ctx.fillRect(x, y, w, h);
    }
    const text = d.tx || '';
    const font = this.fonts.get(fontFile(s.font_face, s.font_weight));
    if (!text || !font) return;
    // A line (ascender to descender) as high as the box, narrowed so that
    // the text fits its width; whole-pixel advances, as hinted glyphs have.
    const line = Math.max(1, font.ascender - font.descender);
    let pixels = Math.trunc(Math.min(2048, Math.max(1, (h * font.unitsPerEm) / line)));
    const advances = (size) => {
      ctx.font = `${size}px "${font.family}"`;
      return [...text].map((c) => Math.round(ctx.measureText(c).width));
    };
    let adv = advances(pixels);
    const natural = adv.reduce((a, b) => a + b, 0) * 64;
    if (natural > w * 64) {
      pixels = Math.max(1, Math.trunc(pixels * ((w * 64) / natural)));
      adv = advances(pixels);
    }
    const width = adv.reduce((a, b) => a + b, 0);
    const ascender = (font.ascender * pixels) / font.unitsPerEm, descender = (font.descender * pixels) / font.unitsPerEm;
    let penX = x;
    if (s.format & 0x2) penX = x + w - width;
    if (s.format & 0x1) penX = x + (w - width) / 2;
    let baseline = y + ascender;
    if (s.format & 0x8) baseline = y + h + descender;
    if (s.format & 0x4) baseline = y + (h - (ascender - descender)) / 2 + ascender;
    ctx.save();
    ctx.beginPath();
    ctx.rect(x, y, w, h);
    ctx.clip();
    ctx.fillStyle = css(s.colour);
    ctx.textBaseline = 'alphabetic';
    ctx.textAlign = 'left';
    const base = lround(baseline);
    let pen = lround(penX * 64);
    [...text].forEach((c, k) => {
      ctx.fillText(c, (pen + 32) >> 6, base);
      pen += adv[k] * 64;
    });
    ctx.restore();
  }
}

export { scaledSide };
