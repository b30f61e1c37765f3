// Marketing work in Updates, on states the engine made through the commands with OpenAI
// played by a loopback stand-in: an outcome waiting for review needs the person (in the
// badge from start-up on, under "Needs me", in its detail sheet) until it is approved, and
// a handoff reminder scheduled for later reads its time, stays out of "Completed" and,
// moved through its dialog, leaves the new and the replaced reminder at their own times;
// one that fell due needs the person from start-up on.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { answered, clickNow, openUpdates, openWorkspace, pageFixture, picture, text, waitForBoot } from './harness.js';
import { marketingSkillAnswer, saveMarketingTask } from './marketing-tasks.js';
import { startProviderStandIn } from './provider-stand-in.js';

const fact = 'Ridge Boots makes waterproof leather boots for winter hikes.';

let fixture;
let provider;
let taskId;
let sourceVersion;

const skillAnswer = (body) => marketingSkillAnswer(body, { sourceVersion, fact });

const invoke = (cmd, args) => answered(fixture.host, cmd, args);
const workspace = () => invoke('get_marketing_workspace', { workerId: taskId });

before(async () => {
  provider = await startProviderStandIn(skillAnswer);
  fixture = await pageFixture({ providerOrigin: provider.origin });
  const account = await invoke('save_openai_provider_configuration', { input: { apiKey: 'sk-updates-marketing-1234567890' } });
  assert.equal((await invoke('test_ai_provider_configuration', { id: account.id })).status, 'ready');
  taskId = await saveMarketingTask(fixture.host, 'Ridge Boots marketing');
  await invoke('save_marketing_profile', { input: { workerId: taskId, goal: 'More winter sales', audience: 'Winter hikers', formats: ['x_post'], cadence: null, approvalPolicy: 'always_ask' } });
  const added = await invoke('add_marketing_source', { input: { workerId: taskId, sourceType: 'description', label: 'About Ridge Boots', content: fact } });
  sourceVersion = added.sources[0].currentVersionId;
});
after(async () => {
  await fixture?.close();
  await provider?.close();
});

const badge = (page) =>
  page.evaluate(() => {
    const count = document.getElementById('nav-result-count');
    return { text: count.textContent, hidden: count.hidden, name: count.closest('.nav-item').getAttribute('aria-label') };
  });

// The task's rows in the Updates view `page` shows, with their state, status and time.
async function rows(page) {
  await page.waitForSelector(`[data-group="${taskId}"]`);
  return page.$$eval(`[data-group="${taskId}"] .update-row`, (list) =>
    list.map((row) => ({
      id: row.querySelector('[data-open-update]').dataset.openUpdate,
      state: row.dataset.updateState,
      status: row.querySelector('.update-status').textContent,
      time: row.querySelector('.update-time').textContent,
      at: new Date(row.querySelector('.update-time').getAttribute('datetime')).getTime(),
    })),
  );
}

// The ids of the task's rows under filter `key` of the Updates view `page` shows.
async function listedUnder(page, key) {
  await page.click(`[data-update-filter="${key}"]`);
  await page.waitForSelector(`[data-update-filter="${key}"][aria-pressed="true"], [data-update-filter="${key}"][aria-selected="true"]`);
  return page.$$eval(`[data-group="${taskId}"] [data-open-update]`, (list) => list.map((row) => row.dataset.openUpdate));
}

test('an outcome waiting for review needs the person in the badge, under "Needs me" and in its sheet, until it is approved', async () => {
  const detail = await invoke('start_marketing_action', { input: { workerId: taskId } });
  assert.equal(detail.runs[0].status, 'approval_required', detail.runs[0].errorSummary);
  const [result] = await invoke('list_worker_results', { workerId: taskId });
  assert.equal(JSON.parse(result.metadataJson).outcome.status, 'review_required');

  // From start-up on, before Updates is visited, the badge names the count.
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  assert.equal(await page.$eval('#page [data-view]', (view) => view.dataset.view), 'home');
  assert.deepEqual(await badge(page), { text: '1', hidden: false, name: 'Updates, 1 needing your attention' });
  await page.click('.nav-item[data-route="updates"]');
  await page.waitForSelector('[data-view="updates"] .update-group');
  assert.deepEqual((await rows(page)).map(({ id, state, status }) => ({ id, state, status })),
    [{ id: result.id, state: 'needs', status: 'Needs your review' }]);
  assert.equal(await text(page, '[data-update-filter="needs"] .nav-count'), '1');
  assert.deepEqual(await listedUnder(page, 'needs'), [result.id]);
  assert.deepEqual(await listedUnder(page, 'new'), []);
  await page.click('[data-update-filter="all"]');
  await picture(page, 'updates-marketing-needs-review');

  await page.click(`[data-open-update="${result.id}"]`);
  await page.waitForSelector('#update-detail-dialog[open] [data-result-marketing-review]');
  assert.match(await text(page, '#update-detail-dialog [data-update-context]'), /^Prepared by Ridge Boots marketing on .+\. Nothing has been sent or published\.$/);
  assert.equal(await text(page, '#update-detail-dialog [data-result-marketing-review]'), 'Review');
  await picture(page, 'marketing-outcome-sheet');
  await page.keyboard.press('Escape');

  // Approved, it no longer waits: the badge clears once the feed is read again.
  const brief = (await workspace()).artifacts.find((each) => each.artifactType === 'brand_brief');
  await invoke('set_marketing_review_state', { entityType: 'artifact', id: brief.id, action: 'approve' });
  await page.click('.nav-item[data-route="home"]');
  await page.waitForSelector('#page [data-view="home"]');
  await page.click('.nav-item[data-route="updates"]');
  await page.waitForSelector('[data-view="updates"] .update-group');
  assert.deepEqual((await rows(page)).map(({ state, status }) => ({ state, status })), [{ state: 'done', status: 'Approved' }]);
  assert.deepEqual(await badge(page), { text: '', hidden: true, name: 'Updates' });
  assert.deepEqual(problems, []);
  await page.close();
});

