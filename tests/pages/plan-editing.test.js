// The task map and plan editing through drafts against the real dispatcher: reordering,
// turning steps on and off, removing, adding from the compatible steps, renaming in the
// step dialog, saving a draft, applying, leaving with changes, and undo with its review.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { across, clickNow, openTaskPage, openWorkspace, pageFixture, picture, runInPage, text, waitForBoot } from './harness.js';

let fixture;
before(async () => {
  fixture = await pageFixture();
});
after(async () => fixture.close());


const step = (stepType, label, config) => ({ stepType, label, configJson: JSON.stringify(config), isEnabled: true });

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

const cardTitles = (page) => page.$$eval('.plan-map .plan-card-title', (all) => all.map((t) => t.textContent));
const status = (page) => text(page, '[data-plan-status]');

async function storedPlan(id) {
  return (await fixture.host.invoke('get_worker', { id })).ok.plan;
}

describe('task map', () => {
  test('shows the active plan’s steps with their state and an insert control after each', async () => {
    const id = await saveTask('Two steps', [
      step('open_page', 'Open the page', { url: 'https://example.com/' }),
      step('wait', 'Let it load', { milliseconds: 500 }),
    ]);
    const { page, problems } = await openTask(id);
    assert.equal(await text(page, '#plan-map-title'), 'Task map');
    assert.deepEqual(await cardTitles(page), ['Open the page', 'Let it load']);
    assert.deepEqual(await page.$$eval('.plan-card-state', (all) => all.map((s) => s.textContent)), ['Not yet run', 'Not yet run']);
    assert.deepEqual(await page.$$eval('.plan-insert', (all) => all.map((b) => b.textContent)), ['Insert a step here', 'Add another step']);
    assert.equal(await text(page, '[data-plan-edit]'), 'Edit task');
    assert.equal(await page.$('[data-plan-undo]'), null);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a card shows the icon of its step’s kind beside its title', async () => {
    const id = await saveTask('Kinds of steps', [
      step('open_page', 'Open the page', { url: 'https://example.com/' }),
      step('capture_screenshot', 'Picture the page', {}),
      step('create_items', 'Make items', { items: [{ title: 'A' }] }),
    ]);
    const { page, problems } = await openTask(id);
    const cards = await page.$$eval('.plan-map .plan-card', (all) =>
      all.map((card) => {
        const icon = card.querySelector('svg.icon');
        return [card.querySelector('.plan-card-title').textContent, icon?.getAttribute('class') ?? null, icon?.getAttribute('aria-hidden') ?? null];
      }),
    );
    // The kind is the family the program's node catalogue puts the step's type in, or the
    // kind a custom action was built as.
    assert.deepEqual(cards, [
      ['Open the page', 'icon icon-globe', 'true'],
      ['Picture the page', 'icon icon-image', 'true'],
      ['Make items', 'icon icon-table', 'true'],
    ]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('deleting a step from the task map', () => {
  test('asks first: declining leaves the task as it was, accepting applies the removal at once', async () => {
    const id = await saveTask('Delete from the map', [
      step('open_page', 'Open the page', { url: 'https://example.com/' }),
      step('create_items', 'Make items', { items: [{ title: 'A' }] }),
    ]);
    const { page, problems } = await openTask(id);
    const made = (await storedPlan(id)).plan.steps.find((planStep) => planStep.title === 'Make items');
    const calls = (cmd) => page.evaluate((name) => window.__tovikTest.calls.filter((c) => c.cmd === name).length, cmd);
    await picture(page, 'task-map-delete');
    for (const [answer, titles] of [['cancel', ['Open the page', 'Make items']], ['accept', ['Open the page']]]) {
      // The map is drawn again once a declined deletion's edit is cancelled, so the button is
      // found and pressed in one step.
      await page.$eval(`[data-plan-delete="${made.id}"]`, (button) => button.click());
      await page.waitForSelector('#confirm-dialog[open]');
      assert.equal(await text(page, '#confirm-dialog-title'), 'Delete “Make items”?');
      assert.equal(await text(page, '#confirm-dialog-body'), 'Saved run history will stay available.');
      assert.equal(await text(page, '#confirm-dialog [data-confirm-accept]'), 'Delete step');
      await page.click(`#confirm-dialog [data-confirm-${answer}]`);
      if (answer === 'accept') await page.waitForFunction(() => document.getElementById('notice').textContent === 'Deleted “Make items”.');
      else {
        // The declined deletion's edit closes once its cancellation has answered; a click
        // before that finds an edit still open and is not taken.
        await page.waitForFunction(() => window.__tovikTest.calls.some((c) => c.cmd === 'cancel_plan_edit' && c.reply));
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
        await page.waitForFunction(() => !document.querySelector('[data-plan-editor]') && document.querySelector('[data-plan-edit]'));
      }
      await page.waitForFunction((expected) => document.querySelectorAll('.plan-map .plan-card').length === expected, {}, titles.length);
      assert.deepEqual(await cardTitles(page), titles, answer);
      assert.deepEqual((await storedPlan(id)).plan.steps.map((planStep) => planStep.title), titles, answer);
    }
    // The edit begun for the declined deletion was cancelled again.
    assert.equal(await calls('cancel_plan_edit'), 1);
    assert.equal(await calls('activate_plan_draft'), 1);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('deleting a step that opens the page a later step reads', () => {
  test('is refused with its reason before anything is asked, from the map and from the editor', async () => {
    const id = await saveTask('Opens and reads', [
      step('open_page', 'Open the page', { url: 'https://example.com/' }),
      step('extract_text', 'Read the page', { selector: 'main' }),
    ]);
    const { page, problems } = await openTask(id);
    const opens = (await storedPlan(id)).plan.steps.find((planStep) => planStep.title === 'Open the page');
    const refusal = 'Keep an enabled Open page action before “Read the page”.';
    const refused = async () => {
      await page.waitForFunction((expected) => document.getElementById('notice').textContent === expected, {}, refusal);
      assert.equal(await page.$('#confirm-dialog[open]'), null);
      assert.deepEqual(await cardTitles(page), ['Open the page', 'Read the page']);
    };
    await page.$eval(`[data-plan-delete="${opens.id}"]`, (button) => button.click());
    await refused();
    // The edit begun for the deletion is closed again.
    await page.waitForFunction(() => !document.querySelector('[data-plan-editor]') && document.querySelector('[data-plan-edit]'));
    await picture(page, 'task-map-delete-refused');

    await clickNow(page, '[data-plan-edit]');
    await page.waitForSelector('[data-plan-editor]');
    await page.$eval(`[data-plan-remove="${opens.id}"]`, (button) => button.click());
    await refused();
    assert.deepEqual((await storedPlan(id)).plan.steps.map((planStep) => planStep.title), ['Open the page', 'Read the page']);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('the step dialog', () => {
  test('names the selected page element and, in developer mode only, its developer details', async () => {
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    const drawn = await page.evaluate(async () => {
      const { stepDialogMarkup } = await import(window.__tovikAssets['/src/plan/plan-step-dialog.js']);
      const { catalogue } = await import(window.__tovikAssets['/src/catalogue.js']);
      const step = {
        id: 'buy', title: 'Press buy', displayType: 'website_action', enabled: true, validationState: 'valid', requiredCapabilities: ['browser.click'],
        configuration: { browserTarget: { selector: '#buy-now', name: 'Buy <now>', role: 'button', sessionId: 'secret-session' } },
      };
      const host = document.createElement('div');
      const draw = (developerMode) => {
        host.innerHTML = stepDialogMarkup(step, {
          catalog: catalogue.nodeCatalog, earlierSteps: [], plan: { steps: [step], connections: [] }, mode: 'configure', developerMode,
          latestTest: { actionId: 'a1', outcome: 'passed', runId: 'run-9' },
        });
        return {
          target: host.querySelector('[data-step-target] p')?.textContent ?? null,
          note: host.querySelector('[data-step-target] .section-note')?.textContent ?? null,
          developer: host.querySelector('[data-step-developer] > summary')?.textContent ?? null,
          details: host.querySelector('[data-step-developer] .disclose-body')?.textContent ?? '',
        };
      };
      return [draw(false), draw(true)];
    });
    for (const shown of drawn) {
      assert.equal(shown.target, 'Buy <now> · #buy-now');
      assert.equal(shown.note, 'Saving this draft uses this target in future runs. Undo restores the previous settings.');
    }
    assert.equal(drawn[0].developer, null);
    assert.equal(drawn[1].developer, 'Developer details');
    assert.match(drawn[1].details, /"browser.click"/);
    assert.match(drawn[1].details, /"run-9"/);
    assert.doesNotMatch(drawn[1].details, /secret-session|#buy-now/);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('the saved plan’s website connections', () => {
  test('an edit is refused while the plan’s page connections are unsound, and reconciled when they are sound', async () => {
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    const answers = await page.evaluate(async () => {
      const { reconcilePlanBrowserContext } = await import(window.__tovikAssets['/src/plan/plan-editing.js']);
      const custom = (id, functionType, extra = {}) => ({ id, title: id, displayType: 'custom_action', enabled: true, configuration: { functionType }, ...extra });
      const link = (from, to, extra = {}) => ({
        id: `connection:${from}:web_page:${to}:web_page`, fromStepId: from, outputKey: 'web_page', toStepId: to, inputKey: 'web_page', dataType: 'web_page', connectionKind: 'artifact', required: true, ...extra,
      });
      const first = custom('first', 'open_page', { order: 0 });
      const second = custom('second', 'open_page', { order: 1 });
      const read = custom('read', 'extract_text', { order: 2 });
      const steps = [first, second, read];
      const cases = {
        'sound: the reader takes the latest page': [link('second', 'read')],
        'from a step that makes no page': [link('read', 'read')],
        'of another data type': [link('second', 'read', { dataType: 'items' })],
        'not required': [link('second', 'read', { required: false })],
        'two into one step': [link('second', 'read'), link('first', 'read', { id: 'other' })],
        'one identifier used twice': [link('second', 'read'), { id: 'connection:second:web_page:read:web_page', fromStepId: 'first', outputKey: 'items', toStepId: 'second', inputKey: 'items', dataType: 'items' }],
        'from an earlier page than the latest': [link('first', 'read')],
        'from a disabled page': [link('second', 'read')],
        'none into a step that reads a page': [],
      };
      const answer = {};
      for (const [name, connections] of Object.entries(cases)) {
        const planSteps = name === 'from a disabled page' ? [first, { ...second, enabled: false }, read] : steps;
        try {
          answer[name] = reconcilePlanBrowserContext({ steps: planSteps, connections }, planSteps).map((c) => `${c.fromStepId}>${c.toStepId}`);
        } catch (failure) {
          answer[name] = failure.message;
        }
      }
      return answer;
    });
    const incomplete = 'This plan has an incomplete or duplicate website connection. Review and apply its connections before changing browser actions.';
    const outdated = 'This plan has an outdated website connection. Review and apply its connections before changing browser actions.';
    assert.deepEqual(answers, {
      'sound: the reader takes the latest page': ['second>read'],
      'from a step that makes no page': incomplete,
      'of another data type': incomplete,
      'not required': incomplete,
      'two into one step': incomplete,
      'one identifier used twice': incomplete,
      'from an earlier page than the latest': outdated,
      'from a disabled page': outdated,
      'none into a step that reads a page': 'Apply the current plan before changing browser actions; a website connection is missing.',
    });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('plan editing', () => {
  test('reorders and renames in a draft, applies it, and undo restores the earlier version', async () => {
    const id = await saveTask('Reorder me', [
      step('open_page', 'Open the page', { url: 'https://example.com/' }),
      step('wait', 'Let it load', { milliseconds: 500 }),
      step('wait', 'Pause again', { milliseconds: 200 }),
    ]);
    const { page, problems } = await openTask(id);
    const editAt = await across(page, '[data-plan-edit]');
    await page.click('[data-plan-edit]');
    await page.waitForSelector('[data-plan-editor]');
    assert.equal(
      await status(page),
      'Leaving this task saves your edits as a draft. Apply changes when you want future runs to use them.',
    );
    assert.equal(await page.$eval('[data-plan-move="up"]', (b) => b.disabled), true);

    // A move that would leave a browser action without a page before it is refused.
    await page.click('[data-plan-move="down"]');
    await page.waitForFunction(() => document.getElementById('notice').textContent !== '');
    assert.equal(await text(page, '#notice'), 'Keep an enabled Open page action before “Let it load”.');
    assert.deepEqual(await cardTitles(page), ['Open the page', 'Let it load', 'Pause again']);

    await page.evaluate(() => {
      const cards = [...document.querySelectorAll('.plan-card.editing')];
      cards.find((c) => c.textContent.includes('Pause again')).querySelector('[data-plan-move="up"]').click();
    });
    assert.deepEqual(await cardTitles(page), ['Open the page', 'Pause again', 'Let it load']);
    assert.equal(await status(page), 'Moved “Pause again”. Save changes when the plan looks right.');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.planMove), 'up');

    await page.evaluate(() => {
      const cards = [...document.querySelectorAll('.plan-card.editing')];
      cards.find((c) => c.textContent.includes('Pause again')).querySelector('[data-plan-open-step]').click();
    });
    await page.waitForSelector('#plan-step-dialog[open]');
    await page.waitForFunction(() => document.activeElement?.name === 'title');
    await page.$eval('#plan-step-dialog input[name="title"]', (input) => {
      input.value = '';
    });
    await page.click('[data-plan-step-save]');
    assert.equal(await text(page, '[data-plan-step-error]'), 'Give this step a name.');
    await page.type('#plan-step-dialog input[name="title"]', 'Short pause');
    await page.click('[data-plan-step-save]');
    await page.waitForSelector('#plan-step-dialog:not([open])');
    assert.equal(await status(page), 'Updated “Short pause”.');

    await page.click('[data-plan-save="apply"]');
    await page.waitForFunction(() => !document.querySelector('[data-plan-editor]'));
    assert.equal(await text(page, '#notice'), 'Plan changes saved. They will apply the next time this task starts.');
    const applied = await storedPlan(id);
    const titles = (plan) => [...plan.plan.steps].sort((a, b) => a.order - b.order).map((s) => s.title);
    assert.deepEqual(titles(applied), ['Open the page', 'Short pause', 'Let it load']);

    await page.waitForSelector('[data-plan-undo]');
    assert.equal(await text(page, '[data-plan-undo]'), 'Undo changes');
    // "Undo changes" comes before "Edit task", which stays where it was pressed.
    assert.deepEqual(await across(page, '[data-plan-edit]'), editAt);
    await page.click('[data-plan-undo]');
    await page.waitForSelector('#confirm-dialog[open]');
    assert.equal(await text(page, '#confirm-dialog-title'), `Restore plan version ${applied.versionNumber - 1}?`);
    assert.match(await text(page, '#confirm-dialog-body'), new RegExp(`^This task currently uses version ${applied.versionNumber}\\. .*Previous runs stay in history\\.$`));
    await page.click('[data-confirm-accept]');
    await page.waitForFunction(() => document.getElementById('notice').textContent.startsWith('Restored plan version '));
    assert.deepEqual(titles(await storedPlan(id)), ['Open the page', 'Let it load', 'Pause again']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('refuses removing the only step and turning off a required one', async () => {
    const id = await saveTask('Only one', [step('open_page', 'Open the page', { url: 'https://example.com/' })]);
    const { page } = await openTask(id);
    await page.click('[data-plan-edit]');
    await page.waitForSelector('[data-plan-editor]');
    // A removal that cannot be made is refused before anything is asked.
    await page.click('[data-plan-remove]');
    await page.waitForFunction(() => document.getElementById('notice').textContent === 'Keep at least one step in this plan.');
    assert.equal(await page.$('#confirm-dialog[open]'), null);
    assert.deepEqual(await cardTitles(page), ['Open the page']);

    const required = await page.evaluate(async () => {
      const { toggleStep } = await import(window.__tovikAssets['/src/plan/plan-editor.js']);
      return toggleStep({ steps: [{ id: 'a', title: 'A', optional: false, enabled: true }] }, 'a');
    });
    assert.deepEqual(required, { refused: 'This step is required for the task to work.', tone: 'error' });
    const paired = await page.evaluate(async () => {
      const { removalOf } = await import(window.__tovikAssets['/src/plan/plan-editor.js']);
      const steps = [
        { id: 'm', displayType: 'prepare_message', order: 0 },
        { id: 'w', displayType: 'wait_approval', order: 1 },
        { id: 'x', displayType: 'wait_approval', order: 2 },
      ];
      return removalOf({ steps }, 'm');
    });
    assert.deepEqual(paired, ['m', 'w']);
    await page.close();
  });

  test('adds a compatible step and, on leaving the task, keeps the changes as a saved draft', async () => {
    const id = await saveTask('Grow me', [step('open_page', 'Open the page', { url: 'https://example.com/' })]);
    const { page } = await openTask(id);
    await page.click('.plan-insert');
    await page.waitForSelector('[data-plan-picker]');
    const listCall = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'list_compatible_plan_steps'));
    assert.ok(listCall.reply.ok.choices.length > 0);
    const first = listCall.reply.ok.choices[0].title;
    assert.equal(await page.evaluate(() => document.activeElement.dataset.planAddChoice), '0');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.querySelector('[data-plan-picker]'));
    assert.deepEqual(await cardTitles(page), ['Open the page', first]);
    assert.equal(await status(page), `Added “${first}”.`);

    await page.click('.nav-item[data-route="tasks"]');
    await page.waitForSelector('#page [data-view="tasks"] .task-card');
    const save = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'save_plan_draft'));
    assert.ok(save.reply.ok !== undefined, JSON.stringify(save.reply));
    const detail = (await fixture.host.invoke('get_worker', { id })).ok;
    assert.equal(detail.hasSavedPlanDraft, true);
    assert.equal(detail.plan.plan.steps.length, 1);
    await page.close();
  });

  test('the picker says how far each step can run and why the others do not fit here', async () => {
    const id = await saveTask('Pick a step', [step('open_page', 'Open the page', { url: 'https://example.com/' })]);
    const { page, problems } = await openTask(id);
    await page.click('.plan-insert');
    await page.waitForSelector('[data-plan-picker]');
    const answer = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'list_compatible_plan_steps').reply.ok);
    const catalog = (await fixture.host.invoke('list_node_catalog', {})).ok;
    const words = { executable: 'Available now', requires_setup: 'Needs a connection', configuration_only: 'Configuration only' };
    const expected = answer.choices.map((choice) => words[catalog.contracts.find((c) => c.id === choice.displayType).executionSupport]);
    assert.deepEqual(await page.$$eval('[data-plan-add-choice] [data-plan-choice-support]', (all) => all.map((s) => s.textContent)), expected);
    assert.ok(expected.includes('Available now'));

    assert.ok(answer.blocked.length > 0, 'a step that cannot follow a page opening is listed with its reason');
    await page.click('[data-plan-picker] details summary');
    assert.equal(await text(page, '[data-plan-picker] details summary'), 'Why other steps do not fit here');
    const shown = await page.$$eval('.plan-picker-blocked > li', (all) => all.map((li) => li.textContent));
    assert.equal(shown.length, answer.blocked.length);
    answer.blocked.forEach((entry, index) => {
      for (const part of [entry.title, entry.reason, entry.recommendation]) assert.ok(shown[index].includes(part), `${shown[index]} lacks ${part}`);
    });
    await picture(page, 'plan-picker-support');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('leaving a task whose draft cannot be saved keeps it open, says why and focuses the problem', async () => {
    const id = await saveTask('Lost draft', [step('open_page', 'Open the page', { url: 'https://example.com/' })]);
    const { page, problems } = await openTask(id);
    await page.click('.plan-insert');
    await page.waitForSelector('[data-plan-picker]');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.querySelector('[data-plan-picker]'));
    // The draft goes away behind the page's back and the task's plan changes meanwhile, so
    // saving it on the way out fails: no draft of the plan the page began from is left.
    const draftId = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'begin_plan_edit').reply.ok.id);
    assert.ok((await fixture.host.invoke('cancel_plan_edit', { workerId: id, draftVersionId: draftId })).ok === null);
    const other = (await fixture.host.invoke('begin_plan_edit', { workerId: id })).ok;
    const renamed = other.plan.steps.map((s) => ({ ...s, title: 'Open the front page' }));
    const applied = await fixture.host.invoke('activate_plan_draft', {
      input: { workerId: id, draftVersionId: other.id, steps: renamed, workstreams: other.plan.workstreams, connections: other.plan.connections },
    });
    assert.ok(applied.ok, JSON.stringify(applied));

    await page.click('.nav-item[data-route="tasks"]');
    await page.waitForFunction(() => document.getElementById('notice').textContent !== '');
    const gone = 'This plan draft is no longer available. Reload the task to see its plan as it is now; your edits here were not saved.';
    assert.equal(await text(page, '#notice'), `This task stays open because its draft could not be saved. ${gone}`);
    assert.equal(await page.evaluate(() => document.activeElement.matches('[data-plan-status]')), true);
    assert.equal(await status(page), gone);
    assert.equal(await page.$eval('#page [data-view]', (view) => view.dataset.view), 'worker');
    // Saving cannot succeed any more; "Reload task" closes the editor and reads the task again.
    assert.deepEqual(await page.$$eval('[data-plan-save]', (all) => all.map((b) => b.disabled)), [true, true]);
    await page.click('[data-plan-reload]');
    await page.waitForFunction(() => !document.querySelector('[data-plan-editor]') && document.querySelector('[data-plan-edit]'));
    await page.click('.nav-item[data-route="tasks"]');
    await page.waitForSelector('#page [data-view="tasks"]');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an open draft holds back the opening of another task and goes with its deleted task', async () => {
    const id = await saveTask('Edit then delete', [step('open_page', 'Open the page', { url: 'https://example.com/' })]);
    const other = await saveTask('Saved elsewhere', [step('open_page', 'Open the page', { url: 'https://example.com/' })]);
    const { page, problems } = await openTask(id);
    await page.click('[data-plan-edit]');
    await page.waitForSelector('[data-plan-editor]');

    // A task saved in the task browser is announced instead of opened over the draft.
    await page.evaluate((workerId) => window.__tovikDispatchEvent('tovik-refresh', { workerId }), other);
    await page.waitForFunction(() => document.getElementById('notice').textContent !== '');
    assert.equal(await text(page, '#notice'), 'Your task editor is still open. Find the browser task in Tasks.');
    assert.equal(await page.$eval('#page [data-view]', (view) => view.dataset.view), 'worker');

    // Deleting the task drops its draft: the way to the task list neither saves nor closes it.
    await page.click('.options-menu summary');
    await page.click('[data-delete-worker]');
    await page.waitForSelector('#confirm-dialog[open]');
    await page.click('[data-confirm-accept]');
    await page.waitForSelector('#page [data-view="tasks"]');
    assert.equal(await text(page, '#notice'), 'Task deleted.');
    const draftCalls = await page.evaluate(() =>
      window.__tovikTest.calls.filter((c) => c.cmd === 'save_plan_draft' || c.cmd === 'cancel_plan_edit').length);
    assert.equal(draftCalls, 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a draft made in the task browser opens the task with plan editing begun', async () => {
    const id = await saveTask('Browser draft', [step('open_page', 'Open the page', { url: 'https://example.com/' })]);
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.evaluate((workerId) => window.__tovikDispatchEvent('tovik-review-browser-draft', { workerId }), id);
    await page.waitForSelector('[data-plan-editor]');
    assert.equal(await page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions.id), id);
    assert.ok(await page.evaluate(() => window.__tovikTest.calls.some((c) => c.cmd === 'begin_plan_edit')));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an item step inserted between two takes over their item connection', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    const edges = await page.evaluate(async () => {
      const { insertStep } = await import(window.__tovikAssets['/src/plan/plan-editor.js']);
      const editor = {
        workstreams: [],
        steps: [
          { id: 'read', title: 'Read', displayType: 'custom_action', configuration: { functionType: 'extract_links' }, enabled: true, order: 0 },
          { id: 'keep', title: 'Keep', displayType: 'filter_items', configuration: {}, enabled: true, order: 1 },
        ],
        connections: [{ id: 'c1', fromStepId: 'read', outputKey: 'items', toStepId: 'keep', inputKey: 'items', dataType: 'items' }],
      };
      insertStep(editor, 'read', { id: 'few', title: 'Few', displayType: 'limit_items', configuration: {}, enabled: true });
      const order = editor.steps.map((s) => s.id);
      // A step that takes no items changes no item connection.
      insertStep(editor, 'few', { id: 'shot', title: 'Shot', displayType: 'capture_record', configuration: {}, enabled: true });
      return { order, edges: editor.connections.map((c) => `${c.fromStepId}>${c.toStepId}`).sort() };
    });
    assert.deepEqual(edges, { order: ['read', 'few', 'keep'], edges: ['few>keep', 'read>few'] });
    await page.close();
  });
});

describe('the item chain rules', () => {
  // Four steps of one workstream: a list made, filtered, sorted and cut, each handing its
  // items to the next; "x" is another list beside them.
  const kinds = { a: 'create_items', x: 'create_items', b: 'filter_items', c: 'sort_items', d: 'limit_items' };
  const steps = (order, off = []) =>
    [...order].map((id, index) => ({ id, title: id, displayType: kinds[id], configuration: {}, enabled: !off.includes(id), order: index, workstreamId: 'primary' }));
  const edges = (...pairs) =>
    pairs.map(([from, to]) => ({ id: `${from}${to}`, fromStepId: from, outputKey: 'items', toStepId: to, inputKey: 'items', dataType: 'items' }));
  const chain = edges('ab', 'bc', 'cd');
  const shown = (connections) => connections.map((c) => `${c.fromStepId}>${c.toStepId}`).sort();

  test('switching off bridges a transform, switching on puts it back, and a move keeps the chain forwards', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    const rows = [
      ['a transform switched off is bridged and keeps its input', 'bridgeItemEdges', [chain, steps('abcd', ['b'])[1]], ['a>b', 'a>c', 'c>d']],
      ['a list with no input switched off changes nothing', 'bridgeItemEdges', [chain, steps('abcd', ['a'])[0]], ['a>b', 'b>c', 'c>d']],
      ['a transform with two inputs is not bridged', 'bridgeItemEdges', [[...chain, ...edges('xb')], steps('axbcd', ['b'])[2]], ['a>b', 'b>c', 'c>d', 'x>b']],
      ['switched on again it keeps a source chosen for the next step', 'restoreItemEdges', [edges('ab', 'ac', 'cd'), steps('abcd'), steps('abcd')[1]], ['a>b', 'a>c', 'c>d']],
      ['a next step fed from elsewhere stays', 'restoreItemEdges', [edges('ab', 'xc', 'cd'), steps('axbcd'), steps('axbcd')[2]], ['a>b', 'c>d', 'x>c']],
      ['a step moved up takes its new place in the chain', 'moveItemEdges', [chain, steps('acbd'), steps('acbd')[1]], ['a>c', 'b>d', 'c>b']],
      ['a step moved down takes its new place in the chain', 'moveItemEdges', [chain, steps('acbd'), steps('acbd')[2]], ['a>c', 'b>d', 'c>b']],
      ['a move that leaves the chain forwards changes nothing', 'moveItemEdges', [edges('ab', 'bc'), steps('axbc'), steps('axbc')[2]], ['a>b', 'b>c']],
    ];
    for (const [name, rule, args, expected] of rows) {
      const [answer] = await runInPage(page, '/src/plan/plan-editing.js', rule, [args]);
      assert.deepEqual(shown(answer), expected, name);
    }
    await page.close();
  });
});

describe('the item chain’s memory of switched-off steps', () => {
  test('switching neighbours off and on in any order, and a step that feeds two, give back the same connections', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    const answers = await page.evaluate(async () => {
      const rules = await import(window.__tovikAssets['/src/plan/plan-editing.js']);
      const kinds = { a: 'create_items', b: 'deduplicate_items', c: 'sort_items', d: 'limit_items', e: 'limit_items' };
      const edge = (from, to) => ({ id: `connection:${from}:items:${to}:items`, fromStepId: from, outputKey: 'items', toStepId: to, inputKey: 'items', dataType: 'items', required: true });
      const stepsOf = (off) => [...'abcde'].map((id, order) => ({ id, title: id, displayType: kinds[id], enabled: !off.includes(id), order }));
      const shown = (connections) => connections.map((c) => `${c.fromStepId}>${c.toStepId}`).sort().join(' ');
      // Switches the steps in turn ('-b' off, '+b' on) and answers the connections after each.
      const run = (connections, moves) => {
        const off = [];
        const seen = [];
        for (const move of moves) {
          const id = move.slice(1);
          if (move[0] === '-') off.push(id);
          else off.splice(off.indexOf(id), 1);
          const steps = stepsOf(off);
          const step = steps.find((s) => s.id === id);
          connections = move[0] === '-' ? rules.bridgeItemEdges(connections, step) : rules.restoreItemEdges(connections, steps, step);
          seen.push(shown(connections));
        }
        return { seen, ids: connections.map((c) => c.id).sort() };
      };
      const chain = [edge('a', 'b'), edge('b', 'c'), edge('c', 'd'), edge('d', 'e')];
      const fanOut = [edge('a', 'b'), edge('b', 'c'), edge('b', 'e'), edge('c', 'd')];
      // A direct consumer of the source stays where it is.
      const direct = [edge('a', 'b'), edge('a', 'e'), edge('b', 'c'), edge('c', 'd')];
      return {
        'off b, c then on b, c': run(chain, ['-b', '-c', '+b', '+c']),
        'off b, c then on c, b': run(chain, ['-b', '-c', '+c', '+b']),
        'off c, b then on b, c': run(chain, ['-c', '-b', '+b', '+c']),
        'a step that feeds two': run(fanOut, ['-b', '+b']),
        'beside a direct consumer': run(direct, ['-b', '+b']),
        'removing c': shown(rules.removeItemEdges(rules.bridgeItemEdges(chain, stepsOf(['b'])[1]), stepsOf(['b']), ['c'])),
        chainIds: chain.map((c) => c.id).sort(),
      };
    });
    const chain = 'a>b b>c c>d d>e';
    assert.deepEqual(answers['off b, c then on b, c'].seen, ['a>b a>c c>d d>e', 'a>b a>c a>d d>e', 'a>b b>c b>d d>e', chain]);
    assert.deepEqual(answers['off b, c then on c, b'].seen, ['a>b a>c c>d d>e', 'a>b a>c a>d d>e', 'a>b a>c c>d d>e', chain]);
    assert.deepEqual(answers['off c, b then on b, c'].seen, ['a>b b>c b>d d>e', 'a>b a>c a>d d>e', 'a>b b>c b>d d>e', chain]);
    for (const name of ['off b, c then on b, c', 'off b, c then on c, b', 'off c, b then on b, c']) assert.deepEqual(answers[name].ids, answers.chainIds, name);
    assert.deepEqual(answers['a step that feeds two'].seen, ['a>b a>c a>e c>d', 'a>b b>c b>e c>d']);
    assert.deepEqual(answers['beside a direct consumer'].seen, ['a>b a>c a>e c>d', 'a>b a>e b>c c>d']);
    // With b off, c removed: d takes a's items, and nothing names c any more.
    assert.equal(answers['removing c'], 'a>b a>d d>e');
    await page.close();
  });

  test('the steps a connection goes round are a field of its own, and an older plan’s identities read as now', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    const answers = await page.evaluate(async () => {
      const rules = await import(window.__tovikAssets['/src/plan/plan-editing.js']);
      const kinds = ['create_items', 'deduplicate_items', 'sort_items', 'limit_items'];
      const edge = (from, to, id = `connection:${from}:items:${to}:items`) => ({ id, fromStepId: from, outputKey: 'items', toStepId: to, inputKey: 'items', dataType: 'items', required: true });
      // Runs off b, off c, on b, on c over the chain a, b, c, d of the ids `ids`.
      const roundTrip = (ids, chain) => {
        const [a, b, c, d] = ids;
        const stepsOf = (off) => ids.map((id, order) => ({ id, title: id, displayType: kinds[order], enabled: !off.includes(id), order }));
        const name = new Map(ids.map((id, index) => [id, 'abcd'[index]]));
        const shown = (connections) => connections.map((x) => `${name.get(x.fromStepId)}>${name.get(x.toStepId)}`).sort().join(' ');
        let connections = chain ?? [edge(a, b), edge(b, c), edge(c, d)];
        const seen = [];
        const off = [];
        let bothOff;
        for (const [id, on] of [[b, false], [c, false], [b, true], [c, true]]) {
          if (on) off.splice(off.indexOf(id), 1);
          else off.push(id);
          const steps = stepsOf(off);
          const step = steps.find((s) => s.id === id);
          connections = on ? rules.restoreItemEdges(connections, steps, step) : rules.bridgeItemEdges(connections, step);
          seen.push(shown(connections));
          if (seen.length === 2) bothOff = connections.map((x) => [name.get(x.toStepId), x.id === `connection:${x.fromStepId}:items:${x.toStepId}:items`, (x.aroundStepIds ?? []).map((s) => name.get(s))]);
        }
        return { seen, bothOff, back: JSON.stringify(connections) === JSON.stringify(chain ?? [edge(a, b), edge(b, c), edge(c, d)]) };
      };
      const tricky = ['a around ["b"]', 'b around ["c"]', 'c around []', 'd'];
      return {
        'plain ids': roundTrip(['a', 'b', 'c', 'd']),
        'ids holding the older mark': roundTrip(tricky),
        // Saved with b off by an editor that named b in the identity.
        'an older plan with b off': (() => {
          const older = [edge('a', 'b'), { ...edge('a', 'c'), id: 'connection:a:items:c:items around ["b"]' }, edge('c', 'd')];
          const steps = [...'abcd'].map((id, order) => ({ id, title: id, displayType: kinds[order], enabled: id !== 'b', order }));
          const restored = rules.restoreItemEdges(older, steps.map((s) => ({ ...s, enabled: true })), { ...steps[1], enabled: true });
          return { around: rules.bridgedSteps(older[1]), restored: restored.map((x) => `${x.fromStepId}>${x.toStepId} ${x.id}`) };
        })(),
      };
    });
    const seen = ['a>b a>c c>d', 'a>b a>c a>d', 'a>b b>c b>d', 'a>b b>c c>d'];
    for (const name of ['plain ids', 'ids holding the older mark']) {
      assert.deepEqual(answers[name].seen, seen, name);
      // With b and c off, the connections into c and d name what they go round beside
      // identities of their ends alone; on again, the chain is the one it was, byte for byte.
      assert.deepEqual(answers[name].bothOff, [['b', true, []], ['c', true, ['b']], ['d', true, ['b', 'c']]], name);
      assert.equal(answers[name].back, true, name);
    }
    assert.deepEqual(answers['an older plan with b off'], {
      around: ['b'],
      restored: ['a>b connection:a:items:b:items', 'b>c connection:b:items:c:items', 'c>d connection:c:items:d:items'],
    });
    await page.close();
  });

  test('a change after which a step has no items is named in the plan check’s words', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    const answers = await page.evaluate(async () => {
      const { itemChainProblem } = await import(window.__tovikAssets['/src/plan/plan-editing.js']);
      const { nodeContract } = await import(window.__tovikAssets['/src/plan/node-contracts.js']);
      const contract = (step) => nodeContract(step.displayType);
      const kinds = { list: 'create_items', other: 'create_items', keep: 'filter_items', few: 'limit_items' };
      const steps = (order, off = []) => order.map((id, i) => ({ id, title: id, displayType: kinds[id], enabled: !off.includes(id), order: i }));
      const edge = (from, to) => ({ id: `${from}${to}`, fromStepId: from, outputKey: 'items', toStepId: to, inputKey: 'items', dataType: 'items', required: true });
      return {
        sound: itemChainProblem(steps(['list', 'keep', 'few']), [edge('list', 'keep'), edge('keep', 'few')], contract),
        'the list moved below its reader': itemChainProblem(steps(['keep', 'list', 'few']), [edge('list', 'keep'), edge('keep', 'few')], contract),
        'a source switched off': itemChainProblem(steps(['list', 'other', 'keep'], ['other']), [edge('other', 'keep')], contract),
        'two lists and no connection': itemChainProblem(steps(['list', 'other', 'keep']), [edge('list', 'other')], contract),
        'one list and no connection': itemChainProblem(steps(['list', 'other', 'keep'], ['other']), [edge('list', 'other')], contract),
        'a list and a filter before it, no connection': itemChainProblem(steps(['list', 'keep', 'few']), [edge('list', 'keep')], contract),
        ...Object.fromEntries(
          [
            ['a call input from an enabled earlier step', ['list', 'call'], []],
            ['a call input from a step switched off', ['list', 'call'], ['list']],
            ['a call input from a later step', ['call', 'list'], []],
            ['a call input from a removed step', ['call'], []],
          ].map(([name, order, off]) => {
            const call = { id: 'call', title: 'call', displayType: 'call_task', configuration: { inputBindings: [{ inputName: 'rows', source: { kind: 'step_output', stepId: 'list', outputKey: 'items' } }] } };
            const planSteps = order.map((id, i) => ({ ...(id === 'call' ? call : { id, title: id, displayType: 'create_items' }), enabled: !off.includes(id), order: i }));
            return [name, itemChainProblem(planSteps, [], contract)];
          }),
        ),
      };
    });
    assert.deepEqual(answers, {
      sound: null,
      'the list moved below its reader': '“keep” needs items from an earlier step. Add or restore that step first.',
      'a source switched off': '“keep” needs items from the enabled earlier step “other”. Turn that step on or reconnect this input before running.',
      'two lists and no connection': '“keep” needs an explicit items connection before it can run.',
      // The plan check connects a step that only one enabled earlier step can feed.
      'one list and no connection': null,
      'a list and a filter before it, no connection': '“few” needs an explicit items connection before it can run.',
      'a call input from an enabled earlier step': null,
      'a call input from a step switched off': 'Call inputs must come from an enabled earlier node, never the call itself or a future result.',
      'a call input from a later step': 'Call inputs must come from an enabled earlier node, never the call itself or a future result.',
      'a call input from a removed step': 'Call inputs must come from an enabled earlier node, never the call itself or a future result.',
    });
    await page.close();
  });
});

describe('step dialog focus', () => {
  test('Escape gives focus back to the control that opened the step dialog', async () => {
    const id = await saveTask('Focus back', [
      step('open_page', 'Open the page', { url: 'https://example.com/' }),
      step('wait', 'Let it load', { milliseconds: 500 }),
    ]);
    const { page, problems } = await openTask(id);
    // Which control has the focus: the map's card or another control of a step, and the step's title.
    const focusedStep = () =>
      page.evaluate(() => {
        const element = document.activeElement;
        if (!element?.dataset.planOpenStep) return element?.id || element?.tagName;
        const card = element.closest('.plan-card');
        return [element === card ? 'card' : 'settings', card.querySelector('.plan-card-title').textContent];
      });
    // From the task map: the single-step edit ends with the dialog, and the step's card takes the focus.
    await page.evaluate(() => [...document.querySelectorAll('.plan-card[data-plan-open-step]')].find((c) => c.textContent.includes('Let it load')).focus());
    await page.keyboard.press('Enter');
    await page.waitForSelector('#plan-step-dialog[open]');
    await page.waitForFunction(() => document.activeElement?.name === 'title');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('plan-step-dialog').inert === true);
    await page.waitForSelector('.plan-map:not([data-plan-editor])');
    assert.deepEqual(await focusedStep(), ['card', 'Let it load']);

    // In the editor: the step's Settings button takes it back. The end of the single-step edit
    // may still redraw the task when "Edit task" is first pressed, and a redraw drops an edit
    // begun before it, so it is pressed until the editor is shown.
    await page.waitForFunction(
      () => {
        if (document.querySelector('[data-plan-editor]')) return true;
        document.querySelector('[data-plan-edit]')?.click();
        return false;
      },
      { polling: 500 },
    );
    await page.evaluate(() => [...document.querySelectorAll('.plan-card.editing')].find((c) => c.textContent.includes('Let it load')).querySelector('[data-plan-open-step]').focus());
    await page.keyboard.press('Enter');
    await page.waitForSelector('#plan-step-dialog[open]');
    await page.waitForFunction(() => document.activeElement?.name === 'title');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('plan-step-dialog').inert === true);
    assert.deepEqual(await focusedStep(), ['settings', 'Let it load']);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('changing a custom action’s function', () => {
  test('keeps only the connections the new function can serve and reconnects the browser context', async () => {
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    const outcomes = await page.evaluate(async () => {
      const { replacePlanCustomAction } = await import(window.__tovikAssets['/src/plan/plan-editing.js']);
      const custom = (id, functionType, extra = {}) => ({ id, title: id, displayType: 'custom_action', enabled: true, configuration: { functionType }, ...extra });
      const edge = (from, outputKey, to, inputKey = 'items', dataType = 'items') => ({
        id: `connection:${from}:${outputKey}:${to}:${inputKey}`, fromStepId: from, outputKey, toStepId: to, inputKey, dataType, connectionKind: 'artifact', required: true,
      });
      const page = (from, to) => edge(from, 'web_page', to, 'web_page', 'web_page');
      const open = custom('open', 'open_page');
      const links = custom('links', 'extract_links');
      const keep = { id: 'keep', title: 'Keep', displayType: 'filter_items', enabled: true, configuration: {} };
      const save = custom('save', 'save_result');
      const call = (title) => ({
        id: 'call', title, displayType: 'call_task', enabled: true,
        configuration: { target: { taskId: 't', versionId: 'v', digest: 'd' }, inputBindings: [{ input: 'query', source: { kind: 'step_output', stepId: 'links', outputKey: 'items' } }] },
      });
      // Each case: the plan's steps, its connections and the replacement; the answer is the
      // refusal, or the connections afterwards as "from>to (output)" and the new function.
      const cases = {
        'a step that is no custom action': [[open, keep], [], { ...keep, id: 'keep', displayType: 'custom_action', configuration: { functionType: 'wait' } }],
        'a replacement that is no custom action': [[open, links], [page('open', 'links')], { ...links, displayType: 'extract', configuration: {} }],
        'a step no longer in the plan': [[open], [], custom('gone', 'wait')],
        'a list output into a step, to an action without one': [[open, links, keep], [page('open', 'links'), edge('links', 'items', 'keep')], custom('links', 'capture_screenshot')],
        'a list output into a step, to another list-producing action': [[open, links, keep], [page('open', 'links'), edge('links', 'items', 'keep')], custom('links', 'extract_text')],
        'a list into one side of a merge, to another list-producing action': [
          [open, links, { id: 'both', title: 'Both', displayType: 'merge_items', enabled: true, configuration: {} }],
          [page('open', 'links'), edge('links', 'items', 'both', 'firstItems')],
          custom('links', 'extract_text'),
        ],
        'another output of the step': [[open, custom('shot', 'capture_screenshot'), save], [page('open', 'shot'), edge('shot', 'screenshot', 'save', 'screenshot', 'screenshot')], custom('shot', 'extract_text')],
        'an item input, to an action that takes none': [[open, links, save], [page('open', 'links'), edge('links', 'items', 'save')], custom('save', 'click')],
        'an item input, to an action that takes items': [[open, links, save], [page('open', 'links'), edge('links', 'items', 'save')], custom('save', 'save_result', { title: 'Keep it' })],
        'a task call bound to the typed output': [[open, links, call('Ask the callee')], [page('open', 'links')], custom('links', 'wait')],
        'an untitled task call bound to the typed output': [[open, links, call('')], [page('open', 'links')], custom('links', 'wait')],
        'the same function keeps every connection': [[open, links, call('Ask the callee')], [page('open', 'links')], custom('links', 'extract_links', { title: 'Renamed' })],
        'a page-reading action loses its page input': [[open, custom('press', 'click')], [page('open', 'press')], custom('press', 'save_result')],
        'an action that starts to read the page gets one': [[open, save], [], custom('save', 'scroll')],
        'the only page it read from goes away': [[open, custom('press', 'click')], [page('open', 'press')], custom('open', 'save_result')],
      };
      const answers = {};
      for (const [name, [steps, connections, replacement]] of Object.entries(cases)) {
        try {
          const changed = replacePlanCustomAction({ steps, connections }, replacement);
          answers[name] = [
            changed.connections.map((c) => `${c.fromStepId}>${c.toStepId} (${c.outputKey})`).sort().join(', '),
            changed.steps.find((s) => s.id === replacement.id).configuration.functionType,
          ];
        } catch (failure) {
          answers[name] = failure.message;
        }
      }
      return answers;
    });
    const reopen = 'Open this custom action again before changing its type.';
    const output = 'Another step uses this action’s output. Choose a different source for that step before changing this action.';
    const input = 'This action has a connected item input. Remove or change that connection before choosing an action that cannot use it.';
    assert.deepEqual(outcomes, {
      'a step that is no custom action': reopen,
      'a replacement that is no custom action': reopen,
      'a step no longer in the plan': reopen,
      'a list output into a step, to an action without one': output,
      'a list output into a step, to another list-producing action': ['links>keep (items), open>links (web_page)', 'extract_text'],
      'a list into one side of a merge, to another list-producing action': ['links>both (items), open>links (web_page)', 'extract_text'],
      'another output of the step': output,
      'an item input, to an action that takes none': input,
      'an item input, to an action that takes items': ['links>save (items), open>links (web_page)', 'save_result'],
      'a task call bound to the typed output': '“Ask the callee” uses this action’s typed output. Review and change that input before changing this action.',
      'an untitled task call bound to the typed output': '“Another task call” uses this action’s typed output. Review and change that input before changing this action.',
      'the same function keeps every connection': ['open>links (web_page)', 'extract_links'],
      'a page-reading action loses its page input': ['', 'save_result'],
      'an action that starts to read the page gets one': ['open>save (web_page)', 'scroll'],
      'the only page it read from goes away': 'Keep an enabled Open page action before “press”.',
    });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('from the step dialog: a function that would break a connection is refused, another takes its place', async () => {
    const id = await saveTask('Change a function', [
      step('open_page', 'Open the page', { url: 'https://example.com/' }),
      step('extract_links', 'Collect links', { selector: 'a', maxItems: 20 }),
      step('filter_items', 'Keep matching links', { rules: [{ field: 'title', operator: 'exists' }], matchMode: 'all' }),
    ]);
    const { page, problems } = await openTask(id);
    await page.click('[data-plan-edit]');
    await page.waitForSelector('[data-plan-editor]');
    // The links are collected by a custom action that hands them to the filter.
    const linksId = await page.evaluate(async () => {
      const { planEditor } = await import(window.__tovikAssets['/src/main.js']);
      const links = planEditor.editor.steps.find((s) => s.title === 'Collect links');
      links.displayType = 'custom_action';
      links.configuration = { functionType: 'extract_links', nodeKind: 'browser', nodeType: 'website', functionConfig: { selector: 'a', maxItems: 20 } };
      return links.id;
    });
    const itemInputs = () =>
      page.evaluate(async (from) => {
        const { planEditor } = await import(window.__tovikAssets['/src/main.js']);
        return planEditor.editor.connections.filter((c) => c.fromStepId === from && c.inputKey === 'items').length;
      }, linksId);
    assert.equal(await itemInputs(), 1);
    await page.evaluate(() =>
      [...document.querySelectorAll('.plan-card.editing')].find((c) => c.textContent.includes('Collect links')).querySelector('[data-plan-open-step]').click());
    await page.waitForSelector('#plan-step-dialog[open]');
    await page.click('[data-step-mode="configure"]');

    const useType = async (title) => {
      await page.click('[data-step-find-types]');
      await page.waitForSelector('[data-step-use-type]');
      await page.evaluate((wanted) => {
        [...document.querySelectorAll('[data-step-use-type]')].find((b) => b.getAttribute('aria-label') === `Use this type: ${wanted}`).click();
      }, title);
      await page.waitForSelector('#confirm-dialog[open]');
      assert.equal(await text(page, '#confirm-dialog-title'), `Change “Collect links” to “${title}”?`);
      await page.click('[data-confirm-accept]');
    };
    await useType('Save an update');
    await page.waitForFunction(() => document.querySelector('[data-plan-step-error]').textContent !== '');
    assert.equal(
      await text(page, '[data-plan-step-error]'),
      'Another step uses this action’s output. Choose a different source for that step before changing this action.',
    );
    assert.equal(await page.$eval('#plan-step-dialog', (d) => d.open), true);
    assert.equal(await itemInputs(), 1);

    await useType('Collect text');
    await page.waitForFunction(() => document.querySelector('#plan-step-dialog[open] #plan-step-dialog-title')?.textContent === 'Collect text');
    assert.equal(await status(page), 'Changed “Collect links” to “Collect text”. Review its settings before saving.');
    const changed = await page.evaluate(async (wanted) => {
      const { planEditor } = await import(window.__tovikAssets['/src/main.js']);
      const shown = planEditor.editor.steps.find((s) => s.id === wanted);
      const into = planEditor.editor.connections.filter((c) => c.toStepId === wanted).map((c) => c.outputKey);
      return [shown.displayType, shown.configuration.functionType, shown.title, into];
    }, linksId);
    assert.deepEqual(changed, ['custom_action', 'extract_text', 'Collect text', ['web_page']]);
    assert.equal(await itemInputs(), 1);

    // Its own settings start empty; once given, the plan is applied with the new function.
    await page.click('[data-plan-step-save]');
    assert.equal(await text(page, '[data-plan-step-error]'), 'Choose something on the page.');
    await page.type('#node-field-selector', 'h2');
    await page.$eval('#node-field-maxItems', (input) => {
      input.value = '5';
    });
    await page.click('[data-plan-step-save]');
    await page.waitForSelector('#plan-step-dialog:not([open])');
    await page.click('[data-plan-save="apply"]');
    await page.waitForFunction(() => !document.querySelector('[data-plan-editor]'));
    assert.equal(await text(page, '#notice'), 'Plan changes saved. They will apply the next time this task starts.');
    const applied = (await storedPlan(id)).plan;
    const stored = applied.steps.find((s) => s.id === linksId);
    assert.deepEqual([stored.configuration.functionType, stored.configuration.functionConfig.selector], ['extract_text', 'h2']);
    const around = applied.connections.filter((c) => c.fromStepId === linksId || c.toStepId === linksId);
    assert.deepEqual(around.map((c) => `${c.fromStepId === linksId ? 'out' : 'in'} ${c.outputKey}`).sort(), ['in web_page', 'out items']);
    const worker = (await fixture.host.invoke('get_worker', { id })).ok;
    // The action it replaced stays, switched off, for the runs that used it.
    assert.deepEqual(worker.steps.map((s) => [s.stepType, s.isEnabled]), [
      ['open_page', true],
      ['extract_text', true],
      ['filter_items', true],
      ['extract_links', false],
    ]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('provided items', () => {
  test('switching the format rewrites the items typed so far, and refuses a switch that would lose their values', async () => {
    const lots = [{ title: 'Lot 7', price: 120 }];
    const padded = ['a', ' b'];
    const names = ['alpha', 'beta'];
    const id = await saveTask('Own lists', [
      step('create_items', 'Lots', { items: lots }),
      step('create_items', 'Padded', { items: padded }),
      step('create_items', 'Names', { items: names }),
    ]);
    const { page, problems } = await openTask(id);
    await page.click('[data-plan-edit]');
    await page.waitForSelector('[data-plan-editor]');
    const field = async () =>
      page.$eval('#plan-step-dialog [data-provided-items]', (set) => ({
        format: set.querySelector('[data-provided-items-format]:checked').value,
        text: set.querySelector('[data-provided-items-text]').value,
        error: set.querySelector('[data-provided-items-error]').textContent,
      }));
    const refused = 'These items need the structured format to preserve their values.';
    const json = (items) => JSON.stringify(items, null, 2);
    // A refused switch keeps the structured format and the text as the step showed it.
    const kept = { format: 'json', error: refused };
    const cases = [
      { title: 'Lots', switches: [['text', kept]], picture: 'provided-items-switch-refused' },
      { title: 'Padded', switches: [['text', { ...kept, text: json(padded) }]] },
      {
        title: 'Names',
        switches: [
          ['json', { format: 'json', text: json(names), error: '' }],
          ['text', { format: 'text', text: 'alpha\nbeta', error: '' }],
        ],
        typed: 'alpha\nbeta\ngamma',
      },
    ];
    for (const c of cases) {
      await page.evaluate((title) => {
        [...document.querySelectorAll('.plan-card.editing')].find((card) => card.textContent.includes(title)).querySelector('[data-plan-open-step]').click();
      }, c.title);
      await page.waitForSelector('#plan-step-dialog[open] [data-provided-items]');
      const opened = await field();
      for (const [format, shown] of c.switches) {
        await page.click(`#plan-step-dialog [data-provided-items-format][value="${format}"]`);
        assert.deepEqual(await field(), { text: opened.text, ...shown }, `${c.title}: switching to ${format}`);
      }
      if (c.picture) await picture(page, c.picture);
      if (c.typed) await page.$eval('#plan-step-dialog [data-provided-items-text]', (area, value) => (area.value = value), c.typed);
      await page.click('[data-plan-step-save]');
      await page.waitForSelector('#plan-step-dialog:not([open])');
    }
    await page.click('[data-plan-save="apply"]');
    await page.waitForFunction(() => !document.querySelector('[data-plan-editor]'));
    const stored = Object.fromEntries((await storedPlan(id)).plan.steps.map((s) => [s.title, s.configuration.items]));
    assert.deepEqual(stored, { Lots: lots, Padded: padded, Names: [...names, 'gamma'] });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('an item chain in the editor', () => {
  // Six local steps that hand their items on, one to the next.
  const chainSteps = () => [
    step('create_items', 'Make items', {
      items: [
        { title: 'Pear', price: 3 },
        { title: 'Apple', price: 1 },
        { title: 'Apple', price: 1 },
        { title: 'Fig', price: 2 },
      ],
    }),
    step('deduplicate_items', 'Drop repeats', { matchBy: ['title'], keep: 'first' }),
    step('filter_items', 'Keep priced', { rules: [{ field: 'price', operator: 'exists' }], matchMode: 'all' }),
    step('sort_items', 'Cheapest first', { field: 'price', direction: 'ascending', missingValues: 'last' }),
    step('limit_items', 'Top two', { maximum: 2 }),
    step('save_result', 'Save them', {}),
  ];

  // The item connections of a plan as "source > target" by the steps' titles, in the
  // order of their targets.
  function itemEdges(plan) {
    const steps = [...plan.steps].sort((a, b) => a.order - b.order);
    const title = (id) => steps.find((s) => s.id === id)?.title ?? id;
    const order = (id) => steps.findIndex((s) => s.id === id);
    return plan.connections
      .filter((c) => c.inputKey === 'items')
      .sort((a, b) => order(a.toStepId) - order(b.toStepId))
      .map((c) => `${title(c.fromStepId)} > ${title(c.toStepId)}`);
  }

  const stepId = async (id, title) => (await storedPlan(id)).plan.steps.find((s) => s.title === title).id;

  async function apply(page) {
    await page.click('[data-plan-save="apply"]');
    // The editor closes, or stays with its controls back and the refusal in its status.
    await page.waitForFunction(() => !document.querySelector('[data-plan-editor]') || !document.querySelector('[data-plan-save="apply"]').disabled);
    assert.equal(await page.$('[data-plan-editor]'), null, await text(page, '[data-plan-status]').catch(() => ''));
    assert.equal(await text(page, '#notice'), 'Plan changes saved. They will apply the next time this task starts.');
  }

  // Runs the task and answers its run once it has ended.
  async function runToTheEnd(id) {
    assert.ok((await fixture.host.invoke('start_live_worker', { id })).ok, 'the run starts');
    for (let i = 0; i < 400; i += 1) {
      const run = (await fixture.host.invoke('list_worker_run_history', { workerId: id, before: null })).ok.runs[0];
      if (run && !['queued', 'running'].includes(run.status)) return run;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    throw new Error('the run did not end');
  }

  // Opens "Insert a step here" after `after`, checks that the picker offers `choice`, and
  // closes the picker again.
  async function assertInsertOffers(page, after, choice) {
    await page.click(`[data-plan-insert-after="${after}"]`);
    await page.waitForSelector('[data-plan-picker]');
    const offered = await page.$$eval('[data-plan-add-choice] strong', (all) => all.map((s) => s.textContent));
    assert.ok(offered.includes(choice), offered.join(', '));
    await page.click('[data-plan-picker-close]');
  }

  // Applies the draft, checks the item connections stored and runs the task to its end.
  async function applyAndRun(page, id, edges, label) {
    await apply(page);
    const { plan } = await storedPlan(id);
    assert.deepEqual(itemEdges(plan), edges, label);
    assert.equal((await runToTheEnd(id)).status, 'completed', label);
    return plan;
  }

  async function edit(page) {
    await page.click('[data-plan-edit]');
    await page.waitForSelector('[data-plan-editor]');
  }

  const chain = [
    'Make items > Drop repeats',
    'Drop repeats > Keep priced',
    'Keep priced > Cheapest first',
    'Cheapest first > Top two',
    'Top two > Save them',
  ];

  test('an inserted step takes the adjacent item connection, later inserts offer their choices, and the applied plan runs', async () => {
    const id = await saveTask('Chain insert', chainSteps());
    assert.deepEqual(itemEdges((await storedPlan(id)).plan), chain);
    const { page, problems } = await openTask(id);
    await page.click(`[data-plan-insert-after="${await stepId(id, 'Keep priced')}"]`);
    await page.waitForSelector('[data-plan-picker]');
    await page.evaluate(() =>
      [...document.querySelectorAll('[data-plan-add-choice]')].find((b) => b.querySelector('strong').textContent === 'Keep matching items').click(),
    );
    await page.waitForFunction(() => !document.querySelector('[data-plan-picker]'));
    assert.equal(await status(page), 'Added “Keep matching items”.');
    await picture(page, 'plan-chain-inserted');

    // Every later place offers its choices again.
    await assertInsertOffers(page, await stepId(id, 'Top two'), 'Keep matching items');

    await applyAndRun(page, id, [
      'Make items > Drop repeats',
      'Drop repeats > Keep priced',
      'Keep priced > Keep matching items',
      'Keep matching items > Cheapest first',
      'Cheapest first > Top two',
      'Top two > Save them',
    ]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a middle step switched off is bridged and saved, and switched on again takes its place back', async () => {
    const id = await saveTask('Chain switch', chainSteps());
    const { page, problems } = await openTask(id);
    const sort = await stepId(id, 'Cheapest first');
    const bridged = ['Make items > Drop repeats', 'Drop repeats > Keep priced', 'Keep priced > Cheapest first', 'Keep priced > Top two', 'Top two > Save them'];
    for (const [word, edges] of [['off', bridged], ['on', chain]]) {
      await edit(page);
      await page.click(`[data-plan-toggle="${sort}"]`);
      assert.equal(await status(page), `“Cheapest first” will be ${word} after you save.`);
      // The draft saves, and the next edit continues it.
      await page.click('[data-plan-save="draft"]');
      await page.waitForFunction(() => !document.querySelector('[data-plan-editor]'));
      assert.equal(await text(page, '#notice'), 'Task draft saved. The active task was not changed.', word);
      await edit(page);
      assert.equal(await status(page), 'Continuing your saved draft. The active task is unchanged.', word);
      const plan = await applyAndRun(page, id, edges, word);
      assert.equal(plan.steps.find((s) => s.id === sort).enabled, word === 'on', word);
      // The applied plan keeps what the bridge goes round in a field of its own.
      const around = plan.connections.filter((c) => c.aroundStepIds).map((c) => [c.id, c.aroundStepIds]);
      const top = await stepId(id, 'Top two');
      const priced = await stepId(id, 'Keep priced');
      assert.deepEqual(around, word === 'off' ? [[`connection:${priced}:items:${top}:items`, [sort]]] : [], word);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a step moved within the chain keeps the chain running forwards', async () => {
    const id = await saveTask('Chain move', chainSteps());
    const { page, problems } = await openTask(id);
    await edit(page);
    const top = await stepId(id, 'Top two');
    await page.click(`[data-plan-move="up"][data-step-id="${top}"]`);
    assert.equal(await status(page), 'Moved “Top two”. Save changes when the plan looks right.');
    assert.deepEqual(await cardTitles(page), ['Make items', 'Drop repeats', 'Keep priced', 'Top two', 'Cheapest first', 'Save them']);
    // Inserting after the moved step still offers its choices.
    await assertInsertOffers(page, top, 'Keep matching items');
    await applyAndRun(page, id, [
      'Make items > Drop repeats',
      'Drop repeats > Keep priced',
      'Keep priced > Top two',
      'Top two > Cheapest first',
      'Cheapest first > Save them',
    ]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('a draft without a navigation', () => {
  test('a reload or the window’s close saves a changed draft, which the next edit continues', async () => {
    for (const leaving of ['reload', 'close']) {
      const id = await saveTask(`Left by ${leaving}`, [
        step('open_page', 'Open the page', { url: 'https://example.com/' }),
        step('wait', 'Let it load', { milliseconds: 500 }),
      ]);
      const { page } = await openTask(id);
      await page.click('.plan-insert');
      await page.waitForSelector('[data-plan-picker]');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.querySelector('[data-plan-picker]'));
      const edited = await cardTitles(page);
      assert.equal(edited.length, 3);
      if (leaving === 'reload') await page.reload();
      else await page.close();
      let saved = false;
      for (let i = 0; i < 200 && !saved; i += 1) {
        saved = (await fixture.host.invoke('get_worker', { id })).ok.hasSavedPlanDraft;
        if (!saved) await new Promise((resolve) => setTimeout(resolve, 25));
      }
      assert.equal(saved, true, leaving);
      const again = await openTask(id);
      await again.page.click('[data-plan-edit]');
      await again.page.waitForSelector('[data-plan-editor]');
      assert.equal(await status(again.page), 'Continuing your saved draft. The active task is unchanged.', leaving);
      assert.deepEqual(await cardTitles(again.page), edited, leaving);
      await again.page.close();
      if (leaving === 'reload') await page.close();
    }
  });

  test('applying with nothing changed closes the edit and keeps the active version, with nothing to undo', async () => {
    const id = await saveTask('Nothing to apply', [step('open_page', 'Open the page', { url: 'https://example.com/' })]);
    const before = await storedPlan(id);
    const { page, problems } = await openTask(id);
    await page.click('[data-plan-edit]');
    await page.waitForSelector('[data-plan-editor]');
    await page.click('[data-plan-save="apply"]');
    await page.waitForFunction(() => !document.querySelector('[data-plan-editor]'));
    assert.equal(await text(page, '#notice'), 'Nothing was changed. The active task is unchanged.');
    await picture(page, 'plan-nothing-to-apply');
    const after = await storedPlan(id);
    assert.deepEqual([after.id, after.versionNumber], [before.id, before.versionNumber]);
    assert.equal((await fixture.host.invoke('get_worker', { id })).ok.hasSavedPlanDraft, false);
    assert.equal(await page.$('[data-plan-undo]'), null);
    assert.ok(await page.$('[data-plan-edit]'));
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('testing one step from its dialog', () => {
  // A task whose sorting step was saved without the direction and the place of items
  // without the field, which its form fills in.
  async function sortingTask(name) {
    return saveTask(name, [
      step('create_items', 'Make items', { items: [{ title: 'Pear' }, { title: 'Apple' }] }),
      step('sort_items', 'In order', { field: 'title' }),
    ]);
  }

  const runsOf = async (id) => (await fixture.host.invoke('list_worker_run_history', { workerId: id, before: null })).ok.runs;

  // Presses "Test this step" on the sorting step. With `endedFirst` the answer of the start
  // is held back until the test run has ended and the page has taken the events it sent, as
  // happens when a local step finishes before its start has answered.
  async function testSortStep(page, id, { endedFirst = false } = {}) {
    await page.click('[data-plan-edit]');
    await page.waitForSelector('[data-plan-editor]');
    const sort = (await storedPlan(id)).plan.steps.find((s) => s.title === 'In order').id;
    await page.click(`[data-plan-open-step="${sort}"]`);
    await page.waitForSelector('#plan-step-dialog[open]');
    if (endedFirst) await page.evaluate(() => window.__tovikTest.hold('start_live_test'));
    await page.click('[data-step-test]');
    if (endedFirst) {
      await page.waitForFunction(() => window.__tovikTest.heldCount('start_live_test') === 1);
      for (let i = 0; i < 400 && (await runsOf(id))[0]?.executionMode !== 'test_step'; i += 1) await new Promise((resolve) => setTimeout(resolve, 25));
      for (let i = 0; i < 400 && (await runsOf(id))[0]?.status !== 'completed'; i += 1) await new Promise((resolve) => setTimeout(resolve, 25));
      // Any answer brings the events sent before it.
      await page.evaluate(async () => (await import(window.__tovikAssets['/src/bridge.js'])).call('list_node_catalog', {}));
      await page.evaluate(() => window.__tovikTest.release('start_live_test'));
    }
    await page.waitForFunction(
      () => document.querySelector('[data-step-test-status]').textContent !== 'Test opened in the focused browser' &&
        (document.querySelector('[data-step-test-status]').textContent !== '' || document.querySelector('[data-plan-step-error]').textContent !== ''),
    );
    return {
      status: await text(page, '[data-step-test-status]'),
      error: await text(page, '[data-plan-step-error]'),
    };
  }

  test('reports the outcome of a local step’s test run, and a test refused for want of input makes no run', async () => {
    const untried = await sortingTask('Never run');
    const first = await openTaskPage(fixture, untried, { events: true });
    assert.deepEqual(await testSortStep(first.page, untried), {
      status: '',
      error: 'No completed run of this task version has input for this test. Run the preceding steps first.',
    });
    assert.deepEqual(await runsOf(untried), []);
    await first.page.close();

    const id = await sortingTask('Run once');
    assert.ok((await fixture.host.invoke('start_live_worker', { id })).ok);
    for (let i = 0; i < 400 && (await runsOf(id))[0]?.status !== 'completed'; i += 1) await new Promise((resolve) => setTimeout(resolve, 25));
    const { page, problems } = await openTaskPage(fixture, id, { events: true });
    assert.deepEqual(await testSortStep(page, id, { endedFirst: true }), {
      status: 'Test completed. The isolated step finished. Its output is available in Runs. Saved task settings were not changed.',
      error: '',
    });
    await picture(page, 'plan-step-test-outcome');
    const [test] = await runsOf(id);
    assert.equal(test.status, 'completed');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
