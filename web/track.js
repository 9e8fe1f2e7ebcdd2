// The aircraft's track and its GPS plan over every flight map gauge: a
// canvas of its own above the gauge's, so the gauge's pixels stay the
// gauge's, sized as the page draws the gauge (its placement, the panel's
// zoom, the screen's density) and switched on and off beside the panel.
//
// The map is the gauge's own projection (common/flight_map.cpp and
// common/geo.cpp): heading up, the aircraft at (115, 130) of its 230 x 259
// design pixels, 200 metres a design pixel; north is metres along a
// meridian of 40 007 km, east a longitude's share of 40 075 km times the
// cosine of the aircraft's latitude. The surface's design pixels lie over
// its bitmap in the gauge, so the layer puts a waypoint where the gauge
// draws its circle. The positions and the plan come in the state messages
// ("gps" and "plan", each when it changed); the track is kept here.
import { scaledSide } from './drawing.js';

const MAP = { width: 230, height: 259, centreX: 115, centreY: 130, metresPerPixel: 200 };
const METRES_NORTH_PER_DEGREE = 40007000 / 360;
const METRES_EAST_PER_DEGREE = 40075000 / 360;  // on the equator
const TRACK_STEP = 30;       // metres between the points kept
const TRACK_POINTS = 6000;   // the most kept: about an hour at cruise
const RING = 8;              // bitmap pixels: around the gauge's own circle of 5
const TRACK_COLOUR = '#3cf';
const PLAN_COLOUR = '#f4c';
const ACTIVE_COLOUR = '#fe4';

// Metres east and north of `from` to `to` (degrees), as the map reckons them.
function offset(from, to) {
  let east = to.longitude - from.longitude;
  east -= 360 * Math.round(east / 360);
  return {
    east: east * METRES_EAST_PER_DEGREE * Math.cos((from.latitude * Math.PI) / 180),
    north: (to.latitude - from.latitude) * METRES_NORTH_PER_DEGREE,
  };
}

export class TrackLayer {
  constructor(view) {
    this.view = view;
    this.box = document.getElementById('track');
    this.on = this.box.checked;
    this.layers = [];     // {gauge, canvas, surface: {x, y, width, height}} per map gauge
    this.gps = null;      // the last "gps" of the state messages
    this.plan = [];
    this.points = [];     // the track: {latitude, longitude}
    this.time = null;
    this.flight = null;
    this.drawAsked = false;
    this.box.addEventListener('change', () => {
      this.on = this.box.checked;
      for (const l of this.layers) l.canvas.hidden = !this.on;
      this.redraw();
    });
  }

  // After the panel view was built: a layer over each flight map, above
  // its canvas and its mouse-area outline.
  build() {
    for (const l of this.layers) l.follow.disconnect();
    this.layers = [];
    const view = this.view;
    for (const g of view.gauges) {
      const art = view.art[g.index], canvas = view.canvases[g.index];
      if (!art || !canvas || g.gauge !== 'FlightMap') continue;
      const e = art.elements.find((el) => el.drawing_surface);
      const bitmap = e && art.bitmaps.get(e.bitmap);
      if (!bitmap) continue;
      const layer = document.createElement('canvas');
      layer.className = 'track-layer';
      layer.dataset.map = g.index;  // not data-gauge: that names the gauge's own canvas
      Object.assign(layer.style, { left: canvas.style.left, top: canvas.style.top, width: canvas.style.width, height: canvas.style.height });
      layer.hidden = !this.on;
      (canvas.areaLayer || canvas).after(layer);
      // The editor moves and sizes the gauge's canvas (and may put it in
      // another window) before the panel is built anew: the layer goes along.
      const follow = new MutationObserver(() => {
        for (const k of ['left', 'top', 'width', 'height', 'visibility']) layer.style[k] = canvas.style[k];
        if (layer.parentElement !== canvas.parentElement) canvas.after(layer);
      });
      follow.observe(canvas, { attributes: true, attributeFilter: ['style'] });
      this.layers.push({ gauge: g, canvas: layer, follow, surface: { x: e.position[0], y: e.position[1], width: bitmap.width, height: bitmap.height } });
    }
    this.resize();
  }

  // The page's zoom or density changed: the layers' pixels follow the gauges'.
  resize() {
    for (const l of this.layers) {
      const s = this.view.drawScale(l.gauge);
      const w = scaledSide(l.gauge.bitmapWidth, s), h = scaledSide(l.gauge.bitmapHeight, s);
      if (l.canvas.width !== w || l.canvas.height !== h) { l.canvas.width = w; l.canvas.height = h; }
    }
    this.redraw();
  }

