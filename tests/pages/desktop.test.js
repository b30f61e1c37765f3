// The real program in its real WebKitGTK window under an X server of its own: a task is
// created through the task creator, saved, shown on Home and in the task list, and the
// store holds it; a task that works locally is started from its page, and its finished run
// appears in the Runs tab; a task published to the library is exported to Downloads and
// installed again as a second task from the library page; a video opened in the update
// sheet plays; the update sheet's outside links reach the desktop's own handler of web
// addresses; the views load by themselves once the window is idle; and Home and a
// marketing task's images follow what other processes save, carry and import. The page
// is driven through WebKit's own remote inspector (enabled for
// this process only by WEBKIT_INSPECTOR_HTTP_SERVER), so what runs is exactly the
// embedded page, its bridge and the program's dispatcher.
//
// With TOVIK_SCREENSHOT_DIR set, the test also photographs Home, the task page and the
// task creator into that folder (tools/update_screenshot.sh).

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { png } from './media-files.js';
import { startWindow, until } from './webkit-inspector.js';

const program = process.env.TOVIK_PROGRAM;
const invoke = process.env.TOVIK_INVOKE;
const captureScreen = process.env.TOVIK_CAPTURE_SCREEN;
const pictures = process.env.TOVIK_SCREENSHOT_DIR;

let home;
let child;

// The addresses the desktop's handler was asked to open, one a line.
const openedAddresses = () => path.join(home, 'opened-addresses.txt');
let inspector;
let display;

