// The backup session of the privacy settings: the saved backups and the one operation in
// progress (load, refresh, create, verify, remove, restore), with the panel that shows
// them. The session never invents an outcome: it shows what the system answered.

import { errorText } from '../bridge.js';
import { escapeHtml, formatDate } from '../format.js';

const listUnavailable = 'The backup list could not refresh. Try again.';
const unverified = 'This backup could not be verified. Try again before restoring it.';
const listNotRefreshed =
  'The action finished, but the backup list could not refresh. Reload the list to see your saved backups.';

const operations = {
  load: { command: 'list_local_backups', notice: null },
  refresh: { command: 'list_local_backups', notice: 'Backup list refreshed.' },
  create: { command: 'create_local_backup', notice: 'Backup created and verified.' },
  verify: {
    command: 'verify_local_backup',
    needsId: true,
    notice:
      'All recorded files and the database passed verification. Verification does not change your current data.',
  },
  remove: { command: 'delete_local_backup', needsId: true, notice: 'Backup removed.' },
  restore: {
    command: 'request_local_restore',
    needsId: true,
    notice: 'Restore prepared. Tovik is restarting; tasks and campaigns will start paused.',
  },
};

export const backupBusyLines = {
  load: 'Loading saved backups…',
  refresh: 'Checking saved backup manifests…',
  create: 'Saving and checking your database and managed files…',
  verify: 'Checking every recorded file and database integrity…',
  remove: 'Removing the selected backup…',
  restore: 'Verifying the selected backup and saving your current data…',
  restarting: 'Restarting to restore your backup…',
};

// `call` (command, args) answers the command's value or rejects with its error;
// `onChange` (state) runs after every change of the state.
export function recoverySession(call, onChange = () => {}) {
  const state = {
    backups: null,
    busy: null,
    backupId: null,
    error: null,
    notice: null,
    verified: {},
    verificationErrors: {},
    // The last load or refresh failed, so the empty list says nothing about the backups.
    listUnreadable: false,
  };
  const changed = () => onChange(state);

  // A list answer replaces the list; verification times start again and only errors of
  // backups still listed stay.
  function applyList(list) {
    if (!Array.isArray(list)) throw new Error(listUnavailable);
    const listed = new Set(list.map((backup) => backup?.id));
    state.backups = list;
    state.listUnreadable = false;
    state.verified = {};
    state.verificationErrors = Object.fromEntries(
      Object.entries(state.verificationErrors).filter(([id]) => listed.has(id)),
    );
  }

  async function reloadAfter() {
    try {
      applyList(await call('list_local_backups', {}));
    } catch {
      state.error = listNotRefreshed;
    }
  }

  async function run(kind, id) {
    const operation = operations[kind];
    if (!operation || state.busy) return false;
    if (operation.needsId && !id) return false;
    state.busy = kind;
    state.backupId = id ?? null;
    state.error = null;
    state.notice = null;
    changed();
    try {
      const answer = await call(operation.command, operation.needsId ? { id } : {});
      if (kind === 'load' || kind === 'refresh') applyList(answer);
      if (kind === 'verify') {
        if (answer?.id !== id || answer?.verified !== true) throw new Error(unverified);
        state.verified[id] = Date.now();
        delete state.verificationErrors[id];
      }
      if (kind === 'remove') {
        delete state.verified[id];
        delete state.verificationErrors[id];
      }
      state.notice = operation.notice;
      if (kind === 'create' || kind === 'remove') await reloadAfter();
      if (kind === 'restore') {
        state.busy = 'restarting';
        changed();
        return true;
      }
    } catch (failure) {
      const message = errorText(failure);
      state.error = message;
      if (kind === 'verify' || kind === 'restore') delete state.verified[id];
      if (kind === 'verify') state.verificationErrors[id] = message;
      if (kind === 'load' || kind === 'refresh') {
        state.backups = [];
        state.listUnreadable = true;
      }
    }
    state.busy = null;
    state.backupId = null;
    changed();
    return state.error === null;
  }

  return { state, run };
}

// The reason the system gives on every backup while a recorded restore waits: for a
// restart, or, when a start left it for later, for the other Tovik processes using its data
// to end. While either stands, no backup can be created or restored.
const restoreWaitingReasons = new Set([
  'A restore is already waiting for restart. Restart Tovik before changing backups.',
  'A restore is waiting until the other Tovik processes now using its data have ended; Tovik restores it at its ' +
    'first start after that. Backups cannot change until then.',
]);

// The sentence of the waiting restore, as the backups give it, else null.
function restoreWaitingReason(state) {
  if (!Array.isArray(state.backups)) return null;
  return state.backups.find((backup) => restoreWaitingReasons.has(backup.restoreBlockedReason))?.restoreBlockedReason ?? null;
}

export function restoreWaits(state) {
  return restoreWaitingReason(state) !== null;
}

function fileCountText(count) {
  return `${count} ${count === 1 ? 'file' : 'files'}`;
}

