// The moderation desk's session: the queue, the reports and the saved decisions, one
// item's review, the decision draft, and sending it so that a lost answer is resolved
// through the request journal instead of a second, different decision. The native
// commands own authorization and the journal; this session owns what the moderator
// means to decide and freezes what was sent. Whole state is published on every change;
// a revision counter drops answers that arrive late.

import { errorText } from '../bridge.js';
import { nextMarketplacePage, nextMarketplaceRequestPage } from './marketplace-history.js';
import { lostSendIsEditable, sessionState } from './session-state.js';
import { trimmedLength } from './workspace-words.js';

function initialState() {
  return {
    view: 'dashboard',
    workspace: null,
    queuePages: [],
    reportPages: [],
    requestPages: [],
    review: null,
    busy: null,
    draft: emptyDraft(),
    input: null,
    confirmed: false,
    sent: false,
    receipt: null,
    error: '',
    notice: '',
  };
}

function emptyDraft() {
  return { decision: '', reason: '', contentReviewed: false, rightsReviewed: false, tested: false };
}

// The decisions that the reviewed item allows this account.
export function availableDecisions(review) {
  const item = review?.item ?? {};
  if (review?.kind === 'report') return item.status === 'open' && item.canResolve === true ? ['resolved', 'dismissed'] : [];
  if (item.canReview !== true) return [];
  if (item.status === 'pending') return ['approve', 'reject'];
  if (item.status === 'approved') return ['take_down'];
  return [];
}

function isReadableWorkspace(workspace) {
  return (
    workspace?.account?.moderator === true &&
    Array.isArray(workspace.queue) &&
    Array.isArray(workspace.reports) &&
    Array.isArray(workspace.requests)
  );
}

