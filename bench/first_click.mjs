// The time of the first click after a start against a later one, in the real window under
// Xvfb and in Chromium through the page test host. A click on "Tasks" is timed in the page
// from the click to the first frame painted with the task list; the first comes `delay`
// milliseconds after the start-up's end, with no move of the pointer before it (as a click
// that lands right away, or a key press), and the later one after a way back to Home.
//
//   node --experimental-websocket bench/first_click.mjs --program build/src/tovik --host build/tests/pages/page-test-host \
//        [--starts 5] [--delays 0,1000]
//
// Prints one line per environment and delay: the first clicks' times and the later ones'.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';

import { connectInspector, freePort, until } from '../tests/pages/webkit-inspector.js';

const { values } = parseArgs({
  options: {
    program: { type: 'string' },
    host: { type: 'string' },
    starts: { type: 'string', default: '5' },
    delays: { type: 'string', default: '0,1000' },
  },
});
const starts = Number(values.starts);
const delays = values.delays.split(',').map(Number);

// In the page: clicks the navigation's "Tasks" (or "Home") and answers the milliseconds
// until a frame with that view has been painted.
const timedClick = (route) => `new Promise((resolve) => {
  const start = performance.now();
  document.querySelector('.nav-item[data-route="${route}"]').click();
  const look = () => {
    if (document.querySelector('#page [data-view="${route}"]')) requestAnimationFrame(() => resolve(performance.now() - start));
    else requestAnimationFrame(look);
  };
  look();
})`;

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function inWindow(delay) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-first-click-'));
  const port = await freePort();
  const env = {
    ...process.env,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_STATE_HOME: path.join(home, 'state'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}`,
  };
  const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1440x940x24', values.program], { env, stdio: ['ignore', 'pipe', 'ignore'], detached: true });
  let out = '';
  child.stdout.on('data', (chunk) => {
    out += chunk;
  });
  try {
    await until('the start', () => out.includes('tovik boot complete'), 60000);
    const inspector = await connectInspector(port);
    await pause(delay);
    const first = await inspector.settle(timedClick('tasks'));
    await inspector.settle(timedClick('home'));
    const later = await inspector.settle(timedClick('tasks'));
    inspector.close();
    return { first, later };
  } finally {
    const ended = new Promise((resolve) => child.once('exit', resolve));
    process.kill(-child.pid, 'SIGTERM');
    await ended;
    fs.rmSync(home, { recursive: true, force: true });
  }
}

async function inChromium(fixture, harness, delay) {
  const { page } = await harness.openWorkspace(fixture.browser, fixture.host);
  await harness.waitForBoot(page, { views: false });
  await pause(delay);
  const first = await page.evaluate(timedClick('tasks'));
  await page.evaluate(timedClick('home'));
  const later = await page.evaluate(timedClick('tasks'));
  await page.close();
  return { first, later };
}

const summary = (runs, key) => runs.map((run) => Math.round(run[key])).sort((a, b) => a - b).join(' ');

function report(where, delay, runs) {
  console.log(`${where}, first click ${delay} ms after the start: first ${summary(runs, 'first')} ms; later ${summary(runs, 'later')} ms`);
}

for (const delay of delays) {
  const runs = [];
  for (let n = 0; n < starts; n += 1) runs.push(await inWindow(delay));
  report('window', delay, runs);
}

process.env.TOVIK_PAGE_TEST_HOST = values.host;
const harness = await import('../tests/pages/harness.js');
const fixture = await harness.pageFixture({});
try {
  for (const delay of delays) {
    const runs = [];
    for (let n = 0; n < starts; n += 1) runs.push(await inChromium(fixture, harness, delay));
    report('chromium', delay, runs);
  }
} finally {
  await fixture.close();
}
