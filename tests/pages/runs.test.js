// Starting a task from its page, following its run until it ends, the Runs tab's history
// of runs, and the controls of a browser-free run, against the real dispatcher: tasks are
// saved and run through the program's own commands.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { clickNow, invokeElsewhere, openWorkspace, pageFixture, picture, text, waitForBoot } from './harness.js';

const makeItems = { stepType: 'create_items', label: 'Make items', configJson: '{"items":[{"title":"A"},{"title":"B"}]}' };

async function saveTask(host, name, steps) {
  const answer = await host.invoke('save_worker', {
    input: { name, purpose: 'Works locally', scheduleType: 'manual', steps },
  });
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.ok.worker;
}

async function openTask(fixture, id) {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.evaluate(async (taskId) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id: taskId }), id);
  await page.waitForSelector('#page [data-view="worker"] .task-head');
  return { page, problems };
}

describe('the Runs tab', () => {
  let fixture;
  before(async () => {
    fixture = await pageFixture();
  });
  after(async () => fixture.close());

  test('a new task has no runs yet', async () => {
    const task = await saveTask(fixture.host, 'Fresh', [makeItems]);
    const { page, problems } = await openTask(fixture, task.id);
    await page.click('[data-task-detail-tab="runs"]');
    await page.waitForSelector('[data-run-history]');
    assert.equal(await text(page, '[data-run-history] h2'), 'No runs yet');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a local task started from its page runs to completion and its run appears in the Runs tab', async () => {
    const task = await saveTask(fixture.host, 'Keeper', [
      makeItems,
      { stepType: 'limit_items', label: 'Keep one', configJson: '{"maximum":1}' },
    ]);
    const { page, problems } = await openTask(fixture, task.id);
    await page.click(`[data-run-worker="${task.id}"]`);
    const started = await page.evaluate(() =>
      window.__tovikTest.calls.filter((c) => c.cmd === 'start_live_worker').map((c) => c.args),
    );
    assert.deepEqual(started, [{ id: task.id }]);
    // Once the start is answered, the page shows the run itself: "Starting the task…" is
    // not left standing over it.
    await page.waitForFunction(
      (id) => window.__tovikTest.calls.some((c) => c.cmd === 'start_live_worker' && c.reply) && !document.querySelector(`[data-run-worker="${id}"][aria-busy]`),
      {},
      task.id,
    );
    assert.equal(await page.$eval('#notice', (notice) => notice.hidden || notice.textContent !== 'Starting the task…'), true);
    // The live refresh follows the run until it ends, without the user doing anything.
    await page.waitForFunction(
      () => window.__tovikTest.calls.filter((c) => c.cmd === 'get_worker').length >= 2,
      { timeout: 20000 },
    );
    // The refresh may redraw the page at any moment, so the tab is chosen inside the page.
    await page.evaluate(() => document.querySelector('[data-task-detail-tab="runs"]').click());
    // The run's heading comes first, over "Loading the saved run…", and its steps once the
    // run's record has been read: the steps are what is waited for.
    await page.waitForFunction(
      () => document.querySelector('[data-run-detail] h3')?.textContent === 'Completed run' && document.querySelector('[data-run-detail] [data-run-graph] .run-step'),
      { timeout: 20000 },
    );
    assert.equal(await text(page, '.run-item-title'), 'Live run · Completed');
    const steps = await page.$$eval('.run-step', (all) =>
      all.map((step) => [step.querySelector('.run-step-title').textContent, step.dataset.stepStatus]),
    );
    assert.deepEqual(steps, [
      ['Make items', 'completed'],
      ['Keep one', 'completed'],
    ]);
    // Each node shows its step's icon before the title, as the task map does.
    assert.deepEqual(
      await page.$$eval('.run-step .run-step-title', (all) => all.map((title) => title.querySelector('svg.icon')?.getAttribute('class') ?? null)),
      ['icon icon-table', 'icon icon-table'],
    );

    // A node opens the run-step dialog with what the step recorded in this run.
    await page.evaluate(() => document.querySelectorAll('[data-open-run-node]')[0].click());
    await page.waitForSelector('#run-node-dialog[open]');
    assert.equal(await text(page, '#run-node-dialog-title'), 'Make items');
    assert.equal(await text(page, '[data-run-node-state]'), 'Completed');
    const dialog = await page.$eval('#run-node-dialog', (d) => d.innerText);
    assert.match(dialog, /2 matching items/);
    assert.match(dialog, /Settings used/);
    assert.match(dialog, /Produces\s+Items/);
    await page.click('[data-run-node-close]');
    await page.waitForFunction(() => !document.querySelector('#run-node-dialog').open);
    await page.waitForFunction(
      () => document.activeElement === document.querySelector('[data-open-run-node]'),
      { timeout: 5000 },
    );
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a failed local run offers its controls, and ending it takes them away', async () => {
    const task = await saveTask(fixture.host, 'Summer', [
      makeItems,
      { stepType: 'aggregate_items', label: 'Add up', configJson: '{"calculation":"sum","field":"price"}' },
    ]);
    const started = await fixture.host.invoke('start_live_worker', { id: task.id });
    assert.ok(started.ok, JSON.stringify(started));
    for (let i = 0; i < 200; i += 1) {
      const detail = await fixture.host.invoke('get_worker', { id: task.id });
      if (detail.ok.localExecution?.status === 'failed') break;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    const { page, problems } = await openTask(fixture, task.id);
    await page.waitForSelector('[data-local-run-controls]');
    assert.equal(await text(page, '[data-local-run-controls] h2'), 'This run needs attention');
    const buttons = await page.$$eval('[data-local-run-controls] button', (all) => all.map((b) => b.textContent));
    assert.deepEqual(buttons, ['Retry unfinished step', 'End this run']);
    await clickNow(page, '[data-local-run-action="stop"]');
    await page.waitForFunction(() => !document.querySelector('[data-local-run-controls]'), { timeout: 20000 });
    const sent = await page.evaluate(() =>
      window.__tovikTest.calls.filter((c) => c.cmd === 'control_local_run').map((c) => c.args.action),
    );
    assert.deepEqual(sent, ['stop']);
    const history = await fixture.host.invoke('list_worker_run_history', { workerId: task.id, before: null });
    assert.equal(history.ok.runs[0].status, 'cancelled');

    // The failed step reads as failed in the graph, and its dialog shows the error.
    await page.evaluate(() => document.querySelector('[data-task-detail-tab="runs"]').click());
    await page.waitForSelector('.run-step[data-step-status="failed"] [data-open-run-node]');
    await clickNow(page, '.run-step[data-step-status="failed"] [data-open-run-node]');
    await page.waitForSelector('#run-node-dialog[open]');
    assert.equal(await text(page, '[data-run-node-state]'), 'Failed');
    const error = await text(page, '#run-node-dialog .run-error');
    assert.ok(error.length > 0, 'the dialog shows the recorded error');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a run that failed before a step began shows no made-up duration and names the step as its map does', async () => {
    const task = await saveTask(fixture.host, 'Headlines', [
      { stepType: 'open_page', label: 'Open Hacker News', configJson: '{"url":"https://news.example/"}' },
      { stepType: 'extract_links', label: 'Collect front-page headlines', configJson: '{"selector":".titleline > a"}' },
      { stepType: 'filter_items', label: 'Keep titles matching your topics', configJson: '{"rules":[{"field":"title","operator":"contains","value":"AI"}]}' },
    ]);
    const detail = (await fixture.host.invoke('get_worker', { id: task.id })).ok;
    const [open, collect, keep] = detail.steps.map((step) => step.id);
    const mapTitle = detail.plan.plan.steps.find((step) => step.workerStepIds.includes(keep)).title;
    // The run recorded the step under the name it had then.
    assert.notEqual(mapTitle, 'Keep AI titles');
    // As the store keeps it when a queued step fails before its attempt: the step's start is
    // still 0; the run's own start is missing (0) too.
    const now = Date.now();
    execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], {
      input: `INSERT INTO worker_runs (id, worker_id, status, started_at, completed_at, trigger_type, execution_mode,
          error_summary, failed_step_label, created_at)
        VALUES ('run_failed', '${task.id}', 'failed', 0, ${now}, 'manual', 'live', 'The page could not be reached.',
          'Keep AI titles', ${now});
        INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, completed_at,
          label_snapshot, attempt_count) VALUES
        ('sr_open', 'run_failed', '${open}', 0, 'completed', ${now - 60000}, ${now - 30000}, 'Open Hacker News', 1),
        ('sr_collect', 'run_failed', '${collect}', 1, 'completed', ${now - 30000}, ${now - 20000}, 'Collect front-page headlines', 1),
        ('sr_keep', 'run_failed', '${keep}', 2, 'failed', 0, ${now}, 'Keep AI titles', 0);`,
    });
    const { page, problems } = await openTask(fixture, task.id);
    assert.equal(await text(page, '#failed-run-title'), `Stopped at ${mapTitle}`);
    await page.evaluate(() => document.querySelector('[data-task-detail-tab="runs"]').click());
    await page.waitForSelector('[data-run-graph] .run-step[data-step-status="failed"]');

    assert.equal(await text(page, '[data-run-detail] h3 + .section-note'), 'Started by you');
    assert.equal(await text(page, '.run-item-meta'), 'Started by you');
    const steps = await page.$$eval('.run-step', (all) =>
      all.map((step) => [step.querySelector('.run-step-title').textContent, step.dataset.stepStatus, step.querySelector('.run-node-duration')?.textContent ?? null]),
    );
    assert.deepEqual(steps.map(([, status, duration]) => [status, duration]), [
      ['completed', '30 s'],
      ['completed', '10 s'],
      ['failed', null],
    ]);
    assert.equal(steps[2][0], mapTitle);
    assert.equal(await text(page, '[data-run-detail] .run-error strong'), mapTitle);

    await clickNow(page, '.run-step[data-step-status="failed"] [data-open-run-node]');
    await page.waitForSelector('#run-node-dialog[open]');
    assert.equal(await text(page, '.run-attempts li'), 'Failed · 0 attempts');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a run whose evidence is not in the task detail is read on selection, and a failed read can be retried', async () => {
    const task = await saveTask(fixture.host, 'Reader', [makeItems]);
    const started = await fixture.host.invoke('start_live_worker', { id: task.id });
    assert.ok(started.ok, JSON.stringify(started));
    for (let i = 0; i < 200; i += 1) {
      const detail = await fixture.host.invoke('get_worker', { id: task.id });
      if (detail.ok.runs[0]?.status === 'completed') break;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    // The task detail comes without step runs, and the first evidence read fails.
    await page.evaluate(() => {
      const handler = window.webkit.messageHandlers.tovik;
      const original = handler.postMessage.bind(handler);
      let failures = 1;
      handler.postMessage = async (message) => {
        if (message.cmd === 'get_worker_run_evidence' && failures-- > 0) {
          return JSON.stringify({ error: 'The saved run could not be read.' });
        }
        const answer = await original(message);
        if (message.cmd !== 'get_worker') return answer;
        const reply = JSON.parse(answer);
        if (reply.ok) reply.ok.stepRuns = [];
        return JSON.stringify(reply);
      };
    });
    await page.evaluate(async (taskId) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id: taskId, tab: 'runs' }), task.id);
    await page.waitForSelector('[data-retry-run-evidence]');
    assert.equal(await text(page, '[data-run-detail] .run-error'), 'The saved run could not be read.');
    await page.click('[data-retry-run-evidence]');
    await page.waitForSelector('[data-run-graph] .run-step');
    assert.equal(await page.$eval('.run-step', (step) => step.dataset.stepStatus), 'completed');
    const reads = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'get_worker_run_evidence').length);
    assert.equal(reads, 1, 'the failed read never reached the host; the retry did, once');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the run-step dialog reads its screenshots after opening, and the last step shows the run’s own', async () => {
    const task = await saveTask(fixture.host, 'Pictured', [makeItems, { stepType: 'limit_items', label: 'Keep one', configJson: '{"maximum":1}' }]);
    const started = await fixture.host.invoke('start_live_worker', { id: task.id });
    assert.ok(started.ok, JSON.stringify(started));
    for (let i = 0; i < 200; i += 1) {
      const detail = await fixture.host.invoke('get_worker', { id: task.id });
      if (detail.ok.runs[0]?.status === 'completed') break;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    // The first step recorded a screenshot file that is gone; the run recorded one that
    // the shell still has.
    await page.evaluate(() => {
      const handler = window.webkit.messageHandlers.tovik;
      const original = handler.postMessage.bind(handler);
      handler.postMessage = async (message) => {
        if (message.cmd === 'get_screenshot_data' && message.args.path === 'run-final.png') {
          return JSON.stringify({ ok: 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==' });
        }
        const answer = await original(message);
        // The task's read and the run's evidence both carry the run's records.
        if (message.cmd !== 'get_worker' && message.cmd !== 'get_worker_run_evidence') return answer;
        const reply = JSON.parse(answer);
        const run = reply.ok?.runs?.[0];
        if (run) {
          run.screenshotPath = 'run-final.png';
          const first = reply.ok.stepRuns.find((step) => step.workerRunId === run.id && step.position === 0);
          first.screenshotPath = 'gone.png';
          first.screenshotMetadataJson = JSON.stringify({ width: 1280, height: 800, capturedAt: 0 });
        }
        return JSON.stringify(reply);
      };
    });
    await page.evaluate(async (taskId) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id: taskId, tab: 'runs' }), task.id);
    await page.waitForSelector('[data-open-run-node]');
    const nodes = await page.$$('[data-open-run-node]');
    await nodes[0].click();
    await page.waitForFunction(() => /^Screenshot unavailable: ./.test(document.querySelector('#run-node-dialog [data-screenshot-state]')?.textContent ?? ''));
    assert.equal(await text(page, '#run-node-dialog figcaption'), '1280×800 · PNG captured');
    await page.click('[data-run-node-close]');
    await page.waitForFunction(() => !document.querySelector('#run-node-dialog').open);
    await (await page.$$('[data-open-run-node]'))[1].click();
    await page.waitForSelector('#run-node-dialog[open] .run-screenshot img');
    assert.equal(await text(page, '#run-node-dialog figcaption'), 'Saved browser screenshot');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a step tried twice shows its attempt history in the run-step dialog', async () => {
    const task = await saveTask(fixture.host, 'Twice', [
      makeItems,
      { stepType: 'aggregate_items', label: 'Add up', configJson: '{"calculation":"sum","field":"price"}' },
    ]);
    const started = await fixture.host.invoke('start_live_worker', { id: task.id });
    const runId = started.ok.localExecution.runId;
    const attemptsOfFailedStep = async () => {
      const detail = (await fixture.host.invoke('get_worker', { id: task.id })).ok;
      return detail.localExecution?.status === 'failed' ? detail.stepRuns.find((step) => step.status === 'failed')?.attemptCount : 0;
    };
    for (let i = 0; i < 200 && (await attemptsOfFailedStep()) !== 1; i += 1) await new Promise((resolve) => setTimeout(resolve, 25));
    const retried = await fixture.host.invoke('control_local_run', { runId, action: 'retry' });
    assert.ok(retried.ok, JSON.stringify(retried));
    for (let i = 0; i < 200 && (await attemptsOfFailedStep()) !== 2; i += 1) await new Promise((resolve) => setTimeout(resolve, 25));

    const { page, problems } = await openTask(fixture, task.id);
    await page.evaluate(() => document.querySelector('[data-task-detail-tab="runs"]').click());
    await page.waitForSelector('.run-step[data-step-status="failed"] [data-open-run-node]');
    await clickNow(page, '.run-step[data-step-status="failed"] [data-open-run-node]');
    await page.waitForSelector('#run-node-dialog[open]');
    const history = await page.$$eval('#run-node-dialog .run-attempt-history li', (all) => all.map((li) => li.textContent.split(' · ').slice(0, 2).join(' · ')));
    assert.deepEqual(history, ['Attempt 1 · Failed', 'Attempt 2 · Failed']);
    assert.match(await text(page, '#run-node-dialog .run-attempts > li'), /^Failed · 2 attempts/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('when the task browser cannot open at a named run, the error is shown and the Runs tab opens at that run', async () => {
    const task = await saveTask(fixture.host, 'Browserless', [makeItems]);
    const runs = [];
    for (let round = 0; round < 2; round += 1) {
      const started = await fixture.host.invoke('start_live_worker', { id: task.id });
      runs.push(started.ok.localExecution?.runId ?? started.ok.runs[0].id);
      for (let i = 0; i < 200; i += 1) {
        const detail = await fixture.host.invoke('get_worker', { id: task.id });
        if (detail.ok.runs[0]?.status === 'completed') break;
        await new Promise((resolve) => setTimeout(resolve, 25));
      }
    }
    const { page } = await openTask(fixture, task.id);
    // The older run is named, as the failed-run notice names its run.
    await page.evaluate((taskId, runId) => {
      const button = document.createElement('button');
      button.dataset.openBrowser = taskId;
      button.dataset.failedRun = runId;
      button.textContent = 'Open failed run in browser';
      document.querySelector('#page [data-view="worker"]').append(button);
      button.click();
    }, task.id, runs[0]);
    await page.waitForSelector(`[data-run-detail="${runs[0]}"]`);
    const sent = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'open_worker_browser').map((c) => [c.args, c.reply?.error]));
    assert.equal(sent.length, 1);
    assert.deepEqual(sent[0][0], { id: task.id, failedRunId: runs[0], activeRunId: null });
    assert.ok(sent[0][1], 'the page test host has no window to open');
    assert.equal(await text(page, '#notice'), sent[0][1]);
    assert.equal(await page.$eval('[data-task-detail-tab="runs"]', (tab) => tab.getAttribute('aria-selected')), 'true');
    await page.close();
  });
  test('testing an action on its saved settings opens the Runs tab at the test run, not the run shown before', async () => {
    const task = await saveTask(fixture.host, 'Checked', [
      makeItems,
      { stepType: 'limit_items', label: 'Keep one', configJson: '{"maximum":1}' },
    ]);
    const started = await fixture.host.invoke('start_live_worker', { id: task.id });
    assert.ok(started.ok, JSON.stringify(started));
    let earlier;
    for (let i = 0; i < 200 && !earlier; i += 1) {
      const detail = await fixture.host.invoke('get_worker', { id: task.id });
      if (detail.ok.runs?.[0]?.status === 'completed') earlier = detail.ok;
      else await new Promise((resolve) => setTimeout(resolve, 25));
    }
    assert.ok(earlier, 'the first run completed');
    const earlierRun = earlier.runs[0].id;
    const keepStep = earlier.steps.find((step) => step.label === 'Keep one').id;

    // The page shows the earlier run as the chosen one, as a link to that run leaves it.
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.evaluate(
      async (taskId, runId) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id: taskId, runId }),
      task.id,
      earlierRun,
    );
    await page.waitForSelector(`[data-test-saved-settings="${keepStep}"]`);
    await page.evaluate((stepId) => document.querySelector(`[data-test-saved-settings="${stepId}"]`).click(), keepStep);

    await page.waitForFunction(
      () => window.__tovikTest.calls.some((c) => c.cmd === 'start_live_test' && c.reply),
      { timeout: 20000 },
    );
    const sent = await page.evaluate(() =>
      window.__tovikTest.calls.filter((c) => c.cmd === 'start_live_test').map((c) => [c.args, c.reply]),
    );
    assert.equal(sent.length, 1);
    assert.deepEqual(sent[0][0], { workerId: task.id, stepId: keepStep, fromHere: false });
    const testRun = sent[0][1].ok.runs[0].id;
    assert.notEqual(testRun, earlierRun);
    await page.waitForSelector(`[data-run-detail="${testRun}"]`);
    assert.equal(await page.$eval('[role="tab"][data-task-detail-tab="runs"]', (tab) => tab.getAttribute('aria-selected')), 'true');
    await page.waitForFunction(
      () => document.querySelector('[data-run-detail] h3')?.textContent === 'Isolated step test · Completed',
      { timeout: 20000 },
    );
    assert.deepEqual(problems, []);
    await page.close();
  });
  test('older runs the person loaded and the run they chose stay when a run arrives from elsewhere', async () => {
    const task = await saveTask(fixture.host, 'Long history', [makeItems]);
    // Sixty-one runs, each finished before the next starts.
    const finished = async () => {
      for (let i = 0; i < 400; i += 1) {
        const latest = (await fixture.host.invoke('get_worker', { id: task.id })).ok.runs[0];
        if (latest && latest.status !== 'running' && latest.status !== 'queued') return latest;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      throw new Error('the run did not finish');
    };
    for (let n = 0; n < 61; n += 1) {
      const started = await fixture.host.invoke('start_live_worker', { id: task.id });
      assert.ok(started.ok, JSON.stringify(started));
      assert.equal((await finished()).status, 'completed');
    }
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.evaluate(async (taskId) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id: taskId, tab: 'runs' }), task.id);
    await page.waitForSelector('[data-run-history] .run-item');
    const shown = () =>
      page.evaluate(() => ({
        runs: document.querySelectorAll('[data-run-history] .run-item').length,
        older: document.querySelector('.older-runs > summary')?.textContent ?? null,
        loadOlder: document.querySelector('[data-load-older-runs]') !== null,
        selected: document.querySelector('.run-item[aria-pressed="true"]')?.dataset.selectRun ?? null,
      }));
    assert.deepEqual((({ runs, older, loadOlder }) => ({ runs, older, loadOlder }))(await shown()), { runs: 30, older: 'Older runs (24)', loadOlder: true });
    // The list can be drawn again as the task's read comes back, so the button is clicked
    // wherever it is at that moment.
    await clickNow(page, '[data-load-older-runs]');
    await page.waitForFunction(() => document.querySelectorAll('[data-run-history] .run-item').length === 60);
    // The 46th run, among the older ones, is chosen.
    const chosen = await page.$$eval('[data-run-history] .run-item', (items) => items[45].dataset.selectRun);
    await page.evaluate((id) => document.querySelector(`[data-select-run="${id}"]`).click(), chosen);
    await page.waitForFunction((id) => document.querySelector('.run-item[aria-pressed="true"]')?.dataset.selectRun === id, {}, chosen);
    assert.deepEqual(await shown(), { runs: 60, older: 'Older runs (54)', loadOlder: true, selected: chosen });

    // Another process starts the task; the page reads the task again when it learns of the
    // change, as the window tells it of every change another process makes.
    const reads = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'get_worker').length);
    await invokeElsewhere(fixture.host, 'start_live_worker', { id: task.id });
    await finished();
    await page.evaluate(() => window.__tovikDispatchEvent('store-changed', null));
    await page.waitForFunction((before) => window.__tovikTest.calls.filter((c) => c.cmd === 'get_worker' && c.reply).length > before, { timeout: 20000 }, reads);
    await page.waitForFunction(() => document.querySelectorAll('[data-run-history] .run-item').length === 61, { timeout: 20000 });
    assert.deepEqual(await shown(), { runs: 61, older: 'Older runs (55)', loadOlder: true, selected: chosen });
    await picture(page, 'runs-older-kept');

    // The paging goes on from where the person left it: the one run not loaded yet.
    await page.click('[data-load-older-runs]');
    await page.waitForFunction(() => document.querySelectorAll('[data-run-history] .run-item').length === 62);
    assert.deepEqual(await shown(), { runs: 62, older: 'Older runs (56)', loadOlder: false, selected: chosen });
    const listed = await page.$$eval('[data-run-history] .run-item', (items) => items.map((item) => item.dataset.selectRun));
    assert.equal(new Set(listed).size, 62, 'no run is listed twice');

    // A plan change applied from the task map reads the task again and keeps them too.
    await page.evaluate(() => document.querySelector('[role=tab][data-task-detail-tab="task"]').click());
    await page.waitForSelector('.plan-card[data-plan-open-step]');
    await page.evaluate(() => document.querySelector('.plan-card[data-plan-open-step]').click());
    await page.waitForSelector('#plan-step-dialog[open] [name="title"]');
    await page.$eval('#plan-step-dialog [name="title"]', (input) => (input.value = 'Make the items'));
    await page.evaluate(() => document.querySelector('[data-plan-step-save]').click());
    await page.waitForFunction(() => document.getElementById('notice')?.textContent.startsWith('Plan changes saved.'));
    await page.evaluate(() => document.querySelector('[role=tab][data-task-detail-tab="runs"]').click());
    await page.waitForSelector('[data-run-history] .run-item');
    assert.deepEqual(await shown(), { runs: 62, older: 'Older runs (56)', loadOlder: false, selected: chosen });
    assert.deepEqual(problems, []);
    await page.close();
  });
});
