// The inspector's live test requests against the real commands, with a stand-in OpenAI
// on the loopback interface: the missing-information detector and the reasoning route
// each leave a request in the list, a stopped one included.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

let provider;
let sent = [];
let fixture;
let page;
let problems;

const pickup = {
  fact_id: 'pickup_window',
  label: 'Pick-up window',
  why_required: 'The seller needs to know when the bike is collected.',
  expected_answer_type: 'short_text',
  requirement_refs: ['pickup_window'],
  priority: 0,
};
const detectorAnswer = {
  status: 'multiple_items_missing',
  missing_information_items: [pickup, { ...pickup, fact_id: 'maximum_price', label: 'Maximum price', expected_answer_type: 'price', requirement_refs: ['maximum_price'], priority: 1 }],
  primary_missing_item: pickup,
  user_question: 'When could you pick up the bike?',
  short_explanation: 'Tovik needs one answer before it can safely continue.',
  why_required: 'The seller needs to know when the bike is collected.',
  expected_answer_type: 'short_text',
  allowed_answer_scopes: ['use_this_time'],
  suggested_choices: [],
  can_continue_without_answer: false,
  safe_alternative: { id: 'save_listing_only', label: 'Save the listing only', description: 'Keep the listing without contacting the seller.' },
  requirement_refs: ['pickup_window'],
  confidence: 'high',
  validation_metadata: { provider_invoked: true, deterministic_requirement_used: false, validated_requirement_count: 2 },
  source_refs: ['detector-context-1'],
};
const classificationAnswer = { label: 'worth_contacting', reason: 'The price is within the budget.', source_refs: ['developer-inspector-listing'] };

before(async () => {
  provider = http.createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      const parsed = body ? JSON.parse(body) : {};
      sent.push({ url: request.url, model: parsed.model });
      const answer = parsed.model === 'gpt-5.6-terra' ? classificationAnswer : detectorAnswer;
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end(JSON.stringify({
        id: `resp_${sent.length}`,
        output: [{ type: 'message', content: [{ type: 'output_text', text: JSON.stringify(answer) }] }],
        usage: { input_tokens: 300, output_tokens: 80, cost_usd: 0.001 },
      }));
    });
  });
  await new Promise((resolve) => provider.listen(0, '127.0.0.1', resolve));
  fixture = await pageFixture({ providerOrigin: `http://127.0.0.1:${provider.address().port}` });
  const set = await fixture.host.invoke('set_tovik_setting', { key: 'developer_ai_inspector_enabled', value: true });
  assert.ok(!Object.hasOwn(set, 'error'), JSON.stringify(set));
  ({ page, problems } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => {
  await fixture.close();
  provider.close();
});

const go = (route, options = {}) =>
  page.evaluate(async (r, o) => (await import(window.__tovikAssets['/src/main.js'])).navigate(r, o), route, options);
const noticeIs = (message) =>
  page.waitForFunction((expected) => document.getElementById('notice').textContent === expected, { timeout: 20000 }, message);
const rowNames = () => page.$$eval('.inspector-row .inspector-capability', (items) => items.map((i) => i.textContent));

test('without an AI account a live test is captured as a stopped request and no provider is contacted', async () => {
  await go('ai-inspector');
  await page.waitForSelector('[data-inspector-reasoning-route]');
  await page.click('[data-inspector-reasoning-route]');
  await noticeIs('GPT-5.6 Terra acceptance request captured.');
  await page.waitForSelector('.inspector-row');
  assert.deepEqual(await rowNames(), ['Classification']);
  assert.notEqual(await text(page, '.inspector-row .inspector-badge'), 'completed');
  assert.deepEqual(sent, []);
});

test('the missing-information and reasoning-route tests reach the live provider and are listed', async () => {
  const saved = await fixture.host.invoke('save_openai_provider_configuration', { input: { apiKey: 'sk-inspector-page-test' } });
  assert.ok(!Object.hasOwn(saved, 'error'), JSON.stringify(saved));
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), "UPDATE ai_provider_configurations SET status='ready'"]);

  await go('ai-inspector');
  await page.waitForSelector('[data-inspector-missing-information]');
  await page.click('[data-inspector-missing-information]');
  await noticeIs('Live missing-information request captured in the Inspector.');
  await page.waitForFunction(() => document.querySelectorAll('.inspector-row').length >= 1);
  assert.equal((await rowNames())[0], 'Missing information detector');
  assert.equal(sent.length, 1);
  assert.equal(sent[0].url, '/v1/responses');

  await page.click('[data-inspector-reasoning-route]');
  await noticeIs('GPT-5.6 Terra acceptance request captured.');
  await page.waitForFunction(() => document.querySelector('.inspector-row .inspector-capability')?.textContent === 'Classification');
  assert.equal(await text(page, '.inspector-row .inspector-route'), 'openai / gpt-5.6-terra');
  assert.equal(sent.at(-1).model, 'gpt-5.6-terra');
  assert.deepEqual(problems, []);
});
