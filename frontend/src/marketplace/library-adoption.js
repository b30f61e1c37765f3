// Adopting a tried library version into the task it was staged from: the trial task's
// update dialog, opened from the library origin panel of a trial task. The dialog shows the
// review (`review_library_adoption`), previews the merged workflow for every change of an
// answer (`preview_library_update`) and applies exactly the previewed answers
// (`adopt_library_update`), then opens the updated task.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { initialFocusOf, openModal, sheetDialog } from '../dialogs.js';
import { focusKey } from '../focus-key.js';
import { marketplacePermissionLabel } from './marketplace-actions.js';
import { showNotice } from '../notice.js';
import { navigate, onControl } from '../shell.js';
import { failureBehaviors, renderCallableSnapshotReview } from '../task-calls/task-callables.js';

const dialogId = 'library-adoption-dialog';

const plural = (count, one, many) => `${count} ${count === 1 ? one : many}`;

const scopeLabel = (kind, item) => (kind === 'capabilities' ? marketplacePermissionLabel(item) : item);

// The websites and capabilities the newer release adds or drops against the installed one,
// capabilities in the words of the action reviews.
export function permissionChanges(signed) {
  const lines = [];
  for (const kind of ['websites', 'capabilities']) {
    const now = signed?.scope?.[kind] ?? [];
    const before = signed?.previousScope?.[kind] ?? [];
    for (const item of now) if (!before.includes(item)) lines.push(`Added: ${scopeLabel(kind, item)}`);
    for (const item of before) if (!now.includes(item)) lines.push(`Removed: ${scopeLabel(kind, item)}`);
  }
  return lines;
}

// The side each choice takes: the person's answer, else the suggestion; null when neither.
export function resolvedAnswers(choices, answers) {
  const resolved = {};
  for (const choice of choices) resolved[choice.key] = answers[choice.key] ?? choice.suggested ?? null;
  return resolved;
}

export function previewSummary(preview) {
  const steps = preview.steps?.length ?? 0;
  return `${plural(steps, 'step', 'steps')} · ${plural(preview.enabledActions ?? 0, 'enabled action', 'enabled actions')}`;
}

function signedSection(signed) {
  if (!signed) return '';
  const changes = permissionChanges(signed);
  const scope = [...(signed.scope?.websites ?? []), ...(signed.scope?.capabilities ?? []).map(marketplacePermissionLabel)];
  return `<section class="adoption-signed" aria-label="Signed release">
  <h3>Signed release</h3>
  <p>Publisher · ${escapeHtml(signed.creatorId)}</p>
  <p>Permitted · ${scope.length ? scope.map(escapeHtml).join(' · ') : 'No websites or capabilities'}</p>
  ${changes.length
    ? `<ul class="adoption-permission-changes">${changes.map((line) => `<li>${escapeHtml(line)}</li>`).join('')}</ul>`
    : '<p class="section-note">The signed permissions are unchanged.</p>'}
  <details${signed.licenseChanged ? ' open' : ''}><summary>License${signed.licenseChanged ? ' · changed' : ''}</summary>
    <p class="adoption-license">${escapeHtml(signed.license)}</p></details>
</section>`;
}

function calledWorkerNote(summary) {
  if (!summary) return 'No called task';
  const name = summary.installed ? summary.workerName : 'Removed from Tasks';
  return `Calls ${escapeHtml(summary.title)} · Version ${escapeHtml(summary.number)} · ${escapeHtml(name)}`;
}

// Where the called task of one side runs: gone, on this device alone, or in a browser
// profile (which must be chosen first when none is).
function childPlace(child) {
  if (!child.installed) return 'This Worker is no longer installed.';
  if (child.local) return 'Runs on this device.';
  if (child.profile) return `Uses browser profile “${child.profile}”.`;
  return 'Choose a browser profile on this Worker before running it.';
}

function childInput(binding) {
  const source = binding?.source ?? {};
  const value = source.kind === 'literal'
    ? JSON.stringify(source.value)
    : [source.stepId, source.outputKey, source.pointer].filter((part) => typeof part === 'string' && part !== '').join(' → ');
  return `<li><span class="adoption-child-input">${escapeHtml(binding?.input ?? '')}</span> · ${escapeHtml(value)}</li>`;
}

