// The creator workspace (`creator` view of the marketplace page): the public profile and
// terms, the saved versions that can be submitted, saved submissions and releases; one
// version's destination, licence and price; the review of the exact request; the receipt.
// State lives in the session.

import { escapeHtml, formatDate } from '../format.js';
import { latestPrivateEntries } from '../library/library-entries.js';
import { marketplaceActionReview } from './marketplace-actions.js';
import { creatorListingChoices, marketplaceCreatorSession, profileReady, termsDraft } from './marketplace-creator.js';
import { delegate, morePager, pendingRequests, redraw, workspaceHead, workspaceLines } from './workspace-frame.js';
import { creatorReleaseStatus } from './workspace-words.js';

const busyLines = {
  loading: 'Loading your creator workspace…',
  setup: 'Saving your creator profile…',
  local_review: 'Checking the local task version…',
  listing_terms: 'Loading the latest license and price…',
  preparing: 'Preparing the exact release review…',
  submitting: 'Submitting your reviewed release…',
  checking: 'Checking for the original submission receipt…',
};

function priceText(cents) {
  return cents ? `USD ${(cents / 100).toFixed(2)}` : 'Free';
}

function profile(state) {
  const { workspace, setup } = state;
  const ready = profileReady(workspace);
  return `<details class="home-section creator-profile" ${ready ? '' : 'open'}><summary>${
    ready
      ? `${escapeHtml(workspace.account.displayName)} <span class="section-note">Creator terms accepted · Edit public profile</span>`
      : 'Set up your creator profile <span class="section-note">Choose your public name and review the publishing terms</span>'
  }</summary><div class="creator-profile-body">
    <label>Public creator name <input type="text" class="input" maxlength="100" value="${escapeHtml(setup.name)}" data-creator-name></label>
    <h3>Creator terms</h3><div class="workspace-text creator-terms">${escapeHtml(workspace.policy.creatorPolicy)}</div>
    <label class="workspace-check"><input type="checkbox" data-creator-accept ${setup.accepted ? 'checked' : ''}> I have read and accept these creator terms.</label>
    <button type="button" class="btn btn-primary" data-creator-save-setup ${state.busy ? 'disabled' : ''}>${
      state.busy === 'setup' ? 'Saving…' : ready ? 'Save creator profile' : 'Save profile and accept terms'
    }</button></div></details>`;
}

function sources(state, entries) {
  const ready = profileReady(state.workspace);
  const choices = entries
    .map((entry) => `<option value="${escapeHtml(entry.id)}|${escapeHtml(entry.version)}">${escapeHtml(entry.name)} · Version ${escapeHtml(entry.version)}</option>`)
    .join('');
  return `<section class="home-section"><h2>Submit a library release</h2>
    <p class="section-note">Start with an exact saved version. You’ll review the license and portable content before anything is uploaded.</p>
    ${
      entries.length
        ? `<label>Saved version <select class="input" data-creator-source>${choices}</select></label>
      <button type="button" class="btn btn-primary" data-creator-open-source ${ready && !state.busy ? '' : 'disabled'}>Prepare submission</button>
      ${ready ? '' : '<p class="section-note">Complete creator setup to continue.</p>'}`
        : '<p>Add an existing task to Your library first, then return here to prepare its marketplace release.</p>'
    }</section>`;
}

