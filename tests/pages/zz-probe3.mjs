import fs from 'node:fs';
import puppeteer from 'puppeteer-core';
import { startHost, openWorkspace, waitForBoot } from './harness.js';
const busy = () => fs.readFileSync('/proc/stat', 'utf8').split('\n').filter((l) => /^cpu1[234] /.test(l))
  .reduce((s, l) => { const f = l.split(/\s+/).slice(1).map(Number); return s + f.reduce((a, b) => a + b, 0) - f[3] - f[4]; }, 0) / 100;
const { endpoint } = JSON.parse(fs.readFileSync(process.env.STATE, 'utf8'));
const mode = process.argv[2];
const host = await startHost();
const connection = await puppeteer.connect({ browserWSEndpoint: endpoint, networkEnabled: false, defaultViewport: { width: 1280, height: 820 } });
const context = mode === 'default' ? connection.defaultBrowserContext() : await connection.createBrowserContext();
const t0 = busy();
const times = [];
for (let i = 0; i < 8; ++i) {
  const s = performance.now();
  const { page } = await openWorkspace(context, host);
  await waitForBoot(page, { views: process.argv[3] !== 'noviews' });
  times.push((performance.now() - s).toFixed(0));
  await page.close();
}
console.log(mode, 'cpu', (busy() - t0).toFixed(2), 'boots', times.join(' '));
if (mode !== 'default') await context.close();
await connection.disconnect();
await host.stop();
