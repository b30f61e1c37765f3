// Plan drafts that are never lost or overwritten, and a page change that the steps reading
// the page follow: two pages editing one task, each saving a draft or applying, where the
// later one is refused with what to do next in view; an edit whose save on a reload or the
// window's close is refused, kept and brought back on the next edit; and an opening step
// given another page, whose reader then expects that page.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { invokeElsewhere, openTaskPage, pageFixture, picture, text } from './harness.js';

let fixture;
before(async () => {
  fixture = await pageFixture();
});
after(async () => fixture.close());

const step = (stepType, label, config) => ({ stepType, label, configJson: JSON.stringify(config), isEnabled: true });

// Local steps enough to put the editor's status line below the fold of a small window.
const chainSteps = () => [
  step('create_items', 'A list', { items: [{ title: 'Dune', price: 12 }, { title: 'Emma', price: 9 }] }),
  step('filter_items', 'Only priced', { rules: [{ field: 'price', operator: 'exists' }], matchMode: 'all' }),
  step('deduplicate_items', 'One of each', { matchBy: ['title'], keep: 'first' }),
  step('sort_items', 'Dearest first', { field: 'price', direction: 'descending', missingValues: 'last' }),
  step('limit_items', 'Best three', { maximum: 3 }),
  step('save_result', 'Save them', {}),
];

async function saveTask(name, steps = chainSteps()) {
  const answer = await fixture.host.invoke('save_worker', {
    input: { name, purpose: 'Pick books', status: 'active', scheduleType: 'manual', steps },
  });
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.ok.worker.id;
}

const detail = async (id) => (await fixture.host.invoke('get_worker', { id })).ok;
const stepOf = (plan, title) => plan.steps.find((s) => s.title === title);
const status = (page) => text(page, '[data-plan-status]');

async function edit(page) {
  await page.click('[data-plan-edit]');
  await page.waitForSelector('[data-plan-editor]');
}

// Switches the step `title` off in the open editor.
async function switchOff(page, id, title) {
  const { plan } = (await detail(id)).plan;
  await page.click(`[data-plan-toggle="${stepOf(plan, title).id}"]`);
  assert.equal(await status(page), `“${title}” will be off after you save.`);
}

// Presses Save draft or Apply changes, and answers once the editor has its answer.
async function persist(page, mode) {
  await page.click(`[data-plan-save="${mode}"]`);
  await page.waitForFunction(
    () => !document.querySelector('[data-plan-editor]') || document.querySelector('[data-plan-status]').textContent.includes('available') || document.querySelector('[data-plan-status]').textContent.includes('elsewhere'),
  );
}

// Whether the whole of `selector` lies inside the window.
const inView = (page, selector) =>
  page.$eval(selector, (element) => {
    const box = element.getBoundingClientRect();
    return box.top >= 0 && box.bottom <= window.innerHeight;
  });

