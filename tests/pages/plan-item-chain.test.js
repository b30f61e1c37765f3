// The item chain of a plan as a person edits it on the task map, checked by running what
// was applied: steps switched off and on again in either order, in one draft or as applied
// versions, and a step that feeds two others, give back the list the plan gave at first;
// the sources a person chose for other steps stay through such switches; a
// removed middle step is bridged as a switched-off one is; a move that would leave a step
// without items is refused when it is made; a limit is a whole number of items; and a
// question inserted into the chain hands its answer, as one item, to the step after it.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { clickNow, completedRunEvidence, openTaskPage, pageFixture, picture, text } from './harness.js';

let fixture;
before(async () => {
  fixture = await pageFixture();
});
after(async () => fixture.close());

const step = (stepType, label, config) => ({ stepType, label, configJson: JSON.stringify(config), isEnabled: true });

// A list of books kept when priced, once each, dearest first, the best three saved. "First
// two" (with `fanOut`) comes after the best three and is given "One of each" as its source
// on the map, so that "One of each" feeds two steps.
function bookSteps({ fanOut = false } = {}) {
  return [
    step('create_items', 'A list', {
      items: [
        { title: 'Dune', price: 12 },
        { title: 'Dune', price: 12 },
        { title: 'Emma', price: 9 },
        { title: 'Ulysses', price: 20 },
        { title: 'Notes' },
        { title: 'Beowulf', price: 5 },
      ],
    }),
    step('filter_items', 'Only priced', { rules: [{ field: 'price', operator: 'exists' }], matchMode: 'all' }),
    step('deduplicate_items', 'One of each', { matchBy: ['title'], keep: 'first' }),
    step('sort_items', 'Dearest first', { field: 'price', direction: 'descending', missingValues: 'last' }),
    step('limit_items', 'Best three', { maximum: 3 }),
    ...(fanOut ? [step('limit_items', 'First two', { maximum: 2 })] : []),
    step('save_result', 'Save them', {}),
  ];
}

async function saveTask(name, steps) {
  const answer = await fixture.host.invoke('save_worker', {
    input: { name, purpose: 'Pick books', status: 'active', scheduleType: 'manual', steps },
  });
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.ok.worker.id;
}

const storedPlan = async (id) => (await fixture.host.invoke('get_worker', { id })).ok.plan;
const stepId = async (id, title) => (await storedPlan(id)).plan.steps.find((s) => s.title === title).id;
const status = (page) => text(page, '[data-plan-status]');
const cardTitles = (page) => page.$$eval('.plan-map .plan-card-title', (all) => all.map((t) => t.textContent));

// Runs the task to its end and answers the titles each listed step handed on, by label.
async function runLists(id, labels) {
  const evidence = await completedRunEvidence(fixture.host, id);
  return Object.fromEntries(
    labels.map((label) => {
      const stepRun = evidence.stepRuns.find((s) => s.label === label);
      return [label, stepRun ? JSON.parse(stepRun.outputJson).items.map((item) => item.title) : null];
    }),
  );
}

async function edit(page) {
  await clickNow(page, '[data-plan-edit]');
  await page.waitForSelector('[data-plan-editor]');
}

async function apply(page, notice = 'Plan changes saved. They will apply the next time this task starts.') {
  await clickNow(page, '[data-plan-save="apply"]');
  await page.waitForFunction(() => !document.querySelector('[data-plan-editor]') || !document.querySelector('[data-plan-save="apply"]').disabled);
  assert.equal(await page.$('[data-plan-editor]'), null, await status(page).catch(() => ''));
  assert.equal(await text(page, '#notice'), notice);
}

async function toggle(page, id, title, word) {
  await clickNow(page, `[data-plan-toggle="${id}"]`);
  assert.equal(await status(page), `“${title}” will be ${word} after you save.`);
}

// Gives the step `title` the items of `source` in its dialog, opened from the task map,
// which applies the plan at once.
async function chooseSource(page, id, title, source) {
  await clickNow(page, `.plan-card[data-plan-open-step="${await stepId(id, title)}"]`);
  await page.waitForSelector('#plan-step-dialog[open] [name="step-item-source"]');
  await page.evaluate((wanted) => {
    [...document.querySelectorAll('[name="step-item-source"]')].find((r) => r.parentElement.textContent.trim() === wanted).click();
  }, source);
  await clickNow(page, '[data-plan-step-save]');
  await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]'));
}

