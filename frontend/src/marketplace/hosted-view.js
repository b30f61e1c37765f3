// The hosted marketplace inside the task library ("Marketplace", offered only while this
// build has a configured account connection): the catalog with its search, the review
// of one release with its licence, test checkout and download, the account's collection
// and purchases, and the update check of an installed task (route option
// `marketplaceUpdateWorkerId`); route option `marketplaceRelease` ({id, packageId, version,
// name}) opens one release for review. A finished download is handed to the signed import
// review.

import { escapeHtml, formatDate } from '../format.js';
import { marketplacePermissionLabel, marketplaceWebsiteReview } from './marketplace-actions.js';
import { marketplaceEvidenceSummary } from './marketplace-evidence.js';
import { navigate } from '../shell.js';
import { showNotice } from '../notice.js';
import { registerLibrarySection } from '../library/library-sections.js';
import { mountImportReview } from './import-review.js';
import { marketplaceAccountSession } from './marketplace-account.js';
import { isPack, isTestPrice, marketplaceCatalogSession, purchaseStatusLabel, releasePriceLabel } from './marketplace-catalog.js';
import { collectionComparison, updateComparison } from './release-comparisons.js';

const PURCHASE_MESSAGES = {
  unpaid: 'Ready for test checkout.',
  open: 'Finish checkout in your browser. Tovik checks for confirmation when you return.',
  creating: 'Checkout is being prepared.',
  processing: 'Waiting for payment confirmation.',
  restricted: 'Downloads are on hold for this purchase.',
  expired: 'Checkout expired. You can start a new test checkout.',
  failed: 'Payment failed. You can retry checkout.',
};

function header(account, state) {
  const signedIn = account?.phase === 'signed_in' && account.account;
  const name = signedIn ? account.account.displayName || 'Your account' : 'Sign in';
  const reviewing = Boolean(state.selected);
  const update = reviewing && state.update?.latest;
  const [title, note] = update
    ? ['Review marketplace update', `Check what changed before trying version ${state.selected.release.version}.`]
    : reviewing
      ? ['Review this release', 'Read the license, then inspect the verified task before importing.']
      : ['Shared tasks', 'Find a useful starting point from a creator, then connect your own accounts.'];
  const own = signedIn
    ? '<button type="button" class="btn btn-secondary" data-hosted="collection">My collection</button><button type="button" class="btn btn-secondary" data-hosted="purchases">My purchases</button>'
    : '';
  const moderator = signedIn && account.account.moderator === true
    ? '<button type="button" class="btn btn-secondary" data-hosted-workspace="moderation">Review queue</button>'
    : '';
  return `<header class="release-head hosted-head">
  <p class="eyebrow">Marketplace</p>
  <h2 class="section-title">${escapeHtml(title)}</h2>
  <p class="section-note">${escapeHtml(note)}</p>
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-hosted-workspace="creator">Creator workspace</button>
    ${own}
    <button type="button" class="btn btn-secondary" data-hosted-workspace="reporting">My reports</button>
    ${moderator}
    <button type="button" class="btn btn-secondary" data-hosted="account">${escapeHtml(name)}</button>
  </div>
</header>`;
}

const unavailable = `<section class="empty-state hosted-unavailable">
  <p class="eyebrow">Marketplace</p>
  <h2 class="section-title">Marketplace is not available yet</h2>
  <p class="section-note">Your private library and ready-made tasks are available on this device.</p>
</section>`;

function statusLine(state) {
  if (['loading', 'reviewing', 'downloading'].includes(state.phase)) return 'Loading tasks…';
  if (state.phase === 'error') return 'Marketplace unavailable';
  if (state.query) return `Showing ${state.items.length} ${state.items.length === 1 ? 'task' : 'tasks'} for “${state.query}”`;
  return 'Approved releases';
}

function card(release) {
  return `<li class="list-row hosted-card">
  <button type="button" class="hosted-open" data-hosted-open="${escapeHtml(release.packageId)}">
    <span class="section-note">${escapeHtml(release.category || 'Shared task')} · ${escapeHtml(releasePriceLabel(release.price))}</span>
    <strong>${escapeHtml(release.name)}</strong>
    <span>${escapeHtml(release.purpose ?? '')}</span>
    <span class="section-note">By ${escapeHtml(release.creator?.name || 'Marketplace creator')} · v${escapeHtml(release.version)}</span>
    <span class="chip">${isPack(release) ? 'Review pack' : 'Review task'}</span>
  </button>
</li>`;
}

