// The panel: every window at its position and size, each gauge on its own
// canvas drawn by the page from the gauge's values (drawing.js) at the
// screen's density and the panel's zoom, or the server's pictures
// (?draw=server); the pointer turned into the gauge's bitmap pixels and sent
// as the simulator gives it (press, drag, release, hover; the panel repeats
// a held press), the cursor and help the host finds under the pointer, the
// hover tooltip and the outline of every mouse area.
import { scaledSide } from './drawing.js';

const MOUSE_BIT_MOVE = 0x00400000;
const CURSOR_NAMES = { '-1': 'no cursor', 1: 'up arrow', 2: 'down arrow', 5: 'hand' };
const CURSOR_CSS = { 1: 'n-resize', 2: 's-resize', 5: 'pointer' };
const TOOLTIP_DELAY = 400;     // ms still before the tooltip shows
const TOOLTIP_REFRESH = 500;   // ms between refreshes of its live values
const EASE_LARGEST = 30;       // degrees: a needle moving further jumps
// The server answers a press at once, a millisecond or two after it was
// sent. A frame that starts while the answer is due waits for it this long
// after the press (reading the shared ring), so that a press just before a
// frame is not drawn a frame late.
const ANSWER_WAIT = 6;         // ms after the press was sent
const ANSWER_DUE = 100;        // ms: a press with no answer by then changed nothing
const cursorCss = (c) => CURSOR_CSS[c] || 'default';

// A gauge's mouse areas from its description, in gauge-bitmap pixels, for
// the outline and the recorded tests.
function areasOf(description, helpTexts) {
  return description.areas.map((a) => ({
    type: a.type, x: a.box[0], y: a.box[1], width: a.box[2], height: a.box[3], depth: a.depth, cursor: a.cursor,
    css: cursorCss(a.cursor), help: a.help_id, helpText: helpTexts[a.help_id] || '', flags: a.flags,
    event: a.type === 'tooltip' ? 0 : a.key_event,
  }));
}

export class PanelView {
  constructor(root, tooltip, connection, options) {
    this.root = root;
    this.tooltip = tooltip;
    this.connection = connection;
    this.alone = options.alone;  // one window alone, at the page's corner
    this.windows = new Map();    // id -> element
    this.canvases = [];          // by gauge index
    this.gauges = [];
    this.shown = new Map();
    this.pictures = 0;
    this.hover = null;           // {gauge, x, y, timer}
    this.pressed = null;         // {gauge, pointerId}
    this.readout = null;         // {window, x, y, gauge}: the window pixel under the pointer
    this.onReadout = null;
    this.overlay = false;
    this.size = options.size || 'fit';  // 'fit': the whole panel in the page; 1 or 2: CSS pixels per window pixel
    this.bounds = { width: 0, height: 0 };
    this.pageDraws = options.draw !== 'server';
    this.easing = options.motion !== 'updates';
    this.density = options.density || 1;  // the density the server paints surfaces at
    this.art = [];                        // by gauge: its GaugeArt
    this.displays = [];                   // by gauge: what each element shows
    this.surfaces = [];                   // by gauge: element -> last surface picture
    this.eases = [];                      // by gauge: element -> {from, to, start}
    this.angles = [];                     // by gauge: eased needle angles, NaN for the others
    this.dirty = new Set();
    this.spareDirty = new Set();
    this.frameAsked = false;
    this.answer = null;          // {sent, gauges}: a press sent, and the gauges changed since
    this.period = 1000 / 18;
    new ResizeObserver(() => this.layout()).observe(root);
  }

  // The panel's screen, scaled: to fit the page's room, or at 1x or 2x. The
  // pointer is mapped through each canvas's box on the page, so any scale
  // keeps it exact.
  setSize(size) {
    this.size = size;
    this.layout();
  }

  layout() {
    const screen = this.screen;
    if (!screen || !this.bounds.width) return;
    let s = Number(this.size);
    if (this.size === 'fit') {
      const room = { width: this.root.clientWidth - 8, height: this.root.clientHeight - 8 };
      s = Math.min(room.width / this.bounds.width, room.height / this.bounds.height);
      s = Math.max(0.1, Math.min(4, s));
    }
    this.zoom = s;
    screen.style.transform = `scale(${s})`;
    this.sizer.style.width = `${Math.ceil(this.bounds.width * s)}px`;
    this.sizer.style.height = `${Math.ceil(this.bounds.height * s)}px`;
    this.sizeCanvases();
    this.onLayout?.();  // layers over the gauges follow the zoom
  }