// The settings of the task one side's call step runs: where it runs, the saved version's
// review, what happens when it cannot finish, what this step passes it, and the exact
// version fingerprint.
export function renderAdoptionChild(child, side, snapshot, index) {
  if (!child) return '';
  const failure = failureBehaviors.find(([id]) => id === child.failureBehavior)?.[1] ?? child.failureBehavior ?? '';
  const inputs = Array.isArray(child.inputs) ? child.inputs : [];
  return `<details class="disclose adoption-child" data-adoption-child="${escapeHtml(`${side}-${index}`)}">
    <summary>${side === 'trial' ? 'Trial' : 'Original'} Worker settings</summary>
    <div class="disclose-body">
      <p class="section-note">${escapeHtml(childPlace(child))}</p>
      ${snapshot ? renderCallableSnapshotReview(snapshot) : ''}
      <p>If the child cannot finish · ${escapeHtml(failure)}</p>
      <h4 class="subsection-title">Inputs passed by this step</h4>
      ${inputs.length ? `<ul class="plain-list">${inputs.map(childInput).join('')}</ul>` : '<p class="section-note">This step passes no inputs.</p>'}
      <p class="section-note digest">Saved version fingerprint · ${escapeHtml(child.pin?.digest ?? '')}</p>
    </div>
  </details>`;
}

function choiceRow(choice, answer, disabled, calledVersions = {}, index = 0) {
  const child = (side) => {
    const summary = choice.calledWorkers?.[side];
    return summary ? renderAdoptionChild(summary, side, calledVersions[summary.pin?.digest] ?? null, index) : '';
  };
  const option = (side) => `<label class="adoption-option">
      <input type="radio" name="${escapeHtml(choice.key)}" value="${side}" data-adoption-choice="${escapeHtml(choice.key)}"${answer === side ? ' checked' : ''}${disabled ? ' disabled' : ''}>
      <span>${escapeHtml(choice[side])}</span>
      ${choice.calledWorkers ? `<span class="section-note">${calledWorkerNote(choice.calledWorkers[side])}</span>` : ''}
    </label>${child(side)}`;
  return `<fieldset class="adoption-choice" data-adoption-key="${escapeHtml(choice.key)}">
    <legend>${escapeHtml(choice.label)}</legend>
    ${choice.suggested ? '' : '<p class="section-note adoption-both">Both versions changed. Choose one.</p>'}
    ${option('original')}${option('trial')}
  </fieldset>`;
}

function previewSection(state) {
  const resolved = resolvedAnswers(state.review.choices, state.answers);
  if (Object.values(resolved).some((side) => side === null))
    return '<p class="section-note" role="status">Choose a version for each step that changed on both sides.</p>';
  if (state.previewing) return '<p class="section-note" role="status">Checking the merged workflow…</p>';
  if (state.previewError)
    return `<div class="form-error" role="alert"><p>This combination is unavailable.</p><p>${escapeHtml(state.previewError)}</p></div>`;
  if (!state.preview) return '';
  const steps = state.preview.steps.map((step) => `<li class="${step.enabled ? '' : 'is-off'}">
      <span>${escapeHtml(step.title)}</span>
      <span class="section-note">${step.actions.map((action) => escapeHtml(action.label) + (action.enabled ? '' : ' (off)')).join(' · ')}</span>
    </li>`).join('');
  return `<p role="status" data-adoption-summary>${escapeHtml(previewSummary(state.preview))}</p><ol class="adoption-steps">${steps}</ol>`;
}

// The dialog's markup for `state` ({review, answers, preview, previewFor, previewing,
// previewError, saving, error}).
export function renderLibraryAdoption(state) {
  const head = (title) => `<div class="sheet-head">
  <p class="eyebrow">Library update</p>
  <h2 class="sheet-title" id="${dialogId}-title">${title}</h2>
</div>`;
  const foot = (buttons) => `<div class="sheet-foot">${buttons}</div>`;
  const cancel = (label) => `<button type="button" class="btn btn-secondary" data-adoption-cancel${state.saving ? ' disabled' : ''}>${label}</button>`;
  if (state.error && !state.review)
    return `${head('Update the original task')}<div class="sheet-body"><p class="form-error" role="alert">${escapeHtml(state.error)}</p></div>${foot(cancel('Close'))}`;
  if (!state.review)
    return `${head('Update the original task')}<div class="sheet-body"><p class="section-note" role="status">Reading the update…</p></div>${foot(cancel('Cancel'))}`;
  const { review } = state;
  const choices = review.choices.length
    ? `<p class="section-note">Changes made on one side are preselected. Choose which version to use wherever both sides changed.</p>
       ${review.choices.map((choice, index) => choiceRow(choice, resolvedAnswers([choice], state.answers)[choice.key], state.saving, review.calledVersions ?? {}, index)).join('')}`
    : '<p class="section-note">The two workflow plans match. Applying the update records the newer library version.</p>';
  const ready = state.preview && state.previewFor === JSON.stringify(resolvedAnswers(review.choices, state.answers));
  return `${head(`Update “${escapeHtml(review.sourceName)}”`)}
<div class="sheet-body" data-adoption-body>
  <p>From library version ${escapeHtml(review.fromVersion)} to version ${escapeHtml(review.toVersion)}, as tried in “${escapeHtml(review.trialName)}”.
  “${escapeHtml(review.sourceName)}” keeps its name, schedule, website session and run history; its workflow and library version change. The trial stays as it is.</p>
  ${signedSection(review.signedRelease)}
  <section class="adoption-choices" aria-label="Changes">${choices}</section>
  <section class="adoption-preview" aria-label="Merged workflow">${previewSection(state)}</section>
  ${state.error ? `<p class="form-error" role="alert">${escapeHtml(state.error)}</p>` : ''}
</div>
${foot(`${cancel('Cancel')}
  <button type="button" class="btn btn-primary" data-adoption-apply${ready && !state.saving ? '' : ' disabled'}>${state.saving ? 'Applying…' : 'Apply update'}</button>`)}`;
}

