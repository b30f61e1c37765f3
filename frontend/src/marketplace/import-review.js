// The page of a signed import (a session of marketplace-import.js): choosing a
// downloaded task, the verified review of its task or pack with the licence consent, the
// safety box, the import button, and the imported pack's tasks. Drawn into a host
// element; one delegated listener per event kind; open disclosures stay open across
// redraws.

import { escapeHtml, formatDate } from '../format.js';
import {
  marketplaceActionReview,
  marketplaceDraftBilling,
  marketplaceInstallationReview,
  marketplaceWebsiteReview,
  marketplaceWorkflowCounts,
  marketplaceWorkflowPreview,
} from './marketplace-actions.js';
import { marketplaceEvidenceSummary } from './marketplace-evidence.js';
import { renderLibraryBundle, setupLabel } from '../library/release-detail.js';
import { marketplaceImportSession } from './marketplace-import.js';
import { updateComparison } from './release-comparisons.js';

function section(title, body) {
  return `<section class="release-section"><h3 class="subsection-title">${escapeHtml(title)}</h3>${body}</section>`;
}

function list(items) {
  return `<ul class="plain-list">${items.map((item) => `<li>${escapeHtml(item)}</li>`).join('')}</ul>`;
}

function setupLine(requirements) {
  return (requirements ?? []).map(setupLabel).join(' · ');
}

// The review of one task, as the download's signed scope allows it.
function taskReview(review, scope, prefix) {
  const parts = [marketplaceDraftBilling(review)];
  const abilities = review.scope?.abilities ?? [];
  parts.push(section('What this task can do', abilities.length ? list(abilities) : '<p class="section-note">Nothing beyond processing on this device.</p>'));
  parts.push(section('Websites', marketplaceWebsiteReview(scope)));
  if (review.setupNotes) parts.push(section('Installation notes', `<p>${escapeHtml(review.setupNotes)}</p>`));
  if (review.bundledWorkers?.length) parts.push(renderLibraryBundle(review.bundledWorkers));
  if (review.reusableInterface) {
    const inputs = (review.reusableInterface.inputs ?? []).map((port) => port.label ?? port.name);
    parts.push(section('Reusable inputs', inputs.length ? list(inputs) : '<p class="section-note">This task takes no inputs.</p>'));
  }
  parts.push(section('Actions', marketplaceActionReview(review.steps ?? [], { disclosurePrefix: prefix })));
  const evidence = marketplaceEvidenceSummary(review.evidence, true, formatDate);
  parts.push(section('Creator’s run evidence', `<p><strong>${escapeHtml(evidence.headline)}</strong></p><p class="section-note">${escapeHtml(evidence.detail)}</p>`));
  const setup = setupLine(review.setupRequirements);
  if (setup) parts.push(section('What you’ll connect', `<p>${escapeHtml(setup)}</p>`));
  if (review.releaseNotes) parts.push(section('Release notes', `<p>${escapeHtml(review.releaseNotes)}</p>`));
  return parts.join('');
}

function packMembers(members) {
  const items = members.map(
    (member) => `<li class="import-pack-member">
  <p><strong>${escapeHtml(member.position)}. ${escapeHtml(member.name)}</strong> · Version ${escapeHtml(member.version)}</p>
  <p>${escapeHtml(member.purpose ?? '')}</p>
  ${setupLine(member.setupRequirements) ? `<p class="section-note">Setup · ${escapeHtml(setupLine(member.setupRequirements))}</p>` : ''}
  <details data-import-disclosure="member-${escapeHtml(member.position)}"><summary>Review task ${escapeHtml(member.position)}</summary>${taskReview(member, member.signedScope, `member-${member.position}`)}</details>
</li>`,
  );
  // The whole pack at a glance before its tasks, which stay folded.
  const preview = marketplaceWorkflowPreview(marketplaceWorkflowCounts(members, { pack: true }));
  return `${preview}${section(`${members.length} tasks in this pack`, `<ol class="plain-list import-pack-members">${items.join('')}</ol>`)}`;
}

