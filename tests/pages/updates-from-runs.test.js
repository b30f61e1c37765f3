// Updates items that only real runs make: a combined news story that leads to its run's
// brief, a marketplace match from a buyer search whose later reads record a verified
// price change and then lose the price, and the seller message prepared from that match
// through the grounded composer. Every state is made by running tasks through the
// commands; the buyer search's pages are reported as the website pane reports them, and
// the composer asks a stand-in provider on the loopback interface.
//
// With TOVIK_SCREENSHOT_DIR set, each sheet is photographed at the desktop window's two
// sizes.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { answered, openUpdates, pageFixture, picture, text } from './harness.js';
import { awaitStepRun, reportRunPages, reportStep } from './pane-reports.js';
import { availabilityQuestionReply, startProviderStandIn } from './provider-stand-in.js';
import { newsSaveSettings } from './run-records.js';

let fixture;
let provider;

const search = 'https://www.craigslist.org/search/area/portland?cat=sss&query=bike';
const listing = 'https://www.craigslist.org/view/d/blue-bike/abcd1234';

before(async () => {
  provider = await startProviderStandIn((body) => availabilityQuestionReply(body, 'Blue bike'));
  fixture = await pageFixture({ providerOrigin: provider.origin });
});
after(async () => {
  await fixture?.close();
  await provider?.close();
});

const invoke = (cmd, args) => answered(fixture.host, cmd, args);

