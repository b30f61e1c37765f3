// The task list (route `tasks`): every task as a card, with the filters All tasks,
// Active, Paused and Needs me. The campaigns area adds its cards through the read
// `campaignBlueprints` (addRouteRead) and its renderer `campaignSection`.

import { call } from './bridge.js';
import { escapeHtml } from './format.js';
import { navigate, onControl, redraw, registerRoute, showTaskCount, state, viewFrame } from './shell.js';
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

let shown = null;

function renderTaskList(data) {
  shown = data;
  state.workers = data.workers;
  showTaskCount(state.workers);
  const visible = data.workers.filter((worker) => workerMatchesFilter(worker, state.workerFilter));
  const filterBar = filters
    .map(
      (filter) =>
        `<button type="button" class="chip" data-worker-filter="${filter.id}" aria-pressed="${filter.id === state.workerFilter}">${filter.label}</button>`,
    )
    .join('');
  const gallery =
    visible.length > 0
      ? `<div class="card-grid">${visible.map((worker) => taskCard(worker, { overview: state.overview })).join('')}</div>`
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

registerRoute('tasks', {
  load: async () => {
    const workers = await call('list_workers', { status: null });
    return { workers: Array.isArray(workers) ? workers : [] };
  },
  render: renderTaskList,
});

onControl('data-worker-filter', (control) => {
  state.workerFilter = control.dataset.workerFilter;
  if (state.route !== 'tasks' || !shown) return;
  redraw(shown);
  document.querySelector(`[data-worker-filter="${state.workerFilter}"]`)?.focus();
});

// "Browse ideas" opens the task library at Discover.
onControl('data-show-templates', () => {
  state.marketplaceView = 'discover';
  navigate('marketplace');
});
