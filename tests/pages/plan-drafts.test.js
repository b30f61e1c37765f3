// Plan drafts that are never lost or overwritten, and a page change that the steps reading
// the page follow: two pages editing one task, each saving a draft or applying, where the
// later one is refused with what to do next in view; three pages saving, applying and
// cancelling in every order, the cancel throwing away its own edit alone; an edit whose save
// on a reload or the window's close is refused, kept and brought back on the next edit,
// whichever part of it the draft saved elsewhere lacks, and also when its draft was closed
// elsewhere without being saved; an opening step given another page,
// and a reader bridged to another opener, whose readers then expect that page; a
// combining step whose source can be neither switched off nor removed; an edit kept from a
// page that went away, which comes back over a draft saved since as the change it made (or
// not at all, when that draft changed the same step); and a stored draft closed with edits,
// which is kept.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { completedRunEvidence, invokeElsewhere, isShown, openTaskPage, pageFixture, picture, text } from './harness.js';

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
      // An edit made after the refusal is shown, and the line still says why Save and Apply
      // are off.
      await second.page.click(`[data-plan-toggle="${stepOf(plan, 'Only priced').id}"]`);
      assert.equal(await status(second.page), `${row.refusal} “Only priced” will be off after you save.`);
      assert.deepEqual(await second.page.$$eval('[data-plan-save]', (buttons) => buttons.map((button) => button.disabled)), [true, true]);
      await second.page.$eval('[data-plan-status]', (line) => line.scrollIntoView({ block: 'center' }));
      await picture(second.page, `plan-stale-${row.mode}-edited`);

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

describe('three pages editing one task: Save draft, Apply and Cancel in every order', () => {
  // Each page switches a step of its own off; the page that cancels throws away only its
  // own edit, whichever came before it. Of the two that store, the first stores its edit
  // and the later is refused with what to do next, its edit still on its board.
  const own = { draft: 'Only priced', apply: 'One of each', cancel: 'Dearest first' };
  const orders = [
    ['draft', 'apply', 'cancel'],
    ['draft', 'cancel', 'apply'],
    ['apply', 'draft', 'cancel'],
    ['apply', 'cancel', 'draft'],
    ['cancel', 'draft', 'apply'],
    ['cancel', 'apply', 'draft'],
  ];
  const savedElsewhere =
    'This plan draft was saved elsewhere after you opened it. Reload the task to continue from that draft; your edits here were not saved.';
  const gone = 'This plan draft is no longer available. Reload the task to see its plan as it is now; your edits here were not saved.';
  const offOnBoard = (page) =>
    page.$$eval('.plan-card.editing', (cards) =>
      cards.filter((card) => card.querySelector('[data-plan-toggle]').textContent === 'Off').map((card) => card.querySelector('.plan-card-title').textContent),
    );

  for (const order of orders) {
    test(order.join(', '), async () => {
      const id = await saveTask(`Three pages ${order.join(' ')}`);
      const pages = {};
      for (const action of order) pages[action] = await openTaskPage(fixture, id);
      for (const action of order) await edit(pages[action].page);
      for (const action of order) await switchOff(pages[action].page, id, own[action]);

      const storing = order.filter((action) => action !== 'cancel');
      const [first, later] = storing;
      for (const action of order) {
        const { page } = pages[action];
        if (action === 'cancel') {
          await page.click('[data-plan-cancel]');
          await page.waitForSelector('#confirm-dialog[open]');
          await page.click('[data-confirm-accept]');
          await page.waitForFunction(() => !document.querySelector('[data-plan-editor]'));
          // The notice says what the pages before it stored: a draft kept, or a change
          // applied.
          const storedBefore = order.indexOf(first) < order.indexOf('cancel') ? first : null;
          assert.equal(
            await text(page, '#notice'),
            {
              draft: 'Your edits here were discarded. The draft saved elsewhere was kept.',
              apply: 'Your edits here were discarded. This task was changed elsewhere meanwhile.',
            }[storedBefore] ?? 'Draft discarded. Your active task is unchanged.',
          );
          continue;
        }
        await persist(page, action);
        if (action === first) {
          assert.equal(
            await text(page, '#notice'),
            action === 'draft' ? 'Task draft saved. The active task was not changed.' : 'Plan changes saved. They will apply the next time this task starts.',
          );
        } else {
          assert.equal(await status(page), first === 'draft' ? savedElsewhere : gone);
          assert.deepEqual(await offOnBoard(page), [own[action]], 'the refused page keeps its edit on its board');
        }
      }

      // What the store holds: the first storing page's edit alone, in the draft it saved or
      // in the active plan and the actions that run.
      const shown = await detail(id);
      const activeOff = shown.plan.plan.steps.filter((s) => !s.enabled).map((s) => s.title);
      const runningOff = shown.steps.filter((s) => !s.isEnabled).map((s) => s.label);
      if (first === 'apply') {
        assert.deepEqual(activeOff, [own.apply]);
        assert.deepEqual(runningOff, [own.apply]);
        assert.equal(shown.hasSavedPlanDraft, false);
      } else {
        assert.deepEqual(activeOff, []);
        assert.deepEqual(runningOff, []);
        assert.equal(shown.hasSavedPlanDraft, true);
        const draft = (await fixture.host.invoke('begin_plan_edit', { workerId: id })).ok;
        assert.deepEqual(draft.plan.steps.filter((s) => !s.enabled).map((s) => s.title), [own.draft]);
      }
      for (const action of order) {
        assert.deepEqual(pages[action].problems, [], action);
        await pages[action].page.close();
      }
    });
  }
});

