// Plan editing through drafts: beginning an edit, the editing board (reorder, turn on and
// off, remove, add from the compatible steps), renaming a step in its dialog, saving the
// draft or applying it, cancelling, leaving the task, and undo with its review. The editor
// of the open task's draft belongs to the view that registerPlanEditor makes; the task
// map, the task page and the website permissions ask that view about it.

import { mountStepAiSettings } from '../ai/step-ai-settings.js';
import { mountStepContentInput } from '../creative/step-content-input.js';
import { errorText, listen, whenClosing } from '../bridge.js';
import { catalogue } from '../catalogue.js';
import { openCustomNodeBuilder } from './custom-node-builder.js';
import { confirmDialog, openModal } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { executionSupportMarkup, nodeContract } from './node-contracts.js';
import { proposalProblem } from './node-proposals.js';
import { nodeRunOnlyOverride } from './node-test-config.js';
import { clearNotice, showNotice } from '../notice.js';
import { openTask, shownTaskData, withKnownRuns } from '../open-task.js';
import { preferences } from '../preferences.js';
import {
  bridgeItemEdges,
  bridgedSteps,
  currentItemSource,
  insertItemEdges,
  itemChainProblem,
  moveItemEdges,
  openedAddress,
  pageFollowers,
  reconcilePlanBrowserContext,
  removeItemEdges,
  replacePlanCustomAction,
  restoreItemEdges,
  setPlanItemSource,
} from './plan-editing.js';
import { lanesMarkup, setEditingBoard, stepStateLabel } from './plan-map.js';
import {
  advancedSummary,
  chosenItemSource,
  describeStepChanges,
  handleStepDialogEvent,
  prepareStepDialog,
  readStepDialog,
  replacementsMarkup,
  showDeveloperRoute,
  stepDialogMarkup,
} from './plan-step-dialog.js';
import { addLeaveGuard, isCurrent, navigate, onControl, openTaskId, redraw, state } from '../shell.js';
import { stepSettings } from '../step-forms.js';
import { mountTaskCallEditor } from '../task-calls/task-call-editor.js';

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

// The revision of the draft the editor opened, given with every save, Apply and discard, so
// that the program refuses to store over or delete a draft saved elsewhere since.
function revisionArgument(editor) {
  return editor.revision ? { openedRevision: editor.revision } : {};
}

// The arguments of saving or applying the draft.
function draftArguments(editor) {
  return { input: draftInput(editor), ...revisionArgument(editor) };
}

// The refusals after which this editor can neither save nor apply: the draft is gone, or
// was saved elsewhere after it was opened.
const draftGone = 'This plan draft is no longer available';
// The refusal of a save while a run of the task is live.
const liveRun = 'This worker already has a live run.';
const draftSavedElsewhere = 'This plan draft was saved elsewhere after you opened it.';
// What closing an editor with edits says when a stored draft outlives it.
const keptDraftNotice = 'Your edits here were discarded. The draft saved elsewhere was kept.';

// What closing an editor with edits says, from the task as it is read after the close
// (`detail`, null when it could not be read): the edits here are gone, and another page may
// meanwhile have applied a change (the active plan is no longer the one this draft came
// from) or kept a draft of its own. A stored draft is only closed here, never deleted: it
// stays as it was saved, by this page or another.
function cancelNotice(editor, detail, keptElsewhere) {
  const changedElsewhere = Boolean(detail?.plan?.id && editor.parentVersionId && detail.plan.id !== editor.parentVersionId);
  const draftKept = keptElsewhere || editor.persistedDraft || detail?.hasSavedPlanDraft === true;
  if (changedElsewhere) {
    return draftKept
      ? 'Your edits here were discarded. This task was changed elsewhere meanwhile, and the draft saved elsewhere was kept.'
      : 'Your edits here were discarded. This task was changed elsewhere meanwhile.';
  }
  return draftKept ? keptDraftNotice : 'Draft discarded. Your active task is unchanged.';
}

// Which of them `text` is: 'gone', 'elsewhere', or null for any other refusal.
export function staleDraftRefusal(text) {
  if (text === draftGone) return 'gone';
  return text.startsWith(draftSavedElsewhere) ? 'elsewhere' : null;
}

// The status of a refused save: a stale draft's says what to do next, and a draft that is
// gone with its task says the task was deleted.
function refusalStatus(text, stale) {
  if (stale === 'deleted') return 'This task was deleted, so your edits here could not be saved.';
  return text === draftGone ? `${draftGone}. Reload the task to see its plan as it is now; your edits here were not saved.` : text;
}

// The states of a run that hold the task's plan (the program's live-run guard), and how
// often an editor waiting for such a run to end reads the task again, in milliseconds.
const liveRunStates = new Set(['running', 'paused', 'waiting', 'approval_required']);
const runEndPoll = 2000;

// ---------- edits kept on this computer ----------

// A reload or the window's close cannot wait to learn whether the changed draft it saves on
// the way was stored, so the edit is first kept in the page's storage, by task, and
// forgotten once a save is known to have stored it. The next edit of the task finds out
// what became of it (restoreKeptEdit).
const keptKey = (workerId) => `tovik.unsavedPlanEdit.${workerId}`;

function keepEdit(editor) {
  try {
    // What the editor opened is kept beside the edit, so that the edit can come back as the
    // change it made, over a draft saved elsewhere since.
    const opened = JSON.parse(editor.openedSnapshot || 'null');
    localStorage.setItem(keptKey(editor.workerId), JSON.stringify({ ...draftInput(editor), openedRevision: editor.revision, opened }));
  } catch {
    // Storage that is full or switched off keeps nothing; the save on the way still runs.
  }
}

function keptEdit(workerId) {
  try {
    const kept = JSON.parse(localStorage.getItem(keptKey(workerId)) ?? 'null');
    return kept && Array.isArray(kept.steps) ? kept : null;
  } catch {
    return null;
  }
}

function forgetKeptEdit(workerId) {
  try {
    localStorage.removeItem(keptKey(workerId));
  } catch {
    // Nothing was kept.
  }
}

// The tasks whose edits the page's storage keeps.
function keptEditTasks() {
  try {
    const prefix = keptKey('');
    return Object.keys(localStorage).filter((key) => key.startsWith(prefix)).map((key) => key.slice(prefix.length));
  } catch {
    return [];
  }
}

// Whether task `workerId` is known to be deleted (the program no longer finds it); its kept
// edit, which no editor can ever save, is then forgotten. A task that cannot be read for
// another reason keeps its edit.
async function forgetEditIfTaskDeleted(call, workerId) {
  const deleted = await call('get_worker', { id: workerId }).then(
    () => false,
    (failure) => errorText(failure) === workerNotFound,
  );
  if (deleted) forgetKeptEdit(workerId);
  return deleted;
}

const workerNotFound = 'Worker not found';

// A value written with its object keys sorted, so that two plans are compared by content
// whichever order their keys came in. A key without a value reads as a missing one, since
// the stored plan writes every absent value of its records as null.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value && typeof value === 'object') {
    return `{${Object.keys(value)
      .sort()
      .filter((key) => value[key] !== undefined && value[key] !== null)
      .map((key) => `${JSON.stringify(key)}:${canonical(value[key])}`)
      .join(',')}}`;
  }
  return JSON.stringify(value ?? null);
}

// Every part of a plan that a person edits: its steps in order, each with its type, title,
// on or off, settings, approval, timing and workstream, and its connections by their ends
// and the switched-off steps they go round. A kept edit is forgotten only when the stored
// draft holds all of it.
function stepContent(step) {
  return [
    step.id,
    step.displayType,
    step.title,
    step.enabled,
    canonical(step.configuration),
    step.approvalPolicy ?? null,
    canonical(step.timingPolicy),
    step.workstreamId ?? 'primary',
  ];
}

