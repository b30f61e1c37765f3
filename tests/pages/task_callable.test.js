// Reusable task versions: the typed interface checks, the dialog's session and its refusals,
// the dialog itself opened from the task options against the real dispatcher, the editor of
// a call-a-task step, and the links between a parent run and its child run.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { focusNow, invokeElsewhere, openTaskPage, openWorkspace, pageFixture, picture, waitForBoot } from './harness.js';
import { parentCallingChild } from './task-calls.js';

let fixture;
let page;

const digest = 'b'.repeat(64);
const textList = { type: 'array', maxItems: 1000, items: { type: 'text', maxChars: 10000 } };
// A list of structured items with a required, an optional and a nested list field, fed
// to one action setting; the plan's one output returns the same kind of list.
const listings = {
  type: 'array',
  maxItems: 2,
  items: {
    type: 'object',
    fields: {
      title: { dataType: { type: 'text', maxChars: 40 }, required: true },
      price: { dataType: { type: 'number' }, required: false },
      tags: { dataType: { type: 'array', maxItems: 5, items: { type: 'text', maxChars: 20 } }, required: false },
    },
  },
};
const listingsInspection = {
  taskId: 't1',
  appliedPlanVersionId: 'pv1',
  title: 'Listing finder',
  inputTargets: [{ id: 'action:a1:/items', label: 'Listings', target: { kind: 'action_config', actionId: 'a1', pointer: '/items' }, dataType: listings, allowedTypes: ['object_list'] }],
  outputSources: [{ id: 'output:s:items', label: 'Found · items', source: { stepId: 's', outputKey: 'items', pointer: null }, dataType: listings }],
  permissions: { capabilityIds: [], browserOrigins: [], actionApprovalRequired: false },
  versions: [],
  readiness: { definitionsAvailable: true, executionAvailable: true },
};
const inspection = {
  taskId: 't1',
  appliedPlanVersionId: 'pv1',
  title: 'Lister',
  inputTargets: [
    { id: 'action:a1:/items', label: 'Provide listings · items', target: { kind: 'action_config', actionId: 'a1', pointer: '/items' }, dataType: textList, allowedTypes: ['array'] },
    { id: 'action:a2:/maximum', label: 'Keep the first · maximum', target: { kind: 'action_config', actionId: 'a2', pointer: '/maximum' }, dataType: { type: 'integer' }, allowedTypes: ['integer'] },
  ],
  outputSources: [{ id: 'output:limit:items', label: 'Keep · items', source: { stepId: 'limit', outputKey: 'items', pointer: null }, dataType: textList }],
  permissions: { capabilityIds: ['local.provide_items'], browserOrigins: [], actionApprovalRequired: false },
  versions: [],
  readiness: { definitionsAvailable: true, executionAvailable: true },
};

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => fixture.close());

// Runs `fn` (modules, ...args) in the page with the named modules' exports merged into
// `modules`; answers its value. The text is evaluated by the browser's debugger, which the
// page's content-security policy does not restrict.
function withModules(names, fn, ...args) {
  return page.evaluate(`(async () => {
    const modules = {};
    for (const name of ${JSON.stringify(names)}) Object.assign(modules, await import(window.__tovikAssets['/src/' + name + '.js']));
    return (${fn.toString()})(modules, ...${JSON.stringify(args)});
  })()`);
}

