// What a past run shows of its own evidence, in the page as the host serves it: the
// run-step dialog's output for each kind of record, a task call's receipt checked against
// the version it called, the words the run views share, a recorded action that no plan
// step holds, and a link to a run that is gone.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture, runInPage, text, waitForBoot } from './harness.js';
import { insertRun, resultRecord, saveReceipt, stepRecord } from './run-records.js';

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
        record('sr-repeat', 1, { workerStepId: 'a-repeat', planStepId: 'p-repeat', label: 'Each listing' }),
        record('sr-item', 2, { contractJsonSnapshot: loop('$item'), label: 'Item 1 · Input' }),
        record('sr-body', 3, { contractJsonSnapshot: loop('b-read'), label: 'Item 1 · Read' }),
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
    await shown.click('[data-task-detail-tab="task"]');
    await shown.waitForSelector('.readiness-headline');
    assert.equal(await text(shown, '.readiness-headline'), 'No live run recorded for this version');
    assert.deepEqual(problems, []);
    await shown.close();
  });
});