  // Screen pixels per gauge-bitmap pixel the page draws a gauge at: its
  // placement, the panel's zoom, the screen's density.
  drawScale(g) {
    return (g.width / g.bitmapWidth) * (this.zoom || 1) * (window.devicePixelRatio || 1);
  }

  sizeCanvases() {
    if (!this.pageDraws) return;
    for (const g of this.gauges) {
      const canvas = this.canvases[g.index];
      if (!canvas || !this.art[g.index]) continue;
      const s = this.drawScale(g);
      const w = scaledSide(g.bitmapWidth, s), h = scaledSide(g.bitmapHeight, s);
      if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
      this.dirty.add(g.index);
    }
    this.askFrame();
  }

  // What changed of the gauges' displays (a "frame" message).
  frame(m) {
    if (!this.pageDraws) return;
    const now = performance.now();
    for (const [g, list] of m.gauges) {
      const art = this.art[g];
      if (!art) continue;
      const shown = this.displays[g] || (this.displays[g] = []);
      const eases = this.eases[g] || (this.eases[g] = new Map());
      for (const d of list) {
        const before = shown[d.i];
        shown[d.i] = d;
        // A needle that moves a little eases there over one update period,
        // between two angles the host showed; one that jumps, jumps.
        if (this.easing && before && art.elements[d.i]?.kind === 'needle' && !before.h && !d.h) {
          const from = eases.has(d.i) ? this.easedAngle(eases.get(d.i), now) : Number(before.a);
          let delta = Number(d.a) - from;
          delta -= 360 * Math.round(delta / 360);
          if (Number.isFinite(delta) && Math.abs(delta) <= EASE_LARGEST && delta !== 0)
            eases.set(d.i, { from, to: from + delta, start: now });
          else eases.delete(d.i);
        } else {
          eases.delete(d.i);
        }
      }
      this.dirty.add(g);
      this.answer?.gauges.add(g);
    }
    this.askFrame();
  }

  easedAngle(e, now) {
    const t = Math.min(1, (now - e.start) / this.period);
    return e.from + (e.to - e.from) * t;
  }

  surface(g, element, bitmap) {
    if (!this.art[g]) return;
    (this.surfaces[g] || (this.surfaces[g] = []))[element] = bitmap;
    this.dirty.add(g);
    this.askFrame();
  }

  askFrame() {
    if (this.frameAsked || !this.pageDraws) return;
    this.frameAsked = true;
    requestAnimationFrame(() => this.drawDirty());
  }

  drawDirty() {
    this.frameAsked = false;
    // What the server sent that the browser has not handed the page yet (it
    // holds the page's tasks back for a frame after a press).
    this.connection.drain?.();
    const only = this.answered();
    const now = performance.now();
    // The set drawn now, and a fresh one for what asks again meanwhile.
    const dirty = this.dirty;
    this.dirty = this.spareDirty;
    this.spareDirty = dirty;
    for (const g of dirty) {
      if (only && !only.has(g)) { this.dirty.add(g); continue; }
      const art = this.art[g], canvas = this.canvases[g], info = this.gauges[g];
      if (!art || !canvas || !this.displays[g] || !this.pageDraws) continue;
      if (canvas.closest('.window')?.hidden) { this.dirty.add(g); continue; }
      const eases = this.eases[g];
      let angles = null;
      if (eases && eases.size) {
        // The eased needles' angles, NaN for the others (kept per gauge).
        angles = this.angles[g];
        if (!angles || angles.length !== art.elements.length) angles = this.angles[g] = new Float64Array(art.elements.length).fill(NaN);
        for (const [i, e] of eases) {
          const t = (now - e.start) / this.period;
          if (t >= 1) { eases.delete(i); continue; }
          angles[i] = this.easedAngle(e, now);
          this.dirty.add(g);  // again on the next frame
        }
      }
      art.draw(canvas.getContext('2d'), this.displays[g], this.surfaces[g] || [], this.drawScale(info),
        (info.width / info.bitmapWidth) * this.density, angles);
      if (angles) angles.fill(NaN);
      canvas.dataset.pictures = (Number(canvas.dataset.pictures || 0) + 1).toString();
      this.pictures++;
    }
    dirty.clear();
    // An answer still due is looked for in the ring at every frame until it
    // comes: its message may be held back on the page's thread.
    if (this.dirty.size || this.answer) this.askFrame();
  }