// The dialog controller. `call(command, args)` answers the command's value or rejects
// with its error text.
export function libraryAdoptionDialog(call, dialog) {
  let state = null;
  let previewTurn = 0;

  // A redraw keeps the focused control (the review arriving under "Cancel", a choice being
  // made); one that is gone or disabled hands the focus to the dialog's first focus.
  function draw() {
    const focused = dialog.contains(document.activeElement) ? document.activeElement : null;
    const key = focusKey(focused, /^data-adoption-(choice|cancel|apply)$/);
    const scroll = dialog.querySelector('[data-adoption-body]')?.scrollTop ?? 0;
    dialog.innerHTML = renderLibraryAdoption(state);
    const body = dialog.querySelector('[data-adoption-body]');
    if (body) body.scrollTop = scroll;
    if (!focused) return;
    const again = key ? dialog.querySelector(key) : null;
    (again && !again.disabled ? again : initialFocusOf(dialog))?.focus();
  }

  async function preview() {
    const resolved = resolvedAnswers(state.review.choices, state.answers);
    state.preview = null;
    state.previewError = null;
    if (Object.values(resolved).some((side) => side === null)) return draw();
    const turn = ++previewTurn;
    state.previewing = true;
    draw();
    try {
      const answer = await call('preview_library_update', { trialWorkerId: state.trialWorkerId, reviewedDigest: state.review.digest, choices: resolved });
      if (turn !== previewTurn) return;
      state.preview = answer;
      state.previewFor = JSON.stringify(resolved);
    } catch (error) {
      if (turn !== previewTurn) return;
      state.previewError = errorText(error);
    }
    state.previewing = false;
    draw();
  }

  async function apply() {
    const choices = resolvedAnswers(state.review.choices, state.answers);
    if (state.previewFor !== JSON.stringify(choices)) return;
    state.saving = true;
    state.error = null;
    draw();
    try {
      const detail = await call('adopt_library_update', { trialWorkerId: state.trialWorkerId, reviewedDigest: state.review.digest, choices });
      const version = state.review.toVersion;
      state = null;
      dialog.close();
      navigate('worker', { id: detail.worker.id });
      showNotice(`Updated to library version ${version}.`);
    } catch (error) {
      state.saving = false;
      state.error = errorText(error);
      draw();
    }
  }

  dialog.addEventListener('cancel', (event) => {
    if (state?.saving) event.preventDefault();
  });
  dialog.addEventListener('change', (event) => {
    const input = event.target.closest?.('[data-adoption-choice]');
    if (!input || !state?.review || state.saving) return;
    state.answers[input.dataset.adoptionChoice] = input.value;
    preview();
  });
  dialog.addEventListener('click', (event) => {
    if (event.target.closest('[data-adoption-apply]:not(:disabled)')) apply();
    else if (event.target.closest('[data-adoption-cancel]:not(:disabled)') && !state?.saving) dialog.close();
  });

  return {
    async open(trialWorkerId, opener) {
      state = { trialWorkerId, review: null, answers: {}, preview: null, previewFor: null, previewing: false, previewError: null, saving: false, error: null };
      draw();
      openModal(dialog, opener);
      try {
        state.review = await call('review_library_adoption', { trialWorkerId });
      } catch (error) {
        state.error = errorText(error);
        return draw();
      }
      preview();
    },
  };
}

// Adds the dialog to the document; the library origin panel of a version trial opens it.
export function registerLibraryAdoptionDialog(call) {
  const dialog = sheetDialog(dialogId, `${dialogId}-title`, 'sheet library-adoption-dialog');
  const controller = libraryAdoptionDialog(call, dialog);
  onControl('data-library-adoption-open', (control) => controller.open(control.dataset.libraryAdoptionOpen, control));
}