// `waiting` is the sentence of a waiting restore, said once above the list: a row names
// only a reason of its own.
function backupRow(backup, state, disabled, waiting) {
  const id = escapeHtml(backup.id);
  const problem = backup.manifestError;
  const title = problem ? backup.id : formatDate(backup.createdAt);
  const verifiedAt = state.verified[backup.id];
  const verificationError = state.verificationErrors[backup.id];
  const busyHere = state.busy && state.backupId === backup.id;
  const lines = [];
  if (problem) lines.push(`<p class="backup-problem">${escapeHtml(problem)} Refresh after recovering the manifest.</p>`);
  else lines.push(`<p class="section-note">${escapeHtml(fileCountText(backup.fileCount))} · Kept until you remove this backup</p>`);
  // Why Restore is not offered here, when the reason is this backup's own (a file missing).
  if (!problem && backup.restoreBlockedReason && backup.restoreBlockedReason !== waiting)
    lines.push(`<p class="backup-problem">${escapeHtml(backup.restoreBlockedReason)}</p>`);
  if (verifiedAt) lines.push(`<p class="backup-verified section-note">Verified this session · ${escapeHtml(formatDate(verifiedAt))}</p>`);
  if (verificationError) lines.push(`<p class="backup-problem">${escapeHtml(verificationError)}</p>`);
  const buttons = [];
  const off = disabled || state.busy ? ' disabled' : '';
  if (!problem) {
    const verifyLabel = busyHere && state.busy === 'verify' ? 'Verifying…' : verifiedAt ? 'Verify again' : 'Verify';
    buttons.push(`<button type="button" class="btn btn-secondary" data-backup-action="verify" data-backup-id="${id}"${off}>${verifyLabel}</button>`);
    if (!backup.restoreBlockedReason)
      buttons.push(`<button type="button" class="btn btn-secondary" data-backup-action="restore" data-backup-id="${id}"${off}>Restore…</button>`);
  }
  if (!backup.removalBlockedReason)
    buttons.push(`<button type="button" class="btn btn-quiet" data-backup-action="remove" data-backup-id="${id}"${off}>Remove…</button>`);
  return `<li class="backup-row" data-backup="${id}"><strong class="backup-title">${escapeHtml(title)}</strong>${lines.join('')}<div class="backup-actions section-actions">${buttons.join('')}</div></li>`;
}

// The backups part of the privacy settings. `restorePending` disables creating a backup;
// `disabled` (a recovery-storage action runs) disables every action.
export function renderBackups(state, { restorePending = false, disabled = false } = {}) {
  const busy = state.busy !== null;
  const createLabel = state.busy === 'create' ? 'Creating backup…' : 'Create backup';
  const createOff = busy || restorePending || disabled ? ' disabled' : '';
  const reloadOff = busy || disabled ? ' disabled' : '';
  const waiting = restoreWaitingReason(state);
  let list;
  if (state.backups === null) list = '';
  else if (state.listUnreadable)
    list = '<p class="backup-empty empty-inline">The saved backup list is unavailable. Reload it to review your backups.</p>';
  else if (state.backups.length === 0) list = '<p class="backup-empty empty-inline">No saved backups yet</p>';
  else list = `<ul class="backup-list">${state.backups.map((backup) => backupRow(backup, state, disabled, waiting)).join('')}</ul>`;
  const waitingLine = waiting ? `<p class="alert backup-waiting" role="status">${escapeHtml(waiting)}</p>` : '';
  const busyLine = busy ? `<p class="backup-busy" role="status">${escapeHtml(backupBusyLines[state.busy])}</p>` : '';
  const outcome = state.error
    ? `<p class="backup-outcome error" role="alert" tabindex="-1">${escapeHtml(state.error)}</p>`
    : state.notice
      ? `<p class="backup-outcome" role="status" tabindex="-1">${escapeHtml(state.notice)}</p>`
      : '';
  return `<section class="backups-panel" aria-label="Backups">
<div class="backup-toolbar section-actions"><button type="button" class="btn btn-secondary" data-backup-action="create"${createOff}>${createLabel}</button>
<button type="button" class="btn btn-quiet" data-backup-action="refresh"${reloadOff}>Reload list</button></div>
${busyLine}${outcome}${waitingLine}${list}</section>`;
}

export const removeQuestion = {
  title: 'Remove this saved backup?',
  body: 'This removes only the selected backup. Your current tasks, results, and other backups are kept.',
  confirmLabel: 'Remove backup',
};

export const restoreQuestion = {
  title: 'Restore this backup and restart?',
  body:
    'Tovik will verify this backup and save your current data first. It will restart, restore the selected ' +
    'database and managed files, pause tasks and campaigns, and cancel historical unfinished runs. Review ' +
    'external outcomes before starting new work. Your previous database and managed files are preserved for ' +
    'recovery. Stored credentials and website sign-ins stay on this device. While other Tovik processes are ' +
    'using its data, Tovik goes on with your current data and restores the backup at its first start after they ' +
    'have ended.',
  confirmLabel: 'Restore and restart',
};
