// The real program in its real WebKitGTK window under an X server of its own, with a
// website session's pane on a page that keeps its web process busy (a script that loops, a
// loop in `pagehide`, a loop in `unload`): SIGTERM and the window's close (as a window
// manager's close button asks for it) end the program within moments, and none of the
// processes it started is left behind; and a start while an instance is still ending waits
// for it and opens; and SIGTERM while a backup is being made stops the backup rather than
// waiting for it, removes what it had copied and names it at the next start. The workspace page is driven through WebKit's own remote inspector
// (WEBKIT_INSPECTOR_HTTP_SERVER, for this process only).

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startWindow, until } from './webkit-inspector.js';
import { busyPages, killStartedWindows, leftAfter, liveChildren, pageCall, serveBusyPages, watchEnd } from './window-end.js';

const program = process.env.TOVIK_PROGRAM;
const invoke = process.env.TOVIK_INVOKE;
const closeWindow = process.env.TOVIK_CLOSE_WINDOW;

// The sentence of a start that waits for an instance whose window has gone
// (data_safety/instance_lock.h).
const waitingLine = 'Tovik is waiting for its previous window to finish closing. Tovik opens as soon as it has.';

let home;
let site;
const started = [];

const storeEnv = () => ({ ...process.env, XDG_DATA_HOME: path.join(home, 'data'), XDG_STATE_HOME: path.join(home, 'state') });

function invokeStored(command, args) {
  return JSON.parse(execFileSync(invoke, [command, JSON.stringify(args)], { env: storeEnv() }).toString());
}

// Starts the program under an X server of its own; answers it once its page booted.
// `options` are startWindow's.
async function start(options) {
  const shown = await startWindow(program, { ...storeEnv(), XDG_CONFIG_HOME: path.join(home, 'config') }, options);
  started.push(shown);
  return shown;
}

// Opens the website session whose start page is `name` in the window's pane, once the page
// runs there.
async function openBusyPane(shown, name) {
  site.heard.delete(name);
  await shown.inspector.evaluate(
    `void window.webkit.messageHandlers.tovik.postMessage({ cmd: 'open_browser_profile', args: { id: ${JSON.stringify(name)} } })`,
  );
  await until(`the ${name} page to run in its pane`, () => site.heard.has(name), 30000);
  // The page's loop begins a moment after its load.
  await new Promise((resolve) => setTimeout(resolve, 300));
}

const ways = {
  SIGTERM: (shown) => process.kill(shown.pid, 'SIGTERM'),
  'the window’s close': (shown) => execFileSync(closeWindow, { env: { ...process.env, ...shown.display } }),
};

