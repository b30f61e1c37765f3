// The task map at the end of the task page's Task tab: the steps of the active plan
// grouped by workstream, each with its icon, title and state, and the way into plan
// editing and undo. While the task's plan is being edited the same panel shows the
// editing board (plan-editor.js).

import { employerBoardUpgradeButton } from '../jobs/employer-board-upgrade.js';
import { escapeHtml } from '../format.js';
import { registerTaskPanel } from '../shell.js';
import { stepIcon } from './step-icons.js';

const undoableSources = new Set(['plan_editor', 'browser_editor', 'undo', 'redo', 'library_update', 'employer_board_upgrade']);

// How a step's state reads on its card.
export function stepStateLabel(step) {
  if (!step.enabled) return 'Disabled';
  if (step.unresolvedClarificationId) return 'Needs one more thing';
  if (Array.isArray(step.setupRequirements) && step.setupRequirements.length > 0 && step.validationState === 'planned') {
    return 'Needs setup';
  }
  if (step.approvalPolicy === 'ask_first') return 'Ask me first';
  if (step.validationState && step.validationState !== 'valid' && step.validationState !== 'planned') {
    return 'Could not continue safely';
  }
  switch (step.latestStatus) {
    case null:
    case undefined:
      return 'Not yet run';
    case 'running':
      return 'Running';
    case 'failed':
      return 'Failed';
    case 'completed_with_findings':
      return 'Completed with findings';
    case 'completed':
      return 'Completed';
    default:
      return 'Ready';
  }
}

// The workstreams in their order, each with its steps in plan order.
export function lanesOf(plan) {
  const steps = [...(plan?.steps ?? [])].sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
  const streams = [...(plan?.workstreams ?? [])].sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
  if (streams.length === 0) streams.push({ id: 'primary', title: 'Task', status: 'active' });
  return streams.map((stream) => ({
    stream,
    steps: steps.filter((step) => (step.workstreamId ?? 'primary') === stream.id || (!streams.some((s) => s.id === step.workstreamId) && stream === streams[0])),
  }));
}

// The markup of the steps of one lane; `card(step, index, total)` draws one step and
// `insert(step, last)` the insert control after it. From 16 steps on they are grouped in
// collapsible groups of 8, the first one open.
export function laneSteps(steps, card, insert) {
  const total = steps.length;
  const row = (step, index) => `${card(step, index, total)}${total < 16 ? insert(step, index === total - 1) : ''}`;
  if (total < 16) return `<ol class="plan-steps">${steps.map((step, index) => `<li>${row(step, index)}</li>`).join('')}</ol>`;
  const groups = [];
  for (let start = 0; start < total; start += 8) {
    const part = steps.slice(start, start + 8);
    groups.push(`<details class="plan-group" ${start === 0 ? 'open' : ''}>
  <summary>Steps ${start + 1}–${start + part.length}</summary>
  <ol class="plan-steps" start="${start + 1}">${part.map((step, i) => `<li>${row(step, start + i)}</li>`).join('')}</ol>
</details>`);
  }
  return groups.join('');
}

export function lanesMarkup(plan, card, insert) {
  const lanes = lanesOf(plan);
  const several = lanes.length > 1;
  return `<div class="plan-lanes${several ? ' several' : ''}">${lanes
    .map(
      ({ stream, steps }) => `<section class="plan-lane" aria-label="${escapeHtml(stream.title ?? 'Task')}">
  ${several ? `<h3 class="plan-lane-title">${escapeHtml(stream.title ?? '')}${stream.status === 'planned' ? ' <span class="status status-quiet">Planned</span>' : ''}</h3>` : ''}
  ${laneSteps(steps, card, insert)}
</section>`,
    )
    .join('')}</div>`;
}

function mapCard(step) {
  const planned = !step.enabled && step.validationState === 'planned' ? ' <span class="status status-quiet">Planned</span>' : '';
  // A step the task cannot work without has no delete control.
  const remove =
    step.removalPermitted === false
      ? ''
      : `<button type="button" class="btn-icon plan-card-delete" data-plan-delete="${escapeHtml(step.id)}" aria-label="Delete “${escapeHtml(step.title)}”">×</button>`;
  return `<div class="plan-card-row"><button type="button" class="plan-card" data-plan-open-step="${escapeHtml(step.id)}">
  <span class="plan-card-icon">${stepIcon(step)}</span>
  <span class="plan-card-title">${escapeHtml(step.title)}${planned}</span>
  <span class="plan-card-state">${escapeHtml(stepStateLabel(step))}</span>
</button>${remove}</div>`;
}

function mapInsert(step, last) {
  return `<button type="button" class="plan-insert" data-plan-insert-after="${escapeHtml(step.id)}">${last ? 'Add another step' : 'Insert a step here'}</button>`;
}

// Set by the plan editor: `render(detail)` answers the editing board of the task while
// its plan is being edited, else null.
let editingBoard = null;
export function setEditingBoard(render) {
  editingBoard = render;
}

function planMap(detail) {
  const version = detail.plan;
  if (!version?.plan) return '';
  const board = editingBoard?.(detail) ?? null;
  if (board !== null) return board;
  // The buttons that come and go stand before "Edit task", which keeps its place at the end
  // of the row: a change applied, then undone, leaves it under the pointer.
  const undo = undoableSources.has(version.source)
    ? `<button type="button" class="btn btn-secondary" data-plan-undo="${escapeHtml(version.id)}">${version.source === 'undo' ? 'Redo changes' : 'Undo changes'}</button>`
    : '';
  return `<section class="plan-map" aria-labelledby="plan-map-title">
  <div class="section-head">
    <h2 class="section-title" id="plan-map-title">Task map</h2>
    <div class="section-actions">
      ${undo}
      ${employerBoardUpgradeButton(detail)}
      <button type="button" class="btn btn-secondary" data-plan-edit>${detail.hasSavedPlanDraft ? 'Continue draft' : 'Edit task'}</button>
    </div>
  </div>
  ${lanesMarkup(version.plan, mapCard, mapInsert)}
</section>`;
}

registerTaskPanel('task', { id: 'plan-map', order: 900, render: planMap });
