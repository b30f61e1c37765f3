// The controls of a run that works locally, without a browser: which actions the run
// allows, the section that offers them, and the session that sends them one at a time per
// run. The task page draws the section above its tabs and hands each click to the session.

import { escapeHtml, formatDate as defaultFormatDate } from '../format.js';

const openCallStatuses = new Set(['active', 'paused', 'needs_review']);
const endedCallStatuses = new Set(['continued_failed', 'failed', 'cancelled']);

// The allowed actions of the run as [action, label] pairs, by the first rule that applies.
export function localRunActions(run) {
  if (!run?.runId) return [];
  const call = run.call ?? null;
  if (call?.role === 'child' && !openCallStatuses.has(call.status)) return [];
  if (call?.role === 'parent' && call.status === 'needs_review') return [['stop', 'End this run']];
  if (run.status === 'paused' && run.questionId) return [['stop', 'Stop']];
  switch (run.status) {
    case 'running':
      return [['pause', 'Pause'], ['stop', 'Stop']];
    case 'paused':
      return [['continue', 'Continue'], ['stop', 'Stop']];
    case 'waiting':
      return [['pause', 'Pause'], ['stop', 'Stop']];
    case 'failed':
      return [['retry', 'Retry unfinished step'], ['stop', 'End this run']];
    default:
      return [];
  }
}

function isAllowed(run, action) {
  return localRunActions(run).some(([allowed]) => allowed === action);
}

function section(heading, paragraphs, buttons) {
  const text = paragraphs
    .filter((paragraph) => paragraph)
    .map((paragraph) => `<p class="section-note">${paragraph}</p>`)
    .join('');
  return `<section class="local-run-controls" data-local-run-controls aria-labelledby="local-run-heading">
  <h2 class="section-title" id="local-run-heading">${escapeHtml(heading)}</h2>
  ${text}
  <div class="section-actions">${buttons}</div>
</section>`;
}

function actionButtons(run, actions, busy) {
  return actions
    .map(([action, label], index) => {
      const tone = index === 0 && action !== 'stop' ? 'btn-primary' : 'btn-secondary';
      return `<button type="button" class="btn ${tone}" data-local-run-action="${escapeHtml(action)}" data-run-id="${escapeHtml(run.runId)}"${busy ? ' disabled' : ''}>${escapeHtml(label)}</button>`;
    })
    .join('');
}

function parentText(call) {
  if (call.status === 'needs_review') {
    return 'The called task needs your review. Open it to inspect the failure and retry unfinished work.';
  }
  if (call.status === 'paused') return 'Both workflows are paused. Continue to resume the called task.';
  return 'Waiting for the called task to return its result. Its own execution and permissions stay separate.';
}

function headingOf(run, parent) {
  if (parent && run.call.status === 'needs_review') return 'Called task needs attention';
  if (run.status === 'failed') return 'This run needs attention';
  if (run.status === 'waiting') return 'Waiting until later';
  if (run.status === 'paused') return 'Run paused';
  return 'Working locally';
}

function statusText(run, parent, formatDate) {
  if (parent) return parentText(run.call);
  const resume = run.resumeAt ? formatDate(run.resumeAt) : null;
  if (run.status === 'waiting') {
    return `Continues ${escapeHtml(resume ?? 'at its saved time')}. Keep Tovik open to continue automatically.`;
  }
  if (run.status === 'failed') return 'Completed steps are kept. Review the error and saved settings before retrying.';
  if (run.status === 'paused') {
    return resume
      ? `Automatic continuation is paused. Continue restores the saved deadline (${escapeHtml(resume)}); it does not skip the wait.`
      : 'Paused. An action already in progress may finish; the next action waits for you.';
  }
  return 'Processing this workflow without opening a browser.';
}

// The section for the run, or '' when it offers nothing. `busy` disables every button.
export function renderLocalRunControls(run, { busy = false, formatDate = defaultFormatDate } = {}) {
  if (!run?.runId) return '';
  const call = run.call ?? null;
  if (run.status === 'failed' && call?.role === 'child' && endedCallStatuses.has(call.status)) {
    const parentLink = call.parentTaskId
      ? `<button type="button" class="btn btn-secondary" data-open-parent-run="${escapeHtml(call.parentTaskId)}" data-parent-run-id="${escapeHtml(call.parentRunId ?? '')}">View parent run</button>`
      : '';
    return section(
      'This called run has ended',
      [
        'The parent has already handled this failure. Review the recorded run, then start a new parent run when you are ready. This child cannot be retried on its own.',
        run.error ? escapeHtml(run.error) : '',
      ],
      parentLink,
    );
  }
  const actions = localRunActions(run);
  if (actions.length === 0) return '';
  if (run.status === 'paused' && run.questionId) {
    return section(
      'Waiting for an answer',
      ['Your progress is saved. Review the question to keep this Worker moving.'],
      `<button type="button" class="btn btn-primary" data-review-question="${escapeHtml(run.questionId)}"${busy ? ' disabled' : ''}>Review question</button>${actionButtons(run, actions, busy)}`,
    );
  }
  const parent = call?.role === 'parent';
  let calledTask = '';
  if (parent && call.childTaskId) {
    const label = call.status === 'needs_review' ? 'Review called task' : 'Open called task';
    calledTask = `<button type="button" class="btn btn-secondary" data-open-called-task="${escapeHtml(call.childTaskId)}">${label}</button>`;
  }
  return section(
    headingOf(run, parent),
    [statusText(run, parent, formatDate), run.error ? escapeHtml(run.error) : ''],
    calledTask + actionButtons(run, actions, busy),
  );
}

// Sends the controls of local runs: an action goes out only when the run allows it and no
// command for the same run is still pending. Resolves with the command's answer (the task
// detail), or null when nothing was sent; a failure rejects with the command's error.
export function localRunControlSession(invoke) {
  const pending = new Set();
  return {
    isPending(runId) {
      return pending.has(runId);
    },
    async control(run, action) {
      if (!run?.runId || !isAllowed(run, action) || pending.has(run.runId)) return null;
      const runId = run.runId;
      pending.add(runId);
      try {
        return await invoke('control_local_run', { runId, action });
      } finally {
        pending.delete(runId);
      }
    },
  };
}
