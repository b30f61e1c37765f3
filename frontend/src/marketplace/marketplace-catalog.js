// The hosted catalog session: the catalog pages, the review of one release with its
// licence bound to one account, its test checkout and its download, the account's
// collection and purchases, and the update check of an installed task. Every answer is
// checked before it is shown; each operation counts a revision and drops its answer when
// a later one started meanwhile. While a test checkout is open the session watches its
// payment with a back-off, for the buyer the page says it shows.

import { errorText } from '../bridge.js';
import { nextMarketplacePage } from './marketplace-history.js';

const ID = /^[A-Za-z0-9-]{1,80}$/;
const DIGEST = /^[0-9a-f]{64}$/;
const CURSOR = /^[A-Za-z0-9_-]{1,512}$/;
const PACK_POLICY = 'tovik-package-pack-v1';
const STATES = {
  creating: 'Preparing checkout',
  open: 'Checkout open',
  processing: 'Awaiting payment confirmation',
  paid: 'Paid',
  restricted: 'Download on hold',
  failed: 'Payment failed',
  expired: 'Checkout expired',
};

const text = (value, longest) => typeof value === 'string' && value.length <= longest;
const filled = (value, longest) => text(value, longest) && value.trim() !== '';
const isInteger = (value, low, high) => Number.isInteger(value) && value >= low && value <= high;
const dateOf = (value) => typeof value === 'string' && !Number.isNaN(Date.parse(value));

export function isTestPrice(price) {
  return price?.mode === 'test' && price.currency === 'usd' && isInteger(price.amount, 50, 99_999_999);
}
const isFree = (price) => price == null || (price.amount === 0 && price.currency == null);
const priceOk = (price) => isFree(price) || isTestPrice(price);

export function purchaseStatusLabel(state) {
  return STATES[state] ?? 'Status unavailable';
}

export function releasePriceLabel(price) {
  if (!price || !price.amount) return 'Free';
  const dollars = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD' }).format(price.amount / 100);
  return `${dollars} · test mode`;
}

export const isPack = (release) => release?.policyVersion === PACK_POLICY;

export function validRelease(release) {
  const scope = release?.scope;
  const texts = (list, most) => Array.isArray(list) && list.length <= most && list.every((item) => text(item, 2000));
  return Boolean(
    release &&
      ID.test(release.id ?? '') &&
      ID.test(release.packageId ?? '') &&
      isInteger(release.version, 1, 999_999_999) &&
      filled(release.name, 200) &&
      (release.purpose == null || text(release.purpose, 5000)) &&
      (release.category == null || text(release.category, 100)) &&
      ID.test(release.creator?.id ?? '') &&
      (release.creator?.name == null || text(release.creator.name, 1000)) &&
      (release.releaseNotes == null || text(release.releaseNotes, 20000)) &&
      text(release.license ?? '', 80000) &&
      DIGEST.test(release.digest ?? '') &&
      DIGEST.test(release.licenseDigest ?? '') &&
      release.status === 'approved' &&
      texts(scope?.websites, 400) &&
      texts(scope?.capabilities, 100) &&
      priceOk(release.price),
  );
}

function validPurchase(item) {
  return Boolean(
    item && ID.test(item.id ?? '') && ID.test(item.packageId ?? '') && ID.test(item.releaseId ?? '') &&
      isInteger(item.version, 1, Number.MAX_SAFE_INTEGER) && text(item.name, 200) && isTestPrice(item.price) &&
      (item.state === 'unpaid' || item.state in STATES) && typeof item.available === 'boolean' && dateOf(item.createdAt),
  );
}

function validAcquisition(item) {
  const availability = ['available', 'unavailable', 'payment_hold'];
  const newer = item?.newer;
  return Boolean(
    item && ID.test(item.id ?? '') && item.id === item.releaseId && ID.test(item.packageId ?? '') &&
      isInteger(item.version, 1, Number.MAX_SAFE_INTEGER) && text(item.name, 200) &&
      DIGEST.test(item.licenseDigest ?? '') && DIGEST.test(item.digest ?? '') && ID.test(item.creator?.id ?? '') &&
      filled(item.creator?.name, 1000) && priceOk(item.price) && availability.includes(item.availability) &&
      item.available === (item.availability === 'available') && dateOf(item.createdAt) &&
      (newer == null || (ID.test(newer.id ?? '') && newer.id !== item.id && newer.version > item.version)),
  );
}

