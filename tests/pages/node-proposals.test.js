// "Describe it" in the step dialog and in the custom node builder, against the real
// commands with a stand-in OpenAI on the loopback interface: the modes by keyboard, the
// refusals and error states, the clarification, and a proposal that fills the form and is
// saved only by the dialog's own save.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { focusNow, openTaskPage, pageFixture, text } from './harness.js';

// What the stand-in answers next: an HTTP status and the model's structured output.
let reply = { status: 200, output: {} };
let provider;
let fixture;

function sql(statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), statement]).toString().trim();
}

before(async () => {
  provider = http.createServer((request, response) => {
    request.resume();
    request.on('end', () => {
      response.writeHead(reply.status, { 'content-type': 'application/json' });
      response.end(
        reply.status === 200
          ? JSON.stringify({
              id: 'resp_1',
              output: [{ type: 'message', content: [{ type: 'output_text', text: JSON.stringify(reply.output) }] }],
              usage: { input_tokens: 90, output_tokens: 30, cost_usd: 0.0001 },
            })
          : JSON.stringify({ error: { code: 'insufficient_quota' } }),
      );
    });
  });
  await new Promise((resolve) => provider.listen(0, '127.0.0.1', resolve));
  fixture = await pageFixture({ providerOrigin: `http://127.0.0.1:${provider.address().port}` });
  const saved = await fixture.host.invoke('save_openai_provider_configuration', { input: { apiKey: 'sk-page-node-proposals' } });
  assert.ok(!Object.hasOwn(saved, 'error'), JSON.stringify(saved));
  sql("UPDATE ai_provider_configurations SET status='ready'");
});
after(async () => {
  await fixture.close();
  provider.close();
});

const step = (stepType, label, config) => ({ stepType, label, configJson: JSON.stringify(config), isEnabled: true });

async function saveTask(name) {
  const answer = await fixture.host.invoke('save_worker', {
    input: {
      name,
      purpose: 'Watch a page',
      status: 'active',
      scheduleType: 'manual',
      steps: [
        step('open_page', 'Open the page', { url: 'https://example.com/' }),
        step('extract_links', 'Collect links', { selector: 'a', maxItems: 20 }),
        step('save_result', 'Save links', {}),
        step('capture_screenshot', 'Keep a screenshot', {}),
      ],
    },
  });
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.ok.worker.id;
}

function openTask(id) {
  return openTaskPage(fixture, id);
}

async function openStep(page, title) {
  await page.evaluate((wanted) => {
    [...document.querySelectorAll('.plan-map [data-plan-open-step]')].find((card) => card.textContent.includes(wanted)).click();
  }, title);
  await page.waitForSelector('#plan-step-dialog[open] [data-node-form]');
  // A person acts once the dialog stands ready, its first focus given (30 ms after it opens):
  // a key pressed before that could meet the step's name field instead of the control the
  // browser focused at the opening.
  await page.waitForFunction(() => document.activeElement?.matches('#plan-step-dialog [data-initial-focus]'));
}

// Presses a control by the keyboard: focus, then Enter.
async function pressByKeyboard(page, selector) {
  await focusNow(page, selector);
  await page.keyboard.press('Enter');
}

async function typeInto(page, selector, value) {
  await page.$eval(selector, (input) => {
    input.value = '';
  });
  await page.type(selector, value);
}

const callsOf = (page, cmd) => page.evaluate((name) => window.__tovikTest.calls.filter((c) => c.cmd === name), cmd);

// Waits for the `count`-th answer of `cmd` and for the page to have drawn it: the button
// that asked stays disabled until then.
async function answered(page, cmd, count) {
  await page.waitForFunction(
    (name, n) =>
      window.__tovikTest.calls.filter((c) => c.cmd === name && c.reply).length >= n &&
      !document.querySelector('[data-step-describe-submit][disabled], [data-custom-describe-submit][disabled]'),
    {},
    cmd,
    count,
  );
}

const settingsChange = (key, value) => ({
  field_key: key,
  string_value: typeof value === 'string' ? value : null,
  number_value: typeof value === 'number' ? value : null,
  boolean_value: null,
  string_values: [],
});

const nodeOutput = (changes) => ({
  title: 'Open the sale',
  function_type: 'open_page',
  node_type: 'website',
  url: 'https://example.com/sale',
  selector: null,
  text: null,
  milliseconds: null,
  amount: null,
  signed_out_selector: null,
  recovery_message: null,
  result_title: null,
  content: null,
  source_url: null,
  needs_clarification: false,
  clarification_question: null,
  explanation: 'Opens the sale page you named.',
  ...changes,
});