describe('typed interfaces', () => {
  test('data types, values and interfaces are refused with their sentences', async () => {
    const fields = (n) => Object.fromEntries(Array.from({ length: n }, (_, i) => [`f${i}`, { dataType: { type: 'integer' }, required: false }]));
    const cases = [
      ['65 fields in one item', 'type', { type: 'object', fields: fields(65) }, 'Use at most 64 fields per item and 256 fields across this data type.'],
      ['257 fields across nested items', 'type', { type: 'object', fields: Object.fromEntries(['a', 'b', 'c', 'd', 'e'].map((n) => [n, { dataType: { type: 'object', fields: fields(51) }, required: true }])) },
        'Use at most 64 fields per item and 256 fields across this data type.'],
      ['seven levels deep', 'type', [0, 1, 2, 3, 4, 5, 6].reduce((inner) => ({ type: 'array', maxItems: 1, items: inner }), { type: 'integer' }),
        'Choose a supported data type, nested at most six levels.'],
      ['a text limit of zero', 'type', { type: 'text', maxChars: 0 }, 'Text limits must be between 1 and 1,000,000 characters.'],
      ['a list default above its limit', 'value', [{ type: 'array', maxItems: 2, items: { type: 'integer' } }, [1, 2, 3]],
        'Value must be a list within its item limit; items are never silently removed.'],
      ['an undeclared field', 'value', [{ type: 'object', fields: {} }, { extra: 1 }], 'Value includes a field that is not declared.'],
      ['an unsafe whole number', 'value', [{ type: 'integer' }, 2 ** 60], 'Value needs a safely representable whole number.'],
    ];
    const answers = await withModules(['task-calls/task-callables'], (m, rows) => rows.map(([, kind, value]) => {
      try {
        return kind === 'type' ? m.validateCallableDataType(value) : m.callableTypedValue(...value);
      } catch (failure) {
        return failure.message;
      }
    }), cases);
    cases.forEach(([name, , , sentence], i) => assert.equal(answers[i], sentence, name));
    const kept = await withModules(['task-calls/task-callables'], (m) => [
      m.callableTypedValue({ type: 'boolean' }, false),
      m.callableTypedValue({ type: 'number' }, '0'),
      m.callableTypedValue({ type: 'text', maxChars: 5 }, ''),
    ]);
    assert.deepEqual(kept, [false, 0, ''], 'false, zero and empty text are values');
  });

  test('the draft encodes to the interface sent, and refuses what cannot be sent', async () => {
    const result = await withModules(['task-calls/task-callables'], (m, context) => {
      const refused = (draft) => {
        try {
          m.encodeCallablePreview(context, draft);
          return null;
        } catch (failure) {
          return failure.message;
        }
      };
      let draft = m.callableInterfaceDraft(context, null);
      const noOutput = refused(draft);
      draft = m.updateCallableDraft(draft, { action: 'add-port', side: 'input' }, context);
      draft = m.updateCallableDraft(draft, { action: 'add-port', side: 'output' }, context);
      draft = m.updateCallableDraft(draft, { action: 'set', path: ['inputs', 0, 'useDefault'], value: true }, context);
      const encoded = m.encodeCallablePreview(context, draft);
      const twice = m.updateCallableDraft(draft, { action: 'add-port', side: 'input' }, context);
      const origins = refused({ ...draft, browserOrigins: 'https://example.com/path' });
      const forbidden = (() => {
        try {
          m.updateCallableDraft(draft, { action: 'set', path: ['inputs', 0, '__proto__'], value: 1 }, context);
        } catch (failure) {
          return failure.message;
        }
      })();
      const stale = (() => {
        try {
          m.encodeCallablePublish({ digest: 'b'.repeat(64), snapshot: { taskId: 't1', planVersionId: 'pv1', interface: encoded.interface, permissions: encoded.permissions } }, context,
            m.updateCallableDraft(draft, { action: 'set', path: ['outputs', 0, 'label'], value: 'Renamed' }, context));
        } catch (failure) {
          return failure.message;
        }
      })();
      return { noOutput, encoded, sameDestination: refused(twice), origins, forbidden, stale };
    }, inspection);
    assert.equal(result.noOutput, 'Define at most 32 inputs and between 1 and 32 outputs.');
    assert.deepEqual(result.encoded.interface.inputs[0], {
      name: 'input_1', label: 'Provide listings · items', dataType: textList, required: true, default: [], targets: [inspection.inputTargets[0].target],
    });
    assert.deepEqual(result.encoded.interface.outputs[0].source, inspection.outputSources[0].source);
    assert.equal(result.sameDestination, 'Each destination can belong to only one input.');
    assert.equal(result.origins, 'Use unique exact HTTP(S) origins without paths, trailing slashes or credentials.');
    assert.equal(result.forbidden, 'This editor field is no longer available.');
    assert.equal(result.stale, 'The task or reusable settings changed. Review this version again before saving.');
  });
  test('a list default is built entry by entry and encoded, and stale or unfit edits are refused', async () => {
    const root = ['inputs', 0, 'defaultValue'];
    const result = await withModules(['task-calls/task-callables'], (m, context, at) => {
      const refusal = (draft, edit) => {
        try {
          m.updateCallableDraft(draft, edit, context);
          return null;
        } catch (failure) {
          return failure.message;
        }
      };
      let draft = m.callableInterfaceDraft(context, null);
      const apply = (edit) => (draft = m.updateCallableDraft(draft, edit, context));
      apply({ action: 'add-port', side: 'input' });
      apply({ action: 'add-port', side: 'output' });
      apply({ action: 'set', path: ['inputs', 0, 'useDefault'], value: true });
      apply({ action: 'add-value', path: at });
      const started = structuredClone(draft.inputs[0].defaultValue);
      apply({ action: 'set', path: [...at, 0, 'title'], value: 'Desk' });
      apply({ action: 'include-field', path: [...at, 0], fieldName: 'price', value: true });
      apply({ action: 'include-field', path: [...at, 0], fieldName: 'tags', value: true });
      apply({ action: 'add-value', path: [...at, 0, 'tags'] });
      apply({ action: 'set', path: [...at, 0, 'tags', 0], value: 'oak' });
      apply({ action: 'add-value', path: at });
      const blankPrice = (() => {
        const probe = m.updateCallableDraft(m.updateCallableDraft(draft, { action: 'include-field', path: [...at, 1], fieldName: 'price', value: true }, context),
          { action: 'set', path: [...at, 1, 'price'], value: '' }, context);
        try {
          m.encodeCallablePreview(context, probe);
        } catch (failure) {
          return failure.message;
        }
        return null;
      })();
      const full = draft;
      apply({ action: 'remove-value', path: at, index: 1 });
      apply({ action: 'include-field', path: [...at, 0], fieldName: 'tags', value: false });
      const encoded = m.encodeCallablePreview(context, draft).interface.inputs[0].default;
      // Type edits keep the entries: a renamed field carries its value, a new required
      // field appears with its default.
      apply({ action: 'rename-field', path: ['inputs', 0, 'dataType', 'items'], fieldName: 'title', value: 'name' });
      apply({ action: 'add-field', path: ['inputs', 0, 'dataType', 'items'] });
      const reshaped = draft.inputs[0].defaultValue;
      const refusals = [
        ['a path outside the defaults', { action: 'add-value', path: ['inputs', 0, 'dataType'] }],
        ['an output', { action: 'remove-value', path: ['outputs', 0, 'defaultValue'], index: 0 }],
        ['a full list', { action: 'add-value', path: at }],
        ['a missing entry', { action: 'remove-value', path: at, index: 2 }],
        ['a list entry that is not a list', { action: 'add-value', path: [...at, 0] }],
        ['a required field', { action: 'include-field', path: [...at, 0], fieldName: 'title', value: false }],
        ['an undeclared field', { action: 'include-field', path: [...at, 0], fieldName: 'colour', value: true }],
        ['a field left out', { action: 'set', path: [...at, 1, 'price'], value: 3 }],
        ['a whole list replaced', { action: 'set', path: at, value: [] }],
        ['a prototype step', { action: 'add-value', path: [...at, 0, '__proto__'] }],
        ['an edit of no kind', { action: 'sort-values', path: at }],
      ].map(([name, edit]) => [name, refusal(full, edit)]);
      return { started, blankPrice, encoded, reshaped, refusals };
    }, listingsInspection, root);
    assert.deepEqual(result.started, [{ title: '' }], 'a new entry holds its required fields only');
    assert.equal(result.blankPrice, 'Listings item 2 · price needs a number.');
    assert.deepEqual(result.encoded, [{ title: 'Desk', price: 0 }]);
    assert.deepEqual(result.reshaped, [{ name: 'Desk', price: 0, field_1: '' }]);
    assert.deepEqual(Object.fromEntries(result.refusals), {
      'a path outside the defaults': 'Choose a default value field.',
      'an output': 'Choose a default value field.',
      'a full list': 'This list has reached its item limit.',
      'a missing entry': 'This editor field is no longer available.',
      'a list entry that is not a list': 'This editor field is no longer available.',
      'a required field': 'Only optional fields can be left out.',
      'an undeclared field': 'This editor field is no longer available.',
      'a field left out': 'This editor field is no longer available.',
      'a whole list replaced': 'This editor field is no longer available.',
      'a prototype step': 'This editor field is no longer available.',
      'an edit of no kind': 'This editor action is unavailable.',
    });
  });
});

