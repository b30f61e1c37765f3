// Plan editing through drafts: beginning an edit, the editing board (reorder, turn on and
// off, remove, add from the compatible steps), renaming a step in its dialog, saving the
// draft or applying it, cancelling, leaving the task, and undo with its review.

import { mountStepAiSettings } from './ai/step-ai-settings.js';
import { call, errorText } from './bridge.js';
import { confirmDialog, openModal } from './dialogs.js';
import { escapeHtml } from './format.js';
import { showNotice } from './notice.js';
import { reconcilePlanBrowserContext } from './plan-editing.js';
import { lanesMarkup, setEditingBoard, stepStateLabel } from './plan-map.js';
import { addLeaveGuard, isCurrent, onControl, openTaskId, redraw, state } from './shell.js';

const defaultStatus = 'Leaving this task saves your edits as a draft. Apply changes when you want future runs to use them.';

function copy(value) {
  return JSON.parse(JSON.stringify(value ?? null));
}

export function draftInput(editor) {
  return {
    workerId: editor.workerId,
    draftVersionId: editor.id,
    steps: editor.steps,
    workstreams: editor.workstreams,
    connections: editor.connections,
  };
}

export function hasChanges(editor) {
  return JSON.stringify(draftInput(editor)) !== editor.openedSnapshot;
}

function redrawTask() {
  if (state.route !== 'worker' || !state.selectedWorker) return;
  redraw({ detail: state.selectedWorker, workers: state.workers });
}

function setStatus(editor, text) {
  editor.statusMessage = text;
  const line = document.querySelector('[data-plan-status]');
  if (line) line.textContent = text;
}

let opening = null;

// Begins editing the open task's plan; answers the editor, or null when it could not.
async function beginPlanEdit({ singleStepCommit = false } = {}) {
  const workerId = openTaskId();
  if (!workerId || opening) return null;
  if (state.planEditor?.workerId === workerId) return state.planEditor;
  const revision = state.navigationRevision;
  opening = workerId;
  let draft;
  try {
    draft = await call('begin_plan_edit', { workerId });
  } catch (failure) {
    showNotice(errorText(failure), 'error');
    return null;
  } finally {
    opening = null;
  }
  if (!isCurrent(revision) || openTaskId() !== workerId) return null;
  const plan = draft.plan ?? {};
  const persisted = draft.source === 'browser_editor' || draft.changeSummary === 'Saved task draft';
  let status = defaultStatus;
  if (draft.source === 'browser_editor') {
    status = `${draft.changeSummary}. Review the steps, then save changes. Your active task is unchanged.`;
  } else if (draft.changeSummary === 'Saved task draft') {
    status = 'Continuing your saved draft. The active task is unchanged.';
  }
  const editor = {
    id: draft.id,
    workerId,
    steps: copy(plan.steps ?? []),
    workstreams: copy(plan.workstreams ?? []),
    connections: copy(plan.connections ?? []),
    statusMessage: status,
    persistedDraft: persisted,
    addAfterId: null,
    addChoices: null,
    addBlocked: null,
    editingStepId: null,
    singleStepCommit,
    busy: null,
    openedSnapshot: '',
  };
  editor.openedSnapshot = JSON.stringify(draftInput(editor));
  state.planEditor = editor;
  return editor;
}

function ordered(editor) {
  return [...editor.steps].sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
}

function renumber(steps) {
  steps.forEach((step, index) => {
    step.order = index;
  });
}

function stepById(editor, id) {
  return editor.steps.find((step) => step.id === id) ?? null;
}

// Moves a step one place up or down inside its workstream.
export function moveStep(editor, id, direction) {
  const steps = ordered(editor);
  const index = steps.findIndex((step) => step.id === id);
  const other = steps[index + (direction === 'up' ? -1 : 1)];
  if (index < 0 || !other) return null;
  const step = steps[index];
  if ((other.workstreamId ?? 'primary') !== (step.workstreamId ?? 'primary')) {
    return { refused: 'Reorder steps inside their workstream. Connect workstreams explicitly when one needs another’s output.', tone: 'neutral' };
  }
  steps[index] = other;
  steps[index + (direction === 'up' ? -1 : 1)] = step;
  renumber(steps);
  editor.steps = steps;
  return { status: `Moved “${step.title}”. Save changes when the plan looks right.` };
}

