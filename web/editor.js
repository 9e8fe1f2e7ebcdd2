// The panel editor: with Edit on, the windows and gauges of the panel are
// boxes to select, drag, size and number, while the aircraft flies on behind
// them. Every edit can be undone; Save sends the edited panel to the server,
// which writes it into the panel file (only the changed lines) and builds
// the panel anew from it.
const SNAP = 4;  // window pixels within which an edge or centre snaps to a guide

const clone = (v) => JSON.parse(JSON.stringify(v));

export class Editor {
  constructor(connection, view) {
    this.connection = connection;
    this.view = view;
    this.on = false;
    this.model = null;       // {windows: [{section, id, title, x, y, width, height, visible, background, gauges: [...]}]}
    this.undos = [];
    this.redos = [];
    this.dirty = false;
    this.selection = null;   // {window: w, gauge: g or -1}
    this.palette = null;
    this.panel = null;
    this.$ = (id) => document.getElementById(id);
    this.$('edit').addEventListener('change', () => this.setOn(this.$('edit').checked));
    this.$('undo').addEventListener('click', () => this.undo());
    this.$('redo').addEventListener('click', () => this.redo());
    this.$('save').addEventListener('click', () => this.save(false));
    this.$('remove').addEventListener('click', () => this.remove());
    this.$('add-window').addEventListener('click', () => this.addWindow());
    for (const f of ['x', 'y', 'width', 'height']) {
      this.$(`sel-${f}`).addEventListener('change', () => this.setNumber(f, Number(this.$(`sel-${f}`).value)));
    }
    this.$('sel-title').addEventListener('change', () => this.editWindow((w) => { w.title = this.$('sel-title').value; }));
    this.$('sel-visible').addEventListener('change', () => this.editWindow((w) => { w.visible = this.$('sel-visible').checked; }));
    this.$('sel-background').addEventListener('change', () => this.editWindow((w) => { w.background = this.$('sel-background').value; }));
    document.addEventListener('keydown', (e) => this.key(e));
  }

  // ----------------------------------------------------------- the model ----
  panelArrived(panel) {
    this.panel = panel;
    const note = this.$('edit-note');
    note.textContent = panel.panelError ? `The panel file has a mistake: ${panel.panelError}` : (panel.editable ? `Saves ${panel.panelFile}.` : panel.notEditable);
    note.classList.toggle('error', Boolean(panel.panelError));
    this.$('save').disabled = !panel.editable;
    // A panel built anew (saved, or changed on disk) is the new start,
    // unless edits are waiting to be saved.
    if (!this.dirty || !this.model) {
      this.model = this.fromPanel(panel);
      this.undos = [];
      this.redos = [];
      this.setDirty(false);
    }
    if (this.on) this.render();
  }

  fromPanel(panel) {
    return {
      windows: panel.windows.map((w) => ({
        section: w.section, id: w.id, title: w.title, x: w.x, y: w.y, width: w.width, height: w.height,
        visible: w.visible, background: w.backgroundName || '',
        gauges: panel.gauges.filter((g) => g.window === w.id).map((g) => ({
          key: g.key, module: g.module, gauge: g.gauge, x: g.x, y: g.y, width: g.width, height: g.height,
          bitmapWidth: g.bitmapWidth, bitmapHeight: g.bitmapHeight, index: g.index,
        })),
      })),
    };
  }

  // One edit: what it changes, kept for undo.
  edit(change) {
    const before = clone(this.model);
    change(this.model);
    if (JSON.stringify(before) === JSON.stringify(this.model)) return;
    this.undos.push(before);
    this.redos = [];
    this.setDirty(true);
    this.render();
  }

  undo() {
    if (!this.undos.length) return;
    this.redos.push(clone(this.model));
    this.model = this.undos.pop();
    this.setDirty(this.undos.length > 0);
    this.fixSelection();
    this.render();
  }

