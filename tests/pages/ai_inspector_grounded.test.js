// The inspector's "Grounded message" test request: a live composer request on GPT-5.6 Luna
// to a stand-in OpenAI provider on the loopback interface, recorded in its own acceptance
// session and listed in the inspector.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

let provider;
let seen = [];
let fixture;
let page;

const envelope = {
  message_body: 'Hi, is the Cargo bike with child seat still available?',
  subject: 'Cargo bike with child seat',
  intent: 'initial_inquiry',
  used_source_ids: ['developer-listing:title'],
  claim_annotations: [{ claim: 'Cargo bike with child seat', source_ids: ['developer-listing:title'], claim_type: 'listing_reference' }],
  missing_information: [],
  requires_review: true,
  validation_notes: [],
  suggested_questions: [],
  generation_summary: 'A short availability question.',
};

function sqlValue(statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), statement]).toString().trim();
}

before(async () => {
  provider = http.createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      seen.push({ method: request.method, url: request.url, body: body ? JSON.parse(body) : null });
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end(JSON.stringify({
        id: 'resp_grounded',
        output: [{ type: 'message', content: [{ type: 'output_text', text: JSON.stringify(envelope) }] }],
        usage: { input_tokens: 300, output_tokens: 40, cost_usd: 0.0002 },
      }));
    });
  });
  await new Promise((resolve) => provider.listen(0, '127.0.0.1', resolve));
  fixture = await pageFixture({ providerOrigin: `http://127.0.0.1:${provider.address().port}` });
  const set = await fixture.host.invoke('set_tovik_setting', { key: 'developer_ai_inspector_enabled', value: true });
  assert.ok(!Object.hasOwn(set, 'error'), JSON.stringify(set));
  const saved = await fixture.host.invoke('save_openai_provider_configuration', { input: { apiKey: 'sk-inspector-acceptance' } });
  assert.ok(!Object.hasOwn(saved, 'error'), JSON.stringify(saved));
  sqlValue("UPDATE ai_provider_configurations SET status='ready'");
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => {
  await fixture.close();
  provider.close();
});

const go = (route, options = {}) =>
  page.evaluate(async (r, o) => (await import(window.__tovikAssets['/src/main.js'])).navigate(r, o), route, options);

test('the grounded message test records a live Luna request in an acceptance session of its own', async () => {
  await go('ai-inspector');
  await page.waitForSelector('[data-inspector-grounded]');
  assert.equal(await text(page, '[data-inspector-grounded]'), 'Grounded message');
  await page.click('[data-inspector-grounded]');
  await page.waitForFunction(() => document.getElementById('notice').textContent === 'GPT-5.6 Luna acceptance request captured.');

  const live = seen.filter((request) => request.url === '/v1/responses');
  assert.equal(live.length, 1);
  assert.equal(live[0].body.model, 'gpt-5.6-luna');
  assert.match(JSON.stringify(live[0].body), /Cargo bike with child seat/);

  await page.waitForSelector('.inspector-row');
  assert.deepEqual(await page.$$eval('.inspector-row .inspector-capability', (items) => items.map((i) => i.textContent)),
    ['Grounded message composer']);
  assert.equal(sqlValue("SELECT status FROM ai_requests"), 'completed');
  assert.equal(sqlValue("SELECT model_id FROM ai_requests"), 'gpt-5.6-luna');
  assert.match(sqlValue("SELECT acceptance_session_id FROM ai_requests"), /^developer-acceptance-\d+$/);
  assert.equal(sqlValue("SELECT COUNT(*) FROM message_drafts"), '0', 'a test request drafts nothing');
});
