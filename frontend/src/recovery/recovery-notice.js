// The recovery notice that a start-up repair or restore leaves for the user: shown on
// Home and in Settings until acknowledged. The notice the page holds lives here; start-up,
// Settings and the backups panel set it from what `get_recovery_notice` answers.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { showNotice } from '../notice.js';
import { onControl } from '../shell.js';

// The text of the notice the page holds, or null for none.
let notice = null;

export function recoveryNotice() {
  return notice;
}

export function setRecoveryNotice(text) {
  notice = text;
}

// What `get_recovery_notice` answered, as a notice: a non-empty text, else none.
export function noticeFromAnswer(answer) {
  return typeof answer === 'string' && answer !== '' ? answer : null;
}

// The notice on Home; "Review recovery" opens the privacy settings, where the backups and
// recovery panel shows it too.
export function recoveryNoticePanel() {
  if (notice === null) return '';
  return `<section class="alert recovery-notice" data-recovery-notice aria-labelledby="recovery-notice-title">
  <h2 class="section-title" id="recovery-notice-title">Recovery update</h2>
  <p class="recovery-notice-text">${escapeHtml(notice)}</p>
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-settings-open="privacy">Review recovery</button>
    <button type="button" class="btn btn-secondary" data-dismiss-recovery-notice>Dismiss notice</button>
  </div>
</section>`;
}

// Registers "Dismiss notice" of the notice on Home. `call` (command, args) answers the
// command's value or rejects with its error.
export function registerRecoveryNotice(call) {
  async function dismissRecoveryNotice(button) {
    const shown = notice;
    if (shown === null) return;
    button.disabled = true;
    try {
      await call('acknowledge_recovery_notice', { expected: shown });
    } catch (failure) {
      button.disabled = false;
      showNotice(errorText(failure), 'error');
      return;
    }
    // A notice that the system replaced meanwhile stays.
    if (notice !== shown) return;
    notice = null;
    for (const panel of document.querySelectorAll('[data-recovery-notice]')) panel.remove();
  }

  onControl('data-dismiss-recovery-notice', dismissRecoveryNotice);
}