function catalog(state, draft) {
  const loading = state.phase === 'loading';
  let empty = '';
  if (!state.items.length) {
    const [title, note] = loading
      ? ['Loading shared tasks…', 'Checking for current releases.']
      : state.phase === 'error'
        ? ['The catalog could not be loaded', 'Check the message above and try again.']
        : state.query
          ? ['No matching tasks', 'Try a different task, category or creator.']
          : ['No shared tasks yet', 'Approved creator releases will appear here.'];
    empty = `<div class="empty-state"><h3 class="subsection-title">${title}</h3><p class="section-note">${note}</p></div>`;
  }
  const more = state.nextOffset !== null || state.nextCursor !== null;
  return `<form class="hosted-search" data-hosted-search role="search">
  <label for="hosted-query">Search tasks</label>
  <input id="hosted-query" class="input" type="search" maxlength="120" placeholder="Task, category or creator" value="${escapeHtml(draft)}">
  <button type="submit" class="btn btn-secondary">Search</button>
  ${state.query ? '<button type="button" class="btn btn-quiet" data-hosted="clear">Clear</button>' : ''}
</form>
<div class="section-actions"><p role="status">${escapeHtml(statusLine(state))}</p>
  <button type="button" class="btn btn-quiet" data-hosted="refresh"${loading ? ' disabled' : ''}>Refresh</button></div>
${state.error ? `<p class="form-error" role="alert">${escapeHtml(state.error)}</p>` : ''}
${empty || `<ul class="list hosted-cards">${state.items.map(card).join('')}</ul>`}
${more ? '<button type="button" class="btn btn-secondary" data-hosted="more">Show more tasks</button>' : ''}`;
}

function paymentControls(state, session, account, imports) {
  const release = state.selected.release;
  const signedIn = Boolean(account);
  const pending = isTestPrice(release.price) && state.purchaseState !== 'paid';
  const parts = [];
  if (pending) {
    const licensed = state.licenseAccepted && state.licenseAccountId === account?.id;
    let message = 'Accept the license to check this purchase.';
    if (state.purchasing) message = 'Checking purchase…';
    else if (state.paymentCheckUnavailable) message = 'Payment status is temporarily unavailable. You can check again.';
    else if (PURCHASE_MESSAGES[state.purchaseState]) message = PURCHASE_MESSAGES[state.purchaseState];
    else if (licensed) message = 'Checking your purchase status…';
    const enabled = licensed && imports && !state.purchasing && ['review', 'download_error'].includes(state.phase);
    const label = ['open', 'creating'].includes(state.purchaseState) ? 'Continue test checkout' : 'Open test checkout';
    parts.push(`<p role="status">${escapeHtml(message)}</p><div class="section-actions">
  <button type="button" class="btn btn-primary" data-hosted="checkout"${enabled ? '' : ' disabled'}>${label}</button>
  <button type="button" class="btn btn-secondary" data-hosted="check-payment"${enabled ? '' : ' disabled'}>Check payment</button></div>`);
  } else if (isTestPrice(release.price)) {
    parts.push(`<p role="status">${state.paymentCheckUnavailable ? 'Payment was confirmed. Its current status could not be refreshed.' : 'Test payment confirmed.'}</p>`);
  }
  if (!pending) {
    let label = isPack(release) ? 'Download and review pack' : 'Download and review task';
    if (state.phase === 'downloading') label = 'Downloading and verifying…';
    else if (state.phase === 'download_error') label = 'Retry download';
    if (!signedIn) parts.push('<button type="button" class="btn btn-primary" data-hosted="account">Sign in to continue</button>');
    else parts.push(`<button type="button" class="btn btn-primary" data-hosted="download"${session.canDownload(account) && imports ? '' : ' disabled'}>${label}</button>`);
  }
  return `<div class="hosted-payment" data-hosted-payment>${parts.join('')}</div>`;
}

function comparison(state) {
  const { release, earlier } = state.selected;
  const installed = state.update?.installed;
  if (installed) return updateComparison(installed, release, isPack(release));
  if (earlier) return collectionComparison(earlier, release);
  return '';
}

