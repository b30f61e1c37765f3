// The workspace page: start-up, the one click listener of every view, and the system's
// events. This module draws Home and loads the other views when they are first needed
// (workspace-views.js), handing each view the bridge's command function. Every piece of
// data comes from the system's commands through the bridge; the page keeps no database of
// its own.

import { registerAgentQuestion } from './questions/agent-question.js';
import { call, errorText, listen } from './bridge.js';
import { fillCatalogue } from './catalogue.js';
import { installDialogs } from './dialogs.js';
import { drawNavigationIcons } from './icons.js';
import { knownTasks } from './known-tasks.js';
import { followOutsideLink } from './outside-links.js';
import { noticeFromAnswer, registerRecoveryNotice, setRecoveryNotice } from './recovery/recovery-notice.js';
import { preferences } from './preferences.js';
import { showNotice } from './notice.js';
import { startPendingUpdates } from './questions/pending-updates.js';
import { refreshScheduledStarts, runNeedsReview, scheduleRunListRefresh, scheduleStoredRefresh } from './runs/list-refresh.js';
import {
  dispatchControl,
  navigate,
  onControl,
  openTaskId,
  repeatNavigation,
  state,
} from './shell.js';

import { registerHomeView } from './home/home-view.js';
import { afterViewsLoad, loadViewsOnDemand, loadViewsWhenIdle } from './views-on-demand.js';

export { isCurrent, navigate, state } from './shell.js';

// The plan editor, once the views are loaded; exported with the navigation so that page
// tests can reach the open draft.
export let planEditor = null;

// Home and the recovery notice draw at start; every other view loads once Home is drawn and
// the page is idle, or earlier when first needed (views-on-demand.js), and the
// navigation's own controls are registered after the views' controls, as the last ones.
registerRecoveryNotice(call);
registerHomeView(call);
startPendingUpdates(call);
loadViewsOnDemand(async () => {
  const { registerWorkspaceViews } = await import('./workspace-views.js');
  planEditor = registerWorkspaceViews(call);
  onControl('data-route', (control) => navigate(control.dataset.route));
  onControl('data-retry', () => repeatNavigation());
});

// Choosing an item of an options menu closes the menu and gives focus back to its
// button, so a dialog that the item opens returns focus there.
function closeMenuOf(target) {
  const item = target.closest('[role="menuitem"]');
  const menu = item?.closest('details[open]');
  if (!menu) return;
  menu.open = false;
  menu.querySelector('summary')?.focus();
}

function onClick(event) {
  if (!(event.target instanceof Element)) return;
  if (followOutsideLink(call, event)) return;
  if (event.target.closest('#global-create')) {
    navigate('create');
    return;
  }
  closeMenuOf(event.target);
  dispatchControl(event);
}

// Escape closes the options menu that holds the focus and gives focus back to its button.
// (Inside an open dialog, Escape belongs to the dialog and never reaches here.)
function closeMenuOnEscape(event) {
  const menu = event.target instanceof Element ? event.target.closest('details.options-menu[open]') : null;
  if (!menu) return false;
  event.preventDefault();
  menu.open = false;
  menu.querySelector('summary')?.focus();
  return true;
}

// Cards that open a task are not buttons: Enter and Space open them as a click would.
function onKeyDown(event) {
  if (event.key === 'Escape' && closeMenuOnEscape(event)) return;
  if (event.key !== 'Enter' && event.key !== ' ') return;
  const card = event.target instanceof Element ? event.target : null;
  if (!card || !card.matches('[data-open-worker]') || card.matches('button, a')) return;
  event.preventDefault();
  afterViewsLoad(() => dispatchControl(event));
}

// A press on a drag region (the brand and the top bar, outside their controls) moves
// the window as a press on its title bar would. A refused drag changes nothing.
function onPointerDown(event) {
  if (event.button !== 0 || !(event.target instanceof Element)) return;
  const region = event.target.closest('[data-drag-region]');
  if (!region || event.target.closest('button, a, input, select, textarea')) return;
  call('start_root_dragging').catch(() => {});
}

function editorOpen() {
  return (planEditor !== null && planEditor.editingTaskId() !== null) || state.route === 'create';
}