describe('step dialog', () => {
  test('describing a change proposes it by keyboard, fills the form and saves only with the step', async () => {
    const id = await saveTask('Describe a change');
    const { page, problems } = await openTask(id);
    await openStep(page, 'Collect links');
    const pressed = () => page.$$eval('#plan-step-dialog [data-step-mode]', (all) => all.map((b) => [b.textContent, b.getAttribute('aria-pressed')]));
    assert.deepEqual(await pressed(), [['Describe it', 'false'], ['Guide me', 'true'], ['Configure', 'false']]);
    await pressByKeyboard(page, '#plan-step-dialog [data-step-mode="describe"]');
    assert.equal(await page.$eval('[data-step-fields]', (fields) => fields.hidden), true);
    assert.equal(await page.$eval('[data-step-describe]', (panel) => panel.hidden), false);
    assert.equal(await page.$eval('[data-step-describe-text]', (area) => area.maxLength), 1200);

    // Nothing to describe yet.
    await pressByKeyboard(page, '[data-step-describe-submit]');
    assert.equal(await text(page, '[data-plan-step-error]'), 'Describe the change you want Tovik to make.');
    assert.equal((await callsOf(page, 'propose_node_settings_changes')).length, 0);

    // A provider out of quota: its first validation issue is the sentence.
    reply = { status: 429 };
    await typeInto(page, '[data-step-describe-text]', 'Keep forty links and wait for the list');
    await pressByKeyboard(page, '[data-step-describe-submit]');
    await answered(page, 'propose_node_settings_changes', 1);
    const [refused] = await callsOf(page, 'propose_node_settings_changes');
    assert.equal(refused.reply.ok.errorCategory, 'provider_quota');
    assert.equal(await text(page, '[data-plan-step-error]'), refused.reply.ok.validation.issues[0].message);
    // The element selector is chosen on the page, so it is not offered.
    assert.equal(refused.args.input.stepType, 'custom_action');
    const offered = refused.args.input.editableFields;
    assert.deepEqual(offered.find((f) => f.key === 'maxItems'), { key: 'maxItems', label: 'Maximum items', fieldType: 'number', options: [], currentValue: 20 });
    assert.equal(offered.find((f) => f.key === 'expectedPageUrl')?.fieldType, 'url');
    assert.equal(offered.some((f) => f.key === 'selector'), false);

    // One detail is missing.
    reply = { status: 200, output: { title: null, changes: [], needs_clarification: true, clarification_question: 'Which element marks the list as ready?', explanation: 'Needs the element.' } };
    await pressByKeyboard(page, '[data-step-describe-submit]');
    await answered(page, 'propose_node_settings_changes', 2);
    assert.equal(await text(page, '[data-proposal-clarification] strong'), 'One detail is missing');
    assert.equal(await text(page, '[data-proposal-clarification] p'), 'Which element marks the list as ready?');
    assert.equal(await text(page, '[data-plan-step-error]'), '');

    // An accepted proposal fills the form and shows it for review in "Guide me".
    reply = {
      status: 200,
      output: { title: null, changes: [settingsChange('maxItems', 40), settingsChange('expectedPageUrl', 'https://example.com/list')], needs_clarification: false, clarification_question: null, explanation: 'Keeps forty links once the list is ready.' },
    };
    await pressByKeyboard(page, '[data-step-describe-submit]');
    await answered(page, 'propose_node_settings_changes', 3);
    assert.deepEqual(await pressed(), [['Describe it', 'false'], ['Guide me', 'true'], ['Configure', 'false']]);
    assert.equal(await text(page, '[data-step-proposal] strong'), 'Changes ready to review');
    assert.equal(await text(page, '[data-step-proposal-explanation]'), 'Keeps forty links once the list is ready.');
    await page.waitForFunction(() => document.activeElement?.matches('[data-step-proposal]'), { timeout: 5000 });
    assert.equal(await page.$eval('#node-field-maxItems', (input) => input.value), '40');
    assert.equal(await page.$eval('#node-field-expectedPageUrl', (input) => input.value), 'https://example.com/list');
    assert.equal((await callsOf(page, 'activate_plan_draft')).length + (await callsOf(page, 'save_plan_draft')).length, 0);
    const stored = () => fixture.host.invoke('get_worker', { id }).then((answer) => answer.ok.plan.plan.steps.find((s) => s.title === 'Collect links').configuration.functionConfig);
    assert.equal((await stored()).maxItems, 20);

    // The dialog's own save applies it.
    await page.click('[data-plan-step-save]');
    await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]'));
    assert.equal((await stored()).maxItems, 40);
    assert.equal((await stored()).expectedPageUrl, 'https://example.com/list');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a step without editable settings refuses, and Escape closes the dialog', async () => {
    const id = await saveTask('Nothing to describe');
    const { page, problems } = await openTask(id);
    await openStep(page, 'Keep a screenshot');
    await page.click('[data-step-mode="describe"]');
    await typeInto(page, '[data-step-describe-text]', 'Save it twice');
    await page.click('[data-step-describe-submit]');
    assert.equal(await text(page, '[data-plan-step-error]'), 'This node has no settings Tovik can safely change from a description yet.');
    assert.equal((await callsOf(page, 'propose_node_settings_changes')).length, 0);
    await focusNow(page, '[data-step-describe-text]');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]'));
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('custom node builder', () => {
  async function openBuilder(page) {
    await page.evaluate(() => [...document.querySelectorAll('.plan-insert')].at(-1).click());
    await page.waitForSelector('[data-plan-custom-builder]');
    await page.click('[data-plan-custom-builder]');
    await page.waitForSelector('#custom-node-dialog[open] [data-custom-mode="describe"]');
  }

  test('a described node is proposed, reviewed in its set-up and added only with "Add node"', async () => {
    const id = await saveTask('Describe a node');
    const { page, problems } = await openTask(id);
    await openBuilder(page);
    await pressByKeyboard(page, '#custom-node-dialog [data-custom-mode="describe"]');
    await page.waitForSelector('[data-custom-description]');
    // The builder redraws before it puts focus back on the chosen mode, so wait for it.
    await page.waitForFunction(() => document.activeElement?.dataset.customMode === 'describe', { timeout: 5000 });
    assert.equal(await text(page, '#custom-node-dialog label .section-title'), 'What should this one node do?');
    assert.equal(await text(page, '#custom-describe-help'), 'Describe a single action. Tovik will turn it into a typed proposal for you to review.');
    assert.equal(await page.$eval('[data-custom-describe-submit]', (b) => b.textContent), 'Build my node');
    assert.equal(await page.$$eval('[data-custom-add]', (all) => all.length), 0);

    await pressByKeyboard(page, '[data-custom-describe-submit]');
    assert.equal(await text(page, '[data-custom-error]'), 'Describe the one action this node should handle.');

    // While the proposal is built the button says so; the provider's failure is then shown.
    reply = { status: 429 };
    await typeInto(page, '[data-custom-description]', 'Open the sale page');
    await page.evaluate(() => window.__tovikTest.hold('propose_node_from_description'));
    await page.click('[data-custom-describe-submit]');
    await page.waitForFunction(() => window.__tovikTest.heldCount('propose_node_from_description') === 1);
    assert.equal(await page.$eval('[data-custom-describe-submit]', (b) => [b.textContent, b.disabled].join()), 'Building a proposal…,true');
    await page.evaluate(() => window.__tovikTest.release('propose_node_from_description'));
    await answered(page, 'propose_node_from_description', 1);
    const [failed] = await callsOf(page, 'propose_node_from_description');
    assert.equal(await text(page, '[data-custom-error]'), failed.reply.ok.validation.issues[0].message);
    assert.deepEqual(failed.args.input.availableFunctions.length, 10);
    assert.equal(await page.$eval('[data-custom-description]', (area) => area.value), 'Open the sale page');

    // A clarification without its question asks for one more detail.
    reply = { status: 200, output: nodeOutput({ needs_clarification: true, clarification_question: null }) };
    await page.click('[data-custom-describe-submit]');
    await answered(page, 'propose_node_from_description', 2);
    assert.equal(await text(page, '[data-proposal-clarification] strong'), 'One detail is missing');
    assert.equal(await text(page, '[data-proposal-clarification] p'), 'Add one more detail so Tovik does not have to guess.');

    // The proposal opens the guided set-up of its function, filled in.
    reply = { status: 200, output: nodeOutput({}) };
    await page.click('[data-custom-describe-submit]');
    await answered(page, 'propose_node_from_description', 3);
    await page.waitForSelector('[data-custom-proposal]');
    assert.equal(await text(page, '[data-custom-proposal] strong'), 'Proposal ready to review');
    assert.equal(await text(page, '[data-custom-proposal] p'), 'Opens the sale page you named.');
    await page.waitForFunction(() => document.activeElement?.matches('[data-custom-proposal]'), { timeout: 5000 });
    assert.equal(await page.$eval('[name="node-name"]', (input) => input.value), 'Open the sale');
    assert.equal(await page.$eval('#custom-node-dialog #node-field-url', (input) => input.value), 'https://example.com/sale');
    assert.equal((await callsOf(page, 'build_custom_plan_step')).length, 0);

    await page.click('[data-custom-add]');
    await page.waitForFunction(() => !document.querySelector('#custom-node-dialog[open]'));
    const [built] = await callsOf(page, 'build_custom_plan_step');
    assert.equal(built.args.input.builderMode, 'describe');
    assert.equal(built.args.input.functionType, 'open_page');
    assert.deepEqual(built.args.input.functionConfig, { url: 'https://example.com/sale' });
    assert.equal(await text(page, '[data-plan-status]'), 'Added “Open the sale”.');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a function that is not offered is refused, and Escape closes the builder', async () => {
    const id = await saveTask('Refused node');
    const { page, problems } = await openTask(id);
    await openBuilder(page);
    await page.click('[data-custom-mode="describe"]');
    await page.waitForSelector('[data-custom-description]');
    reply = { status: 200, output: nodeOutput({ function_type: 'submit_form' }) };
    await typeInto(page, '[data-custom-description]', 'Submit the order form');
    await page.click('[data-custom-describe-submit]');
    await answered(page, 'propose_node_from_description', 1);
    assert.equal(await text(page, '[data-custom-error]'), 'That action is not available as a production node yet.');
    await focusNow(page, '[data-custom-description]');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('#custom-node-dialog[open]'));
    assert.equal((await callsOf(page, 'build_custom_plan_step')).length, 0);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
