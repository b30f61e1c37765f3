// The task page (route `worker`): the header with the task's state, schedule and primary
// action, the options menu, the delayed-start notice and the tabs. The Task tab and the
// Runs tab are lists of panels that areas add with registerTaskPanel; other tabs come
// from registerTaskTab. The open task's record, tab and chosen run are kept in
// open-task.js, where the panels and dialogs of the open task find them.

import { errorText } from '../bridge.js';
import { confirmDialog } from '../dialogs.js';
import { escapeHtml, formatDate, scheduleLabel } from '../format.js';
import { icon } from '../icons.js';
import { careerSetupAction } from '../jobs/career-library.js';
import { knownTasks } from '../known-tasks.js';
import { isolatedCheckDetails } from '../marketplace/marketplace-evidence.js';
import { showNotice } from '../notice.js';
import { openTask, shownTaskData, withKnownRuns, withLinkedRun } from '../open-task.js';
import { registerListRefresh, registerStoredRefresh } from '../runs/list-refresh.js';
import { failedStepTitle } from '../runs/run-graph.js';
import { taskReadinessSummary } from '../runs/run-words.js';
import {
  isCurrent,
  navigate,
  onControl,
  openTaskId,
  redraw,
  registerRoute,
  registerTaskPanel,
  setRouteOption,
  state,
  taskPanelsOf,
  taskTabsFor,
  viewFrame,
} from '../shell.js';
import { focusTaskQuestion } from '../questions/question-updates.js';
import { taskTemplateKind } from '../task-identity.js';
import { rentalAlertStep } from '../listings/rental-alerts.js';
import { retryTimeText, taskIcon, taskState } from './task-status.js';
import { catalogue } from '../catalogue.js';
import { unavailableStages } from './creator-recipe.js';

function scheduleButtonText(worker) {
  if (worker.status === 'active' && worker.nextRunAt) return `Next run · ${formatDate(worker.nextRunAt)}`;
  if (worker.scheduleType === 'manual') return 'Set a schedule';
  // A failed run takes a scheduled task's next run away until the person has looked at
  // it; the schedule's wording alone would promise a run that is not due.
  if ((worker.status === 'needs_attention' || worker.status === 'failed') && !worker.nextRunAt) {
    return 'Waits for your review before its next run';
  }
  return scheduleLabel(worker.scheduleType, worker.scheduleConfig);
}

function waitsForReview(request) {
  return (request.status === 'open' || request.status === 'answered') && !request.dismissed;
}

function openQuestion(detail) {
  return (detail.informationRequests ?? []).find(waitsForReview);
}

// A draft made from an idea whose recipe is not ready: its availability label and the
// summaries of the parts that are not available yet (as its review said before it was
// saved), else null. Its saved steps only open and read its pages, so the page offers no
// run or activation that would pass for the responsibility.
function plannedParts(detail) {
  let recipe = null;
  try {
    recipe = JSON.parse(detail.recipeJson ?? 'null');
  } catch {
    return null;
  }
  const label = { planned: 'Planned', requires_setup: 'Requires setup' }[recipe?.availabilityState];
  if (!label || detail.worker.status !== 'draft') return null;
  const parts = unavailableStages(Array.isArray(recipe.stages) ? recipe.stages : [], catalogue.capabilities).map((stage) => stage.summary);
  return parts.length > 0 ? { label, parts } : null;
}

function plannedNotice(detail) {
  const planned = plannedParts(detail);
  if (!planned) return '';
  return `<section class="alert" data-planned-parts aria-label="Parts not available yet">
  <p><strong>${planned.label}</strong> Some parts are not available yet: ${escapeHtml(planned.parts.join('; '))}. Tovik keeps this responsibility as a draft and offers no run until they are.</p>
</section>`;
}

// Whether a job task's plan has an enabled step that prepares résumés or cover letters:
// only such a draft is activated from its header.
const documentSteps = new Set(['prepare_tailored_resumes', 'prepare_tailored_cover_letters']);
function preparesDocuments(detail) {
  return (detail.steps ?? []).some((step) => step.isEnabled !== false && documentSteps.has(step.stepType));
}