function releases(workspace) {
  const list = workspace.releases ?? [];
  const items = list
    .map((release) => {
      const held = release.status === 'approved' && release.distributionHeld === true;
      return `<li><strong>${escapeHtml(release.name ?? 'Your task')}</strong> <span>Version ${escapeHtml(release.version ?? '')}</span>
      <span class="workspace-date">${escapeHtml(release.createdAt ? formatDate(release.createdAt) : '')}</span>
      <span>${held ? 'Distribution on hold' : escapeHtml(creatorReleaseStatus(release.status))}</span>
      ${held ? '<p class="section-note">Review the task, license, and public creator name for local file references or credentials. Submit a corrected version to make it available again.</p>' : ''}
      ${release.releaseNotes ? `<p>${escapeHtml(release.releaseNotes)}</p>` : ''}
      ${release.feedback ? `<details><summary>Review feedback</summary><p>${escapeHtml(release.feedback)}</p></details>` : ''}</li>`;
    })
    .join('');
  return `<section class="home-section"><h2>Your releases <span class="library-count">${list.length} shown</span></h2>
    <p class="section-note">Pending releases stay private. Approved versions can appear in the catalog; rejection feedback explains what needs another revision.</p>
    ${items ? `<ul class="workspace-list">${items}</ul>` : '<h3>No submissions yet</h3><p class="section-note">Your submitted versions and review feedback will appear here.</p>'}
    ${workspace.releaseCursor ? '<button type="button" class="btn btn-secondary" data-creator-more-releases>Load older releases</button>' : ''}</section>`;
}

function dashboard(state, entries) {
  const workspace = state.workspace;
  if (!workspace) {
    if (state.busy) return `<section class="home-section"><h2>Loading your creator workspace…</h2><p class="section-note">Checking your account, terms, and recent submissions.</p></section>`;
    if (state.error)
      return `<section class="home-section"><h2>Connect your marketplace account</h2><p class="section-note">Your private library stays on this device. Sign in before setting up a public creator profile or sharing a task.</p></section>`;
    return `<section class="home-section"><h2>Your workspace could not be loaded</h2><p class="section-note">Refresh to try again.</p></section>`;
  }
  return `${profile(state)}${sources(state, entries)}${pendingRequests({
    title: 'Submissions needing a receipt',
    note: 'A lost response does not mean a submission failed. Check its status, or review and retry the same saved request.',
    records: workspace.requests,
    label: (record) => `${record.name ?? 'Your task'} · Local version ${record.input?.localVersion ?? ''}`,
    retryText: 'Review and retry',
  })}${morePager(Boolean(workspace.requestCursor))}${releases(workspace)}`;
}

const packPolicy = 'tovik-package-pack-v1';
const termNames = { license: 'license', price: 'price' };

// One term that the user and the listing both changed: the two values side by side, each
// with the button that keeps it.
function conflict(state, field) {
  const terms = state.destinationTerms;
  const mine = state.draft[field];
  const fingerprintOnly = field === 'license' && terms?.license == null;
  const shown = (value, latest) => {
    if (field === 'price') return String(value ?? '').trim() ? `USD ${value}` : 'Free';
    if (latest && fingerprintOnly) return 'Full license unavailable';
    return value ? value : 'Empty license';
  };
  const name = termNames[field];
  return `<fieldset class="creator-conflict" data-creator-conflict="${field}"><legend>Choose the ${name} for this release</legend>
    <p class="section-note">${state.revisingListing ? 'Your submission and the latest listing use different values.' : `You and the listing both changed the ${name}.`}</p>
    <div class="creator-conflict-sides">
      <div><h4>Your draft</h4><p class="workspace-text">${escapeHtml(shown(mine, false))}</p>
        <button type="button" class="btn btn-secondary" data-creator-resolve="${field}|mine">Keep my ${name}</button></div>
      <div><h4>Listing version ${escapeHtml(terms?.listing?.version ?? '')}</h4><p class="workspace-text">${escapeHtml(shown(termsDraft(terms)[field], true))}</p>
        <button type="button" class="btn btn-secondary" data-creator-resolve="${field}|latest">${fingerprintOnly ? 'Enter full license' : `Use listing ${name}`}</button></div>
    </div></fieldset>`;
}