function editedContent(plan) {
  const steps = orderedSteps(plan.steps ?? []).map(stepContent);
  const connections = (plan.connections ?? [])
    .map((c) => `${c.fromStepId}:${c.outputKey}>${c.toStepId}:${c.inputKey} around ${JSON.stringify([...bridgedSteps(c)].sort())}`)
    .sort();
  return JSON.stringify([steps, connections]);
}

// The editor of a task's draft, given the edit kept when the page last went away while
// this draft was changed: a kept edit the draft now holds is forgotten; one that was not
// stored comes back into the editor with a status that says so, as an unsaved change, also
// into a new draft that holds just what the kept edit began from (its own was closed
// elsewhere without being saved); one whose draft is gone otherwise is dropped, and the
// person is told. What the status says is also shown as a notice, since the status line
// stands below the whole board.
function restoreKeptEdit(editor, draft) {
  const kept = keptEdit(editor.workerId);
  if (!kept) return;
  forgetKeptEdit(editor.workerId);
  if (editedContent(kept) === editedContent(draft.plan ?? {})) return;
  const sameBeginning = Boolean(kept.openedRevision) && kept.openedRevision === draft.draftRevision;
  if (kept.draftVersionId !== draft.id && !sameBeginning) {
    editor.statusMessage =
      'Edits from when this task was last left could not be saved, and their draft is no longer available, so they were not restored.';
    showNotice(editor.statusMessage, 'neutral');
    return;
  }
  if (kept.openedRevision && kept.openedRevision !== draft.draftRevision) {
    // The draft was saved elsewhere meanwhile: the kept edit comes back as the change it made
    // to the steps it touched, over what was saved, or not at all; it never brings back
    // what it held of steps it left alone.
    const replayed = replayKeptEdit(editor, kept);
    editor.statusMessage = replayed
      ? 'Your edits from when this task was last left could not be saved, because this draft was saved elsewhere meanwhile. They are back here over that draft: save the draft or apply them.'
      : 'Edits from when this task was last left could not be saved, and this draft was saved elsewhere meanwhile with changes they cannot be put back over, so they were not restored. This is the draft as it was saved.';
    showNotice(editor.statusMessage, 'neutral');
    return;
  }
  editor.steps = copy(kept.steps);
  editor.workstreams = copy(kept.workstreams ?? editor.workstreams);
  editor.connections = copy(kept.connections ?? editor.connections);
  editor.statusMessage = 'Your edits from when this task was last left could not be saved then. They are back here: save the draft or apply them.';
  showNotice(editor.statusMessage, 'neutral');
}

// Makes in `editor` (which holds a draft saved after the kept edit began) the change the
// kept edit `kept` made to the plan it opened: each step it touched takes its settings, and
// each step it switched off or on is switched through the editor's own rules, so that the
// connections follow the draft as it is now. Answers whether it could: the edit must have
// changed steps alone (no step added, removed or moved, no connection chosen by hand), the
// draft must hold each of those steps as the edit found it, and the same change made over
// what the edit opened must give the edit back exactly. Changes nothing when it cannot.
function replayKeptEdit(editor, kept) {
  const opened = kept.opened;
  if (!opened || !Array.isArray(opened.steps)) return false;
  const order = (steps) => JSON.stringify(orderedSteps(steps).map((step) => step.id));
  if (order(opened.steps) !== order(kept.steps) || canonical(opened.workstreams) !== canonical(kept.workstreams)) return false;
  const sameStep = (left, right) => Boolean(left && right) && JSON.stringify(stepContent(left)) === JSON.stringify(stepContent(right));
  const openedSteps = new Map(opened.steps.map((step) => [step.id, step]));
  const touched = orderedSteps(kept.steps).filter((step) => !sameStep(step, openedSteps.get(step.id)));
  // Over what the edit opened, the change must be the whole edit.
  const before = { steps: copy(opened.steps), connections: copy(opened.connections ?? []) };
  if (!makeStepChanges(before, touched) || editedContent(before) !== editedContent(kept)) return false;
  const draftSteps = new Map(editor.steps.map((step) => [step.id, step]));
  const pending = [];
  for (const step of touched) {
    const now = draftSteps.get(step.id);
    if (sameStep(now, step)) continue;
    if (!sameStep(now, openedSteps.get(step.id))) return false;
    pending.push(step);
  }
  const trial = { steps: copy(editor.steps), connections: copy(editor.connections) };
  if (!makeStepChanges(trial, pending)) return false;
  editor.steps = trial.steps;
  editor.connections = trial.connections;
  return true;
}

// Gives the steps of `plan` of the ids of `changed` their settings, title, approval and
// timing, then switches through the editor's rules each that is on or off otherwise.
// Answers false when a switch is refused.
function makeStepChanges(plan, changed) {
  plan.steps = plan.steps.map((step) => {
    const change = changed.find((other) => other.id === step.id);
    return change ? { ...copy(change), enabled: step.enabled, order: step.order } : step;
  });
  for (const step of changed) {
    if (stepById(plan, step.id).enabled === step.enabled) continue;
    const outcome = changePlan(plan, () => toggleStep(plan, step.id));
    if (!outcome || outcome.refused) return false;
  }
  return true;
}

// Whether the draft `begin_plan_edit` answered holds edits that were stored: a draft saved
// from an editor or made in the task browser.
function isSavedDraft(draft) {
  return draft.source === 'browser_editor' || draft.changeSummary === 'Saved task draft';
}

export function hasChanges(editor) {
  return JSON.stringify(draftInput(editor)) !== editor.openedSnapshot;
}

function redrawTask() {
  const data = shownTaskData();
  if (data) redraw(data);
}

function setStatus(editor, text) {
  editor.statusMessage = text;
  const line = document.querySelector('[data-plan-status]');
  if (line) line.textContent = text;
}

function orderedSteps(steps) {
  return [...steps].sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
}

function ordered(editor) {
  return orderedSteps(editor.steps);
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
  editor.connections = moveItemEdges(editor.connections, steps, step);
  return { status: `Moved “${step.title}”. Save changes when the plan looks right.` };
}

// Moves a step to the place of `targetId` (dropped on it), inside its own workstream.
export function moveStepTo(editor, id, targetId) {
  const steps = ordered(editor);
  const from = steps.findIndex((step) => step.id === id);
  const to = steps.findIndex((step) => step.id === targetId);
  if (from < 0 || to < 0 || from === to) return null;
  const step = steps[from];
  if ((steps[to].workstreamId ?? 'primary') !== (step.workstreamId ?? 'primary')) {
    return { refused: 'Reorder steps inside their workstream. Connect workstreams explicitly when one needs another’s output.', tone: 'neutral' };
  }
  steps.splice(from, 1);
  steps.splice(to, 0, step);
  renumber(steps);
  editor.steps = steps;
  editor.connections = moveItemEdges(editor.connections, steps, step);
  return { status: `Moved “${step.title}”. Save changes when the plan looks right.` };
}