// What the purchase and download commands are sent for the release under review.
export function releaseInput(release, accountId) {
  const input = {
    accountId,
    releaseId: release.id,
    packageId: release.packageId,
    version: release.version,
    digest: release.digest,
    licenseDigest: release.licenseDigest,
  };
  if (isTestPrice(release.price)) input.price = release.price;
  return input;
}

const failure = (message) => new Error(message);

// The payment watch: the first read at once, the next after this, each later wait doubled.
const FIRST_PAYMENT_WAIT = 2_500;
const LONGEST_PAYMENT_WAIT = 60_000;
const UNSETTLED = new Set(['creating', 'open', 'processing']);

const browserTimers = { setTimeout: (run, wait) => setTimeout(run, wait), clearTimeout: (id) => clearTimeout(id) };

export function marketplaceCatalogSession(call, onChange, { visibleBuyer = () => null, timers = browserTimers } = {}) {
  let state = {
    history: null,
    items: [],
    query: '',
    nextOffset: null,
    nextCursor: null,
    phase: 'idle',
    selected: null,
    update: null,
    purchaseState: null,
    purchasing: false,
    licenseAccepted: false,
    licenseAccountId: null,
    paymentCheckUnavailable: false,
    error: null,
  };
  let revision = 0;
  // The running payment watch: what it watches and its pending timer.
  let watch = null;
  const publish = (next) => {
    state = { ...state, ...next };
    onChange(state);
  };
  const downloading = () => state.phase === 'downloading';
  const reviewable = () => state.phase === 'review' || state.phase === 'download_error';

  // Runs `work` as the newest operation; its answer is applied only while still newest.
  function newest(start, work, apply, failed) {
    const mine = ++revision;
    publish(start);
    return work().then(
      (value) => {
        if (mine === revision) publish(apply(value));
        return mine === revision;
      },
      (problem) => {
        if (mine === revision) publish({ ...failed, error: errorText(problem) });
        return false;
      },
    );
  }

  async function readCatalog(more, query, offset, cursor) {
    const page = await call('marketplace_hosted_catalog', { offset, query, ...(more && cursor ? { cursor } : {}) });
    if (query && page?.query !== query) {
      throw failure('Search is unavailable on this marketplace service. Clear the search to browse all tasks.');
    }
    const items = page?.items;
    const next = page?.nextOffset ?? null;
    if (!Array.isArray(items) || items.length > 20 || (next !== null && !(Number.isInteger(next) && next > offset && next <= 10000))) {
      throw failure('The marketplace returned an unreadable catalog.');
    }
    const nextCursor = page?.nextCursor ?? null;
    if (nextCursor !== null && (!CURSOR.test(nextCursor) || nextCursor === cursor)) {
      throw failure('The marketplace returned an invalid catalog page.');
    }
    if (!items.every(validRelease)) throw failure('The marketplace returned an unsupported or unreadable task.');
    return { items, nextOffset: next, nextCursor };
  }

  function load(more = false, query = state.query) {
    if (downloading()) return Promise.resolve(false);
    const trimmed = (query ?? '').trim();
    const continuing = more && trimmed === state.query && (state.nextOffset !== null || state.nextCursor !== null);
    if (more && !continuing) return Promise.resolve(false);
    const kept = continuing ? state.items : [];
    const offset = continuing ? state.nextOffset ?? kept.length : 0;
    return newest(
      { phase: 'loading', query: trimmed, items: kept, error: null, selected: null, update: null },
      () => readCatalog(continuing, trimmed, offset, continuing ? state.nextCursor : null),
      (page) => {
        const seen = new Set(kept.map((item) => item.packageId));
        const fresh = page.items.filter((item) => !seen.has(item.packageId) && seen.add(item.packageId));
        return { phase: 'ready', items: [...kept, ...fresh], nextOffset: page.nextOffset, nextCursor: page.nextCursor };
      },
      { phase: 'error' },
    );
  }

  async function readRelease(item, { receiptId, reviewingNewer, fromUpdate }) {
    const release = await call('marketplace_hosted_release', { packageId: item.packageId, version: item.version });
    const id = item.releaseId ?? item.id;
    if (!validRelease(release) || release.id !== id || release.packageId !== item.packageId || release.version !== item.version) {
      throw failure('This release changed or is unsupported. Return to the catalog and review it again.');
    }
    const acquisition = state.history?.kind === 'my_acquisitions' ? state.history.items.find((entry) => entry.id === receiptId) : null;
    if (acquisition && !reviewingNewer) {
      if (acquisition.packageId !== release.packageId || acquisition.creator.id !== release.creator.id) {
        throw failure('This release does not match the publisher and listing in your collection.');
      }
      if (acquisition.digest !== release.digest) throw failure('This release’s contents changed. Refresh your collection before continuing.');
      if (acquisition.licenseDigest !== release.licenseDigest) throw failure('This release differs from the license you originally accepted.');
    } else if (acquisition && reviewingNewer) {
      if (acquisition.newer?.id !== release.id) throw failure('The newer release changed. Refresh your collection.');
      return { release, earlier: await earlierListing(acquisition) };
    } else if (!fromUpdate && item.digest && item.digest !== release.digest) {
      throw failure('This release’s contents changed. Reopen the listing before continuing.');
    } else if (!fromUpdate && item.licenseDigest && item.licenseDigest !== release.licenseDigest) {
      throw failure('The license for this release changed. Reopen the listing before continuing.');
    }
    return { release, earlier: null };
  }

  // The collected version to compare a newer release with; its scope only while its
  // listing is still in the catalog (a listing that left it is skipped without a word).
  async function earlierListing(acquisition) {
    const earlier = { version: acquisition.version, scope: null, licenseDigest: acquisition.licenseDigest, price: acquisition.price };
    if (!acquisition.available) return earlier;
    try {
      const listing = await call('marketplace_hosted_release', { packageId: acquisition.packageId, version: acquisition.version });
      if (validRelease(listing) && listing.id === acquisition.id && listing.digest === acquisition.digest) earlier.scope = listing.scope;
    } catch {
      // Left the catalog: compared without its scope.
    }
    return earlier;
  }

  function open(item, receiptId = null, reviewingNewer = false, update = null) {
    if (downloading()) return Promise.resolve(false);
    return newest(
      { phase: 'reviewing', selected: { release: item, receiptId, reviewingNewer, earlier: null }, update, error: null, purchaseState: null, licenseAccepted: false, licenseAccountId: null, paymentCheckUnavailable: false },
      () => readRelease(item, { receiptId, reviewingNewer, fromUpdate: Boolean(update) }),
      ({ release, earlier }) => ({ phase: 'review', selected: { release, receiptId, reviewingNewer, earlier } }),
      { phase: 'review_error' },
    );
  }

  function acceptLicense(value, accountId) {
    if (!reviewable()) return false;
    const sameAccount = state.licenseAccountId === accountId;
    publish({
      licenseAccepted: Boolean(value) && Boolean(accountId),
      licenseAccountId: value ? accountId : null,
      purchaseState: sameAccount ? state.purchaseState : null,
      purchasing: sameAccount ? state.purchasing : false,
      paymentCheckUnavailable: sameAccount ? state.paymentCheckUnavailable : false,
    });
    syncPayment();
    return true;
  }

  function accountChanged(accountId) {
    const next = {};
    if (state.history && state.history.accountId !== accountId) next.history = null;
    if (state.licenseAccountId && state.licenseAccountId !== accountId) {
      Object.assign(next, { licenseAccepted: false, licenseAccountId: null, purchaseState: null, purchasing: false });
    }
    if (Object.keys(next).length) publish(next);
  }

  const licensedFor = (account) => Boolean(account) && state.licenseAccepted && state.licenseAccountId === account.id;

  function purchase(account, refresh = false) {
    const release = state.selected?.release;
    if (!licensedFor(account) || !isTestPrice(release?.price) || state.purchasing || !reviewable()) return Promise.resolve(false);
    if (!refresh && ['paid', 'restricted', 'processing'].includes(state.purchaseState)) return Promise.resolve(false);
    const mine = revision;
    publish({ purchasing: true, error: null });
    return call('marketplace_purchase', { input: releaseInput(release, account.id), refresh }).then(
      (answer) => {
        if (mine !== revision || state.licenseAccountId !== account.id) return false;
        const known = answer?.state === 'unpaid' || answer?.state in STATES;
        publish({ purchasing: false, purchaseState: known ? answer.state : state.purchaseState, error: known ? null : 'Unknown payment status.', paymentCheckUnavailable: false });
        // A checkout just opened is watched from the first wait on: its state is fresh.
        if (known) syncPayment({ immediate: false });
        return known;
      },
      (problem) => {
        if (mine === revision) publish({ purchasing: false, error: errorText(problem) });
        return false;
      },
    );
  }

  // Starts the payment watch over again, or stops it when nothing is to be watched: a
  // test-mode release under review, its licence accepted by the buyer the page shows, and
  // no purchase call of the user's own in flight.
  function syncPayment({ immediate = true } = {}) {
    const release = state.selected?.release;
    const buyer = visibleBuyer();
    const watching = isTestPrice(release?.price) && reviewable() && !state.purchasing && licensedFor(buyer) &&
      !['paid', 'restricted'].includes(state.purchaseState);
    stopWatch();
    if (!watching) return false;
    watch = { releaseId: release.id, accountId: buyer.id, wait: FIRST_PAYMENT_WAIT, timer: null };
    if (immediate) readPayment(watch, buyer);
    else next(watch, buyer, UNSETTLED.has(state.purchaseState));
    return true;
  }

  function stopWatch() {
    if (watch?.timer !== null && watch?.timer !== undefined) timers.clearTimeout(watch.timer);
    watch = null;
  }

  // Still the watch of the release, account and acceptance it began with.
  const current = (mine) =>
    watch === mine && state.selected?.release.id === mine.releaseId && state.licenseAccepted && state.licenseAccountId === mine.accountId &&
    visibleBuyer()?.id === mine.accountId;

  function readPayment(mine, buyer) {
    const release = state.selected.release;
    const failedBefore = state.paymentCheckUnavailable;
    call('marketplace_purchase', { input: releaseInput(release, buyer.id), refresh: true }).then(
      (answer) => {
        if (!current(mine) || state.purchasing) return;
        const known = answer?.state === 'unpaid' || answer?.state in STATES;
        if (!known) publish({ paymentCheckUnavailable: true });
        else {
          const settled = ['paid', 'restricted'].includes(answer.state);
          publish({ purchaseState: answer.state, paymentCheckUnavailable: false, ...(settled || failedBefore ? { error: null } : {}) });
        }
        next(mine, buyer, !known || UNSETTLED.has(answer.state));
      },
      () => {
        if (!current(mine) || state.purchasing) return;
        publish({ paymentCheckUnavailable: true });
        next(mine, buyer, true);
      },
    );
  }

  function next(mine, buyer, again) {
    if (!again) {
      watch = null;
      return;
    }
    const wait = mine.wait;
    mine.wait = Math.min(wait * 2, LONGEST_PAYMENT_WAIT);
    mine.timer = timers.setTimeout(() => {
      mine.timer = null;
      if (current(mine)) readPayment(mine, buyer);
    }, wait);
  }

  function canDownload(account) {
    const release = state.selected?.release;
    return reviewable() && licensedFor(account) && (isFree(release?.price) || state.purchaseState === 'paid');
  }

  function download(account) {
    if (!canDownload(account)) return Promise.resolve(null);
    const release = state.selected.release;
    const input = releaseInput(release, account.id);
    const mine = ++revision;
    publish({ phase: 'downloading', error: null });
    return call('marketplace_acquire_download', { input }).then(
      (raw) => {
        if (mine !== revision) return null;
        publish({ phase: 'review' });
        const receipt = { ...input, creatorId: release.creator.id };
        const update = state.update ? { releaseId: release.id, digest: release.digest, licenseDigest: release.licenseDigest } : null;
        return { raw, name: `${release.name}.json`, receipt, update };
      },
      (problem) => {
        if (mine === revision) publish({ phase: 'download_error', error: errorText(problem) });
        return null;
      },
    );
  }

  function close() {
    if (downloading()) return false;
    stopWatch();
    revision += 1;
    publish({ phase: state.items.length ? 'ready' : 'idle', selected: null, update: null, error: null, purchaseState: null, licenseAccepted: false, licenseAccountId: null });
    return true;
  }

  function backToPurchases() {
    const receiptId = state.selected?.receiptId ?? null;
    if (!close()) return null;
    if (state.history) publish({ phase: 'history' });
    return receiptId;
  }

  function loadAccountHistory(accountId, kind, more = false) {
    if (downloading()) return Promise.resolve(false);
    const continuing = more && state.history?.accountId === accountId && state.history.kind === kind && state.history.nextCursor;
    const base = continuing ? state.history : { accountId, kind, items: [], nextCursor: null, seen: [] };
    const valid = kind === 'my_acquisitions' ? validAcquisition : validPurchase;
    const unreadable = kind === 'my_acquisitions'
      ? 'Your collection could not be read. Refresh to try again.'
      : 'The purchase history could not be read. Refresh to try again.';
    return newest(
      { phase: 'history_loading', history: base, selected: null, error: null },
      async () => {
        let page;
        try {
          page = await nextMarketplacePage(call, accountId, kind, continuing ? base.nextCursor : null, base.items, base.seen);
        } catch (problem) {
          if (/unreadable history/.test(errorText(problem))) throw failure(unreadable);
          throw problem;
        }
        if (!page.items.every(valid)) throw failure(unreadable);
        return page;
      },
      (page) => ({ phase: 'history', history: { accountId, kind, ...page } }),
      { phase: 'history_error' },
    );
  }

  async function readUpdate(workerId) {
    const { installed, latest } = await call('marketplace_check_installed_update', { workerId });
    if (!installed || !ID.test(installed.packageId ?? '') || !ID.test(installed.creatorId ?? '') || !Number.isInteger(installed.version) || !installed.scope) {
      throw failure('The installation record could not be verified.');
    }
    if (latest !== null && (!validRelease(latest) || latest.packageId !== installed.packageId || latest.creator.id !== installed.creatorId)) {
      throw failure('The marketplace release does not match the installed task’s publisher.');
    }
    if (latest !== null && isPack(latest) !== isPack(installed)) throw failure('The marketplace listing type differs from your installed release.');
    if (latest !== null && latest.version === installed.version &&
        (latest.id !== installed.releaseId || latest.digest !== installed.digest || latest.licenseDigest !== installed.licenseDigest)) {
      throw failure('The published version differs from your signed installation receipt.');
    }
    return { workerId, installed, latest };
  }

  function checkInstalled(workerId) {
    if (downloading()) return Promise.resolve(false);
    const mine = ++revision;
    publish({ phase: 'checking_update', update: { workerId }, selected: null, error: null });
    return readUpdate(workerId).then(
      (update) => {
        if (mine !== revision) return false;
        if (update.latest && update.latest.version > update.installed.version) {
          return open(update.latest, null, false, update);
        }
        publish({ phase: 'update_status', update });
        return true;
      },
      (problem) => {
        if (mine === revision) publish({ phase: 'update_error', error: errorText(problem) });
        return false;
      },
    );
  }

  return {
    get state() {
      return state;
    },
    load,
    open,
    acceptLicense,
    accountChanged,
    purchase,
    syncPayment,
    canDownload,
    download,
    close,
    backToPurchases,
    loadAccountHistory,
    checkInstalled,
  };
}