export function toggleStep(editor, id) {
  const step = stepById(editor, id);
  if (!step) return null;
  if (!step.optional) return { refused: 'This step is required for the task to work.', tone: 'error' };
  step.enabled = !step.enabled;
  return { status: `“${step.title}” will be ${step.enabled ? 'on' : 'off'} after you save.` };
}

// The steps that go with `id` when it is removed: a prepare-message step takes the plan's
// first approval wait with it.
export function removalOf(editor, id) {
  const step = stepById(editor, id);
  if (!step) return [];
  const ids = [id];
  if (step.displayType === 'prepare_message') {
    const approval = ordered(editor).find((other) => other.displayType === 'wait_approval');
    if (approval) ids.push(approval.id);
  }
  return ids;
}

export function removeSteps(editor, ids) {
  const remaining = editor.steps.filter((step) => !ids.includes(step.id));
  if (remaining.length === 0) return { refused: 'Keep at least one step in this plan.', tone: 'error' };
  editor.steps = remaining;
  editor.connections = editor.connections.filter((c) => !ids.includes(c.fromStepId) && !ids.includes(c.toStepId));
  renumber(ordered(editor));
  return {};
}

export function insertStep(editor, afterId, step) {
  const steps = ordered(editor);
  const index = afterId ? steps.findIndex((s) => s.id === afterId) : steps.length - 1;
  const before = steps[index] ?? null;
  const stream = before?.workstreamId ?? editor.workstreams[0]?.id ?? 'primary';
  const added = { ...copy(step), workstreamId: stream };
  steps.splice(index + 1, 0, added);
  renumber(steps);
  editor.steps = steps;
  return { status: `Added “${added.title}”.` };
}

// Runs one structure change on the draft: the website connections are reconciled for
// the changed steps; a change that leaves the plan without them is dropped and answered
// as refused.
export function changePlan(editor, change) {
  const before = { steps: copy(editor.steps), connections: copy(editor.connections) };
  const outcome = change(editor);
  if (!outcome || outcome.refused) {
    editor.steps = before.steps;
    editor.connections = before.connections;
    return outcome;
  }
  try {
    editor.connections = reconcilePlanBrowserContext({ connections: editor.connections }, ordered(editor));
  } catch (failure) {
    editor.steps = before.steps;
    editor.connections = before.connections;
    return { refused: errorText(failure), tone: 'error' };
  }
  return outcome;
}

function applyOutcome(editor, outcome) {
  if (!outcome) return;
  if (outcome.refused) {
    showNotice(outcome.refused, outcome.tone);
    return;
  }
  if (outcome.status) editor.statusMessage = outcome.status;
  redrawTask();
}

// ---------- the editing board ----------

function editCard(editor) {
  return (step, index, total) => {
    const id = escapeHtml(step.id);
    const disabled = editor.busy ? 'disabled' : '';
    return `<div class="plan-card editing" data-step="${id}">
  <span class="plan-card-title">${escapeHtml(step.title)}</span>
  <span class="plan-card-state">${escapeHtml(stepStateLabel(step))}</span>
  <span class="plan-card-tools">
    <button type="button" class="btn-icon" data-plan-move="up" data-step-id="${id}" aria-label="Move “${escapeHtml(step.title)}” up" ${index === 0 || editor.busy ? 'disabled' : ''}>↑</button>
    <button type="button" class="btn-icon" data-plan-move="down" data-step-id="${id}" aria-label="Move “${escapeHtml(step.title)}” down" ${index === total - 1 || editor.busy ? 'disabled' : ''}>↓</button>
    <button type="button" class="btn btn-quiet" data-plan-toggle="${id}" aria-pressed="${step.enabled}" ${disabled}>${step.enabled ? 'On' : 'Off'}</button>
    <button type="button" class="btn btn-quiet" data-plan-open-step="${id}" ${disabled}>Settings</button>
    <button type="button" class="btn btn-quiet" data-plan-remove="${id}" ${disabled}>Remove</button>
  </span>
</div>`;
  };
}

