// Marketing runs that the engine made through the commands, with OpenAI (the grounded
// writing) and Google (the campaign image) played by a loopback stand-in: a task set up as
// the Marketing Assistant asks (its profile and a described source), a stage of its run
// waiting for review in the run-step dialog, its draft opened from Updates by "Review
// draft", and a run of its campaign, started by "Run now"'s command, grouped under the
// campaign on the Runs tab with "View campaign run", whose image step shows the picture it
// produced and leads to Updates.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { answered, clickNow, openTaskPage, pageFixture, picture, text } from './harness.js';
import { marketingSkillAnswer, saveMarketingTask } from './marketing-tasks.js';
import { png } from './media-files.js';
import { startProviderStandIn } from './provider-stand-in.js';

// The task's one described source: the brief, the plan and the first draft repeat its first
// sentence, the campaign's post its second (a campaign post may not repeat an earlier one).
const first = 'Ridge Boots makes waterproof leather boots for winter hikes.';
const second = 'Every pair is resoled free for two years.';

let fixture;
let provider;
let taskId;
let sourceVersion;
// Set once the campaign runs: its post is the source's second sentence.
let campaignCopy = false;

// The grounded answer of each marketing skill; the campaign's post is the source's second
// sentence.
const skillAnswer = (body) => marketingSkillAnswer(body, { sourceVersion, fact: first, copy: campaignCopy ? second : first });

const invoke = (cmd, args) => answered(fixture.host, cmd, args);

const workspace = () => invoke('get_marketing_workspace', { workerId: taskId });

// Runs the task's next marketing stage as "Prepare" does; answers the task's detail.
const prepare = () => invoke('start_marketing_action', { input: { workerId: taskId } });

before(async () => {
  provider = await startProviderStandIn(skillAnswer, { image: png(96, 64) });
  fixture = await pageFixture({ providerOrigin: provider.origin });
  for (const [save, apiKey] of [['save_openai_provider_configuration', 'sk-marketing-runs-1234567890'], ['save_google_provider_configuration', 'AIza-marketing-runs-1234567890']]) {
    const account = await invoke(save, { input: { apiKey } });
    assert.equal((await invoke('test_ai_provider_configuration', { id: account.id })).status, 'ready');
  }
  taskId = await saveMarketingTask(fixture.host, 'Ridge Boots marketing');
  await invoke('save_marketing_profile', { input: { workerId: taskId, goal: 'More winter sales', audience: 'Winter hikers', formats: ['x_post'], cadence: null, approvalPolicy: 'always_ask' } });
  const added = await invoke('add_marketing_source', { input: { workerId: taskId, sourceType: 'description', label: 'About Ridge Boots', content: `${first} ${second}` } });
  sourceVersion = added.sources[0].currentVersionId;
});
after(async () => {
  await fixture?.close();
  await provider?.close();
});

// Opens the task's Runs tab at run `runId` (the newest when none is named).
async function runsTab(runId = null) {
  const opened = await openTaskPage(fixture, taskId, { ready: '[data-marketing-page] [data-marketing-status]' });
  await clickNow(opened.page, '[role=tab][data-task-detail-tab="runs"]');
  await opened.page.waitForSelector('[data-run-history] [data-select-run]');
  if (runId) {
    await clickNow(opened.page, `[data-select-run="${runId}"]`);
    await opened.page.waitForFunction((id) => document.querySelector(`[data-select-run="${id}"]`)?.getAttribute('aria-pressed') === 'true', {}, runId);
  }
  return opened;
}

// The task's saved result that announced its newest marketing outcome of `artifactType`.
async function resultOf(artifactType) {
  const results = await invoke('list_worker_results', { workerId: taskId });
  const result = results.find((each) => JSON.parse(each.metadataJson).outcome?.artifactType === artifactType);
  assert.ok(result, `no result announced a ${artifactType}`);
  return result;
}

// Opens update `resultId` of the task in the Updates view that `page` shows: the task's
// updates are grouped under its name, closed until opened.
async function openUpdate(page, resultId) {
  await page.waitForSelector(`[data-group="${taskId}"] > summary`);
  const open = await page.$eval(`[data-group="${taskId}"]`, (group) => group.open);
  if (!open) await page.click(`[data-group="${taskId}"] > summary`);
  await page.waitForSelector(`[data-open-update="${resultId}"]`, { visible: true });
  await page.click(`[data-open-update="${resultId}"]`);
  await page.waitForSelector('#update-detail-dialog[open] [data-result-marketing-review]');
}

// Opens the run-step dialog of plan step `planStepId` in the shown run; answers the
// dialog's state line and output text.
async function openStep(page, planStepId) {
  await page.waitForSelector(`[data-open-run-node="${planStepId}"]`);
  await page.evaluate((id) => document.querySelector(`[data-open-run-node="${CSS.escape(id)}"]`).click(), planStepId);
  await page.waitForSelector('#run-node-dialog[open]');
  const state = await text(page, '#run-node-dialog .run-node-state');
  const output = await page.$eval('#run-node-dialog', (dialog) => {
    const heading = [...dialog.querySelectorAll('h3')].find((each) => each.textContent === 'Output');
    return heading.nextElementSibling.innerText.replace(/\s+/g, ' ').trim();
  });
  return { state, output };
}

