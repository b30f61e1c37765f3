// A task's "Save or share a library version" page: the task's saved library versions, the
// `library-release-source` element that reviews exactly what the applied plan would
// release (its digest travels with the save), and the save dialog with its listing fields.
// A save keeps one request ID per identical intent, so a retried save is recognised and
// answered with the version it made instead of saving twice. A task that calls other tasks
// is first reviewed as its list of calls; the user then includes its input data, and the
// review shows the tasks the release will carry with it.

import { openModal } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { renderLibraryBundle } from './release-detail.js';
import { openTask } from '../open-task.js';
import { navigate, onControl, registerTaskPanel } from '../shell.js';

export const listingFields = [
  { key: 'name', label: 'Listing name', limit: 200, required: true },
  { key: 'summary', label: 'What will this task do for someone?', limit: 2000, required: true },
  { key: 'setupNotes', label: 'Installation notes (optional)', limit: 10000, required: false },
];

export const categories = [
  ['research', 'Research'],
  ['marketplace', 'Shopping'],
  ['jobs', 'Jobs'],
  ['monitoring', 'Monitoring'],
  ['marketing', 'Marketing'],
  ['business', 'Business'],
  ['other', 'Other'],
];

const noSource = 'Refresh the applied plan before saving this version.';

function errorText(error) {
  if (error && typeof error === 'object' && 'message' in error) return String(error.message);
  return String(error);
}

// The latest version of each library entry saved from `workerId`, newest entry first.
function savedVersionsOf(entries, workerId) {
  const latest = new Map();
  for (const entry of entries) {
    if (entry.sourceWorkerId !== workerId || entry.visibility !== 'private') continue;
    const seen = latest.get(entry.id);
    if (!seen || entry.version > seen.version) latest.set(entry.id, entry);
  }
  return [...latest.values()].sort((a, b) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0));
}

export function librarySourceSession(call, task) {
  const state = {
    task,
    versions: [],
    review: null,
    reviewError: null,
    loading: true,
    form: null,
    notice: null,
    includeInputRecords: false,
  };
  let pending = null;

  const session = {
    state,
    async load() {
      state.loading = true;
      state.reviewError = null;
      const [entries, review] = await Promise.allSettled([
        call('list_task_marketplace', {}),
        call('review_library_release_source', { workerId: task.id, includeInputRecords: state.includeInputRecords }),
      ]);
      state.versions = entries.status === 'fulfilled' ? savedVersionsOf(entries.value, task.id) : [];
      state.review = review.status === 'fulfilled' ? review.value : null;
      if (review.status === 'rejected') state.reviewError = errorText(review.reason);
      state.loading = false;
    },
    // Reviews the complete parent with its input data, as a release carrying the tasks it
    // calls must be.
    async includeInputData() {
      state.includeInputRecords = true;
      await session.load();
    },
    openForm() {
      state.notice = null;
      state.form = {
        values: { name: task.name ?? '', summary: task.purpose ?? '', setupNotes: '', category: '' },
        errors: {},
        saving: false,
        error: null,
      };
    },
    closeForm() {
      if (state.form?.saving) return false;
      state.form = null;
      return true;
    },
    edit(key, value) {
      if (!state.form || state.form.saving) return;
      state.form.values[key] = value;
      delete state.form.errors[key];
      state.form.error = null;
    },
    // `reviewedSource` is what the release source element on screen carries (none when
    // its review failed or is still loading).
    async save(reviewedSource) {
      const form = state.form;
      if (!form || form.saving) return;
      form.errors = {};
      for (const field of listingFields) {
        const value = form.values[field.key].trim();
        if (field.required && !value) form.errors[field.key] = 'Enter a value for this listing.';
        else if (form.values[field.key].length > field.limit)
          form.errors[field.key] = `Keep this under ${field.limit.toLocaleString('en-US')} characters.`;
      }
      if (Object.keys(form.errors).length) return;
      if (!reviewedSource) {
        form.error = noSource;
        return;
      }
      const input = {
        workerId: task.id,
        name: form.values.name,
        summary: form.values.summary,
        setupNotes: form.values.setupNotes.trim() ? form.values.setupNotes : null,
        category: form.values.category || null,
      };
      const includeInputRecords = state.includeInputRecords;
      const intent = JSON.stringify([input, reviewedSource, includeInputRecords]);
      if (!pending || pending.intent !== intent) pending = { intent, requestId: crypto.randomUUID() };
      form.saving = true;
      form.error = null;
      let saved;
      try {
        saved = await call('publish_task_to_marketplace', {
          input,
          reviewedSource,
          includeInputRecords,
          requestId: pending.requestId,
        });
      } catch (error) {
        form.saving = false;
        // A removed release ends the request: the next save is a new one.
        if (error && error.code === 'release_removed') pending = null;
        form.error = errorText(error);
        return;
      }
      pending = null;
      state.form = null;
      try {
        await session.load();
        state.notice = `Version ${saved.version} saved to your private task library.`;
      } catch {
        state.notice = `Version ${saved.version} was saved. Open it from Your library.`;
      }
      return saved;
    },
  };
  return session;
}

