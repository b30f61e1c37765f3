// The task page's library origin: a task installed from the task library links back to
// its release, whose detail opens with the task as the installed one (so it offers to
// try another version beside it). A task installed from the hosted marketplace (its
// package id begins "hosted:") can also ask the creator's listing for a newer release; a
// task that came in a signed pack names the pack and checks the pack for updates; a task
// installed as a member of a signed bundle names the bundle and leads to the Worker that
// calls it.

import { escapeHtml } from '../format.js';
import { navigate, onControl, registerTaskPanel } from '../shell.js';

// Whether this build has a marketplace connection: null until the account status answered.
// The connection is compiled in, so one answer holds for the page's life.
let marketplaceConfigured = null;
let askAccountStatus = null;

function learnMarketplaceConnection() {
  if (marketplaceConfigured !== null || !askAccountStatus) return;
  const ask = askAccountStatus;
  askAccountStatus = null;
  ask('marketplace_account_status', {}).then(
    (status) => {
      marketplaceConfigured = status?.configured === true;
    },
    () => {
      marketplaceConfigured = false;
    },
  ).then(() => {
    // "View marketplace pack" is offered while the answer is awaited and goes once the
    // build turns out to have no marketplace.
    if (!marketplaceConfigured) for (const button of document.querySelectorAll('[data-marketplace-pack]')) button.remove();
  });
}

const hostedPrefix = 'hosted:';
const serviceId = (packageId) => (packageId.startsWith(hostedPrefix) ? packageId.slice(hostedPrefix.length) : packageId);

function packPanel(detail, origin, pack) {
  const workerId = escapeHtml(detail.worker?.id ?? '');
  learnMarketplaceConnection();
  const view = marketplaceConfigured === false
    ? ''
    : `<button type="button" class="btn btn-secondary" data-marketplace-pack="${escapeHtml(serviceId(pack.packageId))}" data-version="${escapeHtml(pack.version)}" data-release="${escapeHtml(pack.releaseId)}" data-name="${escapeHtml(pack.name)}">View marketplace pack</button>`;
  return `<section class="panel library-origin" aria-label="Library origin">
  <p class="section-note">From ${escapeHtml(pack.name)} · Pack version ${escapeHtml(pack.version)}</p>
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-marketplace-update="${workerId}">Check for pack updates</button>
    ${view}
    <button type="button" class="btn btn-secondary" data-library-origin="${escapeHtml(origin.packageId)}" data-version="${escapeHtml(origin.packageVersion)}" data-installed-version="${escapeHtml(origin.packageVersion)}" data-worker="${workerId}">View task and license</button>
  </div>
</section>`;
}

// A library install: the version it came from, whether the library has a newer one, and
// the ways on (the original task of a version trial and its update, the website
// permissions of a signed copy, the release itself).
function installPanel(detail, origin) {
  const workerId = escapeHtml(detail.worker?.id ?? '');
  const installed = origin.packageVersion;
  const newer = Number.isSafeInteger(origin.latestVersion) && origin.latestVersion > installed ? origin.latestVersion : null;
  const line = newer
    ? `Version ${newer} is available. Review its changes and install a separate draft when you’re ready.`
    : 'This task is your own copy. Library releases do not change its settings automatically.';
  const buttons = [];
  if (origin.packageId.startsWith(hostedPrefix) && workerId) {
    buttons.push(`<button type="button" class="btn btn-secondary" data-marketplace-update="${workerId}">Check marketplace for updates</button>`);
  }
  const original = typeof origin.trialSourceWorkerId === 'string' ? origin.trialSourceWorkerId : '';
  if (original && workerId) {
    buttons.push(`<button type="button" class="btn btn-secondary" data-library-adoption-open="${workerId}">Review update for original task</button>`);
    buttons.push(`<button type="button" class="btn btn-secondary" data-open-worker="${escapeHtml(original)}">Open original task</button>`);
  }
  if (detail.websitePermissions?.applicable && workerId) {
    buttons.push(`<button type="button" class="btn btn-secondary" data-website-permissions-open="${workerId}">Website permissions</button>`);
  }
  const shown = newer ?? installed;
  buttons.push(`<button type="button" class="btn btn-secondary" data-library-origin="${escapeHtml(origin.packageId)}" data-version="${escapeHtml(shown)}" data-installed-version="${escapeHtml(installed)}" data-worker="${workerId}">${newer ? 'Review new version' : 'View library release'}</button>`);
  return `<section class="panel library-origin" aria-label="Library origin">
  <p class="library-origin-title">Installed from library version ${escapeHtml(installed)}</p>
  <p class="section-note" data-library-origin-line>${escapeHtml(line)}</p>
  <div class="section-actions">${buttons.join('')}</div>
</section>`;
}

// A task installed as a member of a signed bundle: the bundle and its version, the licence
// accepted when it was imported, and the way to the Worker that calls it.
function bundlePanel(membership) {
  const license = typeof membership.license === 'string' && membership.license !== ''
    ? `<p class="section-note" data-library-origin-license>${escapeHtml(membership.license)}</p>`
    : '';
  return `<section class="panel library-origin" aria-label="Library origin">
  <p class="library-origin-title">Included in ${escapeHtml(membership.packageName ?? '')} · Version ${escapeHtml(membership.packageVersion)}</p>
  ${license}
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-open-worker="${escapeHtml(membership.parentWorkerId)}">Open parent Worker</button>
  </div>
</section>`;
}

function originPanel(detail) {
  const origin = detail?.libraryOrigin;
  if (origin && typeof origin.parentWorkerId === 'string') return bundlePanel(origin);
  const pack = detail?.signedPackOrigin;
  if (origin && typeof origin.packageId === 'string' && pack && typeof pack.packageId === 'string') {
    return packPanel(detail, origin, pack);
  }
  if (!origin || typeof origin.packageId !== 'string') return '';
  return installPanel(detail, origin);
}

// `call` answers the account status that decides whether a pack's listing can be viewed.
export function registerLibraryOrigin(call) {
  askAccountStatus = call;
}

// The origin comes first on the Task tab, before the tasks it calls and its readiness.
registerTaskPanel('task', { id: 'library-origin', order: 80, render: originPanel });

onControl('data-library-origin', (control) => {
  navigate('marketplace', {
    view: 'mine',
    release: {
      packageId: control.dataset.libraryOrigin,
      version: Number(control.dataset.version),
      installedWorkerId: control.dataset.worker,
      installedVersion: Number(control.dataset.installedVersion),
    },
  });
});

onControl('data-marketplace-pack', (control) => {
  const { marketplacePack, version, release, name } = control.dataset;
  navigate('marketplace', {
    view: 'hosted',
    marketplaceRelease: { id: release, releaseId: release, packageId: marketplacePack, version: Number(version), name },
  });
});

onControl('data-marketplace-update', (control) => {
  navigate('marketplace', { view: 'hosted', marketplaceUpdateWorkerId: control.dataset.marketplaceUpdate });
});