describe('a Cancel after another page applied and a third saved a draft', () => {
  test('says that this page’s edits went, the task changed elsewhere and the draft saved elsewhere was kept', async () => {
    const id = await saveTask('Cancel after an apply and a draft');
    const [x, y] = [await openTaskPage(fixture, id), await openTaskPage(fixture, id)];
    await edit(x.page);
    await switchOff(x.page, id, 'Dearest first');
    await edit(y.page);
    await switchOff(y.page, id, 'One of each');
    await persist(y.page, 'apply');
    // The third page opens the task as the apply left it and saves a draft of it.
    const z = await openTaskPage(fixture, id);
    await edit(z.page);
    await switchOff(z.page, id, 'Only priced');
    await persist(z.page, 'draft');
    assert.equal(await text(z.page, '#notice'), 'Task draft saved. The active task was not changed.');

    await x.page.click('[data-plan-cancel]');
    await x.page.waitForSelector('#confirm-dialog[open]');
    await x.page.click('[data-confirm-accept]');
    await x.page.waitForFunction(() => !document.querySelector('[data-plan-editor]'));
    assert.equal(
      await text(x.page, '#notice'),
      'Your edits here were discarded. This task was changed elsewhere meanwhile, and the draft saved elsewhere was kept.',
    );
    // The page shows the task as it now is: the draft saved elsewhere waits to be continued.
    assert.equal(await text(x.page, '[data-plan-edit]'), 'Continue draft');
    await picture(x.page, 'plan-cancel-after-apply-and-draft');
    const shown = await detail(id);
    assert.deepEqual(shown.plan.plan.steps.filter((s) => !s.enabled).map((s) => s.title), ['One of each']);
    assert.equal(shown.hasSavedPlanDraft, true);
    const draft = (await fixture.host.invoke('begin_plan_edit', { workerId: id })).ok;
    assert.deepEqual(draft.plan.steps.filter((s) => !s.enabled).map((s) => s.title).sort(), ['One of each', 'Only priced']);
    for (const each of [x, y, z]) {
      assert.deepEqual(each.problems, []);
      await each.page.close();
    }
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
        'Your edits from when this task was last left could not be saved, because this draft was saved elsewhere meanwhile. They are back here over that draft: save the draft or apply them.';
      assert.equal(await status(again.page), told);
      assert.equal(await text(again.page, '#notice'), told);
      await picture(again.page, `plan-kept-edit-${leaving}`);
      const offNow = await again.page.$$eval('.plan-card.editing', (cards) =>
        cards.filter((card) => card.querySelector('[data-plan-toggle]').textContent === 'Off').map((card) => card.querySelector('.plan-card-title').textContent),
      );
      assert.deepEqual(offNow, ['Dearest first']);
      await persist(again.page, 'draft');
      assert.equal(await text(again.page, '#notice'), 'Task draft saved. The active task was not changed.');
      const savedAgain = (await fixture.host.invoke('begin_plan_edit', { workerId: id })).ok.plan;
      assert.equal(stepOf(savedAgain, 'Dearest first').enabled, false);
      assert.ok(stepOf(savedAgain, 'Top three'), 'the rename saved elsewhere stays');
      // The kept edit is gone once it came back: the next edit continues the saved draft.
      await edit(again.page);
      assert.equal(await status(again.page), 'Continuing your saved draft. The active task is unchanged.');
      assert.deepEqual(again.problems, []);
      await again.page.close();
      if (leaving === 'reload') await page.close();
    });
  }
});

