// Campaign programs on the workspace page: the Campaigns section of the task list, "Plan a
// campaign", a campaign card opening its detail, and the way back from a task run opened
// there. The task types and their decision fields are read once per page load.

import { escapeHtml } from '../format.js';
import { openTask } from '../open-task.js';
import { addRouteRead, navigate, onControl, openTaskId, registerTaskPanel, repeatNavigation, state } from '../shell.js';
import { setCampaignSection } from '../tasks/task-list-view.js';
import { campaignBuilder } from './campaign-builder.js';
import { campaignDetail } from './campaign-detail.js';
import { campaignDisplayName } from './campaign-words.js';

const statusWords = { draft: 'Draft', active: 'Active', paused: 'Paused', archived: 'Archived' };

function campaignCards(reads) {
  const programs = Array.isArray(reads.campaignBlueprints) ? reads.campaignBlueprints : [];
  const cards =
    programs.length > 0
      ? `<div class="card-grid">${programs
          .map(
            (program) => `<button type="button" class="card-button campaign-card" data-open-campaign="${escapeHtml(program.id)}">
  <span class="campaign-card-name">${escapeHtml(campaignDisplayName(program))}</span>
  <span class="campaign-card-summary">${escapeHtml(program.definition?.summary?.trim() || 'A coordinated set of Tasks with its own rhythm.')}</span>
  <span class="campaign-status" data-status="${escapeHtml(program.status)}">${escapeHtml(statusWords[program.status] ?? program.status)}</span>
</button>`,
          )
          .join('')}</div>`
      : '<p class="empty-title">No campaigns yet</p>';
  return `<section class="home-section" aria-labelledby="tasks-campaigns">
  <h2 class="section-title" id="tasks-campaigns">Campaigns</h2>
  ${cards}
</section>`;
}

// Registers the campaign views. `call` (command, args) answers the command's value or
// rejects with its error.
export function registerCampaigns(call) {
  let typeRead = null;
  let typeList = [];
  const readTypes = () => {
    typeRead ??= call('list_campaign_type_definitions').then(
      (answer) => {
        typeList = Array.isArray(answer) ? answer : (answer?.types ?? []);
        return typeList;
      },
      (failure) => {
        typeRead = null;
        throw failure;
      },
    );
    return typeRead;
  };
  const types = () => typeList;

  function listChanged() {
    if (state.route === 'tasks') repeatNavigation();
  }

  const detail = campaignDetail(call, {
    types,
    edit: (program, opener) => builder.open({ program, opener }),
    changed: listChanged,
    marketingRan: () => {
      if (state.route === 'updates') repeatNavigation();
    },
  });
  const builder = campaignBuilder(call, {
    types,
    saved: (program, { editing }) => {
      if (editing && program?.id && detail.openId() === program.id) detail.reread();
      listChanged();
    },
  });

  addRouteRead('tasks', 'campaignBlueprints', async () => {
    const [programs] = await Promise.all([call('list_campaign_blueprints', { workerId: null }), readTypes()]);
    return programs;
  });
  setCampaignSection(campaignCards);

  onControl('data-new-campaign', async (control) => {
    await readTypes().catch(() => []);
    const worker = openTaskId() ? (openTask.detail?.worker ?? null) : null;
    builder.open({ worker, opener: control });
  });
  onControl('data-open-campaign', async (control) => {
    await readTypes().catch(() => []);
    detail.open(control.dataset.openCampaign, { opener: control, occurrenceId: control.dataset.occurrence ?? null });
  });
  onControl('data-campaign-return', () => {
    const back = state.routeOptions.campaignReturn;
    if (!back?.campaignId) return;
    navigate('tasks').then(() => detail.open(back.campaignId, { occurrenceId: back.occurrenceId ?? null }));
  });
  registerTaskPanel('runs', {
    id: 'campaign-return',
    order: 10,
    render: () =>
      state.routeOptions.campaignReturn
        ? '<div class="section-actions"><button type="button" class="btn btn-secondary" data-campaign-return>Back to campaign run</button></div>'
        : '',
  });
}
