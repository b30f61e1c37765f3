// The creator's session: the creator workspace (account, terms, releases and saved
// submissions), the one-time public profile, composing one exact library version for a
// new listing or the next version of an existing one, preparing the exact request for
// review, submitting it with the rights confirmation, and recovering the receipt of a
// submission whose answer was lost through the request journal instead of a second
// submission. Whole state is published on every change; a revision counter drops
// answers that arrive late.

import { errorText } from '../bridge.js';
import { sessionState } from './session-state.js';

const accountChanged = 'Your marketplace account changed. Reopen the release from your library.';

function initialState() {
  return {
    view: 'dashboard',
    busy: null,
    workspace: null,
    requestPages: [],
    releasePages: [],
    setup: { name: '', accepted: false, requestId: '' },
    pendingSource: null,
    source: null,
    localReview: null,
    publishingLimits: [],
    previous: null,
    unresolvedRequest: null,
    unavailableListing: null,
    draft: { target: 'new', license: '', price: '' },
    destinationTerms: null,
    frozenInput: null,
    frozenRequestKey: null,
    prepared: null,
    rights: false,
    pendingReceiptKey: null,
    receipt: null,
    error: '',
    notice: '',
  };
}

function isReadableWorkspace(workspace) {
  return (
    typeof workspace?.account?.accountId === 'string' &&
    Array.isArray(workspace.releases ?? []) &&
    Array.isArray(workspace.requests) &&
    typeof workspace.policy?.creatorPolicy === 'string'
  );
}

export function profileReady(workspace) {
  return workspace?.account?.policyAccepted === true && Boolean(workspace.account.displayName);
}

// Dollars as typed ("4", "4.5", "4.50") in cents; null for a blank price. Throws the
// sentence of the first broken rule.
export function priceInCents(text) {
  const price = String(text ?? '').trim();
  if (price === '') return null;
  if (!/^\d{1,6}(\.\d{1,2})?$/.test(price)) throw new Error('Enter a USD price with up to two decimal places.');
  const [dollars, cents = ''] = price.split('.');
  const amount = Number(dollars) * 100 + Number(cents.padEnd(2, '0'));
  if (amount < 50) throw new Error('Enter at least $0.50 or leave the price blank for a free release.');
  return amount;
}

function dollars(cents) {
  return cents ? (cents / 100).toFixed(2) : '';
}

