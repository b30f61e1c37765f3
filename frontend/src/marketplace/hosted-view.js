// The hosted marketplace inside the task library ("Marketplace", shown only while this
// build has a configured account connection): the catalog with its search, the review
// of one release with its licence, test checkout and download, and the account's
// collection and purchases. A finished download is handed to the signed import review.

import { escapeHtml, formatDate } from '../format.js';
import { navigate } from '../shell.js';
import { showNotice } from '../notice.js';
import { registerLibrarySection } from '../library/library-sections.js';
import { mountImportReview } from './import-review.js';
import { marketplaceAccountSession } from './marketplace-account.js';
import { isPack, isTestPrice, marketplaceCatalogSession, purchaseStatusLabel, releasePriceLabel } from './marketplace-catalog.js';

const PURCHASE_MESSAGES = {
  unpaid: 'Ready for test checkout.',
  open: 'Finish checkout in your browser. Tovik checks for confirmation when you return.',
  creating: 'Checkout is being prepared.',
  processing: 'Waiting for payment confirmation.',
  restricted: 'Downloads are on hold for this purchase.',
  expired: 'Checkout expired. You can start a new test checkout.',
  failed: 'Payment failed. You can retry checkout.',
};

function header(account, reviewing) {
  const signedIn = account?.phase === 'signed_in' && account.account;
  const name = signedIn ? account.account.displayName || 'Your account' : 'Sign in';
  return `<header class="release-head hosted-head">
  <p class="eyebrow">${reviewing ? 'Review this release' : 'Shared tasks'}</p>
  <h2 class="section-title">Marketplace</h2>
  <p class="section-note">${reviewing ? 'Read the license, then inspect the verified task before importing.' : 'Find a useful starting point from a creator, then connect your own accounts.'}</p>
  <div class="section-actions">
    ${signedIn ? '<button type="button" class="btn btn-secondary" data-hosted="collection">My collection</button><button type="button" class="btn btn-secondary" data-hosted="purchases">My purchases</button>' : ''}
    <button type="button" class="btn btn-secondary" data-hosted="account">${escapeHtml(name)}</button>
  </div>
</header>`;
}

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
  <input id="hosted-query" type="search" maxlength="120" placeholder="Task, category or creator" value="${escapeHtml(draft)}">
  <button type="submit" class="btn btn-secondary">Search</button>
  ${state.query ? '<button type="button" class="btn btn-quiet" data-hosted="clear">Clear</button>' : ''}
</form>
<div class="section-actions"><p role="status">${escapeHtml(statusLine(state))}</p>
  <button type="button" class="btn btn-quiet" data-hosted="refresh"${loading ? ' disabled' : ''}>Refresh</button></div>
${state.error ? `<p class="form-error" role="alert">${escapeHtml(state.error)}</p>` : ''}
${empty || `<ul class="list hosted-cards">${state.items.map(card).join('')}</ul>`}
${more ? '<button type="button" class="btn btn-secondary" data-hosted="more">Show more tasks</button>' : ''}`;
}

function paymentControls(state, session, account) {
  const release = state.selected.release;
  const signedIn = Boolean(account);
  const pending = isTestPrice(release.price) && state.purchaseState !== 'paid';
  const parts = [];
  if (pending) {
    const licensed = state.licenseAccepted && state.licenseAccountId === account?.id;
    let message = 'Accept the license to check this purchase.';
    if (state.purchasing) message = 'Checking purchase…';
    else if (PURCHASE_MESSAGES[state.purchaseState]) message = PURCHASE_MESSAGES[state.purchaseState];
    else if (licensed) message = 'Checking your purchase status…';
    const enabled = licensed && !state.purchasing && ['review', 'download_error'].includes(state.phase);
    const label = ['open', 'creating'].includes(state.purchaseState) ? 'Continue test checkout' : 'Open test checkout';
    parts.push(`<p role="status">${escapeHtml(message)}</p><div class="section-actions">
  <button type="button" class="btn btn-primary" data-hosted="checkout"${enabled ? '' : ' disabled'}>${label}</button>
  <button type="button" class="btn btn-secondary" data-hosted="check-payment"${enabled ? '' : ' disabled'}>Check payment</button></div>`);
  } else if (isTestPrice(release.price)) parts.push('<p role="status">Test payment confirmed.</p>');
  if (!pending) {
    let label = isPack(release) ? 'Download and review pack' : 'Download and review task';
    if (state.phase === 'downloading') label = 'Downloading and verifying…';
    else if (state.phase === 'download_error') label = 'Retry download';
    if (!signedIn) parts.push('<button type="button" class="btn btn-primary" data-hosted="account">Sign in to continue</button>');
    else parts.push(`<button type="button" class="btn btn-primary" data-hosted="download"${session.canDownload(account) ? '' : ' disabled'}>${label}</button>`);
  }
  return `<div class="hosted-payment" data-hosted-payment>${parts.join('')}</div>`;
}

function releaseReview(state, session, account) {
  const { release, receiptId } = state.selected;
  const ready = ['review', 'downloading', 'download_error'].includes(state.phase);
  const back = state.update ? '← Installed task' : receiptId ? (state.history?.kind === 'my_acquisitions' ? '← My collection' : '← My purchases') : '← Marketplace';
  const price = release.price === undefined ? 'Checking price…' : releasePriceLabel(release.price);
  const busy = state.phase !== 'review' && state.phase !== 'download_error';
  let body = '';
  if (!ready && state.phase === 'reviewing') body = '<p role="status">Checking the current release…</p>';
  if (ready) {
    const websites = release.scope?.websites ?? [];
    const abilities = release.scope?.capabilities ?? [];
    body = `<section class="release-section"><h3 class="subsection-title">Permissions to review</h3>
  <ul class="plain-list">${[...abilities, ...websites].map((item) => `<li>${escapeHtml(item)}</li>`).join('') || '<li>Nothing beyond processing on this device.</li>'}</ul></section>