function releaseReview(state, session, account, imports) {
  const { release, receiptId } = state.selected;
  const ready = ['review', 'downloading', 'download_error'].includes(state.phase);
  const back = state.update ? '← Installed task' : receiptId ? (state.history?.kind === 'my_acquisitions' ? '← My collection' : '← My purchases') : '← Marketplace';
  const price = release.price === undefined ? 'Checking price…' : releasePriceLabel(release.price);
  const busy = state.phase !== 'review' && state.phase !== 'download_error';
  let body = '';
  if (!ready && state.phase === 'reviewing') body = '<p role="status">Checking the current release…</p>';
  if (ready) {
    const permissions = (release.scope?.capabilities ?? []).map((item) => `<li>${escapeHtml(marketplacePermissionLabel(item))}</li>`).join('');
    const evidence = marketplaceEvidenceSummary(release.evidence, true, formatDate);
    body = `${comparison(state)}
<section class="release-section"><h3 class="subsection-title">Permissions to review</h3>
  <ul class="plain-list">${permissions || '<li>Nothing beyond processing on this device.</li>'}</ul>
  ${marketplaceWebsiteReview(release.scope)}</section>
<section class="release-section"><h3 class="subsection-title">Creator’s run evidence</h3><p><strong>${escapeHtml(evidence.headline)}</strong></p><p class="section-note">${escapeHtml(evidence.detail)}</p></section>
${release.releaseNotes ? `<section class="release-section"><h3 class="subsection-title">Release notes</h3><p>${escapeHtml(release.releaseNotes)}</p></section>` : ''}
<section class="release-section"><h3 class="subsection-title">License</h3><pre class="import-license">${escapeHtml(release.license ?? '')}</pre>
<label class="import-consent"><input type="checkbox" data-hosted-license${state.licenseAccepted ? ' checked' : ''}${busy || !account ? ' disabled' : ''}> I have read and accept this release’s license.</label></section>
<aside class="import-safety"><h3 class="subsection-title">Review before running</h3><p>Downloading adds this release to your marketplace account. Next, Tovik checks its signature and shows its exact steps. You choose whether to import it as a draft.</p></aside>
${paymentControls(state, session, account, imports)}
${imports ? '' : '<p class="section-note">Verified downloads are not enabled in this build yet.</p>'}`;
  }
  return `<article class="release-detail hosted-release" aria-labelledby="hosted-release-title">
  <button type="button" class="btn btn-link" data-hosted="back"${state.phase === 'downloading' ? ' disabled' : ''}>${back}</button>
  <p class="eyebrow">${escapeHtml(release.category || 'Shared task')} · Version ${escapeHtml(release.version)}</p>
  <h3 class="section-title" id="hosted-release-title" tabindex="-1">${escapeHtml(release.name)}</h3>
  <p>${escapeHtml(release.purpose ?? '')}</p>
  <p class="section-note">By ${escapeHtml(release.creator?.name || 'Marketplace creator')} · ${escapeHtml(price)}</p>
  ${state.error ? `<p class="form-error" role="alert">${escapeHtml(state.error)}</p>${state.phase === 'review_error' ? '<button type="button" class="btn btn-secondary" data-hosted="recheck">Check release again</button>' : ''}` : ''}
  ${body}
  <button type="button" class="btn btn-quiet" data-hosted="report"${state.phase === 'reviewing' ? ' disabled' : ''}>Report a problem with this release</button>
</article>`;
}

// The update check of an installed marketplace task, until a newer version opens as a review.
function updateStatus(state) {
  const update = state.update ?? {};
  let title = 'Checking for updates…';
  let detail = 'Looking up the creator’s latest approved release.';
  if (state.phase === 'update_error') [title, detail] = ['Update check failed', state.error ?? ''];
  else if (state.phase === 'update_status' && !update.latest) {
    title = 'Listing unavailable';
    detail = `There is no public release for this listing. Your version ${update.installed.version} is still installed.`;
  } else if (state.phase === 'update_status') {
    title = update.latest.version < update.installed.version ? 'Your installed version is newer' : 'You have the latest version';
    detail = `Installed version ${update.installed.version} · Latest published version ${update.latest.version}.`;
  }
  return `<section class="release-detail hosted-update" aria-labelledby="hosted-update-title">
  <button type="button" class="btn btn-link" data-hosted="installed-task">← Installed task</button>
  <h3 class="section-title" id="hosted-update-title" tabindex="-1">${escapeHtml(title)}</h3>
  <p${state.phase === 'update_error' ? ' class="form-error" role="alert"' : ' role="status"'}>${escapeHtml(detail)}</p>
  ${state.phase === 'update_error' ? '<button type="button" class="btn btn-secondary" data-hosted="check-again">Check again</button>' : ''}
</section>`;
}

