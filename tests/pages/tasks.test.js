// Home, the task list and the task page against the real dispatcher: tasks are saved
// through the program's own commands, then the views are driven with mouse and keyboard.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { answered, focusNow, openWorkspace, pageFixture, picture, text, waitForBoot } from './harness.js';
import { awaitStepRun, reportRunPages, reportStep } from './pane-reports.js';

const openPageStep = {
  stepType: 'open_page',
  label: 'Open the page',
  configJson: JSON.stringify({ url: 'https://example.com/' }),
  isEnabled: true,
};

async function saveTask(host, input) {
  const answer = await host.invoke('save_worker', {
    input: { scheduleType: 'manual', steps: [openPageStep], ...input },
  });
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.ok.worker;
}

async function bootedPage(fixture) {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  return { page, problems };
}

function moduleCall(page, modulePath, fn, ...args) {
  return page.evaluate(
    async (path, name, values) => {
      const module = await import(window.__tovikAssets[path]);
      return module[name](...values);
    },
    modulePath,
    fn,
    args,
  );
}

function waitForView(page, view) {
  return page.waitForSelector(`#page [data-view="${view}"]:not(:has(.view-loading))`);
}

describe('Home without tasks', () => {
  let fixture;
  before(async () => {
    fixture = await pageFixture();
  });
  after(async () => fixture.close());

  test('welcomes with the first workflows and the quick first run', async () => {
    const { page, problems } = await bootedPage(fixture);
    assert.equal(await text(page, '#page h1'), 'Welcome to Tovik');
    assert.equal(await text(page, '#page .page-lede'), 'Start with an editable example or build a Worker of your own.');
    const headings = await page.$$eval('#page h2', (all) => all.map((h) => h.textContent));
    assert.deepEqual(headings, ['Choose your first workflow', 'Prefer a quick first run?']);
    const starters = await page.$$eval('.starter-card', (cards) =>
      cards.map((card) => [card.querySelector('h3').textContent, card.querySelector('button').textContent]),
    );
    assert.deepEqual(starters, [
      ['Apartment Hunter', 'Review rental search'],
      ['Zerezedaved Arazi', 'Review buyer search'],
      ['Custom Worker', 'Build a workflow'],
    ]);
    assert.equal(await text(page, '[data-first-reading-list]'), 'Try the headline reading list');
    await page.click('[data-first-reading-list]');
    await page.waitForSelector('#creator-review-title');
    assert.equal(await page.$eval('[data-creator-title]', (input) => input.value), 'Front-page reading list');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('tasks on Home, in the task list and on the task page', () => {
  let fixture;
  let active;
  let paused;
  let draft;
  before(async () => {
    fixture = await pageFixture();
    active = await saveTask(fixture.host, {
      name: 'Espresso <b>watch</b>',
      purpose: 'Find espresso machines',
      status: 'active',
      scheduleType: 'daily',
      scheduleConfig: JSON.stringify({ time: '08:30' }),
    });
    paused = await saveTask(fixture.host, { name: 'Quiet rentals', purpose: 'Rent search', status: 'paused' });
    draft = await saveTask(fixture.host, { name: 'Draft report', purpose: 'Weekly numbers', status: 'draft' });
    // One delayed scheduled start, so the active task has schedule activity to show.
    execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], {
      input: `INSERT INTO activity_events (id, worker_id, event_type, message, metadata_json, created_at)
        VALUES ('delay-1', '${active.id}', 'scheduled_start_delayed', 'The scheduled start waited for a free slot.', '{}', ${Date.now() - 60000});`,
    });
  });
  after(async () => fixture.close());

  test('Home greets and shows only running tasks, with their names as plain text', async () => {
    const { page, problems } = await bootedPage(fixture);
    assert.match(await text(page, '#page h1'), /^Good (morning|afternoon|evening)$/);
    assert.equal(await text(page, '#page .page-lede'), 'Here’s what Tovik is taking care of.');
    const cards = await page.$$eval('#page .task-card', (all) => all.map((card) => card.getAttribute('aria-label')));
    assert.equal(cards.length, 1);
    assert.match(cards[0], /^Espresso <b>watch<\/b>\. Every day at .+\.$/);
    assert.equal(await page.$$eval('#page b', (bold) => bold.length), 0);
    assert.equal(await text(page, '#home-new'), 'What’s new');
    assert.equal(await text(page, '#page .empty-title'), 'You’re all caught up');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a task card opens its task from the keyboard', async () => {
    const { page } = await bootedPage(fixture);
    await focusNow(page, '#page .task-card');
    assert.equal(await page.$eval('#page .task-card', (card) => getComputedStyle(card).outlineStyle !== 'none'), true);
    await page.keyboard.press('Enter');
    await waitForView(page, 'worker');
    assert.equal(await text(page, '#page h1'), 'Espresso <b>watch</b>');
    assert.equal(await text(page, '#breadcrumb'), 'Tasks');
    await page.close();
  });

  test('the task list filters by state and keeps the filter for the page’s life', async () => {
    const { page, problems } = await bootedPage(fixture);
    await page.click('.nav-item[data-route="tasks"]');
    await waitForView(page, 'tasks');
    const names = () => page.$$eval('.task-gallery .task-card-name', (all) => all.map((n) => n.textContent).sort());
    const rows = [
      { filter: 'all', label: 'All tasks', names: ['Draft report', 'Espresso <b>watch</b>', 'Quiet rentals'] },
      { filter: 'active', label: 'Active', names: ['Espresso <b>watch</b>'] },
      { filter: 'paused', label: 'Paused', names: ['Quiet rentals'] },
      { filter: 'needs', label: 'Needs me', names: [] },
    ];
    for (const row of rows) {
      await page.click(`[data-worker-filter="${row.filter}"]`);
      assert.equal(await text(page, `[data-worker-filter="${row.filter}"]`), row.label);
      assert.equal(await page.$eval(`[data-worker-filter="${row.filter}"]`, (b) => b.getAttribute('aria-pressed')), 'true');
      assert.deepEqual(await names(), row.names, row.filter);
      if (row.names.length === 0) assert.equal(await text(page, '.task-gallery'), 'Nothing here yet');
    }
    await page.click('.nav-item[data-route="home"]');
    await waitForView(page, 'home');
    await page.click('.nav-item[data-route="tasks"]');
    await waitForView(page, 'tasks');
    assert.equal(await page.$eval('[data-worker-filter="needs"]', (b) => b.getAttribute('aria-pressed')), 'true');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the task page shows its header, tabs and schedule history', async () => {
    const { page, problems } = await bootedPage(fixture);
    await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id }), active.id);
    await waitForView(page, 'worker');
    assert.equal(await text(page, '[data-short-status]'), 'On and ready');
    assert.equal(await text(page, '.page-lede'), 'Find espresso machines');
    assert.match(await text(page, '.task-head [data-edit-worker]'), /^Next run · /);
    assert.equal(await text(page, '[data-task-actions] .btn-primary'), 'Do this now');
    assert.deepEqual(await page.$$eval('[role="tab"]', (tabs) => tabs.map((t) => t.textContent)), ['Task', 'Runs']);
    assert.equal(await page.$eval('.readiness-panel', (d) => d.open), false);

    await page.click('[data-task-detail-tab="runs"]');
    await page.waitForSelector('[data-schedule-history]');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'task-tab-runs');
    // A task without runs shows its schedule history open; the user's choice is kept.
    assert.equal(await page.$eval('[data-toggle-schedule-history]', (b) => b.getAttribute('aria-expanded')), 'true');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.toggleScheduleHistory !== undefined), true);
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-toggle-schedule-history][aria-expanded="false"]');
    await page.click('[data-task-detail-tab="task"]');
    await page.click('[data-task-detail-tab="runs"]');
    assert.equal(await page.$eval('[data-toggle-schedule-history]', (b) => b.getAttribute('aria-expanded')), 'false');
    // Only the chosen tab is in the Tab order; the arrow keys and Home choose the others.
    await focusNow(page, '#task-tab-runs');
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => document.activeElement?.id === 'task-tab-task');
    assert.equal(await page.$eval('#task-tab-task', (t) => t.getAttribute('aria-selected')), 'true');
    await page.keyboard.press('ArrowLeft');
    await page.waitForFunction(() => document.activeElement?.id === 'task-tab-runs');
    await page.keyboard.press('Home');
    await page.waitForFunction(() => document.activeElement?.id === 'task-tab-task');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a task opens on its Task tab unless the navigation names another; a refresh keeps the chosen tab', async () => {
    const { page, problems } = await bootedPage(fixture);
    const shownTab = () => page.$eval('[role="tab"][aria-selected="true"]', (tab) => tab.dataset.taskDetailTab);
    const open = async (options) => {
      await page.evaluate(async (o) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', o), options);
      await waitForView(page, 'worker');
    };
    await open({ id: active.id });
    await page.click('[data-task-detail-tab="runs"]');
    await page.waitForSelector('[data-task-detail-tab="runs"][aria-selected="true"]');
    const cases = [
      { name: 'another task, no tab named', options: { id: paused.id }, tab: 'task' },
      { name: 'the first task again, no tab named', options: { id: active.id }, tab: 'task' },
      { name: 'a navigation that names the Runs tab', options: { id: paused.id, tab: 'runs' }, tab: 'runs' },
    ];
    for (const c of cases) {
      // The first navigation leaves the Runs tab chosen on the page.
      await open(c.options);
      assert.equal(await shownTab(), c.tab, c.name);
    }
    await page.click('[data-task-detail-tab="task"]');
    await page.waitForSelector('[data-task-detail-tab="task"][aria-selected="true"]');
    await page.click('[data-task-detail-tab="runs"]');
    const reads = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'get_worker').length);
    await page.evaluate(() => window.dispatchEvent(new Event('tovik-refresh')));
    await page.waitForFunction((before) => window.__tovikTest.calls.filter((c) => c.cmd === 'get_worker').length > before, {}, reads);
    await waitForView(page, 'worker');
    assert.equal(await shownTab(), 'runs', 'a refresh of the shown task');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the Runs tab of a task without schedule activity shows no schedule section', async () => {
    const { page, problems } = await bootedPage(fixture);
    await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id, tab: 'runs' }), paused.id);
    await page.waitForSelector('[data-run-history]');
    assert.equal(await page.$('[data-toggle-schedule-history]'), null);
    assert.doesNotMatch(await text(page, '#task-tab-panel'), /Recent schedule activity/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the task page lines its way back up with its head and keeps its panels apart', async () => {
    const asker = await saveTask(fixture.host, {
      name: 'Room counter',
      purpose: 'Asks how many rooms',
      steps: [{ stepType: 'ask_question', label: 'Ask rooms', configJson: '{"question":"How many rooms?","answerType":"number"}' }],
    });
    await fixture.host.invoke('start_live_worker', { id: asker.id });
    for (let waited = 0; ; waited += 1) {
      const detail = (await fixture.host.invoke('get_worker', { id: asker.id })).ok;
      if (detail.localExecution?.status === 'paused') break;
      // A long limit spares a busy machine a false failure; the wait ends when the run pauses.
      assert.ok(waited < 450, 'The run did not wait for its answer.');
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    const { page, problems } = await bootedPage(fixture);
    const open = async (options, ready) => {
      await page.evaluate(async (o) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', o), options);
      await page.waitForSelector(ready);
    };
    const box = (selector) => page.$eval(selector, (element) => JSON.parse(JSON.stringify(element.getBoundingClientRect())));
    // Where the words of a control are drawn, whatever the size of its box.
    const wordsBox = (selector) =>
      page.$eval(selector, (element) => {
        const range = document.createRange();
        range.selectNodeContents(element);
        return JSON.parse(JSON.stringify(range.getBoundingClientRect()));
      });
    const pageGap = await page.evaluate(() => {
      const probe = document.createElement('div');
      probe.style.height = 'var(--s6)';
      document.body.append(probe);
      const height = probe.getBoundingClientRect().height;
      probe.remove();
      return height;
    });

    await open({ id: asker.id, tab: 'task' }, '[data-local-run-controls]');
    const back = await wordsBox('[data-view="worker"] > [data-route="tasks"]');
    const head = await box('.task-head');
    const controls = await box('[data-local-run-controls]');
    const readiness = await box('.readiness-panel');
    await open({ id: paused.id, tab: 'runs' }, '[data-run-history]');
    const tabs = await box('.tabs');
    const runs = await box('[data-run-history]');
    const cases = [
      { name: '“← All tasks” starts where the head starts', holds: Math.abs(back.left - head.left) < 1 },
      { name: 'the run’s controls stand apart from the readiness panel', holds: readiness.top - controls.bottom >= 16 },
      { name: 'the Runs tab’s first panel follows the tabs at the page’s gap', holds: runs.top - tabs.bottom <= pageGap + 1 },
    ];
    assert.deepEqual(cases.filter((c) => !c.holds).map((c) => c.name), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('pausing and resuming through the options menu changes the stored status', async () => {
    const { page } = await bootedPage(fixture);
    await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id }), paused.id);
    await waitForView(page, 'worker');
    assert.equal(await text(page, '[data-short-status]'), 'Paused');
    assert.equal(await text(page, '[data-task-actions] .btn-primary'), 'Run once');
    await page.click('.options-menu summary');
    await page.click('[data-toggle-worker]');
    await page.waitForFunction(() => document.getElementById('notice').textContent === 'Task is active.');
    await page.waitForFunction(() => document.querySelector('[data-short-status]')?.textContent === 'On and ready');
    const stored = await fixture.host.invoke('get_worker', { id: paused.id });
    assert.equal(stored.ok.worker.status, 'active');
    await page.close();
  });

  test('Escape closes the options menu and gives focus back to its button', async () => {
    const { page, problems } = await bootedPage(fixture);
    await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id }), draft.id);
    await waitForView(page, 'worker');
    // From the menu's button and from an item inside it.
    for (const focusIn of ['.options-menu summary', '.options-menu [data-edit-worker]']) {
      await page.click('.options-menu summary');
      assert.equal(await page.$eval('.options-menu', (menu) => menu.open), true);
      await focusNow(page, focusIn);
      await page.keyboard.press('Escape');
      assert.equal(await page.$eval('.options-menu', (menu) => menu.open), false, focusIn);
      assert.equal(await page.evaluate(() => document.activeElement.matches('.options-menu summary')), true, focusIn);
    }
    assert.equal(await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).state.route), 'worker');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the options menu lists its items in order, and holds the library save while the plan is edited', async () => {
    const { page, problems } = await bootedPage(fixture);
    await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id }), active.id);
    await waitForView(page, 'worker');
    const items = () => page.$$eval('.options-menu [role="menuitem"]', (all) => all.map((item) => [item.textContent, item.disabled, item.title]));
    assert.deepEqual(await items(), [
      ['Schedule and setup', false, ''],
      ['Open task browser', false, ''],
      ['Reusable versions', false, ''],
      ['Save or share a library version', false, ''],
      ['Pause task', false, ''],
      ['Delete task', false, ''],
    ]);
    assert.equal(await page.$('[data-show-rental-alerts]'), null);
    await page.click('[data-plan-edit]');
    await page.waitForSelector('[data-plan-editor]');
    assert.deepEqual((await items())[3], ['Save or share a library version', true, 'Finish editing the task before saving a library version.']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('deleting asks first, and a cancelled confirmation keeps the task', async () => {
    const { page } = await bootedPage(fixture);
    await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id }), draft.id);
    await waitForView(page, 'worker');
    await page.click('.options-menu summary');
    await page.click('[data-delete-worker]');
    await page.waitForSelector('#confirm-dialog[open]');
    assert.equal(await text(page, '#confirm-dialog-title'), 'Delete this task?');
    assert.equal(
      await text(page, '#confirm-dialog-body'),
      'Its local history and saved updates are removed from this device. This cannot be undone.',
    );
    await page.keyboard.press('Escape');
    await page.waitForSelector('#confirm-dialog:not([open])');
    assert.equal(await page.evaluate(() => document.activeElement.matches('.options-menu summary')), true);
    assert.ok((await fixture.host.invoke('get_worker', { id: draft.id })).ok);

    await page.click('.options-menu summary');
    await page.click('[data-delete-worker]');
    await page.waitForSelector('#confirm-dialog[open]');
    assert.equal(await text(page, '[data-confirm-accept]'), 'Delete task');
    await page.click('[data-confirm-accept]');
    await waitForView(page, 'tasks');
    assert.equal(await text(page, '#notice'), 'Task deleted.');
    const gone = await fixture.host.invoke('get_worker', { id: draft.id });
    assert.ok(gone.error, JSON.stringify(gone));
    await page.close();
  });

  test('a task that cannot be read shows the failure with Try again', async () => {
    const { page } = await bootedPage(fixture);
    await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id: 'worker_missing' }));
    await page.waitForSelector('.view-failure');
    assert.equal(await text(page, '.view-failure h2'), 'Tovik could not load this view');
    assert.notEqual(await text(page, '.view-failure .section-note'), '');
    assert.equal(await text(page, '[data-retry]'), 'Try again');
    await page.close();
  });
});