describe('two pages editing one task', () => {
  const rows = [
    {
      mode: 'draft',
      refusal: 'This plan draft was saved elsewhere after you opened it. Reload the task to continue from that draft; your edits here were not saved.',
      continued: 'Continue draft',
    },
    {
      mode: 'apply',
      refusal: 'This plan draft is no longer available. Reload the task to see its plan as it is now; your edits here were not saved.',
      continued: 'Edit task',
    },
  ];

  for (const row of rows) {
    test(`the later of two ${row.mode === 'draft' ? 'Save draft' : 'Apply'}s is refused with what to do next, in view`, async () => {
      const id = await saveTask(`Two pages ${row.mode}`);
      const first = await openTaskPage(fixture, id);
      const second = await openTaskPage(fixture, id);
      await second.page.setViewport({ width: 1100, height: 760 });
      await edit(first.page);
      await edit(second.page);
      await switchOff(first.page, id, 'One of each');
      await switchOff(second.page, id, 'Dearest first');

      await persist(first.page, row.mode);
      assert.equal(
        await text(first.page, '#notice'),
        row.mode === 'draft' ? 'Task draft saved. The active task was not changed.' : 'Plan changes saved. They will apply the next time this task starts.',
      );
      // The draft as the first page saved it (read without opening a draft of its own).
      const savedDraft = async () => {
        const shown = await detail(id);
        return shown.hasSavedPlanDraft ? JSON.stringify((await fixture.host.invoke('begin_plan_edit', { workerId: id })).ok.plan.steps.map((s) => [s.title, s.enabled])) : null;
      };
      const stored = await savedDraft();

      // The buttons stand at the top of the board, its status line below the steps.
      await second.page.evaluate(() => window.scrollTo(0, 0));
      await persist(second.page, row.mode);
      assert.equal(await status(second.page), row.refusal);
      assert.equal(await inView(second.page, '[data-plan-status]'), true);
      assert.equal(await second.page.evaluate(() => document.activeElement.matches('[data-plan-reload]')), true);
      await picture(second.page, `plan-stale-${row.mode}`);
      // Nothing of the second page's edit was stored over the first's.
      assert.equal(await savedDraft(), stored);
      const plan = (await detail(id)).plan.plan;
      assert.equal(stepOf(plan, 'Dearest first').enabled, true);

      await second.page.click('[data-plan-reload]');
      await second.page.waitForFunction(() => !document.querySelector('[data-plan-editor]') && document.querySelector('[data-plan-edit]'));
      assert.equal(await text(second.page, '[data-plan-edit]'), row.continued);
      if (row.mode === 'draft') {
        await edit(second.page);
        assert.equal(await status(second.page), 'Continuing your saved draft. The active task is unchanged.');
        const shown = await second.page.$$eval('.plan-card.editing', (cards) =>
          cards.map((card) => [card.querySelector('.plan-card-title').textContent, card.querySelector('[data-plan-toggle]').textContent]),
        );
        assert.deepEqual(shown.filter(([, word]) => word === 'Off').map(([title]) => title), ['One of each']);
      }
      assert.deepEqual(first.problems, []);
      assert.deepEqual(second.problems, []);
      await first.page.close();
      await second.page.close();
    });
  }
});

describe('closing an editor whose draft was saved elsewhere', () => {
  test('keeps that draft: Cancel discards only this page’s edits', async () => {
    const id = await saveTask('Cancel after another save');
    const first = await openTaskPage(fixture, id);
    const second = await openTaskPage(fixture, id);
    await edit(first.page);
    await edit(second.page);
    await switchOff(first.page, id, 'One of each');
    await switchOff(second.page, id, 'Dearest first');
    await persist(first.page, 'draft');
    await second.page.click('[data-plan-cancel]');
    await second.page.waitForSelector('#confirm-dialog[open]');
    await second.page.click('[data-confirm-accept]');
    await second.page.waitForFunction(() => !document.querySelector('[data-plan-editor]'));
    assert.equal(await text(second.page, '#notice'), 'Your edits here were discarded. The draft saved elsewhere was kept.');
    assert.equal(await text(second.page, '[data-plan-edit]'), 'Continue draft');
    const kept = (await fixture.host.invoke('begin_plan_edit', { workerId: id })).ok;
    assert.equal(kept.changeSummary, 'Saved task draft');
    assert.deepEqual(kept.plan.steps.filter((s) => !s.enabled).map((s) => s.title), ['One of each']);
    assert.deepEqual(first.problems, []);
    assert.deepEqual(second.problems, []);
    await first.page.close();
    await second.page.close();
  });
});

