// The workbench as a person sees it, at 2x: the shipped newer panel fitted
// to a 1280x800 page of device scale factor 2, the demo flight flown to the
// climb after take-off (at time rate 8) and paused there. Writes OUT.png
// (straight from Chromium; scripts/screenshot makes it small).
import { startServer, launch, openPage, settle } from '../tests/browser/harness.mjs';

const out = process.argv[2];
if (!out) throw new Error('usage: node scripts/screenshot.mjs OUT.png');
const server = await startServer();
const browser = await launch();
try {
  const page = await openPage(browser, server.url, { scale: 2, viewport: { width: 1280, height: 800 } });
  await page.evaluate(() => window.workbench.connection.send({ type: 'rate', value: 8 }));
  await page.waitForFunction(() => window.workbench.state.time >= 75, null, { timeout: 30000, polling: 200 });
  await page.check('#pause');
  await page.evaluate(() => window.workbench.connection.send({ type: 'rate', value: 1 }));
  await page.waitForFunction(() => window.workbench.state.paused && window.workbench.state.rate === 1);
  await page.waitForTimeout(1000);
  await settle(page);
  await page.screenshot({ path: out });
} finally {
  await browser.close();
  await server.stop();
}