describe('task state wording', () => {
  let fixture;
  before(async () => {
    fixture = await pageFixture();
  });
  after(async () => fixture.close());

  test('the first rule that applies words a task on its card and its page', async () => {
    const { page } = await bootedPage(fixture);
    const now = Date.UTC(2026, 0, 5, 12);
    const base = { id: 'w1', name: 'T', status: 'active', scheduleType: 'manual', scheduleConfig: '{}', currentRun: null };
    const rows = [
      { name: 'approval', worker: { ...base, currentRun: { status: 'running', pendingBrowserApproval: 'Send?' } }, copy: 'Waiting for your approval.', short: 'Waiting for your approval' },
      { name: 'called task', worker: { ...base, currentRun: { status: 'waiting', waitingForCall: true } }, copy: 'Waiting for the called Worker.', short: 'Waiting for the called Worker' },
      { name: 'waiting without time', worker: { ...base, currentRun: { status: 'waiting' } }, copy: 'Waiting until later.', short: 'Waiting until later' },
      { name: 'run paused', worker: { ...base, currentRun: { status: 'paused' } }, copy: 'This run is paused. Open it to continue.', short: 'Run paused' },
      { name: 'step test', worker: { ...base, currentRun: { status: 'running', executionMode: 'test_step' } }, copy: 'Testing a step in the browser.', short: 'Testing a step' },
      { name: 'running', worker: { ...base, currentRun: { status: 'running' } }, copy: 'Working on it now.', short: 'Working now' },
      { name: 'failed', worker: { ...base, status: 'failed' }, overview: { recovery: [{ workerId: 'w1', message: 'Tovik closed while the run was going' }] }, copy: 'Tovik closed before this run finished. Review it before continuing.', short: 'Needs your help' },
      { name: 'delayed, retry ahead', worker: { ...base, scheduleDelay: { advice: 'a', retryAt: now + 60000 } }, copyStart: 'Scheduled start delayed. Next attempt ', short: 'Scheduled start delayed' },
      { name: 'delayed, retry passed', worker: { ...base, scheduleDelay: { advice: 'a', retryAt: now - 1 } }, copy: 'Scheduled start delayed. Waiting for the next scheduler check.', short: 'Scheduled start delayed' },
      { name: 'website permission issue', worker: base, overview: { websitePermissionIssues: [{ workerId: 'w1', message: 'Review sites' }] }, copy: 'Review task setup before the next run.', short: 'Setup needs review' },
      { name: 'paused', worker: { ...base, status: 'paused' }, copy: 'Paused for now.', short: 'Paused' },
      { name: 'draft', worker: { ...base, status: 'draft' }, copy: 'Ready when you are.', short: 'Ready when you are' },
      { name: 'once without next run', worker: { ...base, scheduleType: 'once' }, copy: 'No upcoming run. You can still run this task manually.', short: 'No upcoming run' },
      { name: 'manual', worker: base, copy: 'Ready whenever you need it.', short: 'On and ready' },
      { name: 'hourly', worker: { ...base, scheduleType: 'hourly' }, copy: 'Every hour.', short: 'On and ready' },
    ];
    for (const row of rows) {
      const got = await moduleCall(page, '/src/tasks/task-status.js', 'taskState', row.worker, { overview: row.overview }, now);
      if (row.copyStart) assert.ok(got.copy.startsWith(row.copyStart), `${row.name}: ${got.copy}`);
      else assert.equal(got.copy, row.copy, row.name);
      assert.equal(got.short, row.short, row.name);
    }
    await page.close();
  });

  test('a task whose run waits for a time reads as waiting on its card and its header', async () => {
    const saved = await fixture.host.invoke('save_worker', {
      input: { name: 'Waits an hour', purpose: 'Waits', scheduleType: 'manual', steps: [
        { stepType: 'create_items', label: 'Provide listings', configJson: '{"items":[{"name":"Flat"}]}' },
        { stepType: 'wait_until', label: 'Wait an hour', configJson: '{"waitMode":"duration","durationMinutes":60}' },
      ] },
    });
    assert.ok(saved.ok, JSON.stringify(saved));
    const id = saved.ok.worker.id;
    const draft = await fixture.host.invoke('begin_plan_edit', { workerId: id });
    const applied = await fixture.host.invoke('activate_plan_draft', { input: { workerId: id, draftVersionId: draft.ok.id, steps: draft.ok.plan.steps } });
    assert.ok(applied.ok, JSON.stringify(applied));
    const started = await fixture.host.invoke('start_live_worker', { id });
    assert.ok(started.ok, JSON.stringify(started));
    const { page } = await bootedPage(fixture);
    const go = (route, params) => page.evaluate(async (name, values) => (await import(window.__tovikAssets['/src/main.js'])).navigate(name, values), route, params);
    await go('worker', { id });
    await page.waitForFunction(() => document.querySelector('#local-run-heading')?.textContent === 'Waiting until later', { timeout: 30000 });
    assert.equal(await text(page, '[data-short-status]'), 'Waiting until later');
    await go('tasks');
    const card = await page.waitForFunction((taskId) => document.querySelector(`.task-card[data-open-worker="${taskId}"]`)?.getAttribute('aria-label'), {}, id);
    assert.match(await card.jsonValue(), /^Waits an hour\. Continues .+\.$/);
    await page.close();
  });

  test('recovery messages become fixed sentences, matched in order and in any case', async () => {
    const { page } = await bootedPage(fixture);
    const rows = [
      ['The COLLECTION could not be verified', 'Review collection'],
      ['Element #buy was not found', 'Review stopped step'],
      ['The automation bridge went away', 'Review stopped step'],
      ['Tovik closed before the end', 'Review interrupted run'],
      ['Please log-in again', 'Reconnect account'],
      ['The cost went over its limit', 'Review spending limit'],
      ['Needs approval', 'Review request'],
      ['Something else', 'Review stopped step'],
      ['Could not find the sign in button', 'Review stopped step'],
    ];
    for (const [message, label] of rows) {
      const wording = await moduleCall(page, '/src/tasks/task-status.js', 'recoveryWording', message);
      assert.equal(wording.label, label, message);
    }
    // Prepared work is an approval or work made for the person; a failure that only advises
    // a review keeps its own sentence, which says what to review.
    const prepared = 'Review the prepared work before this task continues.';
    const sentences = [
      ['The website action was not approved for this run.', prepared],
      ['Changes were requested for this version.', prepared],
      ['Approve or stop the waiting website action before continuing.', prepared],
      // What a step reads, not an approval waiting: its own sentence's kind, not its word.
      ['Read at least one approved marketing source before Tovik prepares a brief', 'Open the stopped step to see what needs attention.'],
      ['Add approved career experience before preparing a cover letter', 'Open the stopped step to see what needs attention.'],
      ['The draft waits for your review.', prepared],
      ['Tovik could not open 127.0.0.1:18799/shop: the website refused the connection. Review the address, then retry.',
        'Tovik could not open 127.0.0.1:18799/shop: the website refused the connection. Review the address, then retry.'],
      ['A result has no readable title. Review the input before saving.', 'A result has no readable title. Review the input before saving.'],
      ['The page answered 401 Unauthorized and asks for a user name and password (Basic sign-in for "Staff"); Tovik enters no password in a task\'s browser.',
        'The page answered 401 Unauthorized and asks for a user name and password (Basic sign-in for "Staff"); Tovik enters no password in a task\'s browser.'],
      ['Something else', 'Open the stopped step to see what needs attention.'],
    ];
    for (const [message, sentence] of sentences) {
      const wording = await moduleCall(page, '/src/tasks/task-status.js', 'recoveryWording', message);
      assert.equal(wording.sentence, sentence, message);
    }
    await page.close();
  });

  test('a task’s identity comes only from its saved starter', async () => {
    const { page } = await bootedPage(fixture);
    const kinds = [
      [{ name: 'Apartment Hunter' }, 'custom'],
      [{ templateId: 'apartment-hunter', templateVersion: 2 }, 'custom'],
      [{ templateId: 'apartment-hunter', templateVersion: 1 }, 'apartments'],
      [{ templateId: 'constructor', templateVersion: 1 }, 'custom'],
    ];
    for (const [worker, kind] of kinds) {
      assert.equal(await moduleCall(page, '/src/task-identity.js', 'taskTemplateKind', worker), kind, JSON.stringify(worker));
    }
    assert.equal(await moduleCall(page, '/src/task-identity.js', 'taskTemplateIcon', { templateId: 'apartment-hunter', templateVersion: 2 }), null);
    const identities = [
      [{ startingPath: 'marketplace.reddit-researcher', ideaId: 'news' }, null],
      [{ startingPath: 'guided.research', ideaId: 'research' }, null],
      [{ startingPath: 'custom.end-to-end', ideaId: 'marketplace' }, { templateId: 'marketplace-buyer', templateVersion: 1 }],
      [{ startingPath: 'custom.find', ideaId: 'research' }, null],
      [{ startingPath: 'guided.jobs', ideaId: 'jobs' }, { templateId: 'job-application-assistant', templateVersion: 1 }],
    ];
    for (const [creator, identity] of identities) {
      assert.deepEqual(await moduleCall(page, '/src/task-identity.js', 'guidedStarterIdentity', creator), identity, JSON.stringify(creator));
    }
    await page.close();
  });
});