  // The gauges a press's answer changed, for the frame that draws them
  // first: that frame draws only those, so that the browser hands on their
  // canvases alone and not every eased one (the rest follow a frame later).
  // Null when no answer is due or none came in time.
  answered() {
    const a = this.answer;
    if (!a) return null;
    if (this.connection.ring)
      while (!a.gauges.size && performance.now() - a.sent < ANSWER_WAIT) this.connection.drain();
    if (a.gauges.size) {
      this.answer = null;
      return a.gauges;
    }
    if (performance.now() - a.sent >= ANSWER_DUE) this.answer = null;
    return null;
  }

  build(panel, arts = []) {
    this.root.textContent = '';
    this.windows.clear();
    this.canvases = [];
    this.gauges = panel.gauges;
    this.period = 1000 / (panel.updateRate || 18);
    this.art = arts;
    this.displays = [];
    this.surfaces = [];
    this.eases = [];
    this.angles = [];
    for (const g of panel.gauges) {
      g.areas = arts[g.index] ? areasOf(arts[g.index].gauge, panel.helpTexts || {}) : [];
      g.tooltip = g.areas.some((a) => a.type === 'tooltip');
    }
    // The panel's screen from its top left window on (room for the titles
    // above), in a sizer that takes the scaled screen's room on the page.
    this.sizer = document.createElement('div');
    this.sizer.className = 'sizer';
    this.screen = document.createElement('div');
    this.screen.className = 'screen';
    this.sizer.append(this.screen);
    this.root.append(this.sizer);
    const titles = this.alone !== null ? 0 : 20;
    const placed = this.alone !== null ? panel.windows.filter((w) => w.id === this.alone) : panel.windows;
    const left = Math.min(...placed.map((w) => w.x)), top = Math.min(...placed.map((w) => w.y)) - titles;
    this.origin = { left, top };  // the screen's corner in panel pixels (the editor places windows by it)
    this.bounds = {
      width: Math.max(1, ...placed.map((w) => w.x + w.width - left)),
      height: Math.max(1, ...placed.map((w) => w.y + w.height - top)),
    };
    Object.assign(this.screen.style, { width: `${this.bounds.width}px`, height: `${this.bounds.height}px` });
    for (const w of panel.windows) {
      const div = document.createElement('div');
      div.className = 'window';
      div.dataset.window = w.id;
      const x = this.alone !== null ? 0 : w.x - left, y = this.alone !== null ? 0 : w.y - top;
      Object.assign(div.style, { left: `${x}px`, top: `${y}px`, width: `${w.width}px`, height: `${w.height}px` });
      // The window's background picture under its gauges (the browser keeps
      // it: its address changes with the file).
      if (w.background) Object.assign(div.style, { backgroundImage: `url("${w.background}")`, backgroundSize: '100% 100%' });
      const title = document.createElement('div');
      title.className = 'title';
      title.textContent = `${w.title} (${w.id})`;
      div.append(title);
      // The readout: the window pixel under the pointer, in the window's own
      // pixels as a script names a point.
      div.addEventListener('pointermove', (e) => this.pointAt(w, div, e));
      div.addEventListener('pointerleave', () => this.onReadout?.(null));
      this.screen.append(div);
      this.windows.set(w.id, div);
      if (this.shown.has(w.id) === false) this.shown.set(w.id, w.shown);
    }
    for (const g of panel.gauges) {
      if (!g.open) continue;
      const canvas = document.createElement('canvas');
      canvas.className = 'gauge';
      canvas.dataset.gauge = g.index;
      canvas.dataset.name = `${g.module}!${g.gauge}`;
      canvas.width = g.bitmapWidth;
      canvas.height = g.bitmapHeight;
      Object.assign(canvas.style, { left: `${g.x}px`, top: `${g.y}px`, width: `${g.width}px`, height: `${g.height}px` });
      canvas.title = '';
      // A canvas that lost its pixels is drawn whole again.
      canvas.addEventListener('contextrestored', () => {
        this.art[g.index]?.forget();
        this.dirty.add(g.index);
        this.askFrame();
      });
      this.pointerInput(canvas, g);
      const win = this.windows.get(g.window);
      if (win) win.append(canvas);
      this.canvases[g.index] = canvas;
      canvas.areaLayer = this.areaLayer(g);
      win?.append(canvas.areaLayer);
    }
    for (const w of panel.windows) this.showWindow(w.id, w.shown);
    this.setOverlay(this.overlay);
    this.layout();
  }

