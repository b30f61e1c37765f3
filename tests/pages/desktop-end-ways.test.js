// The real program in its real WebKitGTK window under an X server of its own, ended every
// way a person or the system ends it (SIGTERM, SIGINT, SIGHUP as a closed terminal sends
// it, the window's close as a window manager's close button asks for it) while it does
// each of the things that make an end hard: nothing, a changed plan left in the editor,
// website panes loading while website runs start, a website's sign-in window open. Every
// end answers code 0, leaves none of the processes it started and no store log beside the
// store, and keeps the draft. Then SIGTERM as panes load and runs start, round after round;
// and a start beside a running window, whatever its end mark has become, ends at once with
// its sentence. The pages are driven through WebKit's own remote inspector
// (WEBKIT_INSPECTOR_HTTP_SERVER, for this process only). The three run at once, each on a
// data folder of its own and each window under its own X server.

import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { bounded, connectInspector, inspectorPageNumber, startWindow, until } from './webkit-inspector.js';
import { killStartedWindows, leftAfter, pageCall, panesLoadingAndRunsStarting, saveLoadingWork, serveLoadingPages, watchEnd } from './window-end.js';

const program = process.env.TOVIK_PROGRAM;
const invoke = process.env.TOVIK_INVOKE;
const closeWindow = process.env.TOVIK_CLOSE_WINDOW;

const alreadyRunning = 'Tovik is already running. Open the existing window.';

let home;
let site;
const started = [];
// The data folders of the three tests, by test.
const stores = {};

// A data folder named `name` under the test's home: its `env` (the store's folders), its
// settings folder `config`, the program's data folder `dataDir`, and the tool on its store,
// `invoke` beside the event loop (another test's waits end on time meanwhile) and
// `invokeNow` for the set-up before any test runs.
function storeOf(name) {
  const root = path.join(home, name);
  const config = path.join(root, 'config');
  fs.mkdirSync(config, { recursive: true });
  const env = { ...process.env, XDG_DATA_HOME: path.join(root, 'data'), XDG_STATE_HOME: path.join(root, 'state') };
  return {
    env,
    config,
    dataDir: path.join(root, 'data', 'app.tovik.desktop'),
    invokeNow: (command, args) => JSON.parse(execFileSync(invoke, [command, JSON.stringify(args)], { env }).toString()),
    async invoke(command, args) {
      const { stdout } = await promisify(execFile)(invoke, [command, JSON.stringify(args)], { env });
      return JSON.parse(stdout);
    },
  };
}

// The opener's page, which opens windows, and the sign-in page, which says when it has
// loaded, beside the pages that keep loading (window-end.js).
async function serveSite() {
  const heard = new Set();
  const served = await serveLoadingPages((url, response) => {
    if (url.startsWith('/heard/')) {
      heard.add(url.slice('/heard/'.length));
      response.end('');
      return true;
    }
    if (url !== '/opener' && url !== '/sign-in') return false;
    const name = url.slice(1);
    const chooser = name === 'sign-in' ? '<input type="file" id="file">' : '';
    response.end(`<!doctype html><title>${name}</title><p>${name}</p>${chooser}<script>addEventListener('load', () => fetch('/heard/${name}'));</script>`);
    return true;
  });
  return { ...served, heard };
}

// Starts the program on `store` under an X server of its own; answers it once its page booted.
async function start(store) {
  const shown = await startWindow(program, { ...store.env, XDG_CONFIG_HOME: store.config });
  started.push(shown);
  return shown;
}

// Opens the task's plan in the editor and switches its first step off, leaving the change
// unsaved; answers the task.
async function changedDraft({ inspector }, store) {
  const { worker } = await store.invoke('save_worker', {
    input: {
      name: 'Ending keeper',
      purpose: 'Keeps its draft',
      scheduleType: 'manual',
      steps: ['A', 'B'].map((title) => ({ stepType: 'create_items', label: `Make ${title}`, configJson: JSON.stringify({ items: [{ title }] }), isEnabled: true })),
    },
  });
  const step = (await store.invoke('get_worker', { id: worker.id })).plan.plan.steps[0].id;
  const page = (expression) => inspector.evaluate(expression);
  await inspector.settle(`(await import(document.querySelector('script[type="module"]').src)).navigate('worker', { id: ${JSON.stringify(worker.id)} })`);
  await until('the plan map', () => page(`Boolean(document.querySelector('[data-plan-edit]'))`));
  await page(`document.querySelector('[data-plan-edit]').click()`);
  await until('the plan editor', () => page(`Boolean(document.querySelector('[data-plan-toggle="${step}"]'))`));
  await page(`document.querySelector('[data-plan-toggle="${step}"]').click()`);
  await until('the changed plan', () => page(`document.querySelector('[data-plan-toggle="${step}"]').getAttribute('aria-pressed') === 'false'`));
  return worker;
}