function historyList(state) {
  const history = state.history;
  const collection = history.kind === 'my_acquisitions';
  const rows = history.items.map((item) => {
    const review = collection
      ? item.available
        ? `<button type="button" class="btn btn-secondary" data-hosted-receipt="${escapeHtml(item.id)}">Review version ${escapeHtml(item.version)}</button>`
        : `<span class="section-note">${item.availability === 'payment_hold' ? 'Download on hold' : 'Release unavailable'}</span>`
      : item.available
        ? `<button type="button" class="btn btn-secondary" data-hosted-receipt="${escapeHtml(item.id)}">Review release</button>`
        : '<span class="section-note">Release unavailable</span>';
    const detail = collection
      ? `${escapeHtml(item.creator.name)} · Added version ${escapeHtml(item.version)}`
      : `Version ${escapeHtml(item.version)} · ${escapeHtml(purchaseStatusLabel(item.state))}`;
    const newer = collection && item.newer
      ? `<button type="button" class="btn btn-secondary" data-hosted-newer="${escapeHtml(item.id)}">Review update to version ${escapeHtml(item.newer.version)}</button>`
      : '';
    return `<li class="list-row" data-hosted-row="${escapeHtml(item.id)}"><div><strong>${escapeHtml(item.name)}</strong><p class="section-note">${detail} · ${escapeHtml(formatDate(item.createdAt))} · ${escapeHtml(releasePriceLabel(item.price))}</p></div>${review}${newer}</li>`;
  });
  const loading = state.phase === 'history_loading';
  const empty = collection ? 'Versions appear here after you add a marketplace task.' : 'You have no marketplace purchases yet.';
  return `<section class="hosted-history" aria-labelledby="hosted-history-title">
  <button type="button" class="btn btn-link" data-hosted="close-history">← Marketplace</button>
  <h3 class="section-title" id="hosted-history-title">${collection ? 'My collection' : 'My purchases'}</h3>
  <p class="section-note">${collection ? 'Task versions you added with this account. Review a release to import it on this device.' : 'Review your test checkouts and return to the exact release you chose.'}</p>
  <button type="button" class="btn btn-quiet" data-hosted="${collection ? 'collection' : 'purchases'}">Refresh</button>
  ${loading ? `<p role="status">Loading ${collection ? 'your collection' : 'purchases'}…</p>` : ''}
  ${state.error ? `<p class="form-error" role="alert">${escapeHtml(state.error)}</p>` : ''}
  ${rows.length ? `<ul class="list">${rows.join('')}</ul>` : loading ? '' : `<p class="section-note">${empty}</p>`}
  ${history.nextCursor ? `<button type="button" class="btn btn-secondary" data-hosted="more-history">Load more ${collection ? 'releases' : 'purchases'}</button>` : ''}
</section>`;
}

// Where focus goes after a redraw: `focus` names a selector to focus once, else a control
// that had focus is found again by its data attribute.
function focusKey(element) {
  if (!(element instanceof HTMLElement)) return null;
  for (const name of ['hosted', 'hostedOpen', 'hostedReceipt', 'hostedNewer', 'hostedWorkspace']) {
    if (element.dataset[name] !== undefined) return `[data-${name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}="${CSS.escape(element.dataset[name])}"]`;
  }
  if (element.matches('[data-hosted-license]')) return '[data-hosted-license]';
  return element.id === 'hosted-query' ? '#hosted-query' : null;
}

