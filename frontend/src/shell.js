// The frame every view plugs into: the navigation state, the table of routes, the controls
// of the one delegated click listener, the task page's tabs and panels and the Settings
// sections, and navigation between the views. Views register here: main.js calls the
// register function of each view with the command function, and a few small modules
// register when they load. A view keeps its own data; data that several views read lives
// in a module of its own (catalogue.js, known-tasks.js, open-task.js, preferences.js).

import { errorText } from './bridge.js';
import { escapeHtml } from './format.js';
import { focusKey } from './focus-key.js';
import { showNotice } from './notice.js';

// Where the page is: the route shown and its options, and how far navigation has gone.
export const state = {
  route: 'home',
  routeOptions: {},
  // Raised by one on every navigation; an answer is applied only while it is unchanged.
  navigationRevision: 0,
  lastNavigation: null,
  loading: false,
};

export function isCurrent(revision) {
  return revision === state.navigationRevision;
}

// The task open on the task page, or null on any other view.
export function openTaskId() {
  return state.route === 'worker' ? (state.routeOptions.id ?? null) : null;
}

const routes = new Map();

// The views not loaded at start register when this settles (see views-on-demand.js).
let loadLaterViews = async () => {};

export function setViewLoader(load) {
  loadLaterViews = load;
}

// Registers the view of `route`. `load(options, context)` reads what the view needs and
// answers it (it may throw; the failure is shown as the view's failure); `render(data,
// options)` answers the view's markup, which the frame puts into `#page`; `afterRender`
// (optional) runs once the markup is in place, for focus or follow-up reads. `context`
// carries the navigation revision and the overview handed to `navigate`.
export function registerRoute(route, view) {
  routes.set(route, view);
}

const extraReads = new Map();

// Adds a read to a route's view, for an area whose data a view shows beside its own
// (the pending questions on Home, for one). The view finds the answer in its data under
// `reads[key]`; a failed read fails the view as its own reads do.
export function addRouteRead(route, key, read) {
  const reads = extraReads.get(route) ?? [];
  reads.push({ key, read });
  extraReads.set(route, reads);
}

async function loadView(view, route, options, context) {
  const reads = extraReads.get(route) ?? [];
  const [data, ...answers] = await Promise.all([
    view.load(options, context),
    ...reads.map(({ read }) => read(options)),
  ]);
  const result = data ?? {};
  result.reads = Object.fromEntries(reads.map(({ key }, i) => [key, answers[i]]));
  return result;
}

const controls = [];

// Registers the handler of the buttons (and cards) that carry `attribute`: the page's
// one click listener calls `handler(control, event)` for the nearest such element. The
// first registered attribute that the control carries wins.
export function onControl(attribute, handler) {
  controls.push({ attribute, handler });
}

// The control of a click: the registered handler of the nearest element carrying one of
// the registered attributes, outside dialogs (dialogs listen for themselves).
export function dispatchControl(event) {
  if (!(event.target instanceof Element)) return false;
  for (const { attribute, handler } of controls) {
    const control = event.target.closest(`[${attribute}]`);
    if (!control || control.closest('dialog')) continue;
    if (control.matches(':disabled')) return true;
    handler(control, event);
    return true;
  }
  return false;
}

// Runs the registered handler of `control` itself: a dialog that hands one of its buttons
// to the page (having closed first) calls this, since the page's listener leaves dialogs
// alone. False when no handler is registered for it.
export function runControl(control) {
  const found = controls.find(({ attribute }) => control.hasAttribute(attribute));
  if (!found || control.matches(':disabled')) return false;
  found.handler(control);
  return true;
}

const taskTabs = [];
const taskPanels = { task: [], runs: [] };

// Adds a tab to the task page after the built-in ones. `visible(detail)` says whether the
// open task shows it; `render(detail)` answers the tab's markup.
export function registerTaskTab(id, { label, visible = () => true, render }) {
  taskTabs.push({ id, label, visible, render });
}

export function taskTabsFor(detail) {
  return taskTabs.filter((tab) => tab.visible(detail));
}

// Adds a panel to the Task tab (`task`) or to the Runs tab (`runs`) of the task page.
// Panels are drawn in ascending `order` (the built-in ones use multiples of 100: the
// readiness panel 100, the question review 200, the plan map 900; the Runs tab's
// schedule history 100). `render(detail, openTask)` answers markup ('' for none); the
// second argument is the open task's record of open-task.js (its chosen run, for one).
export function registerTaskPanel(tab, { id, order, render }) {
  const panels = taskPanels[tab];
  if (!panels) throw new Error(`The task page has no tab ${tab}.`);
  panels.push({ id, order, render });
  panels.sort((a, b) => a.order - b.order);
}

export function taskPanelsOf(tab) {
  return taskPanels[tab] ?? [];
}

const settingsSections = [];

// Adds a section to Settings, in ascending `order` (websites 100, AI accounts 200,
// social publishing 300, the marketplace account 400, privacy and advanced 500).
// `load()` (optional) reads what the section shows when Settings opens; `render(data)`
// (optional) answers its markup; `mount(element, data)` (optional) runs once the section's
// element is in the page, for a panel that draws and listens for itself; `summary(data)`
// (optional) answers the line the Settings landing shows under its title. A section whose
// read fails shows the failure text in its place and the others stay.
export function registerSettingsSection(id, { title, order, load, render = () => '', mount, summary }) {
  settingsSections.push({ id, title, order, load, render, mount, summary: summary ?? pendingSummaries.get(id) });
  settingsSections.sort((a, b) => a.order - b.order);
}

