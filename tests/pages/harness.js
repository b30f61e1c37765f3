// What every page test needs: the page test host (the embedded pages and the real gate
// and dispatcher on a loopback port), a headless Chromium with a fresh profile, and the
// stand-in for the desktop shell's message handler, which posts each call to the host.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { afterEach, beforeEach } from 'node:test';

import puppeteer from 'puppeteer-core';

import { pageTestSwitches } from './browser_arguments.js';
import { followChanges, lendToTest, putAway, takeKeptPage } from './kept_pages.js';

export const bootCompleteMessage = 'tovik boot complete';

function hostBinary() {
  const binary = process.env.TOVIK_PAGE_TEST_HOST;
  if (!binary) throw new Error('TOVIK_PAGE_TEST_HOST must name the page-test-host program');
  return binary;
}

function servedNames(paths) {
  const names = {};
  for (const served of paths) {
    names[served.replace(/\.[0-9a-f]{12}(\.(?:js|css))$/, '$1')] = served;
  }
  return names;
}

// Holds the store of `host` with an open write transaction from a process of its own
// (sqlite3), as another program on the same store would: the host's writes wait for it and
// then fail as the store's busy timeout says. `release` commits and ends that process.
export async function holdStoreElsewhere(host) {
  const child = spawn('sqlite3', [path.join(host.dataDir, 'tovik.sqlite')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const held = new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`sqlite3 ended with ${code} before holding the store`)));
    lines.once('line', resolve);
  });
  child.stdin.write("BEGIN IMMEDIATE;\nSELECT 'held';\n");
  await held;
  return {
    async release() {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end('COMMIT;\n');
      await ended;
    },
  };
}

// Starts a host; `window` and `url` say as which web view and page it forwards calls, and
// `providerOrigin` where newly saved AI connections reach their provider, and
// `trustDocument` the file of the marketplace trust document signed downloads are checked
// against (one listing a key the test made), and `publicWebsites` the names that the test's
// own loopback server stands for as public websites (a marketing source read on one of them
// reaches 127.0.0.1, and no other name resolves; without it names resolve as they do).
export async function startHost({ window, url, providerOrigin, publishingDestinations = [], trustDocument, publicWebsites } = {}) {
  const args = [];
  if (window) args.push('--window', window);
  if (url) args.push('--url', url);
  if (providerOrigin) args.push('--provider-origin', providerOrigin);
  for (const destination of publishingDestinations) args.push('--publishing-destination', destination);
  if (trustDocument) args.push('--trust-document', trustDocument);
  if (publicWebsites) args.push('--public-websites', publicWebsites.join(','));
  const child = spawn(hostBinary(), args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`page-test-host ended with ${code}`)));
    lines.once('line', resolve);
  });
  const { port, dataDir, assets } = JSON.parse(first);
  const origin = `http://127.0.0.1:${port}`;
  // The test's own calls go over connections kept open between them, as many at once as
  // the test makes (a file that makes its state saves thousands of tasks).
  const connections = new http.Agent({ keepAlive: true });
  return {
    origin,
    dataDir,
    // Style sheets and modules are served under hashed names ("/src/main.<hash>.js"):
    // the served path of each by its path in frontend/ ("/src/main.js").
    assets: servedNames(assets),
    // Runs a command through the host from outside the page, as the page would.
    invoke(cmd, args = {}) {
      return postCommand(port, connections, '/__tovik/invoke', { cmd, args });
    },
    // Runs `save_worker` with each of `calls` (the command's arguments), by the command's own
    // code, in one transaction of the host's: the tasks a test needs but is not about, made
    // with one commit. Answers the saved ids in order; a failure fails the test with its text.
    async saveWorkersAtOnce(calls) {
      const answer = await postCommand(port, connections, '/__tovik/fixture/save_workers', { calls });
      assert.ok(Object.hasOwn(answer, 'ok'), `save_workers: ${JSON.stringify(answer)}`);
      return answer.ok;
    },
    async stop() {
      connections.destroy();
      if (child.exitCode !== null) return;
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end();
      await ended;
    },
  };
}

