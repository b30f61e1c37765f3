// The step dialog's settings forms, its timing, approval and recovery settings, the custom
// node builder, and reordering by drag and drop and by the keyboard, against the real
// dispatcher.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openTaskPage, pageFixture, text } from './harness.js';

let fixture;
before(async () => {
  fixture = await pageFixture();
});
after(async () => fixture.close());

const step = (stepType, label, config) => ({ stepType, label, configJson: JSON.stringify(config), isEnabled: true });

const pageSteps = [
  step('open_page', 'Open the page', { url: 'https://example.com/' }),
  step('extract_links', 'Collect links', { selector: 'a', maxItems: 20 }),
];

async function saveTask(name, steps) {
  const answer = await fixture.host.invoke('save_worker', {
    input: { name, purpose: 'Watch a page', status: 'active', scheduleType: 'manual', steps },
  });
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.ok.worker.id;
}

function openTask(id) {
  return openTaskPage(fixture, id);
}

async function storedSteps(id) {
  const plan = (await fixture.host.invoke('get_worker', { id })).ok.plan.plan;
  return [...plan.steps].sort((a, b) => a.order - b.order);
}

// Opens the step titled `title` from the task map (a single-step commit).
async function openStep(page, title) {
  await page.evaluate((wanted) => {
    [...document.querySelectorAll('.plan-map [data-plan-open-step]')].find((card) => card.textContent.includes(wanted)).click();
  }, title);
  await page.waitForSelector('#plan-step-dialog[open] [data-node-form]');
}

const stepError = (page) => text(page, '[data-plan-step-error]');

async function setField(page, selector, value) {
  await page.$eval(
    selector,
    (input, next) => {
      input.value = next;
    },
    value,
  );
}