// Opens the opener's website pane and, as a person's click there would, a sign-in window
// from it; returns once the sign-in page has loaded in that window.
async function signInWindowOpen(shown) {
  site.heard.delete('opener');
  site.heard.delete('sign-in');
  await shown.inspector.evaluate(pageCall('open_browser_profile', { id: 'opener' }));
  await until('the opener page in its pane', () => site.heard.has('opener'));
  const pane = await connectInspector(shown.port, await until('the pane in the inspector', () => inspectorPageNumber(shown.port, `${site.origin}/opener`)));
  try {
    assert.equal(await pane.evaluate(`Boolean(window.open('/sign-in', 'sign-in', 'width=480,height=600'))`, { asPerson: true }), true);
    await until('the sign-in page in its window', () => site.heard.has('sign-in'));
  } finally {
    pane.close();
  }
}

// In a sign-in window open as signInWindowOpen leaves it, the page runs `expression` as a
// person's action would: the engine's print dialog, a file chooser.
async function inSignInWindow(shown, expression) {
  await signInWindowOpen(shown);
  const window = await connectInspector(shown.port, await until('the sign-in window in the inspector', () => inspectorPageNumber(shown.port, `${site.origin}/sign-in`)));
  try {
    assert.equal(await window.evaluate(expression, { asPerson: true }), 'went on');
  } finally {
    window.close();
  }
}

const ways = {
  SIGTERM: (shown) => process.kill(shown.pid, 'SIGTERM'),
  SIGINT: (shown) => process.kill(shown.pid, 'SIGINT'),
  SIGHUP: (shown) => process.kill(shown.pid, 'SIGHUP'),
  'the window’s close': (shown) => promisify(execFile)(closeWindow, ['Tovik'], { env: { ...process.env, ...shown.display } }),
};

const states = {
  idle: async () => null,
  'a changed draft': changedDraft,
  'panes loading with runs starting': (shown, store) => panesLoadingAndRunsStarting(shown.inspector, store.loadingWork),
  'a sign-in window open': signInWindowOpen,
  // The page's script goes on at once, and neither the close nor a signal waits for a
  // dialog: nothing is printed.
  'a print asked in a sign-in window': (shown) => inSignInWindow(shown, `window.print(), 'went on'`),
  // A chooser the person left open holds neither the window's close nor the end.
  'a file chooser left open in a sign-in window': async (shown) => {
    await inSignInWindow(shown, `document.getElementById('file').click(), 'went on'`);
    await until('the file chooser on the screen', () => windowNamed(shown, 'Choose a file'));
  },
};

// Whether a window titled `title` is on the program's X server.
async function windowNamed(shown, title) {
  const { stdout } = await promisify(execFile)('xwininfo', ['-root', '-tree'], { env: { ...process.env, ...shown.display } });
  return stdout.includes(`"${title}"`);
}

// The ends each state is ended by; all of them where none are named.
const waysOf = {
  'a print asked in a sign-in window': ['SIGTERM', 'the window’s close'],
  'a file chooser left open in a sign-in window': ['SIGTERM', 'the window’s close'],
};

// The store's log and its index, which a process leaves beside the store when it ends
// without folding them back.
const storeCompanionsLeft = (store) => ['-wal', '-shm'].filter((suffix) => fs.existsSync(path.join(store.dataDir, `tovik.sqlite${suffix}`)));