// Posts `call` (the JSON body, {cmd, args} for a command) to `where` on the host listening on
// `port` through `connections`, and answers the host's reply, {"ok": VALUE} or {"error": VALUE}. Node's own http client is
// used rather than fetch: a call through fetch costs the test about four times the
// processor time, which a file that makes its state with thousands of calls feels.
function postCommand(port, connections, where, call) {
  const body = JSON.stringify(call);
  return new Promise((resolve, reject) => {
    const request = http.request(
      {
        host: '127.0.0.1',
        port,
        path: where,
        method: 'POST',
        agent: connections,
        headers: { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) },
      },
      (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('error', reject);
        response.on('end', () => {
          try {
            resolve(JSON.parse(Buffer.concat(chunks).toString('utf8')));
          } catch (failure) {
            reject(new Error(`${call.cmd ?? where}: the host's reply is not JSON (${failure.message})`));
          }
        });
      },
    );
    request.on('error', reject);
    request.end(body);
  });
}

// Runs command `cmd` with `args` in a process of its own, `tovik-invoke`, against the store of
// `host` (a host with a fresh data directory), as another Tovik process (a tool, an agent
// connection) changes it while a page is open: the page hears of it only through the
// host's store watch. Answers the command's value; rejects with the command's error text.
export function invokeElsewhere(host, cmd, args = {}) {
  const tool = process.env.TOVIK_INVOKE;
  if (!tool) throw new Error('TOVIK_INVOKE must name the tovik-invoke program');
  const dataHome = path.dirname(host.dataDir);
  const env = { ...process.env, XDG_DATA_HOME: dataHome, XDG_STATE_HOME: path.join(path.dirname(dataHome), 'state') };
  return new Promise((resolve, reject) => {
    execFile(tool, [cmd, JSON.stringify(args)], { env }, (failure, stdout, stderr) => {
      if (failure) reject(new Error(stderr.trim() || failure.message));
      else resolve(JSON.parse(stdout));
    });
  });
}

// The browsers whose pages report their requests to the test.
const browsersWatchingRequests = new WeakSet();

const viewport = { width: 1280, height: 820 };

// A headless Chromium with a fresh profile, or, when TOVIK_PAGE_BROWSER names the state
// file of the run's shared browser (shared_browser.js), a browser context of its own in
// that one. Either way `browser` opens pages with `newPage`, lists its own with `pages`,
// and sees nothing of another file's pages.
// With `watchRequests` its pages report every request to the test (request and response
// events, interception, waitForNetworkIdle); without it they report none, since following
// every request of a page that loads some two hundred modules costs the browser, its
// network service and node a good part of a page test's time. A page of such a browser
// refuses what would need those reports.
export async function launchBrowser({ watchRequests = false } = {}) {
  const opened = process.env.TOVIK_PAGE_BROWSER
    ? await contextInSharedBrowser(process.env.TOVIK_PAGE_BROWSER, watchRequests)
    : await browserOfItsOwn(watchRequests);
  if (watchRequests) browsersWatchingRequests.add(opened.browser);
  return opened;
}

async function browserOfItsOwn(watchRequests) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-page-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.TOVIK_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    networkEnabled: watchRequests,
    args: [...pageTestSwitches, `--user-data-dir=${profile}`],
    defaultViewport: viewport,
  });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

async function contextInSharedBrowser(stateFile, watchRequests) {
  const { endpoint } = JSON.parse(fs.readFileSync(stateFile, 'utf8'));
  // Only this file's pages are attached: another file's pages, in the other contexts of the
  // same browser, send this connection nothing.
  let context = null;
  const connection = await puppeteer.connect({
    browserWSEndpoint: endpoint,
    networkEnabled: watchRequests,
    defaultViewport: viewport,
    targetFilter: (target) => context !== null && target.browserContext() === context,
  });
  context = await connection.createBrowserContext();
  return {
    browser: context,
    async close() {
      await context.close();
      await connection.disconnect();
    },
  };
}