// The first action that applies to the task, as a button.
function primaryAction(detail) {
  const worker = detail.worker;
  const id = escapeHtml(worker.id);
  if (openQuestion(detail)) {
    return '<button type="button" class="btn btn-primary" data-task-detail-tab="task" data-focus-questions>Review question</button>';
  }
  const local = detail.localExecution;
  if (local && ['running', 'paused', 'waiting', 'failed'].includes(local.status)) {
    return `<button type="button" class="btn btn-primary" data-task-detail-tab="runs" data-run-id="${escapeHtml(local.runId)}">View current run</button>`;
  }
  const run = worker.currentRun;
  if (run) {
    const label = run.pendingBrowserApproval ? 'Review next action' : 'View current run';
    return run.browserProfileId
      ? `<button type="button" class="btn btn-primary" data-open-browser="${id}" data-active-run="${escapeHtml(run.id)}">${label}</button>`
      : `<button type="button" class="btn btn-primary" data-task-detail-tab="runs" data-run-id="${escapeHtml(run.id)}">${label}</button>`;
  }
  const careerSetup = careerSetupAction(detail);
  if (careerSetup) return careerSetup;
  const setupStep = detail.readiness?.setupSteps?.[0];
  if (setupStep) {
    return `<button type="button" class="btn btn-primary" data-setup-step="${escapeHtml(setupStep.id)}">Set up step</button>`;
  }
  if (worker.status === 'draft' && taskTemplateKind(worker) === 'jobs' && preparesDocuments(detail)) {
    return `<button type="button" class="btn btn-primary" data-toggle-worker="${id}" data-status="active">Activate task</button>`;
  }
  const lastRun = detail.runs?.[0];
  if (lastRun && lastRun.status === 'failed' && lastRun.runtimeKind !== 'local') {
    return `<button type="button" class="btn btn-primary" data-review-worker-run="${escapeHtml(lastRun.id)}" data-run-owner="${id}">Review failed run</button>`;
  }
  if (plannedParts(detail)) return '';
  if (worker.scheduleDelay) {
    return `<button type="button" class="btn btn-secondary" data-run-worker="${id}" title="Start an extra manual run. The scheduled occurrence will still be due.">Run once separately</button>`;
  }
  const label = worker.status === 'paused' ? 'Run once' : 'Do this now';
  const hint = worker.status === 'paused' ? ' title="Run once. Your schedule stays unchanged."' : '';
  return `<button type="button" class="btn btn-primary" data-run-worker="${id}"${hint}>${label}</button>`;
}

function statusToggle(detail) {
  const worker = detail.worker;
  const id = escapeHtml(worker.id);
  if (plannedParts(detail)) return '';
  if (worker.status === 'draft') return `<button type="button" role="menuitem" data-toggle-worker="${id}" data-status="active">Activate task</button>`;
  if (worker.status === 'paused') return `<button type="button" role="menuitem" data-toggle-worker="${id}" data-status="active">Resume task</button>`;
  return `<button type="button" role="menuitem" data-toggle-worker="${id}" data-status="paused">Pause task</button>`;
}

const libraryWhileEditing = 'Finish editing the task before saving a library version.';

// A publisher's task is released from the marketplace, never saved as a library version;
// while its plan is being edited the applied plan is not what the person sees.
function librarySaveItem(detail, editing) {
  if (detail.publisherOwned) return '';
  const hold = editing ? ` disabled title="${libraryWhileEditing}"` : '';
  return `<button type="button" role="menuitem" data-library-source-open="${escapeHtml(detail.worker.id)}"${hold}>Save or share a library version</button>`;
}

