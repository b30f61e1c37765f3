// The workspace page: start-up, navigation between the views, the one click listener of
// every view, and the system's events. Every piece of data comes from the system's
// commands through the bridge; the page keeps no database of its own.

import { registerAgentQuestion } from './agent-question.js';
import { call, errorText, listen } from './bridge.js';
import { installDialogs } from './dialogs.js';
import { escapeHtml } from './format.js';
import { drawNavigationIcons } from './icons.js';
import { showNotice } from './notice.js';

export const state = {
  route: 'home',
  routeOptions: {},
  // Raised by one on every navigation; an answer is applied only while it is unchanged.
  navigationRevision: 0,
  lastNavigation: null,
  loading: false,
  profiles: [],
  capabilities: [],
  actionContracts: [],
  planStepTypes: [],
  nodeCatalog: null,
  introductionSeen: false,
  developerMode: false,
  recoveryNotice: null,
};

export function isCurrent(revision) {
  return revision === state.navigationRevision;
}

const routeAliases = { workers: 'tasks', results: 'updates' };

const breadcrumbs = {
  worker: 'Tasks',
  create: 'New task',
  marketplace: 'Task library',
  'ai-inspector': 'Developer · AI Inspector',
};

const markedNavigation = { worker: 'tasks', create: 'tasks', 'ai-inspector': 'settings' };

const routesWithoutCreate = new Set(['settings', 'create', 'ai-inspector']);

function breadcrumbFor(route) {
  return breadcrumbs[route] ?? `${route.charAt(0).toUpperCase()}${route.slice(1)}`;
}

function markNavigation(route) {
  const marked = markedNavigation[route] ?? route;
  for (const item of document.querySelectorAll('.nav-item[data-route]')) {
    if (item.dataset.route === marked) item.setAttribute('aria-current', 'page');
    else item.removeAttribute('aria-current');
  }
  document.getElementById('breadcrumb').textContent = breadcrumbFor(route);
  document.getElementById('global-create').hidden = routesWithoutCreate.has(route);
}

function viewFrame(route, content = '') {
  return `<section class="page" data-view="${escapeHtml(route)}">${content}</section>`;
}

function recoveryNoticePanel() {
  if (state.recoveryNotice === null) return '';
  return `<section class="alert recovery-notice" data-recovery-notice aria-labelledby="recovery-notice-title">
  <h2 class="section-title" id="recovery-notice-title">Recovery update</h2>
  <p class="recovery-notice-text">${escapeHtml(state.recoveryNotice)}</p>
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-dismiss-recovery-notice>Dismiss notice</button>
  </div>
</section>`;
}

function noticeFromAnswer(answer) {
  return typeof answer === 'string' && answer !== '' ? answer : null;
}

const noReads = async () => ({});

// What each route reads and draws. A route whose view is not part of the page yet reads
// nothing and draws an empty region.
const views = {
  home: {
    load: noReads,
    render: () => viewFrame('home', recoveryNoticePanel()),
  },
  settings: {
    // The recovery notice is read again whenever Settings opens, so a notice written by
    // a later start is not missed.
    load: async () => ({ recoveryNotice: noticeFromAnswer(await call('get_recovery_notice')) }),
    render: (data) => {
      state.recoveryNotice = data.recoveryNotice;
      return viewFrame('settings');
    },
  },
  'ai-inspector': {
    load: async () => {
      if (!state.developerMode) {
        throw new Error('Enable developer mode in Settings → Advanced information first.');
      }
      return {};
    },
    render: () => viewFrame('ai-inspector'),
  },
};

function viewFor(route) {
  return views[route] ?? { load: noReads, render: () => viewFrame(route) };
}

function viewFailure(route, text) {
  return viewFrame(
    route,
    `<div class="empty-state view-failure" role="alert">
  <h2 class="section-title">Tovik could not load this view</h2>
  <p class="section-note">${escapeHtml(text)}</p>
  <button type="button" class="btn btn-secondary" data-retry>Try again</button>
</div>`,
  );
}

