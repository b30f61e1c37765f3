// The shown view follows what the system reports without a navigation: a run that now
// needs the user's review asks for a run-list refresh (coalesced into one read 200 ms after
// the last report), a change of scheduled starts asks the views that show them to read
// their tasks again, and a change that another process made to the store ("store-changed")
// asks the shown view to read what it lists again, in one coalesced refresh that redraws
// only what changed and waits while the user edits. Each view registers what it reads; a
// view that registers nothing reads nothing. Only the latest request's answer is applied,
// and only while the route and the navigation revision are those it began with; a failed
// read keeps the last view.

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

// ---- Changes made elsewhere ---------------------------------------------------------

// How often a refresh that waits for the user to finish editing looks again.
const editingRecheckMs = 1000;
const storedReads = new Map();
let storedTimer = null;
let storedRunning = false;
// A change came that the shown view has not read yet.
let storedPending = false;

// Adds a read of the view of `route` after another process changed the store:
// `read(applies)` reads what the view lists and redraws only when it differs from what the
// view shows, and only while `applies()` answers true. A route may have several (the task
// page, and the marketing area's part of it).
export function registerStoredRefresh(route, read) {
  const reads = storedReads.get(route) ?? [];
  reads.push(read);
  storedReads.set(route, reads);
}

// The stored refresh of a view that keeps the data it drew: `shown()` answers that data
// (null before the first draw), `read()` reads it again through the commands the view draws
// from, and `draw(fresh)` draws the view from the fresh read. It draws only when
// `listed(fresh)`, the part of the data the view shows, differs from `listed(shown())`.
export function registerStoredRedraw(route, { shown, read, draw, listed = (data) => data }) {
  registerStoredRefresh(route, async (applies) => {
    if (shown() === null || shown() === undefined) return;
    const fresh = await read();
    if (!applies()) return;
    // What is shown now, not before the read: the view may have drawn again meanwhile.
    const now = shown();
    if (now !== null && now !== undefined && JSON.stringify(listed(fresh)) === JSON.stringify(listed(now))) return;
    draw(fresh);
  });
}

// Whether a field differs from what the view drew into it: a choice not yet saved.
function changedByUser(field) {
  if (field instanceof HTMLSelectElement) {
    const options = [...field.options];
    if (field.multiple) return options.some((option) => option.selected !== option.defaultSelected);
    // A list drawn with no option marked shows its first.
    return options.length > 0 && field.selectedIndex !== Math.max(0, options.findIndex((option) => option.defaultSelected));
  }
  if (field instanceof HTMLTextAreaElement) return field.value !== field.defaultValue;
  if (field.type === 'checkbox' || field.type === 'radio') return field.checked !== field.defaultChecked;
  if (field.type === 'file') return false;
  return field.value !== field.defaultValue;
}

// Whether the user is in the middle of something a redraw would take away: a dialog or an
// options menu open, a field of the view with the focus, or a field they changed.
function userIsEditing() {
  if (document.querySelector('dialog[open], details.options-menu[open]')) return true;
  const page = document.getElementById('page');
  if (!page) return false;
  const active = document.activeElement;
  if (page.contains(active) && active.matches('input, textarea, select, [contenteditable]')) return true;
  return [...page.querySelectorAll('input, textarea, select')].some(changedByUser);
}

function runStoredRefresh(paused) {
  storedTimer = null;
  if (storedRunning) return;
  const reads = storedReads.get(state.route) ?? [];
  if (reads.length === 0) {
    storedPending = false;
    return;
  }
  if (document.hidden || state.loading || paused() || userIsEditing()) {
    storedTimer = setTimeout(() => runStoredRefresh(paused), editingRecheckMs);
    return;
  }
  storedPending = false;
  storedRunning = true;
  const route = state.route;
  const revision = state.navigationRevision;
  // A read that finds the user editing once it is back redraws nothing and is read again
  // once they are done.
  const applies = () => {
    if (!isCurrent(revision) || state.route !== route) return false;
    if (!userIsEditing()) return true;
    storedPending = true;
    return false;
  };
  Promise.all(reads.map((read) => Promise.resolve().then(() => read(applies)).catch(() => {})))
    .finally(() => {
      storedRunning = false;
      // A change that came while this refresh read is read by one more.
      if (storedPending && storedTimer === null) storedTimer = setTimeout(() => runStoredRefresh(paused), coalescing);
    });
}

// Another connection changed the store: the shown view reads again once the reports stop
// coming for a moment, and not while `paused()` answers true (an editor open) or the user
// is editing; it then reads once they are done.
export function scheduleStoredRefresh(paused = () => false) {
  storedPending = true;
  if (storedRunning) return;
  if (storedTimer !== null) clearTimeout(storedTimer);
  storedTimer = setTimeout(() => runStoredRefresh(paused), coalescing);
}