describe('node settings forms', () => {
  test('a filter step’s rules refuse incomplete rows and keep at least one, then save with the plan', async () => {
    const id = await saveTask('Filter links', [
      ...pageSteps,
      step('filter_items', 'Keep matching links', { rules: [{ field: 'title', operator: 'contains', value: 'chair' }], matchMode: 'all' }),
    ]);
    const { page, problems } = await openTask(id);
    await openStep(page, 'Keep matching links');
    assert.equal(
      await text(page, '#plan-step-dialog [data-node-form] > .section-note'),
      'Keep only items that match exact, readable rules. Tovik never interprets these as code.',
    );
    assert.equal(await page.$eval('[data-rule-value]', (input) => input.value), 'chair');

    await page.click('[data-node-row-remove]');
    assert.equal(await text(page, '[data-node-row-error]'), 'Keep at least one filter rule.');

    await page.click('[data-node-row-add="rules"]');
    assert.equal(await page.$$eval('[data-rule-row]', (rows) => rows.length), 2);
    await page.click('[data-plan-step-save]');
    assert.equal(await stepError(page), 'Complete each filter rule or remove it.');

    // "is present" needs no value.
    await page.$$eval('[data-rule-operator]', (selects) => {
      const last = selects.at(-1);
      last.value = 'exists';
      last.dispatchEvent(new Event('change', { bubbles: true }));
    });
    assert.equal(await page.$$eval('[data-rule-value-field]', (fields) => fields.at(-1).hidden), true);
    await page.click('input[name="node-field-matchMode"][value="any"]');
    await page.click('[data-plan-step-save]');
    await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]'));
    assert.equal(await text(page, '#notice'), 'Plan changes saved. They will apply the next time this task starts.');

    const filter = (await storedSteps(id)).find((s) => s.displayType === 'filter_items');
    assert.deepEqual(filter.configuration.rules, [
      { field: 'title', operator: 'contains', value: 'chair' },
      { field: 'title', operator: 'exists' },
    ]);
    assert.equal(filter.configuration.matchMode, 'any');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('bounds, required answers and the separate schedule give their sentences', async () => {
    const id = await saveTask('Limit links', [...pageSteps, step('limit_items', 'Keep a few', { maximum: 10 })]);
    const { page } = await openTask(id);
    await openStep(page, 'Keep a few');
    const cases = [
      ['', 'Answer “How many items should continue?” before saving.'],
      ['0', 'Answer “How many items should continue?” with a whole number from 1 to 10,000.'],
      ['10001', 'Answer “How many items should continue?” with a whole number from 1 to 10,000.'],
      ['2.5', 'Answer “How many items should continue?” with a whole number from 1 to 10,000.'],
    ];
    for (const [value, sentence] of cases) {
      await setField(page, '#node-field-maximum', value);
      await page.click('[data-plan-step-save]');
      assert.equal(await stepError(page), sentence, `maximum ${JSON.stringify(value)}`);
    }
    await setField(page, '#node-field-maximum', '5');

    await setField(page, '#plan-step-dialog input[name="title"]', '  ');
    await page.click('[data-plan-step-save]');
    assert.equal(await stepError(page), 'Give this step a name.');
    await setField(page, '#plan-step-dialog input[name="title"]', 'Keep five');

    // Configure opens the advanced settings; a weekly separate schedule needs a day.
    await page.click('[data-step-mode="configure"]');
    assert.equal(await page.$eval('[data-step-advanced]', (d) => d.open), true);
    assert.equal(await page.$eval('[data-step-mode="configure"]', (b) => b.getAttribute('aria-pressed')), 'true');
    await page.click('input[name="step-timing"][value="separate_schedule"]');
    await page.select('[data-step-schedule-type]', 'weekly');
    await page.$$eval('[data-step-weekday]', (boxes) => boxes.forEach((box) => (box.checked = false)));
    await page.click('[data-plan-step-save]');
    assert.equal(await stepError(page), 'Choose at least one day for this step.');
    await page.click('[data-step-weekday="2"]');

    await page.click('input[name="step-recovery"][value="retry"]');
    assert.equal(await page.$eval('[data-step-attempts]', (field) => field.hidden), false);
    await page.select('[data-step-attempts-value]', '3');
    await page.click('input[name="step-approval"][value="ask_first"]');
    await page.click('[data-plan-step-save]');
    await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]'));

    const limit = (await storedSteps(id)).find((s) => s.title === 'Keep five');
    assert.equal(limit.configuration.maximum, 5);
    assert.equal(limit.configuration.onFailure, 'retry');
    assert.equal(limit.configuration.retryMaximumAttempts, 3);
    assert.equal(limit.approvalPolicy, 'ask_first');
    assert.equal(limit.timingPolicy.mode, 'separate_schedule');
    assert.equal(limit.timingPolicy.scheduleType, 'weekly');
    assert.deepEqual(limit.timingPolicy.scheduleConfig.weekdays, [2]);
    await page.close();
  });

  test('a save the plan check refuses keeps the dialog open with its sentence and the step unchanged', async () => {
    const id = await saveTask('Own items', [step('create_items', 'My items', { items: ['alpha'] })]);
    const { page } = await openTask(id);
    await openStep(page, 'My items');
    assert.equal(await page.$eval('[data-provided-items-text]', (area) => area.value), 'alpha');
    await page.click('[data-provided-items] input[value="json"]');
    await setField(page, '[data-provided-items-text]', 'not json');
    await page.click('[data-plan-step-save]');
    assert.equal(await stepError(page), 'Enter a valid JSON list, such as [{"title":"Example"}].');

    await setField(page, '[data-provided-items-text]', '[{"title":"One","password":"hunter2"}]');
    await page.click('[data-plan-step-save]');
    await page.waitForFunction(() => document.querySelector('[data-plan-step-error]')?.textContent.startsWith('Task nodes cannot contain passwords'));
    assert.equal(await page.$eval('#plan-step-dialog', (d) => d.open), true);
    assert.deepEqual((await storedSteps(id))[0].configuration.items, ['alpha']);
    await page.close();
  });

  test('a step that takes items chooses the earlier step they come from', async () => {
    const id = await saveTask('Two lists', [
      ...pageSteps,
      step('create_items', 'My items', { items: ['alpha'] }),
      step('filter_items', 'Keep matching links', { rules: [{ field: 'title', operator: 'exists' }], matchMode: 'all' }),
    ]);
    const { page, problems } = await openTask(id);
    await openStep(page, 'Keep matching links');
    const offered = await page.$$eval('[name="step-item-source"]', (all) => all.map((r) => [r.parentElement.textContent.trim(), r.checked]));
    assert.deepEqual(offered.map(([title]) => title), ['Collect links', 'My items']);
    const other = offered.find(([, checked]) => !checked)[0];
    await page.evaluate((title) => {
      [...document.querySelectorAll('[name="step-item-source"]')].find((r) => r.parentElement.textContent.trim() === title).click();
    }, other);
    await page.click('[data-plan-step-save]');
    await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]'));
    const plan = (await fixture.host.invoke('get_worker', { id })).ok.plan.plan;
    const filter = plan.steps.find((s) => s.displayType === 'filter_items');
    const source = plan.steps.find((s) => s.title === other);
    const into = plan.connections.filter((c) => c.toStepId === filter.id && c.inputKey === 'items');
    assert.deepEqual(into.map((c) => c.fromStepId), [source.id]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('conditional fields follow their choice', async () => {
    const id = await saveTask('Conditions', [step('open_page', 'Open the page', { url: 'https://example.com/' })]);
    const { page } = await openTask(id);
    const shown = await page.evaluate(async () => {
      const { schemas } = await import(window.__tovikAssets['/src/plan/node-schemas.js']);
      const { renderNodeForm, refreshNodeFormConditions } = await import(window.__tovikAssets['/src/plan/node-settings-form.js']);
      const host = document.createElement('div');
      document.body.append(host);
      const visible = () => [...host.querySelectorAll('[data-node-field]')].filter((f) => !f.hidden).map((f) => f.dataset.nodeField);
      const results = {};
      host.innerHTML = renderNodeForm(schemas.send_message, { displayType: 'send_message', configuration: {} });
      results.askFirst = visible();
      host.querySelector('input[value="automatic"]').checked = true;
      refreshNodeFormConditions(host, schemas.send_message);
      results.automatic = visible();
      host.innerHTML = renderNodeForm(schemas.ask_question, { displayType: 'ask_question', configuration: { answerType: 'single_choice' } });
      results.singleChoice = visible();
      host.innerHTML = renderNodeForm(schemas.image_generation, { displayType: 'image_generation', configuration: { maxDailyCostUsd: 0 } });
      const daily = host.querySelector('[data-node-field="maxDailyCostUsd"]');
      results.noLimit = [daily.querySelector('[data-money-no-limit]').checked, daily.querySelector('[data-money-amount]').disabled, daily.querySelector('[data-money-amount]').value];
      host.remove();
      return results;
    });
    assert.deepEqual(shown.askFirst, ['account', 'recipient', 'deliveryPolicy', 'failureBehavior']);
    assert.deepEqual(shown.automatic, ['account', 'recipient', 'deliveryPolicy', 'allowedRecipients', 'allowedMessageTypes', 'failureBehavior']);
    assert.deepEqual(shown.singleChoice, ['question', 'answerType', 'choices']);
    assert.deepEqual(shown.noLimit, [true, true, '10']);
    await page.close();
  });
});

describe('repeated groups', () => {
  test('the group’s actions are added, checked and saved with their allowed websites', async () => {
    const id = await saveTask('Each link', [
      ...pageSteps,
      step('repeat_items', 'Read each link', {
        maximumItems: 5,
        onItemFailure: 'skip',
        bodySteps: [
          { id: 'open-item', stepType: 'open_page', label: 'Open the link', config: { url: '{{item.url}}' } },
          { id: 'read-item', stepType: 'extract_text', label: 'Read the heading', config: { selector: 'h1', maxItems: 1 } },
        ],
        outputFromStepId: 'read-item',
      }),
    ]);
    const repeat = (await storedSteps(id)).find((s) => s.displayType === 'repeat_items');
    const { page, problems } = await openTask(id);
    await openStep(page, repeat.title);
    await page.waitForSelector('[data-loop-editor]');
    assert.deepEqual(await page.$$eval('[data-loop-label]', (all) => all.map((input) => input.value)), ['Open the link', 'Read the heading']);
    // The group offers what a repeated group may hold: the browser actions, saving a result, then the item operations.
    assert.deepEqual(await page.$eval('[data-loop-action="open-item"] [data-loop-type]', (select) => [...select.options].map((option) => option.value)), [
      'open_page', 'click', 'enter_text', 'extract_text', 'extract_links', 'wait', 'scroll', 'check_session', 'capture_screenshot', 'save_result',
      'filter_items', 'score_items', 'inspect_listing_details', 'sort_items', 'limit_items', 'deduplicate_items', 'edit_fields', 'aggregate_items',
    ]);
    // Inside the group an address field takes an item template as plain text.
    assert.equal(await page.$eval('[data-loop-action="open-item"] input[id$="node-field-url"]', (input) => [input.type, input.value].join(' ')), 'text {{item.url}}');

    await page.click('[data-loop-add]');
    await page.waitForFunction(() => document.activeElement?.matches('[data-loop-action="action-1"] [data-loop-label]'));
    assert.equal(await page.$eval('[data-loop-action="action-1"] [data-loop-source]', (select) => select.selectedOptions[0].textContent), 'Current item');

    const origins = [
      ['https://example.com/', 'Use an exact HTTP(S) origin without a path, trailing slash, query, or sign-in details: “https://example.com/”.'],
      ['http://192.168.1.4', '“http://192.168.1.4” is not a public website origin. Leave the list blank for a local-only task, or use a public website.'],
    ];
    for (const [value, sentence] of origins) {
      await setField(page, '[data-loop-origins]', value);
      await page.click('[data-plan-step-save]');
      assert.equal(await stepError(page), sentence);
    }
    await setField(page, '[data-loop-origins]', 'https://example.com');
    await page.click('[data-plan-step-save]');
    await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]'));
    const saved = (await storedSteps(id)).find((s) => s.displayType === 'repeat_items').configuration;
    assert.deepEqual(saved.bodySteps.map((a) => [a.id, a.stepType]), [
      ['open-item', 'open_page'],
      ['read-item', 'extract_text'],
      ['action-1', 'save_result'],
    ]);
    assert.deepEqual(saved.allowedWebsiteOrigins, ['https://example.com']);
    assert.equal(saved.maximumItems, 5);
    assert.equal(saved.onItemFailure, 'skip');

    const rules = await page.evaluate(async () => {
      const editing = await import(window.__tovikAssets['/src/plan/plan-editing.js']);
      const body = [
        { id: 'read', stepType: 'extract_links', label: 'Read', config: {} },
        { id: 'keep', stepType: 'limit_items', label: 'Keep', config: {}, incoming: [{ fromStepId: 'read', outputKey: 'items', toStepId: 'keep', inputKey: 'items' }] },
      ];
      const attempt = (work) => {
        try {
          return work();
        } catch (failure) {
          return failure.message;
        }
      };
      return {
        removeSource: attempt(() => editing.removeLoopBodyStep({ bodySteps: body }, 'read')),
        firstUp: editing.moveLoopBodyStep({ bodySteps: body }, 'read', -1).bodySteps.map((a) => a.id),
        tooMany: attempt(() => editing.parseLoopWebsiteOrigins(Array.from({ length: 21 }, (_, i) => `https://site${i}.example`), { validate: true })),
        foreignUrl: attempt(() =>
          editing.validateLoopWebsiteConfiguration({
            allowedWebsiteOrigins: ['https://example.com'],
            bodySteps: [{ id: 'a', stepType: 'open_page', label: 'Open', config: { url: 'https://other.example/{{item.slug}}' } }],
          }),
        ),
      };
    });
    assert.deepEqual(rules, {
      removeSource: 'Choose a different item source for “Keep” before removing this action.',
      firstUp: ['read', 'keep'],
      tooMany: 'Declare at most 20 allowed website origins.',
      foreignUrl: '“Open” uses https://other.example, which is not in Allowed websites. Add that exact origin or change the action’s URL.',
    });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('testing one step', () => {
  test('a step opens its test run in the focused browser; a changed input or a call is refused', async () => {
    const id = await saveTask('Test a wait', [
      ...pageSteps,
      step('filter_items', 'Keep matching links', { rules: [{ field: 'title', operator: 'exists' }], matchMode: 'all' }),
    ]);
    const { page, problems } = await openTask(id);
    await page.click('[data-plan-edit]');
    await page.waitForSelector('[data-plan-editor]');
    await page.evaluate(() => [...document.querySelectorAll('.plan-card.editing')].at(-1).querySelector('[data-plan-open-step]').click());
    await page.waitForSelector('#plan-step-dialog[open] [data-step-test]');

    // A test uses the saved input connection only.
    await page.evaluate(async () => {
      const { planEditor } = await import(window.__tovikAssets['/src/main.js']);
      const filter = planEditor.editor.steps.find((s) => s.displayType === 'filter_items');
      planEditor.editor.connections = planEditor.editor.connections.filter((c) => c.toStepId !== filter.id);
    });
    await page.click('[data-step-test]');
    assert.equal(await stepError(page), 'Save the changed input connection before testing this step.');
    await page.click('[data-plan-step-cancel]');
    await page.click('[data-plan-cancel]');
    await page.waitForSelector('#confirm-dialog[open]');
    await page.click('[data-confirm-accept]');
    await page.waitForFunction(() => !document.querySelector('[data-plan-editor]'));

    await openStep(page, 'Collect links');
    await page.click('[data-step-test]');
    await page.waitForFunction(() => document.querySelector('[data-step-test-status]')?.textContent !== '' || document.querySelector('[data-plan-step-error]')?.textContent !== '');
    const started = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'start_live_test'));
    // The dialog shows the program's answer: the opened test, or its refusal as it is.
    if (started.reply?.error) {
      assert.equal(await stepError(page), started.reply.error);
    } else {
      assert.equal(await text(page, '[data-step-test-status]'), 'Test opened in the focused browser');
    }
    assert.equal(started.args.fromHere, false);
    assert.deepEqual(JSON.parse(started.args.configOverrideJson), { maxItems: 20, selector: 'a' });

    const refusal = await page.evaluate(async () => {
      const { testRefusal } = await import(window.__tovikAssets['/src/plan/plan-editor.js']);
      return testRefusal({ id: 'c', displayType: 'call_task', configuration: {} }, { steps: [], connections: [] }, []);
    });
    assert.equal(refusal, 'Run the complete task to check this step and its child task. It cannot be tested in isolation.');
    // A node that is one action of its own type is tested with its whole configuration; any other takes none of it.
    const overrides = await page.evaluate(async () => {
      const { nodeRunOnlyOverride } = await import(window.__tovikAssets['/src/plan/node-test-config.js']);
      const settings = { matchMode: 'all', rules: [{ field: 'title', operator: 'exists' }] };
      return ['filter_items', 'wait_until', 'ask_question', 'notify'].map((displayType) => nodeRunOnlyOverride({ displayType, configuration: settings }));
    });
    const whole = { matchMode: 'all', rules: [{ field: 'title', operator: 'exists' }] };
    assert.deepEqual(overrides, [whole, whole, {}, {}]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('testing an AI step', () => {
  test('an AI step without executable steps tests its prompt with the account and model shown', async () => {
    const id = await saveTask('Test a prompt', pageSteps);
    const { page, problems } = await openTask(id);
    await page.click('[data-plan-edit]');
    await page.waitForSelector('[data-plan-editor]');
    // The last step becomes a message step that only the plan holds, as a newly added
    // AI step is.
    const stepId = await page.evaluate(async () => {
      const { planEditor } = await import(window.__tovikAssets['/src/main.js']);
      const last = [...planEditor.editor.steps].sort((x, y) => x.order - y.order).at(-1);
      last.displayType = 'prepare_message';
      last.workerStepIds = [];
      return last.id;
    });
    await page.evaluate(() => [...document.querySelectorAll('.plan-card.editing')].at(-1).querySelector('[data-plan-open-step]').click());
    await page.waitForSelector('#plan-step-dialog[open] [data-step-ai-settings] .step-ai-model');
    await page.click('[data-step-test]');
    await page.waitForFunction(() => window.__tovikTest.calls.some((c) => c.cmd === 'test_step_ai_prompt' && c.reply));
    const tested = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'test_step_ai_prompt'));
    assert.equal(tested.args.input.planStepId, stepId);
    assert.equal(tested.args.input.skillId, 'grounded-message-composer');
    assert.equal(tested.args.input.expectedModel, 'gpt-5.6-luna');
    await page.waitForFunction(() => document.querySelector('[data-step-test-status]')?.textContent !== '' || document.querySelector('[data-plan-step-error]')?.textContent !== '');
    // The dialog shows the program's answer: its refusal as it is, the first issue of a
    // result that is not completed, or the success sentence.
    const reply = tested.reply;
    if (reply.error) assert.equal(await stepError(page), reply.error);
    else if (reply.ok.status !== 'completed') {
      assert.equal(await stepError(page), reply.ok.validation?.issues?.[0]?.message || reply.ok.errorCategory || 'The AI test stopped before producing a valid result.');
    } else {
      assert.equal(await text(page, '[data-step-test-status]'), 'The node returned a valid test result. Nothing was sent or published.');
    }
    assert.equal(await page.$eval('[data-step-test]', (b) => b.disabled), false);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('choosing a page element', () => {
  // Opens the last step of a new task as a sign-in check, the custom action whose fields
  // take page elements, and answers its dialog's form.
  async function openSignInCheck() {
    const id = await saveTask('Pick an element', pageSteps);
    const { page, problems } = await openTask(id);
    await page.click('[data-plan-edit]');
    await page.waitForSelector('[data-plan-editor]');
    await page.evaluate(async () => {
      const { planEditor } = await import(window.__tovikAssets['/src/main.js']);
      const last = [...planEditor.editor.steps].sort((x, y) => x.order - y.order).at(-1);
      last.displayType = 'custom_action';
      last.configuration = { functionType: 'check_session', functionConfig: { sessionOrigins: '' } };
    });
    await page.evaluate(() => [...document.querySelectorAll('.plan-card.editing')].at(-1).querySelector('[data-plan-open-step]').click());
    await page.waitForSelector('#plan-step-dialog[open] [data-node-pick="signedOutSelector"]');
    return { id, page, problems };
  }

  const dispatch = (page, name, payload) => page.evaluate((event, body) => window.__tovikDispatchEvent(event, body), name, payload);
  const callOf = (page, cmd) => page.evaluate((name) => window.__tovikTest.calls.filter((c) => c.cmd === name).at(-1), cmd);
  const noticeIs = (page, message) => page.waitForFunction((expected) => document.getElementById('notice').textContent === expected, {}, message);

  test('a picked session element fills its field and the expected website; older pickers and other requests are ignored', async () => {
    const { id, page, problems } = await openSignInCheck();
    await page.click('[data-node-pick="signedOutSelector"]');
    await page.waitForFunction(() => window.__tovikTest.calls.some((c) => c.cmd === 'begin_element_selection' && c.reply));
    const opened = await callOf(page, 'open_worker_browser');
    assert.equal(opened.args.id, id);
    const begun = await callOf(page, 'begin_element_selection');
    assert.ok(begun.reply.ok, JSON.stringify(begun.reply));
    const profileId = begun.args.profileId;
    assert.equal(begun.args.mode, 'node');
    const { requestId, generation } = begun.reply.ok;
    // A picker announced with an older generation does not replace the request.
    await dispatch(page, 'focused-picker-started', { profileId, requestId: 'older', mode: 'node', generation: generation - 1, ready: true });
    const locator = { selector: 'a.sign-in', name: 'Sign in', pageOrigin: 'https://shop.example' };
    await dispatch(page, 'focused-element-selected', { profileId, requestId: 'older', selectionMode: 'node', locator });
    await dispatch(page, 'focused-element-selected', { profileId: 'another', requestId, selectionMode: 'node', locator });
    assert.equal(await page.$eval('#node-field-signedOutSelector', (input) => input.value), '');

    await dispatch(page, 'focused-element-selected', { profileId, requestId, selectionMode: 'node', locator });
    await noticeIs(page, 'Session element selected.');
    assert.equal(await page.$eval('#node-field-signedOutSelector', (input) => input.value), 'a.sign-in');
    assert.equal(await page.$eval('#node-field-sessionOrigins', (input) => input.value), 'https://shop.example');
    assert.equal((await callOf(page, 'return_to_tovik')).args.refresh, false);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.nodePick), 'signedOutSelector');

    // With an expected website set, an element of another website is refused.
    await page.click('[data-node-pick="signedInSelector"]');
    await page.waitForFunction((count) => window.__tovikTest.calls.filter((c) => c.cmd === 'begin_element_selection' && c.reply).length === count, {}, 2);
    const second = (await callOf(page, 'begin_element_selection')).reply.ok;
    await dispatch(page, 'focused-element-selected', {
      profileId,
      requestId: second.requestId,
      selectionMode: 'node',
      locator: { selector: '#account', pageOrigin: 'https://other.example' },
    });
    await noticeIs(page, 'The selected element is on another website. Review the expected websites before choosing it.');
    assert.equal(await page.$eval('#node-field-signedInSelector', (input) => input.value), '');

    // A cancelled pick gives the button back and shows the reason.
    await page.click('[data-node-pick="signedInSelector"]');
    await page.waitForFunction((count) => window.__tovikTest.calls.filter((c) => c.cmd === 'begin_element_selection' && c.reply).length === count, {}, 3);
    const third = (await callOf(page, 'begin_element_selection')).reply.ok;
    await dispatch(page, 'focused-element-selection-cancelled', { profileId, requestId: third.requestId, selectionMode: 'node', reason: 'The page changed.' });
    await noticeIs(page, 'The page changed.');
    assert.equal(await page.$eval('[data-node-pick="signedInSelector"]', (b) => b.disabled), false);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('an action’s page target', () => {
  test('a click, enter-text or collect action without its target is refused; other page elements keep their own sentence', async () => {
    const id = await saveTask('Targets', pageSteps);
    const { page, problems } = await openTask(id);
    await page.click('[data-plan-edit]');
    await page.waitForSelector('[data-plan-editor]');
    // Each case: the function of the last step, its settings, and the sentence its save gives.
    const cases = [
      ['click', {}, 'Choose something on the page.'],
      ['enter_text', { text: 'hello' }, 'Choose something on the page.'],
      ['extract_text', { maxItems: 1 }, 'Choose something on the page.'],
      ['extract_links', { selector: '   ', maxItems: 5 }, 'Choose something on the page.'],
      ['check_session', { message: 'Sign in again' }, 'Add sign-in prompt.'],
      ['click', { selector: '#buy' }, ''],
    ];
    const outcomes = [];
    for (const [functionType, functionConfig] of cases) {
      await page.evaluate(
        async (type, config) => {
          const { planEditor } = await import(window.__tovikAssets['/src/main.js']);
          const last = [...planEditor.editor.steps].sort((x, y) => x.order - y.order).at(-1);
          last.displayType = 'custom_action';
          last.configuration = { functionType: type, functionConfig: config };
        },
        functionType,
        functionConfig,
      );
      await page.evaluate(() => [...document.querySelectorAll('.plan-card.editing')].at(-1).querySelector('[data-plan-open-step]').click());
      await page.waitForSelector('#plan-step-dialog[open] [data-node-form]');
      await page.click('[data-plan-step-save]');
      const error = await stepError(page);
      outcomes.push([functionType, error]);
      if (await page.$('#plan-step-dialog[open]')) {
        await page.click('[data-plan-step-cancel]');
        await page.waitForSelector('#plan-step-dialog:not([open])');
      }
    }
    assert.deepEqual(outcomes, cases.map(([functionType, , sentence]) => [functionType, sentence]));
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('choosing a target element', () => {
  test('a picked target fills the selector and is kept with its whole locator', async () => {
    const id = await saveTask('Pick a target', pageSteps);
    const { page, problems } = await openTask(id);
    await page.click('[data-plan-edit]');
    await page.waitForSelector('[data-plan-editor]');
    const stepId = await page.evaluate(async () => {
      const { planEditor } = await import(window.__tovikAssets['/src/main.js']);
      const last = [...planEditor.editor.steps].sort((x, y) => x.order - y.order).at(-1);
      last.displayType = 'custom_action';
      last.configuration = { functionType: 'extract_text', functionConfig: { selector: 'h2', maxItems: 1 } };
      return last.id;
    });
    await page.evaluate(() => [...document.querySelectorAll('.plan-card.editing')].at(-1).querySelector('[data-plan-open-step]').click());
    await page.waitForSelector('#plan-step-dialog[open] [data-node-pick="selector"]');
    await page.click('[data-node-pick="selector"]');
    await page.waitForFunction(() => window.__tovikTest.calls.some((c) => c.cmd === 'begin_element_selection' && c.reply));
    const begun = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'begin_element_selection'));
    assert.ok(begun.reply.ok, JSON.stringify(begun.reply));
    const locator = { selector: 'h1.title', name: 'Title', text: 'Today', role: 'heading', pageOrigin: 'https://news.example' };
    await page.evaluate(
      (body) => window.__tovikDispatchEvent('focused-element-selected', body),
      { profileId: begun.args.profileId, requestId: begun.reply.ok.requestId, selectionMode: 'node', locator },
    );
    await page.waitForFunction(() => document.getElementById('notice').textContent === 'Selected Title');
    assert.equal(await page.$eval('#node-field-selector', (input) => input.value), 'h1.title');
    await page.click('[data-plan-step-save]');
    await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]'));
    const saved = await page.evaluate(async (wanted) => {
      const { planEditor } = await import(window.__tovikAssets['/src/main.js']);
      return planEditor.editor.steps.find((s) => s.id === wanted).configuration.functionConfig;
    }, stepId);
    assert.equal(saved.selector, 'h1.title');
    assert.deepEqual(saved.locators, locator);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('custom node builder', () => {
  test('guides through one function, requires a name, and adds an always-ask click after the chosen step', async () => {
    const id = await saveTask('Click through', [step('open_page', 'Open the page', { url: 'https://example.com/' })]);
    const { page, problems } = await openTask(id);
    await page.click('.plan-insert');
    await page.waitForSelector('[data-plan-custom-builder]');
    await page.click('[data-plan-custom-builder]');
    await page.waitForSelector('#custom-node-dialog[open] [data-custom-function]');
    assert.equal(await text(page, '#custom-node-dialog-title'), 'Add one step');
    await page.click('[data-custom-function="click"]');
    await page.waitForSelector('#custom-node-dialog [name="node-name"]');
    assert.equal(await page.$eval('[name="node-name"]', (input) => input.value), 'Click something');
    assert.match(await text(page, '#custom-node-dialog .alert'), /^Tovik will ask first/);

    await setField(page, '[name="node-name"]', '');
    await page.click('[data-custom-add]');
    assert.equal(await text(page, '[data-custom-error]'), 'Give this node a clear name.');
    await setField(page, '[name="node-name"]', 'Press buy');
    await page.click('[data-custom-add]');
    assert.equal(await text(page, '[data-custom-error]'), 'Choose something on the page.');
    // The element is chosen on the page, in the task's browser.
    await page.click('#custom-node-dialog [data-node-pick="selector"]');
    await page.waitForFunction(() => window.__tovikTest.calls.some((c) => c.cmd === 'begin_element_selection' && c.reply));
    const begun = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'begin_element_selection'));
    assert.ok(begun.reply.ok, JSON.stringify(begun.reply));
    await page.evaluate(
      (body) => window.__tovikDispatchEvent('focused-element-selected', body),
      { profileId: begun.args.profileId, requestId: begun.reply.ok.requestId, selectionMode: 'node', locator: { selector: '#buy', text: 'Buy now', pageOrigin: 'https://example.com' } },
    );
    await page.waitForFunction(() => document.getElementById('notice').textContent === 'Selected Buy now');
    assert.equal(await page.$eval('#custom-node-dialog #node-field-selector', (input) => input.value), '#buy');
    await page.click('[data-custom-add]');
    await page.waitForFunction(() => !document.querySelector('#custom-node-dialog[open]'));
    assert.deepEqual(await page.$$eval('.plan-map .plan-card-title', (all) => all.map((t) => t.textContent)), ['Open the page', 'Press buy']);
    assert.equal(await text(page, '[data-plan-status]'), 'Added “Press buy”.');

    // Its approval cannot be switched off.
    await page.evaluate(() => [...document.querySelectorAll('.plan-card.editing')].at(-1).querySelector('[data-plan-open-step]').click());
    await page.waitForSelector('#plan-step-dialog[open]');
    assert.deepEqual(await page.$$eval('[name="step-approval"]', (all) => all.map((r) => r.parentElement.textContent.trim())), ['Always ask me first']);
    assert.equal(await page.$eval('#node-field-selector', (input) => input.value), '#buy');
    await page.click('[data-plan-step-cancel]');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a guided wait and scroll start from working settings and are added as they stand', async () => {
    const id = await saveTask('Wait and scroll', [step('open_page', 'Open the page', { url: 'https://example.com/' })]);
    const { page, problems } = await openTask(id);
    const cases = [
      { functionId: 'wait', label: 'Wait for the page', key: 'milliseconds', shown: '1000', saved: { milliseconds: 1000 } },
      { functionId: 'scroll', label: 'Move through a page', key: 'amount', shown: '800', saved: { amount: 800 } },
    ];
    for (const [index, c] of cases.entries()) {
      await page.evaluate(() => [...document.querySelectorAll('.plan-insert')].at(-1).click());
      await page.waitForSelector('[data-plan-custom-builder]');
      await page.click('[data-plan-custom-builder]');
      await page.waitForSelector(`#custom-node-dialog[open] [data-custom-function="${c.functionId}"]`);
      await page.click(`[data-custom-function="${c.functionId}"]`);
      await page.waitForSelector(`#custom-node-dialog #node-field-${c.key}`);
      assert.equal(await page.$eval(`#custom-node-dialog #node-field-${c.key}`, (input) => input.value), c.shown, c.functionId);
      await page.click('[data-custom-add]');
      await page.waitForFunction(() => !document.querySelector('#custom-node-dialog[open]'));
      assert.equal(await text(page, '[data-plan-status]'), `Added “${c.label}”.`, c.functionId);
      const built = await page.evaluate(() => window.__tovikTest.calls.filter((call) => call.cmd === 'build_custom_plan_step'));
      assert.equal(built.length, index + 1, c.functionId);
      assert.deepEqual(built.at(-1).args.input.functionConfig, c.saved, c.functionId);
    }
    assert.deepEqual(await page.$$eval('.plan-map .plan-card-title', (all) => all.map((t) => t.textContent)), [
      'Open the page',
      'Wait for the page',
      'Move through a page',
    ]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('reordering', () => {
  const titles = (page) => page.$$eval('.plan-map .plan-card-title', (all) => all.map((t) => t.textContent));

  test('the arrow keys on a card’s handle and a drop on another card move the step', async () => {
    const id = await saveTask('Three waits', [
      step('open_page', 'Open the page', { url: 'https://example.com/' }),
      step('wait', 'First wait', { milliseconds: 100 }),
      step('wait', 'Second wait', { milliseconds: 200 }),
    ]);
    const { page, problems } = await openTask(id);
    await page.click('[data-plan-edit]');
    await page.waitForSelector('[data-plan-drag]');
    assert.equal(await page.$eval('[data-plan-drag]', (h) => h.getAttribute('aria-label')), 'Reorder “Open the page”');

    await page.evaluate(() => [...document.querySelectorAll('[data-plan-drag]')].at(-1).focus());
    await page.keyboard.press('ArrowUp');
    assert.deepEqual(await titles(page), ['Open the page', 'Second wait', 'First wait']);
    assert.equal(await text(page, '[data-plan-status]'), 'Moved “Second wait”. Save changes when the plan looks right.');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Reorder “Second wait”');

    // Dropping the last card on the second puts it in the second place.
    await page.evaluate(() => {
      const handles = [...document.querySelectorAll('[data-plan-drag]')];
      const data = new DataTransfer();
      handles.at(-1).dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
      const target = document.querySelectorAll('[data-plan-drop]')[1];
      target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
      target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
    });
    assert.deepEqual(await titles(page), ['Open the page', 'First wait', 'Second wait']);

    // A move across workstreams is refused.
    const refused = await page.evaluate(async () => {
      const { moveStepTo } = await import(window.__tovikAssets['/src/plan/plan-editor.js']);
      const editor = {
        steps: [
          { id: 'a', title: 'A', order: 0, workstreamId: 'primary' },
          { id: 'b', title: 'B', order: 1, workstreamId: 'research' },
        ],
      };
      return moveStepTo(editor, 'b', 'a');
    });
    assert.deepEqual(refused, {
      refused: 'Reorder steps inside their workstream. Connect workstreams explicitly when one needs another’s output.',
      tone: 'neutral',
    });
    assert.deepEqual(problems, []);
    await page.close();
  });
});