test('a stage waiting for review leads from its step dialog to the review that approves it; "Review draft" opens the exact saved draft', async () => {
  const detail = await prepare();
  const briefRun = detail.runs[0];
  assert.equal(briefRun.status, 'approval_required', briefRun.errorSummary);

  // The stage's step waits for the person's approval; its dialog shows the brief it saved
  // and leads to Updates, whose review approves that brief and so ends the run.
  const { page, problems } = await runsTab(briefRun.id);
  const waiting = await openStep(page, 'brand-brief');
  assert.equal(waiting.state, 'Waiting for approval');
  assert.match(waiting.output, /^Prepare the brand brief Saved result The exact value saved when this step ran\. Brand brief ready for review Artifact type Brand brief Status Review required View in Updates /);
  await picture(page, 'marketing-run-step-waiting');
  await clickNow(page, '#run-node-dialog [data-route="updates"]');
  const briefResult = await resultOf('brand_brief');
  await openUpdate(page, briefResult.id);
  assert.equal(await text(page, '#update-detail-dialog [data-result-marketing-review]'), 'Review');
  await page.click('#update-detail-dialog [data-result-marketing-review]');
  await page.waitForSelector('#marketing-review-dialog[open] [data-marketing-review="approve"]');
  await clickNow(page, '#marketing-review-dialog [data-marketing-review="approve"]');
  await page.waitForFunction((t) => document.getElementById('notice').textContent === t, {}, 'Approved. This exact version is the one you approved.');
  assert.equal((await invoke('get_worker', { id: taskId })).runs.find((run) => run.id === briefRun.id).status, 'completed');
  await page.close();
  assert.deepEqual(problems, []);

  // The plan is approved too; the next run writes the first draft.
  await prepare();
  const plan = (await workspace()).artifacts.find((each) => each.artifactType === 'content_plan');
  await invoke('set_marketing_review_state', { entityType: 'artifact', id: plan.id, action: 'approve' });
  await prepare();
  const [draft] = (await workspace()).drafts;
  assert.equal(draft.content, first);
  const result = await resultOf('draft');
  assert.equal(JSON.parse(result.metadataJson).outcome.artifactId, draft.id);

  const updates = await openTaskPage(fixture, taskId, { ready: '[data-marketing-page] [data-marketing-status]' });
  await updates.page.click('.nav-item[data-route="updates"]');
  await openUpdate(updates.page, result.id);
  assert.equal(await text(updates.page, '#update-detail-dialog [data-result-marketing-review]'), 'Review draft');
  await picture(updates.page, 'marketing-outcome-review-draft');
  await updates.page.click('#update-detail-dialog [data-result-marketing-review]');
  await updates.page.waitForSelector('[role=tab][data-task-detail-tab="campaigns"][aria-selected="true"]');
  await updates.page.waitForSelector('#marketing-review-dialog[open]');
  // The sheet holds that exact draft: its text, its state and its id.
  assert.equal(await text(updates.page, '#marketing-review-dialog .sheet-title'), first);
  assert.match(await text(updates.page, '#marketing-review-dialog'), /Needs your review/);
  assert.equal(JSON.parse(await updates.page.$eval('[data-marketing-technical]', (pre) => pre.textContent)).id, draft.id);
  await picture(updates.page, 'marketing-outcome-draft-sheet');
  assert.deepEqual(updates.problems, []);
});

test('the Campaigns tab says what each run made and that the brief and plan runs completed, naming the campaign as Tasks does', async () => {
  const { page, problems } = await openTaskPage(fixture, taskId, { ready: '[data-marketing-page] [data-marketing-status]' });
  await clickNow(page, '[role=tab][data-task-detail-tab="campaigns"]');
  await page.waitForSelector('[data-marketing-campaigns] [data-campaign-occurrence]');
  const cards = await page.$$eval('[data-marketing-campaigns] li[data-campaign-occurrence]', (list) => list.map((card) => ({
    line: card.querySelector('.section-note').textContent,
    title: card.querySelector('.section-note').nextElementSibling.nextSibling.textContent,
    state: card.querySelector('[data-campaign-occurrence-state]').textContent,
  })));
  assert.deepEqual(cards, [
    { line: 'Campaign run 3 · X post', title: first, state: 'Ready for review' },
    { line: 'Campaign run 2 · Content ideas', title: 'Campaign item 2', state: 'Completed' },
    { line: 'Campaign run 1 · Brand guidance', title: 'Campaign item 1', state: 'Completed' },
  ]);
  // The campaign has only its placeholder name: both places call it after its audience.
  assert.equal(await text(page, '#campaign-overview-title'), 'Winter hikers campaign');
  await picture(page, 'marketing-campaigns-tab-runs');
  // Its choices saved as they stand, the campaign is listed on Tasks by that same name.
  await clickNow(page, '[data-campaign-save-choices]');
  await page.waitForFunction((t) => document.getElementById('notice').textContent === t, {}, 'Campaign choices saved. Copy and visuals will stay independent.');
  await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('tasks'));
  await page.waitForSelector('[aria-labelledby="tasks-campaigns"] .campaign-card-name');
  const listed = await page.$$eval('[aria-labelledby="tasks-campaigns"] .campaign-card-name', (names) => names.map((name) => name.textContent));
  assert.deepEqual(listed, ['Winter hikers campaign']);
  assert.deepEqual(problems, []);
});

