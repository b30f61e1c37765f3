// The shown view follows what the system reports without a navigation: a run that now
// needs the user's review asks for a run-list refresh (coalesced into one read 200 ms after
// the last report), and a change of scheduled starts asks the views that show them to read
// their tasks again. Each view registers what it reads; a view that registers nothing
// reads nothing. Only the latest request's answer is applied, and only while the route
// and the navigation revision are those it began with; a failed read keeps the last view.

import { isCurrent, state } from '../shell.js';

const coalescing = 200;
const views = new Map();
let timer = null;
// The latest request of each kind; an earlier one's answer is dropped.
const latest = { runs: 0, scheduledStarts: 0 };

// Registers the view of `route`. `runs(applies)` reads and redraws after runs changed;
// `scheduledStarts(ids, applies)` after the scheduled starts of the workers `ids` changed.
// Either may be left out. Each redraws only while `applies()` answers true.
export function registerListRefresh(route, { runs, scheduledStarts } = {}) {
  views.set(route, { runs, scheduledStarts });
}

// The run states after which a run waits for the user, or has ended.
const reviewStatuses = new Set(['paused', 'approval_required', 'waiting', 'failed', 'completed', 'cancelled']);

// Whether the run state `run` (a "focused-run-state" payload) needs the user's review, or
// the run waits for a task it called.
export function runNeedsReview(run) {
  if (!run || typeof run !== 'object') return false;
  if (run.approvalRequired === true || reviewStatuses.has(run.status)) return true;
  if (run.controlState === 'waiting_for_child') return true;
  return Array.isArray(run.taskCalls) && run.taskCalls.some((entry) => entry?.invocation?.status === 'active');
}

async function apply(kind, route, read) {
  const mine = ++latest[kind];
  const revision = state.navigationRevision;
  try {
    await read(() => mine === latest[kind] && isCurrent(revision) && state.route === route);
  } catch {
    // A background read that fails keeps the last view.
  }
}

// Asks for one run-list refresh of the shown view; a later request or a navigation drops it.
export function scheduleRunListRefresh() {
  if (timer !== null) clearTimeout(timer);
  const route = state.route;
  const revision = state.navigationRevision;
  timer = setTimeout(() => {
    timer = null;
    const view = views.get(route);
    if (!view?.runs || !isCurrent(revision) || state.route !== route) return;
    apply('runs', route, view.runs);
  }, coalescing);
}

// The scheduled starts of workers `ids` changed: the shown view reads them again.
export function refreshScheduledStarts(ids) {
  if (!Array.isArray(ids)) return;
  const route = state.route;
  const view = views.get(route);
  if (!view?.scheduledStarts) return;
  apply('scheduledStarts', route, (applies) => view.scheduledStarts(ids, applies));
}
