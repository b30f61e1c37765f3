// The creator's session: the creator workspace (account, terms, releases and saved
// submissions), the one-time public profile, composing one exact library version for a
// new listing or the next version of an existing one, preparing the exact request for
// review, submitting it with the rights confirmation, and recovering the receipt of a
// submission whose answer was lost through the request journal instead of a second
// submission. Whole state is published on every change; a revision counter drops
// answers that arrive late.

import { errorText } from '../bridge.js';
import { nextMarketplacePage, nextMarketplaceRequestPage } from './marketplace-history.js';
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
    conflicts: [],
    revisingListing: null,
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

const typedPrice = /^\d{1,6}(\.\d{1,2})?$/;
const termFields = ['license', 'price'];

function sameTerm(field, a, b) {
  const left = String(a ?? '').trim();
  const right = String(b ?? '').trim();
  if (field === 'price' && typedPrice.test(left) && typedPrice.test(right)) return Number(left) === Number(right);
  return field === 'price' ? left === right : (a ?? '') === (b ?? '');
}

// The licence and price of a listing's terms as the draft writes them.
export function termsDraft(terms) {
  return { license: terms?.license ?? '', price: dollars(terms?.priceMinor) };
}

function upstreamChanged(field, before, now) {
  if (!before) return true;
  if (field === 'license' && before.licenseDigest && now?.licenseDigest) return before.licenseDigest !== now.licenseDigest;
  return !sameTerm(field, termsDraft(before)[field], termsDraft(now)[field]);
}

// A draft saved against `saved.terms` brought to a listing's `terms`: a value equal to
// the latest stays, a value the user never changed takes the latest, and a changed value
// stays and is a conflict when it was one already or the listing changed it too. Without
// a saved draft the listing's terms are the draft.
export function reconcileListingDraft(saved, terms) {
  const latest = termsDraft(terms);
  if (!saved) return { draft: latest, conflicts: [] };
  const draft = {};
  const conflicts = [];
  for (const field of termFields) {
    const mine = saved.draft?.[field] ?? '';
    const unresolved = (saved.conflicts ?? []).includes(field);
    if (sameTerm(field, mine, latest[field])) draft[field] = mine;
    else if (!unresolved && saved.terms && sameTerm(field, mine, termsDraft(saved.terms)[field])) draft[field] = latest[field];
    else {
      draft[field] = mine;
      if (unresolved || upstreamChanged(field, saved.terms, terms)) conflicts.push(field);
    }
  }
  return { draft, conflicts };
}

// The destinations the creator may choose: one per listing of their releases and the
// previous listing, each the record of its highest version (a later equal one wins), with
// `latestVersion` the highest version known for it.
export function creatorListingChoices(releases, previousListing) {
  const byListing = new Map();
  const records = [...(releases ?? []), ...(previousListing ? [previousListing] : [])];
  for (const record of records) {
    if (!record?.packageId) continue;
    const version = Number(record.version ?? 0);
    const latest = Math.max(Number(record.latestVersion ?? 0), version);
    const known = byListing.get(record.packageId);
    if (!known) byListing.set(record.packageId, { ...record, latestVersion: latest });
    else {
      const chosen = version >= Number(known.version ?? 0) ? record : known;
      byListing.set(record.packageId, { ...chosen, latestVersion: Math.max(known.latestVersion, latest) });
    }
  }
  return [...byListing.values()];
}

// A licence the marketplace left out while its digest is that of the terms kept for the
// same listing: the kept text is the one the user reviewed.
function withKeptLicense(terms, kept) {
  if (terms?.license != null || !kept || kept.listing?.packageId !== terms?.listing?.packageId) return terms;
  if (kept.license == null || !kept.licenseDigest || kept.licenseDigest !== terms.licenseDigest) return terms;
  return { ...terms, license: kept.license };
}