export function marketplaceModerationSession(call, onChange) {
  const cell = sessionState(initialState(), onChange);
  const { publish, begin, current, drop } = cell;

  async function load() {
    const mine = begin('loading');
    try {
      const workspace = await call('marketplace_moderation_workspace', {});
      if (!current(mine)) return;
      if (!isReadableWorkspace(workspace)) throw new Error('The moderation workspace is unreadable.');
      publish({
        ...initialState(),
        notice: cell.state.notice,
        workspace,
        queuePages: [workspace.queueCursor],
        reportPages: [workspace.reportCursor],
        requestPages: [workspace.requestCursor],
      });
    } catch (failure) {
      if (current(mine)) publish({ busy: null, workspace: null, error: errorText(failure) });
    }
  }

  async function moreRequests() {
    const cursor = cell.state.workspace?.requestCursor;
    if (cell.state.busy || !cursor) return;
    const mine = begin('loading_more');
    try {
      const { workspace, requestPages } = cell.state;
      const page = await nextMarketplaceRequestPage(call, workspace.account.accountId, 'decisions', cursor, workspace.requests, requestPages);
      if (!current(mine)) return;
      publish({
        busy: null,
        workspace: { ...cell.state.workspace, requests: page.items, requestCursor: page.nextCursor },
        requestPages: page.seen,
      });
    } catch (failure) {
      if (current(mine)) publish({ busy: null, error: errorText(failure) });
    }
  }

  async function more(kind) {
    const list = kind === 'reports' ? 'reports' : 'queue';
    const cursorKey = kind === 'reports' ? 'reportCursor' : 'queueCursor';
    const cursor = cell.state.workspace?.[cursorKey];
    if (cell.state.busy || !cursor) return;
    const mine = begin('loading_more');
    const pagesKey = kind === 'reports' ? 'reportPages' : 'queuePages';
    try {
      const { workspace } = cell.state;
      const page = await nextMarketplacePage(
        call,
        workspace.account.accountId,
        kind === 'reports' ? 'moderation_reports' : 'moderation_releases',
        cursor,
        workspace[list],
        cell.state[pagesKey],
      );
      if (!current(mine)) return;
      publish({
        busy: null,
        workspace: { ...cell.state.workspace, [list]: page.items, [cursorKey]: page.nextCursor },
        [pagesKey]: page.seen,
      });
    } catch (failure) {
      if (current(mine)) publish({ busy: null, error: errorText(failure) });
    }
  }

  async function open(kind, targetId) {
    if (cell.state.busy || !cell.state.workspace) return;
    const mine = begin('reviewing');
    try {
      const review = await call('marketplace_moderation_review', {
        accountId: cell.state.workspace.account.accountId,
        kind,
        targetId,
      });
      if (!current(mine)) return;
      publish({ busy: null, view: 'review', review, draft: emptyDraft(), input: null, confirmed: false, sent: false, notice: '' });
    } catch (failure) {
      if (current(mine)) publish({ busy: null, error: errorText(failure) });
    }
  }

  function update(patch) {
    if (cell.state.busy || cell.state.sent) return;
    publish({ draft: { ...cell.state.draft, ...patch }, input: null, confirmed: false });
  }

  function prepare() {
    if (cell.state.busy || cell.state.sent || !cell.state.review) return false;
    const { draft, review } = cell.state;
    if (!availableDecisions(review).includes(draft.decision)) {
      publish({ error: 'Choose an available decision.' });
      return false;
    }
    const length = trimmedLength(draft.reason);
    if (length < 1 || length > 2000) {
      publish({ error: 'Record the evidence and reason for this decision using 1–2000 characters.' });
      return false;
    }
    if (
      draft.decision === 'approve' &&
      !(review.item.compatible === true && review.item.creatorActive === true && draft.contentReviewed && draft.rightsReviewed && draft.tested)
    ) {
      publish({ error: 'Complete the content, rights, and exact-release execution checks before approving.' });
      return false;
    }
    const input = {
      accountId: cell.state.workspace.account.accountId,
      kind: review.kind,
      targetId: review.item.id,
      expectedStatus: review.item.status,
      digest: typeof review.item.digest === 'string' ? review.item.digest : null,
      reviewedDigest: review.reviewDigest,
      decision: draft.decision,
      reason: draft.reason,
      contentReviewed: draft.contentReviewed,
      rightsReviewed: draft.rightsReviewed,
      tested: draft.tested,
    };
    if (draft.decision === 'approve' && (review.item.price?.amount ?? 0) > 0) input.price = review.item.price;
    publish({ view: 'confirm', input, confirmed: false, error: '' });
    return true;
  }

  // Shows a saved decision to be sent again exactly as it was saved.
  function resume(record) {
    if (cell.state.busy || !record?.input) return;
    publish({
      view: 'confirm',
      review: { kind: record.input.kind, item: { id: record.input.targetId, status: record.input.expectedStatus }, reviewDigest: record.input.reviewedDigest },
      input: record.input,
      draft: { ...emptyDraft(), decision: record.input.decision, reason: record.input.reason },
      confirmed: false,
      sent: true,
      notice: 'This retries the original saved decision. Its content cannot be changed.',
      error: '',
    });
  }

  async function decide() {
    if (cell.state.busy || !cell.state.input || !cell.state.confirmed) return;
    const input = cell.state.input;
    const mine = begin('deciding');
    publish({ sent: true });
    try {
      const receipt = await call('marketplace_moderation_decide', { input, confirmed: true });
      if (current(mine)) publish({ busy: null, view: 'receipt', receipt, notice: '' });
    } catch (failure) {
      if (!current(mine)) return;
      const error = errorText(failure);
      // Editing is allowed again only when the journal shows the decision never reached
      // the store; otherwise only the identical request may be retried.
      const editable = await lostSendIsEditable(
        call,
        'marketplace_moderation_workspace',
        isReadableWorkspace,
        input.accountId,
        (saved) => saved.kind === input.kind && saved.targetId === input.targetId && saved.expectedStatus === input.expectedStatus,
      );
      if (current(mine)) publish({ busy: null, sent: !editable, error });
    }
  }

  async function check(requestKey) {
    if (cell.state.busy) return;
    const mine = begin('checking');
    try {
      const answer = await call('marketplace_moderation_check', { requestKey });
      if (!current(mine)) return;
      const notice =
        answer.state === 'superseded'
          ? 'Another decision changed this item. The original request can no longer execute.'
          : answer.state === 'completed'
            ? 'The original decision receipt is saved. Refresh shows the current server state.'
            : 'No completed receipt was found. The request may still be processing; review and retry the original decision.';
      publish({ busy: null, notice });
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
    more,
    moreRequests,
    open,
    update,
    prepare,
    resume,
    decide,
    check,
    confirm(value) {
      if (!cell.state.busy) publish({ confirmed: value === true });
    },
    edit() {
      if (!cell.state.busy && !cell.state.sent && cell.state.view === 'confirm') publish({ view: 'review', confirmed: false });
    },
    back() {
      if (cell.state.busy === 'deciding' || cell.state.busy === 'checking') return false;
      drop();
      publish({ view: 'dashboard', review: null, input: null, confirmed: false, sent: false, busy: null, error: '' });
      return true;
    },
  };
}
