// The real program in its real WebKitGTK window under an X server of its own, started on a
// store with two scheduled website tasks that are due, so that the scheduler's first tick
// starts their runs and their website panes are made: the window's one close, as a window
// manager's close button asks for it, sent at moments around that tick, before, while and
// after the panes are made, ends the program every time, with code 0. The tasks are made
// due through the tool's commands under a wall clock set two hours back (the preloaded
// frozen clock): their hourly schedule then came due an hour ago.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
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

const storeEnv = () => ({ ...process.env, XDG_DATA_HOME: path.join(home, 'data'), XDG_STATE_HOME: path.join(home, 'state') });

// `command` through the tool, its clock two hours back.
function invokeInThePast(command, args) {
  const env = { ...storeEnv(), LD_PRELOAD: frozenClock, TOVIK_TEST_WALL_CLOCK_MS: String(Date.now() - 2 * 3600 * 1000) };
  return JSON.parse(execFileSync(invoke, [command, JSON.stringify(args)], { env }).toString());
}

// The runs of the task `workerId`, read through the tool.
const runsOf = (workerId) =>
  JSON.parse(execFileSync(invoke, ['list_worker_run_history', JSON.stringify({ workerId })], { env: storeEnv() }).toString()).runs;

// Two active hourly website tasks of the round, each in a website session of its own, whose
// next run came due an hour ago; answers their ids.
function saveDueWebsiteTasks(round) {
  const tasks = [];
  for (const letter of ['a', 'b']) {
    const id = `due-${round}-${letter}`;
    invokeInThePast('save_browser_profile', { input: { id, name: id, siteName: 'Loading site', startUrl: `${site.origin}/${id}/start/0` } });
    const { worker } = invokeInThePast('save_worker', {
      input: {
        name: `Reads ${id}`,
        purpose: 'Opens pages that keep loading',
        scheduleType: 'hourly',
        browserProfileId: id,
        steps: [0, 1].map((n) => ({ stepType: 'open_page', label: `Open ${n}`, configJson: JSON.stringify({ url: `${site.origin}/${id}/open${n}/0` }) })),
      },
    });
    invokeInThePast('set_worker_status', { id: worker.id, status: 'active' });
    tasks.push(worker.id);
  }
  return tasks;
}

before(async () => {
  assert.ok(frozenClock, 'TOVIK_FROZEN_WALL_CLOCK names the preloaded clock');
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-desktop-scheduled-close-'));
  fs.mkdirSync(path.join(home, 'config'));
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
  let startedBeforeTheClose = 0;
  let longest = 0;
  for (let round = 0; round < rounds; ++round) {
    const lead = leads[round % leads.length];
    const tasks = saveDueWebsiteTasks(round);
    const shown = await startWindow(program, { ...storeEnv(), XDG_CONFIG_HOME: path.join(home, 'config') });
    started.push(shown);
    await new Promise((resolve) => setTimeout(resolve, lead));
    const asked = performance.now();
    execFileSync(closeWindow, ['Tovik'], { env: { ...process.env, ...shown.display } });
    // A generous bound: the end waits for the pages' last word (3 s at most) and for the
    // web processes; a lost close never ends by itself.
    try {
      const { took } = await watchEnd(shown.pid, asked, 25000);
      longest = Math.max(longest, took);
    } catch {
      missed.push(`round ${round + 1}, ${lead} ms after the boot`);
      process.kill(-shown.child.pid, 'SIGKILL');
    }
    await shown.ended;
    shown.inspector.close();
    if (!missed.length) assert.equal(shown.child.exitCode, 0, `round ${round + 1}: ${shown.err}`);
    if (tasks.some((id) => runsOf(id).length > 0)) ++startedBeforeTheClose;
  }
  assert.deepEqual(missed, [], 'closes that did not end the program');
  // The closes came around the tick: in some rounds the scheduler had started the runs.
  assert.ok(startedBeforeTheClose > 0, 'no round had its due tasks started before the close');
  console.log(`${startedBeforeTheClose} of ${rounds} rounds had their runs started before the close; the longest end took ${longest.toFixed(2)} s`);
});