  redo() {
    if (!this.redos.length) return;
    this.undos.push(clone(this.model));
    this.model = this.redos.pop();
    this.setDirty(true);
    this.fixSelection();
    this.render();
  }

  setDirty(on) {
    this.dirty = on;
    this.$('dirty').hidden = !on;
    this.$('undo').disabled = !this.undos.length;
    this.$('redo').disabled = !this.redos.length;
  }

  fixSelection() {
    const s = this.selection;
    if (!s) return;
    const w = this.model.windows[s.window];
    if (!w || (s.gauge >= 0 && !w.gauges[s.gauge])) this.selection = null;
  }

  selected() {
    const s = this.selection;
    if (!s) return null;
    const w = this.model.windows[s.window];
    return s.gauge >= 0 ? w.gauges[s.gauge] : w;
  }

  // --------------------------------------------------------------- edits ----
  setNumber(field, value) {
    if (!Number.isFinite(value)) return;
    const s = this.selection;
    if (!s) return;
    this.edit((m) => {
      const item = s.gauge >= 0 ? m.windows[s.window].gauges[s.gauge] : m.windows[s.window];
      item[field] = Math.round(value);
      if (s.gauge >= 0) {
        item.x = Math.max(0, item.x);
        item.y = Math.max(0, item.y);
      }
      item.width = Math.max(1, item.width);
      item.height = Math.max(1, item.height);
    });
  }

  editWindow(change) {
    if (!this.selection) return;
    const i = this.selection.window;
    this.edit((m) => change(m.windows[i]));
  }

  remove() {
    const s = this.selection;
    if (!s) return;
    this.edit((m) => {
      if (s.gauge >= 0) m.windows[s.window].gauges.splice(s.gauge, 1);
      else m.windows.splice(s.window, 1);
    });
    this.selection = null;
    this.render();
  }

  addWindow() {
    const ident = Math.max(999, ...this.model.windows.map((w) => w.id)) + 1;
    const bottom = Math.max(0, ...this.model.windows.map((w) => w.y + w.height));
    this.edit((m) => m.windows.push({ section: '', id: ident, title: `Window ${ident}`, x: 0, y: bottom + 30, width: 400, height: 300, visible: true, background: '', gauges: [] }));
    this.selection = { window: this.model.windows.length - 1, gauge: -1 };
    this.render();
  }

  // A gauge of the palette into the selected window (else the first shown),
  // at its bitmap's size where it fits, else made smaller in its shape.
  addGauge(p) {
    let wi = this.selection ? this.selection.window : this.model.windows.findIndex((w) => w.visible);
    if (wi < 0) wi = 0;
    const w = this.model.windows[wi];
    const fit = Math.min(1, w.width / p.width, w.height / p.height);
    const width = Math.max(1, Math.floor(p.width * fit)), height = Math.max(1, Math.floor(p.height * fit));
    this.edit((m) => m.windows[wi].gauges.push({ key: '', module: p.module, gauge: p.gauge, x: 0, y: 0, width, height, bitmapWidth: p.width, bitmapHeight: p.height, index: null }));
    this.selection = { window: wi, gauge: this.model.windows[wi].gauges.length - 1 };
    this.render();
  }

