// The developer AI request inspector, against the real commands: the list with its
// filters and paging, one request's detail, the comparison of its draft's versions, export, replay refused without a
// coordinator, and the refusal while developer mode is off.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { commandsCalled, openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

let fixture;
let page;
let problems;

function sql(statement) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), statement]);
}

before(async () => {
  fixture = await pageFixture();
  const set = await fixture.host.invoke('set_tovik_setting', { key: 'developer_ai_inspector_enabled', value: true });
  assert.ok(!Object.hasOwn(set, 'error'), JSON.stringify(set));
  const rows = [];
  for (let i = 0; i < 102; i += 1) {
    rows.push(`('req_${String(i).padStart(3, '0')}','summarization',1,'summarization',1,'deterministic','deterministic-v1',` +
      `'summarization','Test provider',1,'completed','{"outcome":"valid"}',12,${1000 + i})`);
  }
  rows.push(`('req_cls','classification',1,'classification',1,'openai','gpt-5.6-luna','classification','Automatic',1,` +
    `'failed','{"outcome":"retryable_invalid"}',40,5000)`);
  sql(`INSERT INTO ai_requests(id,skill_id,skill_version,prompt_id,prompt_version,provider_id,model_id,requested_capability,
    routing_reason,started_at,status,validation_json,latency_ms,created_at) VALUES ${rows.join(',')};
  INSERT INTO ai_request_debug_snapshots(request_id,policy_instructions,rendered_prompt,validation_stages_json,timeline_json,created_at)
    VALUES ('req_cls','Never invent facts <b>','Classify <this>',
      '[{"name":"JSON schema","status":"failed","rule":"Provider output parses","reason":"Missing label","blockingPolicyLayer":null}]',
      '[{"event":"Context assembled","timestamp":4990}]',5000);
  INSERT INTO ai_cost_reservations(id,execution_id,request_id,amount_usd,status,settlement_basis,created_at,updated_at)
    VALUES ('c1','e','req_cls',0.01,'reserved',NULL,1,1);`);
  ({ page, problems } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => {
  await fixture.close();
});

const go = (route, options = {}) =>
  page.evaluate(async (r, o) => (await import(window.__tovikAssets['/src/main.js'])).navigate(r, o), route, options);
const rowNames = () => page.$$eval('.inspector-row .inspector-capability', (items) => items.map((i) => i.textContent));
async function noticeIs(message) {
  try {
    await page.waitForFunction((expected) => document.getElementById('notice').textContent === expected, { timeout: 10000 }, message);
  } catch (failure) {
    assert.equal(await text(page, '#notice'), message);
    throw failure;
  }
}

test('the list pages newest first and narrows by its filters', async () => {
  await go('ai-inspector');
  await page.waitForSelector('.inspector-row');
  const names = await rowNames();
  assert.equal(names.length, 100);
  assert.equal(names[0], 'Classification');
  await page.click('[data-inspector-more]');
  await page.waitForFunction(() => document.querySelectorAll('.inspector-row').length === 103);
  assert.equal(await page.$('[data-inspector-more]'), null);

  await page.type('.inspector-filters [name=search]', 'CLASSIF');
  await page.click('.inspector-filters [type=submit]');
  await page.waitForFunction(() => document.querySelectorAll('.inspector-row').length === 1);
  assert.deepEqual(await rowNames(), ['Classification']);
  assert.equal(await text(page, '.inspector-row .inspector-validation'), 'Validation: retryable invalid');

  await page.click('[data-inspector-clear]');
  await page.waitForFunction(() => document.querySelectorAll('.inspector-row').length === 100);
  await page.$eval('.inspector-more-filters', (details) => { details.open = true; });
  // The modes are offered in words; the filter sends the mode itself.
  assert.deepEqual(
    await page.$$eval('.inspector-filters [name=mode] option', (options) => options.map((o) => [o.value, o.textContent])),
    [['', 'Any'], ['live', 'Live provider'], ['mock', 'Mock provider'], ['deterministic', 'Deterministic sample'], ['replay', 'Replay']],
  );
  await page.select('.inspector-filters [name=mode]', 'live');
  await page.click('.inspector-filters [type=submit]');
  await page.waitForFunction(() => document.querySelectorAll('.inspector-row').length === 1);

  await page.$eval('.inspector-more-filters', (details) => { details.open = true; });
  await page.select('.inspector-filters [name=outcome]', 'success');
  await page.click('.inspector-filters [type=submit]');
  await page.waitForSelector('.inspector-empty');
  assert.equal(await text(page, '.inspector-empty'), 'No requests found');
  await page.click('[data-inspector-clear]');
  await page.waitForFunction(() => document.querySelectorAll('.inspector-row').length === 100);
});

test('the list keeps its search in a card and parts its search, requests and tests as Settings parts its sections', async () => {
  await go('ai-inspector');
  await page.waitForSelector('.inspector-row');
  const layout = await page.evaluate(() => {
    const box = (element) => element.getBoundingClientRect();
    const form = document.querySelector('.inspector-filters');
    const holder = form.parentElement;
    const style = getComputedStyle(holder);
    const requests = box(document.querySelector('.inspector-list'));
    const testsTitle = [...document.querySelectorAll('#page h2, #page h3')].find((h) => h.textContent === 'Run a test');
    const above = testsTitle.closest('section').previousElementSibling;
    return {
      card: parseFloat(style.borderTopWidth) > 0 && style.backgroundColor !== 'rgba(0, 0, 0, 0)' && !holder.contains(document.querySelector('.inspector-list')),
      searchToRequests: requests.top - box(holder).bottom,
      filtersToActions: box(form.querySelector('[type=submit]')).top - box(form.querySelector('.inspector-more-filters')).bottom,
      testsToAbove: box(testsTitle).top - box(above).bottom,
    };
  });
  const cases = [
    { name: 'the search, its filters and its buttons sit in a card of their own', holds: layout.card },
    { name: 'the requests stand apart from the search', holds: layout.searchToRequests >= 16 },
    { name: 'Search and Clear stand apart from More filters', holds: layout.filtersToActions >= 8 },
    { name: '“Run a test” stands apart from what is above it', holds: layout.testsToAbove >= 16 },
  ];
  assert.deepEqual(cases.filter((c) => !c.holds).map((c) => c.name), [], JSON.stringify(layout));
});

test('a request opens in full, exports, refuses a replay without a record, and comes back to the kept list', async () => {
  await go('ai-inspector');
  await page.waitForSelector('[data-inspector-open="req_cls"]');
  await page.click('[data-inspector-open="req_cls"]');
  await page.waitForSelector('.inspector-detail-head');
  assert.equal(await text(page, '.inspector-detail-head h2'), 'Classification');
  assert.match(await text(page, '.inspector-request-cost'), /reserved/);
  const sections = await page.$$eval('.inspector-section-title', (items) => items.map((i) => i.textContent));
  assert.deepEqual(sections.slice(0, 3), ['Validation', 'Context', 'Responsibility plan']);
  assert.equal(await page.$eval('.inspector-section', (details) => details.open), true, 'a failed request opens Validation');
  assert.equal(await text(page, '.inspector-stage'), 'JSON schema · failed · Provider output parses · Missing label');
  assert.equal(await text(page, '.inspector-prompt'), 'Classify <this>');
  assert.equal(await page.$('.inspector-prompt b'), null);

  await page.click('[data-inspector-export]');
  await noticeIs('Credential-free request bundle exported.');
  assert.ok((await commandsCalled(page)).includes('export_ai_inspector_request'));

  // The request left no sanitized output to replay from.
  await page.click('[data-inspector-replay]');
  await noticeIs('This request does not have an exact sanitized replay record');

  await page.click('[data-inspector-back]');
  await page.waitForSelector('.inspector-row');
  assert.equal((await rowNames()).length, 100);
});

test('the versions of a request’s draft compare only as two different versions', async () => {
  sql(`INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES('w-drafts','Bike deals','Drafts',1,1);
  INSERT INTO message_drafts(id,worker_id,destination_type,destination_label,intent,status,grounding_status,source_summary,
      approved_input_json,current_version_id,created_at,updated_at)
    VALUES('d-cmp','w-drafts','marketplace','Marketplace','initial_inquiry','ready_for_review','grounded','From the listing','{}',
      'v-cmp-2',1,2);
  INSERT INTO message_draft_versions(id,draft_id,version_number,origin,message_body,ai_request_id,validation_status,validation_json,created_at)
    VALUES('v-cmp-1','d-cmp',1,'ai_generated','Is the bike still available?','req_001','grounded','{}',1),
      ('v-cmp-2','d-cmp',2,'user_edit','Is the <b>red</b> bike still available?','req_001','grounded','{}',2);`);
  await go('ai-inspector', { requestId: 'req_001' });
  await page.waitForSelector('[data-inspector-compare-form]');
  const rows = [
    { name: 'the same version on both sides', left: 'v-cmp-2', right: 'v-cmp-2', error: 'Choose two different versions.', added: null },
    { name: 'two different versions', left: 'v-cmp-1', right: 'v-cmp-2', error: null, added: '<b>red</b>' },
  ];
  for (const row of rows) {
    await page.select('[data-inspector-compare-left]', row.left);
    await page.select('[data-inspector-compare-right]', row.right);
    const before = (await commandsCalled(page)).filter((name) => name === 'compare_ai_draft_versions').length;
    await page.$eval('[data-inspector-compare]', (button) => button.click());
    if (row.error) {
      await page.waitForSelector('[data-inspector-compare-error]:not([hidden])');
      assert.equal(await text(page, '[data-inspector-compare-error]'), row.error, row.name);
      assert.equal(await page.$eval('[data-inspector-compare-result]', (r) => r.innerHTML), '', row.name);
      const after = (await commandsCalled(page)).filter((name) => name === 'compare_ai_draft_versions').length;
      assert.equal(after, before, `${row.name}: nothing is asked of the store`);
    } else {
      await page.waitForSelector('[data-inspector-compare-result] [data-compare-side="right"]');
      assert.equal(await page.$eval('[data-inspector-compare-error]', (e) => e.hidden), true, row.name);
      const added = await page.$$eval('[data-inspector-compare-result] ins', (items) => items.map((i) => i.textContent));
      assert.ok(added.includes(row.added), `${row.name}: ${JSON.stringify(added)}`);
    }
  }
  assert.deepEqual(problems, []);
});

test('a request recorded before capture shows the historical notice', async () => {
  await go('ai-inspector', { requestId: 'req_000' });
  await page.waitForSelector('.inspector-historical');
  assert.equal(await text(page, '.inspector-historical p'), 'This request predates developer-inspector capture.');
  assert.equal(await page.$('[data-inspector-replay]') !== null, true);
});

test('without developer mode the inspector refuses to open', async () => {
  await page.evaluate(async () => {
    (await import(window.__tovikAssets['/src/preferences.js'])).preferences.developerMode = false;
  });
  await go('ai-inspector');
  await page.waitForFunction(() =>
    document.getElementById('page').textContent.includes('Enable developer mode in Settings → Advanced information first.'));
  assert.deepEqual(problems, []);
});
