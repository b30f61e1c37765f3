// What a past run shows of its own evidence, in the page as the host serves it: the
// run-step dialog's output for each kind of record, a task call's receipt checked against
// the version it called, the words the run views share, a recorded action that no plan
// step holds, and a link to a run that is gone; and, on runs the engine made from tasks
// run through the commands (a browser run through its pane's reports), a call step, a save
// step of an older run, a calculation, a repeat step, a test started from a step, the page
// a run opened, a failed read's recovery, a repaired target, an older run's map after its
// task changed, and the seller messages a run prepared through a stand-in AI provider.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { answered, clickNow, openWorkspace, pageFixture, picture, runInPage, text, waitForBoot } from './harness.js';
import { awaitStepRun, fromShell, reportRunPages, reportStep } from './pane-reports.js';
import { insertRun, resultRecord, saveReceipt, stepRecord } from './run-records.js';
import { availabilityQuestionReply, startProviderStandIn } from './provider-stand-in.js';

let fixture;
let page;

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
});
after(async () => fixture.close());

function run(module, name, argumentLists) {
  return runInPage(page, module, name, argumentLists);
}

// The text of `outputMarkup` for each output, as a reader sees it.
function outputTexts(outputs) {
  return page.evaluate(async (list) => {
    const { outputMarkup } = await import(window.__tovikAssets['/src/runs/step-output.js']);
    return list.map(([output, stepType]) => {
      const holder = document.createElement('div');
      holder.innerHTML = outputMarkup(output, { stepType });
      document.body.append(holder);
      const shown = holder.innerText.replace(/\s+/g, ' ').trim();
      holder.remove();
      return shown;
    });
  }, outputs);
}

const pin = { taskId: 'child-task', versionId: 'version-1', digest: 'sha256:5f2c' };

// A call_task record of run `runId` with its receipt; `outputs` are the child's named outputs.
function callRecord(runId, position, { status = 'completed', call = {}, outputs = {}, target = pin } = {}) {
  return stepRecord(runId, position, 'call_task', {
    status,
    label: 'Call the pricing task',
    settings: {
      target,
      inputBindings: [
        { input: 'city', source: { kind: 'literal', value: 'Oakland' } },
        { input: 'listings', source: { kind: 'step_output', stepId: 'plan-missing', outputKey: 'items', pointer: '/0' } },
      ],
      waitForResult: true,
      failureBehavior: 'pause',
    },
    output: { ...outputs, call: { childRunId: 'run-child', invocationId: 'call-1', status: 'completed', target: pin, ...call }, provenance: {} },
  });
}

// The call's entry as the task detail lists it, with the exact version's interface.
function callEntry(runId, stepRunId) {
  return {
    title: 'Price check',
    childStatus: 'completed',
    error: null,
    parentTaskId: 'parent-task',
    definitionError: null,
    definition: {
      title: 'Price check',
      versionNumber: 3,
      interface: {
        inputs: [
          { name: 'city', label: 'City', dataType: 'text', required: true, targets: [] },
          { name: 'radius', label: 'Radius', dataType: 'number', required: false, default: 5, targets: [] },
          { name: 'budget', label: 'Budget', dataType: 'number', required: true, targets: [] },
          { name: 'listings', label: 'Listings', dataType: 'items', required: false, targets: [] },
        ],
        outputs: [
          { name: 'price', label: 'Median price', dataType: 'number', required: true, source: {} },
          { name: 'note', label: 'Note', dataType: 'text', required: false, source: {} },
        ],
      },
    },
    invocation: { id: 'call-1', parentRunId: runId, parentStepRunId: stepRunId, childRunId: 'run-child', status: 'completed', target: pin },
  };
}

describe('a task call’s receipt', () => {
  test('is trusted only when it names the recorded version and every required output', async () => {
    const base = callRecord('r1', 0, { outputs: { price: 1200 } });
    const definition = callEntry('r1', base.id).definition;
    const rows = [
      ['no receipt', null, base, 'unverified', 'Child outcome unavailable', 'This recorded action has no complete child invocation receipt.'],
      ['a receipt without its child run', { call: { invocationId: 'call-1' } }, base, 'unverified', 'Child outcome unavailable', 'This recorded action has no complete child invocation receipt.'],
      ['another version', { call: { invocationId: 'call-1', childRunId: 'c', status: 'completed', target: { ...pin, digest: 'sha256:0000' } } }, base, 'unverified', 'Child version does not match the recorded call', 'Review the saved run evidence before relying on this output.'],
      ['a required output missing', { note: 'ok', call: { invocationId: 'call-1', childRunId: 'c', status: 'completed', target: pin } }, base, 'unverified', 'Required child output is missing', 'The recorded receipt does not contain every required named output. Review this run before using its result.'],
      ['completed', { price: 1200, call: { invocationId: 'call-1', childRunId: 'c', status: 'completed', target: pin } }, base, 'completed', 'Child task completed', 'Only the named outputs below were returned to the parent task.'],
      ['failed, the parent went on', { outputs: {}, call: { invocationId: 'call-1', childRunId: 'c', status: 'failed', error: 'No prices' } }, base, 'continued_failed', 'Parent continued after the child failed', 'The chosen failure policy let the parent continue without a child result. This is not a successful child run.'],
      ['failed', { call: { invocationId: 'call-1', childRunId: 'c', status: 'failed' } }, { ...base, status: 'failed' }, 'failed', 'Child task failed', 'Review the child’s recorded actions and error before continuing.'],
      ['still open', { call: { invocationId: 'call-1', childRunId: 'c', status: 'active' } }, base, 'unverified', 'Child outcome unavailable', 'Review the saved run evidence before relying on this output.'],
    ];
    const answers = await run('/src/task-calls/task-call-evidence.js', 'taskCallReceipt', rows.map(([, output, record]) => [output, record, definition]));
    rows.forEach(([name, , , status, headline, detail], index) => assert.deepEqual([answers[index].status, answers[index].headline, answers[index].detail], [status, headline, detail], name));
    assert.equal(answers[5].error, 'No prices');
    // The outputs are the version's ports and the receipt's own names, never its bookkeeping.
    assert.deepEqual(
      answers[3].ports.map(({ name, label, required, present }) => [name, label, required, present]),
      [
        ['price', 'Median price', true, false],
        ['note', 'Note', false, true],
      ],
    );
    const [other] = await run('/src/task-calls/task-call-evidence.js', 'taskCallReceipt', [[null, { ...base, stepType: 'open_page' }, null]]);
    assert.equal(other, null);
  });

  test('the recorded settings read each input from the exact version, and no other version labels them', async () => {
    const record = callRecord('r1', 0);
    const entry = callEntry('r1', record.id);
    const steps = [{ id: 'plan-list', title: 'Collect listings' }];
    const [exact, moved, unread] = await run('/src/task-calls/task-call-evidence.js', 'taskCallSettings', [
      [record, { steps, taskCalls: [entry] }],
      [record, { steps, taskCalls: [{ ...entry, invocation: { ...entry.invocation, target: { ...pin, versionId: 'version-2' } } }] }],
      [{ ...record, configJsonSnapshot: 'not json' }, { steps, taskCalls: [entry] }],
    ]);
    assert.deepEqual(
      exact.inputs.map(({ label, source, value }) => [label, source, value ?? null]),
      [
        ['City', 'Entered value', 'Oakland'],
        ['Radius', 'Default from the saved version', 5],
        ['Budget', 'Required input was not mapped', null],
        ['Listings', 'Recorded source step → items', null],
      ],
    );
    assert.deepEqual([exact.title, exact.version, exact.wait, exact.failure, exact.definitionError], ['Price check', 'Version 3', 'Wait for the child to finish', 'Pause and ask for review', null]);
    assert.deepEqual([moved.title, moved.version, moved.definitionError], ['Saved child task', 'Exact saved version', 'The recorded child version differs from this step’s saved configuration.']);
    assert.deepEqual(moved.inputs.map(({ label, source }) => [label, source]), [['city', 'Entered value'], ['listings', 'Recorded source step → items']]);
    assert.deepEqual(unread, { available: false });
  });
});