function safetyBox(review) {
  const installed = review.existingInstallation;
  if (installed) {
    return `<aside class="import-safety"><h3 class="subsection-title">Already installed</h3><p>Open “${escapeHtml(installed.name)}” to see your settings and run history for version ${escapeHtml(review.release.version)}.</p></aside>`;
  }
  const text = review.packMembers
    ? 'Missing tasks will be added as manual drafts. Existing copies keep their settings and history.'
    : 'A new task starts as a manual draft. You can review its setup before the first run.';
  return `<aside class="import-safety"><h3 class="subsection-title">You choose when it runs</h3><p>${text}</p></aside>`;
}

function mainLabel(state, review) {
  if (state.phase === 'importing') return review.existingInstallation ? 'Opening…' : 'Importing…';
  if (review.packMembers) return 'Add pack to Tasks';
  if (review.existingInstallation) return 'Open installed task';
  if (review.upgrade) return `Try version ${review.release.version} as a draft`;
  return 'Import as a draft';
}

// `compared` ({installed, release} of the hosted update review) puts the update's
// comparison, with what it changes in the task and on the installed copy, before the
// review; the installation review then belongs to it.
function verifiedReview(state, review, compared) {
  const busy = state.phase === 'importing';
  // A single task gets the same whole-workflow preview as a pack, from its verified plan,
  // before its steps.
  const body = review.packMembers
    ? packMembers(review.packMembers)
    : `${marketplaceWorkflowPreview(marketplaceWorkflowCounts([review.review ?? {}]))}${taskReview(review.review ?? {}, review.release.scope, 'steps')}`;
  const ready = state.licenseAccepted && !busy;
  let update = '';
  if (compared && review.upgrade && review.packMembers) {
    update = updateComparison(compared.installed, compared.release, true, { contents: review.upgrade.packContents });
  } else if (compared && review.upgrade) {
    update = updateComparison(compared.installed, compared.release, false, { upgrade: review.upgrade.review, installationReview: review.installationReview });
  }
  return `<section class="import-verified" aria-labelledby="import-verified-title">
  <h3 class="subsection-title" id="import-verified-title">Signature and contents verified</h3>
  <p class="section-note">Version ${escapeHtml(review.release.version)} · The signing key is trusted by this Tovik build. Review the task and its license before continuing.</p>
</section>
${update}
${body}
${section('License', `<pre class="import-license">${escapeHtml(review.release.license ?? '')}</pre>
<label class="import-consent"><input type="checkbox" data-import-license${state.licenseAccepted ? ' checked' : ''}${busy ? ' disabled' : ''}> I have read and accept this release’s license.</label>`)}
${review.packMembers || update ? '' : marketplaceInstallationReview(review.installationReview)}
${safetyBox(review)}
<div class="section-actions import-actions">
  <button type="button" class="btn btn-primary" data-import-action="install"${ready ? '' : ' disabled'}>${escapeHtml(mainLabel(state, review))}</button>
  ${state.phase === 'retry' ? '<button type="button" class="btn btn-secondary" data-import-action="refresh">Refresh review</button>' : ''}
</div>`;
}

function filePicker(state) {
  if (!state.fromFile) {
    if (state.phase === 'error') {
      return `<div class="import-file"><h3 class="subsection-title">Download verification failed</h3><button type="button" class="btn btn-secondary" data-import-action="reverify">Retry verification</button></div>`;
    }
    return '';
  }
  const chosen = state.fileName !== null;
  return `<div class="import-file">
  <h3 class="subsection-title">Choose a downloaded task</h3>
  <p class="section-note">Use the signed package supplied by the marketplace. Private task exports are for creator review.</p>
  <label class="pack-file import-choose">${chosen ? 'Choose another file' : 'Choose file'} <input type="file" accept=".json,application/json" data-import-file${state.phase === 'importing' ? ' disabled' : ''}></label>
</div>`;
}

function importedPack(result) {
  const tasks = result.pack.tasks.map(
    (task) =>
      `<li><button type="button" class="link-button" data-import-open="${escapeHtml(task.workerId)}">${escapeHtml(task.name)}</button> · Version ${escapeHtml(task.version)} · ${task.alreadyInstalled ? 'Already in Tasks' : 'New manual draft'}</li>`,
  );
  return `<section class="import-complete"><h3 class="subsection-title">${escapeHtml(result.pack.name)}</h3>
  <p>Your pack is ready. Choose a task to review its setup or run it.</p><ul class="plain-list">${tasks.join('')}</ul></section>`;
}