function destinationChoice(state) {
  const { draft, frozenInput, revisingListing } = state;
  if (frozenInput) {
    const submitted = (frozenInput.expectedRemoteVersion ?? 0) + 1;
    const label = frozenInput.remotePackageId ? frozenInput.remotePackageId : 'New listing';
    return `<label>Marketplace listing <select class="input" data-creator-destination disabled><option selected>${escapeHtml(label)} · Submitted version ${escapeHtml(submitted)}</option></select></label>`;
  }
  const previous = state.previous?.listing ? { ...state.previous.listing, packageId: state.previous.listing.packageId } : null;
  const isPack = Array.isArray(state.localReview?.packMembers);
  const listings = creatorListingChoices(
    (state.workspace?.releases ?? []).filter((release) => typeof release.policyVersion !== 'string' || (release.policyVersion === packPolicy) === isPack),
    previous,
  );
  // The terms just read may know a newer version of the chosen listing than the releases do.
  const current = state.destinationTerms?.listing;
  if (current?.packageId === draft.target) {
    const known = listings.find((listing) => listing.packageId === current.packageId);
    if (known) known.latestVersion = Math.max(Number(known.latestVersion ?? 0), Number(current.version ?? 0));
    else listings.push({ packageId: current.packageId, name: current.name, version: current.version, latestVersion: current.version });
  }
  const options = listings
    .map(
      (listing) =>
        `<option value="${escapeHtml(listing.packageId)}" ${draft.target === listing.packageId ? 'selected' : ''}>${escapeHtml(listing.name ?? listing.packageId)} · Next version ${escapeHtml(Number(listing.latestVersion ?? listing.version ?? 0) + 1)}</option>`,
    )
    .join('');
  const locked = Boolean(revisingListing) || Boolean(state.busy);
  return `<label>Marketplace listing <select class="input" data-creator-destination ${locked ? 'disabled' : ''}>
      <option value="" ${draft.target === '' ? 'selected' : ''}>Choose a destination</option>
      <option value="new" ${draft.target === 'new' ? 'selected' : ''}>Create a new listing · Version 1</option>${options}</select></label>
    ${state.workspace?.releaseCursor && !revisingListing ? `<button type="button" class="btn btn-secondary" data-creator-more-releases ${state.busy ? 'disabled' : ''}>Load more listings</button>` : ''}`;
}

function priceField(state) {
  if (state.conflicts.includes('price')) return conflict(state, 'price');
  const { draft, frozenInput } = state;
  const account = state.workspace?.account ?? {};
  const sandbox = state.workspace?.policy?.sandboxCheckout === true || account.sandboxCheckout === true;
  if (!sandbox && !String(draft.price ?? '').trim()) return '';
  const note =
    account.sandboxSellerConfigured === false
      ? 'Your creator account needs a sandbox payout destination for a priced release. Ask the marketplace operator to configure it, or leave the price blank to offer this release for free.'
      : sandbox
        ? 'Leave blank for a free release. Priced test offers require a configured seller account.'
        : 'Test checkout is unavailable. Clear the previous price only if you intend to offer this version for free.';
  return `<label>Stripe test price (USD) <input type="text" class="input" maxlength="9" placeholder="Free" value="${escapeHtml(draft.price)}" data-creator-price ${frozenInput ? 'readonly' : ''}></label>
    <p class="section-note">${note}</p>`;
}

function licenseField(state) {
  if (state.conflicts.includes('license')) return conflict(state, 'license');
  return `<label>License text <textarea class="input" maxlength="20000" rows="6" placeholder="Paste the full license for this task." data-creator-license ${state.frozenInput ? 'readonly' : ''}>${escapeHtml(state.draft.license)}</textarea></label>`;
}