// Whether process `pid` holds the mark of an instance that is ending.
function marksItsEnd(pid) {
  try {
    return fs.readdirSync(`/proc/${pid}/fd`).some((fd) => {
      try {
        return fs.readlinkSync(`/proc/${pid}/fd/${fd}`).endsWith('.window-end.lock');
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
}

// The WebKit network process among the program's processes.
function networkProcessOf(pid) {
  const isNetwork = (child) => {
    try {
      return fs.readlinkSync(`/proc/${child}/exe`).endsWith('/WebKitNetworkProcess');
    } catch {
      return false;
    }
  };
  return liveChildren(pid).find((child) => isNetwork(child.pid))?.pid ?? null;
}

before(async () => {
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-desktop-end-'));
  fs.mkdirSync(path.join(home, 'config'));
  site = await serveBusyPages();
  for (const name of Object.keys(busyPages))
    invokeStored('save_browser_profile', { input: { id: name, name, siteName: 'Busy site', startUrl: `${site.origin}/${name}` } });
});

after(async () => {
  await killStartedWindows(started);
  site.close();
  // A process of the program's that is still ending may write one last file meanwhile.
  fs.rmSync(home, { recursive: true, force: true, maxRetries: 10 });
});

test('a busy website page neither holds the end nor outlives the program', async () => {
  for (const name of Object.keys(busyPages))
    for (const [way, end] of Object.entries(ways)) {
      const row = `${name} page, ${way}`;
      const shown = await start();
      await openBusyPane(shown, name);
      const asked = performance.now();
      end(shown);
      const { took, children } = await watchEnd(shown.pid, asked);
      await shown.ended;
      assert.ok(children.length > 0, row);
      // The promise is about 3.5 s at most; the figure itself is the benchmark's
      // (bench/window_end.mjs).
      assert.ok(took < 3.5, `${row}: ended after ${took.toFixed(2)} s`);
      assert.deepEqual(await leftAfter(children), [], `${row}: processes left`);
      assert.equal(shown.child.exitCode, 0, `${row}: ${shown.err}`);
    }
});

test('a start while an instance is still ending waits for it and opens', async () => {
  const first = await start();
  await openBusyPane(first, 'busy');
  // The first instance's network process is held still, as a loaded machine may keep it,
  // so that its end lasts while the second start comes.
  const network = networkProcessOf(first.pid);
  assert.ok(network);
  process.kill(network, 'SIGSTOP');
  ways['the window’s close'](first);
  await until('the first instance to mark its end', () => marksItsEnd(first.pid), 30000);
  let waiting;
  const spawned = (shown) => {
    waiting = shown;
  };
  const second = start({ spawned }).then((shown) => ({ shown, booted: performance.now() }));
  // The second start waits, and says so after a second, while the first still ends; the
  // first is let go on once the second has said so, however long its X server and its
  // start took to get there.
  await until('the second start to say that it waits', () => waiting?.err.includes(waitingLine), 30000);
  process.kill(network, 'SIGCONT');
  await watchEnd(first.pid, performance.now());
  const firstEnded = performance.now();
  const { shown, booted } = await second;
  assert.ok(booted > firstEnded, 'the second window opened before the first instance had ended');
  assert.ok(shown.err.includes(waitingLine), shown.err);
  assert.ok(!shown.err.includes('Tovik is already running'), shown.err);
  process.kill(shown.pid, 'SIGTERM');
  await shown.ended;
  assert.equal(shown.child.exitCode, 0, shown.err);
});

// The notice that names a backup the program's end stopped (data_safety/work_stop.h).
const unfinishedBackupNotice = (id) =>
  `The backup ${id} was not finished: Tovik ended while it was being made, and what it had copied was removed. Make a new backup when you need one.`;

test('SIGTERM while a backup is made stops it, removes its copy and names it at the next start', async () => {
  const dataDir = path.join(home, 'data', 'app.tovik.desktop');
  const backups = path.join(dataDir, 'backups');
  // A large file of the creative media folder, which the backup copies and digests after
  // the store, so that the backup is still under way when the end is asked for.
  const media = path.join(dataDir, 'content-assets');
  fs.mkdirSync(media, { recursive: true });
  const piece = Buffer.alloc(16 * 1024 * 1024, 7);
  const big = fs.openSync(path.join(media, 'large-video.bin'), 'w');
  for (let i = 0; i < 24; i++) fs.writeSync(big, piece);
  fs.closeSync(big);
  const staged = () => (fs.existsSync(backups) ? fs.readdirSync(backups).filter((name) => name.startsWith('.staging-')) : []);

  const shown = await start();
  await shown.inspector.evaluate(pageCall('create_local_backup', {}));
  await until('the backup to copy the media folder', () => staged().some((name) => fs.existsSync(path.join(backups, name, 'content-assets'))), 60000);
  const [staging] = staged();
  const id = staging.slice('.staging-'.length);
  const asked = performance.now();
  process.kill(shown.pid, 'SIGTERM');
  const { took } = await watchEnd(shown.pid, asked);
  await shown.ended;
  console.log(`the window ended ${took.toFixed(2)} s after SIGTERM during a backup`);
  assert.equal(shown.child.exitCode, 0, shown.err);
  // The backup was stopped, not waited for: it was never made, and nothing of it is left.
  assert.deepEqual(fs.readdirSync(backups), []);
  assert.equal(fs.readFileSync(path.join(dataDir, 'recovery-notice.txt'), 'utf8'), unfinishedBackupNotice(id));
  // The next start shows it.
  assert.equal(invokeStored('get_recovery_notice', {}), unfinishedBackupNotice(id));
  fs.rmSync(media, { recursive: true, force: true });
  fs.rmSync(path.join(dataDir, 'recovery-notice.txt'));
});