export function renderImportReview(state, { hosted = false, backLabel = '← Your library', compared = null } = {}) {
  const busy = state.phase === 'importing';
  const reviewing = Boolean(state.review) || hosted;
  const intro = reviewing
    ? `<h2 class="section-title" id="import-title">Review your download</h2>${state.fileName ? `<p class="section-note">${escapeHtml(state.fileName)}</p>` : ''}`
    : '<h2 class="section-title" id="import-title">Bring a task into Tovik.</h2><p class="section-note">Choose a signed download, review what it does, and connect your own accounts after import.</p>';
  let body = '';
  if (state.phase === 'complete' && state.result?.pack) body = importedPack(state.result);
  else {
    body = filePicker(state);
    if (state.phase === 'checking') body += '<p role="status">Checking this download…</p><p class="section-note">Verifying signature, license and task compatibility.</p>';
    if (busy) body += '<p role="status">Saving the reviewed task and its receipt…</p>';
    if (state.error) body += `<p class="form-error" role="alert">${escapeHtml(state.error)}</p>`;
    if (state.review && state.phase !== 'checking') body += verifiedReview(state, state.review, compared);
  }
  return `<article class="release-detail marketplace-import" data-import-phase="${escapeHtml(state.phase)}" aria-labelledby="import-title">
  <button type="button" class="btn btn-link" data-import-action="back"${busy ? ' disabled' : ''}>${escapeHtml(backLabel)}</button>
  <header class="release-head"><p class="eyebrow">Marketplace download</p>${intro}</header>
  ${body}
</article>`;
}

// Mounts an import review into `host`. `onClose()` leaves it; `onOpenTask(workerId,
// message)` opens an imported task with the notice to show; `update` (the session's) with
// `compared` ({installed, release}) reviews the download as the update of an installed
// task. Answers the session.
export function mountImportReview(host, { call, download = null, update = null, compared = null, hosted = false, backLabel, onClose, onOpenTask }) {
  const open = new Set();
  const draw = (state) => {
    host.querySelectorAll('details[data-import-disclosure]').forEach((details) => {
      if (details.open) open.add(details.dataset.importDisclosure);
      else open.delete(details.dataset.importDisclosure);
    });
    const focused = document.activeElement instanceof Element && host.contains(document.activeElement)
      ? document.activeElement.dataset.importAction ?? (document.activeElement.matches('[data-import-license]') ? 'license' : null)
      : null;
    host.innerHTML = renderImportReview(state, { hosted, backLabel, compared });
    host.querySelectorAll('details[data-import-disclosure]').forEach((details) => {
      if (open.has(details.dataset.importDisclosure)) details.open = true;
    });
    if (focused === 'license') host.querySelector('[data-import-license]')?.focus();
    else if (focused) host.querySelector(`[data-import-action="${focused}"]`)?.focus();
    if (state.phase === 'complete' && state.result && !state.result.pack) {
      const version = state.review?.release?.version;
      const message = state.result.alreadyImported
        ? `Opened your existing task for version ${version}.`
        : `Version ${version} added as a manual draft.`;
      onOpenTask?.(state.result.detail?.worker?.id, message);
    }
  };
  const session = marketplaceImportSession(call, draw, { download, update });
  host.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target.closest('button') : null;
    if (!target || !host.contains(target) || target.disabled) return;
    const action = target.dataset.importAction;
    if (action === 'install') session.install();
    else if (action === 'refresh') session.refreshReview();
    else if (action === 'reverify') session.reviewDownload();
    else if (action === 'back') {
      if (session.cancel()) onClose?.();
    } else if (target.dataset.importOpen) onOpenTask?.(target.dataset.importOpen, null);
  });
  host.addEventListener('change', (event) => {
    const target = event.target;
    if (target.matches?.('[data-import-license]')) session.acceptLicense(target.checked);
    else if (target.matches?.('[data-import-file]') && target.files?.[0]) session.select(target.files[0]);
  });
  draw(session.state);
  if (download) session.reviewDownload();
  return session;
}
