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

export async function startServer(extra = []) {
  const child = spawn(panelhost, ['serve', '--port', '0', '--gauges', modules, ...extra], { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`panelhost serve did not start: ${errors}`)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/[^\s]+\//);
      if (m) { clearTimeout(timer); resolve(m[0]); }
    });
    child.on('exit', (code) => reject(new Error(`panelhost serve ended (${code}): ${errors}`)));
  });
  return { url, child, stop: () => new Promise((r) => { child.once('exit', r); child.kill('SIGTERM'); }) };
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
