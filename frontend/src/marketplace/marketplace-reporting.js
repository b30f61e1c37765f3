// The reporting session: the user's reports and saved report requests, composing a report
// about one exact release, and sending it so that a lost answer is resolved by checking
// or retrying the same saved message. Whole state is published on every change; a
// revision counter drops answers that arrive late.

import { errorText } from '../bridge.js';
import { nextMarketplacePage, nextMarketplaceRequestPage } from './marketplace-history.js';
import { lostSendIsEditable, sessionState } from './session-state.js';
import { trimmedLength } from './workspace-words.js';

function initialState() {
  return {
    view: 'history',
    workspace: null,
    pages: [],
    requestPages: [],
    context: null,
    requestId: '',
    reason: '',
    prepared: null,
    input: null,
    confirmed: false,
    frozen: false,
    receipt: null,
    busy: null,
    error: '',
    notice: '',
  };
}

function isReadableWorkspace(workspace) {
  return (
    typeof workspace?.account?.accountId === 'string' && Array.isArray(workspace.items) && Array.isArray(workspace.requests)
  );
}

export function marketplaceReportingSession(call, onChange, nonce = () => crypto.randomUUID()) {
  const cell = sessionState(initialState(), onChange);
  const { publish, begin, current, drop } = cell;

  async function load() {
    const mine = begin('loading');
    try {
      const workspace = await call('marketplace_reporting_workspace', {});
      if (!current(mine)) return;
      if (!isReadableWorkspace(workspace)) throw new Error('Your report history could not be read.');
      publish({ ...initialState(), notice: cell.state.notice, workspace, pages: [workspace.nextCursor], requestPages: [workspace.requestCursor] });
    } catch (failure) {
      if (current(mine)) publish({ busy: null, workspace: null, error: errorText(failure) });
    }
  }

  async function page(kind) {
    const requests = kind === 'requests';
    const cursor = requests ? cell.state.workspace?.requestCursor : cell.state.workspace?.nextCursor;
    if (cell.state.busy || !cursor) return;
    const mine = begin('loading_more');
    try {
      const accountId = cell.state.workspace.account.accountId;
      if (requests) {
        const { workspace, requestPages } = cell.state;
        const answer = await nextMarketplaceRequestPage(call, accountId, 'reports', cursor, workspace.requests, requestPages);
        if (!current(mine)) return;
        publish({
          busy: null,
          workspace: { ...cell.state.workspace, requests: answer.items, requestCursor: answer.nextCursor },
          requestPages: answer.seen,
        });
        return;
      }
      const { workspace, pages } = cell.state;
      const answer = await nextMarketplacePage(call, accountId, 'my_reports', cursor, workspace.items, pages);
      if (!current(mine)) return;
      publish({
        busy: null,
        workspace: { ...cell.state.workspace, items: answer.items, nextCursor: answer.nextCursor },
        pages: answer.seen,
      });
    } catch (failure) {
      if (current(mine)) publish({ busy: null, error: errorText(failure) });
    }
  }

  async function open(releaseId, expectedDigest) {
    if (cell.state.busy || !cell.state.workspace) return;
    const mine = begin('reviewing');
    try {
      const context = await call('marketplace_report_context', { accountId: cell.state.workspace.account.accountId, releaseId });
      if (!current(mine)) return;
      if (context?.release?.id !== releaseId || (expectedDigest && context.release.digest !== expectedDigest))
        throw new Error('This release does not match the task you selected. Return to the marketplace and review it again.');
      publish({ busy: null, view: 'compose', context, requestId: nonce(), reason: '', prepared: null, input: null, frozen: false, confirmed: false, notice: '' });
    } catch (failure) {
      if (current(mine)) publish({ busy: null, error: errorText(failure) });
    }
  }

  async function prepare() {
    if (cell.state.busy || cell.state.frozen || !cell.state.context) return false;
    const length = trimmedLength(cell.state.reason);
    if (length < 1 || length > 4000) {
      publish({ error: 'Describe the problem using 1–4000 characters.' });
      return false;
    }
    const input = {
      accountId: cell.state.workspace.account.accountId,
      requestId: cell.state.requestId,
      releaseId: cell.state.context.release.id,
      digest: cell.state.context.release.digest,
      reason: cell.state.reason,
    };
    const mine = begin('preparing');
    try {
      const prepared = await call('marketplace_prepare_report', { input });
      if (!current(mine)) return false;
      publish({ busy: null, view: 'confirm', prepared, input: prepared.input ?? input, confirmed: false });
      return true;
    } catch (failure) {
      if (current(mine)) publish({ busy: null, error: errorText(failure) });
      return false;
    }
  }

  function resume(record) {
    if (cell.state.busy || !record?.input) return;
    publish({
      view: 'confirm',
      context: { release: { id: record.input.releaseId, digest: record.input.digest } },
      input: record.input,
      prepared: null,
      reason: record.input.reason,
      frozen: true,
      confirmed: false,
      notice: 'This is the original saved message. Retrying cannot change it or create a second copy.',
      error: '',
    });
  }

  async function send() {
    if (cell.state.busy || !cell.state.input || !cell.state.confirmed) return;
    const input = cell.state.input;
    const mine = begin('sending');
    publish({ frozen: true });
    try {
      const receipt = await call('marketplace_send_report', {
        input,
        reviewedDigest: cell.state.prepared?.reviewDigest ?? '',
        confirmed: true,
      });
      if (current(mine)) publish({ busy: null, view: 'receipt', receipt, notice: '' });
    } catch (failure) {
      if (!current(mine)) return;
      const error = errorText(failure);
      const editable = await lostSendIsEditable(
        call,
        'marketplace_reporting_workspace',
        isReadableWorkspace,
        input.accountId,
        (saved) => saved.requestId === input.requestId,
      );
      if (current(mine)) publish({ busy: null, frozen: !editable, error });
    }
  }

  async function check(requestKey) {
    if (cell.state.busy) return;
    const mine = begin('checking');
    try {
      const answer = await call('marketplace_check_report', { requestKey });
      if (!current(mine)) return;
      publish({
        busy: null,
        notice:
          answer.state === 'completed'
            ? 'Your report was received. Its receipt is saved.'
            : 'No completed receipt was found yet. Check again or review and retry the original message.',
      });
      await load();
    } catch (failure) {
      if (current(mine)) publish({ busy: null, error: errorText(failure) });
    }
  }

  return {
    get state() {
      return cell.state;
    },
    load,
    more: () => page('reports'),
    moreRequests: () => page('requests'),
    open,
    update(reason) {
      if (!cell.state.frozen && !cell.state.busy) publish({ reason: String(reason ?? ''), prepared: null, confirmed: false });
    },
    prepare,
    resume,
    send,
    check,
    confirm(value) {
      if (!cell.state.busy) publish({ confirmed: value === true });
    },
    edit() {
      if (!cell.state.busy && !cell.state.frozen && cell.state.view === 'confirm') publish({ view: 'compose', confirmed: false });
    },
    back() {
      if (cell.state.busy === 'sending' || cell.state.busy === 'checking') return false;
      drop();
      publish({ view: 'history', context: null, prepared: null, input: null, frozen: false, confirmed: false, busy: null, error: '' });
      return true;
    },
  };
}
