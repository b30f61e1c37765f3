// Connecting, checking and re-keying AI accounts from inside a step's AI settings, against
// the real commands with a stand-in provider on the loopback interface that accepts one
// key and refuses every other.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { clickNow, focusNow, openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

const goodKey = 'sk-step-good-7c21';
let provider;
let fixture;
let page;
let problems;

function sql(statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), statement]).toString().trim();
}

async function mount() {
  await page.evaluate(async () => {
    const host = document.createElement('div');
    host.id = 'step-ai-under-test';
    document.body.append(host);
    const { call } = await import(window.__tovikAssets['/src/bridge.js']);
    const { aiAccountSession } = await import(window.__tovikAssets['/src/ai/accounts.js']);
    const { mountStepAiSettings } = await import(window.__tovikAssets['/src/ai/step-ai-settings.js']);
    window.__stepAi = await mountStepAiSettings(call, host, { accounts: aiAccountSession(call), workerId: 'w', step: { id: 's1', stepType: 'prepare_message' } });
    host.querySelector('.step-ai-choice').open = true;
  });
}

before(async () => {
  provider = http.createServer((request, response) => {
    const key = request.headers.authorization?.replace(/^Bearer /, '') ?? request.headers['x-api-key'];
    if (key !== goodKey) {
      response.writeHead(401, { 'content-type': 'application/json' });
      response.end(JSON.stringify({ error: { message: 'Incorrect API key provided.', type: 'invalid_request_error', code: 'invalid_api_key' } }));
      return;
    }
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify({ data: [{ id: 'gpt-5.6-luna' }] }));
  });
  await new Promise((resolve) => provider.listen(0, '127.0.0.1', resolve));
  fixture = await pageFixture({ providerOrigin: `http://127.0.0.1:${provider.address().port}` });
  sql("INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','Seller notes','p',1,1);");
  const spare = await fixture.host.invoke('save_openai_provider_configuration', {
    input: { id: null, expectedRevision: null, displayName: 'Spare', apiKey: 'sk-step-wrong' },
  });
  assert.ok(spare.ok, JSON.stringify(spare));
  ({ page, problems } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
  await mount();
});
after(async () => {
  await fixture.close();
  provider.close();
});

const root = '#step-ai-under-test';
const accountOptions = () =>
  page.$$eval(`${root} [name=credentialReference] option`, (items) => items.map((o) => `${o.textContent}${o.disabled ? ' (off)' : ''}`));
const accountStatusIs = (sentence) =>
  page.waitForFunction((expected) => document.querySelector('[data-step-ai-account-status]').textContent === expected, {}, sentence);
const editorOpen = (open) => page.waitForFunction((wanted) => document.getElementById('ai-provider-editor').open === wanted, {}, open);
const focusedLabel = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent);

test('a not-ready account is checked within the step, given a new key, and becomes choosable', async () => {
  assert.deepEqual(await accountOptions(), ['Use default account', 'Spare — unavailable (off)']);
  // The account's controls follow the account list and carry the account in their names.
  await focusNow(page, `${root} [name=credentialReference]`);
  await page.keyboard.press('Tab');
  assert.equal(await focusedLabel(), 'Test connection for Spare');
  assert.ok(await page.$('aria/Replace key for Spare[role="button"]'));
  assert.equal(await text(page, `${root} .step-ai-account-status`), 'Saved, not tested');

  await page.keyboard.press('Enter');
  await accountStatusIs('The provider rejected this key. Replace it in Settings and test the connection.');
  assert.equal(await page.$eval('[data-step-ai-account-status]', (line) => line.dataset.tone), 'error');
  assert.equal(await text(page, `${root} .step-ai-account-status`), 'Invalid credentials');
  assert.equal(await focusedLabel(), 'Test connection for Spare');

  await page.click(`${root} [data-step-ai-replace]`);
  await editorOpen(true);
  assert.equal(await text(page, '#ai-provider-editor-title'), 'Replace API key');
  assert.deepEqual(await page.$eval('#ai-provider-editor [name=kind]', (kind) => [kind.value, kind.disabled]), ['openai', true]);
  assert.equal(await page.$eval('#ai-provider-editor [name=displayName]', (input) => input.value), 'Spare');
  await page.type('#ai-provider-editor [name=apiKey]', goodKey);
  await page.click('[data-ai-editor-save]');
  await editorOpen(false);
  await accountStatusIs('Key saved for Spare. Test the connection before running a task.');
  assert.equal(await text(page, `${root} .step-ai-account-status`), 'Saved, not tested');

  await page.click(`${root} [data-step-ai-test]`);
  await accountStatusIs('Spare is ready. Choose the account you want, then save the step.');
  assert.deepEqual(await accountOptions(), ['Use default account', 'Spare']);
  assert.equal(await page.$(`${root} [data-step-ai-test]`), null);
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'credentialReference');

  const spareId = sql("SELECT id FROM ai_provider_configurations WHERE display_name='Spare'");
  await page.select(`${root} [name=credentialReference]`, spareId);
  assert.equal(await page.evaluate(() => window.__stepAi.save().then(() => 'saved', (failure) => failure.message)), 'saved');
  assert.equal(sql("SELECT credential_reference FROM step_execution_configurations WHERE plan_step_id='s1'"), spareId);
});

