// "Release an updated version" of a private release whose task still exists: the listing
// fields, what changed, and the `library-release-source` review of the task's current
// plan, saved as the entry's next version. The version it revises travels as the expected
// one, so a release saved meanwhile from elsewhere is refused rather than skipped over;
// one request ID per identical intent lets a retried save be recognised.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { showNotice } from '../notice.js';
import { navigate } from '../shell.js';
import { listingErrors, listingFields, reviewedSourceOf, saveErrorText } from './library-listing.js';
import { categories } from './library-source.js';
import { registerReleaseDetailAction } from './release-detail.js';

const changesField = { key: 'releaseNotes', label: 'What changed?', limit: 2000 };

// The refusals of the form: the listing's, and a version 2 or later must say what changed.
export function updateErrors(values) {
  const errors = listingErrors(values);
  const notes = values.releaseNotes ?? '';
  if (!notes.trim()) errors.releaseNotes = 'Describe what changed in this release.';
  else if (notes.length > changesField.limit) errors.releaseNotes = 'Keep release notes under 2,000 characters.';
  return errors;
}

function field({ key, label, limit }, value, multiline) {
  const control = multiline
    ? `<textarea class="input" id="release-update-${key}" data-release-update-field="${key}" maxlength="${limit}" rows="3">${escapeHtml(value)}</textarea>`
    : `<input class="input" id="release-update-${key}" data-release-update-field="${key}" maxlength="${limit}" value="${escapeHtml(value)}">`;
  return `<label class="library-save-field" for="release-update-${key}">${escapeHtml(label)}
  <span class="section-note">Up to ${limit.toLocaleString('en-US')} characters</span>${control}
  <span class="form-error" role="alert" data-release-update-error="${key}"></span></label>`;
}

function form(entry) {
  const values = { name: entry.name ?? '', summary: entry.summary ?? '', setupNotes: entry.setupNotes ?? '', releaseNotes: '' };
  const options = [['', 'Use task category'], ...categories]
    .map(([value, label]) => `<option value="${value}">${escapeHtml(label)}</option>`)
    .join('');
  return `<section class="release-section library-creator-tools" aria-labelledby="release-update-title">
  <h3 class="subsection-title" id="release-update-title">Release an updated version</h3>
  <p class="section-note">Save the original task’s current plan as a new version. People who installed an earlier version keep their copy.</p>
  <div class="section-actions"><button type="button" class="btn btn-secondary" data-release-update-open>Open original task</button></div>
  <div data-release-update-source></div>
  <form class="library-save-form" data-release-update-form novalidate>
    ${listingFields.map((known) => field(known, values[known.key], known.key !== 'name')).join('')}
    <label class="library-save-field" for="release-update-category">Category
      <select class="input" id="release-update-category" data-release-update-field="category">${options}</select></label>
    ${field(changesField, '', true)}
    <p class="form-error" role="alert" data-library-save-error></p>
    <div class="section-actions"><button type="submit" class="btn btn-primary" data-marketplace-release disabled>Save new version to your library</button></div>
  </form>
</section>`;
}

registerReleaseDetailAction({
  id: 'update',
  order: 20,
  async mount(container, { entry, entries = [], call }) {
    const workerId = entry.sourceWorkerId;
    if (typeof workerId !== 'string' || !workerId) return;
    // Only the task the entry was saved from can release its next version.
    try {
      await call('get_worker', { id: workerId });
    } catch {
      return;
    }
    if (!container.isConnected) return;
    container.innerHTML = form(entry);
    const source = document.createElement('library-release-source');
    source.className = 'library-release-source';
    source.setAttribute('worker-id', workerId);
    container.querySelector('[data-release-update-source]').replaceWith(source);
    const formElement = container.querySelector('[data-release-update-form]');
    const button = formElement.querySelector('[data-marketplace-release]');
    const saveError = formElement.querySelector('[data-library-save-error]');
    let pending = null;

    container.querySelector('[data-release-update-open]').addEventListener('click', () => {
      navigate('worker', { id: workerId, tab: 'task' });
    });
    formElement.addEventListener('submit', async (event) => {
      event.preventDefault();
      if (button.dataset.saving === 'true') return;
      const values = {};
      for (const control of formElement.querySelectorAll('[data-release-update-field]')) values[control.dataset.releaseUpdateField] = control.value;
      const errors = updateErrors(values);
      for (const slot of formElement.querySelectorAll('[data-release-update-error]')) {
        const key = slot.dataset.releaseUpdateError;
        slot.textContent = errors[key] ?? '';
        formElement.querySelector(`[data-release-update-field="${key}"]`)?.toggleAttribute('aria-invalid', Boolean(errors[key]));
      }
      const first = Object.keys(errors)[0];
      if (first) {
        formElement.querySelector(`[data-release-update-field="${first}"]`)?.focus();
        return;
      }
      const reviewed = reviewedSourceOf(button);
      if (!reviewed) {
        saveError.textContent = 'Refresh the applied plan before saving this version.';
        return;
      }
      const input = {
        workerId,
        packageId: entry.id,
        // The newest version of the entry, whichever version the detail shows.
        expectedVersion: Math.max(entry.version, ...entries.filter((other) => other.id === entry.id && other.entryKind !== 'starter').map((other) => other.version)),
        releaseNotes: values.releaseNotes,
        name: values.name,
        summary: values.summary,
        setupNotes: values.setupNotes.trim() ? values.setupNotes : null,
        category: values.category || null,
      };
      const intent = JSON.stringify([input, reviewed]);
      if (!pending || pending.intent !== intent) pending = { intent, requestId: crypto.randomUUID() };
      button.dataset.saving = 'true';
      button.disabled = true;
      button.textContent = 'Saving version…';
      saveError.textContent = '';
      try {
        const saved = await call('publish_task_to_marketplace', {
          input,
          reviewedSource: reviewed.reviewedSource,
          includeInputRecords: reviewed.includeInputRecords,
          ...(reviewed.sourcePin ? { sourcePin: reviewed.sourcePin } : {}),
          requestId: pending.requestId,
        });
        pending = null;
        showNotice(`Version ${saved.version} saved to your private task library.`);
        // The new release opens, read afresh with the list it now belongs to.
        navigate('marketplace', { view: 'mine', release: { packageId: saved.id ?? entry.id, version: saved.version } });
      } catch (error) {
        if (error && error.code === 'release_removed') pending = null;
        saveError.textContent = error && typeof error === 'object' && 'message' in error ? saveErrorText(error) : errorText(error);
        delete button.dataset.saving;
        button.disabled = false;
        button.textContent = 'Save new version to your library';
      }
    });
  },
});
