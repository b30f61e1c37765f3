// The wording of the Runs tab's execution graph and run-step dialog, run in the page as
// the host serves it: a step's state in a run, the recorded settings a dialog may show,
// and the summary of a save step's receipt.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture, runInPage } from './harness.js';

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

const step = { id: 'p1', title: 'Read the “News” page', enabled: true, workerStepIds: ['s1'] };
const stepRun = (status, extra = {}) => ({ workerRunId: 'r1', planStepId: 'p1', status, startedAt: 1000, completedAt: 2000, ...extra });

describe('a step’s state in a run', () => {
  test('follows the first rule that applies, with the run’s own wording', async () => {
    const rows = [
      ['completed', { status: 'completed' }, [stepRun('completed')], 'completed', 'Completed'],
      ['failed step run', { status: 'failed' }, [stepRun('completed'), stepRun('failed')], 'failed', 'Failed'],
      ['named by the run as failed', { status: 'failed', failedStepLabel: 'read the news page' }, [], 'failed', 'Failed'],
      ['approval outranks running', { status: 'approval_required' }, [stepRun('running'), stepRun('approval_required')], 'waiting', 'Waiting for approval'],
      ['child in a paused run', { status: 'paused' }, [stepRun('waiting_for_child')], 'waiting', 'Paused with child task'],
      ['running in a paused run', { status: 'paused' }, [stepRun('running', { completedAt: null })], 'running', 'Paused'],
      ['iterating', { status: 'running' }, [stepRun('iterating', { completedAt: null })], 'running', 'Processing items'],
      ['skipped in a stopped run', { status: 'cancelled' }, [stepRun('skipped')], 'skipped', 'Stopped'],
      ['never started in a stopped run', { status: 'cancelled' }, [stepRun('skipped', { startedAt: null })], 'skipped', 'Not reached'],
      ['partly skipped', { status: 'completed' }, [stepRun('completed'), stepRun('skipped')], 'completed', 'Some actions skipped'],
      ['no new variation', { status: 'completed' }, [stepRun('completed', { outputJson: '{"outcome":"no_new_variation"}' })], 'completed', 'No new variation'],
      ['not needed', { status: 'completed' }, [stepRun('completed', { outputJson: '{"outcome":"not_needed"}' })], 'completed', 'Not needed for this run'],
      ['queued', { status: 'running' }, [stepRun('queued')], 'queued', 'Not reached'],
      ['never reached', { status: 'completed' }, [], 'not_reached', 'Not reached'],
    ];
    const answers = await run(
      '/src/runs/run-graph.js',
      'stepStateInRun',
      rows.map(([, run, matched]) => [step, { id: 'r1', ...run }, matched]),
    );
    rows.forEach(([name, , , state, label], index) => assert.deepEqual(answers[index], { state, label }, name));
  });

  test('a call that ended without its child’s result is said so on the completed step', async () => {
    const calls = (childStatus) => [{ childStatus, invocation: { parentStepRunId: 'sr1', status: 'completed' } }];
    const answers = await run('/src/runs/run-graph.js', 'stepStateInRun', [
      [step, { id: 'r1', status: 'completed' }, [stepRun('completed', { id: 'sr1' })], calls('failed')],
      [step, { id: 'r1', status: 'completed' }, [stepRun('completed', { id: 'sr1' })], calls('completed')],
      [step, { id: 'r1', status: 'completed' }, [stepRun('completed', { id: 'other' })], calls('failed')],
    ]);
    assert.deepEqual(answers.map((answer) => answer.label), ['Continued without child result', 'Completed', 'Completed']);
  });

  test('a message step takes its state from the drafts its run prepared', async () => {
    const message = { id: 'p1', title: 'Prepare seller messages', displayType: 'prepare_message', enabled: true, workerStepIds: ['s1'] };
    const draft = (id, extra = {}) => ({ id, workerRunId: 'r1', status: 'review_required', groundingStatus: 'grounded', ...extra });
    const ready = [draft('d1'), draft('d2', { groundingStatus: 'grounded_review_required' }), draft('d3', { workerRunId: 'other', status: 'setup_required' })];
    const completed = { id: 'r1', status: 'completed' };
    const rows = [
      ['drafts ready for review', message, completed, [stepRun('completed')], ready, 'waiting', '2 messages ready for review'],
      ['one draft', message, completed, [stepRun('completed')], ready.slice(1), 'waiting', '1 message ready for review'],
      ['prepared after the run, the step never ran', message, completed, [], ready, 'waiting', '2 messages ready for review'],
      ['prepared after the run, the step turned off', { ...message, enabled: false }, completed, [], ready, 'waiting', '2 messages ready for review'],
      ['a draft waiting for its setup', message, completed, [stepRun('completed')], [draft('d1'), draft('d2', { status: 'setup_required', groundingStatus: 'provider_not_configured' })], 'failed', 'Message setup needs attention'],
      ['a draft not grounded', message, completed, [stepRun('completed')], [draft('d1', { groundingStatus: 'unsupported_claim' })], 'failed', 'Message setup needs attention'],
      ['known by its action', { ...message, displayType: 'custom' }, completed, [stepRun('completed', { stepType: 'prepare_marketplace_messages' })], ready, 'waiting', '2 messages ready for review'],
      ['no draft of this run', message, completed, [stepRun('completed')], ready.slice(2), 'completed', 'Completed'],
      ['a failed step run outranks its drafts', message, { id: 'r1', status: 'failed' }, [stepRun('failed')], ready, 'failed', 'Failed'],
      ['a running step outranks its drafts', message, { id: 'r1', status: 'running' }, [stepRun('running', { completedAt: null })], ready, 'running', 'Running'],
      ['another step ignores the drafts', step, completed, [stepRun('completed')], ready, 'completed', 'Completed'],
    ];
    const answers = await run('/src/runs/run-graph.js', 'stepStateInRun', rows.map(([, shown, run, matched, drafts]) => [shown, run, matched, [], drafts]));
    rows.forEach(([name, , , , , state, label], index) => assert.deepEqual(answers[index], { state, label }, name));
  });

  test('a disabled step that did not run is not used in the run', async () => {
    const [answer] = await run('/src/runs/run-graph.js', 'stepStateInRun', [[{ ...step, enabled: false }, { id: 'r1', status: 'completed' }, []]]);
    assert.deepEqual(answer, { state: 'planned', label: 'Not used in this run' });
  });

  test('the duration spans all finished step runs, else the latest one, and needs real times', async () => {
    // Recorded times are moments of the clock; a step that never started keeps 0 as its start.
    const t = 1_766_000_000_000;
    const answers = await run('/src/runs/run-graph.js', 'stepDuration', [
      [[stepRun('completed', { startedAt: t, completedAt: t + 400 })]],
      [[stepRun('completed', { startedAt: t, completedAt: t + 5000 }), stepRun('completed', { startedAt: t + 6000, completedAt: t + 65000 })]],
      [[stepRun('running', { startedAt: t, completedAt: null }), stepRun('completed', { startedAt: t + 6000, completedAt: t + 11000 })]],
      [[stepRun('completed', { startedAt: t, completedAt: t + 5000 }), stepRun('running', { startedAt: t + 6000, completedAt: null })]],
      [[]],
      [[stepRun('failed', { startedAt: 0, completedAt: t })]],
      [[stepRun('failed', { startedAt: null, completedAt: t })]],
      [[stepRun('failed', { startedAt: t, completedAt: 0 })]],
      [[stepRun('completed', { startedAt: t, completedAt: t + 5000 }), stepRun('failed', { startedAt: 0, completedAt: t + 9000 })]],
    ]);
    assert.deepEqual(answers, ['Under a second', '1 min 5 s', '5 s', '', '', '', '', '', '5 s']);
  });
});

