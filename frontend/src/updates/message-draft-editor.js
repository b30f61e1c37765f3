// The dialogs that add a version to a seller message draft or compare two of its versions:
// the user's own edit (`message-draft-editor`), a revision by Tovik
// (`message-draft-revise`), a regeneration, and the word comparison of two versions
// (`message-draft-compare`). Every new text is a new version; the server decides whether
// it passes its checks and becomes current.

import { errorText } from '../bridge.js';
import { openModal, sheetDialog } from '../dialogs.js';
import { escapeHtml, formatDate } from '../format.js';
import { showNotice } from '../notice.js';
import { currentVersion, groundingWording, messageTitle } from './draft-entries.js';

export const maxMessageLength = 5000;
export const maxInstructionLength = 240;

const notAcceptedNotice = 'Tovik could not apply that change safely. Your last approved version is still active.';

function showDialogError(dialog, text) {
  const error = dialog.querySelector('[data-draft-form-error]');
  error.textContent = text;
  error.hidden = false;
}

function newestVersion(draft) {
  return Array.isArray(draft?.versions) ? (draft.versions[0] ?? null) : null;
}

// Whether `after` has a version that `before` did not have and that version is its
// current one, which is how a page tells that a new text passed its checks.
export function newVersionIsCurrent(before, after) {
  const newest = newestVersion(after);
  return newest !== null && newest.id !== newestVersion(before)?.id && newest.id === after.currentVersionId;
}

// A form dialog with one text field: the draft's title, the field, the error line and the
// two buttons. `submit` (text) answers when done or throws the sentence to show.
function openTextDialog({ id, title, label, value, maxLength, rows, submitLabel, opener, submit, enterSubmits = false }) {
  const labelId = `${id}-title`;
  const dialog = sheetDialog(id, labelId);
  dialog.innerHTML = `<form method="dialog" data-draft-form>
  <div class="sheet-head"><h2 class="sheet-title" id="${labelId}">${escapeHtml(title)}</h2></div>
  <div class="sheet-body">
    <label class="field"><span>${escapeHtml(label)}</span>
      <textarea class="input" rows="${rows}" maxlength="${maxLength}" data-draft-text data-initial-focus>${escapeHtml(value)}</textarea></label>
    <p class="section-note" data-draft-count></p>
    <p class="form-error" role="alert" data-draft-form-error hidden></p>
  </div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-draft-cancel>Cancel</button>
    <button type="submit" class="btn btn-primary" data-draft-submit>${escapeHtml(submitLabel)}</button>
  </div></form>`;
  const field = dialog.querySelector('[data-draft-text]');
  const count = dialog.querySelector('[data-draft-count]');
  const showCount = () => {
    count.textContent = `${field.value.length} of ${maxLength.toLocaleString('en-US')} characters`;
  };
  showCount();
  field.addEventListener('input', showCount);
  // An instruction is one sentence, so Enter sends it; a message keeps Enter for new lines.
  if (enterSubmits)
    field.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || event.shiftKey || event.isComposing) return;
      event.preventDefault();
      dialog.querySelector('[data-draft-form]').requestSubmit();
    });
  dialog.querySelector('[data-draft-cancel]').addEventListener('click', () => dialog.close());
  dialog.querySelector('[data-draft-form]').addEventListener('submit', async (event) => {
    event.preventDefault();
    const button = dialog.querySelector('[data-draft-submit]');
    button.disabled = true;
    try {
      await submit(field.value);
      dialog.close();
    } catch (failure) {
      showDialogError(dialog, errorText(failure));
      button.disabled = false;
    }
  });
  openModal(dialog, opener);
  return dialog;
}

// The user's own wording as a new version. `onSaved` (draft) runs after the save.
export function openDraftEditor(call, draft, { opener, onSaved } = {}) {
  const version = currentVersion(draft) ?? (Array.isArray(draft.versions) ? draft.versions[0] : null);
  openTextDialog({
    id: 'message-draft-editor',
    title: 'Edit message',
    label: 'Message',
    value: version?.messageBody ?? '',
    maxLength: maxMessageLength,
    rows: 10,
    submitLabel: 'Save as a new version',
    opener,
    submit: async (text) => {
      if (text.trim() === '') throw new Error('The message cannot be empty');
      if (text.length > maxMessageLength) throw new Error('A message can be at most 5,000 characters.');
      const saved = await call('edit_message_draft', { input: { draftId: draft.id, messageBody: text, subject: null } });
      if (newVersionIsCurrent(draft, saved)) showNotice('Your edit was saved as a new version.');
      else showNotice(notAcceptedNotice, 'error');
      await onSaved?.(saved);
    },
  });
}

function revisionNotice(before, revised, acceptedText) {
  if (revised?.status === 'needs_information')
    showNotice('Tovik needs one answer before it can apply that change.', 'neutral');
  else if (!newVersionIsCurrent(before, revised)) showNotice(notAcceptedNotice, 'error');
  else showNotice(acceptedText);
}

