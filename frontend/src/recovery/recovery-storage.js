// The recovery storage session of the privacy settings: the inventory of recovery copies
// (preparation folders and previous workspace copies), an exact review of the selected
// ones, the user's consent and the permanent deletion, with its panel. Every answer of
// the system is checked before it is believed; a deletion whose answer was lost is never
// repeated until its saved record has been read again.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';

const kinds = new Set(['backup_staging', 'restore_staging', 'restore_rollback', 'unknown']);
const text = {
  itemsUnverified: 'The recovery folder details could not be verified. Reload recovery storage.',
  duplicateItems: 'Recovery storage returned duplicate folders. Reload before continuing.',
  sizesUnavailable: 'Recovery storage file sizes are unavailable. Reload before continuing.',
  operationInvalid: 'The unfinished cleanup record is invalid. Reload recovery storage.',
  operationEligibility: 'The unfinished cleanup eligibility could not be verified. Reload recovery storage.',
  duplicateOperations: 'Recovery storage returned duplicate cleanup operations.',
  reviewMismatch: 'The recovery review did not match the selected folders. Reload before continuing.',
  reviewIncomplete: 'The recovery review has incomplete file details. Reload before continuing.',
  stillUncertain:
    'The earlier cleanup outcome is still unverified. Refresh its saved record, or select the same original ' +
    'folders and review them again before starting a different cleanup.',
  receiptMismatch: 'The cleanup receipt did not match the reviewed operation. Reload recovery storage to check its outcome.',
  receiptIncomplete:
    'The cleanup receipt did not account for the reviewed folders. Reload recovery storage to check its outcome.',
  partialStopped: 'Cleanup stopped before every selected folder was removed. Review the remaining folders before resuming.',
  refreshToResume: 'Refresh recovery storage to check whether this cleanup can resume.',
};

class Refusal extends Error {}

const isCount = (value) => Number.isSafeInteger(value) && value >= 0;
const isText = (value) => typeof value === 'string' && value.length > 0;
const sum = (items, key) => items.reduce((total, item) => total + item[key], 0);
const sameIds = (left, right) =>
  left.length === right.length && [...left].sort().join('\u0000') === [...right].sort().join('\u0000');