// Runs in the page before any of its scripts. It records every call and can hold back
// the answers of a command until the test releases them.
function installShellStandIn() {
  const calls = [];
  const holding = new Set();
  const held = new Map();
  // A page of another window than the host's own names its window and address.
  const caller = window.__tovikCaller
    ? { 'x-tovik-window': window.__tovikCaller.window, 'x-tovik-url': window.__tovikCaller.url }
    : {};
  // A call posted as the page goes away (a reload) still reaches the program, as a message
  // posted to the shell's handler does. This listener comes before the page's own.
  let hiding = false;
  window.addEventListener('pagehide', () => {
    hiding = true;
  });
  const send = (message) =>
    fetch('/__tovik/invoke', {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...caller },
      body: JSON.stringify({ cmd: message.cmd, args: message.args }),
      keepalive: hiding,
    }).then((response) => response.text());
  window.__tovikTest = {
    calls,
    hold(cmd) {
      holding.add(cmd);
    },
    heldCount(cmd) {
      return (held.get(cmd) ?? []).length;
    },
    release(cmd) {
      holding.delete(cmd);
      for (const deliver of held.get(cmd) ?? []) deliver();
      held.delete(cmd);
    },
  };
  // The events the program sends this page's window (a change another process made to the
  // store, a run's new state) come as the window's dispatch brings them: the host keeps
  // them, and the page takes the new ones before each command's answer (the events that
  // command sent come first, as in the window) and once a second, as often as the store
  // watch looks (a page that asked more often would never leave the network quiet for a
  // test that waits for it). Events that come before the page's bridge can take them wait
  // for it; one question is asked at a time. Only a page opened with `events` takes them
  // (see openWorkspace).
  const windowLabel = window.__tovikCaller?.window ?? 'workspace-shell';
  let nextEvent = null;
  let taking = Promise.resolve();
  const takeEventsOnce = async () => {
    try {
      const after = nextEvent === null ? '' : `&after=${nextEvent}`;
      const response = await fetch(`/__tovik/events?window=${encodeURIComponent(windowLabel)}${after}`);
      const { next, events } = await response.json();
      const dispatch = window.__tovikDispatchEvent;
      if (nextEvent === null || events.length === 0 || dispatch) {
        for (const event of nextEvent === null ? [] : events) dispatch(event.name, event.payload);
        nextEvent = next;
      }
    } catch {
      // A page that is closing, or a host that has ended, has no events to take.
    }
  };
  const takeEvents = () => {
    if (!window.__tovikWithEvents) return taking;
    taking = taking.then(takeEventsOnce);
    return taking;
  };
  const lookEachSecond = () => takeEvents().then(() => setTimeout(lookEachSecond, 1000));
  if (window.__tovikWithEvents) lookEachSecond();
  window.webkit = {
    messageHandlers: {
      tovik: {
        postMessage(message) {
          const entry = { cmd: message.cmd, args: message.args, reply: undefined };
          calls.push(entry);
          const reply = send(message).then(async (answer) => {
            await takeEvents();
            return answer;
          });
          reply.then((answer) => {
            entry.reply = JSON.parse(answer);
          });
          if (!holding.has(message.cmd)) return reply;
          return new Promise((resolve) => {
            const waiting = held.get(message.cmd) ?? [];
            waiting.push(() => resolve(reply));
            held.set(message.cmd, waiting);
          });
        },
      },
    },
  };
}

const pageWaitLimitMs = 90_000;

// The pages each running test opened, innermost test last. A page left showing a document
// keeps its renderer and its timers at work for the rest of the file, on the cores every
// other test shares; a test's own pages are therefore put away when it ends, blank, for the
// next test of their browser (kept_pages.js). Pages opened by a `before` hook belong to no
// test and stay open for the tests that share them.
const pagesOfRunningTests = [];
beforeEach(() => {
  pagesOfRunningTests.push([]);
});
afterEach(async () => {
  const pages = pagesOfRunningTests.pop() ?? [];
  await Promise.all(pages.map(({ browser, page }) => putAway(browser, page)));
});

// A page in a window of its own, newly opened or put away blank by an earlier test. A tab
// opened later would hide an earlier one, and a hidden page gets no animation frames, which
// a wait polls on: a wait whose condition did not hold at once would never end.
export async function newVisiblePage(browser) {
  let page = await takeKeptPage(browser);
  if (!page) {
    page = await browser.newPage({ type: 'window' });
    const watchesRequests = browsersWatchingRequests.has(browser);
    if (!watchesRequests) refuseRequestWatching(page);
    followChanges(page, viewport, { watchesRequests });
  }
  if (pagesOfRunningTests.length > 0) {
    lendToTest(page);
    pagesOfRunningTests.at(-1).push({ browser, page });
  }
  return page;
}