describe('a draft that goes elsewhere while the page goes away', () => {
  // Another page closes the draft without saving it, or applies it with another change: the
  // kept edit comes back into a new draft of the plan it began from, and only there.
  const rows = [
    {
      name: 'closed without being saved',
      elsewhere: (draft) => invokeElsewhere(fixture.host, 'cancel_plan_edit', { workerId: draft.plan.workerId, draftVersionId: draft.id, openedRevision: draft.draftRevision }),
      told: 'Your edits from when this task was last left could not be saved then. They are back here: save the draft or apply them.',
      restored: true,
    },
    {
      name: 'applied with another change',
      elsewhere: (draft) =>
        invokeElsewhere(fixture.host, 'activate_plan_draft', {
          input: {
            workerId: draft.plan.workerId,
            draftVersionId: draft.id,
            steps: draft.plan.steps.map((s) => (s.title === 'Best three' ? { ...s, title: 'Top three' } : s)),
            workstreams: draft.plan.workstreams,
            connections: draft.plan.connections,
          },
          openedRevision: draft.draftRevision,
        }),
      told: 'Edits from when this task was last left could not be saved, and their draft is no longer available, so they were not restored.',
      restored: false,
    },
  ];
  for (const row of rows) {
    test(`${row.name}: the kept edit ${row.restored ? 'comes back and can be saved' : 'is dropped, and the person is told'}`, async () => {
      const id = await saveTask(`Draft ${row.name} on reload`);
      const { page } = await openTaskPage(fixture, id);
      await edit(page);
      await switchOff(page, id, 'Dearest first');
      await row.elsewhere(await invokeElsewhere(fixture.host, 'begin_plan_edit', { workerId: id }));
      await page.reload();

      const again = await openTaskPage(fixture, id);
      await edit(again.page);
      assert.equal(await status(again.page), row.told);
      assert.equal(await text(again.page, '#notice'), row.told);
      await persist(again.page, 'draft');
      const stored = (await fixture.host.invoke('begin_plan_edit', { workerId: id })).ok.plan;
      assert.equal(stepOf(stored, 'Dearest first').enabled, !row.restored);
      assert.deepEqual(again.problems, []);
      await again.page.close();
      await page.close();
    });
  }
});