before(async () => {
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-desktop-'));
  // Exports go to a Downloads folder of the test's own, named the way the desktop names it.
  fs.mkdirSync(path.join(home, 'config'));
  fs.writeFileSync(path.join(home, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${path.join(home, 'Downloads')}"\n`);
  // The desktop's handler of web and email addresses, found the way the desktop finds it
  // (its default in mimeapps.list, its desktop entry among the user's applications), is a
  // program of the test's own that writes down each address it is asked to open.
  const recorder = path.join(home, 'open-address.sh');
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedAddresses()}'\n`, { mode: 0o755 });
  fs.mkdirSync(path.join(home, 'data', 'applications'), { recursive: true });
  fs.writeFileSync(
    path.join(home, 'data', 'applications', 'tovik-test-addresses.desktop'),
    `[Desktop Entry]\nType=Application\nName=Address recorder\nExec=${recorder} %u\nNoDisplay=true\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n',
  );
  fs.writeFileSync(
    path.join(home, 'config', 'mimeapps.list'),
    '[Default Applications]\n' +
      ['http', 'https', 'mailto'].map((scheme) => `x-scheme-handler/${scheme}=tovik-test-addresses.desktop\n`).join(''),
  );
  const shown = await startWindow(program, {
    ...process.env,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_STATE_HOME: path.join(home, 'state'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
  });
  ({ child, display, inspector } = shown);
});

after(async () => {
  inspector?.close();
  if (child && child.exitCode === null) {
    const ended = new Promise((resolve) => child.once('exit', resolve));
    process.kill(-child.pid, 'SIGTERM');
    await ended;
  }
  child?.stdout.destroy();
  child?.stderr.destroy();
  // A process of the program's that is still ending may write one last file meanwhile.
  fs.rmSync(home, { recursive: true, force: true, maxRetries: 10 });
});

const page = (expression) => inspector.evaluate(expression);

function waitInPage(what, expression) {
  return until(what, () => page(expression));
}

function photograph(name) {
  if (!pictures || !display?.DISPLAY) return;
  fs.mkdirSync(pictures, { recursive: true });
  execFileSync(captureScreen, [path.join(pictures, name)], { env: { ...process.env, ...display } });
}

// Answers the shown question: types into the answer field (as input events) and presses
// the control named by `selector`.
async function answer(value, selector = '[data-creator-continue]') {
  await page(`(() => {
    const field = document.getElementById('creator-answer');
    field.value = ${JSON.stringify(value)};
    field.dispatchEvent(new Event('input', { bubbles: true }));
  })()`);
  await page(`document.querySelector(${JSON.stringify(selector)}).click()`);
}

async function questionIs(text) {
  await waitInPage(`the question “${text}”`, `document.getElementById('creator-question')?.textContent === ${JSON.stringify(text)}`);
}

// Nothing has touched the page since it started (the inspector's evaluations are no input
// of the user's), so only the page's own idle moment can have loaded the views.
test('the views load once the window is idle, with no move of the user', async () => {
  await until(
    'the views to load by themselves',
    () => pageAsync(`(await import(document.querySelector('script[type="module"]').src)).planEditor !== null`),
    10000,
  );
});

test('a task created through the creator is saved, shown on Home and in the task list, and stored', async () => {
  assert.equal(await page(`document.querySelector('#page h1').textContent`), 'Welcome to Tovik');
  await page(`document.getElementById('global-create').click()`);
  await waitInPage('the creator', `Boolean(document.querySelector('[data-creator-idea="research"]'))`);
  photograph('task-creator.png');

  await page(`document.querySelector('[data-creator-idea="research"]').click()`);
  await questionIs('What should I research?');
  await answer('Council agendas');
  await questionIs('Which words or phrases should a matching title contain?');
  await page(`document.querySelector('[data-creator-skip]').click()`);
  await questionIs('Which words or phrases should I exclude from titles?');
  await page(`document.querySelector('[data-creator-skip]').click()`);
  await questionIs('Where should I look?');
  await answer('example.org/agendas', '[data-creator-add-source]');
  await waitInPage('the added source', `document.querySelectorAll('.chip-list li').length === 1`);
  await page(`document.querySelector('[data-creator-continue]').click()`);
  await questionIs('How often should I check?');
  await page(`document.querySelector('[data-creator-timing="manual"]').click()`);
  await questionIs('What should count as important?');
  await page(`document.querySelector('[data-creator-skip]').click()`);
  for (const choice of ['yes', 'list', 'updates', 'finish']) {
    await waitInPage(`the choice ${choice}`, `Boolean(document.querySelector('[data-creator-choice="${choice}"]'))`);
    await page(`document.querySelector('[data-creator-choice="${choice}"]').click()`);
  }
  await waitInPage('the review', `Boolean(document.getElementById('creator-review-title'))`);
  await page(`(() => {
    const title = document.querySelector('[data-creator-title]');
    title.value = 'Council agenda watch';
    title.dispatchEvent(new Event('input', { bubbles: true }));
    document.querySelector('[data-creator-finish="active"]').click();
  })()`);
  await waitInPage('the saved task’s page', `document.querySelector('#page [data-view="worker"] h1')?.textContent === 'Council agenda watch'`);
  assert.equal(await page(`document.getElementById('notice').textContent`), 'Tovik has your new task.');
  photograph('task-page.png');

  await page(`document.querySelector('.nav-item[data-route="home"]').click()`);
  await waitInPage('Home', `Boolean(document.querySelector('#page [data-view="home"] .task-card'))`);
  const homeCards = await page(`[...document.querySelectorAll('#page .task-card-name')].map((n) => n.textContent)`);
  assert.deepEqual(homeCards, ['Council agenda watch']);
  photograph('home.png');

  await page(`document.querySelector('.nav-item[data-route="tasks"]').click()`);
  await waitInPage('the task list', `Boolean(document.querySelector('#page [data-view="tasks"] .task-card'))`);
  const listed = await page(`[...document.querySelectorAll('.task-gallery .task-card')].map((c) => c.getAttribute('aria-label'))`);
  assert.deepEqual(listed, ['Council agenda watch. Ready whenever you need it.']);

  const stored = JSON.parse(
    execFileSync(invoke, ['list_workers', '{"status":null}'], {
      env: { ...process.env, XDG_DATA_HOME: path.join(home, 'data'), XDG_STATE_HOME: path.join(home, 'state') },
    }).toString(),
  );
  assert.equal(stored.length, 1);
  assert.equal(stored[0].name, 'Council agenda watch');
  assert.equal(stored[0].status, 'active');
  assert.equal(stored[0].purpose, 'Council agendas');
});

// The value of an async expression in the page.
const pageAsync = (expression) => inspector.settle(expression);

// The program's own command line client against the store of the running program.
function invokeStored(command, args) {
  const env = { ...process.env, XDG_DATA_HOME: path.join(home, 'data'), XDG_STATE_HOME: path.join(home, 'state') };
  // A task of a thousand steps answers more than the default megabyte of output.
  return JSON.parse(execFileSync(invoke, [command, JSON.stringify(args)], { env, maxBuffer: 64 << 20 }).toString());
}

// A manual task of local steps saved through the command line client; answers the worker.
function saveLocalTask(name, purpose, steps) {
  return invokeStored('save_worker', { input: { name, purpose, scheduleType: 'manual', steps } }).worker;
}

test('a local task started from its page finishes, and its run appears in the Runs tab', async () => {
  const worker = saveLocalTask('Local keeper', 'Works locally', [
    { stepType: 'create_items', label: 'Make items', configJson: '{"items":[{"title":"A"},{"title":"B"}]}' },
    { stepType: 'save_result', label: 'Save the items', configJson: '{}' },
  ]);
  // The page's entry module (its name carries the build's hash) is the instance the page runs.
  await pageAsync(`(await import(document.querySelector('script[type="module"]').src)).navigate('worker', { id: ${JSON.stringify(worker.id)} })`);
  await waitInPage('the task page', `document.querySelector('#page [data-view="worker"] h1')?.textContent === 'Local keeper'`);

  await waitInPage('the start control', `Boolean(document.querySelector('[data-run-worker="${worker.id}"]'))`);
  await page(`document.querySelector('[data-run-worker="${worker.id}"]').click()`);
  // The page follows the run by itself (the command line client is not used while the run
  // may still be going: a second process recovers the runs it finds under way).
  await page(`document.querySelector('[data-task-detail-tab="runs"]').click()`);
  // The heading comes before the steps, which follow once the run's record is read.
  await waitInPage(
    'the finished run in the Runs tab',
    `document.querySelector('[data-run-detail] h3')?.textContent === 'Completed run' && Boolean(document.querySelector('[data-run-detail] [data-run-graph] .run-step'))`,
  );
  assert.equal(await page(`document.querySelector('.run-item-title').textContent`), 'Live run · Completed');
  const [finished] = invokeStored('list_worker_run_history', { workerId: worker.id, before: null }).runs;
  assert.equal(finished.status, 'completed', JSON.stringify(finished));
  assert.equal(await page(`document.querySelector('[data-run-detail]').dataset.runDetail`), finished.id);
  const shownSteps = await page(`[...document.querySelectorAll('.run-step')].map((step) => [step.querySelector('.run-step-title').textContent, step.dataset.stepStatus])`);
  assert.deepEqual(shownSteps, [
    ['Make items', 'completed'],
    ['Save the items', 'completed'],
  ]);
  const facts = await page(`[...document.querySelectorAll('[data-run-facts] li')].map((fact) => fact.textContent)`);
  assert.deepEqual(facts, ['Steps reached 2', 'Saved results 2']);
});

test('a task published to the library is exported to Downloads and installed again as a second task', async () => {
  const worker = saveLocalTask('Shelf keeper', 'Keeps a short shelf', [
    { stepType: 'create_items', label: 'Make items', configJson: '{"items":[{"title":"A"}]}' },
    { stepType: 'limit_items', label: 'Keep one', configJson: '{"maximum":1}' },
  ]);
  // Published from its own page, through the library version dialog.
  await pageAsync(`(await import(document.querySelector('script[type="module"]').src)).navigate('worker', { id: ${JSON.stringify(worker.id)}, tab: 'task' })`);
  await waitInPage('the task page', `document.querySelector('#page [data-view="worker"] h1')?.textContent === 'Shelf keeper'`);
  await waitInPage('the library panel', `Boolean(document.querySelector('[data-library-source-open]'))`);
  await page(`document.querySelector('[data-library-source-open]').click()`);
  await waitInPage('the library version page', `Boolean(document.querySelector('#library-source-dialog [data-library-source="save"]'))`);
  await page(`document.querySelector('#library-source-dialog [data-library-source="save"]').click()`);
  await waitInPage('the save form', `document.querySelector('#library-source-dialog [data-library-field="summary"]')?.value === 'Keeps a short shelf'`);
  await waitInPage('the reviewed source', `Boolean(document.querySelector('#library-source-dialog [data-marketplace-release]')?.dataset.reviewedSource)`);
  await page(`document.querySelector('#library-source-dialog button[type="submit"]').click()`);
  await waitInPage(
    'the saved version',
    `document.querySelector('#library-source-dialog [role="status"]')?.textContent === 'Version 1 saved to your private task library.'`,
  );
  await page(`document.querySelector('#library-source-dialog [data-library-source="close"]').click()`);
  const [release] = invokeStored('list_task_marketplace', {}).filter((entry) => entry.sourceWorkerId === worker.id);
  assert.equal(release.version, 1);

  await page(`document.querySelector('.nav-item[data-route="marketplace"]').click()`);
  await waitInPage('the library sections', `Boolean(document.querySelector('[data-library-section="mine"]'))`);
  await page(`document.querySelector('[data-library-section="mine"]').click()`);
  const card = `[data-library-entry="${release.id}"]`;
  await waitInPage('the released task’s card', `Boolean(document.querySelector(${JSON.stringify(card)}))`);
  await page(`document.querySelector(${JSON.stringify(card)}).click()`);
  await waitInPage('the export control', `Boolean(document.querySelector('[data-release-export]'))`);
  assert.equal(await page(`document.querySelector('[data-release-export]').textContent`), 'Export version 1');
  const digest = await page(`document.querySelector('[data-release-digest]').textContent`);
  photograph('library-release.png');

  await page(`document.querySelector('[data-release-export]').click()`);
  const saved = await waitInPage(
    'the export’s answer',
    `document.querySelector('[data-release-export-result]')?.textContent || ''`,
  );
  const [, fileName] = /^Saved (.+) to Downloads\.$/.exec(saved) ?? [];
  assert.match(fileName ?? saved, /^task-package_\d+_\d+\.tovik-task\.json$/);
  // The one file in Downloads, whole: its bytes are the release the detail reviewed.
  const downloads = path.join(home, 'Downloads');
  assert.deepEqual(fs.readdirSync(downloads), [fileName]);
  const bytes = fs.readFileSync(path.join(downloads, fileName));
  assert.equal(crypto.createHash('sha256').update(bytes).digest('hex'), digest);
  assert.equal(JSON.parse(bytes.toString()).name, 'Shelf keeper');

  await waitInPage('the install control', `document.querySelector('[data-release-main]:not(:disabled)')?.textContent === 'Install version 1'`);
  await page(`document.querySelector('[data-release-main]').click()`);
  await waitInPage('the installed task’s page', `document.querySelector('#page [data-view="worker"] h1')?.textContent === 'Shelf keeper 2'`);

  await page(`document.querySelector('.nav-item[data-route="tasks"]').click()`);
  await waitInPage('the task list', `Boolean(document.querySelector('#page [data-view="tasks"] .task-card'))`);
  const listed = await page(`[...document.querySelectorAll('.task-gallery .task-card .task-card-name')].map((n) => n.textContent)`);
  assert.ok(listed.includes('Shelf keeper') && listed.includes('Shelf keeper 2'), JSON.stringify(listed));
  const installed = invokeStored('list_workers', { status: null }).find((stored) => stored.name === 'Shelf keeper 2');
  assert.equal(installed.status, 'draft');
});

test('a video in the update sheet plays in the real window', async () => {
  // WebKitGTK plays media through GStreamer: the clip is VP8 in WebM, which Debian's
  // good plug-ins decode; the H.264 MP4 that providers return needs libav's decoder.
  assert.notEqual(await page(`document.createElement('video').canPlayType('video/mp4; codecs="avc1.42E01E"')`), '');
  const worker = saveLocalTask('Launch Studio', 'Launch media', [
    { stepType: 'create_items', label: 'Make items', configJson: '{"items":[{"title":"A"}]}' },
  ]);
  const clip = fs.readFileSync(path.join(path.dirname(new URL(import.meta.url).pathname), 'fixtures', 'launch-clip.webm'));
  const { artifact } = invokeStored('import_step_media_input', {
    input: {
      workerId: worker.id,
      planStepId: 'video-1',
      stepType: 'video_generation',
      inputMode: 'user_supplied',
      title: 'Launch clip',
      originalFilename: 'launch-clip.webm',
      mimeType: 'video/webm',
      dataBase64: clip.toString('base64'),
    },
  });
  await page(`document.querySelector('.nav-item[data-route="updates"]').click()`);
  const row = `[data-open-update="${artifact.id}"]`;
  await waitInPage('the video’s update', `Boolean(document.querySelector(${JSON.stringify(row)}))`);
  await page(`document.querySelector(${JSON.stringify(row)}).click()`);
  await waitInPage('the video in the sheet', `Boolean(document.querySelector('#update-detail-dialog[open] video[data-creative-video]'))`);
  const started = await pageAsync(`(() => {
    const video = document.querySelector('#update-detail-dialog video[data-creative-video]');
    window.__videoPlaying = false;
    video.addEventListener('playing', () => { window.__videoPlaying = true; });
    video.muted = true;
    video.loop = true;
    return video.play().then(() => ({ blob: video.src.startsWith('blob:'), error: video.error?.code ?? null }));
  })()`);
  assert.deepEqual(started, { blob: true, error: null });
  await waitInPage('the playing event', `window.__videoPlaying === true`);
  const first = await page(`document.querySelector('#update-detail-dialog video').currentTime`);
  await waitInPage('the video’s time to advance', `document.querySelector('#update-detail-dialog video').currentTime !== ${first}`);
  const state = await page(`(() => {
    const video = document.querySelector('#update-detail-dialog video');
    return { paused: video.paused, ready: video.readyState >= 2, width: video.videoWidth, error: video.error?.code ?? null };
  })()`);
  assert.deepEqual(state, { paused: false, ready: true, width: 64, error: null });
  photograph('update-sheet-video.png');
  await page(`document.querySelector('#update-detail-dialog [data-update-close]').click()`);
});

test('an outside link in the update sheet is opened by the desktop’s handler, once per click', async () => {
  const metadata = {
    resultKind: 'website_monitor',
    item: { url: 'https://shop.example/sale', title: 'Spring sale' },
    itemProvenance: { complete: true, truncated: false, itemDigest: 'x', sources: [{ kind: 'observed_page', runId: 'r', stepRunId: 's', url: 'https://shop.example/news' }] },
  };
  const quoted = (value) => `'${String(value).replaceAll("'", "''")}'`;
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(home, 'data', 'app.tovik.desktop', 'tovik.sqlite')], {
    input: `PRAGMA foreign_keys=ON;
INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES ('shop-watch', 'Shop Watch', 'Sales', 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at)
  VALUES ('shop-watch-run', 'shop-watch', 'completed', 1, 'manual', 'live', 1);
INSERT INTO worker_results (id, worker_id, worker_run_id, title, content, metadata_json, is_new, is_dismissed, created_at, source_url)
  VALUES ('sale', 'shop-watch', 'shop-watch-run', 'Spring sale', 'Everything must go.', ${quoted(JSON.stringify(metadata))}, 1, 0,
  ${Date.now()}, 'https://shop.example/sale');`,
  });
  const opened = () => (fs.existsSync(openedAddresses()) ? fs.readFileSync(openedAddresses(), 'utf8').split('\n').filter(Boolean) : []);

  await page(`document.querySelector('.nav-item[data-route="updates"]').click()`);
  await waitInPage('the sale’s update', `Boolean(document.querySelector('[data-open-update="sale"]'))`);
  await page(`document.querySelector('[data-open-update="sale"]').click()`);
  await waitInPage('the sheet', `Boolean(document.querySelector('#update-detail-dialog[open] [data-open-original]'))`);
  const address = await page(`location.href`);
  photograph('update-sheet-links.png');

  // The page opens this link itself through open_external.
  await page(`document.querySelector('#update-detail-dialog [data-open-original]').click()`);
  await until('the desktop’s handler to open the original', () => opened().length >= 1);
  // This one the shell's link opener opens.
  await page(`document.querySelector('#update-detail-dialog [data-collection-sources] a').click()`);
  await until('the desktop’s handler to open the collection page', () => opened().length >= 2);
  // A second opening of either address would come within this while; this waits, it
  // measures nothing.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.deepEqual(opened(), ['https://shop.example/sale', 'https://shop.example/news']);
  assert.equal(await page(`location.href`), address);
  assert.equal(await page(`document.querySelector('#update-detail-dialog [data-update-error]').hidden`), true);
  await page(`document.querySelector('#update-detail-dialog [data-update-close]').click()`);
});