function renderReleaseSource(state) {
  if (state.loading) return '<p class="section-note" role="status">Reviewing the applied plan…</p>';
  if (state.reviewError)
    return `<library-release-source class="library-release-source" data-reviewed-source="">
  <p class="form-error" role="alert">${escapeHtml(state.reviewError)}</p>
  <button type="button" class="btn btn-secondary" data-library-source="refresh">Refresh the applied plan</button>
</library-release-source>`;
  const review = state.review;
  if (Array.isArray(review?.childSteps) && !review.digest) return renderCallSteps(review.childSteps);
  if (!review?.digest)
    return `<library-release-source class="library-release-source" data-reviewed-source="">
  <p class="section-note">${escapeHtml(noSource)}</p>
  <button type="button" class="btn btn-secondary" data-library-source="refresh">Refresh the applied plan</button>
</library-release-source>`;
  const steps = (review.steps ?? [])
    .map((step) => `<li>${escapeHtml(step.title ?? step.id)}${step.enabled === false ? ' · Off' : ''}</li>`)
    .join('');
  const origins = review.scope?.origins ?? [];
  return `<library-release-source class="library-release-source" data-reviewed-source="${escapeHtml(review.digest)}">
  <h3>What this version will contain</h3>
  <p class="section-note">Plan version ${escapeHtml(review.planVersion ?? '—')} · ${(review.steps ?? []).length} steps${review.inputRecordCount ? ` · ${escapeHtml(review.inputRecordCount)} input records ${review.includeInputRecords ? 'included' : 'left out'}` : ''}</p>
  <ol class="library-source-steps">${steps}</ol>
  ${review.bundledWorkers?.length ? '<p class="section-note">This version includes the input data configured for this task and the tasks it calls.</p>' : ''}
  ${renderLibraryBundle(review.bundledWorkers)}
  ${origins.length ? `<p>Websites: ${origins.map(escapeHtml).join(', ')}</p>` : ''}
  <p class="section-note">Release fingerprint <code>${escapeHtml(review.digest)}</code></p>
</library-release-source>`;
}

// The calls of a task that calls other tasks, before its input data is included.
function renderCallSteps(childSteps) {
  const calls = childSteps
    .map((step) => {
      const called = step.version
        ? `Calls ${escapeHtml(step.version.title)} · Version ${escapeHtml(step.version.number)}`
        : `<span class="form-error">${escapeHtml(step.error)}</span>`;
      return `<li>${called}${step.enabled === false ? ' · Off' : ''}</li>`;
    })
    .join('');
  return `<library-release-source class="library-release-source" data-reviewed-source="">
  <h3>This task calls other tasks</h3>
  <p class="section-note">A version that calls other tasks carries them with it, with the input data configured for this task and its calls. Review the complete task before saving.</p>
  <ul class="library-source-calls">${calls}</ul>
  <button type="button" class="btn btn-secondary" data-library-source="include">Include input data and review</button>
</library-release-source>`;
}

