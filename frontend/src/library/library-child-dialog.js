// `library-child-dialog`: one reusable version of a task that another task calls, reviewed
// on its own by a `library-release-source` element fixed to that version, and saved as a
// separate private library task. Like the task's own save, a retried save of the same
// listing keeps its request ID.

import { openModal, sheetDialog } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { showNotice } from '../notice.js';
import { listingErrors, listingFields, reviewedSourceOf, saveErrorText } from './library-listing.js';

function fieldMarkup(field, value) {
  const control =
    field.key === 'name'
      ? `<input class="input" id="library-child-${field.key}" data-library-child-field="${field.key}" maxlength="${field.limit}" value="${escapeHtml(value)}" data-initial-focus>`
      : `<textarea class="input" id="library-child-${field.key}" data-library-child-field="${field.key}" maxlength="${field.limit}" rows="3">${escapeHtml(value)}</textarea>`;
  return `<label class="field" for="library-child-${field.key}"><span class="field-label">${escapeHtml(field.label)}</span>${control}
  <span class="form-error" role="alert" data-library-child-error="${field.key}"></span></label>`;
}

// Opens the dialog for `version` (`title`, `number`, `pin`) from `opener`. `call` (command,
// args) answers the command's value or rejects with its error.
export function openLibraryChildDialog(call, version, opener) {
  const dialog = sheetDialog('library-child-dialog', 'library-child-title');
  const number = version.number;
  const fields = listingFields.filter((field) => field.required);
  dialog.innerHTML = `<form class="sheet-form library-creator-tools" novalidate data-library-child-form>
  <div class="sheet-head">
    <p class="eyebrow">Called Worker</p>
    <h2 class="sheet-title" id="library-child-title">${escapeHtml(version.title)} · Reusable version ${escapeHtml(number)}</h2>
  </div>
  <div class="sheet-body">
    <p class="section-note">Save reusable version ${escapeHtml(number)} as a separate library task.</p>
    <div data-library-child-source></div>
    ${fields.map((field) => fieldMarkup(field, field.key === 'name' ? String(version.title ?? '') : '')).join('')}
    <p class="form-error" role="alert" data-library-save-error></p>
  </div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-library-child-close>Close</button>
    <button type="submit" class="btn btn-primary" data-marketplace-release disabled>Save child version</button>
  </div>
</form>`;
  const source = document.createElement('library-release-source');
  source.className = 'library-release-source';
  source.setAttribute('worker-id', version.pin.taskId);
  source.fixedVersion = { pin: version.pin, number };
  dialog.querySelector('[data-library-child-source]').replaceWith(source);

  const form = dialog.querySelector('form');
  const button = form.querySelector('[data-marketplace-release]');
  const saveError = form.querySelector('[data-library-save-error]');
  let pending = null;

  dialog.onclick = (event) => {
    if (event.target instanceof Element && event.target.closest('[data-library-child-close]') && button.dataset.saving !== 'true') dialog.close();
  };
  dialog.oncancel = (event) => {
    if (button.dataset.saving === 'true') event.preventDefault();
  };
  form.onsubmit = async (event) => {
    event.preventDefault();
    const reviewed = reviewedSourceOf(button);
    if (button.dataset.saving === 'true' || !reviewed) return;
    const values = Object.fromEntries(fields.map((field) => [field.key, form.querySelector(`[data-library-child-field="${field.key}"]`).value]));
    const errors = listingErrors(values);
    for (const field of fields) form.querySelector(`[data-library-child-error="${field.key}"]`).textContent = errors[field.key] ?? '';
    if (Object.keys(errors).length) return;
    const input = { workerId: version.pin.taskId, name: values.name, summary: values.summary, setupNotes: null, category: null };
    const intent = JSON.stringify([input, reviewed]);
    if (!pending || pending.intent !== intent) pending = { intent, requestId: crypto.randomUUID() };
    button.dataset.saving = 'true';
    button.disabled = true;
    saveError.textContent = '';
    try {
      await call('publish_task_to_marketplace', { input, ...reviewed, requestId: pending.requestId });
    } catch (failure) {
      if (failure && failure.code === 'release_removed') pending = null;
      saveError.textContent = saveErrorText(failure);
      delete button.dataset.saving;
      button.disabled = false;
      return;
    }
    delete button.dataset.saving;
    dialog.close();
    showNotice(`Saved “${values.name}” to your private library.`);
  };
  openModal(dialog, opener);
}