export function marketplaceCreatorSession(call, onChange, nonce = () => crypto.randomUUID()) {
  const cell = sessionState(initialState(), onChange);
  const { publish, begin, current, drop } = cell;
  const accountId = () => cell.state.workspace?.account?.accountId;
  const fail = (mine, failure) => {
    if (current(mine)) publish({ busy: null, error: errorText(failure) });
  };

  function adoptWorkspace(workspace, expectedAccountId) {
    if (!isReadableWorkspace(workspace)) throw new Error('The creator workspace returned an unreadable response.');
    if (expectedAccountId && workspace.account.accountId !== expectedAccountId) {
      publish({ ...initialState(), error: accountChanged });
      return false;
    }
    publish({
      busy: null,
      workspace,
      requestPages: [workspace.requestCursor],
      releasePages: [workspace.releaseCursor],
      setup: { name: workspace.account.displayName ?? '', accepted: workspace.account.policyAccepted === true, requestId: nonce() },
    });
    return true;
  }

  async function load(expectedAccountId) {
    const mine = begin('loading');
    try {
      const workspace = await call('marketplace_creator_workspace', {});
      if (!current(mine)) return;
      if (adoptWorkspace(workspace, expectedAccountId) && cell.state.pendingSource) await open(cell.state.pendingSource);
    } catch (failure) {
      if (current(mine)) publish({ busy: null, workspace: null, error: errorText(failure) });
    }
  }

  async function moreRequests() {
    const cursor = cell.state.workspace?.requestCursor;
    if (cell.state.busy || !cursor) return;
    const mine = begin('loading_more');
    try {
      const page = await call('marketplace_request_page', { accountId: accountId(), kind: 'submissions', cursor });
      if (!current(mine)) return;
      const keys = new Set(page.items.map((item) => item.requestKey));
      publish({
        busy: null,
        workspace: {
          ...cell.state.workspace,
          requests: [...cell.state.workspace.requests.filter((item) => !keys.has(item.requestKey)), ...page.items],
          requestCursor: page.nextCursor,
        },
        requestPages: [...cell.state.requestPages, page.nextCursor],
      });
    } catch (failure) {
      fail(mine, failure);
    }
  }

  async function moreReleases() {
    const cursor = cell.state.workspace?.releaseCursor;
    if (cell.state.busy || !cursor) return;
    const mine = begin('loading_more');
    try {
      const page = await call('marketplace_history_page', { accountId: accountId(), kind: 'creator_releases', cursor });
      if (!current(mine)) return;
      publish({
        busy: null,
        workspace: {
          ...cell.state.workspace,
          releases: [...(cell.state.workspace.releases ?? []), ...(page.items ?? [])],
          releaseCursor: page.nextCursor ?? null,
        },
        releasePages: [...cell.state.releasePages, page.nextCursor ?? null],
      });
    } catch (failure) {
      fail(mine, failure);
    }
  }

  async function saveSetup() {
    if (cell.state.busy || !cell.state.workspace) return;
    const { setup } = cell.state;
    if (!setup.name.trim() || !setup.accepted) {
      publish({ error: 'Enter your public creator name and accept the creator terms.' });
      return;
    }
    const expected = accountId();
    const mine = begin('setup');
    try {
      const workspace = await call('marketplace_save_creator_setup', {
        accountId: expected,
        displayName: setup.name,
        policyDigest: cell.state.workspace.policy.creatorPolicyDigest,
        acceptTerms: setup.accepted,
        requestId: setup.requestId,
      });
      if (!current(mine)) return;
      if (!adoptWorkspace(workspace, expected)) return;
      publish({ notice: 'Creator profile saved.' });
      if (cell.state.pendingSource) await open(cell.state.pendingSource);
    } catch (failure) {
      fail(mine, failure);
    }
  }

  // Opens one library version: its local review, what became of an earlier submission,
  // and the terms of the destination it would go to.
  async function open(source) {
    if (!cell.state.workspace) {
      publish({ pendingSource: source });
      return;
    }
    const mine = begin('local_review');
    try {
      const context = await call('marketplace_creator_release_context', {
        accountId: accountId(),
        packageId: source.id,
        version: source.version,
      });
      if (!current(mine)) return;
      if (typeof context?.localReview?.digest !== 'string') throw new Error('The local task version could not be reviewed.');
      const base = {
        busy: null,
        view: 'compose',
        pendingSource: null,
        source,
        localReview: context.localReview,
        publishingLimits: context.publishingLimits ?? [],
        previous: context.previous ?? null,
        unresolvedRequest: context.unresolvedRequest ?? null,
        unavailableListing: context.unavailableListing ?? null,
        prepared: null,
        rights: false,
        frozenInput: null,
        frozenRequestKey: null,
        receipt: null,
      };
      const exact = context.exactRequest;
      if (exact) {
        const input = exact.input ?? {};
        if (input.accountId !== accountId() || input.localPackageId !== source.id || input.localVersion !== source.version || input.localDigest !== context.localReview.digest)
          throw new Error('The saved submission does not match this library version.');
        if (exact.response) {
          publish({ ...base, view: 'receipt', receipt: { requestKey: exact.requestKey, release: exact.response } });
          return;
        }
        publish({
          ...base,
          frozenInput: input,
          frozenRequestKey: exact.requestKey,
          draft: { target: input.remotePackageId ?? 'new', license: input.license, price: dollars(input.priceMinor) },
        });
        return;
      }
      const target = context.previous ? context.previous.listing.packageId : context.unresolvedRequest || context.unavailableListing ? '' : 'new';
      const packPrice = context.localReview.currency === 'usd' && context.localReview.priceMinor > 0 ? dollars(context.localReview.priceMinor) : '';
      publish({
        ...base,
        draft: {
          target,
          license: context.previous?.license ?? cell.state.draft.license ?? '',
          price: context.previous ? dollars(context.previous.priceMinor) : packPrice,
        },
        destinationTerms: context.previous ?? null,
      });
    } catch (failure) {
      fail(mine, failure);
    }
  }

  async function chooseDestination(target) {
    if (cell.state.busy || cell.state.frozenInput) return;
    if (target === 'new' || target === '') {
      publish({ draft: { ...cell.state.draft, target }, destinationTerms: null, prepared: null });
      return;
    }
    const mine = begin('listing_terms');
    try {
      const terms = await call('marketplace_creator_listing_terms', { accountId: accountId(), packageId: target });
      if (!current(mine)) return;
      if (terms?.listing?.packageId !== target) throw new Error('The marketplace returned a different listing.');
      publish({
        busy: null,
        draft: { target, license: terms.license ?? cell.state.draft.license, price: dollars(terms.priceMinor) },
        destinationTerms: terms,
        prepared: null,
      });
    } catch (failure) {
      fail(mine, failure);
    }
  }

  function inputFromDraft() {
    if (cell.state.frozenInput) return cell.state.frozenInput;
    const { draft, destinationTerms, source, localReview } = cell.state;
    if (draft.target !== 'new' && destinationTerms?.listing?.packageId !== draft.target)
      throw new Error('Choose an existing marketplace listing or select Create a new listing.');
    const priceMinor = priceInCents(draft.price);
    if (!draft.license.trim()) throw new Error('Add a license that explains how people may use this task.');
    const input = {
      accountId: accountId(),
      localPackageId: source.id,
      localVersion: source.version,
      localDigest: localReview.digest,
      license: draft.license,
      remotePackageId: draft.target === 'new' ? null : draft.target,
      expectedRemoteVersion: draft.target === 'new' ? 0 : destinationTerms.listing.version,
    };
    if (priceMinor !== null) input.priceMinor = priceMinor;
    return input;
  }

  async function prepare() {
    if (cell.state.busy || !cell.state.workspace || !cell.state.source || !cell.state.localReview || cell.state.publishingLimits.length) return false;
    let input;
    try {
      input = inputFromDraft();
    } catch (failure) {
      publish({ error: errorText(failure) });
      return false;
    }
    const mine = begin('preparing');
    try {
      const prepared = await call('marketplace_prepare_submission', { input });
      if (!current(mine)) return false;
      publish({ busy: null, view: 'review', prepared: { ...prepared, input }, rights: false });
      return true;
    } catch (failure) {
      fail(mine, failure);
      return false;
    }
  }

  async function resolveByJournal(mine, requestKey, input, failure) {
    let status;
    try {
      status = await call('marketplace_check_submission', { requestKey });
    } catch (checkFailure) {
      if (current(mine)) publish({ busy: null, error: `${errorText(failure)} Receipt check: ${errorText(checkFailure)}` });
      return;
    }
    if (!current(mine)) return;
    if (status.state === 'completed' && status.response) {
      publish({ busy: null, view: 'receipt', receipt: { requestKey, release: status.response }, notice: 'Submission receipt recovered.' });
    } else if (status.state === 'superseded') {
      publish({
        busy: null,
        view: 'compose',
        frozenInput: null,
        prepared: null,
        notice: 'Another release reached this listing first. Review its license and price before submitting this version again.',
      });
    } else if (status.state === 'unknown') {
      publish({
        busy: null,
        frozenInput: input,
        frozenRequestKey: requestKey,
        pendingReceiptKey: requestKey,
        error: errorText(failure),
        notice: 'The marketplace has no receipt yet. Check again or retry the reviewed submission.',
      });
    } else {
      publish({ busy: null, error: 'The receipt could not be verified. Check submission status again.' });
    }
  }

  async function submit() {
    const prepared = cell.state.prepared;
    if (cell.state.busy || !prepared || !cell.state.rights) return;
    const mine = begin('submitting');
    try {
      const receipt = await call('marketplace_submit_release', {
        input: prepared.input,
        reviewedDigest: prepared.reviewDigest,
        rightsConfirmed: true,
      });
      if (current(mine))
        publish({ busy: null, view: 'receipt', receipt, pendingReceiptKey: null, notice: 'Submission received. It is not public until approved.' });
    } catch (failure) {
      if (!current(mine)) return;
      if (!prepared.requestKey) {
        publish({ busy: null, error: errorText(failure) });
        return;
      }
      publish({ busy: 'checking' });
      await resolveByJournal(mine, prepared.requestKey, prepared.input, failure);
    }
  }

  async function check(requestKey) {
    if (cell.state.busy) return;
    const mine = begin('checking');
    try {
      const status = await call('marketplace_check_submission', { requestKey });
      if (!current(mine)) return;
      const reviewing = requestKey === cell.state.prepared?.requestKey || requestKey === cell.state.frozenRequestKey;
      if (reviewing && status.state === 'completed') {
        publish({ busy: null, view: 'receipt', receipt: { requestKey, release: status.response }, notice: 'Submission receipt recovered.' });
        return;
      }
      if (reviewing) {
        publish({ busy: null, notice: 'There is no receipt yet. Check again or retry the original submission.' });
        return;
      }
      publish({
        busy: null,
        notice:
          status.state === 'completed'
            ? 'The marketplace received this submission. Its receipt is saved.'
            : 'The marketplace has no completed receipt yet. Review and retry the original request to resolve it safely.',
      });
      await load(accountId());
    } catch (failure) {
      fail(mine, failure);
    }
  }

  return {
    get state() {
      return cell.state;
    },
    reset() {
      drop();
      publish(initialState());
    },
    load,
    moreRequests,
    moreReleases,
    updateSetup(patch) {
      if (!cell.state.busy) publish({ setup: { ...cell.state.setup, ...patch, requestId: nonce() } });
    },
    saveSetup,
    selectSource(source) {
      if (['submitting', 'setup', 'checking'].includes(cell.state.busy)) return;
      publish({ view: 'dashboard', pendingSource: source });
    },
    open,
    chooseDestination,
    updateDraft(patch) {
      if (cell.state.busy || cell.state.frozenInput) return;
      publish({ draft: { ...cell.state.draft, ...patch }, prepared: null, rights: false });
    },
    prepare,
    confirmRights(value) {
      if (!cell.state.busy) publish({ rights: value === true });
    },
    submit,
    check,
    edit() {
      if (cell.state.busy || cell.state.view !== 'review') return;
      publish({ view: 'compose', rights: false });
    },
    back() {
      if (['submitting', 'setup', 'checking'].includes(cell.state.busy)) return false;
      drop();
      publish({ view: 'dashboard', busy: null, source: null, prepared: null, rights: false, error: '' });
      return true;
    },
  };
}
