// The Runs tab's list and what the person can do from a run: the task's findings, the
// campaign run a run came from, resuming a failed source read, testing from a step, and
// carrying a repaired target into the saved task, against the real dispatcher: the runs are
// made by the engine through the commands and the task pane's reports.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { answered, clickNow, openWorkspace, pageFixture, picture, text, waitForBoot } from './harness.js';
import { awaitStepRun, fromShell, reportRunPages, reportStep } from './pane-reports.js';
import { insertRun, stepRecord } from './run-records.js';

const shop = 'https://shop.example.com/deals';
const profile = 'shop-profile';
let fixture;
let task;
let detail;
// The task's runs, made through the commands with the pane's reports: a run whose read
// lost its target, was repaired twice in the task browser and finished; and the newest,
// whose read failed.
let repaired;
let failed;

function sql(statements) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], { input: statements });
}

const invoke = (cmd, args) => answered(fixture.host, cmd, args);

// Waits until the task's latest run has ended; answers the run.
async function runEnded() {
  for (let tries = 0; tries < 400; tries += 1) {
    const run = (await invoke('get_worker', { id: task.id })).runs[0];
    if (['completed', 'failed'].includes(run.status)) return run;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error('The run did not end.');
}

const runningRead = (stepRun) => stepRun.stepType === 'extract_links' && stepRun.status === 'running';

// Starts the task and brings its run, through the pane's loads, to a read that fails.
async function failedRead() {
  const started = await invoke('start_live_worker', { id: task.id });
  await reportRunPages(fixture.host, started, profile, 'https://shop.example.com/', shop);
  const reading = await awaitStepRun(fixture.host, task.id, runningRead);
  await reportStep(fixture.host, profile, shop, reading, { success: false, errorMessage: 'The deals page did not load.' });
  await runEnded();
  return reading;
}

before(async () => {
  fixture = await pageFixture();
  await invoke('save_browser_profile', { input: { id: profile, name: 'Shop', siteName: 'Shop', startUrl: 'https://shop.example.com/' } });
  const answer = await invoke('save_worker', {
    input: {
      name: 'Deal watch',
      purpose: 'Reads the deals page',
      scheduleType: 'manual',
      browserProfileId: profile,
      steps: [
        { stepType: 'open_page', label: 'Open the deals page', configJson: JSON.stringify({ url: shop }) },
        { stepType: 'extract_links', label: 'Read the deals', configJson: JSON.stringify({ expectedPageUrl: shop, selector: "a.deal", maxItems: 20 }) },
      ],
    },
  });
  task = answer.worker;
  detail = await invoke('get_worker', { id: task.id });
  const actions = detail.steps.map((step) => step.id);
  const planSteps = detail.plan.plan.steps;
  const readStep = planSteps.find((step) => step.workerStepIds?.includes(actions[1]));

  // The person picks the deals twice in the task browser, then retries with the second
  // pick, as the browser controls do.
  const read = await failedRead();
  const controls = `tovik://localhost/src/browser.html?profile=${encodeURIComponent(profile)}&worker=${encodeURIComponent(task.id)}`;
  const shell = async (cmd, args) => {
    const reply = await fromShell(fixture.host, profile, controls, cmd, args);
    assert.ok(Object.hasOwn(reply, 'ok'), `${cmd}: ${JSON.stringify(reply)}`);
  };
  for (const [revision, selector] of [[0, 'a.offer'], [1, 'a.offer-link']]) {
    await shell('repair_picked_step', { input: { profileId: profile, runId: read.workerRunId, stepRunId: read.id, expectedRevision: revision, locator: { selector } } });
  }
  await shell('control_live_run', { profileId: profile, action: 'retry', expectedRunId: read.workerRunId });
  const retried = await awaitStepRun(fixture.host, task.id, runningRead);
  const deals = [{ title: 'Bike', url: `${shop}/bike` }, { title: 'Tent', url: `${shop}/tent` }];
  await reportStep(fixture.host, profile, shop, retried, { success: true, outputJson: JSON.stringify({ items: deals, sourcePageUrl: shop }) });
  repaired = { run: await runEnded(), read };
  assert.equal(repaired.run.status, 'completed', repaired.run.errorSummary);
  const again = await failedRead();
  failed = { run: await runEnded(), read: again };
  assert.equal(failed.run.status, 'failed');

  // A run a campaign item started, before the others; campaigns start runs of their own
  // that no command of this test makes.
  const open = (runId, status = 'completed') =>
    stepRecord(runId, 0, 'open_page', { status, label: 'Open the deals page', settings: { url: shop }, output: { url: shop }, planStepId: planSteps[0].id });
  const readRecord = (runId, status, more = {}) =>
    stepRecord(runId, 1, 'extract_links', { status, label: 'Read the deals', settings: { expectedPageUrl: shop }, planStepId: readStep.id, ...more });
  insertRun(fixture.host.dataDir, task.id, actions, { id: 'run_campaign', status: 'completed' }, [open('run_campaign'), readRecord('run_campaign', 'completed', { output: { items: [] } })]);
  sql(`UPDATE worker_runs SET started_at=${repaired.run.startedAt - 60000} WHERE id='run_campaign';
UPDATE worker_runs SET campaign_occurrence_id='occ-7', campaign_input_json='{"campaignId":"camp-1"}' WHERE id='run_campaign';`);
});
after(async () => fixture.close());


async function openRuns() {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id, tab: 'runs' }), task.id);
  await page.waitForSelector('[data-run-history] .run-item');
  return { page, problems };
}