describe('the task list after a failure in the background', () => {
  const profile = 'deals-profile';
  const shop = 'https://shop.example.com/deals';
  let fixture;
  let task;
  before(async () => {
    fixture = await pageFixture();
    await answered(fixture.host, 'save_browser_profile', { input: { id: profile, name: 'Shop', siteName: 'Shop', startUrl: 'https://shop.example.com/' } });
    task = (await answered(fixture.host, 'save_worker', {
      input: {
        name: 'Deal watch',
        purpose: 'Reads the deals page',
        status: 'active',
        scheduleType: 'manual',
        browserProfileId: profile,
        steps: [
          { stepType: 'open_page', label: 'Open the deals page', configJson: JSON.stringify({ url: shop }) },
          { stepType: 'extract_links', label: 'Read the deals', configJson: JSON.stringify({ expectedPageUrl: shop, selector: 'a.deal', maxItems: 20 }) },
        ],
      },
    })).worker;
  });
  after(async () => fixture.close());

  // Runs the task through the commands and the pane's reports to a read that fails with
  // `errorMessage`, and waits for the run to end.
  async function failedRun(errorMessage) {
    const started = await answered(fixture.host, 'start_live_worker', { id: task.id });
    await reportRunPages(fixture.host, started, profile, 'https://shop.example.com/', shop);
    const reading = await awaitStepRun(fixture.host, task.id, (stepRun) => stepRun.stepType === 'extract_links' && stepRun.status === 'running');
    await reportStep(fixture.host, profile, shop, reading, { success: false, errorMessage });
    for (let tries = 0; tries < 400; tries += 1) {
      const run = (await answered(fixture.host, 'get_worker', { id: task.id })).runs[0];
      if (run.status === 'failed') return;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    throw new Error('The run did not fail.');
  }

  const cardStatus = (page) =>
    page.$eval(`.task-gallery .task-card[data-open-worker="${task.id}"] .task-card-status`, (status) => status.textContent);

  async function showNeedsMe(page) {
    await page.click('.nav-item[data-route="updates"]');
    await waitForView(page, 'updates');
    await page.click('.nav-item[data-route="tasks"]');
    await waitForView(page, 'tasks');
    await page.click('[data-worker-filter="needs"]');
  }

  test('“Needs me” words each card by the task’s latest failure without a visit to Home', async () => {
    const { page, problems } = await bootedPage(fixture);
    const rows = [
      ['The deals page did not load. Review the page, then retry.', 'The deals page did not load. Review the page, then retry.'],
      ['The website action was not approved for this run.', 'Review the prepared work before this task continues.'],
      ['Element a.deal was not found', 'Tovik could not find the selected page element. Review the page or choose the target again.'],
      // Tovik enters no password in a task's browser, so the card does not ask the person to sign in.
      ['The page answered 401 Unauthorized and asks for a user name and password (Basic sign-in for "Deals"); Tovik enters no password in a task\'s browser.',
        'The page answered 401 Unauthorized and asks for a user name and password (Basic sign-in for "Deals"); Tovik enters no password in a task\'s browser.'],
    ];
    for (const [message, sentence] of rows) {
      await failedRun(message);
      await showNeedsMe(page);
      assert.equal(await cardStatus(page), sentence, message);
    }
    await picture(page, 'tasks-needs-me-latest-failure');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('Home’s questions card', () => {
  let fixture;
  before(async () => {
    fixture = await pageFixture();
  });
  after(async () => fixture.close());

  async function ask(workerId, question) {
    const answer = await fixture.host.invoke('request_worker_information', {
      input: { workerId, question, expectedAnswerType: 'short_text', whyRequired: 'Needed for the search.', allowedAnswerScopesJson: '["use_this_time"]' },
    });
    assert.ok(answer.ok, JSON.stringify(answer));
    return answer.ok;
  }

  const questionReads = (page) => page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'list_question_updates').length);

  test('shows the waiting question, follows the 15-second poll, and opens the task at it', async () => {
    const worker = await saveTask(fixture.host, { name: 'Flat finder', purpose: 'Finds flats', status: 'active' });
    await ask(worker.id, 'Which district?');
    const { page, problems } = await bootedPage(fixture);
    await page.waitForSelector('[data-attention="questions"]');
    assert.equal(await text(page, '#home-needs'), 'Tovik needs you');
    assert.equal(await text(page, '[data-attention="questions"] .attention-title'), 'Flat finder needs your input.');
    assert.equal(await text(page, '[data-attention="questions"] .attention-text'), 'Which district?');
    assert.equal(await text(page, '[data-attention="questions"] button'), 'Answer question');

    // Unchanged questions leave Home as it is; a new one redraws it.
    const poll = () =>
      page.evaluate(async () => {
        const { call } = await import(window.__tovikAssets['/src/bridge.js']);
        const { refreshPendingUpdates } = await import(window.__tovikAssets['/src/questions/pending-updates.js']);
        return refreshPendingUpdates(call);
      });
    const before = await page.$('[data-attention="questions"]');
    await poll();
    assert.equal(await page.evaluate((card) => card.isConnected, before), true);
    const second = await ask(worker.id, 'How many rooms?');
    await poll();
    await page.waitForFunction(() => document.querySelector('[data-attention="questions"] .attention-title')?.textContent === 'Flat finder has 2 pending questions.');
    // The card shows the first question of the system's list (the newest).
    assert.equal(await text(page, '[data-attention="questions"] .attention-text'), 'How many rooms?');

    // With a dialog open the poll reads nothing.
    const reads = await questionReads(page);
    await page.evaluate(async () => {
      const { confirmDialog } = await import(window.__tovikAssets['/src/dialogs.js']);
      confirmDialog({ title: 'Hold on?' });
    });
    await page.waitForSelector('#confirm-dialog[open]');
    await poll();
    assert.equal(await questionReads(page), reads);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('#confirm-dialog[open]'));

    await focusNow(page, '[data-attention="questions"] button');
    await page.keyboard.press('Enter');
    await waitForView(page, 'worker');
    assert.deepEqual(
      await page.evaluate(async () => {
        const { state } = await import(window.__tovikAssets['/src/shell.js']);
        return [state.routeOptions.id, state.routeOptions.questionId];
      }),
      [worker.id, second.id],
    );
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a question opened from Home takes the focus into its answer; one no longer waiting says so', async () => {
    const worker = await saveTask(fixture.host, { name: 'Room finder', purpose: 'Finds rooms', status: 'active' });
    const question = await ask(worker.id, 'Which floor?');
    const { page, problems } = await bootedPage(fixture);
    const button = `[data-attention="questions"] button[data-question-id="${question.id}"]`;
    await page.waitForSelector(button);
    await focusNow(page, button);
    await page.keyboard.press('Enter');
    await waitForView(page, 'worker');
    await page.waitForFunction(() => document.activeElement?.matches('[data-information-answer]'));
    assert.equal(
      await page.evaluate(() => document.activeElement.closest('[data-question-panel]').dataset.questionPanel),
      question.id,
    );

    await page.evaluate(async (id) => {
      const { navigate } = await import(window.__tovikAssets['/src/main.js']);
      await navigate('worker', { id, tab: 'task', questionId: 'no-such-question' });
    }, worker.id);
    assert.equal(await text(page, '#notice'), 'That question is no longer waiting for review.');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('views follow what the system reports', () => {
  let fixture;
  let collector;
  let quiet;
  before(async () => {
    fixture = await pageFixture();
    collector = await saveTask(fixture.host, {
      name: 'Headline collector',
      purpose: 'Keeps the first headline',
      status: 'active',
      steps: [
        {
          stepType: 'create_items',
          label: 'Make items',
          configJson: JSON.stringify({ items: [{ title: 'Harbour reopens' }] }),
          isEnabled: true,
        },
        { stepType: 'save_result', label: 'Keep it', configJson: JSON.stringify({ title: 'Harbour report' }), isEnabled: true },
      ],
    });
    quiet = await saveTask(fixture.host, { name: 'Quiet rentals', purpose: 'Rent search', status: 'paused' });
  });
  after(async () => fixture.close());

  const report = (page, name, payload) =>
    page.evaluate((event, body) => window.__tovikDispatchEvent(event, body), name, payload);
  const callsOf = (page, command) =>
    page.evaluate((wanted) => window.__tovikTest.calls.filter((c) => c.cmd === wanted).length, command);
  const newsText = (page) => page.$eval('#home-new', (heading) => heading.parentElement.textContent);

  test('Home shows a finished run’s result once the run reports it, with one read for a burst of reports', async () => {
    const { page, problems } = await bootedPage(fixture);
    assert.doesNotMatch(await newsText(page), /Harbour report/);
    const ran = await fixture.host.invoke('run_worker', { id: collector.id });
    assert.ok(ran.ok, JSON.stringify(ran));
    const before = await callsOf(page, 'get_tovik_overview');

    // A run still under way needs no review: nothing is read.
    await report(page, 'focused-run-state', { workerId: collector.id, runId: 'r1', status: 'running' });
    await new Promise((resolve) => setTimeout(resolve, 600));
    assert.equal(await callsOf(page, 'get_tovik_overview'), before);
    assert.doesNotMatch(await newsText(page), /Harbour report/);

    for (const status of ['completed', 'completed', 'failed'])
      await report(page, 'focused-run-state', { workerId: collector.id, runId: 'r1', status });
    await page.waitForFunction(() => /Harbour report/.test(document.getElementById('home-new').parentElement.textContent));
    assert.equal(await callsOf(page, 'get_tovik_overview'), before + 1);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('changed scheduled starts redraw Home and the task list; other views read nothing', async () => {
    const { page, problems } = await bootedPage(fixture);
    const shownNames = () => page.$$eval('#page .task-card-name', (all) => all.map((n) => n.textContent).sort());
    assert.deepEqual(await shownNames(), ['Headline collector']);
    const setStatus = async (status) => {
      const answer = await fixture.host.invoke('set_worker_status', { id: quiet.id, status });
      assert.ok(Object.hasOwn(answer, 'ok'), JSON.stringify(answer));
    };

    await setStatus('active');
    await report(page, 'worker-schedule-updated', [quiet.id]);
    await page.waitForFunction(() => document.querySelectorAll('#page .task-card').length === 2);
    assert.deepEqual(await shownNames(), ['Headline collector', 'Quiet rentals']);

    await page.click('.nav-item[data-route="tasks"]');
    await waitForView(page, 'tasks');
    await page.click('[data-worker-filter="paused"]');
    assert.deepEqual(await shownNames(), []);
    await setStatus('paused');
    await report(page, 'worker-schedule-updated', [quiet.id]);
    // The redrawn list keeps the chosen filter.
    await page.waitForFunction(() => document.querySelectorAll('.task-gallery .task-card').length === 1);
    assert.deepEqual(await shownNames(), ['Quiet rentals']);
    await page.click('[data-worker-filter="all"]');

    await page.click('.nav-item[data-route="updates"]');
    await waitForView(page, 'updates');
    const listed = await callsOf(page, 'list_workers');
    await report(page, 'worker-schedule-updated', [quiet.id]);
    await report(page, 'focused-run-state', { workerId: collector.id, runId: 'r1', status: 'completed' });
    await new Promise((resolve) => setTimeout(resolve, 600));
    assert.equal(await callsOf(page, 'list_workers'), listed);

    // The task page follows only its own task, and only in its status, actions and notices.
    await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id }), quiet.id);
    await waitForView(page, 'worker');
    assert.equal(await text(page, '[data-short-status]'), 'Paused');
    await setStatus('active');
    const details = await callsOf(page, 'get_worker');
    await report(page, 'worker-schedule-updated', [collector.id]);
    await new Promise((resolve) => setTimeout(resolve, 600));
    assert.equal(await callsOf(page, 'get_worker'), details);
    await report(page, 'worker-schedule-updated', [quiet.id]);
    await page.waitForFunction(() => document.querySelector('[data-short-status]')?.textContent === 'On and ready');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