describe('the reusable versions session', () => {
  // Runs `steps` against a session whose commands answer from `answers`; answers the
  // calls made and the state after the last step.
  function drive(answers, steps) {
    return withModules(['task-calls/task-callable-session'], async (m, table, list) => {
      const calls = [];
      const session = m.taskCallableSession(async (command, args) => {
        calls.push(command);
        const answer = table[command];
        if (answer?.error) throw answer.error;
        return structuredClone(answer);
      });
      for (const [operation, ...values] of list) await session[operation](...values);
      const { error, preview, accepted, saved } = session.state;
      return { calls, error, preview: Boolean(preview), accepted, saved: Boolean(saved) };
    }, answers, steps);
  }

  const definition = { interface: { inputs: [], outputs: [{ name: 'items' }] }, permissions: inspection.permissions };
  const preview = { digest, snapshot: { taskId: 't1', planVersionId: 'pv1', ...definition } };
  const published = { pin: { taskId: 't1', versionId: 'v1', digest }, versionNumber: 1, title: 'Lister' };
  const reviewed = [['open', 't1'], ['edit', definition], ['review'], ['accept', true]];

  test('answers that do not fit are refused, and a failed save needs a fresh review', async () => {
    const cases = [
      ['another task', { inspect_task_callable: { ...inspection, taskId: 't2' } }, [['open', 't1']], 'The reusable definition belongs to a different task.'],
      ['no applied plan', { inspect_task_callable: { ...inspection, appliedPlanVersionId: null } }, [['open', 't1']],
        'The applied task plan is unavailable. Reload the current task before creating a reusable version.'],
      ['a changed plan', { inspect_task_callable: inspection, preview_task_callable: { ...preview, snapshot: { ...preview.snapshot, planVersionId: 'pv2' } } }, reviewed,
        'The applied task plan changed while this editor was open. Reload the current task to start a fresh interface review.'],
      ['an unverifiable preview', { inspect_task_callable: inspection, preview_task_callable: { ...preview, digest: 'short' } }, reviewed,
        'Tovik could not verify this definition for review.'],
      ['another saved digest', { inspect_task_callable: inspection, preview_task_callable: preview, publish_task_callable: { ...published, pin: { ...published.pin, digest: 'c'.repeat(64) } } },
        [...reviewed, ['publish']], 'The saved version did not match the reviewed definition. Reload versions before trying again.'],
      ['a refused save', { inspect_task_callable: inspection, preview_task_callable: preview, publish_task_callable: { error: 'This task changed after review.' } },
        [...reviewed, ['publish']], 'This task changed after review.'],
    ];
    for (const [name, answers, steps, sentence] of cases) {
      const state = await drive(answers, steps);
      assert.equal(state.error, sentence, name);
      assert.equal(state.accepted, false, name);
      if (steps.at(-1)[0] === 'publish') assert.equal(state.preview, false, `${name}: the review is dropped`);
    }
    const again = await drive({ inspect_task_callable: inspection, preview_task_callable: preview, publish_task_callable: { error: 'x' } }, [...reviewed, ['publish'], ['publish']]);
    assert.equal(again.calls.filter((c) => c === 'publish_task_callable').length, 1, 'no second save without a new review');
    const saved = await drive({ inspect_task_callable: inspection, preview_task_callable: preview, publish_task_callable: published }, [...reviewed, ['publish']]);
    assert.equal(saved.saved, true);
  });

  test('an answer arriving after close is dropped', async () => {
    const state = await withModules(['task-calls/task-callable-session'], async (m, answer) => {
      let release;
      const session = m.taskCallableSession(() => new Promise((resolve) => (release = () => resolve(answer))));
      const opening = session.open('t1');
      session.close();
      release();
      await opening;
      return { open: session.state.open, inspection: session.state.inspection };
    }, inspection);
    assert.deepEqual(state, { open: false, inspection: null });
  });
});