describe('a run’s facts', () => {
  const plan = { steps: [step, { id: 'p2', title: 'Save', enabled: true }, { id: 'p3', title: 'Later', enabled: true }], workstreams: [] };
  const receipt = JSON.stringify({ receiptVersion: 1, dryRun: false, saved: 2, inputCount: 3, alreadySaved: 1, repeatedInInput: 0 });
  const detailWith = (stepRuns, results = []) => ({ worker: { id: 'w1' }, plan: { plan }, stepRuns, results });
  const saveRun = (outputJson) => ({ workerRunId: 'r1', planStepId: 'p2', stepType: 'save_result', status: 'completed', outputJson });

  test('count the steps reached and what the run saved or drafted, and say when save totals were not recorded', async () => {
    const run = { id: 'r1', status: 'completed' };
    const drafts = [{ id: 'd1', workerRunId: 'r1' }, { id: 'd2', workerRunId: 'other' }];
    const answers = await page.evaluate(
      async (cases, shown) => {
        const { runFacts } = await import(window.__tovikAssets['/src/runs/run-graph.js']);
        return cases.map(([detail, prepared]) => runFacts(detail, shown, prepared));
      },
      [
        [detailWith([stepRun('completed'), saveRun(receipt)])],
        [detailWith([stepRun('completed'), saveRun('{}')], [{ id: 'x', workerRunId: 'r1' }, { id: 'y', workerRunId: 'other' }])],
        [detailWith([stepRun('completed'), saveRun('{}')])],
        [detailWith([stepRun('completed'), saveRun(receipt)]), drafts],
        [detailWith([stepRun('completed'), saveRun(receipt)]), drafts.slice(1)],
      ],
      run,
    );
    assert.deepEqual(answers, [
      { facts: [['Steps reached', 2], ['Saved results', 2]], note: '' },
      { facts: [['Steps reached', 2], ['Saved results', 1]], note: '' },
      { facts: [['Steps reached', 2], ['Saved results', 0]], note: 'Save totals are unavailable for this run. Open a save step to inspect its recorded output.' },
      { facts: [['Steps reached', 2], ['Saved results & drafts', 3]], note: '' },
      { facts: [['Steps reached', 2], ['Saved results', 2]], note: '' },
    ]);
  });

  test('count the links collected or the items checked, what the run saved and what its filters left out', async () => {
    const itemRun = (stepType, position, output) => ({ workerRunId: 'r1', planStepId: 'p1', stepType, position, status: 'completed', outputJson: JSON.stringify(output) });
    const links = (count) => itemRun('extract_links', 0, { items: Array.from({ length: count }, (_, i) => ({ title: `L${i}`, url: `https://example.com/${i}` })) });
    const filter = (position, inputCount, removedCount) => itemRun('filter_items', position, { items: [], summary: { inputCount, keptCount: inputCount - removedCount, removedCount } });
    const dedupe = (position, inputCount, removedCount) => itemRun('deduplicate_items', position, { items: [], summary: { inputCount, keptCount: inputCount - removedCount, removedCount, matchBy: 'url' } });
    const inspect = (position, inputCount) => itemRun('inspect_listing_details', position, { items: [], summary: { inputCount, checkedCount: inputCount } });
    const rows = [
      ['links, filtered and saved', [links(12), filter(1, 12, 5), dedupe(2, 7, 2), saveRun(receipt)], { facts: [['Links collected', 12], ['Saved results', 2], ['Filtered out', 7]], note: '' }],
      ['links of two readers, nothing filtered', [links(4), { ...links(3), position: 1 }, saveRun(receipt)], { facts: [['Links collected', 7], ['Saved results', 2]], note: '' }],
      ['items checked from the first check on', [stepRun('completed'), inspect(1, 9), filter(2, 9, 4)], { facts: [['Items checked', 9], ['Saved results', 0], ['Filtered out', 4]], note: '' }],
      ['the check in the earliest position counts', [filter(3, 5, 1), filter(1, 8, 3)], { facts: [['Items checked', 8], ['Saved results', 0], ['Filtered out', 4]], note: '' }],
      ['an unreadable output counts nothing', [{ ...links(2), outputJson: 'not json' }, saveRun(receipt)], { facts: [['Steps reached', 2], ['Saved results & drafts', 3]], note: '' }],
    ];
    const answers = await page.evaluate(
      async (details, shown) => {
        const { runFacts } = await import(window.__tovikAssets['/src/runs/run-graph.js']);
        return details.map((detail) => runFacts(detail, shown, [{ id: 'd1', workerRunId: 'r1' }]));
      },
      rows.map(([, stepRuns]) => detailWith(stepRuns)),
      { id: 'r1', status: 'completed' },
    );
    rows.forEach(([name, , wanted], index) => assert.deepEqual(answers[index], wanted, name));
  });
});