// Shows `route`. Resolves once the view is drawn, or once a later navigation has taken
// over (the earlier answers are then dropped).
export async function navigate(route, options = {}) {
  const target = routeAliases[route] ?? route;
  const revision = ++state.navigationRevision;
  state.route = target;
  state.routeOptions = { ...options };
  state.lastNavigation = { route: target, options: { ...options } };
  markNavigation(target);

  const page = document.getElementById('page');
  page.innerHTML = '<p class="view-loading" role="status">Loading…</p>';
  state.loading = true;
  const view = viewFor(target);
  let markup;
  try {
    const data = await view.load(options);
    if (!isCurrent(revision)) return;
    markup = view.render(data);
  } catch (failure) {
    if (!isCurrent(revision)) return;
    markup = viewFailure(target, errorText(failure));
  }
  state.loading = false;
  page.innerHTML = markup;
  page.scrollTop = 0;
  const focusTarget = options.focusTarget ? document.getElementById(options.focusTarget) : null;
  (focusTarget ?? page).focus({ preventScroll: true });
}

function repeatNavigation() {
  const last = state.lastNavigation ?? { route: 'home', options: {} };
  return navigate(last.route, last.options);
}

async function dismissRecoveryNotice(button) {
  const shown = state.recoveryNotice;
  if (shown === null) return;
  button.disabled = true;
  try {
    await call('acknowledge_recovery_notice', { expected: shown });
  } catch (failure) {
    button.disabled = false;
    showNotice(errorText(failure), 'error');
    return;
  }
  // A notice that the system replaced meanwhile stays.
  if (state.recoveryNotice !== shown) return;
  state.recoveryNotice = null;
  for (const panel of document.querySelectorAll('[data-recovery-notice]')) panel.remove();
}

function onClick(event) {
  const control = event.target instanceof Element ? event.target.closest('button') : null;
  if (!control || control.closest('dialog')) return;
  if (control.id === 'global-create' || control.hasAttribute('data-create-worker')) {
    navigate('create');
  } else if (control.dataset.route) {
    navigate(control.dataset.route);
  } else if (control.hasAttribute('data-retry')) {
    repeatNavigation();
  } else if (control.hasAttribute('data-dismiss-recovery-notice')) {
    dismissRecoveryNotice(control);
  }
}

// A press on a drag region (the brand and the top bar, outside their controls) moves
// the window as a press on its title bar would. A refused drag changes nothing.
function onPointerDown(event) {
  if (event.button !== 0 || !(event.target instanceof Element)) return;
  const region = event.target.closest('[data-drag-region]');
  if (!region || event.target.closest('button, a, input, select, textarea')) return;
  call('start_root_dragging').catch(() => {});
}

function openTask() {
  return state.route === 'worker' ? (state.routeOptions.id ?? null) : null;
}

function subscribeToEvents() {
  listen('tovik-refresh', (payload) => {
    const workerId = payload?.workerId;
    if (typeof workerId === 'string' && workerId !== '' && workerId !== openTask()) {
      navigate('worker', { id: workerId, tab: 'task' });
    } else {
      repeatNavigation();
    }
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

async function boot() {
  let answers;
  try {
    answers = await Promise.all([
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
  const [profiles, introduction, developer, capabilities, contracts, stepTypes, catalog] = answers;
  state.profiles = Array.isArray(profiles) ? profiles : [];
  state.capabilities = Array.isArray(capabilities) ? capabilities : [];
  state.actionContracts = Array.isArray(contracts) ? contracts : [];
  state.planStepTypes = Array.isArray(stepTypes) ? stepTypes : [];
  state.nodeCatalog = catalog;
  state.introductionSeen = introduction === true;
  state.developerMode = developer === true;

  try {
    state.recoveryNotice = noticeFromAnswer(await call('get_recovery_notice'));
  } catch {
    state.recoveryNotice = null;
  }

  document.getElementById('app-shell').hidden = false;
  document.getElementById('boot-fallback').hidden = true;
  await navigate('home');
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
document.addEventListener('mousedown', onPointerDown);
boot();