export function toggleStep(editor, id) {
  const step = stepById(editor, id);
  if (!step) return null;
  if (!step.optional) return { refused: 'This step is required for the task to work.', tone: 'error' };
  step.enabled = !step.enabled;
  // The item chain goes round a step switched off and through it again once it is on.
  editor.connections = step.enabled ? restoreItemEdges(editor.connections ?? [], ordered(editor), step) : bridgeItemEdges(editor.connections ?? [], step);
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
  // What took a removed step's items takes them from its source, as when it is switched off.
  editor.connections = removeItemEdges(editor.connections ?? [], ordered(editor), ids);
  editor.steps = remaining;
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
  editor.connections = insertItemEdges(editor.connections, steps, before, added);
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
    editor.connections = reconcilePlanBrowserContext(before, ordered(editor), editor.connections);
  } catch (failure) {
    editor.steps = before.steps;
    editor.connections = before.connections;
    return { refused: errorText(failure), tone: 'error' };
  }
  // A change after which a step would have no items to work on is refused when it is made,
  // with the reason the plan check would give at Apply; a plan whose chain was already
  // broken before the change is left for that check to name.
  const problem = itemChainProblem(ordered(editor), editor.connections, stepContract);
  if (problem && !itemChainProblem(orderedSteps(before.steps), before.connections, stepContract)) {
    editor.steps = before.steps;
    editor.connections = before.connections;
    return { refused: problem, tone: 'error' };
  }
  return outcome;
}

// The node contract of a step's type, from the catalogue.
function stepContract(step) {
  return nodeContract(step.displayType);
}

// What removing the steps `ids` would be refused with (the browser context it would leave
// without a page, the last step), found on a copy of the draft, so that a removal that
// cannot be made is refused before the person is asked to confirm it.
function removalRefusal(editor, ids) {
  const trial = { ...editor, steps: copy(editor.steps), connections: copy(editor.connections) };
  const outcome = changePlan(trial, () => removeSteps(trial, ids));
  return outcome?.refused ? outcome : null;
}

// An edit the editor refused is told in a notice, which goes again once a later edit is
// made (what it refused may then no longer hold).
function refuseEdit(editor, text, tone = 'error') {
  editor.refusalNotice = showNotice(text, tone);
}

// The status line after an edit was made, `text` saying what it changed. While a refused
// save keeps Save and Apply off, the line keeps saying why, and the edit's sentence follows.
function editMade(editor, text) {
  if (editor.refusalNotice) clearNotice(editor.refusalNotice);
  editor.refusalNotice = null;
  editor.statusMessage = editor.stale && editor.staleReason ? `${editor.staleReason} ${text}` : text;
}

// A refused save or discard: the status line says why, and a draft this editor can no longer
// store keeps that reason in the line while Save and Apply stay off.
function saveRefused(editor, text) {
  editor.statusMessage = text;
  editor.staleReason = editor.stale ? text : null;
}

function applyOutcome(editor, outcome) {
  if (!outcome) return;
  if (outcome.refused) {
    refuseEdit(editor, outcome.refused, outcome.tone);
    return;
  }
  if (outcome.status) editMade(editor, outcome.status);
  redrawTask();
}

// The steps that applying the edited plan points at another page, named: the readers whose
// expected source page follows the page they now read, of `opener` alone when given, and
// without those that already did before the edit (`before`, the plan then) unless it moved
// the opener's page elsewhere. Empty when none does.
function followerNames(editor, before, opener = null) {
  const applied = openTask.detail?.plan?.plan?.steps ?? [];
  const earlierOpener = opener && before.steps.find((step) => step.id === opener.id);
  const moved = opener && earlierOpener && openedAddress(earlierOpener) !== openedAddress(opener);
  const already = new Set(moved ? [] : pageFollowers(before, applied, opener).map((step) => step.id));
  const readers = pageFollowers({ steps: editor.steps, connections: editor.connections }, applied, opener).filter((step) => !already.has(step.id));
  return readers.map((step) => `“${step.title}”`).join(', ');
}

function followingPage(names) {
  return names ? ` ${names} will read the new page when you apply the changes.` : '';
}

// ---------- the editing board ----------

