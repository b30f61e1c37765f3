// Settings → AI accounts: connecting, testing, replacing and removing provider keys,
// against the real commands with a stand-in provider on the loopback interface.

import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, test } from 'node:test';

import { openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

const secretKey = 'sk-page-test-5e1f0a';
let provider;
let seen = [];
let fixture;
let page;

before(async () => {
  provider = http.createServer((request, response) => {
    seen.push({ method: request.method, url: request.url, authorization: request.headers.authorization });
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify({ data: [{ id: 'gpt-5.6-terra' }] }));
  });
  await new Promise((resolve) => provider.listen(0, '127.0.0.1', resolve));
  fixture = await pageFixture({ providerOrigin: `http://127.0.0.1:${provider.address().port}` });
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
  await page.evaluate(async () => {
    const host = document.createElement('div');
    host.id = 'ai-accounts-under-test';
    document.body.append(host);
    const { call } = await import(window.__tovikAssets['/src/bridge.js']);
    const { aiAccountSession } = await import(window.__tovikAssets['/src/ai/accounts.js']);
    await aiAccountSession(call).mountAiAccounts(host);
  });
});
after(async () => {
  await fixture.close();
  provider.close();
});

const rows = () => page.$$eval('.ai-account', (items) => items.map((item) => item.querySelector('.ai-account-status').textContent));
const noticeIs = (message) =>
  page.waitForFunction((expected) => document.getElementById('notice').textContent === expected, {}, message);

test('an account is added through the editor, tested, and its key is never kept in the page', async () => {
  assert.equal(await text(page, '.ai-account-empty'), 'No AI accounts are connected yet.');
  await page.click('[data-ai-add]');
  await page.waitForFunction(() => document.getElementById('ai-provider-editor').open);
  assert.equal(await text(page, '#ai-provider-editor-title'), 'Connect an AI provider');
  assert.equal(await page.$eval('#ai-provider-editor [name=displayName]', (input) => input.value), 'OpenAI');

  // Another kind replaces a default name and clears the key.
  await page.type('#ai-provider-editor [name=apiKey]', 'typed-then-dropped');
  await page.select('#ai-provider-editor [name=kind]', 'anthropic');
  assert.equal(await page.$eval('#ai-provider-editor [name=displayName]', (input) => input.value), 'Claude');
  assert.equal(await page.$eval('#ai-provider-editor [name=apiKey]', (input) => input.value), '');
  assert.equal(await text(page, '#ai-provider-editor .ai-key-label'), 'Claude workspace API key');
  await page.select('#ai-provider-editor [name=kind]', 'openai');

  await page.$eval('#ai-provider-editor [name=displayName]', (input) => {
    input.value = 'Studio <OpenAI>';
  });
  await page.type('#ai-provider-editor [name=apiKey]', secretKey);
  await page.click('[data-ai-editor-save]');
  await noticeIs('Key saved for Studio <OpenAI>. Test the connection before running a task.');
  assert.equal(await page.$eval('#ai-provider-editor', (dialog) => dialog.open), false);
  assert.deepEqual(await rows(), ['Saved, not tested']);
  assert.equal(await text(page, '.ai-account-name'), 'Studio <OpenAI>');

  await page.click('[data-ai-test]');
  await noticeIs('Studio <OpenAI> can access the provider’s model list.');
  assert.deepEqual(await rows(), ['Ready']);
  assert.equal(seen.at(-1).url, '/v1/models');
  assert.equal(seen.at(-1).authorization, `Bearer ${secretKey}`);

  const pageHoldsKey = await page.evaluate(
    (key) => document.documentElement.outerHTML.includes(key) || [...document.querySelectorAll('input')].some((i) => i.value === key),
    secretKey,
  );
  assert.equal(pageHoldsKey, false);
});

test('replacing a key locks the kind, and closing the dialog by Escape drops the typed key', async () => {
  await page.click('[data-ai-replace]');
  await page.waitForFunction(() => document.getElementById('ai-provider-editor').open);
  assert.equal(await text(page, '#ai-provider-editor-title'), 'Replace API key');
  assert.equal(await page.$eval('#ai-provider-editor [name=kind]', (select) => select.disabled), true);
  await page.type('#ai-provider-editor [name=apiKey]', 'sk-half-typed');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('ai-provider-editor').open);
  assert.equal(await page.$eval('#ai-provider-editor [name=apiKey]', (input) => input.value), '');
});

test('a failed save stays in the dialog with the system’s sentence', async () => {
  await page.click('[data-ai-add]');
  await page.waitForFunction(() => document.getElementById('ai-provider-editor').open);
  await page.type('#ai-provider-editor [name=apiKey]', '   ');
  await page.click('[data-ai-editor-save]');
  await page.waitForFunction(() => !document.querySelector('#ai-provider-editor .ai-provider-error').hidden);
  assert.equal(await text(page, '#ai-provider-editor .ai-provider-error'), 'Enter an API key for this connection.');
  assert.equal(await page.$eval('#ai-provider-editor', (dialog) => dialog.open), true);
  await page.click('[data-ai-editor-cancel]');
});

test('removing asks first and then deletes the account', async () => {
  await page.click('[data-ai-remove]');
  await page.waitForFunction(() => document.getElementById('confirm-dialog').open);
  assert.equal(await text(page, '#confirm-dialog-title'), 'Remove “Studio <OpenAI>”?');
  await page.click('#confirm-dialog [data-confirm-accept]');
  await noticeIs('Studio <OpenAI> connection removed.');
  assert.equal(await text(page, '.ai-account-empty'), 'No AI accounts are connected yet.');
  const listed = await fixture.host.invoke('list_ai_provider_configurations');
  assert.deepEqual(listed, { ok: [] });
});

test('under the accounts, the own-agent section connects an agent and lists its recurring links', async () => {
  const section = '#ai-accounts-under-test .ai-agent-access';
  assert.equal(await text(page, `${section} .section-note`),
    'Use your own agent to draft tasks or suggest an answer when a Worker pauses.');
  await page.$eval(`${section} agent-connection details`, (details) => { details.open = true; });
  await page.waitForFunction((selector) => document.querySelector(selector).value.includes('--mcp'), {},
    `${section} [data-agent-config]`);
  const config = JSON.parse(await page.$eval(`${section} [data-agent-config]`, (field) => field.value));
  assert.deepEqual(config.mcpServers.tovik.args, ['--mcp']);

  await page.$eval(`${section} agent-question-links details`, (details) => { details.open = true; });
  await page.waitForFunction((selector) => document.querySelector(selector).textContent.startsWith('No active links'), {},
    `${section} [data-agent-links-status]`);
  assert.equal(await text(page, `${section} [data-agent-links-status]`),
    'No active links. Connect a recurring question from a task that needs an answer.');
});