describe('the run-step dialog', () => {
  test('links a task call to the child’s own run and never shows hidden settings', async () => {
    const detail = {
      worker: { id: 'w1' },
      runs: [{ id: 'r1', status: 'completed' }],
      plan: { plan: { steps: [step], workstreams: [] } },
      stepRuns: [stepRun('completed', { id: 'sr1', configJsonSnapshot: '{"targetTask":"w2","sessionId":"s-9","pageSelector":".x"}' })],
      taskCalls: [{ title: 'Check prices', childStatus: 'completed', error: null, invocation: { parentRunId: 'r1', parentStepRunId: 'sr1', childRunId: 'r9', status: 'completed', target: { taskId: 'w2' } } }],
    };
    const markup = await page.evaluate(async (shown) => {
      const { runNodeDialogMarkup } = await import(window.__tovikAssets['/src/runs/run-node-dialog.js']);
      const holder = document.createElement('div');
      holder.innerHTML = runNodeDialogMarkup(shown, 'r1', 'p1');
      const link = holder.querySelector('[data-open-child-run]');
      return { text: holder.textContent, child: [link?.dataset.openChildRun, link?.dataset.childTask], missing: runNodeDialogMarkup(shown, 'r1', 'nope') };
    }, detail);
    assert.match(markup.text, /Child actions and approvals are recorded in their own run\./);
    assert.deepEqual(markup.child, ['r9', 'w2']);
    assert.match(markup.text, /Target task/);
    assert.doesNotMatch(markup.text, /s-9|\.x|Session|Selector/);
    assert.equal(markup.missing, null);
  });
});