describe('a draft the store refuses when the page goes away', () => {
  for (const leaving of ['reload', 'close']) {
    test(`left by ${leaving}, the edit is kept and comes back on the next edit with what happened`, async () => {
      const id = await saveTask(`Refused on ${leaving}`);
      const { page } = await openTaskPage(fixture, id);
      await edit(page);
      await switchOff(page, id, 'Dearest first');
      // Meanwhile another process saves the draft, so the save on the way out is refused.
      const draft = await invokeElsewhere(fixture.host, 'begin_plan_edit', { workerId: id });
      const renamed = draft.plan.steps.map((s) => (s.title === 'Best three' ? { ...s, title: 'Top three' } : s));
      await invokeElsewhere(fixture.host, 'save_plan_draft', {
        input: { workerId: id, draftVersionId: draft.id, steps: renamed, workstreams: draft.plan.workstreams, connections: draft.plan.connections },
        openedRevision: draft.draftRevision,
      });
      if (leaving === 'reload') await page.reload();
      else await page.close();
      // However late the save on the way out arrives, it is refused and stores nothing.
      const after = (await fixture.host.invoke('begin_plan_edit', { workerId: id })).ok;
      assert.equal(stepOf(after.plan, 'Dearest first').enabled, true, 'the refused save stored nothing');

      const again = await openTaskPage(fixture, id);
      await edit(again.page);
      const told =
        'Your edits from when this task was last left could not be saved, because this draft was saved elsewhere meanwhile. They are back here: saving them replaces that draft.';
      assert.equal(await status(again.page), told);
      assert.equal(await text(again.page, '#notice'), told);
      await picture(again.page, `plan-kept-edit-${leaving}`);
      const offNow = await again.page.$$eval('.plan-card.editing', (cards) =>
        cards.filter((card) => card.querySelector('[data-plan-toggle]').textContent === 'Off').map((card) => card.querySelector('.plan-card-title').textContent),
      );
      assert.deepEqual(offNow, ['Dearest first']);
      await persist(again.page, 'draft');
      assert.equal(await text(again.page, '#notice'), 'Task draft saved. The active task was not changed.');
      assert.equal(stepOf((await fixture.host.invoke('begin_plan_edit', { workerId: id })).ok.plan, 'Dearest first').enabled, false);
      // The kept edit is gone once it came back: the next edit continues the saved draft.
      await edit(again.page);
      assert.equal(await status(again.page), 'Continuing your saved draft. The active task is unchanged.');
      assert.deepEqual(again.problems, []);
      await again.page.close();
      if (leaving === 'reload') await page.close();
    });
  }
});

