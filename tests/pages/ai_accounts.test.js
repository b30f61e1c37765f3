// Settings → AI accounts: connecting, testing, replacing and removing provider keys,
// against the real commands with a stand-in provider on the loopback interface.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openWorkspace, pageFixture, picture, text, waitForBoot } from './harness.js';

const secretKey = 'sk-page-test-5e1f0a';
let provider;
let seen = [];
let fixture;
let page;

before(async () => {
  provider = http.createServer((request, response) => {
    seen.push({ method: request.method, url: request.url, authorization: request.headers.authorization });
    if (String(request.headers.authorization).includes('refused')) {
      response.writeHead(401, { 'content-type': 'application/json' });
      response.end(JSON.stringify({ error: { message: 'Incorrect API key provided.' } }));
      return;
    }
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
    window.__aiAccounts = aiAccountSession(call);
    await window.__aiAccounts.mountAiAccounts(host);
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

test('an account whose key was refused says so beside its buttons, which cover none of its words', async () => {
  await page.click('[data-ai-add]');
  await page.waitForFunction(() => document.getElementById('ai-provider-editor').open);
  await page.$eval('#ai-provider-editor [name=displayName]', (input) => {
    input.value = 'Old key';
  });
  await page.type('#ai-provider-editor [name=apiKey]', 'sk-refused-key');
  await page.click('[data-ai-editor-save]');
  await noticeIs('Key saved for Old key. Test the connection before running a task.');
  const row = await page.$$eval('.ai-account', (items) => items.findIndex((item) => item.querySelector('.ai-account-name').textContent === 'Old key'));
  const account = `.ai-account:nth-child(${row + 1})`;
  await page.click(`${account} [data-ai-test]`);
  await page.waitForSelector(`${account} .ai-account-help`);
  assert.equal(await text(page, `${account} .ai-account-help`), 'The provider rejected this key. Replace it in Settings and test the connection.');
  for (const [width, height] of [[1440, 940], [1100, 760]]) {
    await page.setViewport({ width, height });
    const overlaps = await page.$eval(account, (item) => {
      const box = (node) => {
        const range = document.createRange();
        range.selectNodeContents(node);
        return range.getBoundingClientRect();
      };
      const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      const words = ['.ai-account-name', '.ai-account-kind', '.ai-account-status', '.ai-account-help'].map((selector) => [selector, box(item.querySelector(selector))]);
      const buttons = [...item.querySelectorAll('.ai-account-actions .btn')].map((button) => [button.textContent, button.getBoundingClientRect()]);
      // Beside the words, never dropped under the account's initial nor drawn over a word.
      const wordsStart = box(item.querySelector('.ai-account-name')).left;
      return buttons.flatMap(([label, button]) => [
        ...words.filter(([, text]) => meet(button, text)).map(([selector]) => `${label} over ${selector}`),
        ...(button.left < wordsStart ? [`${label} left of the words`] : []),
      ]);
    });
    assert.deepEqual(overlaps, [], `${width}×${height}`);
  }
  await page.$eval(account, (item) => item.scrollIntoView());
  await picture(page, 'ai-account-refused-key');
  await page.setViewport({ width: 1280, height: 820 });
  await page.click(`${account} [data-ai-menu] > summary`);
  await page.click(`${account} [data-ai-remove]`);
  await page.waitForFunction(() => document.getElementById('confirm-dialog').open);
  await page.click('#confirm-dialog [data-confirm-accept]');
  await noticeIs('Old key connection removed.');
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

test('the editor tells how subscription credits relate to API use and opens the provider’s guide', async () => {
  await page.click('[data-ai-add]');
  await page.waitForFunction(() => document.getElementById('ai-provider-editor').open);
  const credits = '#ai-provider-editor [data-ai-provider-credits]';
  const shown = {};
  for (const kind of ['openai', 'google', 'anthropic']) {
    await page.select('#ai-provider-editor [name=kind]', kind);
    shown[kind] = await text(page, credits);
  }
  await picture(page, 'ai-provider-editor-credits');
  assert.equal(await text(page, '#ai-provider-editor .ai-provider-credits h3'), 'Using subscription credits');
  assert.equal(new Set(Object.values(shown)).size, 3);
  assert.match(shown.anthropic, /Claude subscription does not pay for API calls/);
  await page.evaluate(() => {
    window.__openedOutside = [];
    const original = window.webkit.messageHandlers.tovik.postMessage.bind(window.webkit.messageHandlers.tovik);
    window.webkit.messageHandlers.tovik.postMessage = (message) => {
      if (message.cmd === 'open_external') {
        window.__openedOutside.push(message.args.url);
        return Promise.resolve(JSON.stringify({ ok: null }));
      }
      return original(message);
    };
  });
  await page.click('#ai-provider-editor [data-ai-provider-guide]');
  await page.waitForFunction(() => window.__openedOutside.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__openedOutside), ['https://docs.anthropic.com/en/api/getting-started']);
  assert.equal(await text(page, '#ai-provider-editor [data-ai-provider-guide]'), 'Open provider guide ↗');
  await page.click('[data-ai-editor-cancel]');
});

test('removing asks first and then deletes the account', async () => {
  await page.click('[data-ai-menu] > summary');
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


function sql(statement) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), statement]);
}

test('an account’s spending and limits are saved, read again, and the account is disabled and enabled', async () => {
  const saved = await fixture.host.invoke('save_google_provider_configuration', {
    input: { id: null, expectedRevision: null, displayName: 'Gemini <studio>', apiKey: 'gm-page-test' },
  });
  const id = saved.ok.id;
  const now = Date.now();
  sql(`INSERT INTO media_cost_reservations(id,provider_id,credential_reference,media_type,model_id,request_fingerprint,
    estimated_cost_usd,daily_limit_usd,monthly_limit_usd,created_at,updated_at) VALUES
    ('reserve-recent','google','${id}','image','gpt-image-2','f1',1.25,50,500,${now - 3600000},${now}),
    ('reserve-older','google','${id}','image','gpt-image-2','f2',2.5,50,500,${now - 3 * 86400000},${now})`);
  await page.evaluate(async () => {
    await window.__aiAccounts.reloadAccounts();
    await window.__aiAccounts.reloadUsage();
  });
  const usage = `[data-ai-usage="${id}"]`;
  const totals = () => page.$$eval(`${usage} .ai-usage-totals li`, (items) => items.map((item) => item.textContent.replace(/\s+/g, ' ').trim()));
  const limitsShown = () =>
    page.$$eval(`${usage} [data-ai-limit]`, (rows) =>
      rows.map((row) => [row.dataset.aiLimit, row.querySelector('[data-ai-limit-none]').checked ? 'none' : row.querySelector('[data-ai-limit-amount]').value]));
  assert.equal(await text(page, `${usage} [data-ai-usage-committed]`), '$3.75 committed in 30 days');
  assert.equal(await text(page, `${usage} [data-ai-usage-limit]`), 'Limit $500.00 in 30 days');
  assert.deepEqual(await totals(), ['24 hours $1.25 1 call', '7 days $3.75 2 calls', '30 days $3.75 2 calls']);
  // A Google account starts from the lower media ceilings.
  assert.deepEqual(await limitsShown(), [['daily', '50'], ['weekly', '250'], ['monthly', '500']]);

  await page.click(`${usage} .ai-usage-details > summary`);
  await page.$eval(`[data-ai-account="${id}"]`, (row) => row.scrollIntoView());
  await picture(page, 'ai-account-usage');
  const setLimit = async (key, value) => {
    const row = `${usage} [data-ai-limit="${key}"]`;
    const none = await page.$eval(`${row} [data-ai-limit-none]`, (box) => box.checked);
    if ((value === 'none') !== none) await page.click(`${row} [data-ai-limit-none]`);
    if (value !== 'none') {
      await page.$eval(`${row} [data-ai-limit-amount]`, (input, typed) => { input.value = typed; }, value);
    }
  };
  const cases = [
    {
      name: 'a 24-hour limit above the 7-day one is refused and nothing changes',
      limits: { daily: '300', weekly: '250', monthly: '500' },
      notice: 'Choose valid account limits. Select No limit for any window you do not want capped.',
      shown: [['daily', '300'], ['weekly', '250'], ['monthly', '500']],
      stored: { daily: { mode: 'limited', amount: 50 }, weekly: { mode: 'limited', amount: 250 }, monthly: { mode: 'limited', amount: 500 } },
      line: 'Limit $500.00 in 30 days',
    },
    {
      name: 'new amounts are saved and read back',
      limits: { daily: '20', weekly: '80', monthly: '120' },
      notice: 'Account guardrails saved.',
      shown: [['daily', '20'], ['weekly', '80'], ['monthly', '120']],
      stored: { daily: { mode: 'limited', amount: 20 }, weekly: { mode: 'limited', amount: 80 }, monthly: { mode: 'limited', amount: 120 } },
      line: 'Limit $120.00 in 30 days',
    },
    {
      name: 'no 30-day cap is saved as unlimited',
      limits: { daily: '20', weekly: 'none', monthly: 'none' },
      notice: 'Account guardrails saved.',
      shown: [['daily', '20'], ['weekly', 'none'], ['monthly', 'none']],
      stored: { daily: { mode: 'limited', amount: 20 }, weekly: { mode: 'unlimited' }, monthly: { mode: 'unlimited' } },
      line: 'No account spending limit',
    },
  ];
  for (const row of cases) {
    for (const [key, value] of Object.entries(row.limits)) await setLimit(key, value);
    await page.evaluate(() => { document.getElementById('notice').textContent = ''; });
    await page.click(`${usage} form[data-ai-limits] button[type=submit]`);
    await noticeIs(row.notice);
    if (row.notice === 'Account guardrails saved.') assert.deepEqual(await limitsShown(), row.shown, row.name);
    const summaries = (await fixture.host.invoke('list_media_usage_summaries')).ok;
    assert.deepEqual(summaries.find((summary) => summary.credentialReference === id).limits, row.stored, row.name);
    assert.equal(await text(page, `${usage} [data-ai-usage-limit]`), row.line, row.name);
    // The limits stay open to be changed again.
    assert.equal(await page.$eval(`${usage} .ai-usage-details`, (details) => details.open), true, row.name);
  }

  const status = () => text(page, `[data-ai-account="${id}"] .ai-account-status`);
  for (const [item, notice, shown, enabled] of [
    ['Disable', 'AI connection disabled.', 'Disabled', false],
    ['Enable', 'AI connection enabled.', 'Saved, not tested', true],
  ]) {
    await page.click(`[data-ai-menu="${id}"] > summary`);
    assert.equal(await text(page, `[data-ai-enable="${id}"]`), item);
    await page.click(`[data-ai-enable="${id}"]`);
    await noticeIs(notice);
    await page.waitForFunction((selector, expected) => document.querySelector(selector)?.textContent === expected, {},
      `[data-ai-account="${id}"] .ai-account-status`, shown);
    assert.equal(await status(), shown);
    const listed = (await fixture.host.invoke('list_ai_provider_configurations')).ok;
    assert.equal(listed.find((account) => account.id === id).enabled, enabled);
    assert.equal(await page.$eval(`[data-ai-account="${id}"] [data-ai-test]`, (button) => button.disabled), !enabled);
  }
});