test('a campaign run started by its command is grouped under its campaign, and its image step shows the picture it made', async () => {
  // The draft waiting for review still holds the task's run: it is approved first.
  const [draft] = (await workspace()).drafts;
  await invoke('set_marketing_review_state', { entityType: 'draft', id: draft.id, action: 'approve' });
  const [campaign] = (await workspace()).campaigns;
  await invoke('save_marketing_campaign_policies', {
    campaignId: campaign.id, copyMode: 'prepare', visualMode: 'fresh_generation', visualInstructions: 'Snowy ridge at dawn', allowOnImageText: false, campaignName: 'Winter boots',
  });
  const [program] = await invoke('list_campaign_blueprints', { workerId: taskId });
  campaignCopy = true;
  const runtime = await invoke('run_campaign_now', { input: { id: program.id } });
  const [taskRun] = runtime.taskRuns;
  assert.equal(taskRun.status, 'waiting_for_approval', taskRun.error);
  const detail = await invoke('get_worker', { id: taskId });
  const run = detail.runs.find((each) => each.id === taskRun.workerRunId);
  const imageStep = detail.stepRuns.find((step) => step.workerRunId === run.id && step.stepType === 'campaign_image');
  assert.equal(imageStep?.status, 'approval_required', imageStep?.errorMessage);
  const artifactId = JSON.parse(imageStep.outputJson).artifact.id;

  const { page, problems } = await runsTab();
  // Every marketing execution is an item of the task's one campaign, so its runs stand in
  // one group under the campaign's new name, the campaign's run first.
  const groups = await page.$$eval('[data-run-history] .run-group', (all) => all.map((group) => [
    group.querySelector('.run-group-title').textContent, [...group.querySelectorAll('[data-select-run]')].map((row) => [row.dataset.selectRun, row.querySelector('.run-item-title').textContent]),
  ]));
  assert.equal(groups.length, 1);
  assert.equal(groups[0][0], 'Winter boots');
  assert.deepEqual(groups[0][1][0], [run.id, 'Campaign run 1 · Waiting for you']);
  assert.deepEqual(groups[0][1].slice(1).map(([, title]) => title), ['Campaign run 3 · Completed', 'Campaign run 2 · Completed', 'Campaign run 1 · Completed']);
  await clickNow(page, `[data-select-run="${run.id}"]`);
  await page.waitForSelector(`[data-run-detail="${run.id}"] [data-open-campaign]`);
  assert.equal(await text(page, `[data-run-detail="${run.id}"] [data-open-campaign]`), 'View campaign run');
  await picture(page, 'marketing-campaign-run');

  // The image step's preview waits for the saved version it reads.
  await page.evaluate(() => window.__tovikTest.hold('get_creative_artifact_preview'));
  const image = await openStep(page, 'campaign-image');
  assert.equal(image.state, 'Waiting for approval');
  assert.match(image.output, /^Create the campaign image Image produced The media record is attached to this run\. Loading the saved media version… Format image\/png Dimensions 96 × 64 File size 0 KB Created .+ View in Updates View complete saved output/);
  assert.equal(await text(page, '#run-node-dialog [data-run-media] [data-media-state]'), 'Loading the saved media version…');
  await page.evaluate(() => window.__tovikTest.release('get_creative_artifact_preview'));
  await page.waitForSelector('#run-node-dialog [data-run-media] img');
  await picture(page, 'marketing-campaign-image-step');
  await clickNow(page, '#run-node-dialog [data-route="updates"]');
  await page.waitForSelector(`[data-view="updates"] [data-open-update="${artifactId}"]`);
  await picture(page, 'marketing-campaign-image-updates');

  // "View campaign run" opens the campaign's detail at this run.
  const again = await runsTab(run.id);
  await clickNow(again.page, `[data-run-detail="${run.id}"] [data-open-campaign]`);
  await again.page.waitForSelector('#campaign-detail-dialog[open] .campaign-run-row[aria-pressed="true"]');
  assert.equal(await text(again.page, '#campaign-detail-title'), 'Winter boots');
  assert.equal(await text(again.page, '#campaign-detail-dialog .campaign-run-row[aria-pressed="true"] strong'), 'Run 1 · Primary marketing rhythm');
  await picture(again.page, 'marketing-campaign-detail');
  assert.deepEqual(problems, []);
  assert.deepEqual(again.problems, []);
});