function renderVersions(state) {
  if (!state.versions.length) return '<p>This task has no library versions yet.</p>';
  return `<ul class="library-source-versions">${state.versions
    .map(
      (entry) => `<li><strong>${escapeHtml(entry.name)}</strong> · Private · Version ${escapeHtml(entry.version)}
  <button type="button" class="btn btn-secondary" data-library-source="open" data-id="${escapeHtml(entry.id)}" data-version="${escapeHtml(entry.version)}">Open version ${escapeHtml(entry.version)}</button></li>`,
    )
    .join('')}</ul>`;
}

function renderForm(state) {
  const form = state.form;
  const fields = listingFields
    .map((field) => {
      const value = form.values[field.key];
      const error = form.errors[field.key];
      const control =
        field.key === 'name'
          ? `<input id="library-save-${field.key}" class="input" data-library-field="${field.key}" maxlength="${field.limit}" value="${escapeHtml(value)}" ${error ? 'aria-invalid="true"' : ''} ${form.saving ? 'disabled' : ''}>`
          : `<textarea id="library-save-${field.key}" class="input" data-library-field="${field.key}" maxlength="${field.limit}" rows="${field.key === 'summary' ? 3 : 4}" ${error ? 'aria-invalid="true"' : ''} ${form.saving ? 'disabled' : ''}>${escapeHtml(value)}</textarea>`;
      return `<label class="library-save-field" for="library-save-${field.key}">${escapeHtml(field.label)}
  <span class="section-note">Up to ${field.limit.toLocaleString('en-US')} characters</span>${control}
  ${error ? `<span class="form-error" role="alert">${escapeHtml(error)}</span>` : ''}</label>`;
    })
    .join('');
  const options = [['', 'Use task category'], ...categories]
    .map(([value, label]) => `<option value="${value}" ${form.values.category === value ? 'selected' : ''}>${label}</option>`)
    .join('');
  return `<form class="library-save-form" data-library-save-form>
  <h3>${state.versions.length ? 'Save as a separate library entry' : 'Save first library version'}</h3>
  ${fields}
  <label class="library-save-field" for="library-save-category">Category
    <select id="library-save-category" class="input" data-library-field="category" ${form.saving ? 'disabled' : ''}>${options}</select></label>
  ${form.error ? `<p class="form-error" role="alert">${escapeHtml(form.error)}</p>` : ''}
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-library-source="cancel" ${form.saving ? 'disabled' : ''}>Cancel</button>
    <button type="submit" class="btn btn-primary" ${form.saving ? 'disabled' : ''}>${form.saving ? 'Saving version…' : 'Save version'}</button>
  </div>
</form>`;
}

function renderChoices(state) {
  if (state.form) return renderForm(state);
  if (!state.versions.length)
    return '<div class="section-actions"><button type="button" class="btn btn-primary" data-library-source="save">Save first library version</button></div>';
  return `<details class="library-source-separate"><summary>Create a separate library entry</summary>
  <p class="section-note">A separate entry starts again at version 1. People who installed an existing entry keep their copy.</p>
  <button type="button" class="btn btn-secondary" data-library-source="save">Save as a separate library entry</button></details>`;
}

export function renderLibrarySource(state) {
  return `<div class="sheet-head library-source-head"><h2 class="sheet-title" id="library-source-title">Save or share a library version</h2>
  <button type="button" class="btn btn-secondary" data-library-source="close" aria-label="Close" ${state.form?.saving ? 'disabled' : ''}>Close</button></div>
<div class="sheet-body library-source">
  ${state.notice ? `<p role="status" class="section-note">${escapeHtml(state.notice)}</p>` : ''}
  <section aria-label="Saved versions"><h3>Saved versions of ${escapeHtml(state.task.name ?? 'this task')}</h3>${renderVersions(state)}</section>
  ${renderReleaseSource(state)}
  ${renderChoices(state)}
</div>`;
}