function editInsert(editor) {
  return (step, last) =>
    `<button type="button" class="plan-insert" data-plan-insert-after="${escapeHtml(step.id)}" ${editor.busy ? 'disabled' : ''}>${last ? 'Add another step' : 'Insert a step here'}</button>`;
}

function pickerMarkup(editor) {
  if (!editor.addChoices) return '';
  const choices = editor.addChoices
    .map(
      (choice, index) =>
        `<li><button type="button" class="choice" data-plan-add-choice="${index}"><strong>${escapeHtml(choice.title)}</strong><span>${escapeHtml(choice.description ?? '')}</span></button></li>`,
    )
    .join('');
  const blocked = (editor.addBlocked ?? [])
    .map((item) => `<li><strong>${escapeHtml(item.title)}</strong> <span class="section-note">${escapeHtml(item.reason)}</span></li>`)
    .join('');
  return `<section class="plan-picker" data-plan-picker aria-labelledby="plan-picker-title">
  <h3 class="section-title" id="plan-picker-title">Add a step</h3>
  <ul class="choice-grid">${choices}</ul>
  ${blocked ? `<details class="disclose"><summary>Not available here</summary><ul>${blocked}</ul></details>` : ''}
  <button type="button" class="btn btn-secondary" data-plan-picker-close>Close</button>
</section>`;
}

function editingBoard(detail) {
  const editor = state.planEditor;
  const disabled = editor.busy ? 'disabled' : '';
  const cancelLabel = editor.persistedDraft ? 'Close draft' : hasChanges(editor) ? 'Cancel edits' : 'Cancel';
  const discard = editor.persistedDraft
    ? `<button type="button" class="btn btn-secondary" data-plan-discard ${disabled}>Discard draft</button>`
    : '';
  const plan = { steps: editor.steps, workstreams: editor.workstreams };
  return `<section class="plan-map editing" aria-labelledby="plan-map-title" data-plan-editor="${escapeHtml(detail.worker.id)}">
  <div class="section-head">
    <h2 class="section-title" id="plan-map-title">Editing the task map</h2>
    <div class="section-actions">
      ${discard}
      <button type="button" class="btn btn-secondary" data-plan-cancel ${disabled}>${cancelLabel}</button>
      <button type="button" class="btn btn-secondary" data-plan-save="draft" ${disabled}>Save draft</button>
      <button type="button" class="btn btn-primary" data-plan-save="apply" ${disabled}>Apply changes</button>
    </div>
  </div>
  ${lanesMarkup(plan, editCard(editor), editInsert(editor))}
  ${pickerMarkup(editor)}
  <p class="section-note" role="status" data-plan-status>${escapeHtml(editor.statusMessage)}</p>
</section>`;
}

setEditingBoard(editingBoard);

// ---------- saving, cancelling, leaving ----------

function plannedCount(editor) {
  return editor.steps.filter((step) => step.validationState === 'planned').length;
}

// Saves the draft (`draft`) or applies it (`apply`). Answers true when it was stored.
async function persistPlanEditing(mode) {
  const editor = state.planEditor;
  if (!editor || editor.busy) return false;
  editor.busy = mode;
  setStatus(editor, mode === 'apply' ? 'Checking and saving the complete plan…' : 'Saving this task draft…');
  for (const control of document.querySelectorAll('[data-plan-editor] button')) control.disabled = true;
  try {
    if (mode === 'apply') {
      const detail = await call('activate_plan_draft', { input: draftInput(editor) });
      state.planEditor = null;
      if (detail?.worker && state.selectedWorker?.worker?.id === detail.worker.id) state.selectedWorker = detail;
      showNotice('Plan changes saved. They will apply the next time this task starts.');
    } else {
      await call('save_plan_draft', { input: draftInput(editor) });
      state.planEditor = null;
      if (state.selectedWorker?.worker?.id === editor.workerId) state.selectedWorker.hasSavedPlanDraft = true;
      const planned = plannedCount(editor);
      showNotice(
        planned > 0
          ? `Draft saved with ${planned} planned ${planned === 1 ? 'step' : 'steps'}. The active task was not changed.`
          : 'Task draft saved. The active task was not changed.',
        'neutral',
      );
    }
  } catch (failure) {
    editor.busy = null;
    editor.statusMessage = errorText(failure);
    redrawTask();
    return false;
  }
  redrawTask();
  return true;
}