describe('the reusable versions dialog on the task page', () => {
  test('is opened from the task options and saves a reviewed version with the keyboard', async () => {
    const saved = await fixture.host.invoke('save_worker', {
      input: {
        name: 'Lister',
        purpose: 'Works locally',
        scheduleType: 'manual',
        steps: [
          { stepType: 'create_items', label: 'Make items', configJson: '{"items":[{"title":"A"},{"title":"B"}]}' },
          { stepType: 'limit_items', label: 'Keep one', configJson: '{"maximum":1}' },
        ],
      },
    });
    assert.ok(saved.ok, JSON.stringify(saved));
    const taskId = saved.ok.worker.id;
    await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id }), taskId);
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    await page.click('.options-menu summary');
    await page.click('[data-task-callable-open]');
    const dialog = '#task-callable-dialog';
    await page.waitForSelector(`${dialog} [data-task-callable="prepare"]`);
    assert.match(await page.$eval(dialog, (d) => d.textContent), /No reusable versions saved\./);

    const press = async (selector, key = 'Enter') => {
      await focusNow(page, `${dialog} ${selector}`);
      await page.keyboard.press(key);
    };
    await press('[data-task-callable="prepare"]');
    await page.waitForSelector(`${dialog} [data-callable-action="add-port"][data-callable-side="output"]`);
    await press('[data-callable-action="add-port"][data-callable-side="output"]');
    await page.waitForSelector(`${dialog} [data-callable-port="output-0"]`);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.callableSide), 'output', 'focus stays on the control used');
    await press('[data-task-callable="review"]');
    await page.waitForSelector(`${dialog} [data-task-callable="accept"]:not(:disabled)`);
    await press('[data-task-callable="accept"]', 'Space');
    await page.waitForSelector(`${dialog} [data-task-callable="publish"]:not(:disabled)`);
    await press('[data-task-callable="publish"]');
    await page.waitForFunction((d) => document.querySelector(d).textContent.includes('Reusable version 1 saved on this device.'), {}, dialog);
    assert.match(await page.$eval(dialog, (d) => d.textContent.replace(/\s+/g, ' ')), /Version 1 · Lister Review saved version/);

    // A changed draft is not dropped without asking.
    await focusNow(page, `${dialog} [data-callable-action="set"][data-callable-path='["outputs",0,"label"]']`);
    await page.keyboard.type(' renamed');
    await page.keyboard.press('Tab');
    await page.waitForFunction((d) => !document.querySelector(`${d} [data-task-callable="publish"]`) || document.querySelector(`${d} [data-task-callable="publish"]`).disabled, {}, dialog);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#confirm-dialog[open]');
    assert.equal(await page.$eval('[data-confirm-title]', (t) => t.textContent), 'Discard the reusable interface draft?');
    await page.click('[data-confirm-accept]');
    await page.waitForFunction((d) => !document.querySelector(d).open, {}, dialog);
  });
});

describe('the value editor of a list default', () => {
  test('adds, fills and removes entries with the keyboard, keeping focus in the list', async () => {
    await withModules(['task-calls/task-callable-dialog'], async (m, answer) => {
      const dialog = document.createElement('dialog');
      dialog.id = 'callable-value-test';
      dialog.className = 'sheet';
      document.body.append(dialog);
      window.__valueDialog = m.taskCallableDialog(async () => structuredClone(answer), dialog);
      await window.__valueDialog.open('t1');
    }, listingsInspection);
    const dialog = '#callable-value-test';
    const control = (action, path, extra = '') => `${dialog} [data-callable-action="${action}"][data-callable-path='${JSON.stringify(path)}']${extra}`;
    const press = async (selector, key = 'Enter') => {
      await page.waitForSelector(selector);
      await focusNow(page, selector);
      await page.keyboard.press(key);
    };
    const focused = () => page.evaluate(() => ({ action: document.activeElement.dataset.callableAction, index: document.activeElement.dataset.callableIndex ?? null }));
    const root = ['inputs', 0, 'defaultValue'];

    let draft;
    try {
      await press(`${dialog} [data-task-callable="prepare"]`);
      // Each step waits for the redraw it causes, so that the next one does not focus a
      // control that is about to be replaced.
      await press(`${dialog} [data-callable-action="add-port"][data-callable-side="output"]`);
      await page.waitForSelector(`${dialog} [data-callable-port="output-0"]`);
      await press(`${dialog} [data-callable-action="add-port"][data-callable-side="input"]`);
      await page.waitForSelector(`${dialog} [data-callable-port="input-0"]`);
      await press(control('set', ['inputs', 0, 'useDefault']), 'Space');
      await press(control('add-value', root, ':not(:disabled)'));
      await page.waitForSelector(control('remove-value', root, '[data-callable-index="0"]'));
      assert.deepEqual(await focused(), { action: 'add-value', index: null });
      await page.keyboard.press('Enter');
      await page.waitForSelector(control('add-value', root, ':disabled'));
      assert.deepEqual(await focused(), { action: 'remove-value', index: '1' }, 'a full list hands focus to its last entry');
      assert.match(await page.$eval(dialog, (d) => d.textContent), /This list has reached its item limit\./);

      await focusNow(page, control('set', [...root, 0, 'title']));
      await page.keyboard.type('Desk');
      await page.keyboard.press('Tab');
      await page.waitForSelector(control('set', [...root, 0, 'title'], '[value="Desk"]'));
      await press(control('include-field', [...root, 0], '[data-callable-field-name="price"]'), 'Space');
      await page.waitForSelector(control('set', [...root, 0, 'price']));
      assert.equal(await page.$eval(control('set', [...root, 0, 'price']), (input) => input.labels[0].textContent), 'price');
      await press(control('remove-value', root, '[data-callable-index="1"]'));
      await page.waitForFunction((selector) => !document.querySelector(selector), {}, control('remove-value', root, '[data-callable-index="1"]'));
      assert.deepEqual(await focused(), { action: 'add-value', index: null }, 'removing the last entry hands focus to "Add item"');
      draft = await page.evaluate(() => window.__valueDialog.draft.inputs[0].defaultValue);
    } finally {
      // A dialog left open would keep the page behind it out of reach of later tests.
      await page.evaluate(async () => {
        const element = document.getElementById('callable-value-test');
        element.close();
        await new Promise((resolve) => setTimeout(resolve, 20));
        element.remove();
        delete window.__valueDialog;
      });
    }
    assert.deepEqual(draft, [{ title: 'Desk', price: 0 }]);
  });
});

