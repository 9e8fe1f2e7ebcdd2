// Beside the panel: the simulator's controls, the window menu, failures,
// the key-event log, the variables (editable), recording as a test.
import { showValue, readValue, isCoded } from './values.js';

const $ = (id) => document.getElementById(id);
const FIELD_PERIOD = 200;  // ms: the value fields are written at most this often

export class Sidebar {
  constructor(connection, view) {
    this.connection = connection;
    this.view = view;
    this.variables = new Map();  // token -> {info, row, input}
    this.eventNames = {};
    this.recording = false;
    this.replaying = false;
    this.lastScript = null;
    this.events = [];
    this.fieldsWritten = -Infinity;  // when the value fields were last written
    this.fieldsTimer = null;
    this.statusText = null;          // the status line's clock, to be written
    $('pause').addEventListener('change', (e) => connection.send({ type: 'pause', on: e.target.checked }));
    $('rate').addEventListener('change', (e) => connection.send({ type: 'rate', value: Number(e.target.value) }));
    $('restart').addEventListener('click', () => connection.send({ type: 'restart' }));
    $('flight').addEventListener('change', (e) => connection.send({ type: 'flight', name: e.target.value }));
    $('overlay').addEventListener('change', (e) => view.setOverlay(e.target.checked));
    $('record').addEventListener('click', () => connection.send({ type: 'record', on: !this.recording }));
    view.onReadout = (r) => this.readout(r);
    $('filter').addEventListener('input', (e) => this.filter(e.target.value));
  }

  panel(m) {
    this.last = null;
    this.eventNames = m.eventNames || {};
    const flight = $('flight');
    flight.textContent = '';
    for (const f of m.flights) flight.append(new Option(f, f, false, f === m.flight));
    const windows = $('windows');
    windows.textContent = '';
    for (const w of m.windows) {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.dataset.window = w.id;
      box.checked = w.shown;
      box.addEventListener('change', () => this.connection.send({ type: 'window', id: w.id, shown: box.checked }));
      label.append(box, ` ${w.title} (${w.id})`);
      windows.append(label);
    }
    const failures = $('failures');
    failures.textContent = '';
    for (const key of m.failureKeys) {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.dataset.failure = key;
      box.addEventListener('change', () => this.connection.send({ type: 'failure', key, on: box.checked }));
      const derived = document.createElement('span');
      derived.className = 'derived';
      derived.textContent = ' by the aircraft';
      derived.style.fontStyle = 'italic';
      derived.style.opacity = '0.7';
      derived.hidden = true;
      label.append(box, ` ${(m.failureNames || {})[key] || 'failure'} (${key})`, derived);
      failures.append(label);
    }
    const body = $('variables').tBodies[0];
    body.textContent = '';
    this.variables.clear();
    for (const v of m.variables) this.addVariable(v);
    this.filter($('filter').value);
  }

  // A variable's row: token, name, unit and its value, typed by hand. A token
  // a gauge reads that the aircraft does not simulate has no name or unit:
  // it is marked so, reads as 0 until set, and is set here as any other.
  addVariable(v) {
    const body = $('variables').tBodies[0];
    const row = body.insertRow();
    row.dataset.token = v.token;
    const simulated = v.simulated !== false;
    const label = simulated ? v.name : `token ${v.token}`;
    row.insertCell().textContent = v.token;
    const name = row.insertCell();
    name.textContent = simulated ? v.name : 'read, not simulated';
    name.title = name.textContent;
    const unit = row.insertCell();
    unit.textContent = v.unit;
    unit.title = v.unit;
    unit.className = 'unit';
    if (!simulated) {
      row.classList.add('unsimulated');
      row.title = 'A gauge reads this variable and the aircraft stand-in does not simulate it: it reads as 0 until set here.';
      name.style.fontStyle = 'italic';
      name.style.opacity = '0.7';
    }
    const input = document.createElement('input');
    input.dataset.token = v.token;
    if (isCoded(v)) input.classList.add('coded');
    // A text that is no value of the variable is refused where it was
    // typed, with the reason; nothing is sent.
    input.addEventListener('change', () => {
      const read = readValue(v, input.value);
      const note = $('variable-note');
      if (read.refused !== undefined) {
        input.setAttribute('aria-invalid', 'true');
        input.title = read.refused;
        note.textContent = `${label}: ${read.refused}`;
        note.hidden = false;
        return;
      }
      input.removeAttribute('aria-invalid');
      input.title = '';
      note.hidden = true;
      this.connection.send({ type: 'set', token: v.token, value: read.value });
      input.blur();
    });
    row.insertCell().append(input);
    const info = { ...v, name: simulated ? v.name : 'read, not simulated' };
    this.variables.set(v.token, { info, row, input, value: null });
    return row;
  }

  filter(text) {
    const t = text.trim().toLowerCase();
    for (const { info, row } of this.variables.values())
      row.hidden = t !== '' && !info.name.toLowerCase().includes(t) && String(info.token) !== t;
  }

