// The panel workbench page. ?window=ID shows that window alone (a tablet as
// the radio stack); ?scale=1|2 picks the density the server paints drawing
// surfaces (and, with ?draw=server, its pictures) at (default: the
// screen's); ?size=fit|1|2 how large the panel is shown (default: fitting
// the page); ?draw=server shows the server's pictures instead of drawing
// the gauges on the page; ?motion=updates shows every needle where an
// update put it (no easing between updates: for tests and recordings).
import { Connection } from './connection.js';
import { GaugeArt } from './drawing.js';
import { PanelView } from './panel.js';
import { Sidebar } from './sidebar.js';
import { Editor } from './editor.js';
import { Plots } from './plots.js';
import { TrackLayer } from './track.js';

const params = new URLSearchParams(location.search);
const alone = params.has('window') ? Number(params.get('window')) : null;
let scale = params.has('scale') ? Number(params.get('scale')) : (devicePixelRatio >= 1.5 ? 2 : 1);
if (scale !== 1 && scale !== 2) scale = 1;
if (alone !== null) document.body.classList.add('alone');
const size = ['fit', '1', '2'].includes(params.get('size')) ? params.get('size') : 'fit';
const draw = params.get('draw') === 'server' ? 'server' : 'page';
const motion = params.get('motion') === 'updates' ? 'updates' : 'ease';

// Each gauge's art, fetched once per description (the browser keeps the
// answers under their tags); what arrives while it loads waits in order.
const arts = new Map();  // `${index} ${serial}` -> Promise<GaugeArt>
// With nothing waiting, a message is taken at once (a frame's answer to a
// press is then drawn in the frame that reads it).
let inOrder = Promise.resolve();
let waiting = 0;
const later = (f) => {
  if (waiting === 0) {
    let result;
    try {
      result = f();
    } catch (e) {
      console.error(e);
      return;
    }
    if (!(result instanceof Promise)) return;
    waiting++;
    inOrder = result.catch((e) => console.error(e)).finally(() => { waiting--; });
    return;
  }
  waiting++;
  inOrder = inOrder.then(f).catch((e) => console.error(e)).finally(() => { waiting--; });
};
const artOf = (g) => {
  const key = `${g.index} ${g.serial}`;
  if (!arts.has(key)) arts.set(key, GaugeArt.load(g.index, g.serial));
  return arts.get(key);
};

// What the sidebar and the charts show of a state waits for the frame that
// draws the gauges to have been made (in order, each state once).
const besideQueue = [];
const beside = (f) => {
  besideQueue.push(f);
  if (besideQueue.length > 1) return;
  setTimeout(() => {
    for (const g of besideQueue.splice(0)) {
      try {
        g();
      } catch (e) {
        console.error(e);
      }
    }
  }, 0);
};

let resolveReady;
const workbench = {
  ready: new Promise((r) => { resolveReady = r; }),
  panel: null,
  state: null,
  closed: null,
};
window.workbench = workbench;

// The connection's word stands until the next state's clock.
const status = (text) => {
  sidebar.statusText = null;
  document.getElementById('status').textContent = text;
};
const notice = (text) => {
  const n = document.getElementById('notice');
  n.textContent = text;
  n.hidden = false;
  setTimeout(() => { n.hidden = true; }, 4000);
};

const connection = new Connection(
  (m, bytes) => {
    switch (m.type) {
      case 'panel':
        workbench.panelBytes = bytes;  // as it came (the page adds to what it keeps)
        later(async () => {
          // Fetched with the server's pictures too: the areas come from the descriptions.
          const loaded = [];
          await Promise.all(m.gauges.filter((g) => g.open).map(async (g) => { loaded[g.index] = await artOf(g); }));
          workbench.panel = m;
          // A build without the server's pictures draws on the page (and says so).
          if (m.drawsPictures === false) view.pageDraws = true;
          view.build(m, loaded);
          track.build();
          plots.panel(m);
          if (alone !== null && !m.windows.some((w) => w.id === alone)) notice(`the panel has no window ${alone}`);
          sidebar.panel(m);
          editor.panelArrived(m);
        });
        break;
      case 'frame': later(() => view.frame(m)); break;
      case 'state':
        later(() => {
          workbench.state = m;
          for (const [id, shown] of Object.entries(m.windows || {})) view.showWindow(Number(id), shown);
          view.markStopped(m.stopped || []);
          track.state(m);
          beside(() => {
            sidebar.state(m);
            plots.state(m);
          });
          resolveReady();
        });
        break;
      case 'tooltip': later(() => view.tooltipAnswer(m)); break;
      case 'recording': sidebar.recordingAnswer(m); break;
      case 'notice': notice(m.text); break;
      case 'saved': editor.savedAnswer(m); break;
      case 'panelError': notice(`the panel file has a mistake: ${m.text}`); break;
      default: break;
    }
  },
  (gauge, image) => later(() => view.picture(gauge, image)),
  status,
  (gauge, element, bitmap) => later(() => view.surface(gauge, element, bitmap)),
);
const view = new PanelView(document.getElementById('panel'), document.getElementById('tooltip'), connection,
  { alone, size, draw, motion, density: scale });
const sidebar = new Sidebar(connection, view);
const editor = new Editor(connection, view);
const plots = new Plots();
const track = new TrackLayer(view);
view.onLayout = () => track.resize();
workbench.plots = plots;
workbench.track = track;
workbench.editor = editor;
workbench.view = view;
workbench.sidebar = sidebar;
workbench.connection = connection;

const scaleBox = document.getElementById('scale');
scaleBox.value = String(scale);
scaleBox.addEventListener('change', () => {
  scale = Number(scaleBox.value);
  view.density = scale;
  connection.send({ type: 'scale', scale });
});
const sizeBox = document.getElementById('size');
sizeBox.value = size;
sizeBox.addEventListener('change', () => view.setSize(sizeBox.value));
connection.open(() => ({ type: 'hello', scale, draw }));

// The help panel of the page's keys and gestures: the Help button or "?"
// opens and closes it, Escape closes it. Keys typed into a field are the
// field's.
const help = document.getElementById('help');
const helpButton = document.getElementById('help-button');
const showHelp = (on) => {
  help.hidden = !on;
  helpButton.setAttribute('aria-expanded', String(on));
};
helpButton.addEventListener('click', () => showHelp(help.hidden));
document.getElementById('help-close').addEventListener('click', () => showHelp(false));
document.addEventListener('keydown', (e) => {
  if (e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement || e.target instanceof HTMLSelectElement) return;
  if (e.key === '?') { showHelp(help.hidden); e.preventDefault(); }
  else if (e.key === 'Escape' && !help.hidden) showHelp(false);
});