describe('the call-a-task step editor', () => {
  const pinA = { taskId: 'child', versionId: 'v1', digest: 'a'.repeat(64) };
  const pinB = { taskId: 'child', versionId: 'v2', digest: 'c'.repeat(64) };
  const ports = {
    inputs: [
      { name: 'limit', label: 'Limit', dataType: { type: 'number' }, required: true, default: null, targets: [] },
      { name: 'note', label: 'Note', dataType: { type: 'text', maxChars: 100 }, required: false, default: 'hi', targets: [] },
    ],
    outputs: [{ name: 'items', label: 'Items', dataType: { type: 'integer' }, required: true, source: { stepId: 's', outputKey: 'items', pointer: null } }],
  };
  const version = (pin, number) => ({ pin, versionNumber: number, interface: ports, permissions: { capabilityIds: [], browserOrigins: [] }, executionAvailable: true, blockedReason: null, createsBrowserOnFirstRun: false, executionKind: 'local' });
  const targets = [{ taskId: 'child', title: 'Child', versions: [version(pinB, 2), version(pinA, 1)] }, { taskId: 'parent', title: 'Parent', versions: [version({ ...pinA, taskId: 'parent' }, 1)] }];

  test('checks the targets, types and bindings with their sentences', async () => {
    const result = await withModules(['task-calls/task-call-editor'], (m, list) => {
      const sentence = (work) => {
        try {
          work();
          return null;
        } catch (failure) {
          return failure.message;
        }
      };
      const versions = m.withoutSelfCalls(m.callableTargetVersions(list), 'parent');
      const keyA = versions[1].key;
      let draft = m.taskCallDraft({ target: { taskId: '', versionId: '', digest: '' }, inputBindings: [] });
      draft = m.updateTaskCallDraft(draft, { action: 'version', value: keyA }, versions);
      draft = m.updateTaskCallDraft(draft, { action: 'mode', input: 'limit', value: 'literal' }, versions);
      const unmapped = sentence(() => m.encodeTaskCallConfiguration({ ...draft, inputBindings: [] }, versions, []));
      const blank = sentence(() => m.encodeTaskCallConfiguration(draft, versions, []));
      draft = m.updateTaskCallDraft(draft, { action: 'value', input: 'limit', path: [], value: 0 }, versions);
      const encoded = m.encodeTaskCallConfiguration(draft, versions, []);
      const switched = m.updateTaskCallDraft(draft, { action: 'version', value: versions[0].key }, versions);
      const text = (maxChars) => ({ type: 'text', maxChars });
      return {
        self: sentence(() => m.updateTaskCallDraft(draft, { action: 'version', value: versions[2].key }, versions)),
        repeated: sentence(() => m.callableTargetVersions([list[0], list[0]])),
        notList: sentence(() => m.callableTargetVersions({})),
        unmapped,
        blank,
        encoded,
        switchedBindings: switched.inputBindings.length,
        compatible: [
          m.compatible({ type: 'integer' }, { type: 'number' }),
          m.compatible({ type: 'number' }, { type: 'integer' }),
          m.compatible(text(null), text(100)),
          m.compatible(text(1000), text(100)),
          m.compatible({ type: 'object', fields: { a: { dataType: text(5), required: false } } }, { type: 'object', fields: { a: { dataType: text(5), required: true } } }),
        ],
      };
    }, targets);
    assert.equal(result.self, 'A task cannot call itself.');
    assert.equal(result.repeated, 'Saved task version identities could not be verified. Reopen this step.');
    assert.equal(result.notList, 'Saved task versions could not be read. Reopen this step to try again.');
    assert.equal(result.unmapped, 'Map the required input “Limit”.');
    assert.equal(result.blank, 'Limit needs a number.');
    assert.deepEqual(result.encoded, { target: pinA, inputBindings: [{ input: 'limit', source: { kind: 'literal', value: 0 } }], waitForResult: true, failureBehavior: 'pause' });
    assert.equal(result.switchedBindings, 0, 'another version starts without the old bindings');
    assert.deepEqual(result.compatible, [true, false, true, false, false]);
  });

  test('is worked with the keyboard inside the step dialog and reads back the call', async () => {
    const shown = await withModules(['task-calls/task-call-editor'], async (m, list) => {
      const dialog = document.getElementById('plan-step-dialog');
      dialog.innerHTML = '<form><div data-task-call-editor></div></form>';
      dialog.showModal();
      const step = { id: 'call', title: 'Call', enabled: true, displayType: 'call_task', configuration: { target: { taskId: '', versionId: '', digest: '' }, inputBindings: [] } };
      await m.mountTaskCallEditor(async () => structuredClone(list), dialog, { step, plan: { steps: [step], connections: [] }, taskId: 'parent' });
      await new Promise((resolve) => setTimeout(resolve, 10));
      return [...dialog.querySelectorAll('[data-call-version] option')].map((o) => `${o.textContent}${o.disabled ? ' (disabled)' : ''}`);
    }, targets);
    assert.deepEqual(shown, ['Choose an exact saved version (disabled)', 'Child · Version 2', 'Child · Version 1', 'Parent · Version 1 · A task cannot call itself. (disabled)']);
    await focusNow(page, '#plan-step-dialog [data-call-version]');
    await page.keyboard.press('ArrowDown');
    await page.waitForSelector('#plan-step-dialog [data-call-input="limit"]');
    await focusNow(page, '#plan-step-dialog [data-call-input-mode="limit"][value="literal"]');
    await page.keyboard.press('Space');
    await page.waitForSelector('#plan-step-dialog [data-call-input-value="limit"]');
    await focusNow(page, '#plan-step-dialog [data-call-input-value="limit"]');
    await page.keyboard.type('7');
    await page.keyboard.press('Tab');
    const read = await withModules(['task-calls/task-call-editor'], (m) => {
      const dialog = document.getElementById('plan-step-dialog');
      const configuration = m.readTaskCallEditor(dialog);
      const text = dialog.textContent.replace(/\s+/g, ' ');
      dialog.close();
      return { configuration, text };
    });
    assert.deepEqual(read.configuration, { target: pinB, inputBindings: [{ input: 'limit', source: { kind: 'literal', value: 7 } }], waitForResult: true, failureBehavior: 'pause' });
    assert.match(read.text, /Uses Child, version 2\. Later edits to that task do not change this step\./);
    assert.match(read.text, /This step keeps its exact saved version until you explicitly change it\./);
    assert.match(read.text, /The parent waits for this exact version\. Inputs come from this run; Tovik does not substitute an older result\. Earlier outputs must complete in this run\. The child checks the declared fields, types and limits before acting; older results are never substituted\. If the child cannot finish/);
    assert.match(read.text, /Saved default: "hi"/);
    assert.match(read.text, /This child runs locally without a browser\./);
  });

  test('a failed read of the targets is shown and refuses the save', async () => {
    const result = await withModules(['task-calls/task-call-editor'], async (m) => {
      const dialog = document.createElement('div');
      dialog.innerHTML = '<div data-task-call-editor></div>';
      const step = { id: 'call', configuration: {} };
      await m.mountTaskCallEditor(async () => { throw 'Saved task versions are unavailable.'; }, dialog, { step, plan: { steps: [step] }, taskId: 'p' });
      try {
        m.readTaskCallEditor(dialog);
      } catch (failure) {
        return { shown: dialog.textContent.trim(), refused: failure.message };
      }
      return null;
    });
    assert.deepEqual(result, { shown: 'Saved task versions are unavailable.', refused: 'Saved task versions are unavailable.' });
  });
});

