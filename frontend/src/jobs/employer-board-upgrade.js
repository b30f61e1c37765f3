// The employer board upgrade of a job task: the task map's "Review employer board upgrade"
// button opens a confirmation listing each board the upgrade changes, and confirming sends
// the offer's digest back, so only the boards the person reviewed are changed.

import { errorText } from '../bridge.js';
import { confirmDialog } from '../dialogs.js';
import { showNotice } from '../notice.js';
import { openTask, shownTaskData, withKnownRuns } from '../open-task.js';
import { isCurrent, onControl, openTaskId, redraw, state } from '../shell.js';

// The button of the task map's heading; empty without an offer.
export function employerBoardUpgradeButton(detail) {
  return detail?.employerBoardUpgrade?.boards?.length
    ? '<button type="button" class="btn btn-secondary" data-employer-board-upgrade>Review employer board upgrade</button>'
    : '';
}

// One line per board as the confirmation lists it.
export function boardLine(board) {
  return `${board.url} · “${board.role}” · up to ${board.limit} matching openings`;
}

export function registerEmployerBoardUpgrade(call) {
  onControl('data-employer-board-upgrade', async (control) => {
    const workerId = openTaskId();
    const offer = openTask.detail?.employerBoardUpgrade;
    const planId = openTask.detail?.plan?.id;
    if (!workerId || !offer) return;
    const revision = state.navigationRevision;
    // The page still shows the task and the plan the person reviewed.
    const stillShown = () =>
      isCurrent(revision) && openTask.detail?.worker?.id === workerId && openTask.detail?.plan?.id === planId;
    control.disabled = true;
    try {
      const confirmed = await confirmDialog({
        eyebrow: 'Job Assistant',
        title: 'Check posting titles across the whole board?',
        body:
          'Tovik will read the title, location and workplace shown on each opening before applying your result limit. ' +
          'Future checks will use this reader. You can undo the change from the task plan.',
        changes: offer.boards.map(boardLine),
        showChanges: true,
        changesLabel: offer.boards.length === 1 ? 'Board' : 'Boards',
        confirmLabel: 'Upgrade board reader',
        opener: control,
      });
      if (!confirmed || !stillShown()) return;
      let detail;
      try {
        detail = await call('upgrade_employer_boards', { workerId, reviewedDigest: offer.digest });
      } catch (failure) {
        if (stillShown()) showNotice(errorText(failure), 'error');
        return;
      }
      if (!stillShown()) return;
      openTask.detail = withKnownRuns(detail);
      const data = shownTaskData();
      if (data) redraw(data);
      showNotice('Employer board reader updated.');
    } finally {
      // The button may have been redrawn meanwhile; the one still on the page is enabled.
      control.disabled = false;
      const shown = document.querySelector('[data-employer-board-upgrade]');
      if (shown) shown.disabled = false;
    }
  });
}
