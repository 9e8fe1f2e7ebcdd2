// The panel: every window at its position and size, each gauge on its own
// canvas, the pointer turned into the gauge's bitmap pixels and sent as the
// simulator gives it (press, drag, release, hover; holds repeat on the
// server), the cursor each area names, the hover tooltip and the outline of
// every mouse area.
const MOUSE_BIT_MOVE = 0x00400000;
const CURSOR_NAMES = { '-1': 'no cursor', 1: 'up arrow', 2: 'down arrow', 5: 'hand' };
const TOOLTIP_DELAY = 400;     // ms still before the tooltip shows
const TOOLTIP_REFRESH = 500;   // ms between refreshes of its live values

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
    this.overlay = false;
    this.size = options.size || 'fit';  // 'fit': the whole panel in the page; 1 or 2: CSS pixels per window pixel
    this.bounds = { width: 0, height: 0 };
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
  }

  build(panel) {
    this.root.textContent = '';
    this.windows.clear();
    this.canvases = [];
    this.gauges = panel.gauges;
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
      this.screen.append(div);
      this.windows.set(w.id, div);
      if (this.shown.has(w.id) === false) this.shown.set(w.id, w.shown);
    }
    for (const g of panel.gauges) {
      const canvas = document.createElement('canvas');
      canvas.className = 'gauge';
      canvas.dataset.gauge = g.index;
      canvas.dataset.name = `${g.module}!${g.gauge}`;
      canvas.width = g.bitmapWidth;
      canvas.height = g.bitmapHeight;
      Object.assign(canvas.style, { left: `${g.x}px`, top: `${g.y}px`, width: `${g.width}px`, height: `${g.height}px` });
      canvas.title = '';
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

  showWindow(id, shown) {
    this.shown.set(id, shown);
    const div = this.windows.get(id);
    if (!div) return;
    div.hidden = this.alone !== null ? id !== this.alone : !shown;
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

  // The canvas point under the pointer as a bitmap pixel, inside the gauge.
  bitmapPoint(canvas, g, event) {
    const r = canvas.getBoundingClientRect();
    const clamp = (v, n) => Math.min(n - 1, Math.max(0, Math.floor(v)));
    return {
      x: clamp(((event.clientX - r.left) / r.width) * g.bitmapWidth, g.bitmapWidth),
      y: clamp(((event.clientY - r.top) / r.height) * g.bitmapHeight, g.bitmapHeight),
    };
  }

  // The child area the host would give a press at (x, y): the most deeply
  // nested one containing the point, among equals the one listed last.
  areaAt(g, x, y, bit) {
    let best = null;
    for (const a of g.areas) {
      if (a.type !== 'child' || (bit && !(a.flags & bit))) continue;
      if (x < a.x || y < a.y || x >= a.x + a.width || y >= a.y + a.height) continue;
      if (!best || a.depth >= best.depth) best = a;
    }
    return best;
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
    });
    canvas.addEventListener('pointermove', (e) => {
      const p = this.bitmapPoint(canvas, g, e);
      if (this.pressed && this.pressed.pointerId === e.pointerId) {
        if (!same(p)) this.connection.send({ type: 'pointer', gauge: g.index, what: 'drag', x: p.x, y: p.y });
        last = p;
        return;
      }
      const area = this.areaAt(g, p.x, p.y, 0);
      canvas.style.cursor = area ? area.css : 'default';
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
  hoverAt(g, p, e) {
    const h = this.hover;
    if (h && h.gauge === g.index && h.x === p.x && h.y === p.y) return;
    const visible = !this.tooltip.hidden && h && h.gauge === g.index;
    if (h) clearTimeout(h.timer);
    this.hover = { gauge: g.index, x: p.x, y: p.y, clientX: e.clientX, clientY: e.clientY, timer: 0 };
    const ask = () => {
      this.connection.send({ type: 'tooltip', gauge: g.index, x: p.x, y: p.y });
      this.hover.timer = setTimeout(ask, TOOLTIP_REFRESH);
    };
    this.hover.timer = setTimeout(ask, visible ? 0 : TOOLTIP_DELAY);
  }

  tooltipAnswer(m) {
    if (!this.hover || this.hover.gauge !== m.gauge || this.pressed) return;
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