describe('linked runs', () => {
  const call = (id, status, childStatus) => ({
    invocation: { id, parentRunId: 'parent-run', childRunId: `child-run-${id}`, status, target: { taskId: 'child-task' } },
    childStatus,
    parentTaskId: 'parent-task',
    title: 'Helper',
    error: null,
  });

  test('a parent shows the open call and its child links back', async () => {
    const views = await withModules(['runs/linked-run-panel'], (m, calls) => {
      const text = (run) => {
        const holder = document.createElement('div');
        holder.innerHTML = m.linkedRunMarkup(run, calls);
        const link = holder.querySelector('[data-open-linked-run]');
        return { text: holder.textContent.replace(/\s+/g, ' ').trim(), link: link && [link.textContent, link.dataset.openLinkedRun, link.dataset.linkedTask] };
      };
      return [text({ id: 'parent-run', status: 'running' }), text({ id: 'child-run-b', status: 'running' }), text({ id: 'alone', status: 'completed' })];
    }, [call('a', 'completed', 'completed'), call('b', 'active', 'running')]);
    const [parent, child, alone] = views;
    assert.match(parent.text, /^Working with Helper · Waiting for child The parent waits for this exact version to finish\./);
    assert.deepEqual(parent.link, ['View child run', 'child-run-b', 'child-task']);
    assert.match(parent.text, /Helper · Completed View child run/, 'the finished call stays listed');
    assert.match(child.text, /^Helping another task/);
    assert.deepEqual(child.link, ['View parent run', 'parent-run', 'parent-task']);
    assert.equal(alone.text, '');
  });

  test('the link opens the other task’s Runs tab at the linked run', async () => {
    await page.evaluate(() => {
      const holder = document.createElement('div');
      holder.id = 'linked-test';
      holder.innerHTML = '<button type="button" data-open-linked-run="child-run" data-linked-task="child-task">View child run</button>';
      document.getElementById('page').append(holder);
    });
    await focusNow(page, '#linked-test button');
    await page.keyboard.press('Enter');
    const route = await page.evaluate(async () => {
      const { state } = await import(window.__tovikAssets['/src/shell.js']);
      return { route: state.route, options: state.routeOptions };
    });
    assert.equal(route.route, 'worker');
    assert.deepEqual({ id: route.options.id, tab: route.options.tab, runId: route.options.runId }, { id: 'child-task', tab: 'runs', runId: 'child-run' });
  });
});