async function cancelPlanEditing({ ask = true, opener } = {}) {
  const editor = state.planEditor;
  if (!editor || editor.busy) return false;
  const changed = hasChanges(editor);
  if (ask && changed) {
    const confirmed = await confirmDialog({
      title: 'Discard your edits from this session?',
      body: editor.persistedDraft
        ? 'Reopening this draft will restore your last saved edits.'
        : 'You can save a draft to continue editing later.',
      confirmLabel: 'Discard edits',
      tone: 'danger',
      opener,
    });
    if (!confirmed || state.planEditor !== editor) return false;
  }
  editor.busy = 'cancel';
  setStatus(editor, changed ? 'Discarding draft…' : 'Closing task editor…');
  try {
    if (!editor.persistedDraft) await call('cancel_plan_edit', { workerId: editor.workerId, draftVersionId: editor.id });
  } catch (failure) {
    editor.busy = null;
    editor.statusMessage = errorText(failure);
    redrawTask();
    return false;
  }
  state.planEditor = null;
  if (changed) showNotice('Draft discarded. Your active task is unchanged.', 'neutral');
  redrawTask();
  return true;
}

async function discardDraft(opener) {
  const editor = state.planEditor;
  if (!editor || editor.busy) return;
  const confirmed = await confirmDialog({
    title: 'Discard these draft changes?',
    body: 'Your active task and its run history stay unchanged. The saved draft will be removed.',
    confirmLabel: 'Discard draft',
    tone: 'danger',
    opener,
  });
  if (!confirmed || state.planEditor !== editor) return;
  editor.busy = 'cancel';
  try {
    await call('cancel_plan_edit', { workerId: editor.workerId, draftVersionId: editor.id });
  } catch (failure) {
    editor.busy = null;
    editor.statusMessage = errorText(failure);
    redrawTask();
    return;
  }
  state.planEditor = null;
  if (state.selectedWorker?.worker?.id === editor.workerId) state.selectedWorker.hasSavedPlanDraft = false;
  showNotice('Draft discarded. Your active task is unchanged.', 'neutral');
  redrawTask();
}

// Leaving the task saves a changed draft and cancels an unchanged one; a busy editor holds
// the navigation back.
addLeaveGuard(async (route, options) => {
  const editor = state.planEditor;
  if (!editor) return true;
  if (editor.busy) {
    showNotice('Finishing your task changes…', 'neutral');
    return false;
  }
  if (document.querySelector('#plan-step-dialog[open]')) {
    showNotice('Finish editing this step before leaving the task.', 'neutral');
    return false;
  }
  if (route === 'worker' && options.id === editor.workerId) return true;
  const done = hasChanges(editor) ? await persistPlanEditing('draft') : await cancelPlanEditing({ ask: false });
  return done;
});

// ---------- the step dialog ----------

function stepDialog() {
  return document.getElementById('plan-step-dialog');
}

function openStepDialog(step, opener) {
  const dialog = stepDialog();
  state.planEditor.editingStepId = step.id;
  dialog.innerHTML = `<form method="dialog" class="sheet-form" data-plan-step-form>
  <div class="sheet-head">
    <p class="eyebrow">${escapeHtml(stepStateLabel(step))}</p>
    <h2 class="sheet-title" id="plan-step-dialog-title">${escapeHtml(step.title)}</h2>
  </div>
  <div class="sheet-body">
    <label class="field"><span>Step name</span><input class="input" name="title" maxlength="120" value="${escapeHtml(step.title)}" data-initial-focus></label>
    <p class="section-note">${escapeHtml(step.description ?? '')}</p>
    <div class="step-ai-settings" data-step-ai-settings></div>
    <p class="form-error" role="alert" data-plan-step-error></p>
  </div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-plan-step-cancel>Cancel</button>
    <button type="submit" class="btn btn-primary" data-plan-step-save>Use this step</button>
  </div>
</form>`;
  dialog.setAttribute('aria-labelledby', 'plan-step-dialog-title');
  openModal(dialog, opener);
  mountStepAi(dialog, step);
}

// The step's AI settings, saved with the step when it is used.
let stepAiSettings = null;

