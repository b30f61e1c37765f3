// The browser-controls page of a website session against the real gate and dispatcher,
// its calls sent from the session's own browser-controls window: start-up, run states and
// their controls, the approval review, the address bar, element picking and the way back.
// Run states and picker announcements are delivered as the program sends them to the page.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { focusNow, holdStoreElsewhere, isShown, openBrowserControls, pageFixture, picture, text } from './harness.js';
import { awaitStepRun, reportPageLoaded, reportRunPages, reportStep } from './pane-reports.js';

const profile = 'profile-web';

// With TOVIK_SCREENSHOT_DIR set, the controls of a run paused on a question are photographed
// at the desktop window's two sizes.
const pictures = process.env.TOVIK_SCREENSHOT_DIR;

let fixture;
let worker;

before(async () => {
  fixture = await pageFixture();
  const saved = await fixture.host.invoke('save_browser_profile', {
    input: { id: profile, name: 'Work', siteName: 'Shop', startUrl: 'https://shop.example.com/login' },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  // The session's panes exist, as after opening it from Settings.
  const opened = await fixture.host.invoke('open_browser_profile', { id: profile });
  assert.ok(opened.ok, JSON.stringify(opened));
  const task = await fixture.host.invoke('save_worker', {
    input: { name: 'Deal finder', purpose: 'Finds deals on the shop', scheduleType: 'manual',
             steps: [{ stepType: 'open_page', label: 'Open the shop', configJson: '{"url":"https://shop.example.com/"}' }] },
  });
  assert.ok(task.ok, JSON.stringify(task));
  worker = task.ok.worker;
});
after(async () => fixture.close());

async function openControls(options = {}) {
  const opened = await openBrowserControls(fixture.browser, fixture.host, { profile, ...options });
  await opened.page.waitForFunction(() => window.__tovikTest.calls.some((c) => c.cmd === 'list_browser_profiles' && c.reply));
  return opened;
}

function callsOf(page, command) {
  return page.evaluate(
    (name) => window.__tovikTest.calls.filter((c) => c.cmd === name).map((c) => ({ args: c.args, reply: c.reply })),
    command,
  );
}

async function lastReply(page, command) {
  await page.waitForFunction(
    (name) => window.__tovikTest.calls.filter((c) => c.cmd === name).at(-1)?.reply !== undefined,
    {},
    command,
  );
  return (await callsOf(page, command)).at(-1);
}

function send(page, name, payload) {
  return page.evaluate((event, body) => window.__tovikDispatchEvent(event, body), name, payload);
}

function toastSays(page, message) {
  return page.waitForFunction((expected) => document.getElementById('toast').textContent === expected, {}, message);
}

function enabled(page, id) {
  return page.$eval(`#${id}`, (button) => !button.hidden && !button.disabled);
}

describe('the browser controls of a session opened on its own', () => {
  let page;
  let problems;
  before(async () => {
    ({ page, problems } = await openControls());
  });

  test('start-up asks for the session state and shows the session without a task', async () => {
    assert.equal(await page.title(), 'Tovik Browser');
    assert.equal(await text(page, '#return'), '← Back to Tovik');
    assert.equal(await isShown(page, '#start'), false);
    assert.equal(await text(page, '#profile-name'), 'Shop — Work');
    assert.deepEqual(await callsOf(page, 'sync_focused_browser'), [{ args: { profileId: profile }, reply: { ok: null } }]);
    assert.equal(await text(page, '#status-label'), 'Ready');
    assert.equal(await text(page, '#step'), 'No run in progress');
    assert.equal(await text(page, '#site-area'), 'Opening website…');

    await send(page, 'focused-browser-navigation', { profileId: 'someone-else', url: 'https://other.example.com/' });
    await send(page, 'focused-browser-navigation', { profileId: profile, url: 'https://shop.example.com/cart' });
    assert.equal(await page.$eval('#url', (input) => input.value), 'https://shop.example.com/cart');
    await send(page, 'focused-browser-loaded', { profileId: profile, url: 'https://shop.example.com/cart' });
    assert.equal(await text(page, '#site-area'), '');
    // The pane's page closed with its browser process: the page area says so, not that a
    // page is opening, until a page has loaded again.
    const ended = 'The page closed with its browser process. Reload to open it again.';
    await send(page, 'focused-browser-page-ended', { profileId: 'someone-else', message: 'Not this one.' });
    assert.equal(await text(page, '#site-area'), '');
    await send(page, 'focused-browser-page-ended', { profileId: profile, message: ended });
    assert.equal(await text(page, '#site-area'), ended);
    await picture(page, 'browser-controls-page-ended');
    await send(page, 'focused-browser-loaded', { profileId: profile, url: 'https://shop.example.com/cart' });
    assert.equal(await text(page, '#site-area'), '');
    assert.deepEqual(problems, []);
  });

  test('run states set the status, the step line and which controls work', async () => {
    await send(page, 'focused-run-state', { profileId: 'someone-else', runId: 'x', status: 'failed' });
    assert.equal(await text(page, '#status-label'), 'Ready');

    await send(page, 'focused-run-state', { profileId: profile, runId: 'r1', status: 'running' });
    assert.equal(await text(page, '#status-label'), 'Running');
    assert.equal(await text(page, '#step'), 'Preparing the next step…');
    assert.equal(await page.$eval('#status', (status) => status.className), 'status status-running');
    for (const id of ['pause', 'takeover', 'stop']) assert.equal(await enabled(page, id), true, id);
    assert.equal(await enabled(page, 'select'), false);
    assert.equal(await page.$eval('#select', (button) => button.title), 'Finish or stop this run before choosing an element.');

    await send(page, 'focused-run-state', {
      profileId: profile, runId: 'r1', status: 'failed', stepType: 'click', stepLabel: 'Press buy', error: 'Element not found',
    });
    assert.equal(await text(page, '#status-label'), 'Needs attention');
    assert.equal(await text(page, '#step'), 'Press buy');
    assert.equal(await text(page, '#error'), 'Element not found');
    // A failure that names a long address wraps inside the task column.
    const failure = `Open https://shop.example.com/${'catalogue-'.repeat(12)}page: The page could not be opened.`;
    await send(page, 'focused-run-state', { profileId: profile, runId: 'r1', status: 'failed', stepType: 'open_page', stepLabel: 'Open the shop', error: failure });
    assert.equal(await text(page, '#error'), failure);
    const fits = (selector) =>
      page.$eval(selector, (element) => {
        const column = element.closest('.column').getBoundingClientRect();
        const box = element.getBoundingClientRect();
        return element.scrollWidth <= element.clientWidth && box.right <= column.right;
      });
    assert.equal(await fits('#error'), true);
    await picture(page, 'browser-controls-long-failure');
    await send(page, 'focused-run-state', {
      profileId: profile, runId: 'r1', status: 'failed', stepType: 'click', stepLabel: 'Press buy', error: 'Element not found',
    });
    assert.equal(await text(page, '#retry'), 'Retry unchanged');
    assert.equal(await enabled(page, 'repair'), true);
    assert.equal(await enabled(page, 'pause'), false);

    await send(page, 'focused-run-state', { profileId: profile, runId: 'r1', status: 'failed', stepType: 'check_session' });
    assert.equal(await text(page, '#retry'), 'Check sign-in again');
    assert.equal(await isShown(page, '#repair'), false);

    // A run whose retry the program refuses, as its state says (the page the website answered
    // after a form went with a restart): no retry is offered, the sentence says why and what to do.
    const refusal = 'The page the website answered can only be opened again by sending the form again, so the run ' +
      'does not go on past “Press Send”: run the task again to start it from its first step.';
    // The run's error ends with the refusal, as the program writes it: the error line says
    // the rest, and the refusal is said once, where the retry stood.
    const reason = 'Tovik closed after this run had typed or clicked on the page, and that page closed with it, so ' +
      'nothing more was sent to the website. “Press Send” had already reached the website before Tovik closed and ' +
      'is kept as done.';
    const refused = { profileId: profile, runId: 'r1', status: 'failed', stepType: 'enter_text', stepLabel: 'Type the note',
      error: `${reason} ${refusal}`, retryRefusal: refusal };
    await send(page, 'focused-run-state', refused);
    assert.equal(await text(page, '#error'), reason);
    assert.equal(await isShown(page, '#retry'), false);
    assert.equal(await isShown(page, '#repair'), false, 'a repair ends in the same retry');
    assert.equal(await isShown(page, '#retry-refusal'), true);
    assert.equal(await text(page, '#retry-refusal'), refusal);
    assert.equal(await enabled(page, 'stop'), true);
    await picture(page, 'browser-controls-retry-refused');
    // A card of the failed step says it in place of asking for a retry, and only once.
    await send(page, 'focused-run-state', { ...refused, approvalRequired: true });
    assert.equal(await text(page, '#approval-detail'), refusal);
    assert.equal(await text(page, '#error'), reason);
    assert.equal(await isShown(page, '#retry-refusal'), false);
    assert.equal(await isShown(page, '#retry'), false);
    await picture(page, 'browser-controls-retry-refused-card');
    await send(page, 'focused-run-state', { ...refused, retryRefusal: null });
    assert.equal(await text(page, '#error'), `${reason} ${refusal}`, 'a run that goes on keeps its whole error');
    assert.equal(await enabled(page, 'retry'), true);
    assert.equal(await enabled(page, 'repair'), true);
    assert.equal(await isShown(page, '#retry-refusal'), false);

    await send(page, 'focused-run-state', { profileId: profile, runId: 'r1', status: 'paused', resumeAt: Date.UTC(2030, 0, 2, 9) });
    assert.match(await text(page, '#step'), /^Paused\. Continue when you’re ready\. · Automatic continuation is paused\. Continue restores the saved deadline \(.+2030.+\)\.$/);
    assert.equal(await enabled(page, 'continue'), true);
    await send(page, 'focused-run-state', { profileId: profile, runId: 'r1', status: 'paused', approvalRequired: true });
    assert.equal(await isShown(page, '#continue'), false, 'no Continue while an approval is required');

    await send(page, 'focused-run-state', { profileId: profile, runId: 'r1', status: 'waiting', resumeAt: Date.UTC(2030, 0, 2, 9) });
    assert.match(await text(page, '#step'), /· Continues .+2030.+\. Keep Tovik open to continue automatically\.$/);
    assert.deepEqual(problems, []);
  });

  // The task browser of a failed run that does not go on opens no page (only sending the
  // form again would bring back the one it stood on), and the empty pane shows the page area
  // through it: that says no page is open, not that one is opening, until a page loads.
  test('the page area of a run whose retry is refused says that no page is open', async () => {
    const { page: fresh, problems: freshProblems } = await openControls();
    assert.equal(await text(fresh, '#site-area'), 'Opening website…');
    const refusal = 'The page the website answered can only be opened again by sending the form again, so the run ' +
      'does not go on past “Press Send”: run the task again to start it from its first step.';
    const refused = { profileId: profile, runId: 'r1', status: 'failed', stepType: 'wait_until', stepLabel: 'Wait a while',
      error: `“Press Send” had already reached the website before Tovik closed and is kept as done. ${refusal}`,
      retryRefusal: refusal };
    await send(fresh, 'focused-run-state', refused);
    assert.equal(await text(fresh, '#site-area'), 'No page is open for this run.');
    await picture(fresh, 'browser-controls-refused-no-page');
    await send(fresh, 'focused-run-state', { profileId: profile, runId: 'r2', status: 'running' });
    assert.equal(await text(fresh, '#site-area'), 'Opening website…', 'a new run opens its page');
    await send(fresh, 'focused-browser-loaded', { profileId: profile, url: 'https://shop.example.com/' });
    await send(fresh, 'focused-run-state', refused);
    assert.equal(await text(fresh, '#site-area'), '', 'a page that loaded is the pane’s');
    assert.deepEqual(freshProblems, []);
    await fresh.close();
  });

  test('a run control names the shown run, and the program’s refusal is said', async () => {
    await send(page, 'focused-run-state', { profileId: profile, runId: 'r1', status: 'running' });
    await page.click('#pause');
    const pause = await lastReply(page, 'control_live_run');
    assert.deepEqual(pause.args, { profileId: profile, action: 'pause', expectedRunId: 'r1' });
    // The gate let the session's own page through; the command found no run in the session.
    assert.deepEqual(pause.reply, { error: 'The store answered no value.' });
    await toastSays(page, 'The store answered no value.');
    assert.equal(await enabled(page, 'pause'), true, 'the controls come back once the command ended');
  });

  test('an approval is possible only after its website action was read, and a newer state wins', async () => {
    const review = { stepRunId: 'sr-1', attemptCount: 0, repairRevision: 0, requestedAt: 5 };
    await page.evaluate(() => window.__tovikTest.hold('read_browser_action_review'));
    await send(page, 'focused-run-state', {
      profileId: profile, runId: 'r1', status: 'approval_required', approvalRequired: true, approvalReview: review, stepLabel: 'Press buy',
    });
    assert.equal(await isShown(page, '#step-approval'), true);
    assert.equal(await text(page, '#approval-title'), 'Press buy');
    assert.equal(await text(page, '#approval-detail'), 'Loading the website action…');
    assert.equal(await page.$eval('#approve-step', (button) => button.disabled), true);
    await page.evaluate(() => window.__tovikTest.release('read_browser_action_review'));
    const read = await lastReply(page, 'read_browser_action_review');
    assert.deepEqual(read.args, { profileId: profile, runId: 'r1', expected: review });
    await page.waitForFunction(() => !document.getElementById('reload-approval').hidden);
    assert.equal(await text(page, '#approval-detail'), read.reply.error);
    assert.equal(await page.$eval('#approve-step', (button) => button.disabled), true);

    await page.click('#reload-approval');
    assert.deepEqual((await lastReply(page, 'sync_focused_browser')).reply, { ok: null });

    await page.evaluate(() => window.__tovikTest.hold('read_browser_action_review'));
    await send(page, 'focused-run-state', {
      profileId: profile, runId: 'r1', status: 'approval_required', approvalRequired: true, approvalReview: review,
    });
    await send(page, 'focused-run-state', { profileId: profile, runId: 'r2', status: 'running' });
    await page.evaluate(() => window.__tovikTest.release('read_browser_action_review'));
    await lastReply(page, 'read_browser_action_review');
    assert.equal(await text(page, '#status-label'), 'Running');
    assert.equal(await isShown(page, '#step-approval'), false, 'the late review answer is dropped');
  });

  test('the address bar opens what is typed, with https when no scheme is given', async () => {
    for (const [typed, sent] of [
      ['  shop.example.com/deals ', 'https://shop.example.com/deals'],
      ['HTTP://Shop.example.com/', 'HTTP://Shop.example.com/'],
    ]) {
      await page.$eval('#url', (input, value) => { input.value = value; }, typed);
      await focusNow(page, '#url');
      await page.keyboard.press('Enter');
      const navigation = await lastReply(page, 'navigate_focused_browser');
      assert.deepEqual(navigation.args, { profileId: profile, url: sent });
      assert.deepEqual(navigation.reply, { ok: null });
    }
    // A navigation that fails leaves the pane on its page, and the bar shows that page again.
    await send(page, 'focused-browser-navigation', { profileId: profile, url: 'https://shop.example.com/deals' });
    await page.$eval('#url', (input) => { input.value = 'shop example'; });
    await focusNow(page, '#url');
    await page.keyboard.press('Enter');
    const refused = await lastReply(page, 'navigate_focused_browser');
    assert.deepEqual(refused.reply, { error: 'Enter a valid web address' });
    await page.waitForFunction(() => document.querySelector('#url').value === 'https://shop.example.com/deals');
    await page.click('[data-browser-action="reload"]');
    const action = await lastReply(page, 'focused_browser_action');
    assert.deepEqual(action, { args: { profileId: profile, action: 'reload' }, reply: { ok: null } });
  });

  test('a navigation report while an address is typed keeps the edit; Escape or leaving the bar shows the pane’s', async () => {
    const value = () => page.$eval('#url', (input) => input.value);
    const pane = async (url) => {
      await send(page, 'focused-browser-navigation', { profileId: profile, url });
    };
    await pane('https://shop.example.com/first');
    // Focused but not edited, the bar follows the pane: there is nothing typed to lose.
    await focusNow(page, '#url');
    await pane('https://shop.example.com/second');
    assert.equal(await value(), 'https://shop.example.com/second');

    // Typed in two parts, with the pane's redirect and a slow load's end in between: Return
    // opens what was typed, whole.
    await page.$eval('#url', (input) => input.select());
    await page.keyboard.type('shop.example.com/la');
    await pane('https://shop.example.com/redirected');
    await pane('https://shop.example.com/loaded');
    await page.keyboard.type('st');
    assert.equal(await value(), 'shop.example.com/last');
    await picture(page, 'browser-controls-address-edit');
    await page.keyboard.press('Enter');
    const opened = await lastReply(page, 'navigate_focused_browser');
    assert.deepEqual(opened.args, { profileId: profile, url: 'https://shop.example.com/last' });
    // Once sent, the edit is no longer kept: the report of its navigation shows.
    await pane('https://shop.example.com/last');
    assert.equal(await value(), 'https://shop.example.com/last');

    // Escape gives an edit up and shows the address of the page the pane shows now.
    await page.keyboard.type('/more');
    await pane('https://shop.example.com/elsewhere');
    assert.equal(await value(), 'https://shop.example.com/last/more');
    await page.keyboard.press('Escape');
    assert.equal(await value(), 'https://shop.example.com/elsewhere');

    // So does the focus leaving the bar.
    await page.keyboard.type('-typed');
    await pane('https://shop.example.com/moved');
    await focusNow(page, '[data-browser-action="reload"]');
    assert.equal(await value(), 'https://shop.example.com/moved');
    const sent = await callsOf(page, 'navigate_focused_browser');
    assert.equal(sent.at(-1).args.url, 'https://shop.example.com/last', 'nothing given up was opened');
  });

  test('a selection or a caret in the bar keeps it through navigation reports, and a failed load shows its own address', async () => {
    const value = () => page.$eval('#url', (input) => input.value);
    const pane = (url) => send(page, 'focused-browser-navigation', { profileId: profile, url });
    const selectAll = async () => {
      await page.click('#url');
      await page.keyboard.down('Control');
      await page.keyboard.press('KeyA');
      await page.keyboard.up('Control');
    };
    const caretBeforeLast = async () => {
      await page.click('#url');
      await page.keyboard.press('End');
      await page.keyboard.press('ArrowLeft');
    };
    // Escape in the bar selects the pane's address; Tab from the reload button selects the
    // bar's whole text.
    const escapeSelects = async () => {
      await page.click('#url');
      await page.keyboard.press('Escape');
    };
    const tabIn = async () => {
      await focusNow(page, '[data-browser-action="reload"]');
      await page.keyboard.press('Tab');
    };
    // Each row starts with the pane on /start and the bar left; `opens` is typed and sent
    // first (the page host's pane neither loads it nor reports it, as a failed load does),
    // `report` comes while the person is at work in the bar, before `typed` is typed.
    const rows = [
      { name: 'select all, then a redirect', work: selectAll, report: 'https://shop.example.com/redirected', typed: 'zzz', typing: 'zzz', leave: 'Escape', shows: 'https://shop.example.com/redirected' },
      { name: 'a caret placed, then a redirect', work: caretBeforeLast, report: 'https://shop.example.com/moved', typed: 'x', typing: 'https://shop.example.com/starxt', leave: 'blur', shows: 'https://shop.example.com/moved' },
      { name: 'a failed load without a scheme', opens: 'localhost:1/refused', shown: 'https://localhost:1/refused', work: caretBeforeLast, typed: '-', typing: 'https://localhost:1/refuse-d', leave: 'Escape', shows: 'https://localhost:1/refused' },
      { name: 'a refused port, then select all', opens: 'http://127.0.0.1:1', shown: 'http://127.0.0.1:1/', work: selectAll, typed: 'q', typing: 'q', leave: 'blur', shows: 'http://127.0.0.1:1/' },
      { name: 'Escape, then a report', work: escapeSelects, report: 'https://shop.example.com/r?n=612', typed: 'second', typing: 'second', leave: 'Escape', shows: 'https://shop.example.com/r?n=612' },
      { name: 'Tab into the bar, then a report', work: tabIn, report: 'https://shop.example.com/r?n=613', typed: 'third', typing: 'third', leave: 'blur', shows: 'https://shop.example.com/r?n=613' },
    ];
    for (const row of rows) {
      await pane('https://shop.example.com/start');
      await focusNow(page, '[data-browser-action="reload"]');
      if (row.opens) {
        await page.click('#url', { clickCount: 3 });
        await page.keyboard.type(row.opens);
        await page.keyboard.press('Enter');
        assert.deepEqual((await lastReply(page, 'navigate_focused_browser')).reply, { ok: null }, row.name);
        await page.waitForFunction((wanted) => document.querySelector('#url').value === wanted, {}, row.shown);
        // Neither Escape nor leaving the bar brings the page before the failed load back.
        await page.keyboard.press('Escape');
        await focusNow(page, '[data-browser-action="reload"]');
        assert.equal(await value(), row.shown, row.name);
        await picture(page, 'browser-controls-failed-load');
      }
      await row.work();
      if (row.report) await pane(row.report);
      await page.keyboard.type(row.typed);
      assert.equal(await value(), row.typing, row.name);
      if (row.leave === 'Escape') await page.keyboard.press('Escape');
      else await focusNow(page, '[data-browser-action="reload"]');
      assert.equal(await value(), row.shows, row.name);
    }

    // A report that comes before the answer of the navigation that caused it wins.
    await page.evaluate(() => window.__tovikTest.hold('navigate_focused_browser'));
    await page.click('#url', { clickCount: 3 });
    await page.keyboard.type('shop.example.com/go');
    await page.keyboard.press('Enter');
    await pane('https://shop.example.com/went');
    await page.evaluate(() => window.__tovikTest.release('navigate_focused_browser'));
    await lastReply(page, 'navigate_focused_browser');
    assert.equal(await value(), 'https://shop.example.com/went');
  });

  test('picking: stale announcements are ignored, a pick opens its dialog over the hidden site', async () => {
    await send(page, 'focused-run-state', { profileId: profile, runId: 'r1', status: 'completed' });
    await send(page, 'focused-picker-started', { profileId: profile, mode: 'node', requestId: 'pick-2', generation: 2, ready: true });
    assert.equal(await isShown(page, '#picker-guidance'), true);
    assert.equal(await isShown(page, '#page-action'), false);
    await toastSays(page, 'Choose the element this step should use.');
    await send(page, 'focused-picker-started', { profileId: profile, mode: 'add', requestId: 'pick-1', generation: 1 });
    assert.equal(await isShown(page, '#picker-guidance'), true, 'an older announcement changes nothing');
    await send(page, 'focused-element-selection-cancelled', { profileId: profile, requestId: 'pick-9', reason: 'Other' });
    assert.equal(await isShown(page, '#picker-guidance'), true);
    await send(page, 'focused-element-selection-cancelled', { profileId: profile, requestId: 'pick-2', reason: 'The page changed.' });
    assert.equal(await isShown(page, '#picker-guidance'), false);
    await toastSays(page, 'The page changed.');
    await send(page, 'focused-picker-started', { profileId: profile, mode: 'node', requestId: 'pick-2', generation: 2, ready: true });
    assert.equal(await isShown(page, '#picker-guidance'), false, 'a completed request stays completed');

    await send(page, 'focused-picker-started', { profileId: profile, mode: 'add', requestId: 'pick-3', generation: 3, ready: true });
    await send(page, 'focused-element-selected', {
      profileId: profile, requestId: 'pick-3', selectionMode: 'add', locator: { selector: '#buy', name: 'Buy now' },
    });
    await page.waitForSelector('#picked[open]');
    const hidden = (await callsOf(page, 'set_focused_site_visible')).at(-1);
    assert.deepEqual(hidden, { args: { profileId: profile, visible: false }, reply: { ok: null } });
    assert.equal(await text(page, '#picked-title'), 'Element selected');
    assert.equal(await text(page, '#picked-description'), 'Buy now');
    assert.equal(await page.$eval('#picked-label', (input) => input.value), 'Use Buy now');
    assert.equal(await text(page, '#picked-selector'), '#buy');
    await page.click('#picked-close');
    await page.waitForSelector('#picked:not([open])');
    assert.deepEqual((await callsOf(page, 'set_focused_site_visible')).at(-1).args, { profileId: profile, visible: true });
  });

  test('without a task, using the page is refused, and the back button returns with a refresh', async () => {
    await page.click('#use-page');
    await toastSays(page, 'Open this browser from a task first.');
    assert.deepEqual(await callsOf(page, 'use_page_for_worker'), []);
    await page.click('#return');
    const back = await lastReply(page, 'return_to_tovik');
    assert.deepEqual(back, { args: { profileId: profile, workerId: null, refresh: true }, reply: { ok: null } });
    assert.deepEqual(problems, []);
  });
});

describe('the browser controls of a task', () => {
  test('the task is named, its run can be started, and a called child offers no repair', async () => {
    const { page, problems } = await openControls({ worker: worker.id });
    await page.waitForFunction(() => !document.getElementById('start').disabled);
    assert.equal(await text(page, '#worker-name'), 'Deal finder');
    assert.equal(await text(page, '#worker-purpose'), 'Finds deals on the shop');
    assert.equal(await text(page, '#return'), '← Back to task');
    await page.click('#start');
    const started = await lastReply(page, 'start_live_worker');
    assert.deepEqual(started.args, { id: worker.id });

    await send(page, 'focused-run-state', {
      profileId: profile, runId: 'child-run', status: 'failed', stepType: 'click',
      taskCalls: [{ invocation: { id: 'inv-1', parentRunId: 'parent-run', childRunId: 'child-run', status: 'needs_review' }, childStatus: 'failed', title: 'Parent' }],
    });
    assert.equal(await isShown(page, '#linked-run'), true);
    assert.equal(await text(page, '#linked-run-title'), 'Helping another task');
    assert.equal(await text(page, '#linked-run-open'), 'View parent run');
    assert.equal(await isShown(page, '#repair'), false);
    assert.equal(await text(page, '#retry'), 'Continue reviewed child');
    assert.equal(await enabled(page, 'retry'), true);
    await page.click('#linked-run-open');
    const linked = await lastReply(page, 'open_task_call_run');
    assert.deepEqual(linked.args, { profileId: profile, expectedRunId: 'child-run', invocationId: 'inv-1' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a run paused on a question shows the question, offers no Continue, and leads to the task to answer it', async () => {
    // A run that really asks: its step keeps the catalogue's label, the question is its own.
    const saved = await fixture.host.invoke('save_worker', {
      input: {
        name: 'Size asker',
        purpose: 'Asks for a size',
        scheduleType: 'manual',
        steps: [{ stepType: 'ask_question', label: 'Ask a question', configJson: '{"question":"Which size should Tovik look for?","answerType":"short_text"}' }],
      },
    });
    assert.ok(saved.ok, JSON.stringify(saved));
    const asker = saved.ok.worker.id;
    await fixture.host.invoke('start_live_worker', { id: asker });
    let asking = null;
    for (let waited = 0; !asking; waited += 1) {
      const local = (await fixture.host.invoke('get_worker', { id: asker })).ok.localExecution;
      if (local?.status === 'paused') asking = local.runId;
      // A long limit spares a busy machine a false failure; the wait ends when the run pauses.
      else assert.ok(waited < 450, 'The run did not wait for its answer.');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const { page, problems } = await openControls({ worker: asker });
    await page.waitForFunction(() => !document.getElementById('start').disabled);
    await send(page, 'focused-run-state', {
      profileId: profile, runId: asking, workerId: asker, status: 'paused', stepType: 'ask_question', stepLabel: 'Ask a question',
    });
    assert.equal(await isShown(page, '#step-question'), true);
    await page.waitForFunction(() => document.getElementById('question-title').textContent === 'Which size should Tovik look for?');
    assert.equal(await isShown(page, '#continue'), false, 'no Continue that the program would refuse');
    assert.equal(await enabled(page, 'stop'), true);
    if (pictures) {
      for (const [width, height] of [[1440, 940], [1100, 760]]) {
        await page.setViewport({ width, height });
        await page.screenshot({ path: path.join(pictures, `browser-controls-question-${width}x${height}.png`) });
      }
    }
    await page.click('#answer-question');
    const back = await lastReply(page, 'return_to_tovik');
    assert.deepEqual(back, { args: { profileId: profile, workerId: asker, refresh: true }, reply: { ok: null } });

    // Any other paused run is continued from here, and the question box goes.
    await send(page, 'focused-run-state', { profileId: profile, runId: 'r-other', workerId: asker, status: 'paused', stepType: 'click' });
    assert.equal(await isShown(page, '#step-question'), false);
    assert.equal(await enabled(page, 'continue'), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the page wears the workspace’s green, and its tools carry drawn icons', async () => {
    const { page, problems } = await openControls({ worker: worker.id });
    await page.waitForFunction(() => !document.getElementById('start').disabled);
    const style = (selector, property) => page.$eval(selector, (element, name) => getComputedStyle(element)[name], property);
    const green = 'rgb(40, 87, 67)';
    assert.equal(await style('#start', 'backgroundColor'), green);
    assert.equal(await style('.brand-mark', 'backgroundColor'), green);
    assert.equal(await style('#return', 'color'), green);
    await send(page, 'focused-run-state', { profileId: profile, runId: 'look-run', status: 'running' });
    assert.equal(await style('#status .dot', 'backgroundColor'), 'rgb(66, 144, 109)');
    await focusNow(page, '#url');
    assert.equal(await style('#url', 'outlineColor'), 'rgb(52, 118, 88)');
    for (const id of ['select', 'repair']) {
      assert.equal(await page.$eval(`#${id} .button-icon svg`, (svg) => svg.getAttribute('class')), 'icon icon-target', id);
    }
    assert.equal(await text(page, '#select'), 'Select element');
    assert.equal(await text(page, '#use-page'), '+ Use this page');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('the approval of a task run’s website action', () => {
  const shopProfile = 'profile-approvals';
  const item = 'https://shop.example.com/items/lamp?colour=green';

  // A task of profile `id` (made and opened here) that opens `url` and clicks `label` there,
  // started and waiting for the click's approval; answers the task's id.
  async function runWaitingForClick(id, { profileName, taskName, url, label }) {
    const saved = await fixture.host.invoke('save_browser_profile', {
      input: { id, name: profileName, siteName: 'Shop', startUrl: 'https://shop.example.com/' },
    });
    assert.ok(saved.ok, JSON.stringify(saved));
    assert.ok((await fixture.host.invoke('open_browser_profile', { id })).ok);
    const task = await fixture.host.invoke('save_worker', {
      input: {
        name: taskName, purpose: `Clicks “${label}”`, scheduleType: 'manual', browserProfileId: id,
        steps: [
          { stepType: 'open_page', label: 'Open the lamp', configJson: JSON.stringify({ url }) },
          { stepType: 'click', label, configJson: JSON.stringify({ selector: '#buy' }) },
        ],
      },
    });
    assert.ok(task.ok, JSON.stringify(task));
    const taskId = task.ok.worker.id;
    const started = await fixture.host.invoke('start_live_worker', { id: taskId });
    assert.ok(started.ok, JSON.stringify(started));
    await reportRunPages(fixture.host, started.ok, id, 'https://shop.example.com/', url);
    await awaitStepRun(fixture.host, taskId, (stepRun) => stepRun.stepType === 'click' && stepRun.status === 'approval_required');
    return taskId;
  }

  test('names the page it was asked on beside the action, as the run asks for it', async () => {
    const taskId = await runWaitingForClick(shopProfile, {
      profileName: 'Orders', taskName: 'Lamp buyer', url: item, label: 'Put it in the basket',
    });
    const { page, problems } = await openBrowserControls(fixture.browser, fixture.host, {
      profile: shopProfile, worker: taskId, events: true,
    });
    await page.waitForFunction(() => !document.getElementById('approve-step').disabled);
    assert.equal(await text(page, '#approval-title'), 'Put it in the basket');
    assert.equal(await text(page, '#approval-detail'), 'Click #buy');
    assert.equal(await isShown(page, '#approval-page'), true);
    assert.equal(await text(page, '#approval-page-address'), item);
    // The page test host has no website to read the element from: the card says so.
    assert.equal(await text(page, '#approval-element'), 'Not shown on this page');
    await picture(page, 'browser-controls-approval-page');

    // Another program holds the store (a sqlite3 process in BEGIN IMMEDIATE) for longer than
    // a write waits: the approval is kept until it lets go, as the person reads in the words
    // of a start that waits for the store, and the button takes no second press meanwhile.
    const held = await holdStoreElsewhere(fixture.host);
    // A picture's resize has the card sent and drawn again: it is read again before a press counts.
    await page.waitForFunction(() => !document.getElementById('approve-step').disabled);
    await page.click('#approve-step');
    const waiting =
      'Tovik is waiting for another program that is using its data. This step is approved as soon as that program lets go of it.';
    await toastSays(page, waiting);
    assert.equal(await text(page, '#approval-wait'), waiting);
    assert.equal(await page.$eval('#approve-step', (button) => button.disabled), true);
    await picture(page, 'browser-controls-approval-kept');
    await page.click('#approve-step');
    await held.release();
    assert.equal((await callsOf(page, 'control_live_run')).length, 1, 'one press went out');
    assert.equal(await page.$eval('#approve-step', (button) => button.disabled), true);
    // The kept approval is made once the store is free, at the scheduler's next tick or the
    // store watch's next look, whichever comes first: the step waits for it or has begun.
    const stepRun = await awaitStepRun(fixture.host, taskId, (run) => run.stepType === 'click');
    assert.ok(['approval_required', 'running'].includes(stepRun.status), stepRun.status);
    assert.deepEqual(problems, []);
    await page.close();
  });

  // An approval kept while another program holds the store may be refused once it lets go
  // (another run of the task has begun meanwhile, the run has ended): the program then tells
  // the controls, with the action the press approved (the engine's own tests make such a
  // refusal), and the card says the refusal where it said the step would be approved, and can
  // be pressed again. Here the refusal is delivered while the store is still held; the host's
  // own kept approval is made once it lets go.
  test('a kept approval refused once the store is free says so on its card, which works again', async () => {
    const kept = 'profile-kept-refused';
    const taskId = await runWaitingForClick(kept, {
      profileName: 'Kept', taskName: 'Kept buyer', url: 'https://shop.example.com/items/kept-lamp', label: 'Buy it',
    });
    const { page, problems } = await openBrowserControls(fixture.browser, fixture.host, { profile: kept, worker: taskId, events: true });
    await page.waitForFunction(() => !document.getElementById('approve-step').disabled);

    const held = await holdStoreElsewhere(fixture.host);
    await page.waitForFunction(() => !document.getElementById('approve-step').disabled);
    await page.click('#approve-step');
    const waiting =
      'Tovik is waiting for another program that is using its data. This step is approved as soon as that program lets go of it.';
    await page.waitForFunction((expected) => document.getElementById('approval-wait').textContent === expected, {}, waiting);
    const pressed = (await callsOf(page, 'control_live_run')).at(-1).args;
    const refusal = 'Another run already owns this task. Stop or finish it before approving this action.';
    const told = { profileId: kept, runId: pressed.expectedRunId, approvalReview: pressed.expectedApproval, message: refusal };
    // A refusal for another session, run or action is not this card's.
    for (const other of [{ profileId: 'someone-else' }, { runId: 'another-run' },
      { approvalReview: { ...pressed.expectedApproval, attemptCount: pressed.expectedApproval.attemptCount + 1 } }]) {
      await send(page, 'focused-approval-refused', { ...told, ...other, message: 'Not this card.' });
    }
    assert.equal(await text(page, '#approval-wait'), waiting);
    assert.equal(await page.$eval('#approve-step', (button) => button.disabled), true);

    await send(page, 'focused-approval-refused', told);
    await toastSays(page, refusal);
    assert.equal(await text(page, '#approval-wait'), refusal);
    assert.equal(await isShown(page, '#approval-wait'), true);
    assert.equal(await page.$eval('#approve-step', (button) => button.disabled), false, 'the card can be pressed again');
    await picture(page, 'browser-controls-approval-kept-refused');
    // The card sent again (a resize asks for it) still says it, for the same action.
    await page.waitForFunction(() => !document.getElementById('approve-step').disabled);
    assert.equal(await text(page, '#approval-wait'), refusal);
    await held.release();
    await awaitStepRun(fixture.host, taskId, (run) => run.stepType === 'click' && run.status !== 'approval_required');
    assert.deepEqual(problems, []);
    await page.close();
  });

  // Presses of the real pointer on "Approve this step" at moments after the card came as it
  // reads: the card of the first click as it appears, the second's as it is renamed (the pane
  // reported another page), and a double click whose second press lands on the next card a
  // moment after it appeared. Only a press half a second after the card was drawn counts.
  test('a press counts only once the card has been read for half a second, by the real pointer', async () => {
    const presses = 'profile-presses';
    const form = 'https://shop.example.com/form';
    assert.ok((await fixture.host.invoke('save_browser_profile', {
      input: { id: presses, name: 'Presses', siteName: 'Shop', startUrl: 'https://shop.example.com/' },
    })).ok);
    assert.ok((await fixture.host.invoke('open_browser_profile', { id: presses })).ok);
    const names = ['one', 'two', 'three', 'four'];
    const task = await fixture.host.invoke('save_worker', {
      input: {
        name: 'Presser', purpose: 'Presses four buttons', scheduleType: 'manual', browserProfileId: presses,
        steps: [
          { stepType: 'open_page', label: 'Open the form', configJson: JSON.stringify({ url: form }) },
          ...names.map((name) => ({ stepType: 'click', label: `Press ${name}`, configJson: JSON.stringify({ selector: `#${name}` }) })),
        ],
      },
    });
    assert.ok(task.ok, JSON.stringify(task));
    const taskId = task.ok.worker.id;
    const started = await fixture.host.invoke('start_live_worker', { id: taskId });
    assert.ok(started.ok, JSON.stringify(started));
    await reportRunPages(fixture.host, started.ok, presses, 'https://shop.example.com/', form);
    const { page, problems } = await openBrowserControls(fixture.browser, fixture.host, { profile: presses, worker: taskId, events: true });
    const stepOf = (name, status) =>
      awaitStepRun(fixture.host, taskId, (run) => run.label === `Press ${name}` && (!status || run.status === status));
    // The card of `name` on screen as it reads once its action is loaded and its page named;
    // answers that moment on the page's clock.
    const shown = async (name, requestedAt) => {
      await page.waitForFunction(
        (label, at) => {
          const read = window.__tovikTest.calls.filter((c) => c.cmd === 'read_browser_action_review').at(-1);
          const review = read?.reply?.ok ? read.args.expected : null;
          return document.getElementById('approval-title').textContent === label &&
            !document.getElementById('approval-page').hidden &&
            document.getElementById('approval-detail').textContent.startsWith('Click') &&
            (at === undefined || (review && review.requestedAt !== at)) &&
            ((window.__cardShownAt = performance.now()), true);
        },
        { polling: 'raf' },
        `Press ${name}`,
        requestedAt,
      );
      // The frame at which the card first read so, which comes no later than the one the page
      // counts its reading from.
      return page.evaluate(() => window.__cardShownAt);
    };
    // The time stamp of each press on the button, on the page's clock, as the page judges it.
    await page.evaluate(() => {
      window.__pressedAt = [];
      document.addEventListener('pointerdown', (event) => window.__pressedAt.push(event.timeStamp), true);
    });
    const lastPress = () => page.evaluate(() => window.__pressedAt.at(-1));
    const approvals = async () => (await callsOf(page, 'control_live_run')).filter((call) => call.args.action === 'approve_step');
    const button = async () => {
      const box = await (await page.$('#approve-step')).boundingBox();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    };
    const at = (moment) => page.waitForFunction((wanted) => performance.now() >= wanted, { polling: 'raf' }, moment);
    const press = async () => {
      const { x, y } = await button();
      await page.mouse.click(x, y);
    };
    const table = [];
    const approveOn = async (name, since, label, watched = false) => {
      const before = (await approvals()).length;
      for (const delay of [0, 100, 200, 300]) {
        await at(since + delay);
        await press();
        // A press too early does nothing, then or a moment later.
        await new Promise((resolve) => setTimeout(resolve, 60));
        const approved = (await approvals()).length > before;
        // A press is judged by its own time: on a loaded machine one meant for 200 ms may come
        // later, and only one that came before the card had been read for half a second must
        // do nothing.
        const after = (await lastPress()) - since;
        table.push([label, delay, Math.round(after), approved]);
        if (approved) {
          // A card drawn before the test began to look is seen at the test's first look, later
          // than the page drew it: the press is judged against the page's own drawing then. A
          // card the test watched change is seen as it is drawn, and the page's drawing must be
          // that one, not the card's before the change.
          const card = (await approvals()).at(-1).args.approvalCard;
          const drawn = Math.min(since, card.drawnAt);
          if (watched) assert.ok(card.drawnAt >= since - 50, `${label}: drawn at ${card.drawnAt}, seen at ${since}`);
          assert.ok(card.pressedAt - drawn >= 500, `${label} at ${delay} ms (pressed ${Math.round(card.pressedAt - drawn)} ms after)`);
          break;
        }
      }
      // A late press that counted may still have its call on the way.
      await new Promise((resolve) => setTimeout(resolve, 300));
      // The button goes once a press counted, however late its call is seen.
      if ((await approvals()).length === before && (await page.$eval('#approve-step', (b) => b.offsetParent !== null))) {
        await at(since + 600);
        await press();
        await page.waitForFunction((count) =>
          window.__tovikTest.calls.filter((c) => c.cmd === 'control_live_run' && c.args.action === 'approve_step').length > count, {}, before);
      }
      await page.waitForFunction(() => window.__tovikTest.calls.filter((c) => c.cmd === 'control_live_run').at(-1)?.reply !== undefined);
      const reply = (await approvals()).at(-1);
      table.push([label, 600, reply.reply]);
      assert.deepEqual(reply.reply, { ok: null }, `${label} at 600 ms`);
      const card = reply.args.approvalCard;
      assert.ok(card.pressedAt - card.drawnAt >= 500, JSON.stringify(card));
      return stepOf(name, 'running');
    };
    const finish = async (stepRun) => {
      await reportStep(fixture.host, presses, form, stepRun, { success: true, outputJson: '{"clicked":true}' });
    };

    // The first card as it appears.
    await stepOf('one', 'approval_required');
    await finish(await approveOn('one', await shown('one'), 'appears'));

    // The second card as it is renamed: the pane reports another page of the site, the card
    // is asked anew and drawn again.
    const first = await stepOf('two', 'approval_required');
    const before = await shown('two');
    assert.ok(before > 0);
    await reportPageLoaded(fixture.host, presses, `${form}?moved`);
    await page.evaluate(() => window.webkit.messageHandlers.tovik.postMessage({ cmd: 'list_browser_profiles', args: {} }));
    const renamed = await shown('two', first.approvalRequestedAt);
    await finish(await approveOn('two', renamed, 'renamed', true));

    // A double click on the third card: its first press approves it, the fourth card comes,
    // and the second press, 220 ms after the first or a moment after the fourth card was drawn
    // on a machine that draws it later, lands on it.
    await stepOf('three', 'approval_required');
    await at((await shown('three')) + 600);
    const { x, y } = await button();
    const firstPress = await page.evaluate(() => performance.now());
    await page.mouse.down({ clickCount: 1 });
    await page.mouse.up({ clickCount: 1 });
    await finish(await stepOf('three', 'running'));
    await page.evaluate(() => window.webkit.messageHandlers.tovik.postMessage({ cmd: 'list_browser_profiles', args: {} }));
    const fourth = await shown('four');
    await at(Math.max(firstPress + 220, fourth + 10));
    const secondPress = await page.evaluate(() => performance.now());
    await page.mouse.move(x, y);
    await page.mouse.down({ clickCount: 2 });
    await page.mouse.up({ clickCount: 2 });
    await new Promise((resolve) => setTimeout(resolve, 100));
    const sent = await approvals();
    table.push(['double click, second press', Math.round(secondPress - firstPress), Math.round(secondPress - fourth), sent.length === 3]);
    assert.deepEqual(sent.map((call) => call.reply), [{ ok: null }, { ok: null }, { ok: null }]);
    assert.equal((await stepOf('four')).status, 'approval_required', 'the fourth card was not approved by the double click');
    console.log(JSON.stringify(table));
    assert.deepEqual(problems, []);
    await page.close();
  });

  // The states as the program sends them once the pane's page was read.
  test('shows the element as the page labels it, and no page line before one is named', async () => {
    const { page, problems } = await openBrowserControls(fixture.browser, fixture.host, { profile: shopProfile });
    const review = { stepRunId: 'sr-9', attemptCount: 1, repairRevision: 0, requestedAt: 9 };
    const shown = { profileId: shopProfile, runId: 'r9', status: 'approval_required', approvalRequired: true, approvalReview: review, stepLabel: 'Send' };
    await page.evaluate(() => window.__tovikTest.hold('read_browser_action_review'));
    await send(page, 'focused-run-state', { ...shown, approvalPage: null });
    assert.equal(await isShown(page, '#step-approval'), true);
    assert.equal(await isShown(page, '#approval-page'), false);
    // A card that names no page approves nothing; it waits for the page.
    assert.equal(await text(page, '#approval-wait'), 'Reading the page this action acts on…');
    assert.equal(await page.$eval('#approve-step', (button) => button.disabled), true);
    await picture(page, 'browser-controls-approval-reading');
    // A failed run's card offers only what works: "Retry unchanged", no greyed approval.
    await send(page, 'focused-run-state', { ...shown, status: 'failed', approvalReview: null, stepType: 'click' });
    assert.equal(await isShown(page, '#approve-step'), false);
    assert.equal(await isShown(page, '#approval-wait'), false);
    assert.equal(await enabled(page, 'retry'), true);
    await picture(page, 'browser-controls-approval-failed');
    for (const [kind, words] of [['button', 'the button'], ['field', 'the field'], ['link', 'the link'], ['unheard-of', 'the element']]) {
      await send(page, 'focused-run-state', {
        ...shown, approvalPage: { url: 'https://shop.example.com/account', element: '<b>Close account now</b>', kind },
      });
      assert.equal(await text(page, '#approval-page-address'), 'https://shop.example.com/account');
      assert.equal(await text(page, '#approval-element'), `${words} “<b>Close account now</b>”`, kind);
      if (kind === 'button') await picture(page, 'browser-controls-approval-element');
    }
    await page.evaluate(() => window.__tovikTest.release('read_browser_action_review'));
    assert.deepEqual(problems, []);
    await page.close();
  });

  // A person aims at the button where it stood on the last card: it stands there whatever
  // the card's text, and a press beside it selects no words but the page address.
  test('keeps its button in one place whatever the action’s text, and selects no words around it', async () => {
    const { page, problems } = await openBrowserControls(fixture.browser, fixture.host, { profile: shopProfile });
    const account = 'https://shop.example.com/account';
    const cards = [
      ['one line', 'Click #buy', { url: account, element: 'Buy', kind: 'button' }],
      ['two lines', 'Enter into #name:\nAda', { url: account, element: 'Name', kind: 'field' }],
      ['a long wrapping element', 'Click #confirm',
        { url: `${account}/${'orders-'.repeat(8)}checkout`, element: 'Confirm order and pay now with the saved card', kind: 'button' }],
    ];
    for (const [width, height] of [[1440, 940], [1100, 760]]) {
      await page.setViewport({ width, height });
      const boxes = [];
      for (const [name, approvalDetail, approvalPage] of cards) {
        await send(page, 'focused-run-state', {
          profileId: shopProfile, runId: 'r10', status: 'approval_required', approvalRequired: true, stepLabel: 'Send',
          stepType: 'click', approvalDetail, approvalPage,
        });
        assert.equal(await text(page, '#approval-detail'), approvalDetail, name);
        boxes.push([name, await (await page.$('#approve-step')).boundingBox()]);
        if (pictures) await page.screenshot({ path: path.join(pictures, `browser-controls-approval-${name.replaceAll(' ', '-')}-${width}x${height}.png`) });
      }
      // The texts differ in height, so the card's text below the button really varied.
      const detailHeight = await page.$eval('#approval-page', (list) => list.getBoundingClientRect().height);
      assert.ok(detailHeight > 40, `the long card wraps at ${width}×${height}`);
      for (const [name, box] of boxes) assert.deepEqual(box, boxes[0][1], `${name} at ${width}×${height}`);
    }
    const selectable = (selector) => page.$eval(selector, (node) => getComputedStyle(node).userSelect);
    assert.equal(await selectable('#approval-page-address'), 'text');
    for (const selector of ['#approve-step', '#approval-detail', '#approval-title', '#approval-element'])
      assert.equal(await selectable(selector), 'none', selector);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