  state(m) {
    // A restart (the clock going back) or another flight: a new track.
    if ((this.time !== null && m.time < this.time) || (this.flight !== null && m.flight !== this.flight)) this.points = [];
    this.time = m.time;
    this.flight = m.flight;
    if (m.plan) this.plan = m.plan;
    if (m.gps) {
      this.gps = m.gps;
      const last = this.points[this.points.length - 1];
      const moved = last ? offset(last, m.gps) : null;
      if (!last || Math.hypot(moved.east, moved.north) >= TRACK_STEP) {
        this.points.push({ latitude: m.gps.latitude, longitude: m.gps.longitude });
        if (this.points.length > TRACK_POINTS) this.points.splice(0, this.points.length - TRACK_POINTS);
      }
    }
    if (m.gps || m.plan) this.redraw();
  }

  // Where the map gauge puts a position, in its bitmap's pixels.
  place(layer, position) {
    const { east, north } = offset(this.gps, position);
    const h = (this.gps.heading * Math.PI) / 180;
    const c = Math.cos(h), s = Math.sin(h);
    const x = (east * c - north * s) / MAP.metresPerPixel, y = (-east * s - north * c) / MAP.metresPerPixel;
    const kx = layer.surface.width / MAP.width, ky = layer.surface.height / MAP.height;
    return { x: layer.surface.x + kx * (MAP.centreX + x), y: layer.surface.y + ky * (MAP.centreY + y) };
  }

  // The plan's waypoints the map draws, where it draws them, in the layer's
  // canvas pixels (for the tests and anyone reading the page).
  waypoints(gauge) {
    const layer = this.layers.find((l) => l.gauge.index === gauge);
    if (!layer || !this.gps) return [];
    const sx = layer.canvas.width / layer.gauge.bitmapWidth, sy = layer.canvas.height / layer.gauge.bitmapHeight;
    return this.plan.map((w, k) => ({ w, k })).filter(({ w }) => w.shown).map(({ w, k }) => {
      const p = this.place(layer, w);
      return { name: w.name, index: k, active: this.gps.legActive && k === this.gps.active, x: p.x * sx, y: p.y * sy };
    });
  }

  redraw() {
    if (this.drawAsked) return;
    this.drawAsked = true;
    requestAnimationFrame(() => { this.drawAsked = false; this.draw(); });
  }

  draw() {
    for (const layer of this.layers) {
      const canvas = layer.canvas;
      const ctx = canvas.getContext('2d');
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      if (!this.on || !this.gps) continue;
      // Bitmap pixels from here on, clipped to the map's screen.
      ctx.setTransform(canvas.width / layer.gauge.bitmapWidth, 0, 0, canvas.height / layer.gauge.bitmapHeight, 0, 0);
      const { x, y, width, height } = layer.surface;
      ctx.beginPath();
      ctx.rect(x + 1, y + 1, width - 2, height - 2);
      ctx.clip();
      ctx.lineJoin = 'round';
      ctx.lineCap = 'round';

      // The plan: legs between the waypoints the map draws, the active leg
      // (to the active waypoint, from the one before it or from the
      // aircraft) bright and wide, a ring around each waypoint and its name.
      const shown = this.plan.map((w, k) => ({ w, k, p: this.place(layer, w) })).filter(({ w }) => w.shown);
      ctx.setLineDash([4, 3]);
      ctx.strokeStyle = PLAN_COLOUR;
      ctx.lineWidth = 1.5;
      ctx.beginPath();
      shown.forEach(({ p }, k) => { if (k) ctx.lineTo(p.x, p.y); else ctx.moveTo(p.x, p.y); });
      ctx.stroke();
      ctx.setLineDash([]);
      const active = this.gps.legActive ? shown.findIndex(({ k }) => k === this.gps.active) : -1;
      if (active >= 0) {
        const to = shown[active].p, from = active > 0 ? shown[active - 1].p : this.place(layer, this.gps);
        ctx.beginPath();
        ctx.moveTo(from.x, from.y);
        ctx.lineTo(to.x, to.y);
        ctx.strokeStyle = ACTIVE_COLOUR;
        ctx.lineWidth = 2.5;
        ctx.stroke();
      }
      ctx.font = '9px sans-serif';
      ctx.textBaseline = 'middle';
      shown.forEach(({ w, p }, k) => {
        ctx.beginPath();
        ctx.arc(p.x, p.y, RING, 0, 2 * Math.PI);
        ctx.strokeStyle = k === active ? ACTIVE_COLOUR : PLAN_COLOUR;
        ctx.lineWidth = 1.5;
        ctx.stroke();
        ctx.fillStyle = k === active ? ACTIVE_COLOUR : PLAN_COLOUR;
        ctx.fillText(w.name, p.x + RING + 2, p.y);
      });

      // The track over the plan, up to where the aircraft is now.
      if (this.points.length) {
        ctx.beginPath();
        this.points.forEach((p, k) => {
          const q = this.place(layer, p);
          if (k) ctx.lineTo(q.x, q.y); else ctx.moveTo(q.x, q.y);
        });
        const here = this.place(layer, this.gps);
        ctx.lineTo(here.x, here.y);
        ctx.strokeStyle = TRACK_COLOUR;
        ctx.lineWidth = 2;
        ctx.stroke();
      }
    }
  }
}
