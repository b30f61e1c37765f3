// The backups and recovery panel of the privacy settings: the backup session and the
// recovery storage session side by side, one delegated listener, confirmations before a
// removal or a restore, and the rule that their actions exclude each other.

import { errorText } from '../bridge.js';
import { confirmDialog } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { recoverySession, removeQuestion, renderBackups, restoreQuestion, restoreWaits } from './recovery.js';
import { recoveryStorageSession, renderRecoveryStorage } from './recovery-storage.js';

// Fills `container` and loads the backup list. `call` (command, args) answers the
// command's value or rejects with its error; `options.recoveryNotice` is the notice text
// to show, when one is held. Answers the two sessions.
export function mountRecoveryPanels(call, container, options = {}) {
  let focusOutcome = false;
  let recoveryNotice = options.recoveryNotice ?? null;
  let noticeError = null;
  const draw = () => {
    const backupsBusy = backups.state.busy !== null;
    const storageBusy = storage.state.busy !== null;
    const notice = recoveryNotice
      ? `<div class="recovery-notice alert" role="status"><strong>Recovery update</strong><p class="recovery-notice-text">${escapeHtml(recoveryNotice)}</p>` +
        (noticeError ? `<p class="recovery-error" role="alert">${escapeHtml(noticeError)}</p>` : '') +
        '<div class="section-actions"><button type="button" class="btn btn-quiet" data-recovery-notice-dismiss>Dismiss notice</button></div></div>'
      : '';
    container.innerHTML =
      notice +
      renderBackups(backups.state, {
        restorePending: backups.state.busy === 'restarting' || restoreWaits(backups.state),
        disabled: storageBusy,
      }) +
      renderRecoveryStorage(storage.state, { disabled: backupsBusy });
    if (focusOutcome && !backupsBusy) {
      focusOutcome = false;
      container.querySelector('.backup-outcome')?.focus();
    }
  };
  const backups = recoverySession(call, draw);
  const storage = recoveryStorageSession(call, draw);
  const busy = () => backups.state.busy !== null || storage.state.busy !== null;

  async function onBackupAction(button) {
    const kind = button.dataset.backupAction;
    const id = button.dataset.backupId;
    if (busy()) return;
    if (kind === 'remove' && !(await confirmDialog({ ...removeQuestion, tone: 'danger', opener: button }))) return;
    if (kind === 'restore' && !(await confirmDialog({ ...restoreQuestion, opener: button }))) return;
    focusOutcome = true;
    await backups.run(kind, id);
  }

  // The notice goes only when the system still holds the very text shown; a notice that
  // replaced it meanwhile is shown instead.
  async function dismissNotice() {
    const shown = recoveryNotice;
    noticeError = null;
    try {
      await call('acknowledge_recovery_notice', { expected: shown });
    } catch (failure) {
      noticeError = errorText(failure);
    }
    try {
      recoveryNotice = await call('get_recovery_notice', {});
      if (recoveryNotice !== shown) noticeError = null;
    } catch {
      // The shown notice stays until the system can be asked again.
    }
    draw();
  }

  container.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (target?.closest('button[data-recovery-notice-dismiss]')) {
      dismissNotice();
      return;
    }
    const backupButton = target?.closest('button[data-backup-action]');
    if (backupButton) {
      onBackupAction(backupButton);
      return;
    }
    const retry = target?.closest('button[data-recovery-retry]');
    if (retry && !backups.state.busy) {
      storage.reviewRetry(retry.dataset.recoveryRetry);
      return;
    }
    const action = target?.closest('[data-recovery-action]')?.dataset.recoveryAction;
    if (!action || backups.state.busy) return;
    if (action === 'load') storage.load();
    else if (action === 'review') storage.review();
    else if (action === 'cleanup') storage.cleanup();
    else if (action === 'cancel') storage.cancel();
  });
  container.addEventListener('change', (event) => {
    const input = event.target;
    if (!(input instanceof HTMLInputElement)) return;
    if (input.dataset.recoveryAction === 'accept') storage.accept(input.checked);
    else if (input.dataset.recoverySelect) storage.select(input.dataset.recoverySelect, input.checked);
  });

  draw();
  backups.run('load');
  return { backups, storage };
}
