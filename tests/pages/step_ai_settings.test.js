// A step's AI settings as the step dialog mounts them, against the real commands: the
// saved model and billing line, choosing an account, limits and a custom prompt,
// defaults, and an account that disappeared.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

let fixture;
let page;
let problems;

function sql(statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), statement]).toString().trim();
}

before(async () => {
  fixture = await pageFixture();
  sql(`INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','Seller notes','p',1,1);
  INSERT INTO ai_provider_configurations(id,provider_id,display_name,status,enabled,secret_reference,base_url,created_at,updated_at)
    VALUES ('acct_ready','openai','Studio','ready',1,'tovik:1','https://x',1,1),
           ('acct_testing','openai','Spare','testing',1,'tovik:2','https://x',2,1);`);
  ({ page, problems } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => {
  await fixture.close();
});

async function mount(step) {
  await page.evaluate(async (s) => {
    document.getElementById('step-ai-under-test')?.remove();
    const host = document.createElement('div');
    host.id = 'step-ai-under-test';
    document.body.append(host);
    const { call } = await import(window.__tovikAssets['/src/bridge.js']);
    const { aiAccountSession } = await import(window.__tovikAssets['/src/ai/accounts.js']);
    const { mountStepAiSettings } = await import(window.__tovikAssets['/src/ai/step-ai-settings.js']);
    window.__stepAi = await mountStepAiSettings(call, host, { accounts: aiAccountSession(call), workerId: 'w', step: s });
  }, step);
}
const save = () =>
  page.evaluate(async () => {
    try {
      await window.__stepAi.save();
      return 'saved';
    } catch (failure) {
      return failure.message ?? String(failure);
    }
  });
const billing = () => text(page, '#step-ai-under-test .step-ai-billing');
const options = (name) =>
  page.$$eval(`#step-ai-under-test [name=${name}] option`, (items) => items.map((o) => `${o.textContent}${o.disabled ? ' (off)' : ''}`));
const select = async (name, value) => {
  await page.$eval('#step-ai-under-test .step-ai-choice', (details) => { details.open = true; });
  await page.select(`#step-ai-under-test [name=${name}]`, value);
};
const message = { id: 's1', stepType: 'prepare_message', capabilityId: '' };

test('a step without an AI skill says so', async () => {
  await mount({ id: 's0', stepType: 'open_page' });
  assert.equal(await text(page, '#step-ai-under-test .step-ai-none'), 'This step does not use an AI model.');
});

test('choosing an account and limits saves them with the step', async () => {
  await mount(message);
  assert.equal(await text(page, '#step-ai-under-test .step-ai-model'), 'GPT-5.6 Luna');
  assert.equal(await billing(), 'Saving will use the default account for the selected provider.');
  assert.deepEqual(await options('credentialReference'), ['Use default account', 'Studio', 'Spare — unavailable (off)']);
  assert.ok((await options('providerId')).includes('DeepSeek — coming later (off)'));
  assert.ok((await options('modelId')).includes('GPT-5.6 Terra — advanced'));

  await select('credentialReference', 'acct_ready');
  assert.equal(await billing(), 'Save this step to bill Studio.');
  await page.$eval('#step-ai-under-test [name=maxRequestCostUsd]', (input) => {
    input.value = '0.02';
    input.dispatchEvent(new Event('change', { bubbles: true }));
  });
  assert.equal(await save(), 'saved');
  assert.equal(await billing(), 'Billed to Studio');
  assert.equal(sql("SELECT credential_reference||' '||json_extract(budget_policy_json,'$.maxRequestCostUsd') FROM step_execution_configurations"),
    'acct_ready 0.02');

  await select('providerId', 'anthropic');
  assert.deepEqual(await options('modelId'), ['Claude Sonnet 5.5 — advanced']);
  assert.equal(await billing(), 'Connect an AI account before running this step.');
});

test('a custom prompt is saved before the step, and defaults are saved on request', async () => {
  await mount(message);
  await select('promptId', '__new__');
  assert.equal(await save(), 'Add the custom prompt instructions before saving.');
  await page.type('#step-ai-under-test [name=promptBody]', 'Keep it short.');
  assert.equal(await save(), 'saved');
  assert.equal(sql('SELECT prompt_body FROM ai_saved_prompt_versions'), 'Keep it short.');
  assert.equal(sql("SELECT prompt_customization_mode FROM step_execution_configurations WHERE plan_step_id='s1'"), 'custom');
  assert.match((await options('promptId')).join('|'), /Custom step prompt \(version 1\)/);

  await page.click('#step-ai-under-test [data-step-ai-default="account"]');
  await page.waitForFunction(() => document.getElementById('notice').textContent === 'Account default saved.');
  await page.click('#step-ai-under-test [data-step-ai-default="responsibility"]');
  await page.waitForFunction(() => document.getElementById('notice').textContent === 'Task default saved.');
  assert.equal(sql("SELECT group_concat(scope_type||':'||scope_id,',') FROM (SELECT * FROM ai_execution_defaults ORDER BY scope_type)"),
    'account:,responsibility:w');
});

test('the step dialog of the plan editor carries the step\'s AI settings', async () => {
  const saved = await fixture.host.invoke('save_worker', {
    input: {
      name: 'Watch a page', purpose: 'Watch', status: 'active', scheduleType: 'manual',
      steps: [{ stepType: 'open_page', label: 'Open the page', configJson: '{"url":"https://example.com/"}', isEnabled: true }],
    },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id }), saved.ok.worker.id);
  await page.waitForSelector('[data-plan-edit]');
  await page.click('[data-plan-edit]');
  await page.waitForSelector('.plan-card.editing [data-plan-open-step]');
  await page.click('.plan-card.editing [data-plan-open-step]');
  await page.waitForSelector('#plan-step-dialog[open] .step-ai-none');
  assert.equal(await text(page, '#plan-step-dialog .step-ai-none'), 'This step does not use an AI model.');
  assert.equal(await text(page, '#plan-step-dialog [data-step-advanced-summary]'), 'Timing, approvals, and recovery');
  await page.click('[data-plan-step-save]');
  await page.waitForSelector('#plan-step-dialog:not([open])');
});

test('the advanced settings of a step that uses AI name its model choice', async () => {
  const saved = await fixture.host.invoke('save_worker', {
    input: {
      name: 'Seller questions', purpose: 'Asks sellers', status: 'draft', scheduleType: 'manual',
      steps: [
        { stepType: 'create_items', label: 'My listings', configJson: '{"items":[{"title":"Bike","url":"https://example.com/bike"}]}', isEnabled: true },
        { stepType: 'prepare_marketplace_messages', label: 'Prepare seller messages', configJson: '{"maxDraftsPerRun":3}', isEnabled: true },
      ],
    },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id }), saved.ok.worker.id);
  await page.waitForSelector('[data-plan-edit]');
  await page.click('[data-plan-edit]');
  await page.waitForSelector('.plan-card.editing [data-plan-open-step]');
  const opened = await page.$$('.plan-card.editing [data-plan-open-step]');
  await opened[opened.length - 1].click();
  await page.waitForSelector('#plan-step-dialog[open] .step-ai-choice');
  assert.equal(await text(page, '#plan-step-dialog [data-step-advanced-summary]'), 'Timing, approvals, model choice, and recovery');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#plan-step-dialog:not([open])');
});

test('a saved account that disappeared blocks the save until another is chosen', async () => {
  sql("DELETE FROM ai_provider_configurations WHERE id='acct_ready'");
  await mount(message);
  assert.ok((await options('credentialReference')).includes('Selected account unavailable (off)'));
  assert.equal(await billing(), 'Selected account is unavailable. Reconnect it or select another account.');
  assert.equal(await save(), 'Selected account is unavailable. Reconnect it or select another account.');
  await select('credentialReference', '');
  assert.equal(await save(), 'saved');
  assert.equal(sql("SELECT credential_reference IS NULL FROM step_execution_configurations WHERE plan_step_id='s1'"), '1');
  assert.deepEqual(problems, []);
});