  // The gauges of a module whose runner failed stand still: marked, with why.
  markStopped(stopped) {
    const why = new Map(stopped.map((s) => [s.module, s.reason]));
    for (const g of this.gauges) {
      const canvas = this.canvases[g.index];
      if (!canvas) continue;
      const reason = why.get(g.module);
      canvas.classList.toggle('stopped', reason !== undefined);
      if (reason !== undefined) canvas.title = `stopped: ${reason}`;
      else if (canvas.title.startsWith('stopped: ')) canvas.title = '';
    }
  }

  showWindow(id, shown) {
    this.shown.set(id, shown);
    const div = this.windows.get(id);
    if (!div) return;
    div.hidden = this.alone !== null ? id !== this.alone : !shown;
    if (!div.hidden && this.dirty.size) this.askFrame();
  }

  picture(gauge, image) {
    const canvas = this.canvases[gauge];
    if (!canvas) return;
    if (canvas.width !== image.width || canvas.height !== image.height) {
      canvas.width = image.width;
      canvas.height = image.height;
    }
    canvas.getContext('2d').putImageData(image, 0, 0);
    canvas.dataset.pictures = (Number(canvas.dataset.pictures || 0) + 1).toString();
    this.pictures++;
  }

  pointAt(w, div, e) {
    const r = div.getBoundingClientRect();
    if (!r.width || !r.height) return;
    const x = Math.floor(((e.clientX - r.left) / r.width) * w.width);
    const y = Math.floor(((e.clientY - r.top) / r.height) * w.height);
    if (x < 0 || y < 0 || x >= w.width || y >= w.height) { this.onReadout?.(null); return; }
    const canvas = e.target instanceof HTMLCanvasElement ? e.target : null;
    this.readout = { window: w.id, x, y, gauge: canvas?.dataset.name?.split('!')[1] || '' };
    this.onReadout?.(this.readout);
  }

  // The canvas point under the pointer as a bitmap pixel, inside the gauge.
  bitmapPoint(canvas, g, event) {
    const r = canvas.getBoundingClientRect();
    const clamp = (v, n) => Math.min(n - 1, Math.max(0, Math.floor(v)));
    return {
      x: clamp(((event.clientX - r.left) / r.width) * g.bitmapWidth, g.bitmapWidth),
      y: clamp(((event.clientY - r.top) / r.height) * g.bitmapHeight, g.bitmapHeight),
    };
  }