// Waits until the run `runId` of task `id` has ended; answers the task's detail.
async function runEnded(id, runId) {
  for (let i = 0; i < 400; i += 1) {
    const detail = await invoke('get_worker', { id });
    const run = detail.runs.find((each) => each.id === runId);
    if (['completed', 'failed', 'paused'].includes(run?.status)) return { detail, run };
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error('The run did not end.');
}

const updatesPage = () => openUpdates(fixture);

async function openDetail(page, id) {
  await page.waitForSelector(`[data-open-update="${id}"]`);
  await page.$eval(`[data-open-update="${id}"]`, (row) => {
    const group = row.closest('details');
    if (group) group.open = true;
  });
  await page.click(`[data-open-update="${id}"]`);
  await page.waitForSelector('#update-detail-dialog[open]');
}


describe('a combined news story saved by a run', () => {
  test('leads from its sheet to the brief of the run that saved it', async () => {
    const story = { title: 'AI helps robots grasp', url: 'https://news.mit.edu/2026/ai-robots-grasp-0101' };
    const saved = await invoke('save_worker', {
      input: {
        name: 'AI news brief',
        purpose: 'Collects AI stories',
        scheduleType: 'manual',
        steps: [
          { stepType: 'create_items', label: 'Provide the stories', configJson: JSON.stringify({ items: [story] }) },
          { stepType: 'save_result', label: 'Save MIT News stories', configJson: JSON.stringify(newsSaveSettings('MIT News')) },
        ],
      },
    });
    const started = await invoke('start_live_worker', { id: saved.worker.id });
    const { detail, run } = await runEnded(saved.worker.id, started.runs[0].id);
    assert.equal(run.status, 'completed', run.errorSummary);
    const [result] = detail.results.filter((each) => each.workerRunId === run.id);
    assert.ok(result, 'the run saved the story');

    const { page, problems } = await updatesPage();
    await openDetail(page, result.id);
    assert.equal(await text(page, '#update-detail-dialog [data-result-news-brief]'), 'View this run’s news brief');
    await picture(page, 'update-news-story');
    await page.click('#update-detail-dialog [data-result-news-brief]');
    await page.waitForSelector(`[data-run-detail="${run.id}"]`);
    await picture(page, 'update-news-story-run');
    await page.waitForSelector(`[data-run-reading-list="${run.id}"]`, { timeout: 10000 });
    assert.equal(await text(page, `[data-run-reading-list="${run.id}"] .eyebrow`), 'Your news brief');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('a marketplace match from a buyer search', () => {
  const profileId = 'bike-search';
  let taskId;

  // A buyer search task: it opens the search, reads its listing cards and saves each as a
  // marketplace match.
  before(async () => {
    await invoke('save_browser_profile', { input: { id: profileId, name: 'Craigslist', siteName: 'Craigslist', startUrl: 'https://www.craigslist.org/' } });
    const saved = await invoke('save_worker', {
      input: {
        name: 'Bike search',
        purpose: 'Finds bikes for sale',
        scheduleType: 'manual',
        browserProfileId: profileId,
        steps: [
          { stepType: 'open_page', label: 'Open the search', configJson: JSON.stringify({ url: search }) },
          {
            stepType: 'extract_links',
            label: 'Read the listings',
            configJson: JSON.stringify({ expectedPageUrl: search, craigslistSearch: search, selector: 'li.cl-search-result a', maxItems: 20 }),
          },
          {
            stepType: 'save_result',
            label: 'Save the matches',
            configJson: JSON.stringify({ title: 'Bike', resultKind: 'marketplace_match', sourceLabel: 'Craigslist', criteria: { budget: null, location: null } }),
          },
        ],
      },
    });
    taskId = saved.worker.id;
  });

  // One run of the search whose listing card shows `price`; answers the run.
  async function searchRun(price) {
    const started = await invoke('start_live_worker', { id: taskId });
    await reportRunPages(fixture.host, started, profileId, 'https://www.craigslist.org/', search);
    const reading = await awaitStepRun(fixture.host, taskId, (stepRun) => stepRun.stepType === 'extract_links' && stepRun.status === 'running');
    const item = { url: listing, title: 'Blue bike', sourcePageUrl: search, craigslistCard: { price, location: 'Portland', currency: 'USD' } };
    await reportStep(fixture.host, profileId, search, reading, { success: true, outputJson: JSON.stringify({ items: [item], sourcePageUrl: search }) });
    const { run } = await runEnded(taskId, started.runs[0].id);
    assert.equal(run.status, 'completed', run.errorSummary);
    return run;
  }

  async function listingCheck(page, id) {
    await openDetail(page, id);
    return page.$$eval('#update-detail-dialog [data-listing-check] p', (lines) => lines.map((line) => line.textContent));
  }

  test('tells a verified price change, then the last verified change once the price is gone', async () => {
    await searchRun('$120');
    const { detail } = await runEnded(taskId, (await invoke('get_worker', { id: taskId })).runs[0].id);
    const [match] = detail.results;
    assert.ok(match, 'the first run saved the listing');
    const states = [
      { price: '$120', lines: [/^Seen in the latest search · /, /^Listed price · \$120$/] },
      { price: '$95', lines: [/^Seen in the latest search · /, /^Listed price · \$95$/, /^Price dropped from \$120 to \$95 · /] },
      { price: '', lines: [/^Seen in the latest search · /, /^Listed price · Price unverified$/, /^Last verified change · \$120 to \$95 · /] },
    ];
    for (const state of states) {
      await searchRun(state.price);
      const { page, problems } = await updatesPage();
      const lines = await listingCheck(page, match.id);
      assert.equal(lines.length, state.lines.length, JSON.stringify(lines));
      state.lines.forEach((pattern, index) => assert.match(lines[index], pattern));
      if (state.price === '') await picture(page, 'update-last-verified-change');
      assert.deepEqual(problems, []);
      await page.close();
    }
  });

  test('prepares a seller message through the grounded composer, shown for review', async () => {
    const account = await invoke('save_openai_provider_configuration', { input: { apiKey: 'sk-seller-message' } });
    const tested = await invoke('test_ai_provider_configuration', { id: account.id });
    assert.equal(tested.status, 'ready', JSON.stringify(tested));
    const [match] = (await invoke('get_worker', { id: taskId })).results;
    const { page, problems } = await updatesPage();
    await openDetail(page, match.id);
    await page.click('#update-detail-dialog [data-result-more] > summary');
    await page.click('#update-detail-dialog [data-result-compose-message]');
    await page.waitForFunction(() => document.getElementById('notice').textContent === 'Seller message prepared for review.');
    assert.equal(await page.$('#update-detail-dialog[open]'), null);
    const [draft] = await invoke('list_message_drafts', { workerId: taskId });
    assert.equal(draft.resultId, match.id);
    assert.equal(draft.status, 'ready_for_review', JSON.stringify(draft));
    assert.ok(provider.requests.some((request) => request.url === '/v1/responses'), 'the composer asked the provider');
    await page.waitForFunction(() => /Hi, is the Blue bike still available\?/.test(document.querySelector('[data-view="updates"]')?.innerText ?? ''));
    await picture(page, 'update-seller-message');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