describe('a value passed to or returned by a child task', () => {
  test('is cut where the technical record takes over, and never shows a secret', async () => {
    const long = 'x'.repeat(1300);
    const wide = Object.fromEntries(Array.from({ length: 14 }, (_, i) => [`field${i}`, i]));
    const rows = [
      ['a short text', 'Oakland', 'Oakland'],
      ['a long text', long, `${'x'.repeat(1200)}… (full value in the technical record)`],
      ['a long list', [1, 2, 3, 4, 5, 6, 7], [1, 2, 3, 4, 5]],
      ['a wide object', wide, Object.fromEntries(Object.entries(wide).slice(0, 12))],
      ['deep nesting', { a: { b: { c: { d: 1 } } } }, { a: { b: { c: '… (full value in the technical record)' } } }],
      ['a secret', { city: 'Oakland', apiKey: 'k-1', session_id: 's' }, { city: 'Oakland' }],
    ];
    const answers = await run('/src/runs/step-output.js', 'boundedValue', rows.map(([, value]) => [value]));
    rows.forEach(([name, , wanted], index) => assert.deepEqual(answers[index], wanted, name));
  });
});

describe('a step’s recorded output', () => {
  test('a repeated group counts how its items ended before its combined items', async () => {
    const repeat = (itemCount, completedIterations, skippedIterations, items) => ({ itemCount, completedIterations, skippedIterations, iterationResults: [], items });
    const texts = await outputTexts([
      [repeat(4, 2, 1, [{ title: 'Kept A' }])],
      [repeat(2, 2, 0, [{ title: 'Kept A' }, { title: 'Kept B' }])],
      [repeat(0, 0, 0, [])],
      [repeat(3, 1, 2, [])],
    ]);
    assert.match(texts[0], /^2 of 4 items completed 1 item was skipped\. 1 item has not finished\. Review the action history before relying on the combined result\. 1 matching item Kept A Iteration record/);
    assert.match(texts[1], /^2 of 2 items completed Each item’s recorded actions finished\. Review the returned output below\. 2 matching items/);
    assert.match(texts[2], /^0 of 0 items completed No incoming items\. No repeated actions ran\. No items were returned for the next step\. Iteration record/);
    // A count of zero is not said.
    assert.match(texts[3], /^1 of 3 items completed 2 items were skipped\. Review the action history before relying on the combined result\./);
  });

  test('items with a summary show the counts of the step that wrote them and where each input group came from', async () => {
    const items = [{ title: 'Bike', url: 'https://example.com/bike' }];
    const rows = [
      ['a listing check', { checkedCount: 3, explicitMoneyCount: 1, ambiguousMoneyCount: 1, moneyNotVisibleCount: 1 }, 'Checked 3 Price or pay shown 1 Needs listing review 2'],
      ['a filter', { inputCount: 4, keptCount: 1, removedCount: 3 }, 'Continued 1 Ruled out 3'],
      ['a comparison', { currentCount: 5, previousCount: 4 }, 'Compared 5'],
      ['a field edit', { inputCount: 3, outputCount: 2, skippedCount: 1 }, 'Prepared 2 Skipped 1'],
      ['anything else', { inputCount: 2 }, 'Received 2'],
      [
        'a merge of an earlier run’s items with this run’s',
        { firstCount: 1, secondCount: 2, inputSources: { first_items: { reusedHistoricalOutput: true }, second_items: { reusedHistoricalOutput: false } } },
        'Compared 3 First group Saved output from an earlier completed run of this task version. Second group Output collected in this run.',
      ],
    ];
    const texts = await outputTexts(rows.map(([, summary]) => [{ items, summary }]));
    rows.forEach(([name, , wanted], index) => assert.ok(texts[index].startsWith(`${wanted} 1 matching item Bike`), `${name}: ${texts[index]}`));
    assert.ok(texts.every((shown) => shown.endsWith('Technical record')));
  });

  test('a record reads as the media, text or page it produced, else as the saved result', async () => {
    const texts = await outputTexts([
      [{ artifact: { id: 'art-1', mediaType: 'image', mimeType: 'image/png', width: 1024, height: 768, fileSizeBytes: 204800 } }, 'generate_image'],
      [{ artifactId: 'art-2', mediaType: 'video', mimeType: 'video/mp4' }, 'generate_video'],
      [{ message: 'Summary ready', summaryText: 'Three listings match.', providerId: 'openai' }, 'summarize'],
      [{ url: 'https://example.com/listings', status: 'loaded' }, 'open_page'],
      [{ status: 'recorded_value', requestToken: 't-1' }, 'custom'],
    ]);
    assert.match(texts[0], /^Image produced The media record is attached to this run\. Loading the saved media version… Format image\/png Dimensions 1024 × 768 File size 200 KB View in Updates View complete saved output/);
    assert.match(texts[1], /^Video produced The media record is attached to this run\. Loading the saved media version…/);
    assert.match(texts[2], /^Text produced The exact value saved when this step ran\. Summary ready Three listings match\./);
    assert.doesNotMatch(texts[2], /openai/);
    assert.match(texts[3], /^Page opened The exact value saved when this step ran\. Url https:\/\/example\.com\/listings Status Loaded/);
    assert.match(texts[4], /^Saved result The exact value saved when this step ran\. Status Recorded value View complete saved output/);
    assert.doesNotMatch(texts[4], /t-1/);
  });
});

describe('the steps of a run’s map', () => {
  test('a record that no plan step holds gets a step of its own, and a repeated group’s actions stay under their repeat step', async () => {
    const plan = { steps: [{ id: 'p-open', title: 'Open', order: 0, workerStepIds: ['a-open'] }, { id: 'p-repeat', title: 'Each listing', order: 1, workerStepIds: ['a-repeat'] }], workstreams: [] };
    const loop = (bodyStepId, parentPlanStepId = 'p-repeat') => JSON.stringify({ loopContext: { parentPlanStepId, bodyStepId } });
    const record = (id, position, extra) => ({ id, workerRunId: 'r1', position, status: 'completed', stepType: 'extract_text', ...extra });
    const detail = {
      plan: { plan },
      stepRuns: [
        record('sr-open', 0, { workerStepId: 'a-open', label: 'Open' }),
        record('sr-repeat', 1, { workerStepId: 'a-repeat', planStepId: 'p-repeat', label: 'Each listing', startedAt: 20 }),
        record('sr-item', 2, { contractJsonSnapshot: loop('$item'), label: 'Item 1 · Input' }),
        // An action that never started still comes after the repeat step that holds it.
        record('sr-body', 3, { contractJsonSnapshot: loop('b-read'), label: 'Item 1 · Read', status: 'queued', startedAt: 0 }),
        record('sr-lost', 4, { workerStepId: 'a-removed', label: null, contractJsonSnapshot: JSON.stringify({ workstreamId: 'research' }) }),
        record('sr-named', 5, { planStepId: 'p-old', workerStepId: 'a-old', label: 'Old step' }),
        record('sr-other-run', 6, { workerRunId: 'r2', workerStepId: 'a-elsewhere', label: 'Elsewhere' }),
      ],
    };
    const [answer, execution] = await page.evaluate(async (shown) => {
      const { runSteps, matchedStepRuns } = await import(window.__tovikAssets['/src/runs/run-graph.js']);
      const map = (run) => runSteps(shown, run).steps.map((step) => [step.id, step.title, step.workstreamId ?? 'primary', matchedStepRuns(step, run, shown.stepRuns).map((each) => each.id)]);
      return [map({ id: 'r1' }), map({ id: 'r1', memberRunIds: ['r1', 'r2'] })];
    }, detail);
    // An execution of several runs holds the records of all its members.
    assert.deepEqual(execution.at(-1), ['run-step-sr-other-run', 'Elsewhere', 'primary', ['sr-other-run']]);
    assert.deepEqual(answer, [
      ['p-open', 'Open', 'primary', ['sr-open']],
      ['p-repeat', 'Each listing', 'primary', ['sr-repeat', 'sr-body']],
      ['run-step-sr-lost', 'Recorded action', 'research', ['sr-lost']],
      ['p-old', 'Old step', 'primary', ['sr-named']],
    ]);
  });
});