describe('the AI request of a step’s output', () => {
  test('the cost reads the receipt, else the usage, with the run view’s wording', async () => {
    const rows = [
      ['provider and zero local rows', { costReceipt: [{ amountUsd: 0.5, basis: 'provider' }, { amountUsd: 0, basis: 'local' }] }, '$0.50 reported'],
      ['several rows', { costReceipt: [{ amountUsd: 0.0123456789, basis: 'estimated' }, { amountUsd: 0.01, basis: 'reserved' }] }, '$0.01234568 estimated · $0.01 reserved'],
      ['a tiny amount', { costReceipt: [{ amountUsd: 0.000000001, basis: 'recorded' }] }, 'under $0.00000001 recorded'],
      ['only zero local rows', { costReceipt: [{ amountUsd: 0, basis: 'local' }] }, 'No provider charge'],
      ['an unknown basis', { costReceipt: [{ amountUsd: 1, basis: 'guessed' }] }, 'Cost unavailable'],
      ['a negative amount', { costReceipt: [{ amountUsd: -1, basis: 'provider' }] }, 'Cost unavailable'],
      ['blocked by policy', { costReceipt: [], providerAttemptCount: 0, blockedPolicyLayer: 'budget', providerId: 'openai' }, 'Stopped before provider call'],
      ['policy failed', { providerAttemptCount: 0, status: 'policy_failed', providerId: 'openai' }, 'Stopped before provider call'],
      ['a deterministic provider', { providerId: 'deterministic', providerAttemptCount: 1 }, 'No provider charge'],
      ['retried, actual usage', { providerId: 'openai', retryCount: 1, usage: { actualCostUsd: 0.02, estimatedCostUsd: 0.05 } }, 'Final attempt · $0.02 reported'],
      ['estimated usage', { providerId: 'openai', retryCount: 0, usage: { estimatedCostUsd: 0.05 } }, '$0.05 estimated'],
      ['nothing known', { providerId: 'openai', usage: {} }, 'Cost unavailable'],
    ];
    const answers = await run('/src/runs/run-history.js', 'aiRequestCostLabel', rows.map(([, request]) => [request]));
    rows.forEach(([name, , expected], index) => assert.equal(answers[index], expected, name));
  });

  test('the run-step dialog shows the saved prompt and model of the request an output names', async () => {
    execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), `INSERT INTO ai_requests(id,skill_id,skill_version,prompt_id,prompt_version,provider_id,model_id,requested_capability,
      routing_reason,started_at,status,validation_json,latency_ms,created_at) VALUES
      ('req_run','grounded-message-composer',1,'grounded-message-composer',2,'openai','gpt-5.6-luna','content.prepare_message','Automatic',1,'completed','{"outcome":"valid"}',40,5000),
      ('req_old','summarization',1,'summarization',1,'deterministic','deterministic-v1','summarization','Test',1,'completed','{"outcome":"valid"}',12,5001);
    INSERT INTO ai_request_debug_snapshots(request_id,policy_instructions,rendered_prompt,validation_stages_json,timeline_json,created_at)
      VALUES ('req_run','Never invent facts','Write to <the seller>','[]','[]',5000);`]);
    const detail = {
      worker: { id: 'w1' },
      runs: [{ id: 'r1', status: 'completed' }],
      plan: { plan: { steps: [step], workstreams: [] } },
      stepRuns: [
        stepRun('completed', { id: 'sr1', position: 0, label: 'Draft', outputJson: JSON.stringify({ message: 'Drafted', aiRequestId: 'req_run' }) }),
        stepRun('completed', { id: 'sr2', position: 1, label: 'Summary', outputJson: JSON.stringify({ requestId: 'req_old', skillId: 'summarization', status: 'completed' }) }),
        stepRun('completed', { id: 'sr3', position: 2, label: 'Lost', outputJson: JSON.stringify({ aiRequestId: 'req_gone' }) }),
        stepRun('completed', { id: 'sr4', position: 3, label: 'Plain', outputJson: JSON.stringify({ requestId: 'not-ai' }) }),
      ],
    };
    const panels = await page.evaluate(async (shown) => {
      const { call } = await import(window.__tovikAssets['/src/bridge.js']);
      const { openRunNodeDialog } = await import(window.__tovikAssets['/src/runs/run-node-dialog.js']);
      openRunNodeDialog(call, shown, 'r1', 'p1', null);
      const dialog = document.getElementById('run-node-dialog');
      const settled = () => [...dialog.querySelectorAll('[data-run-ai-request]')].every((panel) => !panel.querySelector('[data-ai-request-state]') || !panel.textContent.includes('Loading'));
      while (!settled()) await new Promise((resolve) => setTimeout(resolve, 20));
      const found = [...dialog.querySelectorAll('[data-run-ai-request]')].map((panel) => [panel.dataset.runAiRequest, panel.innerText]);
      dialog.close();
      return found;
    }, detail);
    assert.deepEqual(panels.map(([id]) => id), ['req_run', 'req_old', 'req_gone']);
    assert.match(panels[0][1], /Provider\s+openai/);
    assert.match(panels[0][1], /Model\s+gpt-5\.6-luna/);
    assert.match(panels[0][1], /Prompt version\s+grounded-message-composer · version 2/);
    assert.match(panels[0][1], /Exact prompt sent/);
    assert.match(panels[1][1], /This historical AI request did not retain a rendered prompt\./);
    assert.match(panels[1][1], /Request cost\s+No provider charge/);
    assert.match(panels[2][1], /Saved AI details could not be loaded\. The recorded output remains below\./);
  });
});