describe('the tasks a task calls', () => {
  const pin = (n) => ({ taskId: `child${n}`, versionId: `v${n}`, digest: `${n}`.repeat(12) + 'f'.repeat(52) });
  const call = (id, title, target, enabled = true) => ({ id, title, displayType: 'call_task', enabled, configuration: { target, failureBehavior: 'pause', inputBindings: [] } });
  const plan = {
    steps: [
      { id: 'open', title: 'Open the page', displayType: 'open_page', enabled: true, configuration: {} },
      call('ask', 'Ask the <lister>', pin(1)),
      call('again', 'Ask the old lister', pin(2), false),
    ],
  };
  const workers = [{ id: 'child1', name: 'Lister “A”' }];

  test('the Task tab lists each call step with its Worker, or that it is gone, and the saved version', async () => {
    const shown = await withModules(['task-calls/installed-calls'], ({ renderInstalledCalls }, plan, workers) => {
      const host = document.createElement('div');
      host.innerHTML = renderInstalledCalls(plan, workers);
      const empty = renderInstalledCalls({ steps: [plan.steps[0]] }, workers);
      return {
        empty,
        summary: host.querySelector('summary').textContent,
        rows: [...host.querySelectorAll('[data-installed-call]')].map((row) => ({
          id: row.dataset.installedCall,
          words: [...row.querySelectorAll('.installed-call-words > *')].map((part) => part.textContent),
          open: row.querySelector('button') ? [row.querySelector('button').textContent, row.querySelector('button').getAttribute('aria-label'), row.querySelector('button').dataset.openWorker] : null,
        })),
      };
    }, plan, workers);
    assert.equal(shown.empty, '', 'a task without call steps has no panel');
    assert.equal(shown.summary, 'Called Workers · 2 steps');
    assert.deepEqual(shown.rows, [
      { id: 'ask', words: ['Ask the <lister>', 'Lister “A”', 'Saved version 111111111111'], open: ['Open Worker', 'Open Lister “A”', 'child1'] },
      { id: 'again', words: ['Ask the old lister (turned off)', 'Worker unavailable', 'Saved version 222222222222'], open: null },
    ]);
  });
});

