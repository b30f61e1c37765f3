// The kinds of update beside saved results: seller message drafts (the feed entry, its
// sheet, the send review and archiving, the cards on the task page), creative media, a
// task's question, a result's source run and the Activity view.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { clickNow, openUpdates, openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

let fixture;
let w1;

function store(sql) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], { input: `PRAGMA foreign_keys=ON;\n${sql}` });
}

before(async () => {
  fixture = await pageFixture();
  const saved = await fixture.host.invoke('save_worker', {
    input: {
      name: 'Bike Deals',
      purpose: 'Bikes',
      scheduleType: 'manual',
      steps: [{ stepType: 'create_items', label: 'Make items', configJson: '{"items":[{"title":"A"}]}' }],
    },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  w1 = saved.ok.worker.id;
  const now = Date.now();
  store(`INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES ('w2', 'Launch Studio', 'Marketing', 1, 1);
    INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) VALUES
      ('run-1', '${w1}', 'completed', 1, 'manual', 'live', 1);
    INSERT INTO worker_results (id, worker_id, worker_run_id, title, content, metadata_json, created_at)
      VALUES ('bike', '${w1}', 'run-1', 'Trek bike', 'Good frame', '{}', ${now - 90000});
    INSERT INTO message_drafts (id, worker_id, result_id, destination_type, destination_label, recipient_display_name,
        listing_title, listing_url, intent, status, grounding_status, source_summary, approved_input_json,
        current_version_id, dismissed, created_at, updated_at)
      VALUES ('d1', '${w1}', 'bike', 'marketplace', 'Marketplace', 'Sam', 'NEW LISTING Trek bike Opens in a new window or tab',
        'https://market.example/item/1', 'initial_inquiry', 'ready_for_review', 'grounded', 'From the saved listing', '{}',
        'v1', 0, 1, ${now - 60000}),
        ('d2', '${w1}', NULL, 'marketplace', 'Marketplace', NULL, NULL, NULL, 'initial_inquiry', 'setup_required',
        'provider_not_configured', 'From the saved listing', '{}', NULL, 0, 1, ${now - 70000});
    INSERT INTO message_draft_versions (id, draft_id, version_number, origin, message_body, validation_status,
        validation_json, created_at) VALUES ('v1', 'd1', 1, 'ai_generated', 'Hi Sam, is the Trek still available?',
        'grounded', '{}', ${now - 60000});
    INSERT INTO creative_artifacts (id, worker_id, plan_step_id, media_type, status, current_version_id, title,
        created_at, updated_at) VALUES ('art', 'w2', 'step-1', 'image', 'review_required', 'art-v1', 'Spring banner',
        1, ${now - 30000});
    INSERT INTO creative_artifact_versions (id, artifact_id, version_number, model_id, dimensions_json, usage_json,
        created_at) VALUES ('art-v1', 'art', 1, 'gpt-image-2', '{"width":1024,"height":768}',
        '{"estimatedCostUsd":0.04}', 1);
    INSERT INTO worker_information_requests (id, worker_id, question, status, created_at)
      VALUES ('q1', 'w2', 'Which city should the launch target?', 'open', ${now - 10000});
    INSERT INTO activity_events (id, worker_id, event_type, message, metadata_json, created_at) VALUES
      ('e1', '${w1}', 'worker_failed', 'Bike Deals could not finish.', '{}', ${now + 5000}),
      ('e2', NULL, 'plan_activated', 'Plan activated.', '{}', ${now + 6000});`);
});
after(async () => {
  await fixture.close();
});

const updatesPage = () => openUpdates(fixture);

function rows(page) {
  return page.$$eval('[data-view="updates"] .update-group', (list) =>
    list.map((group) => ({
      task: group.querySelector('.update-group-task').textContent,
      summary: group.querySelector('.update-group-summary').textContent,
      rows: [...group.querySelectorAll(':scope > ul .update-row')].map((row) => [
        row.querySelector('.update-title').textContent,
        row.querySelector('.update-status').textContent,
      ]),
    })),
  );
}

describe('updates of every kind', () => {
  test('questions, creative media and message drafts join the results in the feed', async () => {
    const { page, problems } = await updatesPage();
    assert.deepEqual(await rows(page), [
      {
        task: 'Launch Studio',
        summary: '2 need you',
        rows: [['Which city should the launch target?', 'Question'], ['Spring banner', 'Needs your review']],
      },
      {
        task: 'Bike Deals',
        summary: '2 need you',
        rows: [['Trek bike', 'Needs your review'], ['Message draft', 'Needs one detail'], ['Trek bike', 'New']],
      },
    ]);
    assert.equal(await text(page, '[data-update-filter="needs"] .nav-count'), '4');
    assert.deepEqual(problems, []);
  });

  test('a message draft is reviewed, copied and archived from its sheet', async () => {
    const { page, problems } = await updatesPage();
    await page.click('[data-open-update="d1"][data-update-kind="message"]');
    await page.waitForSelector('#update-detail-dialog[open]');
    assert.equal(await text(page, '#update-detail-dialog [data-update-body]'), 'Hi Sam, is the Trek still available?');
    assert.equal(await text(page, '#update-detail-dialog [data-update-context]'),
      'For Marketplace · Sam. Tovik does not send messages; you copy and send it yourself.');
    const technical = JSON.parse(await text(page, '#update-detail-dialog [data-technical-details] pre'));
    assert.deepEqual([technical.grounding, technical.versions], ['grounded', 1]);

    await page.evaluate(() => {
      window.__copied = null;
      navigator.clipboard.writeText = async (value) => {
        window.__copied = value;
      };
    });
    await page.click('#update-detail-dialog [data-message-review]');
    await page.waitForSelector('#message-send-review[open]');
    await page.click('#message-send-review [data-review-copy]');
    await page.waitForFunction(() => document.getElementById('notice').textContent.startsWith('Tovik cannot send'));
    assert.equal(await page.evaluate(() => window.__copied), 'Hi Sam, is the Trek still available?');
    assert.equal(await page.$('#message-send-review[open]'), null);

    await page.click('#update-detail-dialog [data-message-more] > summary');
    await page.click('#update-detail-dialog [data-message-archive]');
    await page.waitForFunction(() => document.getElementById('notice').textContent === 'Archived.');
    await page.waitForFunction(() => !document.querySelector('[data-view="updates"] [data-open-update="d1"]'));
    await page.click('[data-update-filter="archived"]');
    await page.waitForSelector('[data-open-update="d1"]');
    await page.click('[data-open-update="d1"]');
    await page.waitForSelector('#update-detail-dialog[open] [data-message-restore]');
    await page.click('#update-detail-dialog [data-message-restore]');
    await page.waitForFunction(() => document.getElementById('notice').textContent === 'Restored.');
    assert.deepEqual(problems, []);
  });

  test('a draft without a version cannot be reviewed', async () => {
    const { page, problems } = await updatesPage();
    await page.click('[data-open-update="d2"]');
    await page.waitForSelector('#update-detail-dialog[open]');
    assert.equal(await text(page, '#update-detail-dialog [data-update-body]'), 'Tovik could not safely prepare a message.');
    assert.equal(await page.$eval('#update-detail-dialog [data-message-review]', (button) => button.disabled), true);
    assert.deepEqual(problems, []);
  });

  test('an image whose preview cannot be read says so and is not approved', async () => {
    const { page } = await updatesPage();
    await page.click('[data-open-update="art"]');
    await page.waitForSelector('#update-detail-dialog[open] [data-preview-failure]');
    assert.equal(await text(page, '[data-preview-failure]'),
      'The saved visual could not be read. Tovik has not treated it as approved.');
    assert.match(await text(page, '#update-detail-dialog [data-update-context]'),
      /^GPT Image 2 · 1024 × 768 · about \$0\.040 · saved /);
  });

  test('a calculation result reads as its lines', async () => {
    const { page } = await updatesPage();
    const rows = [
      { calculation: 'average', field: 'rentUsd', value: 1450.125, itemCount: 4, numericCount: 3, groupBy: 'city', group: 'Portland' },
      { calculation: 'count', field: null, value: 2, itemCount: 2, numericCount: 0, groupBy: null },
      { calculation: 'sum', field: 'priceUsd', value: null, itemCount: 1, groupBy: null },
      { calculation: 'sum', field: 'priceUsd', value: 'lots', itemCount: 1 },
    ];
    const answers = await page.evaluate(async (items) => {
      const { calculationLines } = await import(window.__tovikAssets['/src/updates/result-detail.js']);
      return items.map((item) => calculationLines({ content: '' }, item));
    }, rows);
    assert.deepEqual(answers, [
      ['Average · Rent usd: 1,450.125', 'City: Portland', 'Based on 4 items · 3 with numeric values.'],
      ['Number of items: 2'],
      ['Total · Price usd: No numeric values', 'Based on 1 item.'],
      null,
    ]);
  });

  test('a question opens its task at that question', async () => {
    const { page, problems } = await updatesPage();
    await page.click('[data-open-update="q1"]');
    await page.waitForFunction(async () => {
      const { state } = await import(window.__tovikAssets['/src/shell.js']);
      return state.route === 'worker' && state.routeOptions.questionId === 'q1';
    });
    assert.deepEqual(problems, []);
  });

  test('a finding opens its source run and the way back keeps the search', async () => {
    const { page } = await updatesPage();
    await clickNow(page, '[data-browse-history]');
    await page.waitForSelector('[data-history-results] [data-open-update="bike"]');
    await clickNow(page, '[data-history-results] [data-open-update="bike"]');
    await page.waitForSelector('#update-detail-dialog[open] [data-result-more]');
    await clickNow(page, '#update-detail-dialog [data-result-more] > summary');
    await clickNow(page, '#update-detail-dialog [data-result-source-run]');
    await page.waitForSelector('#page [data-view="worker"]:not(:has(.view-loading)) [data-findings-return]');
    const options = await page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions);
    assert.deepEqual([options.id, options.tab, options.runId], [w1, 'runs', 'run-1']);
    await clickNow(page, '[data-findings-return]');
    await page.waitForSelector('[data-view="updates"] [data-history-results]');
  });

  test("a run's findings go back to the task's runs", async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.evaluate(async (id) => {
      const shell = await import(window.__tovikAssets['/src/shell.js']);
      await shell.navigate('updates', { findingsFor: id, findingsRunId: 'run-1', returnRunId: 'run-1' });
    }, w1);
    await page.waitForSelector('[data-history-results] [data-open-update="bike"]');
    assert.equal(await text(page, '.result-history .section-title'), 'Findings from this run');
    const search = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'search_result_history').at(-1).args);
    assert.equal(search.runId, 'run-1');
    assert.equal(await text(page, '[data-history-close]'), 'Back to task runs');
    await page.click('[data-history-close]');
    await page.waitForFunction(async () => {
      const { state } = await import(window.__tovikAssets['/src/shell.js']);
      const { openTask } = await import(window.__tovikAssets['/src/open-task.js']);
      return state.route === 'worker' && state.routeOptions.tab === 'runs' && openTask.selectedRunId === 'run-1';
    });
  });

  test('seller message cards on the task page', async () => {
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.evaluate(async (id) => {
      const shell = await import(window.__tovikAssets['/src/shell.js']);
      await shell.navigate('worker', { id, tab: 'task' });
    }, w1);
    await page.waitForSelector('[data-message-draft="d1"]');
    assert.equal(await text(page, '[data-message-draft="d1"] [data-draft-grounding]'), 'Grounded');
    assert.equal(await text(page, '[data-message-draft="d1"] [data-draft-listing]'), 'Open listing ↗');
    assert.equal(await text(page, '[data-message-draft="d1"] [data-draft-versions] summary'), '1 saved versions');
    assert.equal(await text(page, '[data-message-draft="d2"] [data-draft-grounding]'), 'AI setup required');
    assert.equal(await text(page, '[data-message-draft="d2"] [data-draft-setup]'),
      'Tovik saved the listing, but message drafting needs an AI connection.');
    await page.click('[data-draft-dismiss="d2"]');
    await page.waitForSelector('[data-draft-restore="d2"]');
    assert.equal(await text(page, '#notice'), 'Draft dismissed.');
    await page.click('[data-draft-restore="d2"]');
    await page.waitForSelector('[data-draft-dismiss="d2"]');
    assert.deepEqual(problems, []);
  });

  test('the Activity view lists the latest events', async () => {
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.evaluate(async () => {
      const shell = await import(window.__tovikAssets['/src/shell.js']);
      await shell.navigate('activity');
    });
    await page.waitForSelector('[data-activity-list]');
    const events = await page.$$eval('.activity-row', (list) =>
      list.map((row) => [row.querySelector('.activity-icon').textContent, row.querySelector('.activity-message').textContent,
        row.querySelector('.activity-task').textContent]));
    assert.deepEqual(events.slice(0, 2), [['✓', 'Plan activated.', 'Tovik'], ['!', 'Bike Deals could not finish.', 'Bike Deals']]);
    const call = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'list_activity_events'));
    assert.deepEqual(call.args, { limit: 250 });
    assert.deepEqual(problems, []);
  });
});