describe('the run-step dialog’s own buttons', () => {
  test('offer the failed run’s browser only where it failed, and the current settings only for a step the task still has', async () => {
    const plan = { steps: [{ id: 'p1', title: 'Read', order: 0, workerStepIds: ['a1'] }], workstreams: [] };
    const detail = (worker, run, stepType = 'extract_text') => ({
      worker: { id: 'w1', browserProfileId: 'profile-1', ...worker },
      plan: { plan },
      runs: [{ id: 'r1', status: 'failed', failedBrowserProfileId: 'profile-1', ...run }],
      stepRuns: [{ id: 'sr1', workerRunId: 'r1', workerStepId: 'a1', position: 0, status: 'failed', stepType, label: 'Read', errorMessage: 'The page could not be read.' }],
    });
    const rows = [
      ['failed in the task’s profile', detail({}, {}), ['Open failed run in browser', 'Open current step settings', 'Test current settings', 'Test from this step', 'Close']],
      ['failed in another profile', detail({}, { failedBrowserProfileId: 'profile-2' }), ['Open current step settings', 'Test current settings', 'Test from this step', 'Close']],
      ['a marketing task', detail({ templateId: 'marketing-assistant', templateVersion: 1 }, {}), ['Open current step settings', 'Test current settings', 'Test from this step', 'Close']],
      ['a call step is not tested alone', detail({}, { failedBrowserProfileId: null }, 'call_task'), ['Open current step settings', 'Close']],
      ['a step the task no longer has', { ...detail({}, {}), plan: { plan: { steps: [], workstreams: [] } } }, ['Open failed run in browser', 'Close']],
    ];
    const answers = await page.evaluate(async (cases) => {
      const { runNodeDialogMarkup } = await import(window.__tovikAssets['/src/runs/run-node-dialog.js']);
      return cases.map((shown) => {
        const holder = document.createElement('div');
        const id = shown.plan.plan.steps.length ? 'p1' : 'run-step-sr1';
        holder.innerHTML = runNodeDialogMarkup(shown, 'r1', id);
        return [...holder.querySelectorAll('.sheet-foot button')].map((button) => button.textContent);
      });
    }, rows.map(([, shown]) => shown));
    rows.forEach(([name, , wanted], index) => assert.deepEqual(answers[index], wanted, name));
  });
});

describe('the findings of a save step', () => {
  test('are known only from a committed save whose ids match its count', async () => {
    const save = (receipt, extra = {}) => ({ id: 's', workerRunId: 'r1', stepType: 'save_result', status: 'completed', outputJson: JSON.stringify(receipt), ...extra });
    const results = [
      { id: 'a', workerRunId: 'r1', title: 'A' },
      { id: 'b', workerRunId: 'r1', title: 'B' },
      { id: 'c', workerRunId: 'r2', title: 'C' },
    ];
    const rows = [
      ['the ids of the save', save(saveReceipt({ inputCount: 2, saved: 2, resultIds: ['b', 'a'] })), ['b', 'a']],
      ['two ids for three saved items', save(saveReceipt({ inputCount: 3, saved: 3, resultIds: ['a', 'b'] })), []],
      ['a repeated id', save(saveReceipt({ inputCount: 2, saved: 2, resultIds: ['a', 'a'] })), []],
      ['an empty id', save(saveReceipt({ inputCount: 2, saved: 2, resultIds: ['a', ''] })), []],
      ['a trial', save(saveReceipt({ inputCount: 1, saved: 1, dryRun: true, resultIds: ['a'] })), []],
      ['nothing saved', save(saveReceipt({ inputCount: 1, saved: 0, alreadySaved: 1, resultIds: [] })), []],
      ['a failed save', save(saveReceipt({ inputCount: 1, saved: 1, resultIds: ['a'] }), { status: 'failed' }), []],
      ['another run’s finding', save(saveReceipt({ inputCount: 1, saved: 1, resultIds: ['c'] })), []],
    ];
    const answers = await run('/src/runs/save-receipt.js', 'stepSavedFindings', rows.map(([, record]) => [record, results]));
    rows.forEach(([name, , ids], index) => assert.deepEqual(answers[index].map((result) => result.id), ids, name));
  });
});

describe('the words the run views share', () => {
  test('name each kind of run, each wait and a version’s readiness one way', async () => {
    const modes = ['test_step', 'test_from_here', 'validation', 'live', 'campaign', 'call_task', 'something_new'];
    assert.deepEqual(await run('/src/runs/run-words.js', 'executionModeLabel', modes.map((executionMode) => [{ executionMode }])), [
      'Isolated step test',
      'Partial workflow test',
      'Configuration check',
      'Live run',
      'Campaign run',
      'Called by another task',
      'Recorded run',
    ]);
    const waits = await page.evaluate(async (rows) => {
      const { waitLabel } = await import(window.__tovikAssets['/src/runs/run-words.js']);
      return rows.map((records) => waitLabel(records, (at) => `at ${at}`));
    }, [
      [{ status: 'waiting', resumeAt: 5 }, { status: 'approval_required' }],
      [{ status: 'waiting_for_child' }],
      [{ status: 'completed', resumeAt: 3 }, { status: 'waiting', resumeAt: 9 }],
      [{ status: 'waiting' }],
    ]);
    assert.deepEqual(waits, ['Waiting for approval', 'Waiting for child task', 'Continues at 9', 'Waiting to continue']);
    const readiness = (extra) => ({ issues: [], liveRuns: 3, completed: 3, failed: 0, partial: 0, cancelled: 0, inProgress: 0, expectedLiveActions: 2, ...extra });
    assert.deepEqual(
      await run('/src/runs/run-words.js', 'taskReadinessSummary', [
        [readiness({ issues: ['a', 'b'] })],
        [readiness({ issues: ['a'] })],
        [readiness({ liveRuns: 0, completed: 0 })],
        [readiness({})],
        [readiness({ completed: 2, failed: 1 })],
        [readiness({ completed: 2, inProgress: 1, expectedLiveActions: 0 })],
      ]),
      [
        { icon: 'alert', text: '2 setup items to review' },
        { icon: 'alert', text: '1 setup item to review' },
        { icon: 'clock', text: 'No live run recorded for this version' },
        { icon: 'check', text: '3 of 3 recent live runs completed every step' },
        { icon: 'alert', text: '2 of 3 recent live runs completed every step' },
        { icon: 'clock', text: '2 of 3 recent live runs completed all recorded actions' },
      ],
    );
  });

  test('each view words a run’s or a step’s state as its own section does', async () => {
    const answers = await page.evaluate(async () => {
      const load = async (name) => import(window.__tovikAssets[`/src/${name}.js`]);
      const { statusLabel, runStateLabel } = await load('format');
      const { taskState } = await load('tasks/task-status');
      const { taskCallRunView } = await load('task-calls/task-call-run-view');
      const { stepStateInRun } = await load('runs/run-graph');
      const step = { id: 'p1', title: 'Read', workerStepIds: ['a1'] };
      const node = (status, run = { id: 'r1', status: 'running' }) => stepStateInRun(step, run, [{ id: 's1', workerRunId: 'r1', workerStepId: 'a1', status }]).label;
      const call = { invocation: { id: 'c1', parentRunId: 'r1', childRunId: 'k1', status: 'active' } };
      return {
        'a step awaiting approval': statusLabel('approval_required'),
        'a step waiting for its child': statusLabel('waiting_for_child'),
        'a status no table knows': statusLabel('something_new'),
        'a run awaiting approval': runStateLabel({ status: 'approval_required' }),
        'a running run': runStateLabel({ status: 'running' }),
        'a failed run': runStateLabel({ status: 'failed' }),
        'a task whose run awaits approval': taskState({ status: 'active', currentRun: { status: 'approval_required' } }).short,
        'a parent running its call': taskCallRunView({ runId: 'r1', status: 'running', taskCalls: [call] }).statusLabel,
        'a node awaiting approval': node('approval_required'),
        'a node waiting for its child': node('waiting_for_child'),
        'a node of a paused run waiting for its child': node('waiting_for_child', { id: 'r1', status: 'paused' }),
        'a node processing items': node('iterating'),
        'a failed node': node('failed'),
        'a completed node': node('completed'),
      };
    });
    assert.deepEqual(answers, {
      'a step awaiting approval': 'Waiting for approval',
      'a step waiting for its child': 'Waiting for child task',
      'a status no table knows': 'something_new',
      'a run awaiting approval': 'Waiting for you',
      'a running run': 'In progress',
      'a failed run': 'Needs attention',
      'a task whose run awaits approval': 'Waiting for your approval',
      'a parent running its call': 'Waiting for child',
      'a node awaiting approval': 'Waiting for approval',
      'a node waiting for its child': 'Waiting for child task',
      'a node of a paused run waiting for its child': 'Paused with child task',
      'a node processing items': 'Processing items',
      'a failed node': 'Failed',
      'a completed node': 'Completed',
    });
  });

  test('attempts are named by their action when a step ran several, and task-call partners by their side of the call', async () => {
    const attempts = [
      { workerStepRunId: 'b', attemptNumber: 1 },
      { workerStepRunId: 'a', attemptNumber: 2 },
      { workerStepRunId: 'a', attemptNumber: 1 },
      { workerStepRunId: 'elsewhere', attemptNumber: 1 },
    ];
    const [one, several] = await run('/src/runs/run-words.js', 'actionAttemptHistory', [
      [attempts, [{ id: 'a', label: 'Read page' }]],
      [attempts, [{ id: 'a', label: 'Read page' }, { id: 'b', label: null }]],
    ]);
    assert.deepEqual([one.heading, one.rows.map((row) => row.label)], ['Timing and attempts', ['Attempt 1', 'Attempt 2']]);
    assert.deepEqual([several.heading, several.rows.map((row) => row.label)], ['Action attempts', ['Read page · Attempt 1', 'Read page · Attempt 2', 'Recorded action · Attempt 1']]);

    const entry = (id, invocation, extra = {}) => ({ parentTaskId: 'parent', title: 'Price check', error: null, invocation: { id, status: 'completed', target: { taskId: 'child' }, ...invocation }, ...extra });
    const entries = [
      entry('as-child', { parentRunId: 'up', childRunId: 'r1' }),
      entry('first', { parentRunId: 'r1', parentStepRunId: 's1', childRunId: 'down-1' }),
      entry('second', { parentRunId: 'r1', parentStepRunId: 's2', childRunId: 'down-2' }, { title: '', definition: null }),
      entry('no-child-run', { parentRunId: 'r1', parentStepRunId: 's1', childRunId: null }),
      entry('unrelated', { parentRunId: 'x', childRunId: 'y' }),
    ];
    const [all, ofStep] = await run('/src/runs/run-words.js', 'taskCallHistoryLinks', [[entries, 'r1'], [entries, 'r1', 's1']]);
    assert.deepEqual(
      all.map(({ invocationId, taskId, runId, label, title }) => [invocationId, taskId, runId, label, title]),
      [
        ['as-child', 'parent', 'up', 'View parent run', 'This run helped another task'],
        ['first', 'child', 'down-1', 'View child run', 'Child task: Price check'],
        ['second', 'child', 'down-2', 'View child run', 'Child task: Saved reusable version'],
      ],
    );
    assert.deepEqual(ofStep.map((link) => link.invocationId), ['as-child', 'first']);
  });
});

