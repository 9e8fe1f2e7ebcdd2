// Strip charts of the variables, beside their list: pick any variable and a
// small chart of it over the last minutes of the flight stacks under the
// others (each its own scale: a throttle's 16383 and a pitch's degrees do
// not share an axis), flight time along the bottom. The page keeps a
// bounded history of every variable from the state messages, so a chart
// picked late shows the minutes before it too; a paused flight stops the
// charts (its time stands), a restart or another flight clears them.
// Frequencies and codes plot as the list shows them (COM 122.80 as 122.8).
// Drawn by uPlot (vendor/, installed from the page's lockfile); without it
// the section says how to install it and the rest of the page works on.
import { plotValue, showValue } from './values.js';

const UPLOT = './vendor/node_modules/uplot/dist/uPlot.esm.js';
const UPLOT_CSS = './vendor/node_modules/uplot/dist/uPlot.min.css';
const SAMPLE_GAP = 0.05;   // flight seconds: closer samples replace the last one
const CAPACITY = 6400;     // samples kept: five minutes at the closest
const CHART_HEIGHT = 90;   // CSS pixels of plot area
const REDRAW_MS = 100;     // the charts are drawn at most ten times a second
const AXIS_FONT = '10px system-ui, sans-serif';
const COLOURS = ['#4cf', '#fc4', '#f6a', '#8e6', '#c9f', '#f84', '#6dd', '#ddd'];

const $ = (id) => document.getElementById(id);

// Every variable's values at the last CAPACITY sample times, oldest first
// from `start` round the ring.
class History {
  constructor(tokens) {
    this.tokens = tokens;
    this.times = new Float64Array(CAPACITY);
    this.values = new Map(tokens.map((t) => [t, new Float64Array(CAPACITY)]));
    this.clear();
  }

  clear() {
    this.start = 0;
    this.count = 0;
    this.kept = -Infinity;  // the flight time of the last sample appended
  }

  // The values now (token -> number or null) at flight time t.
  add(t, now) {
    let at;
    if (this.count && t - this.kept < SAMPLE_GAP) {
      at = (this.start + this.count - 1) % CAPACITY;  // too close: the last sample moves on
    } else {
      if (this.count === CAPACITY) this.start = (this.start + 1) % CAPACITY;
      else this.count++;
      at = (this.start + this.count - 1) % CAPACITY;
      this.kept = t;
    }
    this.times[at] = t;
    for (const [token, column] of this.values) column[at] = now.get(token) ?? NaN;
  }

  first() { return this.count ? this.times[this.start] : null; }
  last() { return this.count ? this.times[(this.start + this.count - 1) % CAPACITY] : null; }

  // The times and values of one variable from flight time `from` on, as
  // they came (NaN: none).
  series(token, from) {
    const column = this.values.get(token);
    const times = [], values = [];
    for (let k = 0; k < this.count; k++) {
      const at = (this.start + k) % CAPACITY;
      if (this.times[at] < from) continue;
      times.push(this.times[at]);
      values.push(column[at]);
    }
    return [times, values];
  }
}

export class Plots {
  constructor() {
    this.root = $('plots');
    this.pick = $('plot-pick');
    this.spanBox = $('plot-span');
    this.note = $('plot-note');
    this.span = Number(this.spanBox.value);
    this.infos = new Map();    // token -> variable info
    this.now = new Map();      // token -> its value now (NaN: none)
    this.charts = new Map();   // token -> {uplot, box, colour}
    this.picked = [];          // tokens, in the order picked
    this.history = null;
    this.flight = null;
    this.drawAsked = false;
    this.lastDraw = 0;
    this.uPlot = null;
    import(UPLOT).then((m) => {
      this.uPlot = m.default;
      const link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = UPLOT_CSS;
      document.head.append(link);
      for (const token of this.picked) this.makeChart(token);
    }).catch(() => {
      this.note.textContent = 'The charts need uPlot, which is not installed: run bash scripts/setup run.';
      this.note.hidden = false;
    });
    this.pick.addEventListener('change', () => {
      const token = Number(this.pick.value);
      this.pick.value = '';
      if (this.infos.has(token)) this.add(token);
    });
    this.spanBox.addEventListener('change', () => { this.span = Number(this.spanBox.value); this.redraw(); });
    new ResizeObserver(() => this.resize()).observe(this.root);
  }

  // The panel's variables: the picker offers each; charts of variables the
  // panel still has stay.
  panel(m) {
    const tokens = m.variables.map((v) => v.token);
    const same = this.history && tokens.length === this.history.tokens.length &&
      tokens.every((t, k) => t === this.history.tokens[k]);
    this.infos = new Map(m.variables.map((v) => [v.token, v]));
    if (!same) this.history = new History(tokens);
    this.pick.textContent = '';
    this.pick.append(new Option('Plot a variable…', ''));
    for (const v of m.variables) {
      const option = new Option(`${v.token} ${v.name}`, String(v.token));
      option.disabled = this.picked.includes(v.token);
      this.pick.append(option);
    }
    for (const token of [...this.picked]) if (!this.infos.has(token)) this.remove(token);
  }