function optionsMenu(detail, editing) {
  const worker = detail.worker;
  const id = escapeHtml(worker.id);
  const local = detail.readiness?.executionKind === 'local';
  return `<details class="options-menu">
  <summary class="btn btn-secondary" aria-label="Task options">•••</summary>
  <div class="menu-list" role="menu">
    <button type="button" role="menuitem" data-edit-worker="${id}">Schedule and setup</button>
    ${local ? '' : `<button type="button" role="menuitem" data-open-browser="${id}">Open task browser</button>`}
    <button type="button" role="menuitem" data-task-callable-open="${id}">Reusable versions</button>
    ${librarySaveItem(detail, editing)}
    ${detail.websitePermissions?.applicable ? `<button type="button" role="menuitem" data-website-permissions-open="${id}">Website permissions</button>` : ''}
    ${statusToggle(detail)}
    <button type="button" role="menuitem" class="danger" data-delete-worker="${id}">Delete task</button>
  </div>
</details>`;
}

// Answers the id of the task whose plan is being edited, else null (set by registerTaskPage).
let editingTaskId = () => null;

// A task whose provided items take rental alerts shows them from its header.
function rentalAlertsButton(detail) {
  return rentalAlertStep(detail) ? '<button type="button" class="btn btn-secondary" data-show-rental-alerts>Rental alerts</button>' : '';
}

function headActions(detail) {
  const editing = editingTaskId() === detail.worker.id;
  return `<div class="task-head-actions" data-task-actions>${primaryAction(detail)}${rentalAlertsButton(detail)}${optionsMenu(detail, editing)}</div>`;
}

function delayedStartNotice(worker, now = Date.now()) {
  const delay = worker.scheduleDelay;
  if (!delay) return '<div data-delayed-start></div>';
  const slot = `data-worker="${escapeHtml(worker.id)}" data-scheduled-for="${escapeHtml(worker.nextRunAt ?? '')}" data-retry-at="${escapeHtml(delay.retryAt)}"`;
  const retry =
    Number(delay.retryAt) > now
      ? `<button type="button" class="btn btn-secondary" data-resolve-schedule="retry" ${slot}>Retry scheduled start</button>`
      : '';
  return `<div data-delayed-start><section class="alert delayed-start" aria-label="Scheduled start delayed">
  <p>${escapeHtml(delay.advice)}</p>
  <p>Scheduled for ${escapeHtml(formatDate(worker.nextRunAt))} · ${escapeHtml(retryTimeText(delay.retryAt, now))}</p>
  <div class="section-actions">${retry}<button type="button" class="btn btn-secondary" data-resolve-schedule="skip" ${slot}>Skip this occurrence</button></div>
</section></div>`;
}

function failedRunNotice(detail) {
  const lastRun = detail.runs?.[0];
  if (!lastRun || lastRun.status !== 'failed' || detail.worker.currentRun) return '';
  const stoppedAt = failedStepTitle(detail, lastRun);
  const heading = stoppedAt ? `Stopped at ${stoppedAt}` : 'The last run stopped';
  const reopen =
    lastRun.failedBrowserProfileId && lastRun.failedBrowserProfileId === detail.worker.browserProfileId
      ? `<button type="button" class="btn btn-secondary" data-open-browser="${escapeHtml(detail.worker.id)}" data-failed-run="${escapeHtml(lastRun.id)}">Open failed run in browser</button>`
      : '';
  return `<section class="alert failed-run" aria-labelledby="failed-run-title">
  <h2 class="section-title" id="failed-run-title">${escapeHtml(heading)}</h2>
  <p>${escapeHtml(lastRun.errorSummary || 'Open the run to review its recorded steps.')}</p>
  <div class="section-actions">${reopen}<button type="button" class="btn btn-secondary" data-run-worker="${escapeHtml(detail.worker.id)}">Start a new run</button></div>
</section>`;
}

const readinessCounts = [
  ['completed', 'All steps completed'],
  ['completedWithTargetRepair', 'Of these, needed a target repair'],
  ['partial', 'Completed without full step evidence'],
  ['failed', 'Failed'],
  ['cancelled', 'Stopped'],
  ['inProgress', 'In progress or waiting'],
];

function issueText(issue) {
  return typeof issue === 'string' ? issue : (issue?.message ?? '');
}