// The run of the task page's test: one step run for each kind of output the dialog reads.
const steps = [
  ['repeat_items', 'Repeat for each listing'],
  ['inspect_listing_details', 'Check listing details'],
  ['merge_items', 'Combine both lists'],
  ['generate_image', 'Make the listing image'],
  ['open_page', 'Open the listings page'],
  ['prepare_marketplace_messages', 'Prepare seller messages'],
  ['call_task', 'Call the pricing task'],
  ['wait', 'Wait for the seller'],
  ['save_result', 'Save the matches'],
];

function runRecords(runId) {
  return [
    stepRecord(runId, 0, 'repeat_items', {
      label: 'Repeat for each listing',
      output: { itemCount: 4, completedIterations: 2, skippedIterations: 1, iterationResults: [{ iterationIndex: 0, status: 'completed' }], items: [{ title: 'Kept bike' }] },
    }),
    stepRecord(runId, 1, 'inspect_listing_details', {
      label: 'Check listing details',
      output: { items: [{ title: 'Bike' }, { title: 'Desk' }], summary: { inputCount: 2, checkedCount: 2, explicitMoneyCount: 1, ambiguousMoneyCount: 1, moneyNotVisibleCount: 0 } },
    }),
    stepRecord(runId, 2, 'merge_items', {
      label: 'Combine both lists',
      output: { items: [{ title: 'Bike' }], summary: { firstCount: 1, secondCount: 0, inputSources: { first_items: { reusedHistoricalOutput: true }, second_items: { reusedHistoricalOutput: false } } } },
    }),
    stepRecord(runId, 3, 'generate_image', {
      label: 'Make the listing image',
      output: { artifact: { id: 'artifact-gone', mediaType: 'image', mimeType: 'image/png', width: 640, height: 480 } },
    }),
    stepRecord(runId, 4, 'open_page', { label: 'Open the listings page', output: { url: 'https://example.com/listings' } }),
    stepRecord(runId, 5, 'prepare_marketplace_messages', { label: 'Prepare seller messages', output: { prepared: 2 } }),
    callRecord(runId, 6, { outputs: { note: 'Prices vary' } }),
    stepRecord(runId, 7, 'wait', { status: 'waiting', label: 'Wait for the seller' }),
    stepRecord(runId, 8, 'save_result', { label: 'Save the matches', output: saveReceipt({ inputCount: 1, saved: 1, resultIds: ['finding-bike'] }) }),
    // An action the saved task no longer has.
    stepRecord(runId, 9, 'extract_text', { label: 'Read the page text', output: 'Words read from the page' }),
  ];
}

function drafts(runId) {
  const version = { id: 'v1', messageBody: 'Is the bike still available?', validationStatus: 'valid', sourceRefs: [] };
  return [
    { id: 'draft-ready', workerId: 'task', workerRunId: runId, listingTitle: 'Blue bike', status: 'review_required', groundingStatus: 'grounded', versions: [version], currentVersionId: 'v1', updatedAt: 1 },
    { id: 'draft-setup', workerId: 'task', workerRunId: runId, listingTitle: '', status: 'setup_required', groundingStatus: 'provider_not_configured', versions: [], currentVersionId: null, updatedAt: 1 },
  ];
}