function compose(state) {
  const { source, draft, destinationTerms, frozenInput, localReview } = state;
  const limits = state.publishingLimits.length
    ? `<section class="form-error" role="alert" data-creator-limits><h3>This version needs a marketplace feature</h3><ul>${state.publishingLimits.map((limit) => `<li>${escapeHtml(limit)}</li>`).join('')}</ul>
       <button type="button" class="btn btn-secondary" data-creator-recheck>Check availability again</button></section>`
    : '';
  const packPrice =
    Array.isArray(localReview?.packMembers) && localReview.priceMinor > 0
      ? `<p class="section-note" data-creator-pack-price>Private pack price · ${escapeHtml(String(localReview.currency ?? '').toUpperCase())} ${escapeHtml((localReview.priceMinor / 100).toFixed(2))}. Confirm the marketplace price and full license for this release below.</p>`
      : '';
  const blocked = state.busy || state.publishingLimits.length || state.conflicts.length || !profileReady(state.workspace);
  const unreadable = !localReview;
  return `<button type="button" class="btn btn-secondary" data-workspace-back>← Creator workspace</button>
  <section class="home-section"><p>Your library · Version ${escapeHtml(source.version)}</p><h2>${escapeHtml(source.name ?? source.id)}</h2>
    <p class="section-note">${
      state.previous
        ? `Library version ${escapeHtml(state.previous.localVersion)} was submitted to ${escapeHtml(state.previous.listing.name ?? state.previous.listing.packageId)}. Choose where to submit this revision.`
        : 'Choose the listing and license for this version.'
    }</p>
    ${limits}
    ${state.unavailableListing ? `<div class="form-error" data-creator-unavailable><p>The previous listing could not be loaded. ${escapeHtml(state.unavailableListing.message)} Retry it or choose another destination.</p><button type="button" class="btn btn-secondary" data-creator-retry-listing="${escapeHtml(state.unavailableListing.packageId)}" ${state.busy ? 'disabled' : ''}>Retry previous listing</button></div>` : ''}
    ${state.unresolvedRequest ? `<p class="section-note">Library version ${escapeHtml(state.unresolvedRequest.localVersion)} is still waiting for a submission receipt. Check its status to find the original listing, or choose a destination below.</p><button type="button" class="btn btn-secondary" data-request-check="${escapeHtml(state.unresolvedRequest.requestKey)}">Check earlier submission</button>` : ''}
    ${frozenInput ? `<p class="section-note" data-creator-frozen>This version already has a submission request. You can check for its receipt or retry with the same terms.</p><button type="button" class="btn btn-secondary" data-request-check="${escapeHtml(state.frozenRequestKey)}">Check submission status</button>` : ''}
    ${packPrice}
    ${unreadable ? `<button type="button" class="btn btn-secondary" data-creator-retry-source ${state.busy ? 'disabled' : ''}>Retry version check</button>` : ''}
  </section>
  <section class="home-section creator-compose">
    ${destinationChoice(state)}
    ${destinationTerms ? `<p class="section-note" data-creator-terms>Terms from marketplace version ${escapeHtml(destinationTerms.listing.version)}${destinationTerms.license == null ? ' The service supplies only a license fingerprint. Enter the full license for this release.' : ''}</p>
      ${frozenInput ? '' : `<button type="button" class="btn btn-secondary" data-creator-refresh-terms ${state.busy ? 'disabled' : ''}>Refresh listing terms</button>`}` : ''}
    ${priceField(state)}
    ${licenseField(state)}
    <p class="section-note">Each local version keeps one submission per marketplace account. Save a new library version when changing a submitted task, license, or destination.</p>
    ${localReview?.steps ? `<details><summary>Review local actions and evidence</summary>${marketplaceActionReview(localReview.steps, { disclosurePrefix: 'creator' })}</details>` : ''}
    <button type="button" class="btn btn-primary" data-creator-prepare ${blocked || !draft.target || unreadable ? 'disabled' : ''}>Review submission</button>
    ${profileReady(state.workspace) ? '' : '<p class="section-note">Complete creator setup before submitting.</p>'}
  </section>`;
}