const pendingSummaries = new Map();

// Gives a section registered elsewhere (now or later) its landing summary.
export function setSettingsSummary(id, summary) {
  pendingSummaries.set(id, summary);
  const section = settingsSections.find((entry) => entry.id === id);
  if (section) section.summary = summary;
}

export function settingsSectionList() {
  return settingsSections;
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

// The task count slot of the navigation stays empty and hidden; its accessible name
// says how many tasks there are.
export function showTaskCount(workers) {
  const slot = document.getElementById('nav-worker-count');
  if (slot && Array.isArray(workers)) slot.setAttribute('aria-label', `${workers.length} tasks in total`);
}

// The frame of a view's markup; tests and the shell find the shown view by `data-view`.
export function viewFrame(route, content = '') {
  return `<section class="page" data-view="${escapeHtml(route)}">${content}</section>`;
}

const noReads = async () => ({});

function viewFor(route) {
  return routes.get(route) ?? { load: noReads, render: () => viewFrame(route) };
}

function viewFailure(route, text, options) {
  const returns = [];
  if (options.campaignReturn) {
    returns.push('<button type="button" class="btn btn-secondary" data-campaign-return>Back to campaign run</button>');
  }
  if (options.historyReturn) {
    returns.push('<button type="button" class="btn btn-secondary" data-route="updates">Back to findings</button>');
  }
  return viewFrame(
    route,
    `<div class="empty-state view-failure" role="alert">
  <h2 class="section-title">Tovik could not load this view</h2>
  <p class="section-note">${escapeHtml(text)}</p>
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-retry>Try again</button>${returns.join('')}
  </div>
</div>`,
  );
}

// Guards that may hold a navigation back (an open plan editor, for one). Each answers
// true to let the navigation go on; the first refusal stops it.
const leaveGuards = [];

export function addLeaveGuard(guard) {
  leaveGuards.push(guard);
}

// Shows `route`. Resolves once the view is drawn, or once a later navigation has taken
// over (the earlier answers are then dropped). `overview`, when given, is an overview
// already read that the view uses instead of reading it again; `before`, when given, is a
// promise that settles before the view is drawn; `beforeDraw`, when given, runs just before
// the view's markup goes in (the start-up shows the frame there, so that the frame and its
// first view are laid out once).
export async function navigate(route, options = {}, { overview = null, before = null, beforeDraw = null } = {}) {
  const target = routeAliases[route] ?? route;
  if (!routes.has(target)) await loadLaterViews();
  for (const guard of leaveGuards) {
    if (!(await guard(target, options))) return;
  }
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
  let data;
  let failed = false;
  try {
    [data] = await Promise.all([loadView(view, target, options, { revision, overview }), before]);
    if (!isCurrent(revision)) return;
    markup = view.render(data, options);
  } catch (failure) {
    if (!isCurrent(revision)) return;
    failed = true;
    markup = viewFailure(target, errorText(failure), options);
  }
  state.loading = false;
  beforeDraw?.();
  page.innerHTML = markup;
  page.scrollTop = 0;
  const focusTarget = options.focusTarget ? document.getElementById(options.focusTarget) : null;
  (focusTarget ?? page).focus({ preventScroll: true });
  if (!failed && view.afterRender) view.afterRender(data, options, { revision });
}

// Keeps a choice the person made within the shown view (the task page's tab) as an option
// of its navigation, so a redraw and a repeat of the navigation show the view as it was left.
export function setRouteOption(key, value) {
  state.routeOptions[key] = value;
  if (state.lastNavigation) state.lastNavigation.options[key] = value;
}

export function repeatNavigation() {
  const last = state.lastNavigation ?? { route: 'home', options: {} };
  return navigate(last.route, last.options);
}

// Redraws the current view from `data` without reading again (after a change that the
// view applied to its own state).
export function redraw(data) {
  const view = viewFor(state.route);
  const page = document.getElementById('page');
  const scroll = page.scrollTop;
  // The control the person is on is drawn anew: the focus goes back to it, and it stays
  // where it stood on the screen, though what is drawn above it changed.
  const active = document.activeElement;
  const focused = page.contains(active) ? focusKey(active, /^(id|data-.+)$/) : null;
  const stood = focused ? active.getBoundingClientRect().top : 0;
  page.innerHTML = view.render(data, state.routeOptions);
  page.scrollTop = scroll;
  if (view.afterRender) view.afterRender(data, state.routeOptions, { revision: state.navigationRevision });
  const again = focused && !page.contains(document.activeElement) ? page.querySelector(focused) : null;
  if (again) {
    again.focus({ preventScroll: true });
    page.scrollTop += again.getBoundingClientRect().top - stood;
  }
}

// Runs a view's command and shows its failure as an error notice; answers the command's
// answer, or undefined after a failure.
export async function withErrorNotice(work) {
  try {
    return await work();
  } catch (failure) {
    showNotice(errorText(failure), 'error');
    return undefined;
  }
}
