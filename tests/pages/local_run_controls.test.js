// The controls of a browser-free run on the task page: which actions each run offers, the
// section that offers them, and the session that sends them through the real dispatcher,
// one at a time per run.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture, waitForBoot } from './harness.js';

let fixture;
let page;

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => fixture.close());

function inPage(fn, ...args) {
  return page.evaluate(fn, ...args);
}

describe('allowed actions', () => {
  test('each run state offers its own actions', async () => {
    const rows = [
      { name: 'no run', run: null, expected: [] },
      { name: 'running', run: { runId: 'r', status: 'running' }, expected: [['pause', 'Pause'], ['stop', 'Stop']] },
      { name: 'paused', run: { runId: 'r', status: 'paused' }, expected: [['continue', 'Continue'], ['stop', 'Stop']] },
      { name: 'waiting', run: { runId: 'r', status: 'waiting' }, expected: [['pause', 'Pause'], ['stop', 'Stop']] },
      {
        name: 'failed',
        run: { runId: 'r', status: 'failed' },
        expected: [['retry', 'Retry unfinished step'], ['stop', 'End this run']],
      },
      { name: 'paused with a question', run: { runId: 'r', status: 'paused', questionId: 'q' }, expected: [['stop', 'Stop']] },
      {
        name: 'a parent whose call needs review',
        run: { runId: 'r', status: 'paused', call: { role: 'parent', status: 'needs_review' } },
        expected: [['stop', 'End this run']],
      },
      {
        name: 'a child of an ended call',
        run: { runId: 'r', status: 'running', call: { role: 'child', status: 'failed' } },
        expected: [],
      },
      { name: 'completed', run: { runId: 'r', status: 'completed' }, expected: [] },
    ];
    const answers = await inPage(async (runs) => {
      const { localRunActions } = await import(window.__tovikAssets['/src/runs/local-run-controls.js']);
      return runs.map((run) => localRunActions(run));
    }, rows.map((row) => row.run));
    rows.forEach((row, index) => assert.deepEqual(answers[index], row.expected, row.name));
  });
});

describe('the section', () => {
  async function rendered(run, options = {}) {
    return inPage(
      async (value, busy) => {
        const { renderLocalRunControls } = await import(window.__tovikAssets['/src/runs/local-run-controls.js']);
        const holder = document.createElement('div');
        holder.innerHTML = renderLocalRunControls(value, { busy, formatDate: () => 'Mar 4, 9:00 AM' });
        const section = holder.firstElementChild;
        if (!section) return null;
        return {
          heading: section.querySelector('h2').textContent,
          notes: [...section.querySelectorAll('p')].map((p) => p.textContent),
          buttons: [...section.querySelectorAll('button')].map((b) => ({
            text: b.textContent,
            primary: b.classList.contains('btn-primary'),
            disabled: b.disabled,
          })),
          scripts: holder.querySelectorAll('script, img').length,
        };
      },
      run,
      options.busy ?? false,
    );
  }

  test('a waiting run says when it continues and offers Pause first', async () => {
    const section = await rendered({ runId: 'r1', status: 'waiting', resumeAt: 1 });
    assert.equal(section.heading, 'Waiting until later');
    assert.deepEqual(section.notes, ['Continues Mar 4, 9:00 AM. Keep Tovik open to continue automatically.']);
    assert.deepEqual(section.buttons, [
      { text: 'Pause', primary: true, disabled: false },
      { text: 'Stop', primary: false, disabled: false },
    ]);
  });

  test('a failed run shows its error as text and every button is disabled while busy', async () => {
    const hostile = '<img src=x onerror="window.__ran=1">Broke';
    const section = await rendered({ runId: 'r1', status: 'failed', error: hostile }, { busy: true });
    assert.equal(section.heading, 'This run needs attention');
    assert.deepEqual(section.notes, [
      'Completed steps are kept. Review the error and saved settings before retrying.',
      hostile,
    ]);
    assert.equal(section.scripts, 0);
    assert.ok(section.buttons.every((button) => button.disabled));
    assert.equal(section.buttons[0].text, 'Retry unfinished step');
  });

  test('a paused run with a question, a paused wait, a called run that ended, and nothing to offer', async () => {
    const question = await rendered({ runId: 'r1', status: 'paused', questionId: 'q1' });
    assert.equal(question.heading, 'Waiting for an answer');
    assert.deepEqual(question.buttons.map((b) => b.text), ['Review question', 'Stop']);

    const wait = await rendered({ runId: 'r1', status: 'paused', resumeAt: 5 });
    assert.equal(wait.heading, 'Run paused');
    assert.equal(
      wait.notes[0],
      'Automatic continuation is paused. Continue restores the saved deadline (Mar 4, 9:00 AM); it does not skip the wait.',
    );

    const ended = await rendered({
      runId: 'r1',
      status: 'failed',
      call: { role: 'child', status: 'cancelled', parentTaskId: 'w0', parentRunId: 'r0' },
    });
    assert.equal(ended.heading, 'This called run has ended');
    assert.deepEqual(ended.buttons.map((b) => b.text), ['View parent run']);

    assert.equal(await rendered({ runId: 'r1', status: 'completed' }), null);
  });
});

