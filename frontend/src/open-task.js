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

function recordKey(record) {
  return record?.id ?? record?.invocation?.id;
}

// `cached` and `fresh` records joined by id: the cached ones first, each replaced by its
// fresh version where there is one, then the fresh ones that were not cached.
function mergedById(cached, fresh) {
  const byId = new Map((Array.isArray(cached) ? cached : []).map((record) => [recordKey(record), record]));
  for (const record of Array.isArray(fresh) ? fresh : []) byId.set(recordKey(record), record);
  return [...byId.values()];
}

// The open task's detail after a fresh read `fresh` of it. A fresh read holds only the
// first page of runs: the older runs the person loaded, their evidence and the paging
// cursor are kept, so that a run arriving from elsewhere neither drops them nor replaces
// the selected run. The paging cursor is kept when the fresh page still holds the run
// that was first before (nothing was skipped between them); otherwise the fresh cursor
// continues from the fresh page. A detail of another task is taken as it is.
export function withKnownRuns(fresh) {
  const before = openTask.detail;
  if (!fresh?.worker || !before?.worker || before.worker.id !== fresh.worker.id) return fresh;
  const cachedRuns = Array.isArray(before.runs) ? before.runs : [];
  const freshRuns = Array.isArray(fresh.runs) ? fresh.runs : [];
  if (cachedRuns.length === 0) return fresh;
  const continuous = freshRuns.some((run) => run.id === cachedRuns[0].id);
  const cachedById = new Map(cachedRuns.map((run) => [run.id, run]));
  const freshIds = new Set(freshRuns.map((run) => run.id));
  // Fresh fields win over the cached version of the same run; runs are newest first, and
  // every run the fresh page does not hold is older than all it holds.
  const runs = [...freshRuns.map((run) => ({ ...cachedById.get(run.id), ...run })), ...cachedRuns.filter((run) => !freshIds.has(run.id))];
  const merged = { ...fresh, runs, historyCursor: continuous ? (before.historyCursor ?? null) : (fresh.historyCursor ?? null) };
  for (const list of evidenceLists) merged[list] = mergedById(before[list], fresh[list]);
  return merged;
}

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
