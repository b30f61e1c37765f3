// The pending-update poll: every 15 seconds, and whenever the page's visibility changes,
// the pending questions are read again: the Updates badge follows them on every view, and
// the view that shows them (Home, and any view that registers here) redraws when they
// changed, so answers and suggestions that arrive from outside (an agent, a run) appear
// without a navigation. It reads nothing while the page is hidden, a dialog is open or a
// view is loading, and leaves alone a view that asks for it.

import { isCurrent, state } from '../shell.js';
import { showAttentionFrom } from '../updates/attention.js';

const pollInterval = 15000;
const views = new Map();
// One poll at a time on the page.
let polling = false;

// Registers the view of `route`: `shown()` answers the pending questions it shows now;
// `refresh(questions, revision)` reads the rest of what it needs and redraws (only while
// `revision` is current); `paused()` (optional) answers true while it must not change.
export function registerPendingUpdates(route, { shown, refresh, paused = () => false }) {
  views.set(route, { shown, refresh, paused });
}

function pageSettled() {
  return !document.hidden && !document.querySelector('dialog[open]') && !state.loading;
}

function pageVisible(view) {
  return pageSettled() && !view.paused();
}

// One poll. Answers once it is done; a failure is ignored and the last view stays.
// `call` (command, args) answers the command's value or rejects with its error.
export async function refreshPendingUpdates(call) {
  if (polling || !pageSettled()) return;
  polling = true;
  const view = views.get(state.route);
  const revision = state.navigationRevision;
  try {
    const questions = await call('list_question_updates');
    if (Array.isArray(questions)) showAttentionFrom({ questions });
    if (!view || !isCurrent(revision) || views.get(state.route) !== view || !pageVisible(view)) return;
    if (JSON.stringify(questions) === JSON.stringify(view.shown())) return;
    await view.refresh(questions, revision);
  } catch {
    // A background read that fails keeps the last view.
  } finally {
    polling = false;
  }
}

// Starts the poll: every 15 seconds and at each change of the page's visibility.
export function startPendingUpdates(call) {
  const poll = () => refreshPendingUpdates(call);
  setInterval(poll, pollInterval);
  document.addEventListener('visibilitychange', poll);
}