export function mountHostedMarketplace(host, { call, status, options = {} }) {
  let account = status;
  let draft = '';
  let importing = false;
  let importReview = null; // { session, accountId } of the open import review
  let imports = false;
  let pendingFocus = null;
  const signedInAccount = () => (account?.phase === 'signed_in' ? account.account : null);
  const visibleBuyer = () =>
    host.isConnected && document.visibilityState === 'visible' && !importing && imports ? signedInAccount() : null;

  const draw = () => {
    if (importing || !host.isConnected) return;
    if (account?.configured === false) {
      host.innerHTML = unavailable;
      return;
    }
    const state = catalogSession.state;
    const active = document.activeElement;
    const kept = host.contains(active) ? focusKey(active) : null;
    const selection = active?.id === 'hosted-query' ? [active.selectionStart, active.selectionEnd] : null;
    const inPayment = Boolean(active?.closest?.('[data-hosted-payment]'));
    let body;
    if (state.selected) body = releaseReview(state, catalogSession, signedInAccount(), imports);
    else if (['checking_update', 'update_status', 'update_error'].includes(state.phase)) body = updateStatus(state);
    else if (state.history && state.phase.startsWith('history')) body = historyList(state);
    else body = catalog(state, draft);
    host.innerHTML = `<div class="hosted-marketplace">${header(account, state)}${body}</div>`;
    const wanted = pendingFocus && host.querySelector(pendingFocus);
    if (wanted) {
      pendingFocus = null;
      wanted.focus();
      return;
    }
    let again = kept && host.querySelector(kept);
    if (again?.disabled && inPayment) again = host.querySelector('[data-hosted-payment] button:not([disabled])');
    if (again && !again.disabled) {
      again.focus();
      if (selection) again.setSelectionRange(...selection);
    }
  };
  const catalogSession = marketplaceCatalogSession(call, draw, { visibleBuyer });
  const accountSession = marketplaceAccountSession(call, (state) => {
    // The session starts from a placeholder status; until its first answer the page keeps
    // the status the library loaded.
    if (state.status.phase === 'loading') return;
    account = state.status;
    // A review of another account's download must not be imported under this one.
    if (importing && importReview && signedInAccount()?.id !== importReview.accountId && importReview.session.cancel()) {
      importing = false;
      importReview = null;
    }
    catalogSession.accountChanged(signedInAccount()?.id ?? null);
    draw();
    catalogSession.syncPayment();
  });

  // Coming back to the window may mean a checkout was finished, or another account signed
  // in, in the browser or in Settings of another window.
  const returned = () => {
    if (!host.isConnected) {
      window.removeEventListener('focus', returned);
      document.removeEventListener('visibilitychange', returned);
      return;
    }
    catalogSession.syncPayment();
    if (document.visibilityState === 'visible' && !accountSession.state.busy) accountSession.load();
  };
  window.addEventListener('focus', returned);
  document.addEventListener('visibilitychange', returned);

  function startImport(download) {
    importing = true;
    const release = catalogSession.state.selected.release;
    // The download of an update review is reviewed as the update of that installed task.
    const { workerId, installed } = download.update ? catalogSession.state.update ?? {} : {};
    const update = installed
      ? { workerId, packageId: installed.packageId, creatorId: installed.creatorId, installedVersion: installed.version, latestVersion: release.version, ...download.update }
      : null;
    const session = mountImportReview(host, {
      call,
      download,
      update,
      compared: update ? { installed, release } : null,
      hosted: true,
      backLabel: update ? '← Update review' : '← Marketplace',
      onClose() {
        importing = false;
        importReview = null;
        draw();
        host.querySelector('[data-hosted="download"]')?.focus();
      },
      onOpenTask(workerId, message) {
        if (!workerId) return;
        navigate('worker', { id: workerId, tab: 'task' });
        if (message) showNotice(message);
      },
    });
    importReview = { session, accountId: download.receipt.accountId };
    return release;
  }

  // "Show more" and "Load more" pressed from the keyboard (a click without pointer detail):
  // focus moves to the first new entry once the page has come, else stays on the button.
  function more(load, rowSelector, fallback, keyboard) {
    const before = host.querySelectorAll(rowSelector).length;
    load().then(() => {
      if (!keyboard) return;
      const rows = host.querySelectorAll(rowSelector);
      (rows[before]?.querySelector('button') ?? host.querySelector(fallback))?.focus();
    });
  }

  function openFromHistory(item, receiptId, reviewingNewer) {
    pendingFocus = '#hosted-release-title';
    catalogSession.open(item, receiptId, reviewingNewer).then(() => {
      if (catalogSession.state.selected) host.querySelector('#hosted-release-title')?.focus();
    });
  }

  host.addEventListener('submit', (event) => {
    if (!event.target.matches('[data-hosted-search]')) return;
    event.preventDefault();
    draft = host.querySelector('#hosted-query').value.trim();
    catalogSession.load(false, draft);
  });
  host.addEventListener('input', (event) => {
    if (event.target.id === 'hosted-query') draft = event.target.value;
  });
  host.addEventListener('change', (event) => {
    if (event.target.matches('[data-hosted-license]')) catalogSession.acceptLicense(event.target.checked, signedInAccount()?.id ?? null);
  });
  host.addEventListener('click', (event) => {
    if (importing) return;
    const target = event.target instanceof Element ? event.target.closest('button') : null;
    if (!target || !host.contains(target) || target.disabled) return;
    const state = catalogSession.state;
    const me = signedInAccount();
    if (target.dataset.hostedOpen) {
      const item = state.items.find((release) => release.packageId === target.dataset.hostedOpen);
      if (item) catalogSession.open(item);
      return;
    }
    if (target.dataset.hostedReceipt) {
      const item = state.history?.items.find((entry) => entry.id === target.dataset.hostedReceipt);
      if (item) openFromHistory({ ...item, id: item.releaseId, releaseId: item.releaseId }, item.id, false);
      return;
    }
    if (target.dataset.hostedNewer) {
      const item = state.history?.items.find((entry) => entry.id === target.dataset.hostedNewer);
      if (item?.newer) {
        openFromHistory({ id: item.newer.id, releaseId: item.newer.id, packageId: item.packageId, version: item.newer.version }, item.id, true);
      }
      return;
    }
    if (target.dataset.hostedWorkspace) {
      navigate('marketplace', { view: target.dataset.hostedWorkspace });
      return;
    }
    const action = target.dataset.hosted;
    if (action === 'refresh') catalogSession.load(false, state.query);
    else if (action === 'more') more(() => catalogSession.load(true, state.query), '.hosted-card', '[data-hosted="more"]', event.detail === 0);
    else if (action === 'clear') {
      draft = '';
      catalogSession.load(false, '');
    } else if (action === 'back') {
      if (state.update) navigate('worker', { id: state.update.workerId, tab: 'task' });
      else if (state.selected?.receiptId) {
        const receiptId = catalogSession.backToPurchases();
        const row = host.querySelector(`[data-hosted-row="${CSS.escape(receiptId ?? '')}"] button`);
        (row ?? host.querySelector('#hosted-history-title'))?.focus();
      } else catalogSession.close();
    } else if (action === 'recheck') catalogSession.open(state.selected.release, state.selected.receiptId, state.selected.reviewingNewer, state.update);
    else if (action === 'report') {
      const release = state.selected.release;
      navigate('marketplace', { view: 'reporting', releaseId: release.id, digest: release.digest });
    } else if (action === 'installed-task') navigate('worker', { id: state.update.workerId, tab: 'task' });
    else if (action === 'check-again') catalogSession.checkInstalled(state.update.workerId);
    else if (action === 'collection' && me) catalogSession.loadAccountHistory(me.id, 'my_acquisitions');
    else if (action === 'purchases' && me) catalogSession.loadAccountHistory(me.id, 'my_purchases');
    else if (action === 'more-history' && me) {
      more(() => catalogSession.loadAccountHistory(me.id, state.history.kind, true), '[data-hosted-row]', '[data-hosted="more-history"]', event.detail === 0);
    } else if (action === 'close-history') catalogSession.close() && catalogSession.load(false, state.query);
    else if (action === 'checkout' && me) catalogSession.purchase(me, false);
    else if (action === 'check-payment' && me) catalogSession.purchase(me, true);
    else if (action === 'download' && me) {
      catalogSession.download(me).then((download) => {
        if (download && signedInAccount()?.id === download.receipt.accountId && host.isConnected) startImport(download);
      });
    } else if (action === 'account') navigate('settings', { section: 'marketplace', focusTarget: 'settings-back' });
  });

  draw();
  accountSession.load();
  call('marketplace_import_availability', {}).then(
    (answer) => {
      imports = answer?.available === true;
      draw();
      catalogSession.syncPayment();
    },
    () => {},
  );
  // Unconfigured, the view only says the marketplace is not available: it asks nothing.
  if (status?.configured === false) return { catalog: catalogSession, account: accountSession };
  if (options.marketplaceUpdateWorkerId) catalogSession.checkInstalled(options.marketplaceUpdateWorkerId);
  else if (options.marketplaceRelease) catalogSession.open(options.marketplaceRelease);
  else catalogSession.load(false, '');
  return { catalog: catalogSession, account: accountSession };
}

registerLibrarySection({
  id: 'hosted',
  label: 'Marketplace',
  order: 40,
  load: (call) => call('marketplace_account_status', {}),
  // Asked for by name, the view answers even unconfigured: it then says the marketplace is
  // not available yet, instead of the library falling back to another view.
  visible: (status, options) => status?.configured === true || options?.view === 'hosted',
  count: () => null,
  render(host, status, { call, options }) {
    mountHostedMarketplace(host, { call, status, options });
  },
});
