import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { pageTestSwitches } from './browser_arguments.js';
import { startHost, openWorkspace, waitForBoot } from './harness.js';
const busy = () => fs.readFileSync('/proc/stat', 'utf8').split('\n').filter((l) => /^cpu1[234] /.test(l))
  .reduce((s, l) => { const f = l.split(/\s+/).slice(1).map(Number); return s + f.reduce((a, b) => a + b, 0) - f[3] - f[4]; }, 0) / 100;
const extra = process.argv.slice(2);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'probe-'));
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, networkEnabled: false,
  args: [...pageTestSwitches, `--user-data-dir=${profile}`, ...extra], defaultViewport: { width: 1280, height: 820 } });
const host = await startHost();
const context = await browser.createBrowserContext();
const t0 = busy();
const times = [];
for (let i = 0; i < 8; ++i) {
  const s = performance.now();
  const { page } = await openWorkspace(context, host);
  await waitForBoot(page);
  times.push((performance.now() - s).toFixed(0));
  await page.close();
}
console.log(extra.join(' ') || 'plain', 'cpu', (busy() - t0).toFixed(2), 'boots', times.join(' '));
await browser.close();
await host.stop();