  state(m) {
    if (!this.history) return;
    // A restart (the clock going back) or another flight starts afresh.
    const last = this.history.last();
    if ((last !== null && m.time < last) || (this.flight !== null && m.flight !== this.flight)) this.history.clear();
    this.flight = m.flight;
    for (const [token, value] of Object.entries(m.values || {}))
      this.now.set(Number(token), typeof value === 'number' ? value : NaN);
    this.history.add(m.time, this.now);
    if (this.picked.length) this.redraw();
  }

  add(token) {
    if (this.picked.includes(token)) return;
    this.picked.push(token);
    const option = this.pick.querySelector(`option[value="${token}"]`);
    if (option) option.disabled = true;
    if (this.uPlot) this.makeChart(token);
  }

  remove(token) {
    this.picked = this.picked.filter((t) => t !== token);
    const chart = this.charts.get(token);
    if (chart) {
      chart.uplot.destroy();
      chart.box.remove();
      this.charts.delete(token);
    }
    const option = this.pick.querySelector(`option[value="${token}"]`);
    if (option) option.disabled = false;
  }

  makeChart(token) {
    if (this.charts.has(token)) return;
    const info = this.infos.get(token);
    const colour = COLOURS[this.picked.indexOf(token) % COLOURS.length];
    const box = document.createElement('div');
    box.className = 'plot';
    box.dataset.token = token;
    const head = document.createElement('div');
    head.className = 'plot-head';
    const name = document.createElement('span');
    name.textContent = `${info.name}`;
    name.title = `${info.token}: ${info.unit}`;
    name.style.color = colour;
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'plot-remove';
    close.textContent = '×';
    close.title = `stop plotting ${info.name}`;
    close.addEventListener('click', () => this.remove(token));
    head.append(name, close);
    box.append(head);
    this.root.append(box);
    // The legend reads the value under the pointer, else the latest, in the
    // list's own form.
    const shown = (u, v, s, idx) => {
      const raw = idx == null ? this.now.get(token) : this.charts.get(token)?.raw[idx];
      return raw === undefined || Number.isNaN(raw) ? '–' : showValue(info, raw);
    };
    const opts = {
      width: this.width(),
      height: CHART_HEIGHT + 30,
      cursor: { sync: { key: 'plots' }, drag: { x: false, y: false } },
      legend: { live: true },
      scales: {
        x: { time: false, range: () => this.range() },
        // A value that stands still sits in the middle of a small range.
        y: { range: (u, min, max) => (min === max ? [min - Math.max(1, Math.abs(min) * 0.01), max + Math.max(1, Math.abs(max) * 0.01)] : this.uPlot.rangeNum(min, max, 0.1, true)) },
      },
      series: [
        { label: 'time', value: (u, v, s, idx) => { const t = idx == null ? this.history?.last() : v; return t == null ? '' : `${t.toFixed(1)} s`; } },
        { label: info.unit.length > 22 ? `${info.unit.slice(0, 21)}…` : info.unit, stroke: colour, width: 1.5, value: shown, points: { show: false } },
      ],
      axes: [
        { stroke: '#9ab', font: AXIS_FONT, grid: { stroke: '#3a3a3a', width: 1 }, ticks: { stroke: '#555', width: 1 }, size: 24,
          values: (u, splits) => splits.map((s) => `${Math.round(s)}`) },
        // As wide as its longest label, six characters at least: the plots line up.
        { stroke: '#9ab', font: AXIS_FONT, grid: { stroke: '#3a3a3a', width: 1 }, ticks: { stroke: '#555', width: 1 },
          size: (u, values) => 14 + 7 * Math.max(6, ...(values || []).map((v) => String(v).length)) },
      ],
    };
    const chart = { uplot: null, box, colour, raw: [] };
    this.charts.set(token, chart);
    chart.uplot = new this.uPlot(opts, this.data(token), box);
  }

  // The x range: the span up to the latest time, or from the first sample
  // while the history is shorter than the span (ten seconds at least).
  range() {
    const now = this.history?.last() ?? 0;
    const first = this.history?.first() ?? now;
    const from = Math.max(first, now - this.span);
    return [from, Math.max(now, from + 10)];
  }

  // What the chart of token plots: the times, and the values as numbers
  // in the list's form (the values as they came kept for its legend).
  data(token) {
    const info = this.infos.get(token);
    const [times, raw] = this.history ? this.history.series(token, (this.history.last() ?? 0) - this.span) : [[], []];
    const chart = this.charts.get(token);
    if (chart) chart.raw = raw;
    return [times, raw.map((v) => plotValue(info, v))];
  }

  width() { return Math.max(120, this.root.clientWidth || 320); }

  resize() {
    for (const { uplot } of this.charts.values()) uplot.setSize({ width: this.width(), height: CHART_HEIGHT + 30 });
  }

  redraw() {
    if (this.drawAsked) return;
    this.drawAsked = true;
    const wait = Math.max(0, REDRAW_MS - (performance.now() - this.lastDraw));
    setTimeout(() => requestAnimationFrame(() => {
      this.drawAsked = false;
      this.lastDraw = performance.now();
      for (const [token, { uplot }] of this.charts) uplot.setData(this.data(token));
    }), wait);
  }
}