  state(m) {
    // Controls follow the server when its state changes, so that a state
    // sent before a click was taken does not undo the click.
    const last = this.last || {};
    if (last.paused !== m.paused) $('pause').checked = m.paused;
    if (last.rate !== m.rate) $('rate').value = String(m.rate);
    if (last.flight !== m.flight) $('flight').value = m.flight;
    // A failure a person set can be repaired here; one the aircraft works
    // out from its state (no power on the bus) is ticked, cannot be
    // unticked, and says so.
    const set = m.failures_set || m.failures;
    const failures = `${m.failures.join(' ')}/${set.join(' ')}`;
    if (last.failures !== failures)
      for (const box of document.querySelectorAll('#failures input')) {
        const key = Number(box.dataset.failure);
        const derived = m.failures.includes(key) && !set.includes(key);
        box.checked = m.failures.includes(key);
        box.disabled = derived;
        box.title = derived ? 'worked out by the aircraft from its state' : '';
        box.parentElement.querySelector('.derived').hidden = !derived;
      }
    this.last = { paused: m.paused, rate: m.rate, flight: m.flight, failures };
    this.statusText = `${m.flight}: ${m.time.toFixed(1)} s${m.paused ? ', paused' : ''}`;
    // Tokens the gauges have read since that the aircraft does not simulate.
    let added = false;
    for (const token of m.unsimulated || [])
      if (!this.variables.has(token)) {
        this.addVariable({ token, name: '', unit: '', integer: false, simulated: false });
        added = true;
      }
    if (added) this.filter($('filter').value);
    for (const [token, value] of Object.entries(m.values || {})) {
      const v = this.variables.get(Number(token));
      if (v) v.value = value;
    }
    this.writeFieldsSoon();
    for (const [id, shown] of Object.entries(m.windows || {})) {
      const box = document.querySelector(`#windows input[data-window="${id}"]`);
      if (box && box.checked !== shown) box.checked = shown;
    }
    const list = $('events');
    for (const e of m.events || []) {
      this.events.push(e);
      const item = document.createElement('li');
      const name = e.name || this.eventNames[e.id] || (e.known ? '' : 'unknown');
      item.textContent = `${e.time.toFixed(2)} s  ${e.id} ${name} ${e.value}`;
      list.prepend(item);
      while (list.children.length > 200) list.lastChild.remove();
    }
  }

  // The value fields and the clock in the status line follow the state at
  // most FIELD_PERIOD apart, and always to the latest: a field written lays
  // the sidebar out and paints it again in the frame that draws the gauges,
  // and at every update that frame grew long enough to hold a press back by
  // most of a frame. Digits changing faster cannot be read anyway.
  writeFieldsSoon() {
    if (this.fieldsTimer !== null) return;
    const wait = this.fieldsWritten + FIELD_PERIOD - performance.now();
    if (wait <= 0) return this.writeFields();
    this.fieldsTimer = setTimeout(() => {
      this.fieldsTimer = null;
      this.writeFields();
    }, wait);
  }

  writeFields() {
    this.fieldsWritten = performance.now();
    if (this.statusText && $('status').textContent !== this.statusText) $('status').textContent = this.statusText;
    this.statusText = null;
    for (const v of this.variables.values()) {
      if (v.value === null || v.value === undefined || document.activeElement === v.input || v.input.getAttribute('aria-invalid') === 'true') continue;
      // Written only when its text changes.
      const text = showValue(v.info, v.value);
      if (v.input.value !== text) v.input.value = text;
      // A coded value shows the number it is too.
      if (isCoded(v.info) && typeof v.value === 'number') {
        const title = `${v.value} (0x${v.value.toString(16).toUpperCase()})`;
        if (v.input.title !== title) v.input.title = title;
      }
    }
  }

  // The window pixel under the pointer, as a script's click, drag-along and
  // hold take it (null: the pointer is on no window).
  readout(r) {
    const out = $('readout');
    if (!r) { out.textContent = '–'; delete out.dataset.window; return; }
    out.textContent = `window ${r.window}, x ${r.x}, y ${r.y}${r.gauge ? ` (${r.gauge})` : ''}`;
    Object.assign(out.dataset, { window: r.window, x: r.x, y: r.y });
  }

  recordingAnswer(m) {
    this.recording = m.on;
    $('record').textContent = m.on ? 'Stop and export' : 'Start recording';
    const status = $('record-status');
    if (m.replaying) {
      this.replaying = true;
      status.textContent = 'replaying the recording on a panel of its own, for what each command prints…';
      return;
    }
    if (m.script === undefined) {
      if (m.on) status.textContent = 'recording: the flight started again from its start';
      return;
    }
    this.replaying = false;
    status.textContent = 'save the script in the panel file\'s folder (its first lines say how to check it)';
    this.lastScript = m.script;
    const area = $('script');
    area.value = m.script;
    area.hidden = false;
    const link = $('download');
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([m.script], { type: 'text/plain' }));
    link.hidden = false;
  }
}