  key(e) {
    if (!this.on) return;
    const t = e.target;
    if ((t instanceof HTMLInputElement && t.type !== 'checkbox') || t instanceof HTMLSelectElement || t instanceof HTMLTextAreaElement) return;
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'z') {
      e.preventDefault();
      if (e.shiftKey) this.redo(); else this.undo();
      return;
    }
    const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    const d = moves[e.key];
    if (d && this.selection) {
      e.preventDefault();
      const s = this.selection;
      this.edit((m) => {
        const item = s.gauge >= 0 ? m.windows[s.window].gauges[s.gauge] : m.windows[s.window];
        item.x += d[0];
        item.y += d[1];
        if (s.gauge >= 0) { item.x = Math.max(0, item.x); item.y = Math.max(0, item.y); }
      });
    } else if ((e.key === 'Delete' || e.key === 'Backspace') && this.selection) {
      e.preventDefault();
      this.remove();
    }
  }

  // ---------------------------------------------------------------- save ----
  save(overwrite) {
    const windows = this.model.windows.map((w) => ({
      section: w.section, title: w.title, ident: w.id, x: w.x, y: w.y, width: w.width, height: w.height,
      visible: w.visible, background: w.background,
      gauges: w.gauges.map((g) => ({ key: g.key, module: g.module, gauge: g.gauge, x: g.x, y: g.y, width: g.width, height: g.height })),
    }));
    this.$('edit-result').textContent = 'saving…';
    this.connection.send({ type: 'savePanel', overwrite, windows });
  }

  savedAnswer(m) {
    const result = this.$('edit-result');
    if (m.ok) {
      result.textContent = 'Saved.';
      this.setDirty(false);
      this.undos = [];
      this.redos = [];
      this.setDirty(false);
      if (this.panel) { this.model = this.fromPanel(this.panel); this.render(); }
      return;
    }
    result.textContent = `Not saved: ${m.reason}`;
    if (m.conflict && window.confirm(`${m.reason}\n\nOverwrite the file with the edited panel?`)) this.save(true);
  }

  // ------------------------------------------------------------- palette ----
  async loadPalette() {
    if (this.palette) return;
    const r = await fetch('/api/palette');
    if (!r.ok) return;
    this.palette = await r.json();
    const list = this.$('palette');
    list.textContent = '';
    for (const p of this.palette.gauges) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'palette-gauge';
      b.dataset.name = `${p.module}!${p.gauge}`;
      b.title = `${p.module}!${p.gauge}, ${p.width}×${p.height}`;
      const img = document.createElement('img');
      img.loading = 'lazy';
      img.alt = '';
      img.src = `/api/palette/${encodeURIComponent(p.module)}/${encodeURIComponent(p.gauge)}.png`;
      const label = document.createElement('span');
      label.textContent = `${p.gauge} (${p.module})`;
      b.append(img, label);
      b.addEventListener('click', () => this.addGauge(p));
      list.append(b);
    }
    const bg = this.$('sel-background');
    bg.textContent = '';
    for (const name of ['', ...this.palette.backgrounds]) {
      const o = document.createElement('option');
      o.value = name;
      o.textContent = name || '(none)';
      bg.append(o);
    }
    this.showSelection();
  }

  // ---------------------------------------------------------- the boxes ----
  setOn(on) {
    this.on = on;
    document.body.classList.toggle('editing', on);
    this.$('editor').hidden = !on;
    if (on) this.loadPalette();
    this.render();
  }

  // The view as the model has it: windows and gauge canvases at their
  // edited places, a box over each to take the pointer.
  render() {
    const view = this.view;
    if (!view.screen || !this.model) return;
    for (const layer of view.screen.querySelectorAll('.edit-layer, .edit-window')) layer.remove();
    const origin = view.origin || { left: 0, top: 0 };
    const placedCanvases = new Set();
    if (!this.on) {
      // Back to the panel as it stands.
      for (const w of this.panel.windows) {
        const div = view.windows.get(w.id);
        if (div) Object.assign(div.style, { left: `${w.x - origin.left}px`, top: `${w.y - origin.top}px`, width: `${w.width}px`, height: `${w.height}px` });
      }
      for (const g of this.panel.gauges) {
        const c = view.canvases[g.index];
        if (c) { c.style.visibility = ''; Object.assign(c.style, { left: `${g.x}px`, top: `${g.y}px`, width: `${g.width}px`, height: `${g.height}px` }); }
      }
      return;
    }
    this.model.windows.forEach((w, wi) => {
      let div = view.windows.get(w.id);
      if (!div || div.dataset.editSection !== undefined && div.dataset.editSection !== w.section) div = null;
      if (!div) {
        div = document.createElement('div');
        div.className = 'window edit-window';
        view.screen.append(div);
      }
      Object.assign(div.style, { left: `${w.x - origin.left}px`, top: `${w.y - origin.top}px`, width: `${w.width}px`, height: `${w.height}px` });
      const layer = document.createElement('div');
      layer.className = 'edit-layer';
      layer.dataset.window = w.id;
      if (this.selection && this.selection.window === wi && this.selection.gauge < 0) layer.classList.add('selected');
      div.append(layer);
      this.boxInput(layer, wi, -1);
      w.gauges.forEach((g, gi) => {
        const canvas = g.index !== null && g.index !== undefined ? view.canvases[g.index] : null;
        if (canvas) {
          placedCanvases.add(canvas);
          canvas.style.visibility = '';
          Object.assign(canvas.style, { left: `${g.x}px`, top: `${g.y}px`, width: `${g.width}px`, height: `${g.height}px` });
          if (canvas.parentElement !== div) div.append(canvas);
        }
        const box = document.createElement('div');
        box.className = 'edit-box';
        box.dataset.name = `${g.module}!${g.gauge}`;
        box.dataset.key = g.key;
        Object.assign(box.style, { left: `${g.x}px`, top: `${g.y}px`, width: `${g.width}px`, height: `${g.height}px` });
        if (!canvas) {
          const img = document.createElement('img');
          img.src = `/api/palette/${encodeURIComponent(g.module)}/${encodeURIComponent(g.gauge)}.png`;
          img.alt = '';
          box.append(img);
        }
        if (this.selection && this.selection.window === wi && this.selection.gauge === gi) {
          box.classList.add('selected');
          const handle = document.createElement('div');
          handle.className = 'edit-handle';
          box.append(handle);
        }
        layer.append(box);
        this.boxInput(box, wi, gi);
      });
    });
    // Windows the model no longer has, and gauges removed.
    for (const [id, div] of view.windows) div.style.visibility = this.model.windows.some((w) => w.id === id) ? '' : 'hidden';
    for (const c of view.canvases) if (c && !placedCanvases.has(c)) c.style.visibility = 'hidden';
    this.showSelection();
  }

  showSelection() {
    const item = this.selected();
    const s = this.selection;
    this.$('selection').hidden = !item;
    if (!item) return;
    this.$('sel-name').textContent = s.gauge >= 0 ? `${item.module}!${item.gauge}${item.key ? ` (${item.key})` : ' (new)'}` : `[${item.section || 'new window'}] ${item.id}`;
    for (const f of ['x', 'y', 'width', 'height']) this.$(`sel-${f}`).value = item[f];
    this.$('window-fields').hidden = s.gauge >= 0;
    if (s.gauge < 0) {
      this.$('sel-title').value = item.title;
      this.$('sel-visible').checked = item.visible;
      this.$('sel-background').value = item.background;
    }
  }

  // Snaps a value (and its far edge and centre) to the guides within SNAP.
  snap(value, size, guides, grid) {
    let best = null;
    for (const offset of [0, size / 2, size]) {
      for (const g of guides) {
        const d = g - (value + offset);
        if (Math.abs(d) <= SNAP && (best === null || Math.abs(d) < Math.abs(best))) best = d;
      }
    }
    if (best !== null) return Math.round(value + best);
    return grid > 1 ? Math.round(value / grid) * grid : Math.round(value);
  }

  guides(wi, gi) {
    const xs = [], ys = [];
    const w = this.model.windows[wi];
    xs.push(0, w.width / 2, w.width);
    ys.push(0, w.height / 2, w.height);
    w.gauges.forEach((g, k) => {
      if (k === gi) return;
      xs.push(g.x, g.x + g.width / 2, g.x + g.width);
      ys.push(g.y, g.y + g.height / 2, g.y + g.height);
    });
    return { xs, ys };
  }

  // Press selects; a drag moves, a drag of the corner sizes (in the gauge's
  // shape unless Shift is held). One drag is one edit.
  boxInput(el, wi, gi) {
    el.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 || e.target !== el && !(e.target.classList.contains('edit-handle') || e.target.tagName === 'IMG')) return;
      e.preventDefault();
      e.stopPropagation();
      if (document.activeElement instanceof HTMLElement) document.activeElement.blur();  // the keys are the editor's
      const sizing = e.target.classList.contains('edit-handle');
      this.selection = { window: wi, gauge: gi };
      const start = clone(this.model);
      const item = () => (gi >= 0 ? this.model.windows[wi].gauges[gi] : this.model.windows[wi]);
      const from = { ...item() };
      const zoom = this.view.zoom || 1;
      const grid = Number(this.$('grid').value) || 0;
      const { xs, ys } = gi >= 0 ? this.guides(wi, gi) : { xs: [], ys: [] };
      const x0 = e.clientX, y0 = e.clientY;
      let moved = false;
      el.setPointerCapture(e.pointerId);
      const move = (ev) => {
        const dx = (ev.clientX - x0) / zoom, dy = (ev.clientY - y0) / zoom;
        if (!moved && Math.abs(dx) < 1 && Math.abs(dy) < 1) return;
        moved = true;
        const it = item();
        if (sizing) {
          let width = Math.max(1, this.snap(from.x + from.width + dx, 0, xs, grid) - from.x);
          let height = Math.max(1, this.snap(from.y + from.height + dy, 0, ys, grid) - from.y);
          if (gi >= 0 && !ev.shiftKey) height = Math.max(1, Math.round(width * it.bitmapHeight / it.bitmapWidth));
          it.width = width;
          it.height = height;
        } else {
          it.x = gi >= 0 ? Math.max(0, this.snap(from.x + dx, from.width, xs, grid)) : Math.round(from.x + dx);
          it.y = gi >= 0 ? Math.max(0, this.snap(from.y + dy, from.height, ys, grid)) : Math.round(from.y + dy);
        }
        this.placeBox(el, it, gi);
      };
      const up = () => {
        el.removeEventListener('pointermove', move);
        el.removeEventListener('pointerup', up);
        el.removeEventListener('pointercancel', up);
        if (moved && JSON.stringify(start) !== JSON.stringify(this.model)) {
          this.undos.push(start);
          this.redos = [];
          this.setDirty(true);
        }
        this.render();
      };
      el.addEventListener('pointermove', move);
      el.addEventListener('pointerup', up);
      el.addEventListener('pointercancel', up);
      this.render();
      // The render made new boxes: follow the pointer on the new one.
      const fresh = this.boxElement(wi, gi);
      if (fresh && fresh !== el) {
        fresh.setPointerCapture(e.pointerId);
        fresh.addEventListener('pointermove', move);
        fresh.addEventListener('pointerup', up);
        fresh.addEventListener('pointercancel', up);
        el = fresh;
      }
    });
  }

  boxElement(wi, gi) {
    const w = this.model.windows[wi];
    const layer = [...this.view.screen.querySelectorAll('.edit-layer')].find((l) => Number(l.dataset.window) === w.id);
    if (!layer) return null;
    return gi >= 0 ? layer.querySelectorAll(':scope > .edit-box')[gi] : layer;
  }

  // While dragging: the box, its canvas and the numbers follow at once.
  placeBox(el, it, gi) {
    if (gi >= 0) {
      Object.assign(el.style, { left: `${it.x}px`, top: `${it.y}px`, width: `${it.width}px`, height: `${it.height}px` });
      const c = it.index !== null && it.index !== undefined ? this.view.canvases[it.index] : null;
      if (c) Object.assign(c.style, { left: `${it.x}px`, top: `${it.y}px`, width: `${it.width}px`, height: `${it.height}px` });
    } else {
      const origin = this.view.origin || { left: 0, top: 0 };
      Object.assign(el.parentElement.style, { left: `${it.x - origin.left}px`, top: `${it.y - origin.top}px` });
    }
    for (const f of ['x', 'y', 'width', 'height']) this.$(`sel-${f}`).value = it[f];
  }
}
