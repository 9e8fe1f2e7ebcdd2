// Starts `panelhost serve` on a free loopback port and Debian's Chromium
// (found on PATH, or CHROMIUM) driven by playwright-core; no browser is
// downloaded.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const build = process.env.PANEL_BUILD || path.join(root, 'build/linux-x64');
export const panelhost = path.join(build, 'bin/panelhost');
export const modules = path.join(build, 'modules');
export const artefacts = path.join(build, 'browser_results');

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (existsSync(p)) return p;
    }
  }
  throw new Error('chromium is not on PATH (set CHROMIUM to its path)');
}

// command: the program and its first words (default: this build's
// panelhost; a Windows one under Wine: tests/wine/run BITS PREFIX
// panelhost.exe), gauges its modules folder. A Windows server under Wine
// ends on SIGTERM without a handler of its own (endsBySignal). wrap: a
// program and its arguments that run the command (the benchmark's taskset),
// which must exec it in place so that child.pid is the server's.
export async function startServer(extra = [], { command = [panelhost], gauges = modules, endsBySignal = false, wrap = [] } = {}) {
  const program = [...wrap, ...command];
  const child = spawn(program[0], [...program.slice(1), 'serve', '--port', '0',
    ...(extra.includes('--gauges') ? [] : ['--gauges', gauges]), ...extra], { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  // It prints http://HOST:PORT/, and ?token=... when it has one.
  const [url, token] = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`panelhost serve did not start: ${errors}`)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/(http:\/\/\S+\/)(?:\?token=(\S+))?\n/);
      if (m) { clearTimeout(timer); resolve([m[1], m[2] ?? null]); }
    });
    child.on('exit', (code) => reject(new Error(`panelhost serve ended (${code}): ${errors}`)));
  });
  // Stopping it is a clean exit (status 0) without a word from a sanitizer
  // (a sanitizer build's report), or the test fails with what it said.
  const stop = () => new Promise((resolve, reject) => {
    child.once('exit', (code, signal) => {
      const bySignal = endsBySignal && (signal === 'SIGTERM' || code === 143);
      if (code !== 0 && !bySignal) reject(new Error(`panelhost serve ended with ${code ?? signal}: ${errors}`));
      else if (/Sanitizer|runtime error:/.test(errors)) reject(new Error(`a sanitizer report: ${errors}`));
      else resolve();
    });
    child.kill('SIGTERM');
  });
  return { url, token, child, stop, errors: () => errors };
}

export async function launch() {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumPath(), args, headless: true });
}

// A page open on the workbench, its pictures arrived.
export async function openPage(browser, url, { scale = 1, query = '', viewport = { width: 1900, height: 1300 } } = {}) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: scale });
  const page = await context.newPage();
  page.on('pageerror', (e) => { throw e; });
  await page.goto(`${url}${query}`);
  await page.waitForFunction(() => window.workbench && window.workbench.state && window.workbench.panel);
  return page;
}

export function run(file, args) {
  return execFileSync(file, args, { encoding: 'utf8' });
}

// The gauge's canvas pixels (straight RGBA) as the page shows them.
export async function canvasPixels(page, gauge) {
  const { width, height, data } = await page.evaluate((g) => {
    const c = document.querySelector(`canvas[data-gauge="${g}"]`);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height);
    let s = '';
    for (let i = 0; i < d.data.length; i += 0x8000) s += String.fromCharCode(...d.data.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, data: btoa(s) };
  }, gauge);
  return { width, height, pixels: new Uint8Array(Buffer.from(data, 'base64')) };
}

// Waits until no picture has arrived for quiet milliseconds.
export async function settle(page, quiet = 400, limit = 10000) {
  const start = Date.now();
  let last = await page.evaluate(() => window.workbench.view.pictures);
  let since = Date.now();
  while (Date.now() - start < limit) {
    await page.waitForTimeout(100);
    const now = await page.evaluate(() => window.workbench.view.pictures);
    if (now !== last) { last = now; since = Date.now(); } else if (Date.now() - since >= quiet) return;
  }
}

export async function json(url) {
  const r = await fetch(url);
  if (!r.ok) throw new Error(`${url}: ${r.status}`);
  return r.json();
}

// The index of the first gauge of that name.
export async function gaugeIndex(page, name) {
  return page.evaluate((n) => window.workbench.panel.gauges.find((g) => g.gauge === n).index, name);
}

// A point of the gauge's bitmap, in page coordinates.
export async function pagePoint(page, gauge, x, y) {
  return page.evaluate(([g, x, y]) => {
    const c = document.querySelector(`canvas[data-gauge="${g}"]`);
    c.scrollIntoView({ block: 'center', inline: 'center' });
    const r = c.getBoundingClientRect();
    const info = window.workbench.panel.gauges[g];
    return { x: r.left + ((x + 0.5) * r.width) / info.bitmapWidth, y: r.top + ((y + 0.5) * r.height) / info.bitmapHeight };
  }, [gauge, x, y]);
}
