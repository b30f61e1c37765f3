// The reusable versions of a task: the session's open, choice, preview and publication
// with the checks it makes of each answer and its error states, and the dialog it draws.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture, waitForBoot } from './harness.js';

let fixture;
let page;

const digest = 'b'.repeat(64);
const items = { type: 'array', maxItems: 1000, items: { type: 'text', maxChars: 10000 } };
const inspection = {
  taskId: 't1',
  appliedPlanVersionId: 'pv1',
  title: 'Lister',
  inputTargets: [
    { id: 'action:a1:/items', label: 'Provide listings · items', target: { kind: 'action_config', actionId: 'a1', pointer: '/items' }, dataType: items, allowedTypes: ['array'] },
    { id: 'action:a2:/maximum', label: 'Keep the first · maximum', target: { kind: 'action_config', actionId: 'a2', pointer: '/maximum' }, dataType: { type: 'integer' }, allowedTypes: ['integer'] },
  ],
  outputSources: [{ id: 'output:limit:items', label: 'Keep · items', source: { stepId: 'limit', outputKey: 'items', pointer: null }, dataType: items }],
  permissions: { capabilityIds: ['local.limit', 'local.provide_items'], browserOrigins: [], actionApprovalRequired: false },
  versions: [],
  readiness: { definitionsAvailable: true, executionAvailable: true },
  versionLimit: 100,
};
const preview = { digest, readiness: { executionAvailable: false }, snapshot: { taskId: 't1', planVersionId: 'pv1', title: 'Lister' } };
const published = {
  pin: { taskId: 't1', versionId: `callable:${digest}`, digest },
  versionNumber: 1,
  createdAt: 5,
  title: 'Lister',
  planVersionId: 'pv1',
  interface: { inputs: [{}], outputs: [{}] },
  permissions: inspection.permissions,
};

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => fixture.close());

// Runs `steps` against a session whose commands answer from `answers` (a command name to
// a value, or to {error}); answers the calls made and the dialog's texts after each step.
function drive(answers, steps) {
  return page.evaluate(
    async (answerTable, stepList) => {
      const { taskCallableSession, renderTaskCallable } = await import(window.__tovikAssets['/src/task-callable.js']);
      const calls = [];
      const invoke = async (command, args) => {
        calls.push({ command, args });
        const answer = answerTable[command];
        if (answer && answer.error) throw answer.error;
        return structuredClone(answer);
      };
      const session = taskCallableSession(invoke);
      const views = [];
      for (const [operation, ...values] of stepList) {
        await session[operation](...values);
        const holder = document.createElement('div');
        holder.innerHTML = renderTaskCallable(session.state);
        views.push({
          text: holder.textContent.replace(/\s+/g, ' '),
          buttons: [...holder.querySelectorAll('button')].map((b) => `${b.textContent}${b.disabled ? ' (disabled)' : ''}`),
          alert: holder.querySelector('[role="alert"]')?.textContent ?? null,
        });
      }
      return { calls, views };
    },
    answers,
    steps,
  );
}

describe('the reusable versions session', () => {
  test('choices become the interface that is previewed and published with the reviewed digest', async () => {
    const { calls, views } = await drive(
      { inspect_task_callable: inspection, preview_task_callable: preview, publish_task_callable: published },
      [['open', 't1'], ['toggle', 'input', 'action:a1:/items', true], ['toggle', 'output', 'output:limit:items', true],
        ['preview'], ['publish']],
    );
    const [opened, chosen, returned, previewed, done] = views;
    assert.match(opened.text, /Values a calling task provides Provide listings · items Keep the first · maximum/);
    assert.ok(opened.buttons.includes('Preview version (disabled)'), 'a version returns at least one result');
    assert.ok(chosen.buttons.includes('Preview version (disabled)'));
    assert.ok(returned.buttons.includes('Preview version'));
    assert.match(previewed.text, /Reviewed version bbbbbbbbbbbb of “Lister”/);
    assert.ok(previewed.buttons.includes('Publish this version'));
    assert.match(done.text, /Published as version 1\. Tasks that call it keep this exact version\./);
    assert.match(done.text, /Version 1 · Lister · 1 inputs, 1 results/);
    const sent = calls[1].args.interface;
    assert.deepEqual(sent.inputs.map((port) => [port.name, port.targets]), [['items', [inspection.inputTargets[0].target]]]);
    assert.deepEqual(sent.outputs.map((port) => [port.name, port.source]), [['items', inspection.outputSources[0].source]]);
    assert.deepEqual(calls[2].args.input, { taskId: 't1', expectedSnapshotDigest: digest, interface: sent, permissions: inspection.permissions });
  });

  test('answers for another task or plan are refused, and a failed publication needs a new preview', async () => {
    const cases = [
      [{ inspect_task_callable: { ...inspection, taskId: 't2' } }, [['open', 't1']],
        'The task answered for another plan. Close this dialog and open it again.'],
      [{ inspect_task_callable: inspection, preview_task_callable: { ...preview, snapshot: { ...preview.snapshot, planVersionId: 'pv2' } } },
        [['open', 't1'], ['toggle', 'output', 'output:limit:items', true], ['preview']],
        'The preview does not match this task’s applied plan. Open the dialog again.'],
      [{ inspect_task_callable: inspection, preview_task_callable: preview, publish_task_callable: { ...published, pin: { ...published.pin, digest: 'c'.repeat(64) } } },
        [['open', 't1'], ['toggle', 'output', 'output:limit:items', true], ['preview'], ['publish']],
        'The published version is not the one you reviewed. Preview it again.'],
      [{ inspect_task_callable: inspection, preview_task_callable: preview,
        publish_task_callable: { error: 'This task or its interface changed after review. Preview the current version before publishing.' } },
        [['open', 't1'], ['toggle', 'output', 'output:limit:items', true], ['preview'], ['publish']],
        'This task or its interface changed after review. Preview the current version before publishing.'],
      [{ inspect_task_callable: { error: 'Apply a valid task plan before publishing a reusable version.' } }, [['open', 't1']],
        'Apply a valid task plan before publishing a reusable version.'],
    ];
    for (const [answers, steps, sentence] of cases) {
      const { views } = await drive(answers, steps);
      const last = views.at(-1);
      assert.equal(last.alert, sentence);
      assert.ok(!last.buttons.includes('Publish this version'), sentence);
    }
  });
});

describe('the reusable versions dialog', () => {
  test('is worked with the keyboard', async () => {
    const texts = await page.evaluate(async (answer) => {
      const { taskCallableSession, renderTaskCallable } = await import(window.__tovikAssets['/src/task-callable.js']);
      const dialog = document.getElementById('task-callable-dialog');
      const session = taskCallableSession(async () => structuredClone(answer), (state) => {
        dialog.innerHTML = renderTaskCallable(state);
      });
      await session.open('t1');
      dialog.showModal();
      const box = dialog.querySelector('[data-task-callable-choice="output"]');
      box.focus();
      return { focused: document.activeElement === box, title: dialog.querySelector('#task-callable-title').textContent };
    }, inspection);
    assert.equal(texts.title, 'Reusable versions');
    assert.ok(texts.focused);
    await page.keyboard.press('Space');
    assert.equal(await page.$eval('[data-task-callable-choice="output"]', (box) => box.checked), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#task-callable-dialog', (dialog) => dialog.open), false);
  });
});