// Without request reports a wait for the network to go quiet would end at once and a
// request listener would never hear anything; both are refused, naming the way to ask.
function refuseRequestWatching(page) {
  const refusal = (what) => () => {
    throw new Error(`${what} needs a browser that watches requests: pageFixture(hostOptions, { watchRequests: true })`);
  };
  page.waitForNetworkIdle = refusal('waitForNetworkIdle');
  page.waitForRequest = refusal('waitForRequest');
  page.waitForResponse = refusal('waitForResponse');
  page.setRequestInterception = refusal('setRequestInterception');
  const on = page.on.bind(page);
  page.on = (event, listener) => {
    if (['request', 'response', 'requestfinished', 'requestfailed', 'requestservedfromcache'].includes(event)) {
      refusal(`A '${event}' listener`)();
    }
    return on(event, listener);
  };
}

// Opens the workspace page from `host`. Without `shell` the page runs as it would in a
// plain browser, with no message handler. With `events` the program's events reach it as
// the window brings them (a test of a view that follows other processes); without, only
// those the test dispatches itself: many page tests still write their rows by hand, which
// the store watch reports as changes made elsewhere, and the views would redraw under the
// test's hands. Page errors and console errors are collected.
export async function openWorkspace(browser, host, { shell = true, events = false, beforeLoad } = {}) {
  const page = await newVisiblePage(browser);
  // Waits end when their condition holds; the long limit only spares a machine running many
  // browsers at once (a small CI machine) a false failure.
  page.setDefaultTimeout(pageWaitLimitMs);
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  // Tests import the page's own module instances by their frontend paths through this map.
  await page.evaluateOnNewDocument((names) => {
    window.__tovikAssets = names;
  }, host.assets);
  if (events) await page.evaluateOnNewDocument(() => { window.__tovikWithEvents = true; });
  if (shell) await page.evaluateOnNewDocument(installShellStandIn);
  if (beforeLoad) await beforeLoad(page);
  await page.goto(`${host.origin}/index.html`);
  return { page, problems };
}

// The label of a profile's browser-controls window: "focused-shell-" and the first 12
// digits of SHA-1 over "tovik-browser-profile:" and the profile id.
export function focusedShellLabel(profileId) {
  const key = crypto.createHash('sha1').update(`tovik-browser-profile:${profileId}`).digest('hex');
  return `focused-shell-${key.slice(0, 12)}`;
}

// Opens the browser-controls page of `profile` (and `worker`, when given) as its own window
// would show it: its calls reach the gate from that window and page; with `events` the
// program's events to that window reach it (see openWorkspace).
export async function openBrowserControls(browser, host, { profile, worker = '', events = false, beforeLoad } = {}) {
  const page = await newVisiblePage(browser);
  // Waits end when their condition holds; the long limit only spares a machine running many
  // browsers at once (a small CI machine) a false failure.
  page.setDefaultTimeout(pageWaitLimitMs);
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  const query = `profile=${encodeURIComponent(profile)}&worker=${encodeURIComponent(worker)}`;
  const caller = { window: focusedShellLabel(profile), url: `tovik://localhost/src/browser.html?${query}` };
  await page.evaluateOnNewDocument((names, who) => {
    window.__tovikAssets = names;
    window.__tovikCaller = who;
  }, host.assets, caller);
  if (events) await page.evaluateOnNewDocument(() => { window.__tovikWithEvents = true; });
  await page.evaluateOnNewDocument(installShellStandIn);
  if (beforeLoad) await beforeLoad(page);
  await page.goto(`${host.origin}/src/browser.html?${query}`);
  return { page, problems };
}

// A booted workspace page showing the task page of `id`, once `ready` (a selector) is
// there; `events` and `beforeLoad` are those of `openWorkspace`.
export async function openTaskPage(fixture, id, { ready = '.plan-map', events = false, beforeLoad } = {}) {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host, { events, beforeLoad });
  await waitForBoot(page);
  await page.evaluate(async (taskId) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id: taskId }), id);
  await page.waitForSelector(ready);
  return { page, problems };
}

// The value a command of the host answers; a failure fails the test with the command's text.
export async function answered(host, cmd, args) {
  const answer = await host.invoke(cmd, args);
  assert.ok(Object.hasOwn(answer, 'ok'), `${cmd}: ${JSON.stringify(answer)}`);
  return answer.ok;
}