function subscribeToEvents() {
  listen('tovik-refresh', (payload) => {
    const workerId = payload?.workerId;
    if (typeof workerId === 'string' && workerId !== '' && workerId !== openTaskId()) {
      if (editorOpen()) {
        showNotice('Your task editor is still open. Find the browser task in Tasks.', 'neutral');
        return;
      }
      navigate('worker', { id: workerId, tab: 'task' });
    } else {
      repeatNavigation();
    }
  });
  listen('focused-run-state', (run) => {
    if (runNeedsReview(run)) scheduleRunListRefresh();
  });
  listen('worker-schedule-updated', (ids) => refreshScheduledStarts(ids));
  // Another connection changed the store (another process, or a command of this window):
  // the shown view reads again, once an open editor has closed.
  listen('store-changed', () => scheduleStoredRefresh(editorOpen));
  listen('tovik-open-run', (payload) => {
    if (typeof payload?.workerId !== 'string') return;
    navigate('worker', { id: payload.workerId, tab: 'runs', runId: payload.runId ?? null });
  });
  window.addEventListener('tovik-refresh', () => repeatNavigation());
}

function showStartupError(text) {
  const card = document.querySelector('#boot-fallback .boot-card');
  card.setAttribute('role', 'alert');
  card.querySelector('.brand-mark').textContent = '!';
  card.querySelector('.eyebrow').textContent = 'Startup error';
  card.querySelector('.boot-title').textContent = 'Tovik could not open';
  card.querySelector('.boot-text').textContent = text;
}

function showAcceptanceBanner() {
  if (document.querySelector('[data-acceptance-banner]')) return;
  const banner = document.createElement('p');
  banner.className = 'acceptance-banner';
  banner.setAttribute('role', 'status');
  banner.dataset.acceptanceBanner = '';
  banner.textContent = 'DISPOSABLE ACCEPTANCE WORKSPACE · Separate tasks, browser profiles and credentials';
  document.body.append(banner);
}

function showApplicationFrame() {
  document.getElementById('app-shell').hidden = false;
  document.getElementById('boot-fallback').hidden = true;
}

async function boot() {
  let answers;
  try {
    answers = await Promise.all([
      call('bootstrap_tovik'),
      call('list_browser_profiles'),
      call('get_tovik_setting', { key: 'introduction_completed' }),
      call('get_tovik_setting', { key: 'developer_ai_inspector_enabled' }),
      call('list_task_capabilities'),
      call('list_action_contracts'),
      call('list_plan_step_types'),
      call('list_node_catalog'),
    ]);
  } catch (failure) {
    const text = errorText(failure);
    showStartupError(text);
    call('debug_log', { message: `tovik boot failed: ${text}` }).catch(() => {});
    return;
  }
  const [overview, profiles, introduction, developer, capabilities, contracts, stepTypes, catalog] = answers;
  knownTasks.overview = overview;
  knownTasks.workers = Array.isArray(overview?.workers) ? overview.workers : [];
  fillCatalogue({ profiles, capabilities, actionContracts: contracts, nodeCatalog: catalog });
  preferences.developerMode = developer === true;
  if (overview?.acceptanceWorkspace) showAcceptanceBanner();

  // The recovery notice is read while Home reads its own answers, and is in place before
  // Home is drawn. The start-up card stays until then; the frame then shows with Home, or
  // after it when a later navigation took over.
  const notice = call('get_recovery_notice').then(noticeFromAnswer, () => null).then(setRecoveryNotice);
  await navigate('home', {}, { overview, before: notice, beforeDraw: showApplicationFrame });
  showApplicationFrame();
  loadViewsWhenIdle();
  subscribeToEvents();
  call('debug_log', { message: 'tovik boot complete' }).catch(() => {});
}

drawNavigationIcons(document);
// The agent question elements fail with an error that carries the system's sentence.
registerAgentQuestion((command, args) =>
  call(command, args).catch((failure) => {
    throw new Error(errorText(failure));
  }),
);
installDialogs({ revision: () => state.navigationRevision });
document.addEventListener('click', onClick);
document.addEventListener('keydown', onKeyDown);
document.addEventListener('mousedown', onPointerDown);
boot();