  pointerInput(canvas, g) {
    let last = null;
    const same = (p) => last && last.x === p.x && last.y === p.y;
    canvas.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      canvas.setPointerCapture(e.pointerId);
      const p = this.bitmapPoint(canvas, g, e);
      last = p;
      this.pressed = { gauge: g.index, pointerId: e.pointerId };
      this.hideTooltip();
      this.connection.send({ type: 'pointer', gauge: g.index, what: 'press', x: p.x, y: p.y });
      this.answer = { sent: performance.now(), gauges: new Set() };
      this.askFrame();  // the answer, taken as the next frame starts
    });
    canvas.addEventListener('pointermove', (e) => {
      const p = this.bitmapPoint(canvas, g, e);
      if (this.pressed && this.pressed.pointerId === e.pointerId) {
        if (!same(p)) this.connection.send({ type: 'pointer', gauge: g.index, what: 'drag', x: p.x, y: p.y });
        last = p;
        return;
      }
      if (!same(p) && g.areas.some((a) => a.flags & MOUSE_BIT_MOVE))
        this.connection.send({ type: 'pointer', gauge: g.index, what: 'move', x: p.x, y: p.y });
      last = p;
      this.hoverAt(g, p, e);
    });
    const release = (e) => {
      if (!this.pressed || this.pressed.pointerId !== e.pointerId) return;
      this.pressed = null;
      this.connection.send({ type: 'pointer', gauge: g.index, what: 'release' });
    };
    canvas.addEventListener('pointerup', release);
    canvas.addEventListener('pointercancel', release);
    canvas.addEventListener('pointerleave', () => { if (!this.pressed) this.hideTooltip(); });
  }

  // ------------------------------------------------------------ tooltip ----
  // What rests under the pointer is the host's to say: asked at once when
  // the pointer moves to another pixel (one question at a time; the cursor
  // follows the answer), shown as a tooltip once it has rested.
  hoverAt(g, p, e) {
    const h = this.hover;
    if (h && h.gauge === g.index && h.x === p.x && h.y === p.y) return;
    const visible = !this.tooltip.hidden && h && h.gauge === g.index;
    if (h) clearTimeout(h.timer);
    this.hover = { gauge: g.index, x: p.x, y: p.y, clientX: e.clientX, clientY: e.clientY, timer: 0, show: visible };
    this.ask();
    const rest = () => {
      if (!this.hover) return;
      this.hover.show = true;
      this.ask(true);
      this.hover.timer = setTimeout(rest, TOOLTIP_REFRESH);
    };
    this.hover.timer = setTimeout(rest, visible ? TOOLTIP_REFRESH : TOOLTIP_DELAY);
  }

  ask(again = false) {
    const h = this.hover;
    if (!h) return;
    if (this.asking && !again) { this.askPending = true; return; }
    this.asking = true;
    this.askPending = false;
    this.connection.send({ type: 'tooltip', gauge: h.gauge, x: h.x, y: h.y });
  }

  tooltipAnswer(m) {
    this.asking = false;
    if (this.askPending) this.ask();
    const canvas = this.canvases[m.gauge];
    if (canvas && (!this.pressed || this.pressed.gauge === m.gauge)) canvas.style.cursor = cursorCss(m.cursor);
    if (!this.hover || this.hover.gauge !== m.gauge || this.pressed) return;
    if (!this.hover.show) return;
    const lines = [m.helpText || (m.help ? `help ${m.help}` : ''), m.text || ''].filter(Boolean);
    if (!lines.length) { this.tooltip.hidden = true; return; }
    this.tooltip.textContent = lines.join('\n');
    this.tooltip.style.whiteSpace = 'pre-line';
    this.tooltip.style.left = `${this.hover.clientX + 14}px`;
    this.tooltip.style.top = `${this.hover.clientY + 18}px`;
    this.tooltip.dataset.gauge = m.gauge;
    this.tooltip.hidden = false;
  }

  hideTooltip() {
    if (this.hover) clearTimeout(this.hover.timer);
    this.hover = null;
    this.tooltip.hidden = true;
  }

  // ------------------------------------------------------------ overlay ----
  areaLayer(g) {
    const layer = document.createElement('div');
    layer.className = 'areas';
    Object.assign(layer.style, { left: `${g.x}px`, top: `${g.y}px`, width: `${g.width}px`, height: `${g.height}px` });
    const sx = g.width / g.bitmapWidth, sy = g.height / g.bitmapHeight;
    for (const a of g.areas) {
      if (a.type === 'tooltip') continue;
      const d = document.createElement('div');
      d.className = `area ${a.type}`;
      Object.assign(d.style, { left: `${a.x * sx}px`, top: `${a.y * sy}px`, width: `${a.width * sx}px`, height: `${a.height * sy}px` });
      const label = document.createElement('span');
      label.textContent = a.type === 'parent'
        ? (a.help ? `${a.helpText || 'help'} (${a.help})` : '')
        : `${CURSOR_NAMES[a.cursor] || 'cursor ' + a.cursor}${a.event ? ', event ' + a.event : ''}`;
      if (label.textContent) d.append(label);
      layer.append(d);
    }
    return layer;
  }

  setOverlay(on) {
    this.overlay = on;
    for (const c of this.canvases) if (c) c.areaLayer.hidden = !on;
  }
}