// The listing's current license beside the one under review, folded, when the text changes
// and the marketplace sent the earlier text.
function previousLicense(comparison) {
  if (!comparison.licenseChanged || typeof comparison.license !== 'string' || comparison.license === '') return '';
  return `<details class="creator-previous-license" data-creator-previous-license><summary>Read the previous license</summary>
      <pre class="workspace-text">${escapeHtml(comparison.license)}</pre></details>`;
}

function review(state) {
  const prepared = state.prepared;
  const input = prepared.input;
  const comparison = prepared.comparison;
  const nextVersion = (input.expectedRemoteVersion ?? 0) + 1;
  return `<button type="button" class="btn btn-secondary" data-creator-edit>← Submission details</button>
  <section class="home-section" data-creator-review><p>${escapeHtml(prepared.account?.displayName ?? '')} · ${escapeHtml(priceText(input.priceMinor))}</p>
    <h2>${escapeHtml(prepared.localReview?.name ?? state.source.name ?? '')}</h2><p>${escapeHtml(prepared.localReview?.purpose ?? '')}</p>
    <dl class="workspace-facts"><dt>Listing category</dt><dd>${escapeHtml(prepared.localReview?.category ?? '')}</dd>
      <dt>Local version</dt><dd>${escapeHtml(input.localVersion)}</dd>
      <dt>Marketplace destination</dt><dd>${escapeHtml(input.remotePackageId ?? 'New listing')} · Version ${escapeHtml(nextVersion)}</dd></dl>
    ${comparison ? `<h3>Changes from marketplace version ${escapeHtml(comparison.version)}</h3>
      <p>${(comparison.priceMinor ?? null) === (input.priceMinor ?? null) ? `Price stays ${escapeHtml(priceText(input.priceMinor))}.` : `Price changes from ${escapeHtml(priceText(comparison.priceMinor))} to ${escapeHtml(priceText(input.priceMinor))}.`}</p>
      <p>${comparison.licenseChanged ? 'The license text changes in this version.' : 'The license text stays the same.'}</p>${previousLicense(comparison)}` : ''}
    <h3>License included with this release</h3><pre class="workspace-text">${escapeHtml(prepared.request.license)}</pre>
    <details><summary>Exact portable package to upload</summary><pre class="workspace-text">${escapeHtml(prepared.request.packageJson)}</pre></details>
    <h3>Only this reviewed package is shared</h3>
    <p class="section-note">The marketplace receives the portable task, its release notes and test summary, and the license above. Review instructions and examples for personal information before submitting. Website sign-ins, API connections, local files and run history are not uploaded.</p>
    <label class="workspace-check"><input type="checkbox" data-creator-rights ${state.rights ? 'checked' : ''}> I have reviewed this package and have the rights to share it under this license.</label>
    <button type="button" class="btn btn-primary" data-creator-submit ${state.rights && !state.busy ? '' : 'disabled'}>${
      state.busy === 'submitting' ? 'Submitting…' : state.pendingReceiptKey ? 'Retry same submission' : 'Submit for review'
    }</button>
    ${state.pendingReceiptKey ? `<button type="button" class="btn btn-secondary" data-request-check="${escapeHtml(state.pendingReceiptKey)}">Check submission status</button>` : ''}
  </section>`;
}

function receipt(state) {
  const release = state.receipt?.release ?? {};
  return `<section class="home-section" data-creator-receipt><h2>${escapeHtml(release.name ?? 'Your task')} · Version ${escapeHtml(release.version ?? '')}</h2>
    <p>${escapeHtml(creatorReleaseStatus(release.status))}. This receipt records the status when the marketplace received the submission. Open your submissions for current review feedback.</p>
    <p class="section-note">Submitted task copies remain independent of your local task. Existing installations do not update automatically.</p>
    <button type="button" class="btn btn-primary" data-workspace-back>View my submissions</button>
    <h3>Submission receipt</h3><p>Release ${escapeHtml(release.id ?? '')}</p><p class="workspace-digest">${escapeHtml(release.digest ?? '')}</p></section>`;
}