// "File size unavailable", "1023 B", "1.5 KB", "10 KB".
export function recoveryFileSize(bytes) {
  if (!isCount(bytes)) return 'File size unavailable';
  if (bytes < 1024) return `${bytes} B`;
  const units = ['KB', 'MB', 'GB', 'TB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value >= 10 ? Math.round(value) : value.toFixed(1)} ${units[unit]}`;
}

function checkItem(item) {
  const valid =
    item &&
    isText(item.id) &&
    typeof item.label === 'string' &&
    kinds.has(item.kind) &&
    typeof item.eligible === 'boolean' &&
    (isCount(item.bytes) || (!item.eligible && item.bytes === null)) &&
    (isCount(item.fileCount) || (!item.eligible && item.fileCount === null)) &&
    !(item.kind === 'unknown' && (item.eligible || item.bytes !== null || item.fileCount !== null));
  if (!valid) throw new Refusal(text.itemsUnverified);
  return item;
}

function checkSnapshot(snapshot, { requireEligible }) {
  const ids = snapshot?.ids;
  const items = snapshot?.items;
  const idsValid =
    Array.isArray(ids) && ids.length >= 1 && ids.length <= 100 && ids.every(isText) && new Set(ids).size === ids.length;
  if (!idsValid || !/^[0-9a-f]{64}$/.test(snapshot?.digest ?? '') || !Array.isArray(items)) return false;
  if (!sameIds(items.map((item) => item?.id), ids)) return false;
  if (!items.every((item) => isCount(item?.bytes) && isCount(item?.fileCount))) return false;
  if (requireEligible && !items.every((item) => item.eligible === true)) return false;
  return snapshot.totalBytes === sum(items, 'bytes') && snapshot.fileCount === sum(items, 'fileCount');
}

// A receipt that accounts for exactly the reviewed folders; `earlier` ids must stay removed.
function receiptFits(receipt, review, earlier = []) {
  const removed = receipt?.removedIds;
  const remaining = receipt?.remainingIds;
  if (!Array.isArray(removed) || !Array.isArray(remaining)) return false;
  if (!['completed', 'partial'].includes(receipt.status)) return false;
  if (removed.some((id) => remaining.includes(id))) return false;
  if (!sameIds([...removed, ...remaining], review.ids)) return false;
  if (receipt.status === 'completed' && remaining.length > 0) return false;
  if (!earlier.every((id) => removed.includes(id))) return false;
  const bytesById = new Map(review.items.map((item) => [item.id, item.bytes]));
  return receipt.reclaimedBytes === removed.reduce((total, id) => total + bytesById.get(id), 0);
}

function checkOperation(operation) {
  if (!operation || !isText(operation.operationId) || !checkSnapshot(operation, { requireEligible: false }))
    throw new Refusal(text.operationInvalid);
  if (!receiptFits({ ...operation, status: 'partial' }, operation) || typeof operation.canResume !== 'boolean')
    throw new Refusal(text.operationInvalid);
  if (operation.canResume === Boolean(operation.blockedReason)) throw new Refusal(text.operationEligibility);
  return { ...operation, mode: 'resume' };
}

// `invoke` (command, args) answers the command's value or rejects with its error;
// `changed` (state) runs after every change.
export function recoveryStorageSession(invoke, changed = () => {}) {
  const state = {
    loaded: false,
    items: [],
    totalBytes: 0,
    cleanupBlockedReason: null,
    cleanupOperations: [],
    selectedIds: [],
    preview: null,
    accepted: false,
    busy: null,
    error: null,
    receipt: null,
    uncertainCleanup: null,
    inventoryStale: false,
    requiresReload: false,
  };
  let generation = 0;
  const notify = () => changed(state);
  const dropReview = () => {
    state.preview = null;
    state.accepted = false;
  };

  function matchesUncertain(review) {
    const uncertain = state.uncertainCleanup;
    return !uncertain || (review.digest === uncertain.digest && sameIds(review.ids, uncertain.ids));
  }

  function cleanupAvailable() {
    if (!state.loaded || state.busy || state.requiresReload) return false;
    if (state.preview && !matchesUncertain(state.preview)) return false;
    if (state.preview?.mode === 'resume') return true;
    return !state.cleanupBlockedReason;
  }

  async function load() {
    if (state.busy === 'cleaning') return;
    const mine = ++generation;
    state.busy = 'loading';
    state.error = null;
    notify();
    try {
      const inventory = await invoke('list_recovery_storage', {});
      if (mine !== generation) return;
      const items = (Array.isArray(inventory?.items) ? inventory.items : null) ?? [];
      if (!Array.isArray(inventory?.items)) throw new Refusal(text.itemsUnverified);
      items.forEach(checkItem);
      if (new Set(items.map((item) => item.id)).size !== items.length) throw new Refusal(text.duplicateItems);
      const counted = items.filter((item) => isCount(item.bytes));
      if (!isCount(inventory.totalBytes) || inventory.totalBytes !== sum(counted, 'bytes'))
        throw new Refusal(text.sizesUnavailable);
      const operations = (inventory.cleanupOperations ?? []).map(checkOperation);
      if (new Set(operations.map((operation) => operation.operationId)).size !== operations.length)
        throw new Refusal(text.duplicateOperations);
      Object.assign(state, {
        loaded: true,
        items,
        totalBytes: inventory.totalBytes,
        cleanupBlockedReason: inventory.cleanupBlockedReason ?? null,
        cleanupOperations: operations,
        inventoryStale: false,
        requiresReload: false,
      });
      const listed = new Set(items.filter((item) => item.eligible).map((item) => item.id));
      state.selectedIds = state.selectedIds.filter((id) => listed.has(id));
      const uncertain = state.uncertainCleanup;
      if (uncertain) {
        const records = [...operations, ...(inventory.completedCleanupOperations ?? [])];
        const record = records.find(
          (entry) => entry?.digest === uncertain.digest && Array.isArray(entry?.ids) && sameIds(entry.ids, uncertain.ids),
        );
        if (record) {
          state.receipt = record;
          state.uncertainCleanup = null;
        }
      }
    } catch (failure) {
      if (mine !== generation) return;
      state.error = errorText(failure);
      state.requiresReload = true;
    }
    if (mine === generation) state.busy = null;
    notify();
  }

  function select(id, checked) {
    const item = state.items.find((entry) => entry.id === id);
    if (!item?.eligible || !state.loaded || state.busy || state.cleanupBlockedReason) return;
    if (state.requiresReload || state.inventoryStale) return;
    const selected = new Set(state.selectedIds);
    if (checked) selected.add(id);
    else selected.delete(id);
    state.selectedIds = state.items.map((entry) => entry.id).filter((entry) => selected.has(entry));
    dropReview();
    notify();
  }

  async function review() {
    if (state.busy || state.selectedIds.length === 0) return;
    const ids = [...state.selectedIds];
    const mine = ++generation;
    state.busy = 'reviewing';
    state.error = null;
    notify();
    try {
      const snapshot = await invoke('preview_recovery_cleanup', { ids });
      if (mine !== generation) return;
      if (!sameIds(snapshot?.ids ?? [], ids) || !/^[0-9a-f]{64}$/.test(snapshot?.digest ?? ''))
        throw new Refusal(text.reviewMismatch);
      if (!checkSnapshot(snapshot, { requireEligible: true })) throw new Refusal(text.reviewIncomplete);
      if (!matchesUncertain(snapshot)) throw new Refusal(text.stillUncertain);
      state.preview = { ...snapshot, mode: 'new', operationId: null, removedIds: [], remainingIds: [...snapshot.ids] };
      state.accepted = false;
    } catch (failure) {
      if (mine !== generation) return;
      state.error = errorText(failure);
    }
    if (mine === generation) state.busy = null;
    notify();
  }

  function reviewRetry(operationId) {
    const operation = state.cleanupOperations.find((entry) => entry.operationId === operationId);
    if (!operation?.canResume || state.busy) return;
    state.selectedIds = [];
    state.preview = operation;
    state.accepted = false;
    notify();
  }

  function accept(value) {
    state.accepted = Boolean(value) && state.preview !== null && cleanupAvailable();
    notify();
  }

  async function cleanup() {
    const preview = state.preview;
    if (!preview || !state.accepted || !cleanupAvailable()) return;
    const reviewed = structuredClone(preview);
    state.busy = 'cleaning';
    state.error = null;
    notify();
    try {
      const receipt = await invoke('cleanup_recovery_storage', {
        input: { ids: reviewed.ids, expectedDigest: reviewed.digest },
      });
      const sameOperation =
        (receipt?.digest === undefined || receipt.digest === reviewed.digest) &&
        (receipt?.ids === undefined || (Array.isArray(receipt.ids) && sameIds(receipt.ids, reviewed.ids))) &&
        (reviewed.operationId === null || receipt?.operationId === reviewed.operationId);
      if (!sameOperation) throw new Refusal(text.receiptMismatch);
      if (!receiptFits(receipt, reviewed, reviewed.removedIds)) throw new Refusal(text.receiptIncomplete);
      state.receipt = receipt;
      state.inventoryStale = true;
      state.selectedIds = [];
      if (receipt.status === 'partial') {
        const unfinished = {
          ...reviewed,
          ...receipt,
          mode: 'resume',
          canResume: false,
          blockedReason: text.refreshToResume,
        };
        state.cleanupOperations = [
          ...state.cleanupOperations.filter((entry) => entry.operationId !== unfinished.operationId),
          unfinished,
        ];
        state.requiresReload = true;
        state.error = receipt.error || text.partialStopped;
      }
    } catch (failure) {
      // The system may have deleted before the answer was lost: nothing is repeated until
      // the saved cleanup record has been read again.
      state.uncertainCleanup = { ids: reviewed.ids, digest: reviewed.digest };
      state.requiresReload = true;
      state.inventoryStale = true;
      state.error = errorText(failure);
    }
    dropReview();
    state.busy = null;
    notify();
  }

  function invalidateReview() {
    dropReview();
    notify();
  }

  function cancel() {
    dropReview();
    state.selectedIds = [];
    if (state.busy !== 'cleaning') state.error = null;
    notify();
  }

  return { state, load, select, review, reviewRetry, accept, cleanup, invalidateReview, cancel, cleanupAvailable };
}

const plural = (count, one, many) => `${count} ${count === 1 ? one : many}`;
const folders = (count) => plural(count, 'folder', 'folders');
const files = (count) => plural(count, 'file', 'files');

function receiptView(receipt) {
  const removed = receipt.removedIds.length;
  const remaining = receipt.remainingIds.length;
  const heading = receipt.status === 'completed' ? 'Cleanup completed' : 'Cleanup needs attention';
  const rest = remaining > 0 ? ` ${folders(remaining)} ${remaining === 1 ? 'remains' : 'remain'}.` : '';
  return `<div class="recovery-receipt" role="status"><strong>${heading}</strong><p>${escapeHtml(
    `${folders(removed)} removed · ${recoveryFileSize(receipt.reclaimedBytes)} total file size.${rest} Actual disk space recovered may differ.`,
  )}</p></div>`;
}

function previewView(preview, state) {
  const resuming = preview.mode === 'resume';
  const remainingIds = new Set(resuming ? preview.remainingIds : preview.ids);
  const remaining = preview.items.filter((item) => remainingIds.has(item.id));
  const parts = [`<h4>${resuming ? 'Review unfinished cleanup' : 'Review permanent deletion'}</h4>`];
  if (resuming) {
    const done = preview.removedIds.length;
    parts.push(
      `<p>This resumes the same reviewed cleanup. ${folders(done)} ${done === 1 ? 'was' : 'were'} already removed. ` +
        'Only the remaining folders below will be processed; the original selection and review remain fixed.</p>',
    );
  }
  parts.push(
    '<ul class="recovery-review">' +
      remaining
        .map(
          (item) =>
            `<li><strong>${escapeHtml(item.label)}</strong> <code>${escapeHtml(item.id)}</code> ${escapeHtml(
              `${recoveryFileSize(item.bytes)} file size · ${files(item.fileCount)}`,
            )}${item.modifiedAt ? ` · Modified ${escapeHtml(new Date(item.modifiedAt).toLocaleString())}` : ''}</li>`,
        )
        .join('') +
      '</ul>',
  );
  parts.push(
    `<p>${escapeHtml(
      `${recoveryFileSize(sum(remaining, 'bytes'))} total file size · ${files(sum(remaining, 'fileCount'))} in the remaining reviewed ${remaining.length === 1 ? 'folder' : 'folders'}. File size is not a promise of disk space recovered.`,
    )}</p>`,
  );
  const rollback = remaining.some((item) => item.kind === 'restore_rollback')
    ? ' Deleting a previous workspace copy removes the ability to roll back to that former workspace using this copy.'
    : '';
  parts.push(
    `<p class="recovery-warning" role="alert">Deletion is permanent. These recovery copies cannot be restored afterward.${rollback} Your active workspace and ordinary saved backups are not selected here.</p>`,
  );
  parts.push(
    `<label class="recovery-consent"><input type="checkbox" data-recovery-action="accept"${state.accepted ? ' checked' : ''}> I understand that the reviewed recovery copies will be permanently deleted.</label>`,
  );
  parts.push(
    `<div class="section-actions"><button type="button" class="btn btn-quiet" data-recovery-action="cancel">Cancel review</button>` +
      `<button type="button" class="btn btn-danger" data-recovery-action="cleanup"${state.accepted ? '' : ' disabled'}>${
        resuming ? 'Resume reviewed cleanup' : 'Permanently delete reviewed copies'
      }</button></div>`,
  );
  return parts.join('');
}

const busyLines = {
  loading: 'Checking recovery copies…',
  reviewing: 'Preparing the exact folder review…',
  cleaning: 'Permanently deleting the reviewed recovery copies. This operation will continue if you leave Settings.',
};

// The recovery storage section. `disabled` (a backup action runs) disables its actions.
export function renderRecoveryStorage(state, { disabled = false } = {}) {
  const off = disabled || state.busy ? ' disabled' : '';
  const parts = [
    '<section class="recovery-storage" aria-labelledby="recovery-storage-title">',
    '<h3 class="recovery-storage-title" id="recovery-storage-title">Recovery storage</h3>',
    '<p class="section-note">Review unused preparation folders and previous workspace copies before removing them.</p>',
  ];
  if (state.busy) parts.push(`<p class="recovery-busy" role="status">${busyLines[state.busy]}</p>`);
  if (state.error) parts.push(`<p class="recovery-error" role="alert">${escapeHtml(state.error)}</p>`);
  if (state.receipt) parts.push(receiptView(state.receipt));
  if (state.uncertainCleanup) {
    const count = state.uncertainCleanup.ids.length;
    parts.push(
      `<div class="recovery-uncertain" role="alert"><strong>The last cleanup outcome has not been verified.</strong><p>${escapeHtml(
        `Tovik has not received a matching receipt for ${count} reviewed ${count === 1 ? 'folder' : 'folders'}. Refresh checks the saved cleanup record. An empty folder list alone does not confirm that cleanup completed.`,
      )}</p></div>`,
    );
  }
  if (state.cleanupBlockedReason && state.preview?.mode !== 'resume')
    parts.push(`<p class="recovery-blocked" role="alert">${escapeHtml(state.cleanupBlockedReason)}</p>`);
  if (state.requiresReload)
    parts.push('<p class="section-note">Reload recovery storage to verify the latest folder and cleanup records before continuing.</p>');
  if (state.preview) {
    parts.push(previewView(state.preview, state));
  } else if (state.loaded && !state.inventoryStale) {
    const blocked = Boolean(state.cleanupBlockedReason);
    parts.push(
      `<p class="section-note">${escapeHtml(`${recoveryFileSize(state.totalBytes)} total file size in recovery copies. Protected folders cannot be selected.`)}</p>`,
    );
    if (state.items.length === 0) {
      parts.push('<p class="recovery-empty empty-inline">No recovery copies are waiting for cleanup.</p>');
    } else {
      const rows = state.items.map((item) => {
        const protectedText = item.eligible
          ? ''
          : ` <small>Protected: ${escapeHtml(item.blockedReason || 'This copy is not currently eligible for cleanup.')}</small>`;
        const checked = state.selectedIds.includes(item.id) ? ' checked' : '';
        const itemOff = !item.eligible || blocked || disabled || state.busy ? ' disabled' : '';
        return `<label class="recovery-item"><input type="checkbox" data-recovery-select="${escapeHtml(item.id)}"${checked}${itemOff}> ${escapeHtml(item.label)} · ${escapeHtml(recoveryFileSize(item.bytes))}${protectedText}</label>`;
      });
      parts.push(`<fieldset class="recovery-choices"><legend>Choose recovery copies to review</legend>${rows.join('')}</fieldset>`);
      const count = state.selectedIds.length;
      if (!blocked)
        parts.push(
          `<div class="section-actions"><button type="button" class="btn btn-secondary" data-recovery-action="review"${count === 0 ? ' disabled' : off}>Review ${count} ${count === 1 ? 'folder' : 'folders'}</button></div>`,
        );
    }
  }
  for (const operation of state.cleanupOperations) {
    parts.push(
      `<div class="recovery-unfinished"><strong>Unfinished cleanup</strong><p>${escapeHtml(
        `${folders(operation.removedIds.length)} already removed · ${operation.remainingIds.length} remaining.`,
      )}</p>${operation.blockedReason ? `<p>${escapeHtml(operation.blockedReason)}</p>` : ''}` +
        `<button type="button" class="btn btn-secondary" data-recovery-retry="${escapeHtml(operation.operationId)}"${operation.canResume ? off : ' disabled'}>Review unfinished cleanup</button></div>`,
    );
  }
  if (!state.preview)
    parts.push(
      `<div class="section-actions"><button type="button" class="btn btn-secondary" data-recovery-action="load"${off}>${state.loaded ? 'Refresh recovery storage' : 'Review recovery storage'}</button></div>`,
    );
  parts.push('</section>');
  return parts.join('');
}