test('a reminder scheduled for later reads its time and is not completed; moved, the new and the replaced one keep their own times', async () => {
  // The plan and the first draft, approved, make an approved draft to hand off.
  await invoke('start_marketing_action', { input: { workerId: taskId } });
  const plan = (await workspace()).artifacts.find((each) => each.artifactType === 'content_plan');
  await invoke('set_marketing_review_state', { entityType: 'artifact', id: plan.id, action: 'approve' });
  await invoke('start_marketing_action', { input: { workerId: taskId } });
  const [draft] = (await workspace()).drafts;
  await invoke('set_marketing_review_state', { entityType: 'draft', id: draft.id, action: 'approve' });
  const approved = (await workspace()).drafts.find((each) => each.id === draft.id);
  const hour = 3_600_000;
  const at = Math.ceil((Date.now() + 2 * hour) / hour) * hour;
  await invoke('schedule_marketing_handoff', {
    input: { draftId: draft.id, scheduledFor: at, versions: { draftVersionId: approved.approvedVersionId, mediaVersionIds: [] }, requestId: `handoff-${draft.id}` },
  });
  const { id: reminderId } = (await invoke('list_marketing_handoffs')).find((each) => each.draftId === draft.id);

  const { page, problems } = await openUpdates(fixture);
  const dateOf = (value) => page.evaluate(async (time) => (await import(window.__tovikAssets['/src/format.js'])).formatDate(time), value);
  const scheduled = (await rows(page)).find((row) => row.id === reminderId);
  assert.deepEqual(scheduled && { state: scheduled.state, status: scheduled.status, time: scheduled.time, at: scheduled.at },
    { state: 'scheduled', status: 'Scheduled reminder', time: await dateOf(at), at });
  assert.equal((await listedUnder(page, 'done')).includes(reminderId), false);
  await page.click('[data-update-filter="all"]');
  await page.$eval(`[data-group="${taskId}"]`, (group) => { group.open = true; });
  await picture(page, 'updates-scheduled-reminder');

  // Moved half an hour later through its dialog.
  await page.$eval(`[data-open-update="${reminderId}"]`, (row) => { row.closest('details').open = true; });
  await page.click(`[data-open-update="${reminderId}"]`);
  await page.waitForSelector('#handoff-dialog[open] [data-handoff-disclosure="move"]');
  await page.click('#handoff-dialog [data-handoff-disclosure="move"] > summary');
  const later = at + hour / 2;
  await page.$eval('#handoff-dialog [data-handoff-time]', (input, value) => {
    const local = new Date(value - new Date(value).getTimezoneOffset() * 60000).toISOString().slice(0, 16);
    input.value = local;
  }, later);
  await clickNow(page, '#handoff-dialog [data-handoff-action="move"]');
  await page.waitForFunction(() => document.querySelector('#handoff-dialog [data-handoff-status]')?.textContent === 'Reminder saved.');
  await page.keyboard.press('Escape');
  await page.click('.nav-item[data-route="home"]');
  await page.waitForSelector('#page [data-view="home"]');
  await page.click('.nav-item[data-route="updates"]');
  await page.waitForSelector('[data-view="updates"] .update-group');
  await page.$eval(`[data-group="${taskId}"]`, (group) => { group.open = true; });
  const timeOf = async (status) => (await rows(page)).find((row) => row.status === status)?.time;
  assert.equal(await timeOf('Scheduled reminder'), await dateOf(later));
  // The replaced one is archived, at the time it was set for.
  await page.click('[data-update-filter="archived"]');
  await page.$eval(`[data-group="${taskId}"]`, (group) => { group.open = true; });
  assert.equal(await timeOf('Reminder replaced'), await dateOf(at));
  assert.deepEqual(problems, []);
  await page.close();

  // A reminder that fell due is ready to share: it needs the person, in the badge from
  // start-up on as under "Needs me".
  const due = Date.now() + 1500;
  await invoke('schedule_marketing_handoff', {
    input: { draftId: draft.id, scheduledFor: due, versions: { draftVersionId: approved.approvedVersionId, mediaVersionIds: [] }, requestId: `due-${draft.id}` },
  });
  while (Date.now() < due + 200) await new Promise((resolve) => setTimeout(resolve, 100));
  const booted = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(booted.page);
  assert.equal(await booted.page.$eval('#page [data-view]', (view) => view.dataset.view), 'home');
  assert.deepEqual(await badge(booted.page), { text: '1', hidden: false, name: 'Updates, 1 needing your attention' });
  assert.deepEqual(booted.problems, []);
  await booted.page.close();
});

// The draft the reminder test above prepared.
test('a draft’s sheet names its format by the label the program gives it', async () => {
  const draft = (await invoke('list_worker_results', { workerId: taskId })).find((each) => JSON.parse(each.metadataJson).outcome?.reviewFormat === 'x_post');
  assert.ok(draft, 'a draft in Updates');
  const { page, problems } = await openUpdates(fixture);
  await page.$eval(`[data-group="${taskId}"]`, (group) => { group.open = true; });
  await page.click(`[data-open-update="${draft.id}"]`);
  await page.waitForSelector('#update-detail-dialog[open] [data-update-context]');
  assert.match(await text(page, '#update-detail-dialog [data-update-context]'), /^X post · Prepared by Ridge Boots marketing on .+\. Nothing has been sent or published\.$/);
  await picture(page, 'marketing-draft-sheet');
  assert.deepEqual(problems, []);
  await page.close();
});