describe('the tasks a task calls, saved through the commands', () => {
  test('the panel follows another process deleting the called task', async () => {
    const { child, parent } = await parentCallingChild(fixture.host, { childName: 'Lister for the panel', parentName: 'Caller for the panel' });
    const { page: taskPage, problems } = await openTaskPage(fixture, parent, { ready: '[data-installed-calls]', events: true });
    await taskPage.$eval('[data-installed-calls] summary', (summary) => summary.click());
    const shown = () =>
      taskPage.$eval('[data-installed-calls]', (panel) => ({
        open: panel.open,
        summary: panel.querySelector('summary').textContent,
        words: [...panel.querySelectorAll('.installed-call-words > *')].map((part) => part.textContent),
        button: panel.querySelector('button') && [panel.querySelector('button').textContent, panel.querySelector('button').getAttribute('aria-label')],
      }));
    const before = await shown();
    assert.equal(before.open, true);
    assert.equal(before.summary, 'Called Workers · 1 step');
    assert.deepEqual(before.words.slice(0, 2), ['Ask the lister', 'Lister for the panel']);
    assert.match(before.words[2], /^Saved version [0-9a-f]{12}$/);
    assert.deepEqual(before.button, ['Open Worker', 'Open Lister for the panel']);
    await picture(taskPage, 'task-called-workers');

    // Another process deletes the called task; the parent's own record does not change.
    await invokeElsewhere(fixture.host, 'delete_worker', { id: child });
    await taskPage.waitForFunction(() => document.querySelector('[data-installed-calls] .installed-call-missing')?.textContent === 'Worker unavailable');
    const after = await shown();
    assert.deepEqual({ open: after.open, words: after.words.slice(0, 2), button: after.button }, { open: true, words: ['Ask the lister', 'Worker unavailable'], button: null });
    assert.deepEqual(problems, []);
  });

  test('the call step opened from the parent’s map says that it waits for the exact version and takes its inputs from the run', async () => {
    const { parent } = await parentCallingChild(fixture.host, { childName: 'Lister for the step dialog', parentName: 'Caller with a dialog' });
    const { page: taskPage, problems } = await openTaskPage(fixture, parent);
    await taskPage.evaluate(() => [...document.querySelectorAll('.plan-map [data-plan-open-step]')].find((card) => card.textContent.includes('Ask the lister')).click());
    await taskPage.waitForSelector('#plan-step-dialog[open] [data-call-exact-version]');
    const shown = await taskPage.$eval('#plan-step-dialog [data-task-call-editor]', (host) => ({
      version: host.querySelector('[data-call-version]').selectedOptions[0].textContent,
      parts: [...host.querySelectorAll('.call-inputs > *')].map((part) => part.tagName === 'FIELDSET' ? part.querySelector('legend').textContent : part.textContent.trim()),
    }));
    assert.equal(shown.version, 'Lister for the step dialog · Version 1');
    // The exact-version sentence follows the inputs and comes before what happens if the child cannot finish.
    assert.deepEqual(shown.parts.slice(-3), [
      'The parent waits for this exact version. Inputs come from this run; Tovik does not substitute an older result.',
      'Earlier outputs must complete in this run. The child checks the declared fields, types and limits before acting; older results are never substituted.',
      'If the child cannot finish',
    ]);
    await picture(taskPage, 'task-call-step-dialog');
    assert.deepEqual(problems, []);
  });

  test('a parent paused by its call reads as paused, not stopped', async () => {
    // The child promises one listing and is given two, so the call pauses the parent.
    const { parent } = await parentCallingChild(fixture.host, { childName: 'Lister that returns one', parentName: 'Paused caller', failureBehavior: 'pause', returnsAtMost: 1 });
    const started = await fixture.host.invoke('start_live_worker', { id: parent });
    assert.ok(started.ok, JSON.stringify(started));
    const { page: taskPage, problems } = await openTaskPage(fixture, parent);
    await taskPage.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id, tab: 'runs' }), parent);
    await taskPage.waitForFunction(() => document.querySelector('#run-detail-title')?.textContent === 'Run paused', { timeout: 30000 });
    const detail = await taskPage.$eval('[data-run-detail]', (section) => ({
      error: section.querySelector('.run-error')?.textContent.trim(),
      stopped: section.textContent.includes('Run stopped'),
    }));
    assert.deepEqual(detail, { error: 'value exceeds its item limit; input is never silently truncated.', stopped: false });
    await picture(taskPage, 'task-call-paused-parent');
    assert.deepEqual(problems, []);
  });

  test('a parent paused by its call reads as paused everywhere and offers only to end the run', async () => {
    // The child promises one listing and is given two; it completes, and its output cannot
    // become the parent's result, so the call pauses the parent for review.
    const { parent } = await parentCallingChild(fixture.host, { childName: 'Lister that keeps one', parentName: 'Caller held by its call', failureBehavior: 'pause', returnsAtMost: 1 });
    const started = await fixture.host.invoke('start_live_worker', { id: parent });
    assert.ok(started.ok, JSON.stringify(started));
    const { page: taskPage, problems } = await openTaskPage(fixture, parent, { ready: '[data-local-run-controls]' });
    const go = (route, params) => taskPage.evaluate(async (name, values) => (await import(window.__tovikAssets['/src/main.js'])).navigate(name, values), route, params);
    const cardOf = (view) => taskPage.waitForFunction((name, id) => document.querySelector(`#page [data-view="${name}"] .task-card[data-open-worker="${id}"]`)?.getAttribute('aria-label'), {}, view, parent).then((handle) => handle.jsonValue());
    await taskPage.waitForFunction(() => document.querySelector('#local-run-heading')?.textContent === 'Called task needs attention', { timeout: 30000 });
    const shown = await taskPage.evaluate(() => ({
      short: document.querySelector('[data-short-status]').textContent,
      primary: document.querySelector('[data-task-actions] .btn-primary')?.textContent,
      text: [...document.querySelectorAll('[data-local-run-controls] p')].map((p) => p.textContent),
      buttons: [...document.querySelectorAll('[data-local-run-controls] button')].map((b) => b.textContent),
    }));
    assert.deepEqual(shown, {
      short: 'Run paused',
      primary: 'View current run',
      text: ['The called task needs your review. Open it to inspect the failure and retry unfinished work.', 'value exceeds its item limit; input is never silently truncated.'],
      buttons: ['Review called task', 'End this run'],
    });
    await picture(taskPage, 'task-call-parent-needs-review');

    for (const view of ['tasks', 'home']) {
      await go(view);
      assert.equal(await cardOf(view), 'Caller held by its call. This run is paused. Open it to continue.', view);
      await picture(taskPage, `task-call-parent-needs-review-${view}`);
    }

    // The called task's own page opens from the section; ending the run ends both sides.
    await go('worker', { id: parent });
    await taskPage.waitForSelector('[data-open-called-task]');
    await taskPage.click('[data-open-called-task]');
    await taskPage.waitForFunction(() => document.querySelector('[data-view="worker"] .page-title')?.textContent === 'Lister that keeps one');
    assert.equal(await taskPage.$eval('[data-task-detail-tab="runs"]', (tab) => tab.getAttribute('aria-selected')), 'true');
    await go('worker', { id: parent });
    await taskPage.waitForSelector('[data-local-run-action="stop"]');
    await taskPage.click('[data-local-run-action="stop"]');
    await taskPage.waitForFunction(() => !document.querySelector('[data-local-run-controls]') && document.querySelector('[data-short-status]')?.textContent === 'Ready when you are', { timeout: 30000 });
    const { ok: detail } = await fixture.host.invoke('get_worker', { id: parent });
    assert.deepEqual({ run: detail.runs[0].status, call: detail.localExecution.call.status }, { run: 'cancelled', call: 'cancelled' });
    assert.deepEqual(problems, []);
  });
});
