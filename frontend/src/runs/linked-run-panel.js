// The task calls of one run in the Runs tab: for a parent run, the call it waits on or made
// (with a link to the child run of the called task); for a child run, the run that called
// it. The texts and the choice of call are those of the browser controls
// (`task-call-run-view`); a link only opens the other run's record and never resumes or
// retries it.

import { escapeHtml, runStateLabel } from '../format.js';
import { taskCallRunView } from '../task-calls/task-call-run-view.js';
import { taskCallHistoryLinks } from './run-words.js';

// The task that owns the other run of `entry`, seen from run `runId`.
function otherTask(entry, runId) {
  return entry.invocation.childRunId === runId ? entry.parentTaskId : entry.invocation.target?.taskId;
}

function link(entry, runId, label) {
  const taskId = otherTask(entry, runId);
  const targetRunId = entry.invocation.childRunId === runId ? entry.invocation.parentRunId : entry.invocation.childRunId;
  if (!taskId || !targetRunId) return '<span class="section-note">The linked task is no longer installed.</span>';
  return `<button type="button" class="btn btn-secondary" data-open-linked-run="${escapeHtml(targetRunId)}" data-linked-task="${escapeHtml(taskId)}">${escapeHtml(label)}</button>`;
}

// The markup for `run` from the recorded task calls `taskCalls`, or '' when it took part in
// none.
export function linkedRunMarkup(run, taskCalls) {
  const entries = (Array.isArray(taskCalls) ? taskCalls : []).filter(
    (entry) => entry?.invocation && (entry.invocation.parentRunId === run.id || entry.invocation.childRunId === run.id),
  );
  const view = taskCallRunView({ runId: run.id, status: run.status, taskCalls: entries });
  if (!view) return '';
  const chosen = entries.find((entry) => entry.invocation.id === view.invocationId);
  const others = taskCallHistoryLinks(entries, run.id).filter((other) => other.invocationId !== chosen.invocation.id && !other.isChild);
  const otherList = others.length
    ? `<ul class="plain-list linked-run-others">${others
        .map(
          (other) =>
            `<li>${escapeHtml(other.title)} · ${escapeHtml(runStateLabel({ status: entries.find((entry) => entry.invocation.id === other.invocationId)?.childStatus }))} <button type="button" class="btn btn-secondary" data-open-linked-run="${escapeHtml(other.runId)}" data-linked-task="${escapeHtml(other.taskId)}">${escapeHtml(other.label)}</button></li>`,
        )
        .join('')}</ul>`
    : '';
  const status = view.statusLabel ? ` · ${escapeHtml(view.statusLabel)}` : '';
  const error = chosen.error ? `<p class="section-note run-error">${escapeHtml(chosen.error)}</p>` : '';
  return `<section class="linked-run" data-linked-run="${escapeHtml(view.invocationId)}" aria-label="${escapeHtml(view.title)}">
  <h4 class="section-title">${escapeHtml(view.title)}${status}</h4>
  <p class="section-note">${escapeHtml(view.description)}</p>
  ${view.isChild ? '' : `<p class="section-note">${escapeHtml(chosen.title || 'Another task')} · ${escapeHtml(runStateLabel({ status: chosen.childStatus }))}</p>`}
  ${error}
  ${link(chosen, run.id, view.linkLabel)}
  ${otherList}
</section>`;
}