describe('the Runs tab of a task with a recorded run', () => {
  let taskId;
  let planStepOf;
  const runId = 'run-evidence';

  before(async () => {
    const answer = await fixture.host.invoke('save_worker', {
      input: {
        name: 'Listing evidence',
        purpose: 'Shows what a run recorded',
        scheduleType: 'manual',
        steps: steps.map(([, label]) => ({ stepType: 'create_items', label, configJson: '{"items":[{"title":"A"}]}' })),
      },
    });
    assert.ok(answer.ok, JSON.stringify(answer));
    taskId = answer.ok.worker.id;
    const detail = (await fixture.host.invoke('get_worker', { id: taskId })).ok;
    const actions = detail.steps.map((step) => step.id);
    planStepOf = (position) => detail.plan.plan.steps.find((step) => step.workerStepIds.includes(actions[position])).id;
    insertRun(fixture.host.dataDir, taskId, [...actions, 'action-removed'], { id: runId, status: 'waiting' }, runRecords(runId), [
      resultRecord(runId, 'finding-bike', { title: 'Blue bike · $120', url: 'https://example.com/bike', resultKind: 'listing' }),
    ]);
  });

  // The task page at the run's graph; the task detail and its evidence carry the call's
  // entry, and the task's drafts are the run's two messages.
  async function openRun() {
    const { page: shown, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(shown);
    await shown.evaluate(
      (entry, prepared) => {
        const handler = window.webkit.messageHandlers.tovik;
        const original = handler.postMessage.bind(handler);
        handler.postMessage = async (message) => {
          if (message.cmd === 'list_message_drafts') return JSON.stringify({ ok: prepared });
          const answer = await original(message);
          if (message.cmd !== 'get_worker' && message.cmd !== 'get_worker_run_evidence') return answer;
          const reply = JSON.parse(answer);
          if (reply.ok) reply.ok.taskCalls = [{ ...entry, parentTaskId: message.args.id ?? message.args.workerId }];
          return JSON.stringify(reply);
        };
      },
      callEntry(runId, `${runId}-step-6`),
      drafts(runId),
    );
    await shown.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id, tab: 'runs' }), taskId);
    await shown.waitForSelector('[data-run-graph] .run-step');
    return { shown, problems };
  }

  async function openNode(shown, stepId) {
    await shown.evaluate((id) => document.querySelector(`[data-open-run-node="${CSS.escape(id)}"]`).click(), stepId);
    await shown.waitForSelector('#run-node-dialog[open]');
    return shown.$eval('#run-node-dialog', (dialog) => dialog.innerText);
  }

  async function closeNode(shown) {
    await shown.click('[data-run-node-close]');
    await shown.waitForFunction(() => !document.querySelector('#run-node-dialog').open);
  }

  test('each step’s dialog shows its output by the rule for its record', async () => {
    const { shown, problems } = await openRun();
    assert.match(await text(shown, '.run-item-title'), /^Live run · /);
    const rows = [
      [0, [/2 of 4 items completed/, /1 item was skipped\. 1 item has not finished\./, /Review the action history before relying on the combined result\./, /Iteration record/, /Action attempts|Timing and attempts/, /Actions inside this step/]],
      [1, [/Checked\s+2/, /Price or pay shown\s+1/, /Needs listing review\s+1/, /Settings for this action/]],
      [2, [/First group\s+Saved output from an earlier completed run of this task version\./, /Second group\s+Output collected in this run\./]],
      [3, [/Image produced/, /The media record is attached to this run\./, /Dimensions\s+640 × 480/, /View in Updates/]],
      [4, [/Page opened/, /Url\s+https:\/\/example\.com\/listings/]],
      [8, [/1 new item saved/, /Blue bike · \$120/]],
      [5, [/Blue bike/, /Seller message/, /Needs setup before Tovik can prepare it/, /Open the produced message/]],
      [
        6,
        [
          /Child task: Price check/,
          /Entered value/,
          /Required child output is missing/,
          /Exact child version used/,
          /Digest\s+sha256:5f2c/,
          /Named output: Median price\s+Required output was not recorded\./,
          /Named output: Note\s+Prices vary/,
        ],
      ],
    ];
    for (const [position, wanted] of rows) {
      const shownText = await openNode(shown, planStepOf(position));
      for (const pattern of wanted) assert.match(shownText, pattern, `step ${position}`);
      assert.match(shownText, /Open current step settings/, `step ${position}`);
      await closeNode(shown);
    }
    // A media version that is no longer saved says why instead of a preview.
    await openNode(shown, planStepOf(3));
    await shown.waitForFunction(() => !/Loading the saved media version…/.test(document.querySelector('#run-node-dialog [data-run-media]').textContent));
    assert.notEqual(await text(shown, '#run-node-dialog [data-run-media]'), '');
    await closeNode(shown);
    // A prepared message opens its review.
    await openNode(shown, planStepOf(5));
    await shown.click('[data-run-open-draft="draft-ready"]');
    await shown.waitForFunction(() => /Is the bike still available\?/.test(document.querySelector('dialog[open]')?.innerText ?? ''));
    await shown.keyboard.press('Escape');
    await shown.waitForFunction(() => !document.querySelector('dialog[open]'));
    // The step's current settings open in the task's step dialog.
    await openNode(shown, planStepOf(1));
    await shown.click('#run-node-dialog [data-plan-open-step]');
    await shown.waitForSelector('#plan-step-dialog[open]');
    assert.equal(await shown.$eval('#run-node-dialog', (dialog) => dialog.open), false);
    assert.equal(await text(shown, '#plan-step-dialog-title'), await text(shown, `[data-plan-open-step="${planStepOf(1)}"] .plan-card-title`));
    assert.deepEqual(problems, []);
    await shown.close();
  });

  test('a step run that no plan step holds gets a node of its own, and a plain wait says so', async () => {
    const { shown, problems } = await openRun();
    const nodes = await shown.$$eval('.run-step', (all) => all.map((step) => [step.querySelector('.run-step-title').textContent, step.querySelector('.run-step-state').textContent]));
    assert.deepEqual(nodes.at(-1), ['Read the page text', 'Completed']);
    assert.equal(nodes[7][1], 'Waiting to continue');
    const dialog = await openNode(shown, `run-step-${runId}-step-9`);
    assert.match(dialog, /Words read from the page/);
    // The saved task has no such step: there are no current settings to open or test.
    assert.doesNotMatch(dialog, /Open current step settings|Test current settings/);
    assert.deepEqual(problems, []);
    await shown.close();
  });

  test('a link to a run that is gone fails the view instead of showing another run', async () => {
    const { page: shown, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(shown);
    await shown.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id, tab: 'runs', runId: 'run-deleted' }), taskId);
    await shown.waitForSelector('.view-failure');
    assert.equal(await text(shown, '.view-failure .section-note'), 'The exact linked run is no longer available.');
    assert.equal(await shown.$('[data-run-graph]'), null);
    // A linked run that the task still has is shown as itself.
    await shown.evaluate(async (id, linked) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id, tab: 'runs', runId: linked }), taskId, runId);
    await shown.waitForSelector(`[data-run-detail="${runId}"]`);
    // The Task tab's readiness says, in the run views' own words, that this version has no
    // live run that counts yet: the seeded run records no task version.
    // The tab may be drawn again as the run's evidence arrives: it is found and pressed in
    // one step.
    await clickNow(shown, '[data-task-detail-tab="task"]');
    await shown.waitForSelector('.readiness-headline');
    assert.equal(await text(shown, '.readiness-headline'), 'No live run recorded for this version');
    assert.deepEqual(problems, []);
    await shown.close();
  });
});