// The store of the running program, written by the sqlite3 command, a process of its own.
function storeSql(statements) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(home, 'data', 'app.tovik.desktop', 'tovik.sqlite')], { input: statements });
}

// Once the window has painted what the page now holds, for a photograph of it.
const painted = () => pageAsync('new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))');

// Another process's changes show in the open view within a few seconds, without a
// navigation: the watch asks once a second and the page reads once the reports pause.
const followLimitMs = 8000;

test('Home follows a task and a run that another process saved and carried', async () => {
  await page(`document.querySelector('.nav-item[data-route="home"]').click()`);
  await waitInPage('Home', `Boolean(document.querySelector('#page [data-view="home"]'))`);
  // A run of a thousand items through a thousand steps that keep them all: seconds of
  // work, long past the once-a-second look of the watch, however fast a step is.
  const items = Array.from({ length: 1000 }, (_, n) => ({ title: `Item ${n}` }));
  const worker = saveLocalTask('Long sorter', 'Sorts for a while', [
    { stepType: 'create_items', label: 'Make items', configJson: JSON.stringify({ items }) },
    ...Array.from({ length: 1000 }, (_, n) => ({ stepType: 'limit_items', label: `Keep ${n}`, configJson: '{"maximum":1000}' })),
  ]);
  invokeStored('set_worker_status', { id: worker.id, status: 'active' });
  const card = `#page [data-view="home"] [data-open-worker="${worker.id}"]`;
  const cardLabel = `(document.querySelector(${JSON.stringify(card)})?.getAttribute('aria-label') ?? '')`;
  await until('the tool’s task on Home', () => page(`${cardLabel}.startsWith('Long sorter.')`), followLimitMs);

  const env = { ...process.env, XDG_DATA_HOME: path.join(home, 'data'), XDG_STATE_HOME: path.join(home, 'state') };
  const carrier = spawn(invoke, ['start_live_worker', JSON.stringify({ id: worker.id })], { env, stdio: 'ignore' });
  const ended = new Promise((resolve) => carrier.once('exit', resolve));
  await until('the run under way on Home', () => page(`${cardLabel} === 'Long sorter. Working on it now.'`), followLimitMs);
  await ended;
  const [run] = invokeStored('list_worker_run_history', { workerId: worker.id, before: null }).runs;
  assert.equal(run.status, 'completed', JSON.stringify(run));
  await until('the finished run on Home', () => page(`${cardLabel} === 'Long sorter. Ready whenever you need it.'`), followLimitMs);
  await painted();
  photograph('home-after-another-process.png');
});