describe('steps switched off and on again', () => {
  // Each round trip switches "One of each" (b) and "Dearest first" (c) off and on again, in
  // one draft or applying after every switch.
  const rows = [
    { name: 'off b, c then on b, c in one draft', off: ['One of each', 'Dearest first'], on: ['One of each', 'Dearest first'], applyEach: false },
    { name: 'off b, c then on c, b in one draft', off: ['One of each', 'Dearest first'], on: ['Dearest first', 'One of each'], applyEach: false },
    { name: 'off b, c then on b, c as four applied versions', off: ['One of each', 'Dearest first'], on: ['One of each', 'Dearest first'], applyEach: true },
    { name: 'off b, c then on c, b as four applied versions', off: ['One of each', 'Dearest first'], on: ['Dearest first', 'One of each'], applyEach: true },
    { name: 'off c, b then on b, c as four applied versions', off: ['Dearest first', 'One of each'], on: ['One of each', 'Dearest first'], applyEach: true },
  ];

  for (const row of rows) {
    test(`${row.name}: the last run gives the list of the first`, async () => {
      const id = await saveTask(row.name, bookSteps());
      const first = await runLists(id, ['Best three']);
      assert.deepEqual(first, { 'Best three': ['Ulysses', 'Dune', 'Emma'] });
      const { page, problems } = await openTaskPage(fixture, id);
      const ids = { 'One of each': await stepId(id, 'One of each'), 'Dearest first': await stepId(id, 'Dearest first') };
      const switches = [...row.off.map((title) => [title, 'off']), ...row.on.map((title) => [title, 'on'])];
      if (!row.applyEach) await edit(page);
      for (const [title, word] of switches) {
        if (row.applyEach) await edit(page);
        await toggle(page, ids[title], title, word);
        if (row.applyEach) {
          await apply(page);
          // Every applied version runs.
          await runLists(id, ['Best three']);
        }
      }
      // In one draft the round trip gives back the plan as it was, connections included.
      if (!row.applyEach) await apply(page, 'Nothing was changed. The active task is unchanged.');
      assert.deepEqual(await runLists(id, ['Best three']), first, row.name);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('a step that feeds two steps gives its items back to both when switched on again', async () => {
    const id = await saveTask('Fan out', bookSteps({ fanOut: true }));
    const { page, problems } = await openTaskPage(fixture, id);
    await chooseSource(page, id, 'First two', 'One of each');
    const lists = ['Best three', 'First two'];
    const first = await runLists(id, lists);
    assert.deepEqual(first, { 'Best three': ['Ulysses', 'Dune', 'Emma'], 'First two': ['Dune', 'Emma'] });
    const dedupe = await stepId(id, 'One of each');
    for (const word of ['off', 'on']) {
      await edit(page);
      await toggle(page, dedupe, 'One of each', word);
      await apply(page);
      const lists = await runLists(id, ['Best three', 'First two']);
      if (word === 'off') assert.deepEqual(lists, { 'Best three': ['Ulysses', 'Dune', 'Dune'], 'First two': ['Dune', 'Dune'] });
      else assert.deepEqual(lists, first);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('sources a person chose for other steps', () => {
  // "By grade" and "Top one" are given the teas themselves on the map, beside "Green only",
  // so that "Teas" feeds three steps and "Green only" feeds none.
  const teaSteps = () => [
    step('create_items', 'Teas', {
      items: [
        { title: 'Sencha', color: 'green', grade: 2 },
        { title: 'Assam', color: 'black', grade: 3 },
        { title: 'Gyokuro', color: 'green', grade: 1 },
      ],
    }),
    step('filter_items', 'Green only', { rules: [{ field: 'color', operator: 'equals', value: 'green' }], matchMode: 'all' }),
    step('sort_items', 'By grade', { field: 'grade', direction: 'ascending', missingValues: 'last' }),
    step('limit_items', 'Top one', { maximum: 1 }),
    step('save_result', 'Save them', {}),
  ];
  const sources = async (id) => {
    const { plan } = await storedPlan(id);
    const title = new Map(plan.steps.map((s) => [s.id, s.title]));
    return plan.connections
      .filter((c) => c.inputKey === 'items')
      .map((c) => `${title.get(c.fromStepId)}>${title.get(c.toStepId)}`)
      .sort();
  };

  test('stay when a step is switched off and on again, applying after each, and what was applied runs', async () => {
    const id = await saveTask('Teas fan out', teaSteps());
    const { page, problems } = await openTaskPage(fixture, id);
    await chooseSource(page, id, 'By grade', 'Teas');
    await chooseSource(page, id, 'Top one', 'Teas');
    const chosen = ['Teas>By grade', 'Teas>Green only', 'Teas>Top one', 'Top one>Save them'];
    assert.deepEqual(await sources(id), chosen);
    const lists = ['Green only', 'By grade', 'Top one'];
    const first = await runLists(id, lists);
    assert.deepEqual(first, { 'Green only': ['Sencha', 'Gyokuro'], 'By grade': ['Gyokuro', 'Sencha', 'Assam'], 'Top one': ['Sencha'] });
    const green = await stepId(id, 'Green only');
    for (const round of [1, 2]) {
      for (const word of ['off', 'on']) {
        await edit(page);
        await toggle(page, green, 'Green only', word);
        await apply(page);
        assert.deepEqual(await sources(id), chosen, `round ${round}, ${word}`);
        const shown = await runLists(id, lists);
        assert.deepEqual(shown, word === 'off' ? { ...first, 'Green only': null } : first, `round ${round}, ${word}`);
      }
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('removing and moving steps of the chain', () => {
  test('a removed middle step is bridged as a switched-off one is, and the applied plan runs', async () => {
    const id = await saveTask('Remove the sort', bookSteps());
    const { page, problems } = await openTaskPage(fixture, id);
    await edit(page);
    await clickNow(page, `[data-plan-remove="${await stepId(id, 'Dearest first')}"]`);
    await page.waitForSelector('#confirm-dialog[open]');
    assert.equal(await text(page, '#confirm-dialog-title'), 'Remove “Dearest first”?');
    assert.equal(await text(page, '#confirm-dialog-body'), 'Its saved history will remain available.');
    await clickNow(page, '[data-confirm-accept]');
    await page.waitForFunction(() => document.querySelector('[data-plan-status]')?.textContent.startsWith('Removed'));
    assert.equal(await status(page), 'Removed “Dearest first” from the draft plan. History was not deleted.');
    await apply(page);
    assert.deepEqual(await runLists(id, ['Best three']), { 'Best three': ['Dune', 'Emma', 'Ulysses'] });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a move that would leave a step without items is refused when it is made, with its reason', async () => {
    const id = await saveTask('Move the list', bookSteps());
    const { page, problems } = await openTaskPage(fixture, id);
    await edit(page);
    const before = await cardTitles(page);
    await clickNow(page, `[data-plan-move="down"][data-step-id="${await stepId(id, 'A list')}"]`);
    await page.waitForFunction(() => document.getElementById('notice').textContent !== '');
    assert.equal(await text(page, '#notice'), '“Only priced” needs items from an earlier step. Add or restore that step first.');
    assert.deepEqual(await cardTitles(page), before);
    assert.equal(await status(page), 'Leaving this task saves your edits as a draft. Apply changes when you want future runs to use them.');
    await picture(page, 'plan-move-refused');
    // Nothing was changed, so the draft holds nothing to lose.
    await clickNow(page, '[data-plan-save="apply"]');
    await page.waitForFunction(() => !document.querySelector('[data-plan-editor]'));
    assert.equal(await text(page, '#notice'), 'Nothing was changed. The active task is unchanged.');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('the item limit', () => {
  // A limit typed into "Best three" from the task map, which applies at once, and what the
  // next run keeps; a refused limit leaves the step and the plan as they were.
  const rows = [
    { typed: '1', kept: ['Ulysses'] },
    { typed: '2.5', refused: 'Answer “How many items should continue?” with a whole number from 1 to 10,000.' },
    { typed: '0', refused: 'Answer “How many items should continue?” with a whole number from 1 to 10,000.' },
    { typed: '10000', kept: ['Ulysses', 'Dune', 'Emma', 'Beowulf'] },
  ];

  test('is a whole number from 1 to 10,000 in the form, and what is applied runs', async () => {
    const id = await saveTask('Limits', bookSteps());
    const { page, problems } = await openTaskPage(fixture, id);
    const limit = await stepId(id, 'Best three');
    for (const row of rows) {
      const version = (await storedPlan(id)).versionNumber;
      await clickNow(page, `.plan-card[data-plan-open-step="${limit}"]`);
      await page.waitForSelector('#plan-step-dialog[open] #node-field-maximum');
      await page.$eval('#node-field-maximum', (input, value) => (input.value = value), row.typed);
      await clickNow(page, '[data-plan-step-save]');
      if (row.refused) {
        assert.equal(await text(page, '[data-plan-step-error]'), row.refused, row.typed);
        if (row.typed === '2.5') await picture(page, 'plan-limit-refused');
        await clickNow(page, '[data-plan-step-cancel]');
        await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]') && !document.querySelector('[data-plan-editor]'));
        assert.equal((await storedPlan(id)).versionNumber, version, row.typed);
        continue;
      }
      await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]'));
      const stored = (await storedPlan(id)).plan.steps.find((s) => s.id === limit);
      assert.equal(stored.configuration.maximum, Number(row.typed), row.typed);
      assert.deepEqual(await runLists(id, ['Best three']), { 'Best three': row.kept }, row.typed);
    }
    // The task editor's own check of an action's limit reads the same bounds.
    const checked = await page.evaluate(async (typed) => {
      const { checkedActions } = await import(window.__tovikAssets['/src/tasks/task-editor.js']);
      const list = { stepType: 'create_items', label: 'A list', configJson: JSON.stringify({ items: [{ title: 'Dune' }] }), isEnabled: true };
      return typed.map((value) => {
        try {
          checkedActions([list, { stepType: 'limit_items', label: 'Best', configJson: JSON.stringify({ maximum: Number(value) }), isEnabled: true }]);
          return 'accepted';
        } catch (failure) {
          return failure.message;
        }
      });
    }, rows.map((row) => row.typed));
    const refusal = 'Choose a valid value for items to keep (1 to 10,000).';
    assert.deepEqual(checked, rows.map((row) => (row.refused ? refusal : 'accepted')));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a step opened again while its cancelled edit still closes is saved from its dialog', async () => {
    const id = await saveTask('Reopened', bookSteps());
    const { page, problems } = await openTaskPage(fixture, id);
    const limit = await stepId(id, 'Best three');
    const card = `.plan-card[data-plan-open-step="${limit}"]`;
    await clickNow(page, card);
    await page.waitForSelector('#plan-step-dialog[open] #node-field-maximum');
    // The cancelled edit's closing is held, and the person opens the step again meanwhile.
    await page.evaluate(() => window.__tovikTest.hold('cancel_plan_edit'));
    await clickNow(page, '[data-plan-step-cancel]');
    await page.waitForFunction(() => window.__tovikTest.heldCount('cancel_plan_edit') === 1);
    await clickNow(page, card);
    await page.evaluate(() => window.__tovikTest.release('cancel_plan_edit'));
    await page.waitForSelector('#plan-step-dialog[open] #node-field-maximum');
    await page.$eval('#node-field-maximum', (input) => (input.value = '2'));
    await clickNow(page, '[data-plan-step-save]');
    await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]'), { timeout: 10000 });
    assert.equal((await storedPlan(id)).plan.steps.find((s) => s.id === limit).configuration.maximum, 2);
    assert.deepEqual(await runLists(id, ['Best three']), { 'Best three': ['Ulysses', 'Dune'] });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the program refuses a plan that gives a fraction of an item, saved or applied', async () => {
    const id = await saveTask('Fraction', bookSteps());
    const draft = (await fixture.host.invoke('begin_plan_edit', { workerId: id })).ok;
    const steps = draft.plan.steps.map((s) => (s.title === 'Best three' ? { ...s, configuration: { maximum: 2.5 } } : s));
    const input = { workerId: id, draftVersionId: draft.id, steps, workstreams: draft.plan.workstreams, connections: draft.plan.connections };
    for (const cmd of ['save_plan_draft', 'activate_plan_draft']) {
      assert.deepEqual(await fixture.host.invoke(cmd, { input }), { error: 'Choose a whole-number item limit between 1 and 10000.' }, cmd);
    }
    assert.deepEqual(await runLists(id, ['Best three']), { 'Best three': ['Ulysses', 'Dune', 'Emma'] });
  });
});

describe('a question inserted into the chain', () => {
  test('its answer becomes the one item the next step works on, and reaches the finding', async () => {
    const id = await saveTask('Links and a question', [
      step('create_items', 'Three links', {
        items: [
          { title: 'Dune', url: 'https://books.example/dune' },
          { title: 'Emma', url: 'https://books.example/emma' },
          { title: 'Ulysses', url: 'https://books.example/ulysses' },
        ],
      }),
      step('save_result', 'Save them', {}),
    ]);
    const { page, problems } = await openTaskPage(fixture, id);
    await edit(page);
    await clickNow(page, `[data-plan-insert-after="${await stepId(id, 'Three links')}"]`);
    await page.waitForSelector('[data-plan-add-choice]');
    await page.evaluate(() =>
      [...document.querySelectorAll('[data-plan-add-choice]')].find((b) => b.querySelector('strong').textContent === 'Ask a question').click(),
    );
    assert.equal(await status(page), 'Added “Ask a question”.');
    const asking = await page.$$eval('.plan-card.editing', (cards) =>
      cards.find((card) => card.querySelector('.plan-card-title').textContent === 'Ask a question').dataset.step,
    );
    await clickNow(page, `[data-plan-open-step="${asking}"]`);
    await page.waitForSelector('#plan-step-dialog[open]');
    assert.match(await text(page, '#plan-step-dialog [data-step-fields]'), /Later steps receive one item with the question as its title and the response in its answer and text fields\./);
    await page.$eval('#node-field-question', (input) => (input.value = 'Which book first?'));
    await clickNow(page, '[data-plan-step-save]');
    await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]'));
    await apply(page);

    assert.ok((await fixture.host.invoke('start_live_worker', { id })).ok, 'the run starts');
    for (let waited = 0; (await fixture.host.invoke('get_worker', { id })).ok.localExecution?.status !== 'paused'; waited += 1) {
      assert.ok(waited < 400, 'the run waits for its answer');
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    // The question is answered where the task page shows it.
    await page.evaluate(async (taskId) => (await import(window.__tovikAssets['/src/shell.js'])).navigate('worker', { id: taskId, tab: 'task' }), id);
    await page.waitForSelector('[data-question-panel] [data-information-answer]');
    assert.match(await text(page, '[data-question-panel]'), /Which book first\?\s+Your answer becomes one item for the next connected step\./);
    await picture(page, 'plan-question-asked');
    await page.type('[data-question-panel] [data-information-answer]', 'Emma');
    await clickNow(page, '[data-question-panel] button[type="submit"]');
    await page.waitForFunction(() => !document.querySelector('[data-question-panel] [data-information-answer]'));
    // The answered run goes on at the scheduler's next look at the waiting runs.
    let run;
    for (let waited = 0; ; waited += 1) {
      await fixture.host.invoke('run_scheduler_tick', {});
      run = (await fixture.host.invoke('list_worker_run_history', { workerId: id, before: null })).ok.runs[0];
      if (!['queued', 'running', 'paused', 'waiting'].includes(run.status)) break;
      assert.ok(waited < 2000, 'the answered run goes on');
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    assert.equal(run.status, 'completed', JSON.stringify(run.errorSummary));
    const evidence = (await fixture.host.invoke('get_worker_run_evidence', { workerId: id, runId: run.id })).ok;
    const output = (label) => JSON.parse(evidence.stepRuns.find((s) => s.label === label).outputJson);
    const answer = { answer: 'Emma', text: 'Emma', title: 'Which book first?' };
    assert.deepEqual(output('Ask a question').items, [answer]);
    // The step after the question worked on the answer alone, not on the links before it.
    assert.equal(output('Save them').inputCount, 1);
    const findings = (await fixture.host.invoke('list_worker_results', { workerId: id })).ok;
    assert.deepEqual(
      findings.map((finding) => [finding.title, JSON.parse(finding.metadataJson).item]),
      [['Which book first?', answer]],
    );
    assert.deepEqual(problems, []);
    await page.close();
  });
});