function readinessPanel(detail) {
  const readiness = detail.readiness;
  if (!readiness) return '';
  const headline = taskReadinessSummary(readiness);
  const issues = (readiness.issues ?? []).map((issue) => `<li>${escapeHtml(issueText(issue))}</li>`).join('');
  const counts = readinessCounts
    .map(([key, label]) => `<li><span>${label}</span> <strong>${escapeHtml(readiness[key] ?? 0)}</strong></li>`)
    .join('');
  const setup = (readiness.setupSteps ?? [])
    .map((step) => `<button type="button" class="btn btn-secondary" data-setup-step="${escapeHtml(step.id)}">Set up ${escapeHtml(step.title)}</button>`)
    .join('');
  return `<details class="readiness-panel">
  <summary><span class="readiness-headline">${icon(headline.icon)}${escapeHtml(headline.text)}</span> · Version ${escapeHtml(readiness.planVersion ?? '')}</summary>
  <p class="section-note">Evidence belongs to this saved task version. Setup checks do not prove website access or the quality of results.</p>
  ${readiness.createsBrowserProfile ? '<p class="section-note">A browser profile will be created on the first run.</p>' : ''}
  ${issues ? `<ul class="readiness-issues">${issues}</ul>` : ''}
  <ul class="readiness-counts">${counts}</ul>
  <p class="section-note">Latest ${escapeHtml(readiness.liveRuns ?? 0)} live runs, up to ${escapeHtml(readiness.windowLimit ?? 0)} · ${escapeHtml(readiness.completedTests ?? 0)} completed isolated test runs, counted separately</p>
  ${isolatedCheckDetails(readiness.isolatedTests, detail.worker.id, escapeHtml)}
  <div class="section-actions">${setup}${detail.websitePermissions?.applicable ? `<button type="button" class="btn btn-secondary" data-website-permissions-open="${escapeHtml(detail.worker.id)}">Review website permissions</button>` : ''}<button type="button" class="btn btn-secondary" data-task-detail-tab="runs">Review runs</button><button type="button" class="btn btn-secondary" data-edit-worker="${escapeHtml(detail.worker.id)}">Review task setup</button></div>
</details>`;
}

function scheduleEventLine(event) {
  let line = `${escapeHtml(event.message)} · ${escapeHtml(formatDate(event.createdAt))}`;
  if (event.scheduledFor) line += ` · Scheduled for ${escapeHtml(formatDate(event.scheduledFor))}`;
  if (event.eventType === 'scheduled_start_skipped' && !event.nextRunAt) line += ' · No further run was scheduled';
  else if (event.nextRunAt) line += ` · Next run ${escapeHtml(formatDate(event.nextRunAt))}`;
  return `<li>${line}</li>`;
}

const builtInTabs = [
  { id: 'task', label: 'Task' },
  { id: 'runs', label: 'Runs' },
];

function tabsOf(detail) {
  const [task, runs] = builtInTabs;
  return [task, ...taskTabsFor(detail), runs];
}

function tabBody(tab, detail) {
  if (tab.render) return tab.render(detail);
  return taskPanelsOf(tab.id)
    .map((panel) => panel.render(detail, openTask))
    .join('\n');
}