${release.releaseNotes ? `<section class="release-section"><h3 class="subsection-title">Release notes</h3><p>${escapeHtml(release.releaseNotes)}</p></section>` : ''}
<section class="release-section"><h3 class="subsection-title">License</h3><pre class="import-license">${escapeHtml(release.license ?? '')}</pre>
<label class="import-consent"><input type="checkbox" data-hosted-license${state.licenseAccepted ? ' checked' : ''}${busy || !account ? ' disabled' : ''}> I have read and accept this release’s license.</label></section>
<aside class="import-safety"><h3 class="subsection-title">Review before running</h3><p>Downloading adds this release to your marketplace account. Next, Tovik checks its signature and shows its exact steps. You choose whether to import it as a draft.</p></aside>
${paymentControls(state, session, account)}`;
  }
  return `<article class="release-detail hosted-release" aria-labelledby="hosted-release-title">
  <button type="button" class="btn btn-link" data-hosted="back"${state.phase === 'downloading' ? ' disabled' : ''}>${back}</button>
  <p class="eyebrow">${escapeHtml(release.category || 'Shared task')} · Version ${escapeHtml(release.version)}</p>
  <h3 class="section-title" id="hosted-release-title" tabindex="-1">${escapeHtml(release.name)}</h3>
  <p>${escapeHtml(release.purpose ?? '')}</p>
  <p class="section-note">By ${escapeHtml(release.creator?.name || 'Marketplace creator')} · ${escapeHtml(price)}</p>
  ${state.error ? `<p class="form-error" role="alert">${escapeHtml(state.error)}</p>${state.phase === 'review_error' ? '<button type="button" class="btn btn-secondary" data-hosted="recheck">Check release again</button>' : ''}` : ''}
  ${body}
</article>`;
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
    return `<li class="list-row"><div><strong>${escapeHtml(item.name)}</strong><p class="section-note">${detail} · ${escapeHtml(formatDate(item.createdAt))} · ${escapeHtml(releasePriceLabel(item.price))}</p></div>${review}</li>`;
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

export function mountHostedMarketplace(host, { call, status }) {
  let account = status;
  let draft = '';
  let importing = false;
  const signedInAccount = () => (account?.phase === 'signed_in' ? account.account : null);
  const draw = () => {
    if (importing) return;
    const state = catalogSession.state;
    const focused = document.activeElement?.id === 'hosted-query';
    let body;
    if (state.selected) body = releaseReview(state, catalogSession, signedInAccount());
    else if (state.history && state.phase.startsWith('history')) body = historyList(state);
    else body = catalog(state, draft);
    host.innerHTML = `<div class="hosted-marketplace">${header(account, Boolean(state.selected))}${body}</div>`;
    if (focused) host.querySelector('#hosted-query')?.focus();
  };
  const catalogSession = marketplaceCatalogSession(call, draw);
  const accountSession = marketplaceAccountSession(call, (state) => {
    account = state.status;
    catalogSession.accountChanged(signedInAccount()?.id ?? null);
    draw();
  });

  function startImport(download) {
    importing = true;
    const release = catalogSession.state.selected.release;
    mountImportReview(host, {
      call,
      download,
      hosted: true,
      backLabel: '← Marketplace',
      onClose() {
        importing = false;
        draw();
        host.querySelector('[data-hosted="download"]')?.focus();
      },
      onOpenTask(workerId, message) {
        if (!workerId) return;
        navigate('worker', { id: workerId, tab: 'task' });
        if (message) showNotice(message);
      },
    });
    return release;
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
      if (item) catalogSession.open({ ...item, id: item.releaseId, releaseId: item.releaseId }, item.id);
      return;
    }
    const action = target.dataset.hosted;
    if (action === 'refresh') catalogSession.load(false, state.query);
    else if (action === 'more') catalogSession.load(true, state.query);
    else if (action === 'clear') {
      draft = '';
      catalogSession.load(false, '');
    } else if (action === 'back') {
      if (state.selected?.receiptId) catalogSession.backToPurchases();
      else catalogSession.close();
    } else if (action === 'recheck') catalogSession.open(state.selected.release, state.selected.receiptId, state.selected.reviewingNewer);
    else if (action === 'collection' && me) catalogSession.loadAccountHistory(me.id, 'my_acquisitions');
    else if (action === 'purchases' && me) catalogSession.loadAccountHistory(me.id, 'my_purchases');
    else if (action === 'more-history' && me) catalogSession.loadAccountHistory(me.id, state.history.kind, true);
    else if (action === 'close-history') catalogSession.close() && catalogSession.load(false, state.query);
    else if (action === 'checkout' && me) catalogSession.purchase(me, false);
    else if (action === 'check-payment' && me) catalogSession.purchase(me, true);
    else if (action === 'download' && me) {
      catalogSession.download(me).then((download) => {
        if (download && signedInAccount()?.id === download.receipt.accountId) startImport(download);
      });
    } else if (action === 'account') navigate('settings', { section: 'marketplace', focusTarget: 'settings-back' });
  });

  draw();
  accountSession.load();
  catalogSession.load(false, '');
  return { catalog: catalogSession, account: accountSession };
}

registerLibrarySection({
  id: 'hosted',
  label: 'Marketplace',
  order: 40,
  load: (call) => call('marketplace_account_status', {}),
  visible: (status) => status?.configured === true,
  count: () => null,
  render(host, status, { call }) {
    mountHostedMarketplace(host, { call, status });
  },
});
