// The task open on the task page as the page last read it, the tab it shows, and what the
// person chose on the Runs tab: the run and the step opened in it. The task page, its
// panels and the dialogs that act on the open task read it; a view that opens a task at one
// of its runs chooses that run here first. The tab is the one drawn last: a navigation to a
// task names its tab or opens the Task tab.

import { knownTasks } from './known-tasks.js';
import { state } from './shell.js';

export const openTask = {
  detail: null,
  // The open task's message drafts, read with the task and again when its latest run ends.
  messageDrafts: [],
  tab: 'task',
  selectedRunId: null,
  selectedRunNodeId: null,
};

// The data the task page draws from while it shows the open task, else null.
export function shownTaskData() {
  return state.route === 'worker' && openTask.detail ? { detail: openTask.detail, workers: knownTasks.workers } : null;
}

// The run of `detail` that the Runs tab shows: the one chosen there, else the one the
// route names, else the latest; null without runs.
export function shownRun(detail) {
  const runs = detail?.runs ?? [];
  return runs.find((run) => run.id === openTask.selectedRunId) ?? runs.find((run) => run.id === state.routeOptions?.runId) ?? runs[0] ?? null;
}

const evidenceLists = ['stepRuns', 'stepAttempts', 'results', 'taskCalls'];

// `detail` holding the run `runId` that a link names: a run beyond the first page of the
// task's history is read with its evidence and added. A run that is gone fails the view,
// so that no other run is shown as the linked one.
export async function withLinkedRun(call, detail, runId) {
  if (!runId || (detail.runs ?? []).some((run) => run.id === runId)) return detail;
  let evidence;
  try {
    evidence = await call('get_worker_run_evidence', { workerId: detail.worker.id, runId });
  } catch {
    evidence = null;
  }
  const linked = (evidence?.runs ?? []).filter((run) => run.id === runId);
  if (linked.length === 0) throw new Error('The exact linked run is no longer available.');
  const joined = { ...detail, runs: [...(detail.runs ?? []), ...linked] };
  for (const list of evidenceLists) joined[list] = [...(detail[list] ?? []), ...(evidence[list] ?? [])];
  return joined;
}