function renderTask({ detail, workers, messageDrafts }) {
  openTask.detail = detail;
  // A redraw from data already held brings no drafts of its own and keeps those read.
  if (messageDrafts) openTask.messageDrafts = messageDrafts;
  knownTasks.workers = workers;
  const worker = detail.worker;
  const tabs = tabsOf(detail);
  // A task opens on its Task tab unless the navigation names another; the tab chosen on the
  // page is kept as an option of the navigation (setRouteOption).
  const wanted = state.routeOptions.tab ?? 'task';
  const current = tabs.find((tab) => tab.id === wanted) ?? tabs[0];
  openTask.tab = current.id;
  const status = taskState(worker, { overview: knownTasks.overview, detail });
  const short = plannedParts(detail)?.label ?? status.short;
  const tabButtons = tabs
    .map(
      (tab) =>
        `<button type="button" role="tab" id="task-tab-${tab.id}" class="tab" data-task-detail-tab="${tab.id}" aria-selected="${tab.id === current.id}" aria-controls="task-tab-panel" tabindex="${tab.id === current.id ? 0 : -1}">${escapeHtml(tab.label)}</button>`,
    )
    .join('');
  return viewFrame(
    'worker',
    `<button type="button" class="link-button" data-route="tasks">← All tasks</button>
<header class="task-head">
  <span class="task-head-icon">${icon(taskIcon(worker))}</span>
  <div class="task-head-words">
    <p class="task-short-status" data-short-status>${escapeHtml(short)}</p>
    <h1 class="page-title">${escapeHtml(worker.name)}</h1>
    <p class="page-lede">${escapeHtml(worker.purpose)}</p>
    <button type="button" class="link-button" data-edit-worker="${escapeHtml(worker.id)}">${escapeHtml(scheduleButtonText(worker))}</button>
  </div>
  ${headActions(detail)}
</header>
${delayedStartNotice(worker)}
${plannedNotice(detail)}
<div class="tabs" role="tablist" aria-label="Task sections">${tabButtons}</div>
<div class="tab-panel" id="task-tab-panel" role="tabpanel" aria-labelledby="task-tab-${current.id}">
${tabBody(current, detail)}
</div>`,
  );
}