test('connecting an account from a step locks the editor to the step\'s provider and adds it to the list', async () => {
  await page.select(`${root} [name=providerId]`, 'anthropic');
  assert.deepEqual(await accountOptions(), ['Use default account']);
  await focusNow(page, `${root} [data-step-ai-connect]`);
  await page.keyboard.press('Enter');
  await editorOpen(true);
  assert.equal(await text(page, '#ai-provider-editor-title'), 'Connect an AI provider');
  assert.deepEqual(await page.$eval('#ai-provider-editor [name=kind]', (kind) => [kind.value, kind.disabled]), ['anthropic', true]);
  assert.equal(await page.$eval('#ai-provider-editor [name=displayName]', (input) => input.value), 'Claude');
  assert.equal(await text(page, '#ai-provider-editor .ai-key-label'), 'Claude workspace API key');

  await page.type('#ai-provider-editor [name=apiKey]', 'sk-step-claude');
  await page.keyboard.press('Enter');
  await editorOpen(false);
  await accountStatusIs('Key saved for Claude. Test the connection before running a task.');
  assert.deepEqual(await accountOptions(), ['Use default account', 'Claude — unavailable (off)']);
  assert.ok(await page.$('aria/Test connection for Claude[role="button"]'));
  assert.equal(sql("SELECT provider_id||' '||status FROM ai_provider_configurations WHERE display_name='Claude'"), 'anthropic not_configured');
  // The user's choice of provider survives the list being read again, and focus is back on the control.
  assert.equal(await page.$eval(`${root} [name=providerId]`, (select) => select.value), 'anthropic');
  await page.waitForFunction(() => document.activeElement?.hasAttribute('data-step-ai-connect'));
});

test('inside the plan editor\'s step dialog the editor opens above the step and gives the focus back to it', async () => {
  const saved = await fixture.host.invoke('save_worker', {
    input: {
      name: 'Ask sellers', purpose: 'Ask', status: 'active', scheduleType: 'manual',
      steps: [{ stepType: 'open_page', label: 'Open the page', configJson: '{"url":"https://example.com/"}', isEnabled: true }],
    },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  // The plan's step becomes a message step, which chooses an AI model.
  sql(`UPDATE responsibility_plan_versions SET plan_json=json_set(plan_json,'$.steps[0].displayType','prepare_message',
    '$.steps[0].configuration',json('{"tone":"friendly","maxDraftsPerRun":3,"allowedTopics":[]}')) WHERE worker_id='${saved.ok.worker.id}'`);
  await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id }), saved.ok.worker.id);
  await page.waitForSelector('[data-plan-edit]');
  await clickNow(page, '[data-plan-edit]');
  await page.waitForSelector('.plan-card.editing [data-plan-open-step]');
  await clickNow(page, '.plan-card.editing [data-plan-open-step]');
  const step = '#plan-step-dialog[open]';
  await page.waitForSelector(`${step} [data-step-ai-connect]`);
  await page.$eval(`${step} .step-ai-choice`, (details) => { details.open = true; });
  await focusNow(page, `${step} [data-step-ai-connect]`);
  await page.keyboard.press('Enter');
  await editorOpen(true);
  assert.deepEqual(await page.$eval('#ai-provider-editor [name=kind]', (kind) => [kind.value, kind.disabled]), ['openai', true]);
  await page.keyboard.press('Escape');
  await editorOpen(false);
  assert.equal(await page.$eval('#plan-step-dialog', (dialog) => dialog.open), true);
  await page.waitForFunction(() => document.activeElement?.matches('#plan-step-dialog [data-step-ai-connect]'));
  await page.keyboard.press('Escape');
  await page.waitForSelector('#plan-step-dialog:not([open])');
  assert.deepEqual(problems, []);
});

test('replacing the key of an account removed after the step was drawn says so within the step', async () => {
  await page.reload();
  await waitForBoot(page);
  await mount();
  await page.select(`${root} [name=providerId]`, 'anthropic');
  const claudeId = sql("SELECT id FROM ai_provider_configurations WHERE display_name='Claude'");
  const revision = Number(sql(`SELECT updated_at FROM ai_provider_configurations WHERE id='${claudeId}'`));
  const removed = await fixture.host.invoke('remove_ai_provider_configuration', { id: claudeId, expectedRevision: revision });
  assert.equal(removed.error, undefined, JSON.stringify(removed));
  await page.click(`${root} [data-step-ai-replace]`);
  await accountStatusIs('This connection was removed. Choose another account in Settings.');
  assert.equal(await page.evaluate(() => document.getElementById('ai-provider-editor')?.open ?? false), false);
  assert.deepEqual(problems, []);
});