// Ends the window on `store` with `way` and checks the end: code 0, no process left, no log left.
async function endAndCheck(shown, store, way, row) {
  const asked = performance.now();
  await ways[way](shown);
  const { children } = await watchEnd(shown.pid, asked);
  await bounded(shown.ended, `${row}: the X server's runner did not end after the program`);
  shown.inspector.close();
  assert.equal(shown.child.exitCode, 0, `${row}: ${shown.err}`);
  assert.ok(!shown.err.includes('readPIDFromPeer'), `${row}: ${shown.err}`);
  assert.deepEqual(storeCompanionsLeft(store), [], row);
  assert.deepEqual(await leftAfter(children), [], `${row}: processes left`);
}

before(async () => {
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-desktop-end-ways-'));
  site = await serveSite();
  for (const name of ['ways', 'rounds', 'marks']) stores[name] = storeOf(name);
  stores.ways.invokeNow('save_browser_profile', { input: { id: 'opener', name: 'Opener', siteName: 'Opener', startUrl: `${site.origin}/opener` } });
  for (const name of ['ways', 'rounds']) stores[name].loadingWork = saveLoadingWork(stores[name].invokeNow, site.origin);
});

after(async () => {
  await killStartedWindows(started);
  site.close();
  // A process of the program's that is still ending may write one last file meanwhile.
  fs.rmSync(home, { recursive: true, force: true, maxRetries: 10 });
});

describe('the ends of the window', { concurrency: true }, () => {
  test('every way to end the window ends it with code 0 whatever it is doing, leaving nothing and keeping the draft', async () => {
    const store = stores.ways;
    for (const [state, prepare] of Object.entries(states))
      for (const way of waysOf[state] ?? Object.keys(ways)) {
        const row = `${way}, ${state}`;
        const shown = await start(store);
        const draft = await prepare(shown, store);
        await endAndCheck(shown, store, way, row);
        if (draft) assert.equal((await store.invoke('get_worker', { id: draft.id })).hasSavedPlanDraft, true, row);
      }
  });

  test('SIGTERM as panes load and runs start ends the window with code 0, round after round', async () => {
    const store = stores.rounds;
    const leads = [0, 40, 120, 250, 500, 900, 1500, 2200];
    for (let round = 0; round < 16; ++round) {
      const lead = leads[round % leads.length];
      const shown = await start(store);
      await panesLoadingAndRunsStarting(shown.inspector, store.loadingWork, lead);
      await endAndCheck(shown, store, 'SIGTERM', `round ${round + 1}, SIGTERM ${lead} ms after the runs were asked for`);
    }
  });

  // Whatever has become of the mark that an ending instance takes (nothing yet, a folder, a
  // loop of links, a link to a folder), a start beside the running window ends at once with
  // its sentence, and once that window has ended the next start opens.
  test('a start beside a running window ends at once with its sentence, whatever its end mark has become', async () => {
    const store = stores.marks;
    const mark = () => path.join(store.dataDir, '.window-end.lock');
    const damages = {
      'an end mark as it should be': () => {},
      'a folder for the end mark': () => fs.mkdirSync(mark()),
      'a loop of links for the end mark': () => {
        fs.symlinkSync(path.join(store.dataDir, 'loop-b'), mark());
        fs.symlinkSync(mark(), path.join(store.dataDir, 'loop-b'));
      },
      'a link to a folder for the end mark': () => {
        fs.mkdirSync(path.join(home, 'elsewhere'), { recursive: true });
        fs.symlinkSync(path.join(home, 'elsewhere'), mark());
      },
    };
    for (const [damage, make] of Object.entries(damages)) {
      fs.rmSync(mark(), { recursive: true, force: true });
      fs.rmSync(path.join(store.dataDir, 'loop-b'), { force: true });
      make();
      const shown = await start(store);
      const second = spawn(program, [], { env: { ...store.env, ...shown.display }, stdio: ['ignore', 'ignore', 'pipe'] });
      let err = '';
      second.stderr.on('data', (chunk) => {
        err += chunk;
      });
      const code = await bounded(new Promise((resolve) => second.once('exit', resolve)), `${damage}: the second start did not end`);
      assert.equal(code, 0, damage);
      assert.equal(err, `${alreadyRunning}\n`, damage);
      await endAndCheck(shown, store, 'SIGTERM', damage);
      const next = await start(store);
      assert.ok(!next.err.includes('Could not open'), `${damage}: ${next.err}`);
      await endAndCheck(next, store, 'SIGTERM', `${damage}, the next start`);
    }
  });
});
