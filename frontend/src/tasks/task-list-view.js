// The task list (route `tasks`): every task as a card, with the filters All tasks,
// Active, Paused and Needs me. The campaigns area adds its cards through the read
// `campaignBlueprints` (addRouteRead) and its renderer `campaignSection`.

import { cardWindow, restartCardWindow, watchCardWindows } from '../card-windows.js';
import { escapeHtml } from '../format.js';
import { knownTasks } from '../known-tasks.js';
import { registerListRefresh, registerStoredRedraw } from '../runs/list-refresh.js';
import { navigate, onControl, redraw, registerRoute, showTaskCount, state, viewFrame } from '../shell.js';
import { taskCard } from './task-cards.js';

const filters = [
  { id: 'all', label: 'All tasks' },
  { id: 'active', label: 'Active' },
  { id: 'paused', label: 'Paused' },
  { id: 'needs', label: 'Needs me' },
];

export function needsMe(worker) {
  return (
    worker.status === 'needs_attention' ||
    worker.status === 'failed' ||
    Boolean(worker.currentRun?.pendingBrowserApproval) ||
    (Boolean(worker.scheduleDelay) && !worker.currentRun)
  );
}

export function workerMatchesFilter(worker, filter) {
  switch (filter) {
    case 'active':
      return worker.status === 'active' || worker.status === 'running';
    case 'paused':
      return worker.status === 'paused';
    case 'needs':
      return needsMe(worker);
    default:
      return true;
  }
}

// Set by the campaigns area: the markup of the Campaigns section from its read.
let campaignSection = null;
export function setCampaignSection(render) {
  campaignSection = render;
}

function renderTaskList(data, chosen) {
  knownTasks.overview = data.overview;
  knownTasks.workers = data.workers;
  showTaskCount(knownTasks.workers);
  const visible = data.workers.filter((worker) => workerMatchesFilter(worker, chosen));
  const filterBar = filters
    .map(
      (filter) =>
        `<button type="button" class="chip" data-worker-filter="${filter.id}" aria-pressed="${filter.id === chosen}">${filter.label}</button>`,
    )
    .join('');
  // The cards are drawn as the person scrolls to them: a large store has a hundred thousand.
  const gallery =
    visible.length > 0
      ? cardWindow(
          'tasks',
          visible,
          (worker) => taskCard(worker, { overview: data.overview }),
          (drawn) => `<div class="card-grid">${drawn}</div>`,
        )
      : '<p class="empty-title">Nothing here yet</p>';
  const campaigns = campaignSection && data.reads?.campaignBlueprints !== undefined ? campaignSection(data.reads) : '';
  return viewFrame(
    'tasks',
    `<header class="page-head">
  <div>
    <h1 class="page-title">Tasks</h1>
    <p class="page-lede">Everything Tovik is taking care of for you.</p>
  </div>
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-new-campaign>Plan a campaign</button>
    <button type="button" class="btn btn-primary" data-create-worker>Give Tovik a task</button>
  </div>
</header>
<div class="filter-bar" role="group" aria-label="Show tasks">${filterBar}</div>
<section class="task-gallery" aria-label="Tasks">${gallery}</section>
${campaigns}
<section class="home-section" aria-labelledby="tasks-begin">
  <h2 class="section-title" id="tasks-begin">Not sure where to begin?</h2>
  <button type="button" class="btn btn-secondary" data-show-templates>Browse ideas</button>
</section>`,
  );
}

// Registers the task list with the shell. `call` (command, args) answers the command's
// value or rejects with its error.
export function registerTaskListView(call) {
  // The list last drawn and the filter chosen, kept for the page's life.
  let shown = null;
  let chosen = 'all';

  // The list is read with the overview, so each card words a failed task with the recovery
  // message of its latest failure, read now rather than at the last Home visit.
  async function readTasks() {
    const overview = await call('get_tovik_overview');
    return { overview, workers: Array.isArray(overview?.workers) ? overview.workers : [] };
  }

  registerRoute('tasks', {
    // A navigation draws the cards from the first page again; a redraw keeps what was drawn.
    load: () => {
      restartCardWindow('tasks');
      return readTasks();
    },
    render: (data) => {
      shown = data;
      return renderTaskList(data, chosen);
    },
    afterRender: () => watchCardWindows(document.getElementById('page')),
  });

  // A run that needs review, or changed scheduled starts, redraw the list with the tasks
  // read again.
  async function readTasksAgain(applies) {
    const read = await readTasks();
    if (applies() && shown) redraw({ ...shown, ...read });
  }
  registerListRefresh('tasks', { runs: readTasksAgain, scheduledStarts: (ids, applies) => readTasksAgain(applies) });
  // A change another process made redraws the list when its tasks changed.
  registerStoredRedraw('tasks', {
    shown: () => shown,
    read: async () => ({ ...shown, ...(await readTasks()) }),
    listed: (data) => data.workers,
    draw: (data) => {
      if (Array.isArray(data.workers)) redraw(data);
    },
  });

  onControl('data-worker-filter', (control) => {
    chosen = control.dataset.workerFilter;
    if (state.route !== 'tasks' || !shown) return;
    restartCardWindow('tasks');
    redraw(shown);
    document.querySelector(`[data-worker-filter="${chosen}"]`)?.focus();
  });

  // "Browse ideas" opens the task library.
  onControl('data-show-templates', () => {
    navigate('marketplace');
  });
}