describe('a kept edit that differs from the draft saved elsewhere in one part only', () => {
  // Opens the step's settings in the editor, makes `change` in its dialog and uses the step.
  async function inDialog(page, stepId, change, ...values) {
    await page.click(`[data-plan-open-step="${stepId}"]`);
    await page.waitForSelector('#plan-step-dialog[open]');
    await page.evaluate(change, ...values);
    await page.evaluate(() => document.querySelector('[data-plan-step-save]').click());
    await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]'));
  }
  const chooseRadio = (name, value) => {
    const radio = document.querySelector(`#plan-step-dialog [name="${name}"][value="${value}"]`);
    radio.click();
    radio.dispatchEvent(new Event('change', { bubbles: true }));
  };
  // The edit made in the page before it goes away, and how the stored draft shows it.
  const kept = [
    { name: 'on/off', make: (page, id) => switchOff(page, id, 'Save them'), holds: (plan) => stepOf(plan, 'Save them')?.enabled === false },
    {
      name: 'approval',
      make: (page, id, ids) => inDialog(page, ids['Best three'], chooseRadio, 'step-approval', 'ask_first'),
      holds: (plan) => stepOf(plan, 'Best three')?.approvalPolicy === 'ask_first',
    },
    {
      name: 'timing',
      make: (page, id, ids) => inDialog(page, ids['Best three'], chooseRadio, 'step-timing', 'separate_schedule'),
      holds: (plan) => stepOf(plan, 'Best three')?.timingPolicy?.mode === 'separate_schedule',
    },
    {
      name: 'rename',
      make: (page, id, ids) =>
        inDialog(page, ids['Best three'], () => {
          document.querySelector('#plan-step-dialog [name="title"]').value = 'Top three';
        }),
      holds: (plan) => Boolean(stepOf(plan, 'Top three')),
    },
  ];
  // What another process changes in the draft meanwhile, on another step.
  const elsewhere = [
    {
      name: 'another step’s approval',
      change: (s) => (s.title === 'One of each' ? { ...s, approvalPolicy: 'ask_first' } : s),
      holds: (plan) => stepOf(plan, 'One of each')?.approvalPolicy === 'ask_first',
    },
    {
      name: 'another step renamed',
      change: (s) => (s.title === 'Only priced' ? { ...s, title: 'Priced only' } : s),
      holds: (plan) => Boolean(stepOf(plan, 'Priced only')),
    },
  ];

  for (const change of kept) {
    for (const other of elsewhere) {
      test(`a kept ${change.name} edit comes back over a draft with ${other.name}`, async () => {
        const id = await saveTask(`Kept ${change.name} over ${other.name}`);
        const ids = Object.fromEntries((await detail(id)).plan.plan.steps.map((s) => [s.title, s.id]));
        const { page } = await openTaskPage(fixture, id);
        await edit(page);
        await change.make(page, id, ids);
        const draft = await invokeElsewhere(fixture.host, 'begin_plan_edit', { workerId: id });
        await invokeElsewhere(fixture.host, 'save_plan_draft', {
          input: { workerId: id, draftVersionId: draft.id, steps: draft.plan.steps.map(other.change), workstreams: draft.plan.workstreams, connections: draft.plan.connections },
          openedRevision: draft.draftRevision,
        });
        await page.reload();
        const stored = (await fixture.host.invoke('begin_plan_edit', { workerId: id })).ok.plan;
        assert.equal(change.holds(stored), false, 'the refused save on the way stored nothing');

        const again = await openTaskPage(fixture, id);
        await edit(again.page);
        assert.equal(
          await status(again.page),
          'Your edits from when this task was last left could not be saved, because this draft was saved elsewhere meanwhile. They are back here over that draft: save the draft or apply them.',
        );
        await persist(again.page, 'draft');
        assert.equal(await text(again.page, '#notice'), 'Task draft saved. The active task was not changed.');
        const saved = (await fixture.host.invoke('begin_plan_edit', { workerId: id })).ok.plan;
        assert.equal(change.holds(saved), true, 'the kept edit is in the draft saved from the page');
        assert.equal(other.holds(saved), true, 'the change saved elsewhere stays');
        // Once in the draft, the kept edit is forgotten: the next edit continues that draft.
        await edit(again.page);
        assert.equal(await status(again.page), 'Continuing your saved draft. The active task is unchanged.');
        assert.deepEqual(again.problems, []);
        await again.page.close();
        await page.close();
      });
    }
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

describe('a reader bridged to another opener', () => {
  const news = 'https://news.example/front';
  const shop = 'https://shop.example/deals';
  const newsMoved = 'https://news.example/latest';
  const shopMoved = 'https://shop.example/offers';
  const twoOpeners = () => [
    step('open_page', 'Open the news', { url: news }),
    step('extract_links', 'Read headlines', { selector: 'a.story', maxItems: 20, expectedPageUrl: news }),
    step('open_page', 'Open the shop', { url: shop }),
    step('extract_links', 'Collect deals', { selector: 'a.deal', maxItems: 20, expectedPageUrl: shop }),
    step('save_result', 'Save them', {}),
  ];
  // The page each reader of the task's actions expects, by its name.
  const expectedPages = async (id) =>
    Object.fromEntries(
      (await detail(id)).steps.filter((s) => s.stepType === 'extract_links').map((s) => [s.label, JSON.parse(s.configJson).expectedPageUrl]),
    );

  async function toggle(page, id, title) {
    await page.click(`[data-plan-toggle="${stepOf((await detail(id)).plan.plan, title).id}"]`);
  }
  async function moveOpener(page, id, title, address) {
    await page.click(`[data-plan-open-step="${stepOf((await detail(id)).plan.plan, title).id}"]`);
    await page.waitForSelector('#plan-step-dialog[open] #node-field-url');
    await page.$eval('#node-field-url', (input, value) => (input.value = value), address);
    await page.click('[data-plan-step-save]');
    await page.waitForFunction(() => !document.querySelector('#plan-step-dialog[open]'));
  }
  const follows = ' will read the new page when you apply the changes.';

  // Each row is a journey of edits, each edit applied on its own, with what the editor
  // says and the page each reader then expects.
  const rows = [
    {
      name: 'the shop switched off, then on again',
      edits: [
        {
          make: (page, id) => toggle(page, id, 'Open the shop'),
          status: `“Open the shop” will be off after you save. “Collect deals”${follows}`,
          pages: { 'Read headlines': news, 'Collect deals': news },
        },
        {
          make: (page, id) => toggle(page, id, 'Open the shop'),
          status: `“Open the shop” will be on after you save. “Collect deals”${follows}`,
          pages: { 'Read headlines': news, 'Collect deals': shop },
        },
      ],
    },
    {
      name: 'the shop switched off and the news moved',
      edits: [
        {
          make: async (page, id) => {
            await toggle(page, id, 'Open the shop');
            await moveOpener(page, id, 'Open the news', newsMoved);
          },
          status: `Updated “Open the news”. “Read headlines”, “Collect deals”${follows}`,
          pages: { 'Read headlines': newsMoved, 'Collect deals': newsMoved },
        },
      ],
    },
    {
      name: 'the shop moved while both are on',
      edits: [
        {
          make: (page, id) => moveOpener(page, id, 'Open the shop', shopMoved),
          status: `Updated “Open the shop”. “Collect deals”${follows}`,
          pages: { 'Read headlines': news, 'Collect deals': shopMoved },
        },
      ],
    },
  ];

  for (const row of rows) {
    test(row.name, async () => {
      const id = await saveTask(`Two openers: ${row.name}`, twoOpeners());
      const { page, problems } = await openTaskPage(fixture, id);
      for (const [index, change] of row.edits.entries()) {
        await edit(page);
        await change.make(page, id);
        assert.equal(await status(page), change.status);
        if (index === 0) await picture(page, `plan-bridged-reader-${rows.indexOf(row) + 1}`);
        await persist(page, 'apply');
        assert.equal(await text(page, '#notice'), 'Plan changes saved. They will apply the next time this task starts.');
        assert.deepEqual(await expectedPages(id), change.pages);
      }
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
});

describe('switching off a source of a combining step', () => {
  test('is refused when made, with the reason Apply would give', async () => {
    const id = await saveTask('Combine two lists', [
      step('create_items', 'Books', { items: [{ title: 'Dune' }] }),
      step('create_items', 'Films', { items: [{ title: 'Alien' }] }),
      step('save_result', 'Save them', {}),
    ]);
    const { page, problems } = await openTaskPage(fixture, id);
    await edit(page);
    const films = stepOf((await detail(id)).plan.plan, 'Films');
    await page.click(`[data-plan-insert-after="${films.id}"]`);
    await page.waitForSelector('[data-plan-add-choice]');
    const choice = await page.$$eval('[data-plan-add-choice]', (buttons) =>
      buttons.find((button) => button.querySelector('strong').textContent === 'Combine item groups')?.dataset.planAddChoice,
    );
    assert.ok(choice, 'the picker offers the combining step');
    await page.click(`[data-plan-add-choice="${choice}"]`);
    assert.equal(await status(page), 'Added “Combine item groups”.');
    for (const [title, group] of [
      ['Books', 'first'],
      ['Films', 'second'],
    ]) {
      await page.click(`[data-plan-toggle="${stepOf((await detail(id)).plan.plan, title).id}"]`);
      assert.equal(await text(page, '#notice'), `The ${group} item group for “Combine item groups” must come from an enabled earlier node.`);
      assert.equal(await text(page, `[data-plan-toggle="${stepOf((await detail(id)).plan.plan, title).id}"]`), 'On');
    }
    assert.equal(await status(page), 'Added “Combine item groups”.');
    // Removing a source is refused as switching it off is, before anything is asked.
    for (const [title, group] of [
      ['Books', 'first'],
      ['Films', 'second'],
    ]) {
      await page.click(`[data-plan-remove="${stepOf((await detail(id)).plan.plan, title).id}"]`);
      assert.equal(await text(page, '#notice'), `The ${group} item group for “Combine item groups” must come from an enabled earlier node.`);
      assert.equal(await page.$('#confirm-dialog[open]'), null);
      const titles = await page.$$eval('.plan-card.editing .plan-card-title', (all) => all.map((t) => t.textContent));
      assert.deepEqual(titles, ['Books', 'Films', 'Combine item groups', 'Save them']);
    }
    await picture(page, 'plan-combine-source-removal');
    // The refusal goes once another edit is made.
    const saveThem = stepOf((await detail(id)).plan.plan, 'Save them').id;
    await page.click(`[data-plan-toggle="${saveThem}"]`);
    assert.equal(await status(page), '“Save them” will be off after you save.');
    assert.equal(await isShown(page, '#notice'), false);
    await page.click(`[data-plan-toggle="${saveThem}"]`);
    // What is left applies and runs.
    await page.click('[data-plan-save="apply"]');
    await page.waitForFunction(() => !document.querySelector('[data-plan-editor]'));
    assert.equal(await text(page, '#notice'), 'Plan changes saved. They will apply the next time this task starts.');
    assert.deepEqual(await ranSteps(id), ['Books', 'Films', 'Combine item groups', 'Save them']);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

// Runs the task to its end and answers the labels of the steps that ran, in order.
async function ranSteps(id) {
  return (await completedRunEvidence(fixture.host, id)).stepRuns.map((s) => s.label);
}

const offOnBoard = (page) =>
  page.$$eval('.plan-card.editing', (cards) =>
    cards.filter((card) => card.querySelector('[data-plan-toggle]').textContent === 'Off').map((card) => card.querySelector('.plan-card-title').textContent),
  );

async function switchOn(page, id, title) {
  const { plan } = (await detail(id)).plan;
  await page.click(`[data-plan-toggle="${stepOf(plan, title).id}"]`);
  assert.equal(await status(page), `“${title}” will be on after you save.`);
}

describe('an edit kept from a page that went away, over a draft saved since', () => {
  test('comes back as the change it made, and the steps it left alone keep what was saved', async () => {
    const id = await saveTask('Three pages and a kept edit');
    const [a, b, c] = [await openTaskPage(fixture, id), await openTaskPage(fixture, id), await openTaskPage(fixture, id)];
    await edit(a.page);
    await switchOff(a.page, id, 'Only priced');
    await persist(a.page, 'draft');
    await edit(c.page);
    assert.equal(await status(c.page), 'Continuing your saved draft. The active task is unchanged.');
    await switchOff(c.page, id, 'Best three');
    await edit(a.page);
    await switchOn(a.page, id, 'Only priced');
    await persist(a.page, 'draft');
    // C goes away: its save on the way is refused, and its edit is kept.
    await c.page.reload();

    await edit(b.page);
    const told =
      'Your edits from when this task was last left could not be saved, because this draft was saved elsewhere meanwhile. They are back here over that draft: save the draft or apply them.';
    assert.equal(await status(b.page), told);
    assert.deepEqual(await offOnBoard(b.page), ['Best three']);
    await picture(b.page, 'plan-kept-edit-over-draft');
    await persist(b.page, 'draft');
    assert.equal(await text(b.page, '#notice'), 'Task draft saved. The active task was not changed.');
    const saved = (await fixture.host.invoke('begin_plan_edit', { workerId: id })).ok.plan;
    assert.deepEqual(saved.steps.filter((s) => !s.enabled).map((s) => s.title), ['Best three']);

    // What was saved applies and runs: "Only priced" runs, "Best three" does not.
    await edit(b.page);
    await persist(b.page, 'apply');
    assert.equal(await text(b.page, '#notice'), 'Plan changes saved. They will apply the next time this task starts.');
    assert.deepEqual(await ranSteps(id), ['A list', 'Only priced', 'One of each', 'Dearest first', 'Save them']);
    for (const shown of [a, b, c]) {
      assert.deepEqual(shown.problems, []);
      await shown.page.close();
    }
  });

  test('that touched a step changed since is not restored, and the draft is shown as it was saved', async () => {
    const id = await saveTask('A kept edit over the same step');
    const { page } = await openTaskPage(fixture, id);
    await edit(page);
    await switchOff(page, id, 'Best three');
    const draft = await invokeElsewhere(fixture.host, 'begin_plan_edit', { workerId: id });
    await invokeElsewhere(fixture.host, 'save_plan_draft', {
      input: {
        workerId: id,
        draftVersionId: draft.id,
        steps: draft.plan.steps.map((s) => (s.title === 'Best three' ? { ...s, title: 'Top three' } : s)),
        workstreams: draft.plan.workstreams,
        connections: draft.plan.connections,
      },
      openedRevision: draft.draftRevision,
    });
    await page.reload();
    const again = await openTaskPage(fixture, id);
    await edit(again.page);
    const told =
      'Edits from when this task was last left could not be saved, and this draft was saved elsewhere meanwhile with changes they cannot be put back over, so they were not restored. This is the draft as it was saved.';
    assert.equal(await status(again.page), told);
    assert.equal(await text(again.page, '#notice'), told);
    assert.deepEqual(await offOnBoard(again.page), []);
    const titles = await again.page.$$eval('.plan-card.editing .plan-card-title', (all) => all.map((t) => t.textContent));
    assert.ok(titles.includes('Top three'));
    assert.deepEqual(again.problems, []);
    await again.page.close();
    await page.close();
  });
});

describe('closing an editor of a stored draft', () => {
  test('discards this page’s edits and says the saved draft was kept', async () => {
    const id = await saveTask('Close a stored draft');
    const first = await openTaskPage(fixture, id);
    await edit(first.page);
    await switchOff(first.page, id, 'Only priced');
    await persist(first.page, 'draft');
    const second = await openTaskPage(fixture, id);
    await edit(second.page);
    await switchOff(second.page, id, 'Best three');
    assert.equal(await text(second.page, '[data-plan-cancel]'), 'Close draft');
    await second.page.click('[data-plan-cancel]');
    await second.page.waitForSelector('#confirm-dialog[open]');
    await second.page.click('[data-confirm-accept]');
    await second.page.waitForFunction(() => !document.querySelector('[data-plan-editor]'));
    assert.equal(await text(second.page, '#notice'), 'Your edits here were discarded. The draft saved elsewhere was kept.');
    const kept = (await fixture.host.invoke('begin_plan_edit', { workerId: id })).ok.plan;
    assert.deepEqual(kept.steps.filter((s) => !s.enabled).map((s) => s.title), ['Only priced']);
    for (const shown of [first, second]) {
      assert.deepEqual(shown.problems, []);
      await shown.page.close();
    }
  });
});