function mountStepAi(dialog, step) {
  stepAiSettings = null;
  const host = dialog.querySelector('[data-step-ai-settings]');
  const stepId = step.id;
  mountStepAiSettings(host, { workerId: state.planEditor.workerId, step: { id: step.id, stepType: step.displayType } })
    .then((controller) => {
      if (state.planEditor?.editingStepId === stepId) stepAiSettings = controller;
    })
    .catch((failure) => {
      host.textContent = errorText(failure);
    });
}

async function closeStepDialog(saved) {
  const dialog = stepDialog();
  const editor = state.planEditor;
  dialog.close();
  if (!editor) return;
  editor.editingStepId = null;
  if (editor.singleStepCommit) {
    if (saved) await persistPlanEditing('apply');
    else await cancelPlanEditing({ ask: false });
  } else {
    redrawTask();
  }
}

function installStepDialog() {
  const dialog = stepDialog();
  if (!dialog) return;
  dialog.addEventListener('submit', async (event) => {
    event.preventDefault();
    const editor = state.planEditor;
    const step = editor && stepById(editor, editor.editingStepId);
    if (!step) return;
    const title = dialog.querySelector('input[name="title"]').value.trim();
    if (!title) {
      dialog.querySelector('[data-plan-step-error]').textContent = 'Give this step a name.';
      return;
    }
    if (stepAiSettings) {
      try {
        await stepAiSettings.save();
      } catch (failure) {
        dialog.querySelector('[data-plan-step-error]').textContent = errorText(failure);
        return;
      }
    }
    step.title = title;
    editor.statusMessage = `Updated “${title}”.`;
    closeStepDialog(true);
  });
  dialog.addEventListener('click', (event) => {
    if (event.target instanceof Element && event.target.closest('[data-plan-step-cancel]')) closeStepDialog(false);
  });
  dialog.addEventListener('cancel', () => {
    queueMicrotask(() => {
      if (!dialog.open && state.planEditor?.editingStepId) closeStepDialog(false);
    });
  });
}

installStepDialog();

// ---------- controls ----------

onControl('data-plan-edit', async () => {
  if (await beginPlanEdit()) redrawTask();
  document.querySelector('[data-plan-save="draft"]')?.focus();
});

onControl('data-plan-open-step', async (control) => {
  const id = control.dataset.planOpenStep;
  const opened = state.planEditor ?? (await beginPlanEdit({ singleStepCommit: true }));
  if (!opened) return;
  const step = stepById(opened, id);
  if (step) openStepDialog(step, control);
});

onControl('data-plan-move', (control) => {
  const editor = state.planEditor;
  if (!editor || editor.busy) return;
  applyOutcome(editor, changePlan(editor, () => moveStep(editor, control.dataset.stepId, control.dataset.planMove)));
  // Focus stays with the moved step: on the same button, or on the other one when the
  // step reached the end of its lane.
  const buttons = [...document.querySelectorAll(`[data-plan-move][data-step-id="${CSS.escape(control.dataset.stepId)}"]:not(:disabled)`)];
  (buttons.find((b) => b.dataset.planMove === control.dataset.planMove) ?? buttons[0])?.focus();
});

onControl('data-plan-toggle', (control) => {
  const editor = state.planEditor;
  if (!editor || editor.busy) return;
  applyOutcome(editor, changePlan(editor, () => toggleStep(editor, control.dataset.planToggle)));
  document.querySelector(`[data-plan-toggle="${CSS.escape(control.dataset.planToggle)}"]`)?.focus();
});

onControl('data-plan-remove', async (control) => {
  const editor = state.planEditor;
  if (!editor || editor.busy) return;
  const step = stepById(editor, control.dataset.planRemove);
  if (!step) return;
  if (step.removalPermitted === false) {
    showNotice('This step is required and cannot be removed.', 'error');
    return;
  }
  const ids = removalOf(editor, step.id);
  const confirmed = await confirmDialog({
    title: `Remove “${step.title}”?`,
    body: ids.length > 1 ? 'The approval step attached to it will also be removed.' : 'Its saved history will remain available.',
    confirmLabel: 'Remove step',
    tone: 'danger',
    opener: control,
  });
  if (!confirmed || state.planEditor !== editor) return;
  const outcome = changePlan(editor, () => {
    const removed = removeSteps(editor, ids);
    return removed.refused ? removed : { status: `Removed “${step.title}” from the draft plan. History was not deleted.` };
  });
  applyOutcome(editor, outcome);
});

