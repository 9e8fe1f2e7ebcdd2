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

// What an element drew at the last draw, and the bands of rows redrawn at
// most (more are made one); a margin of canvas pixels for the filtering.
const NOTHING = 0, BOX = 1, UNKNOWN = 2;
const MAX_BANDS = 8;
const MARGIN = 2;

// Whether two displays draw alike (every field an element draws from).
function sameShow(a, b) {
  if (a === b) return true;
  if (!a || !b) return false;
  return a.h === b.h && a.a === b.a && a.s === b.s && a.x === b.x && a.y === b.y && a.sx === b.sx && a.sy === b.sy &&
    a.t === b.t && a.tx === b.tx;
}

// The rows y0 to y1, cut to the canvas, into the bands to redraw (pairs of
// first and last-but-one row; count of them so far given, returned): merged
// with those they meet, all merged into one when there are too many.
function addRows(bands, count, y0, y1, height) {
  y0 = Math.max(0, y0);
  y1 = Math.min(height, y1);
  if (y0 >= y1) return count;
  for (let r = 0; r < count; r++) {
    if (y0 > bands[2 * r + 1] || y1 < bands[2 * r]) continue;
    // Taken into this band, which then takes in the others it meets.
    y0 = Math.min(y0, bands[2 * r]);
    y1 = Math.max(y1, bands[2 * r + 1]);
    bands[2 * r] = bands[2 * (count - 1)];
    bands[2 * r + 1] = bands[2 * (count - 1) + 1];
    return addRows(bands, count - 1, y0, y1, height);
  }
  if (count === MAX_BANDS) {
    for (let r = 0; r < count; r++) {
      y0 = Math.min(y0, bands[2 * r]);
      y1 = Math.max(y1, bands[2 * r + 1]);
    }
    count = 0;
  }
  bands[2 * count] = y0;
  bands[2 * count + 1] = y1;
  return count + 1;
}