// Draws the page into `host` and handles its events with one delegated listener per kind.
// `onOpen(entry)` opens a saved version; `onClose()` closes the page.
export function mountLibrarySource(host, session, { onOpen = () => {}, onClose = () => {} } = {}) {
  const draw = () => {
    // A redraw keeps the focused field and its caret, so typing goes on where it was.
    const active = host.contains(document.activeElement) ? document.activeElement : null;
    const focusKey = active?.dataset?.libraryField;
    const caret = typeof active?.selectionStart === 'number' ? [active.selectionStart, active.selectionEnd] : null;
    host.innerHTML = renderLibrarySource(session.state);
    const field = focusKey ? host.querySelector(`[data-library-field="${focusKey}"]`) : null;
    if (field && !field.disabled) {
      field.focus();
      if (caret && typeof field.setSelectionRange === 'function') field.setSelectionRange(...caret);
    }
  };
  const reviewedSource = () => host.querySelector('library-release-source')?.dataset.reviewedSource || null;
  host.addEventListener('click', async (event) => {
    const control = event.target instanceof Element ? event.target.closest('[data-library-source]') : null;
    if (!control || control.disabled) return;
    switch (control.dataset.librarySource) {
      case 'save':
        session.openForm();
        draw();
        host.querySelector('[data-library-field="name"]')?.focus();
        break;
      case 'cancel':
        session.closeForm();
        draw();
        break;
      case 'include':
        session.state.loading = true;
        draw();
        await session.includeInputData();
        draw();
        host.querySelector('[data-library-source="save"], [data-library-source="refresh"]')?.focus();
        break;
      case 'refresh':
        session.state.loading = true;
        draw();
        await session.load();
        draw();
        break;
      case 'open':
        onOpen({ packageId: control.dataset.id, version: Number(control.dataset.version) });
        break;
      case 'close':
        if (!session.state.form?.saving) onClose();
        break;
      default:
    }
  });
  host.addEventListener('input', (event) => {
    const key = event.target.dataset?.libraryField;
    if (key) session.edit(key, event.target.value);
  });
  host.addEventListener('change', (event) => {
    const key = event.target.dataset?.libraryField;
    if (key === 'category') session.edit(key, event.target.value);
  });
  host.addEventListener('submit', async (event) => {
    event.preventDefault();
    const saving = session.save(reviewedSource());
    draw();
    await saving;
    draw();
    if (!session.state.form) host.querySelector('[role="status"]')?.focus?.();
  });
  draw();
  return draw;
}

const dialogId = 'library-source-dialog';

function sourcePanel(detail) {
  const worker = detail?.worker;
  if (!worker?.id) return '';
  return `<section class="panel library-source-entry" aria-label="Task library">
  <p class="section-note">Keep a frozen copy of this task in your private library, or share it as a file.</p>
  <button type="button" class="btn btn-secondary" data-library-source-open="${escapeHtml(worker.id)}">Save or share a library version</button>
</section>`;
}

// Adds the task page's entry to the page and opens it in its dialog. `call` (command, args)
// answers the command's value or rejects with its error.
export function registerLibrarySource(call) {
  registerTaskPanel('task', { id: 'library-source', order: 125, render: sourcePanel });
  let session = null;
  onControl('data-library-source-open', async (control) => {
    const dialog = document.getElementById(dialogId);
    if (!dialog) return;
    const detail = openTask.detail;
    const worker = detail?.worker?.id === control.dataset.librarySourceOpen ? detail.worker : { id: control.dataset.librarySourceOpen };
    session = librarySourceSession(call, worker);
    const fresh = dialog.cloneNode(false);
    dialog.replaceWith(fresh);
    fresh.addEventListener('cancel', (event) => {
      if (session.state.form?.saving) event.preventDefault();
    });
    const draw = mountLibrarySource(fresh, session, {
      onOpen: (release) => {
        fresh.close();
        navigate('marketplace', { view: 'mine', release });
      },
      onClose: () => fresh.close(),
    });
    openModal(fresh, control);
    await session.load();
    draw();
  });
}