describe('recorded settings', () => {
  test('never show credentials, tokens, selectors or session ids, and set prompts apart', async () => {
    const snapshot = JSON.stringify({
      url: 'https://example.org',
      cssSelector: '#main a',
      prompt: 'Summarise the page',
      auth: { apiKey: 'k-1', api_key: 'k-2', password: 'p', sessionId: 's', requestKey: 'r', nested: { accessToken: 't' } },
      limits: { maximumItems: 5, deep: { deeper: { deepest: { value: 1 } } } },
      message_template: 'Hello',
    });
    const [recorded] = await run('/src/runs/recorded-values.js', 'recordedSettings', [[snapshot]]);
    assert.deepEqual(recorded.prompts, [
      { label: 'Prompt', value: 'Summarise the page' },
      { label: 'Message template', value: 'Hello' },
    ]);
    assert.deepEqual(recorded.settings, [
      { label: 'Url', value: 'https://example.org' },
      { label: 'Limits · Maximum items', value: '5' },
      { label: 'Limits · Deep · Deeper · Deepest', value: '{"value":1}' },
    ]);
    const [redacted] = await run('/src/runs/recorded-values.js', 'redacted', [[JSON.parse(snapshot)]]);
    assert.doesNotMatch(JSON.stringify(redacted), /k-1|k-2|"p"|#main|accessToken|sessionId|requestKey/);
  });

  test('a missing or unreadable snapshot has no settings', async () => {
    const answers = await run('/src/runs/recorded-values.js', 'recordedSettings', [[null], [''], ['{not json']]);
    assert.deepEqual(answers, [null, null, null]);
  });
});

describe('save receipts', () => {
  const receipt = (extra) => ({ receiptVersion: 1, dryRun: false, saved: 0, inputCount: 0, alreadySaved: 0, repeatedInInput: 0, ...extra });

  test('say what was saved, would be saved or already known, and refuse records that do not add up', async () => {
    const rows = [
      [receipt({ saved: 2, inputCount: 4, alreadySaved: 1, repeatedInInput: 1 }), { headline: '2 new items saved', detail: '4 received · 1 already saved · 1 repeated in this input.', dryRun: false }],
      [receipt({ saved: 1, inputCount: 1 }), { headline: '1 new item saved', detail: '1 received · 0 already saved · 0 repeated in this input.', dryRun: false }],
      [receipt({ dryRun: true, wouldSave: 3, inputCount: 3 }), { headline: '3 items would be saved', detail: '3 received · 0 already saved · 0 repeated in this input.', dryRun: true }],
      [receipt({ inputCount: 2, alreadySaved: 2 }), { headline: 'No new items', detail: '2 received · 2 already saved · 0 repeated in this input.', dryRun: false }],
      [receipt({}), { headline: 'No items reached this save step', detail: 'The preceding steps supplied an empty list. Review their records to see what was collected and filtered.', dryRun: false }],
      [
        receipt({ saved: 1, inputCount: 3, alreadySaved: 1, repeatedInInput: 1, monitor: { mode: 'changes', newLinks: 1, changedTitles: 0, unchangedTitles: 1 } }),
        { headline: '1 link observation saved', detail: '1 new · 0 changed · 1 unchanged · 1 repeated in this input.', dryRun: false },
      ],
      [receipt({ saved: 2, inputCount: 3 }), null],
      [receipt({ saved: -1, inputCount: -1 }), null],
      [{ ...receipt({ saved: 1, inputCount: 1 }), receiptVersion: 2 }, null],
      [{ ...receipt({ saved: 1, inputCount: 1 }), dryRun: 'no' }, null],
    ];
    const answers = await run('/src/runs/save-receipt.js', 'saveReceiptSummary', rows.map(([value]) => [value]));
    rows.forEach(([value, expected], index) => assert.deepEqual(answers[index], expected, JSON.stringify(value)));
  });
});