// A revision by Tovik from the user's instruction. `onSaved` (draft) runs after it.
export function openReviseDialog(call, draft, { opener, onSaved } = {}) {
  openTextDialog({
    id: 'message-draft-revise',
    title: 'Revise with Tovik',
    label: 'What should Tovik change?',
    value: '',
    maxLength: maxInstructionLength,
    rows: 3,
    submitLabel: 'Revise',
    enterSubmits: true,
    opener,
    submit: async (text) => {
      const instruction = text.trim();
      if (instruction === '') throw new Error('Describe the change you want.');
      if (instruction.length > maxInstructionLength) throw new Error('Describe the change in 240 characters or fewer.');
      const revised = await call('revise_message_draft', { id: draft.id, instruction, providerKind: null, fixtureId: null });
      revisionNotice(draft, revised, 'Revision ready for review.');
      await onSaved?.(revised);
    },
  });
}

// A new text for the same request, without an instruction.
export async function regenerateDraft(call, draft, { onSaved } = {}) {
  try {
    const regenerated = await call('revise_message_draft', { id: draft.id, instruction: null, providerKind: null, fixtureId: null });
    revisionNotice(draft, regenerated, 'A new draft version is ready.');
    await onSaved?.(regenerated);
  } catch (failure) {
    showNotice(errorText(failure), 'error');
  }
}

function versionLabel(version) {
  return `Version ${version.versionNumber} · ${String(version.origin ?? '').replaceAll('_', ' ')}`;
}

// The check findings of a version, as its checks recorded them.
export function versionFindings(version) {
  const issues = Array.isArray(version?.validationJson?.issues) ? version.validationJson.issues : [];
  return issues.map((issue) => String(issue?.message ?? '')).filter((message) => message !== '');
}

function diffSide(entries) {
  if (!Array.isArray(entries) || entries.length === 0) return '<p class="section-note">No words.</p>';
  return `<p class="draft-diff-text">${entries
    .map((entry) => {
      const kind = ['added', 'removed'].includes(entry.kind) ? entry.kind : 'equal';
      const word = escapeHtml(entry.text);
      if (kind === 'added') return `<ins class="draft-diff-added">${word}</ins>`;
      if (kind === 'removed') return `<del class="draft-diff-removed">${word}</del>`;
      return `<span>${word}</span>`;
    })
    .join(' ')}</p>`;
}

function versionOptions(versions, selected) {
  return versions
    .map((version) => `<option value="${escapeHtml(version.id)}"${version.id === selected ? ' selected' : ''}>${escapeHtml(
      `${versionLabel(version)} · ${groundingWording(version.validationStatus)}`,
    )}</option>`)
    .join('');
}

function sideHeading(side, version) {
  return `<h3 class="section-title">${escapeHtml(side)} · ${escapeHtml(versionLabel(version))}</h3>
    <p class="section-note">${escapeHtml(formatDate(version.createdAt))} · ${escapeHtml(groundingWording(version.validationStatus))}</p>`;
}

// The two sides of an answer of `compare_ai_draft_versions`, each with its words marked.
export function comparisonSides(answer) {
  return `<section class="draft-compare-side" data-compare-side="left">${sideHeading('Before', answer.left)}${diffSide(answer.renderedDiff?.left)}</section>
  <section class="draft-compare-side" data-compare-side="right">${sideHeading('After', answer.right)}${diffSide(answer.renderedDiff?.right)}</section>`;
}

// The word comparison of two versions of the draft, the older on the left at first.
export function openVersionCompare(call, draft, opener) {
  const versions = Array.isArray(draft.versions) ? draft.versions : [];
  const dialog = sheetDialog('message-draft-compare', 'message-draft-compare-title');
  dialog.innerHTML = `<div class="sheet-head">
    <p class="eyebrow">${escapeHtml(messageTitle(draft))}</p>
    <h2 class="sheet-title" id="message-draft-compare-title">Compare versions</h2>
  </div>
  <div class="sheet-body">
    <div class="field-row">
      <label class="field"><span>Earlier version</span><select class="input" data-compare-left data-initial-focus>${versionOptions(versions, versions[1]?.id)}</select></label>
      <label class="field"><span>Later version</span><select class="input" data-compare-right>${versionOptions(versions, versions[0]?.id)}</select></label>
    </div>
    <div class="draft-compare" data-compare-result aria-live="polite"></div>
    <p class="form-error" role="alert" data-draft-form-error hidden></p>
  </div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-compare-close>Close</button>
    <button type="button" class="btn btn-primary" data-compare-run>Compare</button>
  </div>`;
  const result = dialog.querySelector('[data-compare-result]');
  const error = dialog.querySelector('[data-draft-form-error]');
  async function compare() {
    error.hidden = true;
    try {
      const answer = await call('compare_ai_draft_versions', {
        leftVersionId: dialog.querySelector('[data-compare-left]').value,
        rightVersionId: dialog.querySelector('[data-compare-right]').value,
      });
      result.innerHTML = comparisonSides(answer);
    } catch (failure) {
      result.innerHTML = '';
      showDialogError(dialog, errorText(failure));
    }
  }
  dialog.querySelector('[data-compare-close]').addEventListener('click', () => dialog.close());
  dialog.querySelector('[data-compare-run]').addEventListener('click', compare);
  openModal(dialog, opener);
  if (versions.length >= 2) compare();
}