const steps = { dashboard: 'Publish a workflow', compose: 'Prepare your release', review: 'Review before sharing', receipt: 'Submission received' };

function render(state, entries) {
  const selected = state.source
    ? `<p class="section-note" data-creator-selected>Selected ${state.localReview && Array.isArray(state.localReview.packMembers) ? 'pack' : 'task'} · ${escapeHtml(state.source.name ?? state.source.id)} · Version ${escapeHtml(state.source.version)}</p>`
    : '';
  const body = { dashboard: () => dashboard(state, entries), compose: () => compose(state), review: () => review(state), receipt: () => receipt(state) }[state.view]();
  return `<div class="marketplace-workspace" data-workspace="creator">${workspaceHead({
    title: 'Creator workspace',
    step: steps[state.view],
    lead: 'Choose a saved task or pack, review its permissions, and set its license.',
    busyText: state.busy,
    refresh: state.view === 'dashboard' && Boolean(state.workspace),
    leaveDisabled: state.busy === 'submitting',
  })}${selected}${workspaceLines(state, state.busy ? (busyLines[state.busy] ?? 'Working…') : '')}${body}</div>`;
}

export function mountCreatorWorkspace(host, call, { leave }) {
  let entries = [];
  const session = marketplaceCreatorSession(call, (state) => redraw(host, render(state, entries)));
  const draw = () => redraw(host, render(session.state, entries));
  draw();
  const findRecord = (key) => session.state.workspace?.requests.find((record) => record.requestKey === key);
  const openEntry = (id, version) => {
    const entry = entries.find((known) => known.id === id && known.version === Number(version));
    session.open({ id, version: Number(version), name: entry?.name ?? id });
  };
  delegate(host, {
    click: {
      'data-workspace-leave': () => {
        if (session.back()) leave();
      },
      'data-workspace-refresh': () => session.load(session.state.workspace?.account?.accountId),
      'data-workspace-back': () => session.back(),
      'data-marketplace-requests-more': () => session.moreRequests(),
      'data-creator-more-releases': () => session.moreReleases(),
      'data-creator-save-setup': () => session.saveSetup(),
      'data-creator-open-source': () => {
        const [id, version] = (host.querySelector('[data-creator-source]')?.value ?? '').split('|');
        if (id) openEntry(id, version);
      },
      'data-creator-recheck': () => session.recheckPublishing(),
      'data-creator-retry-source': () => session.retrySource(),
      'data-creator-refresh-terms': () => session.retrySource(),
      'data-creator-retry-listing': (target) => session.chooseDestination(target),
      'data-creator-resolve': (value) => {
        const [field, choice] = value.split('|');
        session.resolveTerm(field, choice);
      },
      'data-creator-prepare': () => session.prepare(),
      'data-creator-edit': () => session.edit(),
      'data-creator-submit': () => session.submit(),
      'data-request-check': (key) => session.check(key),
      'data-request-resume': (key) => {
        const record = findRecord(key);
        if (record?.input) {
          const entry = entries.find((known) => known.id === record.input.localPackageId && known.version === record.input.localVersion);
          session.resume({ ...record, name: record.name ?? entry?.name });
        }
      },
    },
    input: {
      'data-creator-name': (value) => session.updateSetup({ name: value }),
      'data-creator-accept': (value) => session.updateSetup({ accepted: value }),
      'data-creator-price': (value) => session.updateDraft({ price: value }),
      'data-creator-license': (value) => session.updateDraft({ license: value }),
      'data-creator-rights': (value) => session.confirmRights(value),
      'data-creator-destination': (value) => session.chooseDestination(value),
    },
  });
  // The saved versions come from the library list; the workspace loads beside it.
  call('list_task_marketplace', {}).then(
    (list) => {
      entries = latestPrivateEntries(Array.isArray(list) ? list : []).filter((entry) => entry.visibility === 'private');
      draw();
    },
    () => {},
  );
  session.load();
  return session;
}