// Whether rows y0 to y1 meet any of the bands (within: lie inside one).
function meets(bands, count, y0, y1) {
  for (let r = 0; r < count; r++) if (y0 < bands[2 * r + 1] && y1 > bands[2 * r]) return true;
  return false;
}
function within(bands, count, y0, y1, height) {
  y0 = Math.max(0, y0);
  y1 = Math.min(height, y1);
  for (let r = 0; r < count; r++) if (y0 >= bands[2 * r] && y1 <= bands[2 * r + 1]) return true;
  return y0 >= y1;
}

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
    this.pictures = new Map();  // 2 * id + transparent -> canvas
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
    const key = 2 * id + (transparent ? 1 : 0);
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
  // paintScale screen pixels per bitmap pixel), angles[i] (when given and
  // not NaN) the angle a needle stands at between two updates.
  // Only what changed since the last draw onto the same canvas is drawn
  // again: the rows of the old and new boxes of the elements that changed
  // are cleared and every element over them drawn again in order, clipped
  // to them, so each pixel comes out as a whole draw makes it. Whole rows,
  // and a turned needle's every row: the 2D context steps a turned bitmap
  // and its edges along from where its span starts, so a needle cut short
  // would come out shifted. Anything else (the first draw, another size or
  // scale, a surface, a box not known, most of the rows) draws it whole.
  draw(ctx, displays, surfaces, scale, paintScale, angles = null) {
    const n = this.elements.length;
    const c = ctx.canvas;
    let d = this.drawn;
    let whole = !d || d.ctx !== ctx || d.width !== c.width || d.height !== c.height || d.scale !== scale ||
      d.paintScale !== paintScale;
    if (whole) {
      d = this.drawn = {
        ctx, width: c.width, height: c.height, scale, paintScale, bands: new Float64Array(2 * MAX_BANDS),
        shows: new Array(n).fill(null), angles: new Float64Array(n).fill(NaN), surfaces: new Array(n).fill(null),
        what: new Uint8Array(n), boxes: new Float64Array(4 * n),
      };
    }
    const bands = d.bands, boxes = d.boxes, H = c.height;
    let count = 0;
    if (!whole) {
      for (let i = 0; i < n && !whole; i++) {
        const show = displays[i] || null, surface = surfaces[i] || null;
        const angle = this.angleOf(this.elements[i], show, angles ? angles[i] : NaN);
        if (sameShow(d.shows[i], show) && Object.is(d.angles[i], angle) && d.surfaces[i] === surface) continue;
        if (d.surfaces[i] !== surface || d.what[i] === UNKNOWN) { whole = true; break; }
        if (d.what[i] === BOX) count = addRows(bands, count, boxes[4 * i + 1], boxes[4 * i + 3], H);
        this.remember(i, show, angle, surface, scale, paintScale);
        if (d.what[i] === UNKNOWN) whole = true;
        else if (d.what[i] === BOX) count = addRows(bands, count, boxes[4 * i + 1], boxes[4 * i + 3], H);
      }
      // Every turned needle over the bands lies in them whole.
      for (let more = count > 0; more && !whole;) {
        more = false;
        for (let i = 0; i < n; i++) {
          if (d.what[i] !== BOX || this.elements[i].kind !== 'needle') continue;
          const y0 = boxes[4 * i + 1], y1 = boxes[4 * i + 3];
          if (!meets(bands, count, y0, y1) || within(bands, count, y0, y1, H)) continue;
          count = addRows(bands, count, y0, y1, H);
          more = true;
        }
      }
      // Most of the canvas anyway: drawn whole, without the clip.
      let rows = 0;
      for (let r = 0; r < count; r++) rows += bands[2 * r + 1] - bands[2 * r];
      if (rows >= 0.7 * H) whole = true;
    }
    if (whole)
      for (let i = 0; i < n; i++) {
        const show = displays[i] || null;
        this.remember(i, show, this.angleOf(this.elements[i], show, angles ? angles[i] : NaN), surfaces[i] || null, scale, paintScale);
      }
    else if (count === 0) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalCompositeOperation = 'source-over';
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'low';  // bilinear, as the renderer filters
    if (whole) {
      ctx.clearRect(0, 0, c.width, H);
    } else {
      ctx.save();
      ctx.beginPath();
      for (let r = 0; r < count; r++) ctx.rect(0, bands[2 * r], c.width, bands[2 * r + 1] - bands[2 * r]);
      ctx.clip();
      ctx.clearRect(0, 0, c.width, H);
    }
    for (let i = 0; i < n; i++) {
      const what = d.what[i];
      if (what === NOTHING || (!whole && what === BOX && !meets(bands, count, boxes[4 * i + 1], boxes[4 * i + 3]))) continue;
      this.element(ctx, this.elements[i], displays[i], surfaces[i], scale, paintScale, d.angles[i]);
    }
    if (!whole) ctx.restore();
  }

  // The angle a needle is drawn at (NaN for other kinds, and when hidden).
  angleOf(e, show, eased) {
    if (!show || show.h || e.kind !== 'needle') return NaN;
    return Number.isNaN(eased) ? number(show.a) : eased;
  }

  // What element i is drawn from now, and the box it covers in canvas
  // pixels (rounded out for the filtering), or that it draws nothing, or
  // that its box is not known.
  remember(i, show, angle, surface, scale, paintScale) {
    const d = this.drawn, e = this.elements[i];
    d.shows[i] = show;
    d.angles[i] = angle;
    d.surfaces[i] = surface;
    d.what[i] = NOTHING;
    if (!show || show.h) return;
    const transparent = (e.draw_flags & DRAW_TRANSPARENT) !== 0;
    const px = e.position[0], py = e.position[1];
    switch (KIND[e.kind]) {
      case KIND.static:
        if (e.drawing_surface && surface) {
          const k = scale / paintScale, x = toPixel(px * scale), y = toPixel(py * scale);
          return this.box(i, x, y, x + lround(surface.width * k), y + lround(surface.height * k));
        }
        return this.uprightBox(i, e.bitmap, e.drawing_surface ? false : transparent, px, py, scale);
      case KIND.needle: {
        const p = this.picture(e.bitmap, transparent);
        if (!p) return;
        if (!Number.isFinite(angle)) { d.what[i] = UNKNOWN; return; }
        // The picture's corners as the draw turns them.
        const r = (angle * Math.PI) / 180, cos = Math.cos(r), sin = Math.sin(r);
        const cx = px + 0.5, cy = py + 0.5, ox = e.offset[0] + 0.5, oy = e.offset[1] + 0.5;
        let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
        for (let k = 0; k < 4; k++) {
          const u = (k & 1 ? p.width : 0) - ox, v = (k & 2 ? p.height : 0) - oy;
          const x = (cx + u * cos - v * sin) * scale, y = (cy + u * sin + v * cos) * scale;
          x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
        }
        return this.box(i, x0, y0, x1, y1);
      }
      case KIND.icon: {
        const s = number(show.s);
        if (!(s >= 0 && s < e.states)) return;
        return this.uprightBox(i, e.bitmap + s, transparent, px, py, scale);
      }
      case KIND.slider:
        return this.uprightBox(i, e.bitmap, transparent, px + offsetOrZero(number(show.x) * e.scale[0]),
          py + offsetOrZero(number(show.y) * e.scale[1]), scale);
      case KIND.moving:
      case KIND.sprite: {
        const w = this.window(e.bitmap + 1);
        if (!this.picture(e.bitmap, transparent) || !w) return;
        const x = toPixel(px * scale), y = toPixel(py * scale);
        return this.box(i, x, y, x + scaledSide(w.width, scale), y + scaledSide(w.height, scale));
      }
      case KIND.string: {
        const t = e.text;
        const x = toPixel(px * scale), y = toPixel(py * scale);
        const w = toPixel(Math.min(Math.max(t.box[0], 0), 16384) * scale), h = toPixel(Math.min(Math.max(t.box[1], 0), 16384) * scale);
        if (w <= 0 || h <= 0) return;
        return this.box(i, x, y, x + w, y + h);
      }
      default:
        return;
    }
  }

  box(i, x0, y0, x1, y1) {
    const d = this.drawn, b = d.boxes, at = 4 * i;
    if (!(Number.isFinite(x0) && Number.isFinite(y0) && Number.isFinite(x1) && Number.isFinite(y1))) {
      d.what[i] = UNKNOWN;
      return;
    }
    b[at] = Math.floor(x0) - MARGIN;
    b[at + 1] = Math.floor(y0) - MARGIN;
    b[at + 2] = Math.ceil(x1) + MARGIN;
    b[at + 3] = Math.ceil(y1) + MARGIN;
    d.what[i] = BOX;
  }

  uprightBox(i, id, transparent, gx, gy, scale) {
    const p = this.picture(id, transparent);
    if (!p) return;
    const x = toPixel(gx * scale), y = toPixel(gy * scale);
    this.box(i, x, y, x + scaledSide(p.width, scale), y + scaledSide(p.height, scale));
  }

  // Drawn whole next time (the canvas lost what it held).
  forget() {
    this.drawn = null;
  }

  upright(ctx, id, transparent, gx, gy, scale) {
    const p = this.picture(id, transparent);
    if (!p) return;
    ctx.drawImage(p, toPixel(gx * scale), toPixel(gy * scale), scaledSide(p.width, scale), scaledSide(p.height, scale));
  }

  element(ctx, e, d, surface, scale, paintScale, angle) {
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
        ctx.rotate((angle * Math.PI) / 180);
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