onControl('data-plan-insert-after', async (control) => {
  const afterId = control.dataset.planInsertAfter;
  const editor = state.planEditor ?? (await beginPlanEdit());
  if (!editor || editor.busy) return;
  let answer;
  try {
    answer = await call('list_compatible_plan_steps', {
      workerId: editor.workerId,
      draftVersionId: editor.id,
      afterStepId: afterId,
      currentConnections: editor.connections,
      currentSteps: editor.steps,
    });
  } catch (failure) {
    showNotice(errorText(failure), 'error');
    return;
  }
  if (state.planEditor !== editor) return;
  editor.addAfterId = afterId;
  editor.addChoices = answer?.choices ?? [];
  editor.addBlocked = answer?.blocked ?? [];
  redrawTask();
  document.querySelector('[data-plan-add-choice], [data-plan-picker-close]')?.focus();
});

function closePicker(editor) {
  const after = editor.addAfterId;
  editor.addChoices = null;
  editor.addBlocked = null;
  editor.addAfterId = null;
  return after;
}

onControl('data-plan-add-choice', (control) => {
  const editor = state.planEditor;
  if (!editor?.addChoices) return;
  const choice = editor.addChoices[Number(control.dataset.planAddChoice)];
  const after = closePicker(editor);
  applyOutcome(editor, changePlan(editor, () => insertStep(editor, after, choice)));
});

onControl('data-plan-picker-close', () => {
  const editor = state.planEditor;
  if (!editor) return;
  const after = closePicker(editor);
  redrawTask();
  document.querySelector(`[data-plan-insert-after="${CSS.escape(after ?? '')}"]`)?.focus();
});

document.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape' || !state.planEditor?.addChoices) return;
  if (!(event.target instanceof Element) || !event.target.closest('[data-plan-picker]')) return;
  document.querySelector('[data-plan-picker-close]')?.click();
});

onControl('data-plan-save', (control) => persistPlanEditing(control.dataset.planSave));
onControl('data-plan-cancel', (control) => cancelPlanEditing({ opener: control }));
onControl('data-plan-discard', (control) => discardDraft(control));

onControl('data-plan-undo', async (control) => {
  const workerId = openTaskId();
  const expectedPlanId = control.dataset.planUndo;
  const revision = state.navigationRevision;
  let review;
  try {
    review = await call('review_plan_rollback', { workerId, expectedPlanId });
  } catch (failure) {
    showNotice(errorText(failure), 'error');
    return;
  }
  if (!isCurrent(revision) || state.selectedWorker?.plan?.id !== expectedPlanId) return;
  const body = [
    `This task currently uses version ${review.fromVersion}.`,
    `Restoring creates a new saved plan with ${review.enabledActions} enabled ${review.enabledActions === 1 ? 'action' : 'actions'}${review.libraryVersion ? ` from library version ${review.libraryVersion}` : ''}.`,
    review.restoredScope ? 'The signed permissions apply to the next run. Additional websites will need a fresh review.' : '',
    'Previous runs stay in history.',
  ]
    .filter(Boolean)
    .join(' ');
  const confirmed = await confirmDialog({
    title: `Restore plan version ${review.toVersion}?`,
    body,
    changes: (review.actionChanges ?? []).map((change) => (typeof change === 'string' ? change : (change.summary ?? change.title ?? JSON.stringify(change)))),
    confirmLabel: review.redo ? 'Redo changes' : 'Undo changes',
    opener: control,
  });
  if (!confirmed || !isCurrent(revision) || state.selectedWorker?.plan?.id !== expectedPlanId) return;
  try {
    await call('undo_plan_change', { workerId, reviewedDigest: review.digest });
  } catch (failure) {
    showNotice(errorText(failure), 'error');
    return;
  }
  showNotice(`Restored plan version ${review.toVersion}.`);
  const detail = await call('get_worker', { id: workerId }).catch(() => null);
  if (detail && isCurrent(revision)) {
    state.selectedWorker = detail;
    redrawTask();
  }
});