// Runs the engine itself recorded, from tasks saved and run through the commands: what a
// step's dialog shows depends on the run's evidence, whatever the run's place in the list.
describe('the evidence of runs the engine recorded', () => {
  const invoke = (cmd, args) => answered(fixture.host, cmd, args);

  async function saveTask(name, steps) {
    const saved = await invoke('save_worker', { input: { name, purpose: 'Shows what a run recorded', scheduleType: 'manual', steps } });
    return invoke('get_worker', { id: saved.worker.id });
  }

  // Waits until the latest run of task `id` has ended; answers the task's detail.
  async function runEnded(id) {
    for (let i = 0; i < 400; i += 1) {
      const detail = await invoke('get_worker', { id });
      if (['completed', 'failed', 'paused'].includes(detail.runs[0]?.status)) return detail;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    throw new Error('The run did not end.');
  }

  async function runToEnd(id) {
    await invoke('start_live_worker', { id });
    return runEnded(id);
  }

  // The task's Runs tab, at run `runId` when a link names one.
  async function openRuns(taskId, runId = null) {
    const { page: shown, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(shown);
    await shown.evaluate(
      async (id, linked) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id, tab: 'runs', ...(linked ? { runId: linked } : {}) }),
      taskId,
      runId,
    );
    await shown.waitForSelector('[data-run-graph] .run-step');
    return { shown, problems };
  }

  // Opens the node of the action `actionId` in the shown run; answers the dialog's text.
  async function openAction(shown, detail, actionId) {
    const stepId = detail.plan.plan.steps.find((step) => step.workerStepIds.includes(actionId)).id;
    await shown.evaluate((id) => document.querySelector(`[data-open-run-node="${CSS.escape(id)}"]`).click(), stepId);
    await shown.waitForSelector('#run-node-dialog[open]');
    return shown.$eval('#run-node-dialog', (dialog) => dialog.innerText);
  }

  test('a call step of the newest run shows the exact child version, its named outputs and the way to the child’s run', async () => {
    const child = await saveTask('Price check', [
      { stepType: 'create_items', label: 'Provide listings', configJson: '{"items":[]}' },
      { stepType: 'limit_items', label: 'Keep the first', configJson: '{"maximum":10}' },
    ]);
    const view = await invoke('inspect_task_callable', { taskId: child.worker.id });
    const listings = (most) => ({ type: 'array', maxItems: most, items: { type: 'object', fields: { name: { dataType: { type: 'text', maxChars: 80 }, required: true } } } });
    const callable = {
      inputs: [{ name: 'seed', label: 'Seed listings', dataType: listings(10), required: true, default: null, targets: [view.inputTargets[0].target] }],
      outputs: [{ name: 'listings', label: 'Priced listings', dataType: listings(50), required: true, source: view.outputSources.at(-1).source }],
    };
    const previewed = await invoke('preview_task_callable', { taskId: child.worker.id, interface: callable, permissions: view.permissions });
    const published = await invoke('publish_task_callable', {
      input: { taskId: child.worker.id, expectedSnapshotDigest: previewed.digest, interface: callable, permissions: view.permissions },
    });
    const call = {
      target: published.pin,
      inputBindings: [{ input: 'seed', source: { kind: 'literal', value: [{ name: 'Flat' }, { name: 'Loft' }] } }],
      waitForResult: true,
      failureBehavior: 'pause',
    };
    const parent = await saveTask('Pricing', [{ stepType: 'call_task', label: 'Ask the price check', configJson: JSON.stringify(call) }]);
    const detail = await runToEnd(parent.worker.id);
    assert.equal(detail.runs[0].status, 'completed');
    const childRun = (await invoke('get_worker', { id: child.worker.id })).runs[0];

    // The newest run of the task, drawn without a link, as a person first sees it.
    const { shown, problems } = await openRuns(parent.worker.id);
    const dialog = await openAction(shown, detail, parent.steps[0].id);
    assert.match(dialog, /Child task: Price check/);
    assert.match(dialog, /Task\s+Price check\s+Version\s+Version 1/);
    assert.match(dialog, /Seed listings\s+Entered value/);
    assert.match(dialog, /Child task completed/);
    assert.match(dialog, /Named output: Priced listings/);
    assert.doesNotMatch(dialog, /The saved child definition is unavailable|Named output: listings/);
    await picture(shown, 'run-call-step');
    // The child's own run opens from the call.
    await shown.click('#run-node-dialog [data-open-child-run]');
    await shown.waitForSelector(`[data-run-detail="${childRun.id}"] [data-run-graph]`);
    assert.match(await text(shown, `[data-run-detail="${childRun.id}"] .linked-run`), /^Helping another task[\s\S]*View parent run$/);

    // The call step's settings name what the child may do by each capability's own name.
    await shown.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id, tab: 'task' }), parent.worker.id);
    await shown.waitForSelector('.plan-map [data-plan-open-step]');
    await shown.click('.plan-map [data-plan-open-step]');
    await shown.waitForSelector('#plan-step-dialog[open] .call-permissions');
    const abilities = await shown.$$eval('#plan-step-dialog .call-permissions li', (all) => all.map((each) => each.textContent));
    assert.deepEqual(abilities, ['Limit items', 'Provide a local list']);
    assert.deepEqual(problems, []);
    await shown.close();
  });

  test('a save step of an older run on the first page lists the findings it saved', async () => {
    const listings = (names) => JSON.stringify({ items: names.map((name) => ({ title: name, url: `https://example.com/${encodeURIComponent(name)}` })) });
    const steps = (names) => [
      { stepType: 'create_items', label: 'Provide listings', configJson: listings(names) },
      { stepType: 'save_result', label: 'Save the listings', configJson: JSON.stringify({ title: 'Listing', resultKind: 'listing' }) },
    ];
    const task = await saveTask('Listing archive', steps(['Blue bike', 'Oak desk', 'Lamp']));
    const older = (await runToEnd(task.worker.id)).runs[0];
    // A later run saves more findings than the task's own read lists.
    const later = Array.from({ length: 31 }, (_, index) => `Chair ${index + 1}`);
    await invoke('save_worker', {
      input: {
        id: task.worker.id, name: task.worker.name, purpose: task.worker.purpose, status: task.worker.status,
        scheduleType: task.worker.scheduleType, scheduleConfig: task.worker.scheduleConfig,
        steps: steps(later).map((step, index) => ({ ...step, id: task.steps[index].id, isEnabled: true })),
      },
    });
    const detail = await runToEnd(task.worker.id);
    assert.equal(detail.runs.length, 2);
    assert.ok(!detail.results.some((result) => result.workerRunId === older.id), 'the task’s read lists only the newest findings');

    const { shown, problems } = await openRuns(task.worker.id);
    await clickNow(shown, `[data-select-run="${older.id}"]`);
    await shown.waitForSelector(`[data-run-detail="${older.id}"] [data-run-graph]`);
    await openAction(shown, detail, task.steps[1].id);
    const findings = await shown.$$eval('#run-node-dialog [data-open-run-finding]', (all) => all.map((each) => each.textContent));
    assert.deepEqual(findings.sort(), ['Blue bike', 'Lamp', 'Oak desk']);
    assert.deepEqual(problems, []);
    await shown.close();
  });

  // A task of browser profile `profileId` that opens `list` and reads it with `read`
  // settings, started and taken through the pane's loads to its read; answers the task's id
  // and the read's running step record.
  async function browserRunAtRead(profileId, name, list, read) {
    const start = new URL('/', list).href;
    await invoke('save_browser_profile', { input: { id: profileId, name, siteName: name, startUrl: start } });
    const saved = await invoke('save_worker', {
      input: {
        name,
        purpose: 'Reads a list page',
        scheduleType: 'manual',
        browserProfileId: profileId,
        steps: [
          { stepType: 'open_page', label: 'Open the list', configJson: JSON.stringify({ url: list }) },
          { stepType: read.stepType, label: read.label, configJson: JSON.stringify({ expectedPageUrl: list, ...read.settings }) },
        ],
      },
    });
    const taskId = saved.worker.id;
    const started = await invoke('start_live_worker', { id: taskId });
    await reportRunPages(fixture.host, started, profileId, start, list);
    return { taskId, reading: await runningRead(taskId, read.stepType) };
  }

  function runningRead(taskId, stepType) {
    return awaitStepRun(fixture.host, taskId, (stepRun) => stepRun.stepType === stepType && stepRun.status === 'running');
  }

  test('a browser run shows the page it opened, and a read that failed there offers to resume it', async () => {
    const profileId = 'deals-profile';
    const list = 'https://shop.example.com/deals';
    const { taskId, reading } = await browserRunAtRead(profileId, 'Deal reader', list, { stepType: 'extract_links', label: 'Read the deals', settings: { selector: 'a.deal', maxItems: 20 } });
    await reportStep(fixture.host, profileId, list, reading, { success: false, errorMessage: 'No deals were visible on the page.' });
    const detail = await runEnded(taskId);
    assert.equal(detail.runs[0].status, 'failed');

    const { shown, problems } = await openRuns(taskId);
    const recovery = `[data-source-recovery="${detail.runs[0].id}"]`;
    await shown.waitForSelector(recovery);
    assert.equal(await text(shown, `${recovery} h4`), 'Resume this source check');
    assert.equal(await text(shown, `${recovery} .run-source-address`), list);
    assert.deepEqual(await shown.$$eval(`${recovery} button`, (all) => all.map((each) => each.textContent)), ['Reopen source and retry', 'Review in task browser']);
    await shown.$eval('[data-run-detail]', (run) => run.scrollIntoView({ block: 'start' }));
    await picture(shown, 'run-source-recovery');
    const opened = await openAction(shown, detail, detail.steps[0].id);
    assert.match(opened, /Page opened\s+The exact value saved when this step ran\./);
    assert.match(opened, /Url\s+https:\/\/shop\.example\.com\/deals/);
    await picture(shown, 'run-page-opened');
    await closeDialog(shown);
    const failed = await openAction(shown, detail, detail.steps[1].id);
    assert.match(failed, /No deals were visible on the page\./);
    assert.deepEqual(problems, []);
    await shown.close();
  });

  test('a target repaired in a run is listed with its step, and carries into a draft of the task', async () => {
    const profileId = 'heading-profile';
    const list = 'https://news.example.com/today';
    const { taskId, reading } = await browserRunAtRead(profileId, 'Heading reader', list, { stepType: 'extract_text', label: 'Read the heading', settings: { selector: '#old-heading' } });
    await reportStep(fixture.host, profileId, list, reading, { success: false, errorMessage: 'The heading was not on the page.' });
    assert.equal((await runEnded(taskId)).runs[0].status, 'failed');
    // The person picks the heading in the task browser and retries with it, as the browser
    // controls of the profile do.
    const controls = `tovik://localhost/src/browser.html?profile=${encodeURIComponent(profileId)}&worker=${encodeURIComponent(taskId)}`;
    const shell = async (cmd, args) => {
      const answer = await fromShell(fixture.host, profileId, controls, cmd, args);
      assert.ok(Object.hasOwn(answer, 'ok'), `${cmd}: ${JSON.stringify(answer)}`);
    };
    await shell('repair_picked_step', { input: { profileId, runId: reading.workerRunId, stepRunId: reading.id, expectedRevision: 0, locator: { selector: 'h1.headline' } } });
    await shell('control_live_run', { profileId, action: 'retry', expectedRunId: reading.workerRunId });
    const retried = await runningRead(taskId, 'extract_text');
    await reportStep(fixture.host, profileId, list, retried, { success: true, outputJson: JSON.stringify({ text: 'Rain expected all week' }) });
    const detail = await runEnded(taskId);
    assert.equal(detail.runs[0].status, 'completed', detail.runs[0].errorSummary);

    const { shown, problems } = await openRuns(taskId);
    const dialog = await openAction(shown, detail, detail.steps[1].id);
    assert.match(dialog, /Target repairs in this run\s+These changes apply only to this run\. The original settings below and the saved task remain unchanged\./);
    assert.match(dialog, /Revision 1 · after attempt 1 · /);
    assert.match(dialog, /Text produced\s+The exact value saved when this step ran\.\s+Rain expected all week/);
    await picture(shown, 'run-target-repair');
    await shown.click('#run-node-dialog [data-draft-target-repair]');
    await shown.waitForSelector('[data-task-detail-tab="task"][aria-selected="true"]');
    assert.equal((await invoke('get_worker', { id: taskId })).hasSavedPlanDraft, true);
    assert.deepEqual(problems, []);
    await shown.close();
  });

  // The text under the dialog's heading `title`, up to the next heading.
  function dialogSection(shown, title) {
    return shown.$eval('#run-node-dialog', (dialog, wanted) => {
      const heading = [...dialog.querySelectorAll('h3')].find((each) => each.textContent === wanted);
      return heading ? heading.nextElementSibling.innerText.replace(/\s+/g, ' ').trim() : null;
    }, title);
  }

  async function closeDialog(shown) {
    await shown.click('[data-run-node-close]');
    await shown.waitForFunction(() => !document.querySelector('#run-node-dialog').open);
  }

  test('a calculation’s items read as their result lines, and a repeat step shows its own settings with its actions in order', async () => {
    const task = await saveTask('Listing totals', [
      { stepType: 'create_items', label: 'Provide listings', configJson: JSON.stringify({ items: [{ title: 'Bike', price: 120 }, { title: 'Desk', price: 80.5 }] }) },
      {
        stepType: 'repeat_items',
        label: 'Check each listing',
        configJson: JSON.stringify({
          maximumItems: 5,
          onItemFailure: 'skip',
          bodySteps: [{ id: 'keep', stepType: 'limit_items', label: 'Keep the listing', config: { maximum: 1 }, incoming: [{ fromStepId: '$item', inputKey: 'items', outputKey: 'items' }] }],
          outputFromStepId: 'keep',
        }),
      },
      { stepType: 'aggregate_items', label: 'Add up the prices', configJson: '{"calculation":"sum","field":"price"}' },
    ]);
    const detail = await runToEnd(task.worker.id);
    assert.equal(detail.runs[0].status, 'completed', detail.runs[0].errorSummary);
    const { shown, problems } = await openRuns(task.worker.id);

    const total = await openAction(shown, detail, task.steps[2].id);
    assert.match(total, /1 matching item\s+Total · Price: 200\.5\s+Based on 2 items · 2 with numeric values\./);
    assert.doesNotMatch(total, /Collected item/);
    await closeDialog(shown);

    await openAction(shown, detail, task.steps[1].id);
    // Each setting reads as the step's form words it: its choice by the option's label, its
    // actions by how many there are, the action it returns by that action's name.
    const settings = await shown.$eval('#run-node-dialog', (dialog) => {
      const heading = [...dialog.querySelectorAll('h3')].find((each) => each.textContent === 'Settings used');
      return [...heading.nextElementSibling.querySelectorAll('dt')].map((term) => [term.textContent, term.nextElementSibling.textContent]);
    });
    assert.deepEqual(settings, [
      ['Most items to process in one run', '5'],
      ['If one item cannot finish', 'Skip that item'],
      ['For each item', '1 step'],
      ['Return output from', 'Keep the listing'],
    ]);
    const actions = await shown.$$eval('#run-node-dialog .run-actions li strong', (all) => all.map((each) => each.textContent));
    assert.equal(actions[0], 'Check each listing');
    assert.equal(actions.length, 3, actions.join(' | '));
    await picture(shown, 'run-repeat-step');
    await shown.$eval('#run-node-dialog', (dialog) => [...dialog.querySelectorAll('h3')].find((each) => each.textContent === 'Settings used').scrollIntoView());
    await picture(shown, 'run-repeat-step-settings');
    assert.deepEqual(problems, []);
    await shown.close();
  });

  test('a test started from a step of a linked run is the run shown next, and its trial save has totals', async () => {
    const task = await saveTask('Saved listings', [
      { stepType: 'create_items', label: 'Provide listings', configJson: JSON.stringify({ items: [{ title: 'Bike', url: 'https://example.com/bike' }, { title: 'Desk', url: 'https://example.com/desk' }] }) },
      { stepType: 'save_result', label: 'Save the listings', configJson: JSON.stringify({ title: 'Listing', resultKind: 'listing' }) },
    ]);
    const live = (await runToEnd(task.worker.id)).runs[0];
    assert.equal(live.status, 'completed', live.errorSummary);
    const { shown, problems } = await openRuns(task.worker.id, live.id);
    await shown.waitForSelector(`[data-run-detail="${live.id}"]`);
    const detail = await invoke('get_worker', { id: task.worker.id });
    await openAction(shown, detail, task.steps[0].id);
    await shown.click('#run-node-dialog [data-start-step-test][data-from-here="true"]');
    await shown.waitForFunction((old) => {
      const run = document.querySelector('[data-run-detail]');
      return run && run.dataset.runDetail !== old && /^Partial workflow test · Completed$/.test(run.querySelector('#run-detail-title')?.textContent ?? '');
    }, { timeout: 20000 }, live.id);
    const trial = (await invoke('get_worker', { id: task.worker.id })).runs[0];
    assert.equal(await shown.$eval('[aria-pressed="true"][data-select-run]', (item) => item.dataset.selectRun), trial.id);
    await shown.waitForSelector(`[data-run-detail="${trial.id}"] [data-run-facts]`);
    const run = await text(shown, `[data-run-detail="${trial.id}"]`);
    assert.doesNotMatch(run, /Save totals are unavailable for this run/);
    assert.match(await text(shown, `[data-run-detail="${trial.id}"] [data-run-facts]`), /Saved results\s*0/);
    await shown.$eval('[data-run-history]', (history) => history.scrollIntoView({ block: 'start' }));
    await picture(shown, 'run-trial-selected');
    const save = await openAction(shown, detail, task.steps[1].id);
    assert.match(save, /Preview only\. Nothing was added to Updates\./);
    await picture(shown, 'run-trial-save');
    assert.deepEqual(problems, []);
    await shown.close();
  });

  // Each run keeps the plan it ran, and every action it recorded names a step of that plan:
  // a later version of the task that drops one step and renames another leaves the older
  // run's map as it ran, with no step of its own for an action the task no longer has.
  test('an older run keeps the map it ran after the task drops and renames its steps', async () => {
    const task = await saveTask('Listing trim', [
      { stepType: 'create_items', label: 'Provide listings', configJson: JSON.stringify({ items: [{ title: 'Bike' }, { title: 'Desk' }] }) },
      { stepType: 'limit_items', label: 'Keep the first', configJson: '{"maximum":1}' },
    ]);
    const older = (await runToEnd(task.worker.id)).runs[0];
    assert.equal(older.status, 'completed', older.errorSummary);
    await invoke('save_worker', {
      input: {
        id: task.worker.id, name: task.worker.name, purpose: task.worker.purpose, status: task.worker.status,
        scheduleType: task.worker.scheduleType, scheduleConfig: task.worker.scheduleConfig,
        steps: [{ id: task.steps[0].id, stepType: 'create_items', label: 'Provide the listings', configJson: JSON.stringify({ items: [{ title: 'Lamp' }] }), isEnabled: true }],
      },
    });
    const current = await invoke('get_worker', { id: task.worker.id });
    assert.deepEqual(current.plan.plan.steps.map((step) => step.title), ['Provide the listings']);

    const { shown, problems } = await openRuns(task.worker.id, older.id);
    await shown.waitForSelector(`[data-run-detail="${older.id}"] [data-run-graph]`);
    const nodes = await shown.$$eval(`[data-run-detail="${older.id}"] .run-step`, (all) =>
      all.map((step) => [step.querySelector('.run-step-title').textContent, step.querySelector('.run-step-state').textContent, step.querySelector('[data-open-run-node]').dataset.openRunNode]));
    assert.deepEqual(nodes.map(([title, state]) => [title, state]), [['Provide listings', 'Completed'], ['Keep the first', 'Completed']]);
    assert.ok(nodes.every(([, , id]) => !id.startsWith('run-step-')), nodes.join(' | '));
    // The dropped step is shown as it ran, with no current settings to open.
    const dropped = await openAction(shown, task, task.steps[1].id);
    assert.match(dropped, /Keep the first/);
    assert.doesNotMatch(dropped, /Open current step settings|Test current settings|Recorded action/);
    assert.deepEqual(problems, []);
    await shown.close();
  });
});

