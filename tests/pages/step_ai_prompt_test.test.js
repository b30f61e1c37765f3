// The paid test of a step's saved prompt in its AI settings, against the real commands
// with a stand-in OpenAI on the loopback interface: it runs only on the saved route, and
// reports a valid result or the first problem of one that is not.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

const validMessage = {
  message_body: 'Hello, is this still available?',
  subject: null,
  intent: 'availability_question',
  used_source_ids: [],
  claim_annotations: [],
  missing_information: [],
  requires_review: true,
  validation_notes: [],
  suggested_questions: [],
  generation_summary: 'Asked the approved availability question.',
};
let providerAnswer = JSON.stringify(validMessage);
let sent = [];
let provider;
let fixture;
let page;
let problems;

function sql(statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), statement]).toString().trim();
}

before(async () => {
  provider = http.createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      sent.push({ url: request.url, model: body ? JSON.parse(body).model : null });
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end(JSON.stringify({
        id: `resp_${sent.length}`,
        output: [{ type: 'message', content: [{ type: 'output_text', text: providerAnswer }] }],
        usage: { input_tokens: 200, output_tokens: 40, cost_usd: 0.0004 },
      }));
    });
  });
  await new Promise((resolve) => provider.listen(0, '127.0.0.1', resolve));
  fixture = await pageFixture({ providerOrigin: `http://127.0.0.1:${provider.address().port}` });
  // A task whose active plan has the one message step under test.
  sql(`INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','Seller notes','p',1,1);
  INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at)
    VALUES ('pv1','w',1,'active','{"steps":[{"id":"s1","displayType":"prepare_message"}]}',1);
  UPDATE workers SET active_plan_version_id='pv1' WHERE id='w';`);
  const saved = await fixture.host.invoke('save_openai_provider_configuration', { input: { displayName: 'Studio', apiKey: 'sk-prompt-test-page' } });
  assert.ok(!Object.hasOwn(saved, 'error'), JSON.stringify(saved));
  sql("UPDATE ai_provider_configurations SET status='ready'");
  ({ page, problems } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => {
  await fixture.close();
  provider.close();
});

const root = '#step-ai-under-test';
async function mount() {
  await page.evaluate(async () => {
    document.getElementById('step-ai-under-test')?.remove();
    const host = document.createElement('div');
    host.id = 'step-ai-under-test';
    document.body.append(host);
    const { call } = await import(window.__tovikAssets['/src/bridge.js']);
    const { aiAccountSession } = await import(window.__tovikAssets['/src/ai/accounts.js']);
    const { mountStepAiSettings } = await import(window.__tovikAssets['/src/ai/step-ai-settings.js']);
    window.__stepAi = await mountStepAiSettings(call, host, { accounts: aiAccountSession(call), workerId: 'w', step: { id: 's1', stepType: 'prepare_message', capabilityId: '' } });
  });
}
const select = async (name, value) => {
  await page.$eval(`${root} .step-ai-choice`, (details) => { details.open = true; });
  await page.select(`${root} [name=${name}]`, value);
};
const setNumber = (name, value) =>
  page.$eval(`${root} [name=${name}]`, (input, v) => {
    input.value = v;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
const error = () => text(page, `${root} [data-step-ai-error]`);
async function runTest() {
  await page.click(`${root} [data-step-ai-prompt-test]`);
  await page.waitForFunction((r) => {
    const button = document.querySelector(`${r} [data-step-ai-prompt-test]`);
    const said = document.querySelector(`${r} [data-step-ai-error]`)?.textContent ||
      document.querySelector(`${r} [data-step-ai-prompt-test-status]`)?.textContent;
    return button && !button.disabled && said;
  }, { timeout: 20000 }, root);
}

test('the test is offered while a ready account pays, and runs only on the saved route', async () => {
  // The default account would pay, but the step has no saved route to test yet.
  await mount();
  assert.equal(await text(page, `${root} [data-step-ai-prompt-test]`), 'Test saved prompt with Studio');
  await page.click(`${root} [data-step-ai-prompt-test]`);
  assert.equal(await error(), 'Save the selected provider and model before testing this step.');
  const accountId = sql('SELECT id FROM ai_provider_configurations');
  await select('credentialReference', accountId);
  assert.equal(await page.evaluate(() => window.__stepAi.save().then(() => 'saved', (f) => f.message)), 'saved');
  assert.equal(await text(page, `${root} [data-step-ai-prompt-test]`), 'Test saved prompt with Studio');

  const refusals = [
    ['maxAttempts', '1', 'Save your cost and attempt limits before running a paid prompt test.'],
    ['credentialReference', '', 'Save the new billing account before testing this step.'],
    ['modelId', 'gpt-5.6-terra', 'Save the selected provider and model before testing this step.'],
  ];
  for (const [name, value, message] of refusals) {
    await mount();
    if (name === 'maxAttempts') await setNumber(name, value);
    else await select(name, value);
    await page.click(`${root} [data-step-ai-prompt-test]`);
    assert.equal(await error(), message, name);
  }
  assert.deepEqual(sent, []);
});

test('a valid answer is reported as such, and an invalid one by its first problem', async () => {
  await mount();
  await runTest();
  assert.equal(await error(), '');
  assert.equal(await text(page, `${root} [data-step-ai-prompt-test-status]`),
    'The node returned a valid test result. Nothing was sent or published.');
  assert.equal(sent.length, 1);
  assert.equal(sent[0].model, 'gpt-5.6-luna');
  assert.equal(sql("SELECT COUNT(*) FROM ai_requests WHERE skill_id='grounded-message-composer' AND stage_id='s1'"), '1');

  providerAnswer = JSON.stringify({ ...validMessage, intent: 'sales_pitch' });
  await runTest();
  assert.equal(await text(page, `${root} [data-step-ai-prompt-test-status]`), '');
  assert.notEqual(await error(), '');

  // The step dialog's "Test this step" runs the same test through the controller.
  providerAnswer = JSON.stringify(validMessage);
  const before = sent.length;
  const outcome = () => page.evaluate(() => window.__stepAi.testPrompt().then((said) => `ok: ${said}`, (f) => `error: ${f.message}`));
  assert.equal(await outcome(), 'ok: The node returned a valid test result. Nothing was sent or published.');
  await setNumber('maxRequestCostUsd', '0.01');
  assert.equal(await outcome(), 'error: Save your cost and attempt limits before running a paid prompt test.');
  assert.equal(sent.length, before + 1, 'the refused test reaches no provider');
  assert.deepEqual(problems, []);
});
