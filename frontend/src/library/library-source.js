// A task's "Save or share a library version" page: the task's saved library versions, the
// `library-release-source` element that reviews exactly what would be released (the digest
// of that review, the chosen version and the records choice travel with the save), and the
// form with its listing fields. A save keeps one request ID per identical intent, so a
// retried save is recognised and answered with the version it made instead of saving twice.

import { openModal } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { focusKey } from '../focus-key.js';
import { openLibraryChildDialog } from './library-child-dialog.js';
import { listingErrors, listingFields, reviewedSourceOf, saveErrorText } from './library-listing.js';
import { registerLibraryReleaseSource } from './library-release-source.js';
import { openTask } from '../open-task.js';
import { navigate, onControl } from '../shell.js';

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
    form: null,
    notice: null,
  };
  let pending = null;

  const session = {
    state,
    async load() {
      try {
        state.versions = savedVersionsOf(await call('list_task_marketplace', {}), task.id);
      } catch {
        state.versions = [];
      }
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
    // `source` is what the release source element armed the save button with (none when its
    // review failed or is still loading).
    async save(source) {
      const form = state.form;
      if (!form || form.saving) return;
      form.errors = listingErrors(form.values);
      if (Object.keys(form.errors).length) return;
      if (!source) {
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
      const { reviewedSource, sourcePin, includeInputRecords } = source;
      const intent = JSON.stringify([input, reviewedSource, sourcePin, includeInputRecords]);
      if (!pending || pending.intent !== intent) pending = { intent, requestId: crypto.randomUUID() };
      form.saving = true;
      form.error = null;
      let saved;
      try {
        saved = await call('publish_task_to_marketplace', {
          input,
          reviewedSource,
          includeInputRecords,
          ...(sourcePin ? { sourcePin } : {}),
          requestId: pending.requestId,
        });
      } catch (error) {
        form.saving = false;
        // A removed release ends the request: the next save is a new one.
        if (error && error.code === 'release_removed') pending = null;
        form.error = saveErrorText(error);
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
          ? `<input class="input" id="library-save-${field.key}" data-library-field="${field.key}" maxlength="${field.limit}" value="${escapeHtml(value)}" ${error ? 'aria-invalid="true"' : ''} ${form.saving ? 'disabled' : ''}>`
          : `<textarea class="input" id="library-save-${field.key}" data-library-field="${field.key}" maxlength="${field.limit}" rows="${field.key === 'summary' ? 3 : 4}" ${error ? 'aria-invalid="true"' : ''} ${form.saving ? 'disabled' : ''}>${escapeHtml(value)}</textarea>`;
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
    <select class="input" id="library-save-category" data-library-field="category" ${form.saving ? 'disabled' : ''}>${options}</select></label>
  <p class="form-error" role="alert" data-library-save-error>${escapeHtml(form.error ?? '')}</p>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-library-source="cancel" ${form.saving ? 'disabled' : ''}>Cancel</button>
    <button type="submit" class="btn btn-primary" data-marketplace-release disabled${form.saving ? ' data-saving="true"' : ''}>${form.saving ? 'Saving version…' : 'Save version'}</button>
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
  <button type="button" class="btn btn-secondary" data-library-source="close" aria-label="Close" data-initial-focus ${state.form?.saving ? 'disabled' : ''}>Close</button></div>
<div class="sheet-body library-source">
  ${state.notice ? `<p role="status" class="section-note">${escapeHtml(state.notice)}</p>` : ''}
  <section aria-label="Saved versions"><h3>Saved versions of ${escapeHtml(state.task.name ?? 'this task')}</h3>${renderVersions(state)}</section>
  <div class="library-creator-tools">
    <div data-release-source-slot></div>
    ${renderChoices(state)}
  </div>
</div>`;
}

// Draws the page into `host` and handles its events with one delegated listener per kind.
// `onOpen(entry)` opens a saved version; `onClose()` closes the page.
export function mountLibrarySource(host, session, { onOpen = () => {}, onClose = () => {} } = {}) {
  // One review element for the page's life: a redraw moves it into the new markup, so its
  // review is not read again and the form's new save button carries it.
  const source = document.createElement('library-release-source');
  source.className = 'library-release-source';
  source.setAttribute('worker-id', session.state.task.id);
  const draw = () => {
    // A redraw keeps the focused control, and a field its caret, so a keyboard user goes on
    // where they were; a control that is gone or disabled hands the focus to "Close".
    const active = host.contains(document.activeElement) ? document.activeElement : null;
    const key = focusKey(active, /^data-(library-field|library-source|id|version)$/);
    const caret = typeof active?.selectionStart === 'number' ? [active.selectionStart, active.selectionEnd] : null;
    host.innerHTML = renderLibrarySource(session.state);
    host.querySelector('[data-release-source-slot]').replaceWith(source);
    if (!active) return;
    // The review element is moved, not drawn anew: its own control is still the one.
    if (source.contains(active)) {
      active.focus();
      return;
    }
    const again = key ? host.querySelector(key) : null;
    const target = again && !again.disabled ? again : host.querySelector('[data-library-source="close"]');
    target?.focus();
    if (target === again && caret && typeof again.setSelectionRange === 'function') again.setSelectionRange(...caret);
  };
  const reviewed = () => reviewedSourceOf(host.querySelector('[data-marketplace-release]'));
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
    const saving = session.save(reviewed());
    draw();
    await saving;
    draw();
    if (!session.state.form) host.querySelector('[role="status"]')?.focus?.();
  });
  draw();
  return draw;
}

const dialogId = 'library-source-dialog';

// Opens the page from the task's options menu in its dialog. `call` (command, args)
// answers the command's value or rejects with its error.
export function registerLibrarySource(call) {
  registerLibraryReleaseSource(call, (version, button) => openLibraryChildDialog(call, version, button));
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
    // The menu item hides with its menu: focus comes back to the menu's button.
    openModal(fresh, control.closest('details')?.querySelector('summary') ?? control);
    await session.load();
    draw();
  });
}