describe('the session', () => {
  // A task whose second step sums a detail its items lack: its local run fails there and
  // waits for the user.
  async function failedLocalRun() {
    const saved = await fixture.host.invoke('save_worker', {
      input: {
        name: 'Summer',
        purpose: 'Adds prices',
        scheduleType: 'manual',
        steps: [
          { stepType: 'create_items', label: 'Make items', configJson: '{"items":[{"title":"A"}]}' },
          { stepType: 'aggregate_items', label: 'Add up', configJson: '{"calculation":"sum","field":"price"}' },
        ],
      },
    });
    assert.ok(saved.ok, JSON.stringify(saved));
    const workerId = saved.ok.worker.id;
    const started = await fixture.host.invoke('start_live_worker', { id: workerId });
    assert.ok(started.ok, JSON.stringify(started));
    for (let i = 0; i < 200; i += 1) {
      const history = await fixture.host.invoke('list_worker_run_history', { workerId, before: null });
      const run = history.ok.runs[0];
      if (run?.status === 'failed') return { workerId, run };
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    throw new Error('the local run did not fail');
  }

  test('a second control of a run while the first is pending sends nothing', async () => {
    const { workerId, run } = await failedLocalRun();
    assert.equal(run.runtimeKind, 'local');
    assert.equal(run.failedStepLabel, 'Add up');
    const outcome = await inPage(async (runId) => {
      const { localRunControlSession } = await import(window.__tovikAssets['/src/runs/local-run-controls.js']);
      const { call } = await import(window.__tovikAssets['/src/bridge.js']);
      const session = localRunControlSession(call);
      const localRun = { runId, status: 'failed' };
      window.__tovikTest.hold('control_local_run');
      const first = session.control(localRun, 'stop');
      const second = await session.control(localRun, 'stop');
      const pendingWhileHeld = session.isPending(runId);
      const refused = await session.control(localRun, 'pause');
      window.__tovikTest.release('control_local_run');
      const answer = await first;
      const sent = window.__tovikTest.calls.filter((c) => c.cmd === 'control_local_run').length;
      return { second, pendingWhileHeld, refused, answered: answer.worker.id, sent, pendingAfter: session.isPending(runId) };
    }, run.id);
    assert.deepEqual(outcome, {
      second: null,
      pendingWhileHeld: true,
      refused: null,
      answered: workerId,
      sent: 1,
      pendingAfter: false,
    });
    const history = await fixture.host.invoke('list_worker_run_history', { workerId, before: null });
    assert.equal(history.ok.runs[0].status, 'cancelled');
  });

  test('a refusal of the system reaches the caller as its sentence', async () => {
    const failure = await inPage(async () => {
      const { localRunControlSession } = await import(window.__tovikAssets['/src/runs/local-run-controls.js']);
      const { call, errorText } = await import(window.__tovikAssets['/src/bridge.js']);
      try {
        await localRunControlSession(call).control({ runId: 'gone', status: 'running' }, 'pause');
        return 'sent';
      } catch (error) {
        return errorText(error);
      }
    });
    assert.equal(failure, "This run is no longer the task's current local run. Reopen the task before continuing.");
  });
});
