// The real program in its real WebKitGTK window under an X server of its own, started on a
// store with two scheduled website tasks that are due, so that the scheduler's first tick
// starts their runs and their website panes are made: the window's one close, as a window
// manager's close button asks for it, sent at moments around that tick, before, while and
// after the panes are made, ends the program every time, with code 0. The tasks are made
// due through the tool's commands under a wall clock set two hours back (the preloaded
// frozen clock): their hourly schedule then came due an hour ago. Each round has a data
// folder of its own, so that its store holds its own two due tasks and nothing else, and a
// few rounds run at once, each window under its own X server: a round spends most of its
// time waiting for the tick.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { startWindow } from './webkit-inspector.js';
import { killStartedWindows, serveLoadingPages, watchEnd } from './window-end.js';

const program = process.env.TOVIK_PROGRAM;
const invoke = process.env.TOVIK_INVOKE;
const closeWindow = process.env.TOVIK_CLOSE_WINDOW;
const frozenClock = process.env.TOVIK_FROZEN_WALL_CLOCK;

let home;
let site;
const started = [];

// The folders of round `round`'s store and settings.
const storeEnv = (round) => ({
  ...process.env,
  XDG_DATA_HOME: path.join(home, `${round}`, 'data'),
  XDG_STATE_HOME: path.join(home, `${round}`, 'state'),
  XDG_CONFIG_HOME: path.join(home, `${round}`, 'config'),
});

// The tool's answer to `command` on round `round`'s store. The tool runs beside the event loop,
// never blocking it: the other rounds' waits end on time meanwhile.
async function invokeOn(round, command, args, env = {}) {
  const { stdout } = await promisify(execFile)(invoke, [command, JSON.stringify(args)], { env: { ...storeEnv(round), ...env } });
  return JSON.parse(stdout);
}

// `command` through the tool, its clock two hours back.
const invokeInThePast = (round, command, args) =>
  invokeOn(round, command, args, { LD_PRELOAD: frozenClock, TOVIK_TEST_WALL_CLOCK_MS: String(Date.now() - 2 * 3600 * 1000) });

// The runs of the task `workerId` of round `round`, read through the tool.
const runsOf = async (round, workerId) => (await invokeOn(round, 'list_worker_run_history', { workerId })).runs;

// Two active hourly website tasks of the round, each in a website session of its own, whose
// next run came due an hour ago; answers their ids.
async function saveDueWebsiteTasks(round) {
  fs.mkdirSync(path.join(home, `${round}`, 'config'), { recursive: true });
  const tasks = [];
  for (const letter of ['a', 'b']) {
    const id = `due-${round}-${letter}`;
    await invokeInThePast(round, 'save_browser_profile', { input: { id, name: id, siteName: 'Loading site', startUrl: `${site.origin}/${id}/start/0` } });
    const { worker } = await invokeInThePast(round, 'save_worker', {
      input: {
        name: `Reads ${id}`,
        purpose: 'Opens pages that keep loading',
        scheduleType: 'hourly',
        browserProfileId: id,
        steps: [0, 1].map((n) => ({ stepType: 'open_page', label: `Open ${n}`, configJson: JSON.stringify({ url: `${site.origin}/${id}/open${n}/0` }) })),
      },
    });
    await invokeInThePast(round, 'set_worker_status', { id: worker.id, status: 'active' });
    tasks.push(worker.id);
  }
  return tasks;
}

// How many rounds run at once.
const lanes = 4;

before(async () => {
  assert.ok(frozenClock, 'TOVIK_FROZEN_WALL_CLOCK names the preloaded clock');
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-desktop-scheduled-close-'));
  site = await serveLoadingPages();
});

after(async () => {
  await killStartedWindows(started);
  site.close();
  fs.rmSync(home, { recursive: true, force: true, maxRetries: 10 });
});

test('one close at any moment around the first scheduler tick, as due website tasks start, ends the program', async () => {
  // From the page's boot, the scheduler's first tick comes at most four seconds later: the
  // closes are a tenth of a second apart from well before it to well after it, in an order
  // that moves over the whole span in every few rounds.
  const leads = Array.from({ length: 17 }, (_, i) => 3400 + ((i * 7) % 17) * 100);
  const rounds = Number(process.env.TOVIK_SCHEDULED_CLOSE_ROUNDS ?? 20);
  const missed = [];
  const failures = [];
  let startedBeforeTheClose = 0;
  let longest = 0;
  const closeOnce = async (round) => {
    const lead = leads[round % leads.length];
    const tasks = await saveDueWebsiteTasks(round);
    const shown = await startWindow(program, storeEnv(round));
    started.push(shown);
    await new Promise((resolve) => setTimeout(resolve, lead));
    const asked = performance.now();
    await promisify(execFile)(closeWindow, ['Tovik'], { env: { ...process.env, ...shown.display } });
    // A generous bound: the end waits for the pages' last word (3 s at most) and for the
    // web processes; a lost close never ends by itself.
    let lost = false;
    try {
      const { took } = await watchEnd(shown.pid, asked, 25000);
      longest = Math.max(longest, took);
    } catch {
      lost = true;
      missed.push(`round ${round + 1}, ${lead} ms after the boot`);
      process.kill(-shown.child.pid, 'SIGKILL');
    }
    await shown.ended;
    shown.inspector.close();
    if (!lost && shown.child.exitCode !== 0) failures.push(`round ${round + 1}: code ${shown.child.exitCode}: ${shown.err}`);
    if ((await Promise.all(tasks.map((id) => runsOf(round, id)))).some((runs) => runs.length > 0)) ++startedBeforeTheClose;
  };
  // Each lane takes the next round once its last has ended.
  let next = 0;
  await Promise.all(
    Array.from({ length: Math.min(lanes, rounds) }, async () => {
      while (next < rounds) await closeOnce(next++);
    }),
  );
  assert.deepEqual(failures, [], 'closes that ended the program with another code');
  assert.deepEqual(missed, [], 'closes that did not end the program');
  // The closes came around the tick: in some rounds the scheduler had started the runs.
  assert.ok(startedBeforeTheClose > 0, 'no round had its due tasks started before the close');
  console.log(`${startedBeforeTheClose} of ${rounds} rounds had their runs started before the close; the longest end took ${longest.toFixed(2)} s`);
});