const callsOf = (page, cmd) => page.evaluate((name) => window.__tovikTest.calls.filter((c) => c.cmd === name).map((c) => c.args), cmd);
const noticeIs = (page, message) =>
  page.waitForFunction((expected) => document.getElementById('notice').textContent === expected, {}, message);

// The list may be drawn again as the runs' evidence arrives, so the run is found and
// pressed in one step.
async function selectRun(page, runId) {
  await clickNow(page, `[data-select-run="${runId}"]`);
  await page.waitForSelector(`[data-run-detail="${runId}"] .run-step`);
}

test('the list names each run and leads to the task’s findings and to the campaign run a run came from', async () => {
  const { page, problems } = await openRuns();
  assert.deepEqual(await page.$$eval('.run-item-title', (titles) => titles.map((title) => title.textContent)), [
    'Live run · Needs attention',
    'Live run · Completed',
    'Live run · Completed',
  ]);
  // Only the run a campaign item started leads to that campaign run.
  const links = [];
  for (const runId of [failed.run.id, repaired.run.id, 'run_campaign']) {
    await selectRun(page, runId);
    links.push(await page.$$eval(`[data-run-detail="${runId}"] [data-open-campaign]`, (buttons) =>
      buttons.map((button) => [button.textContent, button.dataset.openCampaign, button.dataset.occurrence])));
  }
  assert.deepEqual(links, [[], [], [['View campaign run', 'camp-1', 'occ-7']]]);
  await clickNow(page, '[data-run-detail="run_campaign"] [data-open-campaign]');
  await page.waitForFunction(() => window.__tovikTest.calls.some((c) => c.args?.campaignId === 'camp-1' || c.args?.id === 'camp-1'));

  await page.keyboard.press('Escape');
  assert.equal(await text(page, '[data-browse-task-findings]'), 'Browse task findings');
  await clickNow(page, '[data-browse-task-findings]');
  await page.waitForSelector('[data-history-close]');
  assert.equal(await text(page, '[data-history-close]'), 'Back to task runs');
  await clickNow(page, '[data-history-close]');
  await page.waitForSelector('[data-run-detail="run_campaign"]');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the run-step dialog reads a recorded output as what it produced', async () => {
  const planSteps = detail.plan.plan.steps;
  const readStep = planSteps.find((step) => step.workerStepIds?.includes(detail.steps[1].id));
  const runId = repaired.run.id;
  const { page, problems } = await openRuns();
  await selectRun(page, runId);
  const shown = [];
  for (const node of [planSteps[0].id, readStep.id]) {
    await clickNow(page, `[data-run-detail="${runId}"] [data-open-run-node="${node}"]`);
    await page.waitForFunction(() => document.getElementById('run-node-dialog')?.open);
    shown.push((await page.$eval('#run-node-dialog', (dialog) => dialog.innerText)).replace(/\s+/g, ' '));
    await picture(page, `run-step-output-${shown.length}`);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('run-node-dialog')?.open);
  }
  assert.match(shown[0], /Page opened The exact value saved when this step ran\. Url https:\/\/shop\.example\.com\/deals View complete saved output/);
  assert.match(shown[1], /2 matching items Bike https:\/\/shop\.example\.com\/deals\/bike Tent/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a failed source read is resumed from its run, with both ways disabled while it runs', async () => {
  const { page, problems } = await openRuns();
  const offer = `[data-source-recovery="${failed.run.id}"]`;
  await page.waitForSelector(offer);
  assert.equal(await text(page, `${offer} h4`), 'Resume this source check');
  assert.equal(await text(page, `${offer} .run-source-address`), shop);
  const buttons = () => page.$$eval(`${offer} button`, (all) => all.map((b) => [b.textContent, b.disabled]));
  assert.deepEqual(await buttons(), [['Reopen source and retry', false], ['Review in task browser', false]]);
  await picture(page, 'runs-source-recovery');
  // Another run shows no such offer.
  await selectRun(page, repaired.run.id);
  assert.equal(await page.$('[data-source-recovery]'), null);
  await selectRun(page, failed.run.id);
  await page.waitForSelector(offer);

  await page.evaluate(() => window.__tovikTest.hold('recover_source_read'));
  await page.click('[data-recover-source="review"]');
  await page.waitForFunction(() => window.__tovikTest.heldCount('recover_source_read') === 1);
  assert.deepEqual(await buttons(), [['Reopen source and retry', true], ['Review in task browser', true]]);
  const evidenceReads = (await callsOf(page, 'get_worker_run_evidence')).length;
  await page.evaluate(() => window.__tovikTest.release('recover_source_read'));
  const recovered = await callsOf(page, 'recover_source_read');
  assert.deepEqual(recovered, [{
    profileId: profile, workerId: task.id, runId: failed.run.id, stepRunId: failed.read.id, attempt: 1, action: 'review',
  }]);
  // Afterwards the run is read again, and its offer stands while the read still failed.
  await page.waitForFunction((before) => window.__tovikTest.calls.filter((c) => c.cmd === 'get_worker_run_evidence').length > before, {}, evidenceReads);
  await page.waitForSelector(`${offer} button:not(:disabled)`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a step is tested from the run-step dialog only on the open task, and the new run is shown', async () => {
  // A task that runs on this computer, run once through the program.
  const local = (await fixture.host.invoke('save_worker', {
    input: {
      name: 'Keeper',
      purpose: 'Works locally',
      scheduleType: 'manual',
      steps: [
        { stepType: 'create_items', label: 'Make items', configJson: '{"items":[{"title":"A"},{"title":"B"}]}' },
        { stepType: 'limit_items', label: 'Keep one', configJson: '{"maximum":1}' },
      ],
    },
  })).ok;
  assert.ok((await fixture.host.invoke('start_live_worker', { id: local.worker.id })).ok);
  for (let tries = 0; tries < 100; tries += 1) {
    const runs = (await fixture.host.invoke('get_worker', { id: local.worker.id })).ok.runs;
    if (runs[0]?.status === 'completed') break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id, tab: 'runs' }), local.worker.id);
  // The heading comes before the steps, which follow once the run's record is read.
  await page.waitForFunction(
    () => document.querySelector('[data-run-detail] h3')?.textContent === 'Completed run' && document.querySelector('[data-run-detail] [data-run-graph] .run-step'),
    { timeout: 20000 },
  );
  const firstRun = await page.$eval('.run-item', (item) => item.dataset.selectRun);
  const nodes = await page.$$eval('[data-run-detail] [data-open-run-node]', (all) => all.map((node) => node.dataset.openRunNode));
  const openKeep = async () => {
    await clickNow(page, `[data-run-detail] [data-open-run-node="${nodes[1]}"]`);
    await page.waitForFunction(() => document.getElementById('run-node-dialog')?.open);
  };
  await openKeep();
  const control = '#run-node-dialog [data-start-step-test]';
  assert.equal(await text(page, control), 'Test from this step');
  await picture(page, 'run-step-test-from-here');

  const cases = [
    { name: 'another task is open', worker: 'another-task', notice: 'Open this task before testing its settings.' },
    { name: 'a call to another task', type: 'call_task', notice: 'Run the complete task to check this step and its child task. It cannot be tested in isolation.' },
    { name: 'a step with no action of its own', step: '', notice: 'This step needs earlier task context and cannot be tested alone.' },
  ];
  for (const row of cases) {
    await page.$eval(control, (button, changed) => {
      if (changed.worker) button.dataset.workerId = changed.worker;
      if (changed.type) button.dataset.stepType = changed.type;
      if (changed.step !== undefined) button.dataset.startStepTest = changed.step;
    }, row);
    await page.click(control);
    await noticeIs(page, row.notice);
    assert.equal(await page.$eval('#run-node-dialog', (dialog) => dialog.open), true, row.name);
    // The dialog is drawn anew, as it was, for the next row.
    await page.keyboard.press('Escape');
    await openKeep();
  }
  assert.deepEqual(await callsOf(page, 'start_live_test'), []);

  await page.evaluate(() => window.__tovikTest.hold('start_live_test'));
  await page.click(control);
  await noticeIs(page, 'Starting a test from this step…');
  await page.waitForFunction(() => window.__tovikTest.heldCount('start_live_test') === 1);
  assert.equal(await page.$eval(control, (button) => button.disabled), true);
  await page.evaluate(() => window.__tovikTest.release('start_live_test'));
  assert.deepEqual(await callsOf(page, 'start_live_test'), [{ workerId: local.worker.id, stepId: local.steps[1].id, fromHere: true }]);
  // The test run is the newest and is the one shown.
  await page.waitForFunction(() => !document.getElementById('run-node-dialog').open);
  await page.waitForFunction((first) => {
    const item = document.querySelector('.run-item');
    return item && item.dataset.selectRun !== first && item.getAttribute('aria-pressed') === 'true';
  }, { timeout: 20000 }, firstRun);
  assert.match(await text(page, '.run-item-title'), / · /);
  assert.notEqual(await text(page, '.run-item-title'), 'Live run · Completed');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a repaired target is carried into a draft of the saved task, never over an open draft', async () => {
  const { page, problems } = await openRuns();
  const runId = repaired.run.id;
  await selectRun(page, runId);
  const nodes = await page.$$eval(`[data-run-detail="${runId}"] [data-open-run-node]`, (all) => all.map((node) => node.dataset.openRunNode));
  const openRead = async () => {
    await clickNow(page, `[data-run-detail="${runId}"] [data-open-run-node="${nodes[1]}"]`);
    await page.waitForFunction(() => document.getElementById('run-node-dialog')?.open);
  };
  await openRead();
  const review = '#run-node-dialog [data-draft-target-repair]';
  assert.equal(await text(page, review), 'Review target for future runs');
  // The latest revision of the repair is the one reviewed.
  assert.equal(await page.$eval(review, (button) => button.dataset.repairRevision), '2');
  await page.$eval(review, (button) => button.scrollIntoView());
  await picture(page, 'run-step-target-repair');
  // Steps that were not repaired, and runs of another plan version, offer nothing.
  await page.keyboard.press('Escape');
  await clickNow(page, `[data-run-detail="${runId}"] [data-open-run-node="${nodes[0]}"]`);
  await page.waitForFunction(() => document.getElementById('run-node-dialog')?.open);
  assert.equal(await page.$(review), null);
  await page.keyboard.press('Escape');

  // With the plan being edited, the draft is refused before anything is asked.
  await page.click('[role=tab][data-task-detail-tab="task"]');
  await page.waitForSelector('[data-plan-edit]');
  await page.click('[data-plan-edit]');
  await page.waitForSelector('[data-plan-save="draft"]');
  await page.click('[role=tab][data-task-detail-tab="runs"]');
  await selectRun(page, runId);
  await openRead();
  await page.click(review);
  await noticeIs(page, 'Finish or discard your open task draft first.');
  assert.deepEqual(await callsOf(page, 'draft_successful_target_repair'), []);
  await page.keyboard.press('Escape');
  await page.click('[role=tab][data-task-detail-tab="task"]');
  await page.waitForSelector('[data-plan-cancel]');
  await page.click('[data-plan-cancel]');
  await page.waitForFunction(() => !document.querySelector('[data-plan-save="draft"]'));

  // The system makes the draft; the page then opens it for review on the Task tab.
  await page.evaluate(() => {
    const handler = window.webkit.messageHandlers.tovik;
    const send = handler.postMessage.bind(handler);
    handler.postMessage = (message) => {
      if (message.cmd !== 'draft_successful_target_repair') return send(message);
      window.__tovikTest.calls.push({ cmd: message.cmd, args: message.args });
      return Promise.resolve(JSON.stringify({ ok: { id: 'draft-1' } }));
    };
  });
  await page.click('[role=tab][data-task-detail-tab="runs"]');
  await selectRun(page, runId);
  await openRead();
  const edits = (await callsOf(page, 'begin_plan_edit')).length;
  await page.click(review);
  await page.waitForFunction((before) => window.__tovikTest.calls.filter((c) => c.cmd === 'begin_plan_edit').length > before, {}, edits);
  assert.deepEqual(await callsOf(page, 'draft_successful_target_repair'), [{
    workerId: task.id, stepRunId: repaired.read.id, expectedRevision: 2, expectedPlanVersionId: detail.plan.id,
  }]);
  assert.equal(await page.$eval('#run-node-dialog', (dialog) => dialog.open), false);
  await page.waitForSelector('[data-plan-save="draft"]');
  assert.equal(await page.$eval('[role=tab][data-task-detail-tab="task"]', (tab) => tab.getAttribute('aria-selected')), 'true');
  assert.deepEqual(problems, []);
  await page.close();
});
