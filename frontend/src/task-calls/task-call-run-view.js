// What a run shown in the browser controls knows of the task call it takes part in: the
// call that names it as parent or child (the open one first, else the last), whether it
// may continue or retry, and the link to the other run.

const openStatuses = new Set(['active', 'paused', 'needs_review']);
const endedRunStatuses = new Set(['completed', 'cancelled', 'failed']);

function description(status, active) {
  if (status === 'needs_review') {
    return 'Review the child’s recorded progress before continuing. Completed actions will be kept.';
  }
  if (status === 'paused') return 'Both tasks are paused. Continuing preserves any pending website approval.';
  if (active) return 'The parent waits for this exact version to finish. Website actions need their own approval.';
  return 'This run keeps the exact child version and its recorded outcome.';
}

// The view of the run state's task call, or null when it takes part in none.
export function taskCallRunView(runState) {
  const runId = runState?.runId;
  const entries = (Array.isArray(runState?.taskCalls) ? runState.taskCalls : []).filter(
    (entry) => entry?.invocation && (entry.invocation.parentRunId === runId || entry.invocation.childRunId === runId),
  );
  if (!runId || entries.length === 0) return null;
  const entry = entries.find((candidate) => openStatuses.has(candidate.invocation.status)) ?? entries.at(-1);
  const { invocation } = entry;
  const status = invocation.status;
  const isChild = invocation.childRunId === runId;
  const active = openStatuses.has(status);
  const runStatus = runState.status;
  let statusLabel = null;
  if (status === 'paused' && !endedRunStatuses.has(runStatus)) statusLabel = 'Paused';
  else if (!isChild && status === 'active' && runStatus === 'running') statusLabel = 'Waiting for child';
  return {
    invocationId: invocation.id,
    isChild,
    active,
    statusLabel,
    needsReview: active && status === 'needs_review',
    canContinue:
      active &&
      (status === 'paused' ||
        (isChild && status === 'active' && runStatus === 'paused' && !runState.approvalRequired)),
    treePaused: status === 'paused',
    canRetry: isChild && status === 'needs_review' && (entry.childStatus === 'failed' || entry.childStatus === 'completed'),
    title: isChild ? 'Helping another task' : `Working with ${entry.title || 'another task'}`,
    description: description(status, active),
    linkLabel: isChild ? 'View parent run' : 'View child run',
    targetRunId: isChild ? invocation.parentRunId : invocation.childRunId,
  };
}