test('a marketing task’s images follow two images that another process imported', async () => {
  const { worker } = invokeStored('save_worker', {
    input: {
      name: 'Boot marketing',
      purpose: 'Boots for hikers',
      scheduleType: 'manual',
      templateId: 'marketing-assistant',
      templateVersion: 1,
      steps: [{ stepType: 'open_page', label: 'Open the shop', configJson: '{"url":"https://example.com/"}' }],
    },
  });
  storeSql(`INSERT INTO marketing_campaigns(id,worker_id,name,status,visual_policy_json,created_at,updated_at)
    VALUES('camp-${worker.id}','${worker.id}','Winter boots','active','{}',1,1);`);
  await pageAsync(`(await import(document.querySelector('script[type="module"]').src)).navigate('worker', { id: ${JSON.stringify(worker.id)}, tab: 'campaigns' })`);
  await waitInPage('the images section', `Boolean(document.querySelector('[data-media-section] [data-media-image]'))`);
  await page(`document.querySelector('[data-media-section]').open = true`);
  assert.match(await page(`document.querySelector('[data-media-image]').textContent.trim()`), /^Start with a real product or brand image/);

  for (const [planStepId, title] of [['marketing-image-source', 'Trail boot'], ['marketing-image', 'Winter post']]) {
    invokeStored('import_step_media_input', {
      input: {
        workerId: worker.id,
        planStepId,
        stepType: 'image_generation',
        inputMode: 'user_supplied',
        title,
        originalFilename: 'boot.png',
        mimeType: 'image/png',
        dataBase64: png(80, 64).toString('base64'),
      },
    });
  }
  await until(
    'the imported image in the section',
    () => page(`document.querySelector('[data-media-image]')?.textContent.replace(/\\s+/g, ' ').trim().startsWith('Winter post Your image · 80×64 · Needs review')`),
    followLimitMs,
  );
  // The section stays as the user left it: open.
  assert.equal(await page(`document.querySelector('[data-media-section]').open`), true);
  await painted();
  photograph('marketing-images-after-another-process.png');
});