export function marketplaceCreatorSession(call, onChange, nonce = () => crypto.randomUUID()) {
  const cell = sessionState(initialState(), onChange);
  const { publish, begin, current, drop } = cell;
  // The draft, terms and conflicts left at each destination, so that coming back to one
  // restores what the user had there.
  let destinationDrafts = new Map();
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
    const { workspace, requestPages, busy } = cell.state;
    if (busy || !workspace?.requestCursor) return;
    const mine = begin('loading_more');
    try {
      const page = await nextMarketplaceRequestPage(call, accountId(), 'submissions', workspace.requestCursor, workspace.requests, requestPages);
      if (!current(mine)) return;
      publish({
        busy: null,
        workspace: { ...cell.state.workspace, requests: page.items, requestCursor: page.nextCursor },
        requestPages: page.seen,
      });
    } catch (failure) {
      fail(mine, failure);
    }
  }

  async function moreReleases() {
    const { workspace, releasePages, busy } = cell.state;
    if (busy || !workspace?.releaseCursor) return;
    const mine = begin('loading_more');
    try {
      const page = await nextMarketplacePage(call, accountId(), 'creator_releases', workspace.releaseCursor, workspace.releases ?? [], releasePages);
      if (!current(mine)) return;
      publish({
        busy: null,
        workspace: { ...cell.state.workspace, releases: page.items, releaseCursor: page.nextCursor },
        releasePages: page.seen,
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

  const keptDraft = () => ({ draft: cell.state.draft, terms: cell.state.destinationTerms, conflicts: cell.state.conflicts });

  async function fetchTerms(target) {
    const terms = await call('marketplace_creator_listing_terms', { accountId: accountId(), packageId: target });
    if (terms?.listing?.packageId !== target) throw new Error('The marketplace returned a different listing.');
    return terms;
  }

  // A journalled request that another release overtook: the draft shows the request's
  // terms against the listing's latest, and the user settles each term that differs.
  function reviewNewerListing(status) {
    const { input, latest } = status ?? {};
    const { source, localReview } = cell.state;
    const listing = latest?.listing;
    if (
      input?.accountId !== accountId() ||
      input.localPackageId !== source?.id ||
      input.localVersion !== source?.version ||
      input.localDigest !== localReview?.digest ||
      typeof input.remotePackageId !== 'string' ||
      listing?.packageId !== input.remotePackageId ||
      !(Number(listing.version) > Number(input.expectedRemoteVersion))
    ) {
      publish({ busy: null, error: 'Reopen the library version to verify its listing and submission.' });
      return;
    }
    const requested = { license: input.license ?? '', price: dollars(input.priceMinor) };
    let settled;
    if (cell.state.revisingListing === listing.packageId) settled = reconcileListingDraft(keptDraft(), latest);
    else {
      const newest = termsDraft(latest);
      settled = { draft: requested, conflicts: termFields.filter((field) => !sameTerm(field, requested[field], newest[field])) };
    }
    publish({
      busy: null,
      view: 'compose',
      draft: { target: listing.packageId, ...settled.draft },
      destinationTerms: latest,
      conflicts: settled.conflicts,
      revisingListing: listing.packageId,
      frozenInput: null,
      prepared: null,
      rights: false,
      notice: 'Another release reached this listing first. Review its license and price before submitting this version again.',
    });
  }

  // Opens one library version: its local review, what became of an earlier submission,
  // and the terms of the destination it would go to. `retained` is the draft kept from
  // the same version (a recheck or a retry); `checked` a check result for its request.
  // Answers whether the version was opened.
  async function open(source, retained = null, checked = null) {
    if (!cell.state.workspace) {
      publish({ pendingSource: source });
      return false;
    }
    const sameSource = cell.state.source?.id === source.id && cell.state.source?.version === source.version;
    if (!sameSource) destinationDrafts = new Map();
    const mine = begin('local_review');
    try {
      const context = await call('marketplace_creator_release_context', {
        accountId: accountId(),
        packageId: source.id,
        version: source.version,
      });
      if (!current(mine)) return false;
      if (!Array.isArray(context?.publishingLimits ?? []) || !(context?.publishingLimits ?? []).every((limit) => typeof limit === 'string'))
        throw new Error('The marketplace returned unreadable publishing requirements.');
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
        conflicts: [],
        revisingListing: null,
        destinationTerms: null,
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
          return true;
        }
        publish({
          ...base,
          frozenInput: input,
          frozenRequestKey: exact.requestKey,
          draft: { target: input.remotePackageId ?? 'new', license: input.license, price: dollars(input.priceMinor) },
        });
        const status = checked?.requestKey === exact.requestKey ? checked.status : null;
        if (status?.state === 'superseded' && status.input?.expectedRemoteVersion === input.expectedRemoteVersion) reviewNewerListing(status);
        else if (!base.publishingLimits.length) await prepare();
        return true;
      }
      const previousId = context.previous?.listing?.packageId;
      const target = retained?.draft?.target || previousId || (context.unresolvedRequest || context.unavailableListing ? '' : 'new');
      let terms = null;
      if (target === previousId) terms = context.previous;
      else if (target && target !== 'new') terms = await fetchTerms(target);
      if (!current(mine)) return false;
      terms = withKeptLicense(terms, retained?.terms);
      let settled;
      if (terms) settled = reconcileListingDraft(retained ?? destinationDrafts.get(target), terms);
      else if (retained) settled = { draft: retained.draft, conflicts: [] };
      else {
        const packPrice = context.localReview.currency === 'usd' && context.localReview.priceMinor > 0 ? dollars(context.localReview.priceMinor) : '';
        settled = { draft: { license: '', price: target === 'new' ? packPrice : '' }, conflicts: [] };
      }
      publish({
        ...base,
        draft: { target, license: settled.draft.license, price: settled.draft.price },
        destinationTerms: terms,
        conflicts: settled.conflicts,
      });
      return true;
    } catch (failure) {
      // A version that could not be read stays open with its failure, so that it can be
      // checked again; a recheck of the open version keeps what it showed.
      if (current(mine))
        publish({
          busy: null,
          error: errorText(failure),
          view: 'compose',
          pendingSource: null,
          ...(sameSource
            ? {}
            : { source, localReview: null, publishingLimits: [], previous: null, unresolvedRequest: null, unavailableListing: null,
                draft: { target: '', license: '', price: '' }, destinationTerms: null, conflicts: [], revisingListing: null,
                frozenInput: null, frozenRequestKey: null, prepared: null, rights: false, receipt: null }),
        });
      return false;
    }
  }

  async function chooseDestination(target) {
    const { busy, frozenInput, revisingListing, draft } = cell.state;
    if (busy || frozenInput || (revisingListing && target !== revisingListing) || target === draft.target) return;
    if (draft.target) destinationDrafts.set(draft.target, keptDraft());
    const untargeted = draft.target === '';
    const saved = destinationDrafts.get(target);
    if (target === 'new' || target === '') {
      const restored = saved?.draft ?? (untargeted ? draft : { license: draft.license, price: '' });
      publish({
        draft: { target, license: restored.license, price: restored.price },
        destinationTerms: null,
        conflicts: [],
        prepared: null,
        rights: false,
      });
      return;
    }
    const mine = begin('listing_terms');
    try {
      const terms = withKeptLicense(await fetchTerms(target), saved?.terms);
      if (!current(mine)) return;
      let settled = reconcileListingDraft(saved, terms);
      if (!saved && untargeted) {
        const passed = { license: draft.license || settled.draft.license, price: draft.price || settled.draft.price };
        settled = { draft: passed, conflicts: [] };
      }
      const newer = saved?.terms?.listing && saved.terms.listing.version !== terms.listing.version;
      publish({
        busy: null,
        draft: { target, ...settled.draft },
        destinationTerms: terms,
        conflicts: settled.conflicts,
        prepared: null,
        rights: false,
        ...(cell.state.unavailableListing?.packageId === target ? { unavailableListing: null } : {}),
        ...(newer ? { notice: 'This listing has a newer release. Review its current license and price.' } : {}),
      });
    } catch (failure) {
      fail(mine, failure);
    }
  }

  function resolveTerm(field, choice) {
    if (cell.state.busy || !cell.state.conflicts.includes(field)) return;
    const value = choice === 'latest' ? termsDraft(cell.state.destinationTerms)[field] : cell.state.draft[field];
    publish({
      draft: { ...cell.state.draft, [field]: value },
      conflicts: cell.state.conflicts.filter((known) => known !== field),
      prepared: null,
      rights: false,
    });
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
    if (cell.state.conflicts.length && !cell.state.frozenInput) {
      publish({ error: 'Choose which listing terms to use before reviewing this submission.' });
      return false;
    }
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
      reviewNewerListing(status);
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
      const { view, prepared, frozenRequestKey, unresolvedRequest, source, frozenInput } = cell.state;
      const reviewing = requestKey === prepared?.requestKey || requestKey === frozenRequestKey;
      if (reviewing) {
        if (status.state === 'completed')
          publish({ busy: null, view: 'receipt', receipt: { requestKey, release: status.response }, notice: 'Submission receipt recovered.' });
        else if (status.state === 'superseded') reviewNewerListing(status);
        else publish({ busy: null, notice: 'There is no receipt yet. Check again or retry the original submission.' });
        return;
      }
      if (view === 'compose' && requestKey === unresolvedRequest?.requestKey) {
        if (status.state === 'superseded')
          publish({
            busy: null,
            notice: 'A newer release reached the earlier listing first. Choose a destination for this version, or reopen the earlier submission to review its updated terms.',
          });
        else if (status.state !== 'completed')
          publish({ busy: null, notice: 'The earlier submission still has no receipt. You can review it in your creator workspace.' });
        else {
          const composingFreely = !frozenInput;
          const opened = await open(source, keptDraft());
          if (opened && composingFreely && !cell.state.frozenInput) publish({ notice: 'Earlier submission found. Review the listing and license for this version.' });
        }
        return;
      }
      const record = cell.state.workspace?.requests.find((known) => known.requestKey === requestKey);
      if (view === 'dashboard' && status.state === 'superseded' && record?.input) {
        const input = record.input;
        await open({ id: input.localPackageId, version: input.localVersion, name: record.name ?? input.localPackageId }, null, { requestKey, status });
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
      destinationDrafts = new Map();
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
    async recheckPublishing() {
      if (!cell.state.busy && cell.state.source && cell.state.publishingLimits.length) await open(cell.state.source, keptDraft());
    },
    async retrySource() {
      if (!cell.state.busy && cell.state.source) await open(cell.state.source, keptDraft());
    },
    async resume(record) {
      const input = record?.input;
      if (input) await open({ id: input.localPackageId, version: input.localVersion, name: record.name ?? input.localPackageId });
    },
    chooseDestination,
    resolveTerm,
    updateDraft(patch) {
      if (cell.state.busy || cell.state.frozenInput) return;
      const allowed = Object.fromEntries(Object.entries(patch).filter(([field]) => !cell.state.conflicts.includes(field)));
      if (!Object.keys(allowed).length) return;
      publish({ draft: { ...cell.state.draft, ...allowed }, prepared: null, rights: false });
    },
    prepare,
    confirmRights(value) {
      if (!cell.state.busy) publish({ rights: value === true });
    },
    submit,
    check,
    edit() {
      if (cell.state.busy || cell.state.view !== 'review') return;
      // After a lost answer the journal decides whether the terms may still change.
      if (cell.state.pendingReceiptKey && !cell.state.frozenInput) {
        open(cell.state.source, keptDraft());
        return;
      }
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