// Registers the task page with the shell: the route `worker`, its built-in panels, its
// tabs and controls, and the refresh of the delayed-start notice when the schedule
// changes. `call` (command, args) answers the command's value or rejects with its error;
// `forgetTask(id)` runs once task `id` has been deleted, before the task list opens.
export function registerTaskPage(call, { forgetTask, editingTaskId: editing = () => null }) {
  editingTaskId = editing;
  async function loadTask(options) {
    if (!options.id) throw new Error('Choose a task to open.');
    const [detail, messageDrafts, workers] = await Promise.all([
      call('get_worker', { id: options.id }).then((found) => withLinkedRun(call, found, options.runId)),
      call('list_message_drafts', { workerId: options.id }),
      knownTasks.workers.length > 0 ? Promise.resolve(knownTasks.workers) : call('list_workers', { status: null }),
    ]);
    return { detail, messageDrafts: Array.isArray(messageDrafts) ? messageDrafts : [], workers: Array.isArray(workers) ? workers : [] };
  }

  // Whether each task's schedule history is open, as the user chose it, for the page's life.
  const scheduleHistoryOpen = new Map();

  // Without schedule events there is nothing to open: only the place a refresh draws the
  // section into stays.
  function scheduleHistory(detail) {
    const events = detail.scheduleHistory ?? [];
    if (events.length === 0) return '<div data-schedule-history></div>';
    const id = detail.worker.id;
    const open = scheduleHistoryOpen.get(id) ?? (detail.runs ?? []).length === 0;
    return `<section class="schedule-history" data-schedule-history aria-labelledby="schedule-history-title">
  <h2 class="section-title" id="schedule-history-title">
    <button type="button" class="disclosure-button" data-toggle-schedule-history="${escapeHtml(id)}" aria-expanded="${open}">Recent schedule activity</button>
  </h2>
  ${open ? `<ul class="schedule-events">${events.map(scheduleEventLine).join('')}</ul>` : ''}
</section>`;
  }

  registerTaskPanel('task', { id: 'failed-run', order: 150, render: failedRunNotice });
  registerTaskPanel('task', { id: 'readiness', order: 100, render: readinessPanel });
  registerTaskPanel('runs', { id: 'schedule-history', order: 100, render: scheduleHistory });

  // A task opened at a question (from Home or Updates) puts the focus in that question's
  // answer, once per navigation: later redraws of the same visit leave the focus where the
  // person moved it. A question that no longer waits is said so.
  let focusedForRevision = null;
  function afterTaskDrawn({ detail }, options, { revision }) {
    if (!options.questionId || focusedForRevision === revision) return;
    focusedForRevision = revision;
    const waiting = (detail.informationRequests ?? []).some(
      (request) => request.id === options.questionId && waitsForReview(request),
    );
    if (!waiting) {
      showNotice('That question is no longer waiting for review.', 'neutral');
      return;
    }
    if (openTask.tab === 'task') focusTaskQuestion(document.getElementById('page'), options.questionId);
  }

  registerRoute('worker', { load: loadTask, render: renderTask, afterRender: afterTaskDrawn });

  onControl('data-task-detail-tab', (control) => {
    const data = shownTaskData();
    if (!data) return;
    setRouteOption('tab', control.dataset.taskDetailTab);
    if (control.dataset.runId) openTask.selectedRunId = control.dataset.runId;
    redraw(data);
    document.getElementById(`task-tab-${openTask.tab}`)?.focus();
  });

  // The task's tabs follow the tab pattern: only the chosen tab is in the Tab order, and
  // the arrow keys, Home and End choose another.
  document.addEventListener('keydown', (event) => {
    const tab = event.target instanceof Element ? event.target.closest('[role="tab"][data-task-detail-tab]') : null;
    if (!tab || !['ArrowLeft', 'ArrowRight', 'Home', 'End'].includes(event.key)) return;
    const tabs = [...tab.closest('[role="tablist"]').querySelectorAll('[role="tab"]')];
    const at = tabs.indexOf(tab);
    const next = { ArrowLeft: at - 1, ArrowRight: at + 1, Home: 0, End: tabs.length - 1 }[event.key];
    event.preventDefault();
    tabs[(next + tabs.length) % tabs.length].click();
  });

  // "Rental alerts" shows the task's alerts on the Task tab, ready to add one.
  onControl('data-show-rental-alerts', () => {
    const data = shownTaskData();
    if (!data) return;
    if (openTask.tab !== 'task') {
      setRouteOption('tab', 'task');
      redraw(data);
    }
    const panel = document.querySelector('[data-rental-alerts]');
    panel?.scrollIntoView({ block: 'start' });
    panel?.querySelector('[data-add-rental-alert]')?.focus({ preventScroll: true });
  });

  onControl('data-toggle-schedule-history', (control) => {
    const data = shownTaskData();
    if (!data) return;
    const id = control.dataset.toggleScheduleHistory;
    scheduleHistoryOpen.set(id, control.getAttribute('aria-expanded') !== 'true');
    redraw(data);
    document.querySelector(`[data-toggle-schedule-history="${CSS.escape(id)}"]`)?.focus();
  });

  onControl('data-review-worker-run', (control) =>
    navigate('worker', { id: control.dataset.runOwner, tab: 'runs', runId: control.dataset.reviewWorkerRun }),
  );

  onControl('data-toggle-worker', async (control) => {
    const status = control.dataset.status;
    control.disabled = true;
    try {
      await call('set_worker_status', { id: control.dataset.toggleWorker, status });
    } catch (failure) {
      control.disabled = false;
      showNotice(errorText(failure), 'error');
      return;
    }
    showNotice(status === 'paused' ? 'Task paused.' : 'Task is active.');
    navigate(state.route, state.routeOptions);
  });

  onControl('data-delete-worker', async (control) => {
    const id = control.dataset.deleteWorker;
    const confirmed = await confirmDialog({
      title: 'Delete this task?',
      body: 'Its local history and saved updates are removed from this device. This cannot be undone.',
      confirmLabel: 'Delete task',
      tone: 'danger',
      opener: control.closest('details')?.querySelector('summary') ?? control,
    });
    if (!confirmed) return;
    try {
      await call('delete_worker', { id });
    } catch (failure) {
      showNotice(errorText(failure), 'error');
      return;
    }
    forgetTask(id);
    knownTasks.workers = knownTasks.workers.filter((worker) => worker.id !== id);
    showNotice('Task deleted.');
    navigate('tasks');
  });

  const pendingResolutions = new Set();

  onControl('data-resolve-schedule', async (control) => {
    const data = shownTaskData();
    const workerId = control.dataset.worker;
    const worker = data?.detail.worker;
    const scheduledFor = Number(control.dataset.scheduledFor);
    const retryAt = Number(control.dataset.retryAt);
    // Act only on the occurrence that the page still shows.
    if (!worker || worker.id !== workerId || pendingResolutions.has(workerId)) return;
    if (Number(worker.nextRunAt) !== scheduledFor || Number(worker.scheduleDelay?.retryAt) !== retryAt) return;
    const action = control.dataset.resolveSchedule;
    const revision = state.navigationRevision;
    if (action === 'skip') {
      const once = worker.scheduleType === 'once';
      const confirmed = await confirmDialog({
        title: 'Skip this scheduled start?',
        body: `Skip “${worker.name}” for ${formatDate(scheduledFor)}. ${once ? 'This was its only scheduled run.' : 'The task will next run at its next future scheduled time.'}`,
        confirmLabel: 'Skip occurrence',
        opener: control,
      });
      if (!confirmed || !isCurrent(revision)) return;
      const now = shownTaskData()?.detail.worker;
      if (Number(now?.nextRunAt) !== scheduledFor || Number(now?.scheduleDelay?.retryAt) !== retryAt) {
        showNotice('The scheduled start changed while you were reviewing it.', 'neutral');
        return;
      }
    }
    pendingResolutions.add(workerId);
    for (const button of document.querySelectorAll('[data-resolve-schedule]')) button.disabled = true;
    try {
      const changed = await call('resolve_delayed_worker_start', { workerId, scheduledFor, retryAt, action });
      if (changed === false) showNotice('The scheduler already updated this occurrence.', 'neutral');
      else showNotice(action === 'retry' ? 'Retry requested for the next scheduler check.' : 'Scheduled occurrence skipped.');
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    } finally {
      pendingResolutions.delete(workerId);
    }
    if (!isCurrent(revision) || openTaskId() !== workerId) return;
    await refreshScheduledStart(workerId, () => isCurrent(revision));
    const again = document.querySelector(`[data-resolve-schedule="${action}"]`);
    (again ?? document.querySelector('[data-task-actions] button'))?.focus();
  });

  // Replaces only the delayed-start notice, the short status, the primary action and the
  // schedule history of the open task, so an open form keeps the rest of the page.
  // Applied only while `applies()` answers true.
  async function refreshScheduledStart(workerId, applies) {
    let detail;
    try {
      detail = await call('get_worker', { id: workerId });
    } catch {
      return;
    }
    if (!applies() || openTaskId() !== workerId) return;
    openTask.detail = withKnownRuns(detail);
    const replace = (selector, markup) => {
      const old = document.querySelector(selector);
      if (!old) return;
      const holder = document.createElement('div');
      holder.innerHTML = markup;
      if (holder.firstElementChild) old.replaceWith(holder.firstElementChild);
    };
    replace('[data-delayed-start]', delayedStartNotice(detail.worker));
    const status = document.querySelector('[data-short-status]');
    if (status) status.textContent = taskState(detail.worker, { overview: knownTasks.overview, detail }).short;
    replace('[data-task-actions]', headActions(detail));
    if (document.querySelector('[data-schedule-history]')) replace('[data-schedule-history]', scheduleHistory(detail));
  }

  registerListRefresh('worker', {
    scheduledStarts: async (ids, applies) => {
      const open = openTaskId();
      if (open && ids.includes(open)) await refreshScheduledStart(open, applies);
    },
  });

  // A change another process made redraws the open task when its record or runs changed.
  // The evidence the Runs tab merged into the detail (its selected run's steps) is left
  // out of the comparison: a fresh detail lacks it until it is read again.
  const shownState = (detail) =>
    JSON.stringify({ ...detail, stepRuns: undefined, stepAttempts: undefined, results: undefined, taskCalls: undefined });
  registerStoredRefresh('worker', async (applies) => {
    const workerId = openTaskId();
    if (!workerId) return;
    const detail = await call('get_worker', { id: workerId });
    if (!applies() || openTaskId() !== workerId || detail?.worker?.id !== workerId) return;
    const merged = withKnownRuns(detail);
    if (shownState(merged) === shownState(openTask.detail)) return;
    openTask.detail = merged;
    redraw({ detail: merged, workers: knownTasks.workers });
  });
}