// Runs local task `id` to its end through the host and answers the run's evidence; a run
// that does not complete fails the test with the run's record.
export async function completedRunEvidence(host, id) {
  await answered(host, 'start_live_worker', { id });
  let run;
  for (let i = 0; i < 400; i += 1) {
    run = (await answered(host, 'list_worker_run_history', { workerId: id, before: null })).runs[0];
    if (run && !['queued', 'running'].includes(run.status)) break;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.equal(run.status, 'completed', JSON.stringify(run));
  return answered(host, 'get_worker_run_evidence', { workerId: id, runId: run.id });
}

// A booted workspace page showing Updates, once its groups are drawn.
export async function openUpdates(fixture) {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.click('.nav-item[data-route="updates"]');
  await page.waitForSelector('[data-view="updates"] .update-group');
  return { page, problems };
}

// Waits for the end of start-up; a start-up that fails ends the wait with its reason.
export async function waitForBoot(page, { views = true } = {}) {
  const outcome = await page.waitForFunction(
    (message) => {
      const booted = window.__tovikTest.calls.some(
        (c) => c.cmd === 'debug_log' && c.args?.message === message,
      );
      if (booted) return { booted: true };
      const title = document.querySelector('#boot-fallback .boot-title');
      if (title?.textContent === 'Tovik could not open') {
        return { booted: false, reason: document.querySelector('#boot-fallback .boot-text').textContent };
      }
      return null;
    },
    {},
    bootCompleteMessage,
  );
  const { booted, reason } = await outcome.jsonValue();
  if (!booted) throw new Error(`The workspace page did not start: ${reason}`);
  // The page loads its other views once Home is drawn and it is idle; a test drives them as
  // soon as it has booted, so it waits for them here.
  if (views) {
    await page.evaluate(async () => (await import(window.__tovikAssets['/src/views-on-demand.js'])).loadViews());
  }
}

export function commandsCalled(page) {
  return page.evaluate(() => window.__tovikTest.calls.map((c) => c.cmd));
}

// Clicks the element that matches `selector` now. Finding and clicking happen in one step
// of the page: a handle found first may be drawn over before the click reaches it, and a
// click on a replaced element reaches no listener.
export function clickNow(page, selector) {
  return page.evaluate((wanted) => {
    const element = document.querySelector(wanted);
    if (!element) throw new Error(`Nothing matches ${wanted}`);
    element.click();
  }, selector);
}

// Focuses the element that matches `selector` now, in one step of the page, for the same
// reason as clickNow: a handle found first may be drawn over before the focus reaches it,
// and focusing a replaced element leaves the focus where it was.
export function focusNow(page, selector) {
  return page.evaluate((wanted) => {
    const element = document.querySelector(wanted);
    if (!element) throw new Error(`Nothing matches ${wanted}`);
    element.focus();
  }, selector);
}

// Calls the export `name` of the page's module `module` once for each argument list, inside
// the page, and answers their values in order.
export function runInPage(page, module, name, argumentLists) {
  return page.evaluate(
    async (modulePath, functionName, lists) => {
      const helpers = await import(window.__tovikAssets[modulePath]);
      return lists.map((args) => helpers[functionName](...args));
    },
    module,
    name,
    argumentLists,
  );
}

export function text(page, selector) {
  return page.$eval(selector, (element) => element.textContent.trim());
}

export function isShown(page, selector) {
  return page.$eval(selector, (element) => element.checkVisibility());
}

// The left and right edges of the element `selector` finds, in whole pixels: where it stands
// across the window, for a control that must stay under the pointer.
export function across(page, selector) {
  return page.$eval(selector, (element) => {
    const box = element.getBoundingClientRect();
    return { left: Math.round(box.left), right: Math.round(box.right) };
  });
}

export function revision(page) {
  return page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).state.navigationRevision);
}

// One host and one browser for the tests of a file; each test opens its own page.
// `watchRequests` is launchBrowser's.
export async function pageFixture(hostOptions, { watchRequests = false } = {}) {
  const host = await startHost(hostOptions);
  const chromium = await launchBrowser({ watchRequests });
  return {
    host,
    browser: chromium.browser,
    async close() {
      await chromium.close();
      await host.stop();
    },
  };
}

// With TOVIK_SCREENSHOT_DIR set, photographs `page` at the desktop window's two sizes as
// "<name>-<width>x<height>.png" in that folder, so the views a test reaches can be looked at.
export async function picture(page, name) {
  const folder = process.env.TOVIK_SCREENSHOT_DIR;
  if (!folder) return;
  for (const [width, height] of [[1440, 940], [1100, 760]]) {
    await page.setViewport({ width, height });
    await page.screenshot({ path: path.join(folder, `${name}-${width}x${height}.png`) });
  }
}