function editCard(editor) {
  return (step, index, total) => {
    const id = escapeHtml(step.id);
    const disabled = editor.busy ? 'disabled' : '';
    return `<div class="plan-card editing" data-step="${id}" data-plan-drop="${id}">
  <button type="button" class="plan-drag-handle" draggable="${editor.busy ? 'false' : 'true'}" data-plan-drag="${id}" aria-label="Reorder “${escapeHtml(step.title)}”" aria-describedby="plan-drag-hint" ${disabled}>⠿</button>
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
        `<li><button type="button" class="choice" data-plan-add-choice="${index}"><strong>${escapeHtml(choice.title)}</strong><span>${escapeHtml(choice.description ?? '')}</span>${executionSupportMarkup(choice.displayType)}</button></li>`,
    )
    .join('');
  const blocked = (editor.addBlocked ?? [])
    .map(
      (item) =>
        `<li><strong>${escapeHtml(item.title)}</strong> <span class="section-note">${escapeHtml(item.reason)}</span>${
          item.recommendation ? `<p class="field-help">${escapeHtml(item.recommendation)}</p>` : ''
        }</li>`,
    )
    .join('');
  return `<section class="plan-picker" data-plan-picker aria-labelledby="plan-picker-title">
  <h3 class="section-title" id="plan-picker-title">Add a step</h3>
  <ul class="choice-grid">${choices}</ul>
  ${blocked ? `<details class="disclose"><summary>Why other steps do not fit here</summary><ul class="plan-picker-blocked">${blocked}</ul></details>` : ''}
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-plan-custom-builder>Build a custom step</button>
    <button type="button" class="btn btn-secondary" data-plan-picker-close>Close</button>
  </div>
</section>`;
}

function editingBoard(editor, detail) {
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
      <button type="button" class="btn btn-secondary" data-plan-save="draft" ${editor.stale ? 'disabled' : disabled}>Save draft</button>
      <button type="button" class="btn btn-primary" data-plan-save="apply" ${editor.stale ? 'disabled' : disabled}>Apply changes</button>
    </div>
  </div>
  <p class="field-help" id="plan-drag-hint">Drag a step by its handle, or focus the handle and press the up or down arrow key, to move it inside its workstream.</p>
  ${lanesMarkup(plan, editCard(editor), editInsert(editor))}
  ${pickerMarkup(editor)}
  <p class="section-note" role="status" tabindex="-1" data-plan-status>${escapeHtml(editor.statusMessage)}</p>
  ${(editor.stale && editor.stale !== 'deleted') || editor.runEnded ? '<div class="section-actions"><button type="button" class="btn btn-primary" data-plan-reload>Reload task</button></div>' : ''}
</section>`;
}

function plannedCount(editor) {
  return editor.steps.filter((step) => step.validationState === 'planned').length;
}

// ---------- the step dialog and testing one step ----------

function stepDialog() {
  return document.getElementById('plan-step-dialog');
}

// The dialog's error stands under all of the step's settings, which may be scrolled far
// above it: a sentence is brought into view where it is read.
function stepError(text) {
  const line = stepDialog().querySelector('[data-plan-step-error]');
  if (!line) return;
  line.textContent = text;
  if (text) line.scrollIntoView({ block: 'nearest' });
}

const testOutcomes = {
  completed: 'Test completed. The isolated step finished. Its output is available in Runs. Saved task settings were not changed.',
  cancelled: 'Test stopped. Your saved task settings were not changed.',
};

// The test's word stands under the step's settings, which may be scrolled far above it: it
// is brought into view where the person pressed "Test this step".
function testStatus(text) {
  const line = stepDialog().querySelector('[data-step-test-status]');
  if (!line) return;
  line.textContent = text;
  if (text) line.scrollIntoView({ block: 'nearest' });
}

function inputConnections(connections, stepId) {
  return JSON.stringify(
    (connections ?? [])
      .filter((c) => c.toStepId === stepId)
      .map((c) => [c.fromStepId, c.outputKey, c.inputKey])
      .sort(),
  );
}

// Answers why the step cannot be tested as it stands, or null.
export function testRefusal(step, savedPlan, connections) {
  if (step.displayType === 'call_task') {
    return 'Run the complete task to check this step and its child task. It cannot be tested in isolation.';
  }
  const saved = savedPlan?.steps?.find((s) => s.id === step.id);
  const functionType = stepSettings.custom_action_function_type.key;
  if (saved?.configuration?.[functionType] !== step.configuration?.[functionType]) {
    return 'Save this function change before testing the node.';
  }
  if (inputConnections(connections, step.id) !== inputConnections(savedPlan?.connections, step.id)) {
    return 'Save the changed input connection before testing this step.';
  }
  return null;
}

// ---------- the editing board's controls ----------

function focusHandle(id) {
  document.querySelector(`[data-plan-drag="${CSS.escape(id)}"]`)?.focus();
}

function closePicker(editor) {
  const after = editor.addAfterId;
  editor.addChoices = null;
  editor.addBlocked = null;
  editor.addAfterId = null;
  return after;
}

// Registers the plan editor with the shell: its controls, the task map's editing board,
// the step dialog and the guard that saves or closes a draft when the person leaves the
// task. `call` (command, args) answers the command's value or rejects with its error;
// `aiAccounts` is the page's AI account session, which a step's AI settings use, and
// `pickPageElement` starts choosing a step field's page element (node-element-pick.js).
// Answers the view: which task's plan is being edited, dropping the editor of a deleted
// task, and the editor itself.
export function registerPlanEditor(call, { aiAccounts, pickPageElement }) {
  // The open editor of a draft (null while none is open), the task whose edit is being
  // begun, the AI settings of the step open in the dialog (saved with the step when it is
  // used) and the test run started from the dialog while its outcome is awaited.
  let current = null;
  let opening = null;
  let stepAiSettings = null;
  let stepContentInput = null;
  let pendingTest = null;

  // Begins editing the open task's plan; answers the editor, or null when it could not.
  async function beginPlanEdit({ singleStepCommit = false } = {}) {
    // An edit that is still closing (the one a refused deletion opened, say) ends first, so
    // that this one begins after it instead of answering the editor about to close.
    if (current?.busy === 'cancel' && current.closing) await current.closing;
    const workerId = openTaskId();
    if (!workerId || opening) return null;
    if (current?.workerId === workerId) return current;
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
    const persisted = isSavedDraft(draft);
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
      revision: draft.draftRevision ?? null,
      // The active plan the draft was made from.
      parentVersionId: draft.parentVersionId ?? null,
      stale: null,
      // The refusal that made the draft stale, kept in the status line (saveRefused).
      staleReason: null,
      // The mark of the notice of the last refused edit (refuseEdit).
      refusalNotice: null,
      openedSnapshot: '',
    };
    editor.openedSnapshot = JSON.stringify(draftInput(editor));
    // An edit kept from the page's last going comes back into a full edit, not into the
    // one step opened from the map, which is applied at once.
    if (!singleStepCommit) restoreKeptEdit(editor, draft);
    current = editor;
    return editor;
  }

  setEditingBoard((detail) => (current?.workerId === detail.worker.id ? editingBoard(current, detail) : null));

  // ---------- saving, cancelling, leaving ----------

  // Which stale refusal `text` is for `editor`: a draft that is gone because its task was
  // deleted is 'deleted' (nothing is left to reload), else as staleDraftRefusal says.
  async function staleRefusalOf(editor, text) {
    const stale = staleDraftRefusal(text);
    if (stale !== 'gone') return stale;
    return (await forgetEditIfTaskDeleted(call, editor.workerId)) ? 'deleted' : stale;
  }

  // Edits kept for tasks deleted since (from another window or process) are forgotten once
  // the page has started.
  for (const workerId of keptEditTasks()) forgetEditIfTaskDeleted(call, workerId);

  // Saves the draft (`draft`) or applies it (`apply`). Answers true when it was stored.
  async function persistPlanEditing(mode) {
    const editor = current;
    if (!editor || editor.busy) return false;
    editor.busy = mode;
    setStatus(editor, mode === 'apply' ? 'Checking and saving the complete plan…' : 'Saving this task draft…');
    for (const control of document.querySelectorAll('[data-plan-editor] button')) control.disabled = true;
    try {
      if (mode === 'apply' && !editor.persistedDraft && !editor.singleStepCommit && !hasChanges(editor)) {
        // Nothing was changed: the edit is closed and the active plan stays as it is, with
        // no new version to undo. (A step saved from its dialog may have changed settings
        // kept beside the plan, such as its AI model, and is applied as before.)
        // A draft saved elsewhere meanwhile is kept as it is.
        const kept = await call('cancel_plan_edit', { workerId: editor.workerId, draftVersionId: editor.id, ...revisionArgument(editor) }).then(
          () => false,
          (failure) => {
            if (staleDraftRefusal(errorText(failure))) return true;
            throw failure;
          },
        );
        current = null;
        showNotice(kept ? 'Nothing was changed here. The draft saved elsewhere was kept.' : 'Nothing was changed. The active task is unchanged.', 'neutral');
      } else if (mode === 'apply') {
        const detail = await inTasksDraft(editor, () => call('activate_plan_draft', draftArguments(editor)));
        current = null;
        if (detail?.worker && openTask.detail?.worker?.id === detail.worker.id) openTask.detail = withKnownRuns(detail);
        showNotice('Plan changes saved. They will apply the next time this task starts.');
      } else {
        await inTasksDraft(editor, () => call('save_plan_draft', draftArguments(editor)));
        current = null;
        if (openTask.detail?.worker?.id === editor.workerId) openTask.detail.hasSavedPlanDraft = true;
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
      const text = errorText(failure);
      editor.stale = await staleRefusalOf(editor, text);
      saveRefused(editor, refusalStatus(text, editor.stale));
      if (text === liveRun) {
        editor.statusMessage = 'This task is running now, so your edits cannot be saved until its run ends. They stay here.';
        awaitRunEnd(editor);
      }
      redrawTask();
      // The status line stands below the whole board, far from the button that was pressed.
      const line = document.querySelector('[data-plan-status]');
      line?.scrollIntoView({ block: 'nearest' });
      if (editor.stale) document.querySelector('[data-plan-reload]')?.focus();
      return false;
    }
    redrawTask();
    return true;
  }

  // Stores the editor's draft through `store`. Another page that closed the same draft
  // without saving it deleted it, though it held no more than what this editor opened: the
  // task's draft then, a new one where none is left, takes this editor's edits instead when
  // it holds just what this editor opened, so that a cancel elsewhere throws away only that
  // page's own edits. A draft saved elsewhere meanwhile refuses them as such; a new draft of
  // a plan that changed meanwhile is closed again, and the edits are refused as its draft's
  // being gone.
  async function inTasksDraft(editor, store) {
    try {
      return await store();
    } catch (failure) {
      if (staleDraftRefusal(errorText(failure)) !== 'gone' || !editor.revision) throw failure;
      const draft = await call('begin_plan_edit', { workerId: editor.workerId }).catch(() => null);
      if (!draft) throw failure;
      if (draft.draftRevision !== editor.revision && !isSavedDraft(draft)) {
        await call('cancel_plan_edit', { workerId: editor.workerId, draftVersionId: draft.id, openedRevision: draft.draftRevision }).catch(() => {});
        throw failure;
      }
      editor.id = draft.id;
      return store();
    }
  }

  // After a save refused during a live run, the task is read again every few seconds
  // until the run has ended (the page's own refreshes wait while a plan is edited). The
  // run may have changed the task: the editor then offers "Reload task" beside saving the
  // edits it kept.
  function awaitRunEnd(editor) {
    if (editor.awaitingRun) return;
    editor.awaitingRun = true;
    const check = async () => {
      if (current !== editor) return;
      const detail = await call('get_worker', { id: editor.workerId }).catch(() => null);
      if (current !== editor) return;
      const live = (detail?.runs ?? []).some((run) => liveRunStates.has(run.status));
      if (detail && !live) {
        editor.awaitingRun = false;
        editor.runEnded = true;
        editor.statusMessage = 'The run has ended. Save your edits now, or reload the task to see it as the run left it (your edits here are then discarded).';
        redrawTask();
        return;
      }
      setTimeout(check, runEndPoll);
    };
    setTimeout(check, runEndPoll);
  }

  // "Reload task" after a stale save: the editor is dropped (its draft is gone or holds
  // another window's edits, or a run that may have changed the task has ended) and the task
  // is read again, so that editing starts from what the store holds now.
  async function reloadTask() {
    const editor = current;
    if (!editor?.stale && !editor?.runEnded) return;
    current = null;
    const revision = state.navigationRevision;
    const detail = await call('get_worker', { id: editor.workerId }).catch(() => null);
    if (detail && isCurrent(revision) && openTaskId() === editor.workerId) openTask.detail = withKnownRuns(detail);
    redrawTask();
    document.querySelector('[data-plan-edit]')?.focus();
  }

  async function cancelPlanEditing({ ask = true, opener } = {}) {
    const editor = current;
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
      if (!confirmed || current !== editor) return false;
    }
    editor.closing = endPlanEditing(editor, changed);
    return editor.closing;
  }

  // Ends the edit that cancelPlanEditing confirmed; answers whether it ended.
  async function endPlanEditing(editor, changed) {
    editor.busy = 'cancel';
    setStatus(editor, changed ? 'Discarding draft…' : 'Closing task editor…');
    // A draft saved elsewhere since this editor opened it (or already gone) is left as it
    // is: closing this editor deletes nothing another window saved.
    let keptElsewhere = editor.stale === 'elsewhere';
    try {
      if (!editor.persistedDraft && !editor.stale) {
        await call('cancel_plan_edit', { workerId: editor.workerId, draftVersionId: editor.id, ...revisionArgument(editor) });
      }
    } catch (failure) {
      const text = errorText(failure);
      const stale = staleDraftRefusal(text);
      if (!stale) {
        editor.busy = null;
        editor.statusMessage = text;
        redrawTask();
        return false;
      }
      keptElsewhere = stale === 'elsewhere';
    }
    current = null;
    // What became of the task meanwhile is read again, so the notice says what other pages
    // did as well as what this one did, and the task page shows the plan as it now is.
    const detail = changed || keptElsewhere ? await call('get_worker', { id: editor.workerId }).catch(() => null) : null;
    if (detail && openTaskId() === editor.workerId) openTask.detail = withKnownRuns(detail);
    if (editor.stale !== 'deleted' && (changed || keptElsewhere)) showNotice(cancelNotice(editor, detail, keptElsewhere), 'neutral');
    redrawTask();
    return true;
  }

  async function discardDraft(opener) {
    const editor = current;
    if (!editor || editor.busy) return;
    const confirmed = await confirmDialog({
      title: 'Discard these draft changes?',
      body: 'Your active task and its run history stay unchanged. The saved draft will be removed.',
      confirmLabel: 'Discard draft',
      tone: 'danger',
      opener,
    });
    if (!confirmed || current !== editor) return;
    editor.busy = 'cancel';
    try {
      await call('cancel_plan_edit', { workerId: editor.workerId, draftVersionId: editor.id, ...revisionArgument(editor) });
    } catch (failure) {
      editor.busy = null;
      const text = errorText(failure);
      editor.stale = await staleRefusalOf(editor, text);
      saveRefused(editor, refusalStatus(text, editor.stale));
      redrawTask();
      document.querySelector('[data-plan-status]')?.scrollIntoView({ block: 'nearest' });
      if (editor.stale) document.querySelector('[data-plan-reload]')?.focus();
      return;
    }
    current = null;
    if (openTask.detail?.worker?.id === editor.workerId) openTask.detail.hasSavedPlanDraft = false;
    showNotice('Draft discarded. Your active task is unchanged.', 'neutral');
    redrawTask();
  }

  // Leaving the task saves a changed draft and cancels an unchanged one; a busy editor holds
  // the navigation back.
  addLeaveGuard(async (route, options) => {
    const editor = current;
    if (!editor) return true;
    if (editor.busy) {
      showNotice('Finishing your task changes…', 'neutral');
      return false;
    }
    if (document.querySelector('#plan-step-dialog[open], #custom-node-dialog[open]')) {
      showNotice('Finish editing this step before leaving the task.', 'neutral');
      return false;
    }
    if (route === 'worker' && options.id === editor.workerId) return true;
    const changed = hasChanges(editor);
    const done = changed ? await persistPlanEditing('draft') : await cancelPlanEditing({ ask: false });
    if (!done && current === editor) {
      // The task stays open: say why, and take the focus to the status line that names the
      // problem.
      const what = changed ? 'its draft could not be saved' : 'its editor could not be closed';
      showNotice(`This task stays open because ${what}. ${editor.statusMessage}`, 'error');
      document.querySelector('[data-plan-status]')?.focus();
    }
    return done;
  });

  // A reload or the window's close takes the page away without a navigation: a changed
  // draft is saved on the way, as leaving the task saves it. On a reload the page cannot
  // wait for the answer, so the call is handed to the shell and its answer is not awaited;
  // the window's close waits for it before the page and the store go.
  function saveChangedDraft() {
    const editor = current;
    if (!editor || editor.busy || !hasChanges(editor)) return Promise.resolve();
    keepEdit(editor);
    return call('save_plan_draft', draftArguments(editor)).then(
      (saved) => {
        forgetKeptEdit(editor.workerId);
        // The editor now holds what is saved, so the page's going saves it no second time.
        editor.revision = saved?.draftRevision ?? editor.revision;
        editor.persistedDraft = true;
        editor.openedSnapshot = JSON.stringify(draftInput(editor));
      },
      () => {},
    );
  }
  window.addEventListener('pagehide', saveChangedDraft);
  whenClosing(saveChangedDraft);

  // ---------- the step dialog ----------

  function dialogStep() {
    const editor = current;
    return editor ? stepById(editor, editor.editingStepId) : null;
  }

  // The control that opened the step dialog. Closing the dialog redraws the task, which
  // replaces that control, so focus goes back to its new drawing: the step's card on the
  // plan map, or its Settings button in the editor.
  let stepOpener = null;

  function focusStepOpener() {
    const wanted = stepOpener;
    stepOpener = null;
    if (!wanted) return;
    const id = CSS.escape(wanted.stepId);
    const control =
      (wanted.card ? document.querySelector(`.plan-card[data-plan-open-step="${id}"]`) : null) ??
      document.querySelector(`[data-plan-open-step="${id}"]`);
    control?.focus();
  }

  function openStepDialog(step, opener, mode = 'guide') {
    const editor = current;
    const dialog = stepDialog();
    editor.editingStepId = step.id;
    stepOpener = opener instanceof Element ? { stepId: step.id, card: opener.classList.contains('plan-card') } : null;
    const steps = ordered(editor);
    dialog.innerHTML = stepDialogMarkup(step, {
      catalog: catalogue.nodeCatalog,
      earlierSteps: steps.slice(0, steps.findIndex((s) => s.id === step.id)),
      // The page reads no marketing profile, so profile fields open with the step's values.
      marketingProfile: null,
      plan: { steps, connections: editor.connections },
      stateLabel: stepStateLabel(step),
      mode,
      developerMode: preferences.developerMode,
      latestTest: (openTask.detail?.readiness?.isolatedTests?.checks ?? []).find((check) => step.workerStepIds?.includes(check?.actionId)) ?? null,
    });
    prepareStepDialog(dialog);
    dialog.setAttribute('aria-labelledby', 'plan-step-dialog-title');
    openModal(dialog, opener);
    mountStepAi(dialog, step);
    mountContentInput(dialog, step);
    mountTaskCallEditor(call, dialog, { step, plan: { steps, connections: editor.connections }, taskId: editor.workerId });
  }

  function mountStepAi(dialog, step) {
    stepAiSettings = null;
    const host = dialog.querySelector('[data-step-ai-settings]');
    const stepId = step.id;
    mountStepAiSettings(call, host, { accounts: aiAccounts, workerId: current.workerId, step: { id: step.id, stepType: step.displayType } })
      .then((controller) => {
        if (current?.editingStepId === stepId) {
          stepAiSettings = controller;
          showDeveloperRoute(dialog, controller?.editor?.effective);
          const summary = dialog.querySelector('[data-step-advanced-summary]');
          if (summary) summary.textContent = advancedSummary(Boolean(controller?.editor?.compatible));
        }
      })
      .catch((failure) => {
        host.textContent = errorText(failure);
      });
  }

  // The step's own text or media, for the step types that take one; nothing for the rest.
  function mountContentInput(dialog, step) {
    stepContentInput = null;
    const host = dialog.querySelector('[data-step-content-input]');
    const stepId = step.id;
    mountStepContentInput(call, host, { workerId: current.workerId, step: { id: step.id, stepType: step.displayType } })
      .then((controller) => {
        if (current?.editingStepId === stepId) stepContentInput = controller;
      })
      .catch((failure) => {
        host.textContent = errorText(failure);
      });
  }

  async function closeStepDialog(saved) {
    const dialog = stepDialog();
    const editor = current;
    dialog.close();
    if (!editor) return;
    editor.editingStepId = null;
    if (editor.singleStepCommit && !saved) await cancelPlanEditing({ ask: false });
    else redrawTask();
    focusStepOpener();
  }

  // Stores the dialog's values into the draft. A single-step commit then applies the plan
  // at once; when the plan check refuses it, the step keeps its earlier settings and the
  // dialog stays open with the check's sentence.
  async function saveStepDialog() {
    const editor = current;
    const step = dialogStep();
    if (!editor || !step || editor.busy) return;
    const dialog = stepDialog();
    stepError('');
    let updated;
    try {
      updated = readStepDialog(dialog, step, catalogue.nodeCatalog);
    } catch (failure) {
      stepError(errorText(failure));
      return;
    }
    if (stepAiSettings) {
      try {
        await stepAiSettings.save();
      } catch (failure) {
        stepError(errorText(failure));
        return;
      }
    }
    if (stepContentInput) {
      try {
        await stepContentInput.save();
      } catch (failure) {
        stepError(errorText(failure));
        return;
      }
    }
    const index = editor.steps.findIndex((s) => s.id === step.id);
    const before = editor.steps[index];
    const connectionsBefore = editor.connections;
    const source = chosenItemSource(dialog);
    if (source && source !== currentItemSource({ connections: editor.connections }, step)) {
      try {
        editor.connections = setPlanItemSource({ steps: ordered(editor), connections: editor.connections }, step, source);
      } catch (failure) {
        stepError(errorText(failure));
        return;
      }
    }
    const planBefore = { steps: copy(editor.steps), connections: connectionsBefore };
    editor.steps[index] = updated;
    const followers = followerNames(editor, planBefore, updated);
    editMade(editor, `Updated “${updated.title}”.${followingPage(followers)}`);
    if (!editor.singleStepCommit) {
      await closeStepDialog(true);
      return;
    }
    for (const control of dialog.querySelectorAll('button, input, select, textarea')) control.disabled = true;
    const stored = await persistPlanEditing('apply');
    if (stored) {
      if (followers) showNotice(`Plan changes saved. They will apply the next time this task starts. ${followers} will read the new page.`);
      dialog.close();
      focusStepOpener();
      return;
    }
    const refusal = editor.statusMessage;
    editor.steps[index] = before;
    editor.connections = connectionsBefore;
    editor.statusMessage = defaultStatus;
    for (const control of dialog.querySelectorAll('button, input, select, textarea')) control.disabled = false;
    stepError(refusal);
  }

  // "Find compatible types" and "Use this type": the replacement takes the step's place,
  // keeps its position, workstream and timing, and opens in the dialog.
  async function findReplacements(button) {
    const editor = current;
    const step = dialogStep();
    if (!editor || !step) return;
    const list = stepDialog().querySelector('[data-step-replacements]');
    button.disabled = true;
    let answer;
    try {
      answer = await call('list_compatible_plan_step_replacements', {
        workerId: editor.workerId,
        draftVersionId: editor.id,
        stepId: step.id,
        currentConnections: editor.connections,
        currentSteps: editor.steps,
      });
    } catch (failure) {
      button.disabled = false;
      list.textContent = errorText(failure);
      return;
    }
    button.disabled = false;
    if (current !== editor || dialogStep() !== step) return;
    editor.replacementChoices = answer?.choices ?? [];
    list.innerHTML = replacementsMarkup(answer);
    list.querySelector('[data-step-use-type]')?.focus();
  }

  async function useReplacement(button) {
    const editor = current;
    const step = dialogStep();
    const choice = editor?.replacementChoices?.[Number(button.dataset.stepUseType)];
    if (!choice || !step) return;
    const confirmed = await confirmDialog({
      title: `Change “${step.title}” to “${choice.title}”?`,
      body: 'Type-specific settings will reset. Compatible connections, timing, and workstream placement will remain.',
      confirmLabel: 'Change type',
      opener: button,
    });
    if (!confirmed || current !== editor || dialogStep() !== step) return;
    const replacement = { ...copy(choice), id: step.id, order: step.order, workstreamId: step.workstreamId, timingPolicy: copy(step.timingPolicy) };
    let outcome;
    try {
      outcome = changePlan(editor, () => {
        // Another function of a custom action keeps only the connections it can serve.
        if (replacement.displayType === 'custom_action') {
          const changed = replacePlanCustomAction({ steps: ordered(editor), connections: editor.connections }, replacement);
          editor.steps = changed.steps;
          editor.connections = changed.connections;
        } else {
          editor.steps = editor.steps.map((s) => (s.id === step.id ? replacement : s));
        }
        return { status: `Changed “${step.title}” to “${choice.title}”. Review its settings before saving.` };
      });
    } catch (failure) {
      outcome = { refused: errorText(failure) };
    }
    if (outcome?.refused) {
      stepError(outcome.refused);
      // The choice was made far up a long list; the sentence is shown where it is read.
      stepDialog().querySelector('[data-plan-step-error]')?.scrollIntoView({ block: 'nearest' });
      return;
    }
    editMade(editor, outcome.status);
    editor.replacementChoices = null;
    stepDialog().close();
    redrawTask();
    const shown = stepById(editor, step.id);
    if (shown) openStepDialog(shown, document.querySelector(`[data-plan-open-step="${CSS.escape(step.id)}"]`));
  }

  // ---------- testing one step ----------

  async function testStep(button) {
    const editor = current;
    const step = dialogStep();
    if (!editor || !step) return;
    stepError('');
    const savedPlan = openTask.detail?.plan?.plan ?? null;
    const refusal = testRefusal(step, savedPlan, editor.connections);
    if (refusal) {
      stepError(refusal);
      return;
    }
    const workerStepId = step.workerStepIds?.[0];
    if (!workerStepId) {
      const ai = stepAiSettings?.editor;
      if (ai?.compatible && ai.skillId) testStepPrompt(button, editor, step, ai);
      else testStatus('This step needs earlier task context and is checked when the complete task runs.');
      return;
    }
    let override;
    try {
      const shown = readStepDialog(stepDialog(), step, catalogue.nodeCatalog);
      override = nodeRunOnlyOverride(shown, savedPlan?.steps?.find((s) => s.id === step.id));
    } catch (failure) {
      stepError(errorText(failure));
      return;
    }
    button.disabled = true;
    let detail;
    try {
      detail = await call('start_live_test', {
        workerId: editor.workerId,
        stepId: workerStepId,
        fromHere: false,
        configOverrideJson: JSON.stringify(override),
      });
    } catch (failure) {
      button.disabled = false;
      stepError(errorText(failure));
      stepDialog().querySelector('[data-plan-step-error]')?.scrollIntoView({ block: 'nearest' });
      return;
    }
    button.disabled = false;
    pendingTest = { runId: detail?.runs?.[0]?.id ?? null, stepId: step.id, editor };
    testStatus('Test opened in the focused browser');
    const ended = endedRuns.get(pendingTest.runId);
    if (ended) reportTest(ended);
  }

  // An AI step that runs no executable step is tested on its prompt alone, with the account
  // and model the dialog showed; the program refuses when either changed meanwhile.
  async function testStepPrompt(button, editor, step, ai) {
    button.disabled = true;
    testStatus('');
    let result;
    try {
      result = await call('test_step_ai_prompt', {
        input: {
          workerId: editor.workerId,
          planStepId: step.id,
          skillId: ai.skillId,
          expectedAccount: ai.effective?.credentialReference ?? ai.current?.credentialReference ?? null,
          expectedModel: ai.effective?.modelId ?? ai.current?.modelId ?? null,
          configuration: step.configuration ?? null,
        },
      });
    } catch (failure) {
      result = { failure: errorText(failure) };
    }
    button.disabled = false;
    if (current !== editor || dialogStep()?.id !== step.id || !stepDialog().open) return;
    if (result.failure) stepError(result.failure);
    else if (result.status !== 'completed') {
      stepError(proposalProblem(result, 'The AI test stopped before producing a valid result.'));
    } else testStatus('The node returned a valid test result. Nothing was sent or published.');
  }

  // The outcome of a test run reaches the dialog that started it, while it is still open. A
  // local step's test can end before its start has answered, and the events a command sent
  // come before its answer: the last runs seen to end are kept, so that the start finds its
  // own run's end among them.
  const endedRuns = new Map();
  function reportTest(run) {
    const test = pendingTest;
    pendingTest = null;
    if (current !== test.editor || dialogStep()?.id !== test.stepId || !stepDialog().open) return;
    if (run.status === 'failed') testStatus(run.error || 'The test could not finish. Review the step in Runs.');
    else testStatus(testOutcomes[run.status]);
  }
  listen('focused-run-state', (run) => {
    if (!run?.runId || !['completed', 'failed', 'cancelled'].includes(run.status)) return;
    if (pendingTest?.runId === run.runId) {
      reportTest(run);
      return;
    }
    endedRuns.set(run.runId, run);
    if (endedRuns.size > 8) endedRuns.delete(endedRuns.keys().next().value);
  });

  // Chooses a page element for a field of the open step dialog in the task's browser; the
  // pick is dropped if the dialog has moved on to another step or editor meanwhile.
  function pickForStep(button) {
    const editor = current;
    const step = dialogStep();
    if (!editor || !step) return;
    const dialog = stepDialog();
    // The field belongs to the form around the button: the step's own, or one action's of
    // a repeated group.
    pickPageElement({
      workerId: editor.workerId,
      field: button.dataset.nodePick,
      root: button.closest('[data-node-form]') ?? dialog,
      button,
      isCurrent: () => current === editor && dialogStep()?.id === step.id && dialog.open,
    });
  }

  function describeStep() {
    const editor = current;
    const step = dialogStep();
    if (!editor || !step) return;
    const dialog = stepDialog();
    describeStepChanges(dialog, step, catalogue.nodeCatalog, {
      call,
      workerId: editor.workerId,
      isCurrent: () => current === editor && dialogStep()?.id === step.id && dialog.open,
    });
  }

  function installStepDialog() {
    const dialog = stepDialog();
    if (!dialog) return;
    dialog.addEventListener('submit', (event) => {
      event.preventDefault();
      saveStepDialog();
    });
    const follow = (event) => {
      const step = dialogStep();
      if (step) handleStepDialogEvent(event, dialog, step, catalogue.nodeCatalog);
    };
    dialog.addEventListener('change', follow);
    dialog.addEventListener('click', (event) => {
      const target = event.target instanceof Element ? event.target : null;
      if (!target) return;
      if (target.closest('[data-plan-step-cancel]')) closeStepDialog(false);
      else if (target.closest('[data-step-find-types]')) findReplacements(target.closest('[data-step-find-types]'));
      else if (target.closest('[data-step-use-type]')) useReplacement(target.closest('[data-step-use-type]'));
      else if (target.closest('[data-step-test]')) testStep(target.closest('[data-step-test]'));
      else if (target.closest('[data-node-pick]')) pickForStep(target.closest('[data-node-pick]'));
      else if (target.closest('[data-step-describe-submit]')) describeStep();
      else follow(event);
    });
    dialog.addEventListener('cancel', () => {
      queueMicrotask(() => {
        if (!dialog.open && current?.editingStepId) closeStepDialog(false);
      });
    });
  }

  installStepDialog();

  // ---------- controls ----------

  // A draft made in the task browser is reviewed on the task's Task tab: the task opens
  // and plan editing begins, which picks up that draft.
  listen('tovik-review-browser-draft', async (payload) => {
    const workerId = payload?.workerId;
    if (typeof workerId !== 'string' || workerId === '') return;
    await navigate('worker', { id: workerId, tab: 'task' });
    if (openTaskId() !== workerId || current) return;
    if (await beginPlanEdit()) redrawTask();
  });

  onControl('data-plan-edit', async () => {
    if (await beginPlanEdit()) redrawTask();
    document.querySelector('[data-plan-save="draft"]')?.focus();
  });

  onControl('data-plan-open-step', async (control) => {
    const id = control.dataset.planOpenStep;
    // A step's edit that is still closing (its dialog was cancelled a moment ago) ends without
    // saving anything: the step opens in a new edit once it has closed, or its "Use this step"
    // would go nowhere.
    if (current?.busy === 'cancel' && current.closing) await current.closing;
    const opened = current ?? (await beginPlanEdit({ singleStepCommit: true }));
    if (!opened) return;
    const step = stepById(opened, id);
    if (step) openStepDialog(step, control);
  });

  onControl('data-plan-move', (control) => {
    const editor = current;
    if (!editor || editor.busy) return;
    applyOutcome(editor, changePlan(editor, () => moveStep(editor, control.dataset.stepId, control.dataset.planMove)));
    // Focus stays with the moved step: on the same button, or on the other one when the
    // step reached the end of its lane.
    const buttons = [...document.querySelectorAll(`[data-plan-move][data-step-id="${CSS.escape(control.dataset.stepId)}"]:not(:disabled)`)];
    (buttons.find((b) => b.dataset.planMove === control.dataset.planMove) ?? buttons[0])?.focus();
  });

  // Pointer drag and drop of a card by its handle, and the arrow keys on the handle.
  document.addEventListener('dragstart', (event) => {
    const handle = event.target instanceof Element ? event.target.closest('[data-plan-drag]') : null;
    if (!handle || !current || current.busy) return;
    event.dataTransfer.setData('application/x-tovik-step', handle.dataset.planDrag);
    event.dataTransfer.effectAllowed = 'move';
  });

  document.addEventListener('dragover', (event) => {
    const card = event.target instanceof Element ? event.target.closest('[data-plan-drop]') : null;
    if (!card || !current || !event.dataTransfer.types.includes('application/x-tovik-step')) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
  });

  document.addEventListener('drop', (event) => {
    const card = event.target instanceof Element ? event.target.closest('[data-plan-drop]') : null;
    const editor = current;
    if (!card || !editor || editor.busy) return;
    const id = event.dataTransfer.getData('application/x-tovik-step');
    if (!id) return;
    event.preventDefault();
    applyOutcome(editor, changePlan(editor, () => moveStepTo(editor, id, card.dataset.planDrop)));
    focusHandle(id);
  });

  document.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
    const handle = event.target instanceof Element ? event.target.closest('[data-plan-drag]') : null;
    const editor = current;
    if (!handle || !editor || editor.busy) return;
    event.preventDefault();
    const id = handle.dataset.planDrag;
    applyOutcome(editor, changePlan(editor, () => moveStep(editor, id, event.key === 'ArrowUp' ? 'up' : 'down')));
    focusHandle(id);
  });

  onControl('data-plan-toggle', (control) => {
    const editor = current;
    if (!editor || editor.busy) return;
    const before = { steps: copy(editor.steps), connections: copy(editor.connections) };
    const outcome = changePlan(editor, () => toggleStep(editor, control.dataset.planToggle));
    // A reader bridged to another opener, or given back its own, follows that page.
    if (outcome?.status) outcome.status += followingPage(followerNames(editor, before));
    applyOutcome(editor, outcome);
    document.querySelector(`[data-plan-toggle="${CSS.escape(control.dataset.planToggle)}"]`)?.focus();
  });

  onControl('data-plan-remove', async (control) => {
    const editor = current;
    if (!editor || editor.busy) return;
    const step = stepById(editor, control.dataset.planRemove);
    if (!step) return;
    if (step.removalPermitted === false) {
      refuseEdit(editor, 'This step is required and cannot be removed.');
      return;
    }
    const ids = removalOf(editor, step.id);
    const refusal = removalRefusal(editor, ids);
    if (refusal) {
      applyOutcome(editor, refusal);
      return;
    }
    const confirmed = await confirmDialog({
      title: `Remove “${step.title}”?`,
      body: ids.length > 1 ? 'The approval step attached to it will also be removed.' : 'Its saved history will remain available.',
      confirmLabel: 'Remove step',
      tone: 'danger',
      opener: control,
    });
    if (!confirmed || current !== editor) return;
    const outcome = changePlan(editor, () => {
      const removed = removeSteps(editor, ids);
      return removed.refused ? removed : { status: `Removed “${step.title}” from the draft plan. History was not deleted.` };
    });
    applyOutcome(editor, outcome);
  });

  // Deleting a step from the task map: the edit begun for it is cancelled again when the
  // person declines, and an accepted removal is applied at once.
  onControl('data-plan-delete', async (control) => {
    if (current) return;
    const id = control.dataset.planDelete;
    const shown = (openTask.detail?.plan?.plan?.steps ?? []).find((step) => step.id === id);
    if (!shown) return;
    if (shown.removalPermitted === false) {
      showNotice('This step is required and cannot be removed.', 'error');
      return;
    }
    const editor = await beginPlanEdit({ singleStepCommit: true });
    if (!editor) return;
    const step = stepById(editor, id);
    const ids = step ? removalOf(editor, step.id) : [];
    const refusal = step && removalRefusal(editor, ids);
    if (refusal) {
      showNotice(refusal.refused, refusal.tone);
      await cancelPlanEditing({ ask: false });
      return;
    }
    const confirmed =
      step &&
      (await confirmDialog({
        title: `Delete “${step.title}”?`,
        body: ids.length > 1 ? 'The approval step attached to it will also be removed.' : 'Saved run history will stay available.',
        confirmLabel: 'Delete step',
        tone: 'danger',
        opener: control,
      }));
    if (current !== editor) return;
    if (!confirmed) {
      await cancelPlanEditing({ ask: false });
      return;
    }
    const outcome = changePlan(editor, () => removeSteps(editor, ids));
    if (outcome?.refused) {
      showNotice(outcome.refused, outcome.tone);
      await cancelPlanEditing({ ask: false });
      return;
    }
    if (await persistPlanEditing('apply')) showNotice(`Deleted “${step.title}”.`);
  });

  onControl('data-plan-insert-after', async (control) => {
    const afterId = control.dataset.planInsertAfter;
    const editor = current ?? (await beginPlanEdit());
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
    if (current !== editor) return;
    editor.addAfterId = afterId;
    editor.addChoices = answer?.choices ?? [];
    editor.addBlocked = answer?.blocked ?? [];
    redrawTask();
    document.querySelector('[data-plan-add-choice], [data-plan-picker-close]')?.focus();
  });

  onControl('data-plan-add-choice', (control) => {
    const editor = current;
    if (!editor?.addChoices) return;
    const choice = editor.addChoices[Number(control.dataset.planAddChoice)];
    const after = closePicker(editor);
    applyOutcome(editor, changePlan(editor, () => insertStep(editor, after, choice)));
  });

  onControl('data-plan-custom-builder', (control) => {
    const editor = current;
    if (!editor?.addChoices || editor.busy) return;
    const after = editor.addAfterId;
    openCustomNodeBuilder(editor, after, {
      catalog: catalogue.nodeCatalog,
      opener: control,
      call,
      pickPageElement,
      onBuilt: (step) => {
        if (current !== editor) return;
        closePicker(editor);
        applyOutcome(editor, changePlan(editor, () => insertStep(editor, after, step)));
      },
    });
  });

  onControl('data-plan-picker-close', () => {
    const editor = current;
    if (!editor) return;
    const after = closePicker(editor);
    redrawTask();
    document.querySelector(`[data-plan-insert-after="${CSS.escape(after ?? '')}"]`)?.focus();
  });

  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || !current?.addChoices) return;
    if (!(event.target instanceof Element) || !event.target.closest('[data-plan-picker]')) return;
    document.querySelector('[data-plan-picker-close]')?.click();
  });

  onControl('data-plan-save', (control) => persistPlanEditing(control.dataset.planSave));
  onControl('data-plan-cancel', (control) => cancelPlanEditing({ opener: control }));
  onControl('data-plan-discard', (control) => discardDraft(control));
  onControl('data-plan-reload', () => reloadTask());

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
    if (!isCurrent(revision) || openTask.detail?.plan?.id !== expectedPlanId) return;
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
    if (!confirmed || !isCurrent(revision) || openTask.detail?.plan?.id !== expectedPlanId) return;
    try {
      await call('undo_plan_change', { workerId, reviewedDigest: review.digest });
    } catch (failure) {
      showNotice(errorText(failure), 'error');
      return;
    }
    showNotice(`Restored plan version ${review.toVersion}.`);
    const detail = await call('get_worker', { id: workerId }).catch(() => null);
    if (detail && isCurrent(revision)) {
      openTask.detail = withKnownRuns(detail);
      redrawTask();
    }
  });

  return {
    editingTaskId: () => current?.workerId ?? null,
    // Begins editing the open task's plan, which picks up its saved draft, and draws it.
    async begin() {
      if (await beginPlanEdit()) redrawTask();
    },
    // Drops the editor and the kept edit of task `taskId`, which was deleted.
    forget(taskId) {
      if (current?.workerId === taskId) current = null;
      forgetKeptEdit(taskId);
    },
    get editor() {
      return current;
    },
  };
}
