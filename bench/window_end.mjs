// How long the real window takes to end, and what it leaves running, in three cases:
//
// - with a website pane whose page keeps its web process busy (a script that loops, or a
//   loop in its `pagehide` or `unload` handler), ended by SIGTERM and by the window's close
//   (as a window manager's close button asks for it);
// - a second start 0.5 s after the window's close of a program with such a page;
// - SIGTERM a moment after the start (75, 125 and 200 ms after the program was started);
// - SIGTERM while website panes load and website runs start (from 0 to 2.2 s after the runs
//   were asked for, 8 rounds for each round asked).
//
//   xvfb-run -a -s '-screen 0 1440x940x24' node --experimental-websocket bench/window_end.mjs \
//       --program build/src/tovik --tool build/tools/tovik-invoke --close build/tests/pages/close_window [--rounds 3] \
//       [--cases busy,second,early,loading]
//
// Prints one line per case: the seconds from the request to the program's exit, and how
// many of the processes it had started were still alive one second after it had ended; for
// the second start, when its window opened or the line it ended with; for the loading case
// also the exit codes.

import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';

import { connectInspector, freePort, until } from '../tests/pages/webkit-inspector.js';
import {
  busyPages,
  panesLoadingAndRunsStarting,
  saveLoadingWork,
  serveBusyPages,
  serveLoadingPages,
  stillAlive,
  watchEnd,
} from '../tests/pages/window-end.js';

const { values } = parseArgs({
  options: {
    program: { type: 'string' },
    tool: { type: 'string' },
    close: { type: 'string' },
    rounds: { type: 'string', default: '3' },
    cases: { type: 'string', default: 'busy,second,early,loading' },
  },
});
const rounds = Number(values.rounds);
const cases = new Set(values.cases.split(','));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-window-end-'));
const env = { ...process.env, XDG_DATA_HOME: path.join(home, 'data'), XDG_STATE_HOME: path.join(home, 'state'), XDG_CONFIG_HOME: path.join(home, 'config') };
fs.mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });

// The site's pages, and what each page told it (a page's name once it is loaded).
const site = await serveBusyPages();
const { heard } = site;
const siteOrigin = site.origin;

// One round's figures: the time to exit, and how many of the program's processes are
// still alive one second after it ended (each then killed).
async function ending(child, asked) {
  const { took, children } = await watchEnd(child.pid, asked);
  await pause(1000);
  const left = stillAlive(children);
  for (const pid of left) process.kill(pid, 'SIGKILL');
  return { took, left: left.length };
}

// The program started with its inspector, once its workspace page booted: `child` and
// the page's `inspector`.
async function startWithInspector() {
  const port = await freePort();
  const child = spawn(values.program, [], { env: { ...env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` }, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (chunk) => {
    out += chunk;
  });
  await until('the workspace page to boot', () => out.includes('tovik boot complete'), 60000);
  return { child, inspector: await connectInspector(port) };
}

// The program started with a website session's pane on the page `pageName`, once that
// page runs.
async function startWithBusyPane(pageName) {
  execFileSync(values.tool, ['save_browser_profile', JSON.stringify({ input: { id: pageName, name: pageName, siteName: 'Busy', startUrl: `${siteOrigin}/${pageName}` } })], { env });
  const { child, inspector } = await startWithInspector();
  heard.delete(pageName);
  await inspector.evaluate(`void window.webkit.messageHandlers.tovik.postMessage({ cmd: 'open_browser_profile', args: { id: ${JSON.stringify(pageName)} } })`);
  await until(`the ${pageName} page`, () => heard.has(pageName), 30000);
  await pause(500);
  inspector.close();
  return child;
}

async function busyPageRound(pageName, way) {
  const child = await startWithBusyPane(pageName);
  const asked = performance.now();
  if (way === 'SIGTERM') child.kill('SIGTERM');
  else execFileSync(values.close);
  return ending(child, asked);
}

// A second start 0.5 s after the window's close of a program with a busy page: answers the
// seconds from the close until the second window booted, or the line it ended with.
async function secondStartRound() {
  const first = await startWithBusyPane('busy');
  const asked = performance.now();
  execFileSync(values.close);
  await pause(500);
  const second = spawn(values.program, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  second.stdout.on('data', (chunk) => {
    out += chunk;
  });
  second.stderr.on('data', (chunk) => {
    err += chunk;
  });
  // A refused start writes its line and ends at once.
  await until('the second start to open or be refused', () => out.includes('tovik boot complete') || err.includes('already running') || second.exitCode !== null, 60000);
  const opened = out.includes('tovik boot complete') ? `opened after ${((performance.now() - asked) / 1000).toFixed(2)} s` : `refused: ${err.trim()}`;
  await ending(first, asked);
  second.kill('SIGTERM');
  await ending(second, performance.now());
  return opened;
}

// SIGTERM `delay` ms after the program was started.
async function earlySigtermRound(delay) {
  const child = spawn(values.program, [], { env, stdio: 'ignore' });
  await pause(delay);
  const asked = performance.now();
  child.kill('SIGTERM');
  return ending(child, asked);
}

// SIGTERM `lead` ms after website runs of `work` were asked to start while its website
// panes load.
async function loadingRound(work, lead) {
  const { child, inspector } = await startWithInspector();
  await panesLoadingAndRunsStarting(inspector, work, lead);
  inspector.close();
  const asked = performance.now();
  child.kill('SIGTERM');
  const ended = await ending(child, asked);
  return { ...ended, code: child.exitCode ?? child.signalCode };
}

function report(name, results) {
  const times = results.map((r) => r.took.toFixed(2)).join(' ');
  const left = results.map((r) => r.left).join(' ');
  console.log(`${name.padEnd(28)} exit s: ${times}   processes left: ${left}`);
}

try {
  execFileSync(values.tool, ['list_workers'], { env });
  if (cases.has('busy'))
    for (const pageName of Object.keys(busyPages))
      for (const way of ['SIGTERM', 'close']) {
        const results = [];
        for (let round = 0; round < rounds; ++round) results.push(await busyPageRound(pageName, way));
        report(`${pageName} / ${way}`, results);
      }
  if (cases.has('second')) {
    const secondStarts = [];
    for (let round = 0; round < rounds; ++round) secondStarts.push(await secondStartRound());
    console.log(`second start 0.5 s after the close: ${secondStarts.join('; ')}`);
  }
  if (cases.has('early'))
    for (const delay of [75, 125, 200]) {
      const results = [];
      for (let round = 0; round < rounds * 3; ++round) results.push(await earlySigtermRound(delay));
      report(`SIGTERM ${delay} ms after start`, results);
    }
  if (cases.has('loading')) {
    const loading = await serveLoadingPages();
    try {
      const work = saveLoadingWork((command, args) => JSON.parse(execFileSync(values.tool, [command, JSON.stringify(args)], { env }).toString()), loading.origin);
      const results = [];
      for (let round = 0; round < rounds * 8; ++round) results.push(await loadingRound(work, [0, 40, 120, 250, 500, 900, 1500, 2200][round % 8]));
      report('SIGTERM as runs start', results);
      console.log(`${''.padEnd(28)} exit codes: ${results.map((r) => r.code).join(' ')}`);
    } finally {
      loading.close();
    }
  }
} finally {
  site.close();
  fs.rmSync(home, { recursive: true, force: true });
}
