// Adopting a tried library version into the task it was staged from: the trial task's
// "Review update for original task" panel and the update dialog. The dialog shows the
// review (`review_library_adoption`), previews the merged workflow for every change of an
// answer (`preview_library_update`) and applies exactly the previewed answers
// (`adopt_library_update`), then opens the updated task.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { initialFocusOf, openModal, sheetDialog } from '../dialogs.js';
import { focusKey } from '../focus-key.js';
import { marketplacePermissionLabel } from './marketplace-actions.js';
import { showNotice } from '../notice.js';
import { navigate, onControl, registerTaskPanel } from '../shell.js';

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

function choiceRow(choice, answer, disabled) {
  const option = (side) => `<label class="adoption-option">
      <input type="radio" name="${escapeHtml(choice.key)}" value="${side}" data-adoption-choice="${escapeHtml(choice.key)}"${answer === side ? ' checked' : ''}${disabled ? ' disabled' : ''}>
      <span>${escapeHtml(choice[side])}</span>
      ${choice.calledWorkers ? `<span class="section-note">${calledWorkerNote(choice.calledWorkers[side])}</span>` : ''}
    </label>`;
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
       ${review.choices.map((choice) => choiceRow(choice, resolvedAnswers([choice], state.answers)[choice.key], state.saving)).join('')}`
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

function trialPanel(detail) {
  const origin = detail?.libraryOrigin;
  if (!origin?.trialSourceWorkerId || !detail.worker?.id) return '';
  return `<section class="panel library-adoption" aria-label="Library update">
  <p class="section-note">A trial of library version ${escapeHtml(origin.packageVersion)} beside the task it may update.</p>
  <button type="button" class="btn btn-secondary" data-library-adoption-open="${escapeHtml(detail.worker.id)}">Review update for original task</button>
</section>`;
}

// Adds the trial panel to the task page and the dialog to the document.
export function registerLibraryAdoptionDialog(call) {
  const dialog = sheetDialog(dialogId, `${dialogId}-title`, 'sheet library-adoption-dialog');
  const controller = libraryAdoptionDialog(call, dialog);
  registerTaskPanel('task', { id: 'library-adoption', order: 121, render: trialPanel });
  onControl('data-library-adoption-open', (control) => controller.open(control.dataset.libraryAdoptionOpen, control));
}