describe('a plan edited while its task runs', () => {
  test('an Apply refused during the run keeps the edits, and once the run ends they apply or the task reloads', async () => {
    const id = await saveTask('Asks while edited', [
      step('ask_question', 'Ask rooms', { question: 'How many rooms?', answerType: 'number' }),
      step('create_items', 'A list', { items: [{ title: 'Dune', price: 12 }] }),
      step('filter_items', 'Only priced', { rules: [{ field: 'price', operator: 'exists' }], matchMode: 'all' }),
      step('save_result', 'Save them', {}),
    ]);
    await fixture.host.invoke('start_live_worker', { id });
    let asked;
    for (let waited = 0; ; waited += 1) {
      const shown = await detail(id);
      asked = (shown.informationRequests ?? []).find((request) => request.status === 'open');
      if (shown.localExecution?.status === 'paused' && asked) break;
      // A long limit spares a busy machine a false failure; the wait ends when the run pauses.
      assert.ok(waited < 450, 'The run did not wait for its answer.');
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    const { page, problems } = await openTaskPage(fixture, id);
    await edit(page);
    await switchOff(page, id, 'Only priced');
    await page.click('[data-plan-save="apply"]');
    await page.waitForFunction(() => document.querySelector('[data-plan-status]').textContent.includes('running'));
    assert.equal(await status(page), 'This task is running now, so your edits cannot be saved until its run ends. They stay here.');
    assert.equal(await page.$('[data-plan-reload]'), null);

    // The run is stopped (as from its controls in another window): the editor says so and
    // offers both.
    const stopped = await fixture.host.invoke('control_local_run', { runId: asked.workerRunId, action: 'stop' });
    assert.ok(stopped.ok !== undefined, JSON.stringify(stopped));
    await page.waitForSelector('[data-plan-reload]');
    assert.equal(
      await status(page),
      'The run has ended. Save your edits now, or reload the task to see it as the run left it (your edits here are then discarded).',
    );
    await page.$eval('[data-plan-status]', (line) => line.scrollIntoView({ block: 'center' }));
    await picture(page, 'plan-run-ended');
    await persist(page, 'apply');
    assert.equal(await text(page, '#notice'), 'Plan changes saved. They will apply the next time this task starts.');
    assert.equal(stepOf((await detail(id)).plan.plan, 'Only priced').enabled, false);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('a task deleted while its plan is edited', () => {
  test('a save says the task was deleted, and no edit of a deleted task is kept', async () => {
    const gone = await saveTask('Deleted while edited');
    const { page, problems } = await openTaskPage(fixture, gone);
    await edit(page);
    await switchOff(page, gone, 'Dearest first');
    await invokeElsewhere(fixture.host, 'delete_worker', { id: gone });
    await page.click('[data-plan-save="draft"]');
    await page.waitForFunction(() => document.querySelector('[data-plan-status]').textContent.includes('deleted'));
    assert.equal(await status(page), 'This task was deleted, so your edits here could not be saved.');
    assert.equal(await page.$('[data-plan-reload]'), null);
    assert.deepEqual(await page.$$eval('[data-plan-save]', (all) => all.map((b) => b.disabled)), [true, true]);
    await page.$eval('[data-plan-status]', (line) => line.scrollIntoView({ block: 'center' }));
    await picture(page, 'plan-task-deleted');
    assert.deepEqual(problems, []);
    await page.close();

    // Two pages leave an edit on the way out, each refused: one because its task was deleted
    // meanwhile, one because its draft was saved elsewhere. Once a page starts again, only
    // the edit that can still come back is kept.
    const deleted = await saveTask('Deleted before its edit came back');
    const kept = await saveTask('Saved elsewhere before its edit came back');
    const left = await openTaskPage(fixture, deleted);
    const other = await openTaskPage(fixture, kept);
    for (const [shown, id] of [[left.page, deleted], [other.page, kept]]) {
      await edit(shown);
      await switchOff(shown, id, 'Dearest first');
    }
    await invokeElsewhere(fixture.host, 'delete_worker', { id: deleted });
    const draft = await invokeElsewhere(fixture.host, 'begin_plan_edit', { workerId: kept });
    await invokeElsewhere(fixture.host, 'save_plan_draft', {
      input: { workerId: kept, draftVersionId: draft.id, steps: draft.plan.steps, workstreams: draft.plan.workstreams, connections: draft.plan.connections },
      openedRevision: draft.draftRevision,
    });
    await other.page.close();
    await left.page.reload();
    const keyOf = (id) => `tovik.unsavedPlanEdit.${id}`;
    await left.page.waitForFunction((key) => localStorage.getItem(key) === null, {}, keyOf(deleted));
    assert.notEqual(await left.page.evaluate((key) => localStorage.getItem(key), keyOf(kept)), null);
    assert.deepEqual([...left.problems, ...other.problems], []);
    await left.page.close();
  });
});

describe('changing the page a step opens', () => {
  test('the step that reads the page then expects the new page, and the editor says so', async () => {
    const old = 'https://news.example/front';
    const id = await saveTask('Headlines', [
      step('open_page', 'Open the front page', { url: old }),
      step('extract_links', 'Collect headlines', { selector: 'a.story', maxItems: 20, expectedPageUrl: old }),
      step('save_result', 'Save them', {}),
    ]);
    const { page, problems } = await openTaskPage(fixture, id);
    await edit(page);
    const opener = stepOf((await detail(id)).plan.plan, 'Open the front page');
    await page.click(`[data-plan-open-step="${opener.id}"]`);
    await page.waitForSelector('#plan-step-dialog[open] #node-field-url');
    const moved = 'https://lobste.rs/';
    await page.$eval('#node-field-url', (input, value) => (input.value = value), moved);
    await page.click('[data-plan-step-save]');
    await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]'));
    assert.equal(await status(page), 'Updated “Open the front page”. “Collect headlines” will read the new page when you apply the changes.');
    await picture(page, 'plan-page-followed');
    await persist(page, 'apply');
    assert.equal(await text(page, '#notice'), 'Plan changes saved. They will apply the next time this task starts.');
    const worker = await detail(id);
    const settings = Object.fromEntries(worker.steps.filter((s) => s.isEnabled).map((s) => [s.stepType, JSON.parse(s.configJson)]));
    assert.equal(settings.open_page.url, moved);
    assert.equal(settings.extract_links.expectedPageUrl, moved);

    // Changed from the task map, where the step's dialog applies at once, the notice names them.
    const again = 'https://news.example/newest';
    await page.evaluate((stepId) => document.querySelector(`.plan-card[data-plan-open-step="${stepId}"]`).click(), opener.id);
    await page.waitForSelector('#plan-step-dialog[open] #node-field-url');
    await page.$eval('#node-field-url', (input, value) => (input.value = value), again);
    await page.evaluate(() => document.querySelector('[data-plan-step-save]').click());
    await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]'));
    assert.equal(await text(page, '#notice'), 'Plan changes saved. They will apply the next time this task starts. “Collect headlines” will read the new page.');
    const steps = Object.fromEntries((await detail(id)).steps.filter((s) => s.isEnabled).map((s) => [s.stepType, JSON.parse(s.configJson)]));
    assert.equal(steps.extract_links.expectedPageUrl, again);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
