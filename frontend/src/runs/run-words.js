// The words that several run views share, kept in one place so that the run list, the run
// graph, the run-step dialog and the task's readiness panel say the same thing the same
// way: the kind of run, a wait, a task call's partner run, a version's live-run readiness
// and the attempts of a step. A step's status reads as every view words it (`statusLabel`);
// a run's own state has words of its own (`runStateLabel`). Pure; the callers escape the
// texts.

import { statusLabel } from '../format.js';

const executionModes = {
  test_step: 'Isolated step test',
  test_from_here: 'Partial workflow test',
  validation: 'Configuration check',
  live: 'Live run',
  campaign: 'Campaign run',
  call_task: 'Called by another task',
};

// What kind of run `run` was, by its execution mode.
export function executionModeLabel(run) {
  return executionModes[run?.executionMode] ?? 'Recorded run';
}

// Why the waiting records `records` wait: an approval, a child task, a resume time (the
// first record that has one), else a plain wait.
export function waitLabel(records, formatDate) {
  const list = Array.isArray(records) ? records : [];
  if (list.some((record) => record?.status === 'approval_required')) return statusLabel('approval_required');
  if (list.some((record) => record?.status === 'waiting_for_child')) return statusLabel('waiting_for_child');
  const timed = list.find((record) => record?.status === 'waiting' && Number.isFinite(record.resumeAt) && record.resumeAt > 0);
  if (timed) return `Continues ${formatDate(timed.resumeAt)}`;
  return 'Waiting to continue';
}

// The links from run `runId` to the other runs of its task calls: the parent of a call
// that ran it, and the child of each call it made (for step run `stepRunId`, only the call
// that step run started). Entries whose partner task or run is unknown give no link.
export function taskCallHistoryLinks(entries, runId, stepRunId = null) {
  const links = [];
  for (const entry of Array.isArray(entries) ? entries : []) {
    const invocation = entry?.invocation;
    if (!invocation) continue;
    const isChild = invocation.childRunId === runId;
    const isParent = invocation.parentRunId === runId && (stepRunId === null || invocation.parentStepRunId === stepRunId);
    if (!isChild && !isParent) continue;
    const taskId = isChild ? entry.parentTaskId : invocation.target?.taskId;
    const partnerRunId = isChild ? invocation.parentRunId : invocation.childRunId;
    if (!taskId || !partnerRunId) continue;
    const childTitle = entry.definition?.title || entry.title || 'Saved reusable version';
    links.push({
      invocationId: invocation.id,
      taskId,
      runId: partnerRunId,
      isChild,
      label: isChild ? 'View parent run' : 'View child run',
      title: isChild ? 'This run helped another task' : `Child task: ${childTitle}`,
      status: invocation.status,
      error: entry.error ?? null,
    });
  }
  return links;
}

const count = (value) => (Number.isSafeInteger(value) && value >= 0 ? value : 0);

// The headline of a task version's readiness, { icon, text }: the setup it still needs,
// else what its recent live runs did.
export function taskReadinessSummary(evidence) {
  const issues = Array.isArray(evidence?.issues) ? evidence.issues.length : 0;
  if (issues > 0) return { icon: 'alert', text: `${issues} setup ${issues === 1 ? 'item' : 'items'} to review` };
  const live = count(evidence?.liveRuns);
  if (live === 0) return { icon: 'clock', text: 'No live run recorded for this version' };
  const completed = count(evidence.completed);
  const scope = count(evidence.expectedLiveActions) > 0 ? 'every step' : 'all recorded actions';
  let shown = 'check';
  if (count(evidence.failed) + count(evidence.partial) + count(evidence.cancelled) > 0) shown = 'alert';
  else if (count(evidence.inProgress) > 0 || completed < live) shown = 'clock';
  return { icon: shown, text: `${completed} of ${live} recent live runs completed ${scope}` };
}

// The attempt history of a step's records: { heading, rows }, each row an attempt with its
// action's label and its own label; the rows carry the action's label when the step ran
// more than one action.
export function actionAttemptHistory(attempts, records) {
  const list = Array.isArray(records) ? records : [];
  const grouped = list.length > 1;
  const byId = new Map(list.map((record) => [record.id, record]));
  const rows = (Array.isArray(attempts) ? attempts : [])
    .filter((attempt) => byId.has(attempt.workerStepRunId))
    .sort(
      (a, b) =>
        list.indexOf(byId.get(a.workerStepRunId)) - list.indexOf(byId.get(b.workerStepRunId)) ||
        (a.attemptNumber ?? 0) - (b.attemptNumber ?? 0),
    )
    .map((attempt) => {
      const actionLabel = byId.get(attempt.workerStepRunId).label || 'Recorded action';
      const own = `Attempt ${attempt.attemptNumber ?? 1}`;
      return { ...attempt, actionLabel, label: grouped ? `${actionLabel} · ${own}` : own };
    });
  return { heading: grouped ? 'Action attempts' : 'Timing and attempts', rows };
}