// A task whose recipe prepares seller messages with AI, saved and run through the commands
// as the creator saves it, with a stand-in OpenAI provider on the loopback interface: the
// message step of its run lists the draft the run prepared, ready to open while the draft
// is grounded, and waiting for setup once the draft needs an AI connection again.
describe('the message drafts a run prepared', () => {
  const listing = { title: 'Blue Trek bike', url: 'https://market.example/item/1', description: 'Blue Trek bike, 54 cm frame' };
  let drafts;
  let provider;

  before(async () => {
    provider = await startProviderStandIn((body) => availabilityQuestionReply(body, listing.title));
    drafts = await pageFixture({ providerOrigin: provider.origin });
  });
  after(async () => {
    await drafts?.close();
    await provider?.close();
  });

  const invoke = (cmd, args) => answered(drafts.host, cmd, args);

  const recipe = {
    id: 'bike-seller-messages',
    version: 1,
    name: 'Bike seller messages',
    purpose: 'Asks the sellers of saved bikes whether they are still available',
    startingPath: 'custom.marketplace',
    stages: [
      {
        id: 'prepare-seller-message',
        capabilityId: 'content.prepare_message',
        actionContractId: 'prepare_message',
        summary: 'Prepare a grounded seller message for review',
        approvalPolicy: 'ask_every_time',
        implementation: {},
        messageStrategy: { strategy: 'ai_generated', config: { skillId: 'grounded-message-composer', skillVersion: 1, intent: 'initial_inquiry', sendingAllowed: false } },
      },
    ],
    approvalPolicy: 'always_ask',
    availabilityState: 'ready',
  };

  // Saves the task as the creator does (its recipe with the message stage) and runs it to
  // its end. Seller messages are prepared only in a browser run: the task opens the
  // market's page first, and the pane of profile `profileId` reports the loads.
  async function sellerRun(profileId) {
    const market = 'https://market.example/bikes';
    const start = new URL('/', market).href;
    await invoke('save_browser_profile', { input: { id: profileId, name: 'Bike market', siteName: 'Bike market', startUrl: start } });
    const saved = await invoke('save_worker', {
      input: {
        name: 'Bike seller messages',
        purpose: recipe.purpose,
        scheduleType: 'manual',
        browserProfileId: profileId,
        recipeJson: JSON.stringify(recipe),
        steps: [
          { stepType: 'open_page', label: 'Open the market', configJson: JSON.stringify({ url: market }) },
          { stepType: 'create_items', label: 'Provide the listing', configJson: JSON.stringify({ items: [listing] }) },
          { stepType: 'save_result', label: 'Save the listing', configJson: JSON.stringify({ title: 'Listing', resultKind: 'listing' }) },
          { stepType: 'prepare_marketplace_messages', label: 'Prepare seller messages', configJson: JSON.stringify({ maxDraftsPerRun: 3 }) },
        ],
      },
    });
    const started = await invoke('start_live_worker', { id: saved.worker.id });
    await reportRunPages(drafts.host, started, profileId, start, market);
    for (let i = 0; i < 400; i += 1) {
      const detail = await invoke('get_worker', { id: saved.worker.id });
      if (['completed', 'failed', 'paused'].includes(detail.runs[0]?.status)) return detail;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    throw new Error('The run did not end.');
  }

  // Opens the task's Runs tab on its newest run and the dialog of its message step, once
  // the step's state has come from the run's drafts (they arrive after its records);
  // answers the node's state, the dialog's output text and its drafts (title and button).
  async function openMessageStep(detail) {
    const { page: shown, problems } = await openWorkspace(drafts.browser, drafts.host);
    await waitForBoot(shown);
    await shown.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id, tab: 'runs' }), detail.worker.id);
    const stepId = detail.plan.plan.steps.find((step) => step.workerStepIds.includes(detail.steps[3].id)).id;
    const node = await shown.waitForFunction(
      (id) => {
        const state = document.querySelector(`[data-open-run-node="${CSS.escape(id)}"]`)?.closest('.run-step')?.querySelector('.run-step-state')?.textContent ?? '';
        return /message|Failed/i.test(state) && state;
      },
      {},
      stepId,
    ).then((handle) => handle.jsonValue());
    await shown.evaluate((id) => document.querySelector(`[data-open-run-node="${CSS.escape(id)}"]`).click(), stepId);
    await shown.waitForSelector('#run-node-dialog[open]');
    const output = await shown.$eval('#run-node-dialog', (dialog) => {
      const heading = [...dialog.querySelectorAll('h3')].find((each) => each.textContent === 'Output');
      return heading.nextElementSibling.innerText.replace(/\s+/g, ' ').trim();
    });
    const drawn = await shown.$$eval('#run-node-dialog .run-output-drafts li', (rows) => rows.map((row) => [row.querySelector('strong').textContent, row.querySelector('button').textContent]));
    return { shown, problems, node, output, drawn };
  }

  test('are opened from the message step while ready, and say so when they need setup again', async () => {
    // Without an AI account the step saves the listing's draft as needing setup and fails
    // with the reason, which its dialog shows as the step's output.
    const unset = await sellerRun('bike-market-unset');
    assert.equal(unset.runs[0].status, 'failed');
    const [first] = await invoke('list_message_drafts', { workerId: unset.worker.id });
    assert.equal(first.status, 'setup_required');
    const failed = await openMessageStep(unset);
    assert.equal(failed.node, 'Failed');
    assert.equal(failed.output, 'Seller message preparation failed: Connect an AI account to prepare seller messages for 1 saved listings. Prepared drafts: 0');
    assert.deepEqual(failed.drawn, []);
    await picture(failed.shown, 'run-message-failed');
    assert.deepEqual(failed.problems, []);
    await failed.shown.close();

    const account = await invoke('save_openai_provider_configuration', { input: { apiKey: 'sk-run-drafts' } });
    const tested = await invoke('test_ai_provider_configuration', { id: account.id });
    assert.equal(tested.status, 'ready', JSON.stringify(tested));
    const detail = await sellerRun('bike-market');
    assert.equal(detail.runs[0].status, 'completed', detail.runs[0].errorSummary);
    const [draft] = await invoke('list_message_drafts', { workerId: detail.worker.id });
    assert.equal(draft.workerRunId, detail.runs[0].id);
    assert.ok(provider.requests.some((request) => request.url === '/v1/responses'), 'the composer asked the provider');

    // Ready: the draft opens its review.
    const ready = await openMessageStep(detail);
    assert.equal(ready.node, '1 message ready for review');
    assert.deepEqual(ready.drawn, [[listing.title, 'Open the produced message']]);
    await picture(ready.shown, 'run-message-ready');
    await ready.shown.click(`#run-node-dialog [data-run-open-draft="${draft.id}"]`);
    await ready.shown.waitForFunction((body) => [...document.querySelectorAll('dialog[open]')].some((open) => open.id !== 'run-node-dialog' && open.innerText.includes(body)), {}, `Hi, is the ${listing.title} still available?`);
    assert.deepEqual(ready.problems, []);
    await ready.shown.close();

    // The AI account is removed and the draft regenerated: it needs an AI connection again,
    // while the step that prepared it stays completed.
    await invoke('remove_ai_provider_configuration', { id: account.id, expectedRevision: tested.revision ?? null });
    const regenerated = await invoke('revise_message_draft', { id: draft.id, instruction: null, providerKind: null, fixtureId: null });
    assert.equal(regenerated.status, 'setup_required', JSON.stringify(regenerated));
    const waiting = await openMessageStep(await invoke('get_worker', { id: detail.worker.id }));
    assert.equal(waiting.node, 'Message setup needs attention');
    assert.deepEqual(waiting.drawn, [[listing.title, 'Needs setup before Tovik can prepare it']]);
    await picture(waiting.shown, 'run-message-setup');
    // Its review says what the draft waits for.
    await waiting.shown.click(`#run-node-dialog [data-run-open-draft="${draft.id}"]`);
    const review = await waiting.shown.waitForFunction(() => [...document.querySelectorAll('dialog[open]')].find((open) => open.id !== 'run-node-dialog')?.innerText).then((handle) => handle.jsonValue());
    assert.match(review, new RegExp(`^TOVIK\\s+${listing.title}\\s+Needs one detail\\s`));
    await picture(waiting.shown, 'run-message-setup-review');
    assert.deepEqual(waiting.problems, []);
    await waiting.shown.close();
  });
});
