// Seller message draft cards on a task's Task tab: each draft's destination, grounding,
// current text, sources and versions with their check findings, with "Review and copy",
// editing, regenerating, revising, comparing versions and dismissing or restoring.
// A card host is drawn with the tab and fills itself once it is on the page.

import { errorText } from '../bridge.js';
import { escapeHtml, formatDate } from '../format.js';
import { showNotice } from '../notice.js';
import { navigate, registerTaskPanel } from '../shell.js';
import { renderStructuredText, safeWebUrl } from '../text.js';
import { openSendReview } from './draft-detail.js';
import {
  openDraftEditor,
  openReviseDialog,
  openVersionCompare,
  regenerateDraft,
  versionFindings,
} from './message-draft-editor.js';
import {
  canReviewAndCopy,
  currentVersion,
  groundingWording,
  messageTitle,
  noMessageText,
} from './draft-entries.js';

// One line of the version history; a version that did not pass its checks lists what they
// found, which is why it is not the current one.
function versionLine(version, draft) {
  const origin = String(version.origin ?? '').replaceAll('_', ' ');
  const current = version.id === draft.currentVersionId ? ' · <strong>current</strong>' : '';
  const findings = versionFindings(version);
  return `<li data-draft-version="${escapeHtml(version.id)}">Version ${escapeHtml(version.versionNumber)} · ${escapeHtml(origin)}${current}
    <span class="section-note">${escapeHtml(formatDate(version.createdAt))} · ${escapeHtml(groundingWording(version.validationStatus))}</span>
    ${findings.length ? `<ul class="draft-findings" data-draft-findings>${findings.map((finding) => `<li>${escapeHtml(finding)}</li>`).join('')}</ul>` : ''}</li>`;
}

// One draft's card.
export function messageDraftCard(draft) {
  const version = currentVersion(draft);
  const versions = Array.isArray(draft.versions) ? draft.versions : [];
  const destination = `${draft.destinationLabel || 'this marketplace'}${draft.recipientDisplayName ? ` · ${draft.recipientDisplayName}` : ''}`;
  const listing = safeWebUrl(draft.listingUrl);
  let actions;
  if (draft.dismissed) {
    actions = `<button type="button" class="btn btn-secondary" data-draft-restore="${escapeHtml(draft.id)}">Restore</button>`;
  } else {
    const id = escapeHtml(draft.id);
    actions = `<button type="button" class="btn btn-primary" data-draft-review="${id}"${canReviewAndCopy(draft) ? '' : ' disabled'}>Review and copy</button>
  <button type="button" class="btn btn-secondary" data-draft-edit="${id}">Edit</button>
  <button type="button" class="btn btn-secondary" data-draft-regenerate="${id}">Regenerate</button>
  <button type="button" class="btn btn-secondary" data-draft-dismiss="${id}">Dismiss</button>
  <button type="button" class="btn btn-secondary" data-draft-revise="${id}">Revise with Tovik</button>`;
  }
  const setup = draft.status === 'setup_required'
    ? `<p class="section-note" data-draft-setup>Tovik saved the listing, but message drafting needs an AI connection.</p>
  <button type="button" class="btn btn-secondary" data-draft-ai-settings>Open AI settings</button>`
    : '';
  return `<article class="card message-draft" data-message-draft="${escapeHtml(draft.id)}">
  <p class="eyebrow">${escapeHtml(destination)}</p>
  <h3 class="section-title">${escapeHtml(messageTitle(draft))}</h3>
  <p class="update-status" data-draft-grounding>${escapeHtml(groundingWording(draft.groundingStatus))}</p>
  <div class="update-body" data-draft-body>${renderStructuredText(version ? version.messageBody : noMessageText)}</div>
  <p class="section-note">${escapeHtml(draft.sourceSummary ?? '')} · ${escapeHtml(formatDate(draft.updatedAt))}</p>
  ${listing ? `<a href="${escapeHtml(listing)}" target="_blank" rel="noopener noreferrer" data-draft-listing>Open listing ↗</a>` : ''}
  ${setup}
  <div class="section-actions">${actions}</div>
  <details class="disclose" data-draft-versions><summary>${versions.length} saved versions</summary>
    <div class="disclose-body"><ul class="draft-versions">${versions.map((entry) => versionLine(entry, draft)).join('')}</ul>
    ${versions.length >= 2 ? `<button type="button" class="btn btn-secondary" data-draft-compare="${escapeHtml(draft.id)}">Compare</button>` : ''}</div></details>
  <details class="disclose" data-draft-advanced><summary>Advanced details</summary>
    <pre class="disclose-body">${escapeHtml(JSON.stringify({
      id: draft.id, status: draft.status, grounding: draft.groundingStatus, intent: draft.intent,
      currentVersionId: draft.currentVersionId ?? null, sources: version?.sourceRefs ?? [],
    }, null, 2))}</pre></details>
</article>`;
}

function drawCards(host, drafts, error = null) {
  const cards = drafts.map(messageDraftCard).join('');
  host.innerHTML = drafts.length === 0 && error === null
    ? ''
    : `<section class="message-drafts"><h2 class="section-title">Seller messages</h2>
  ${error === null ? '' : `<p class="form-error" role="alert">${escapeHtml(error)}</p>`}${cards}</section>`;
}

// Registers the seller message cards of the Task tab: each card host that a drawn tab puts
// on the page reads its task's drafts and answers its own controls. `call` (command, args)
// answers the command's value or rejects with its error.
export function registerMessageDraftCards(call) {
  async function load(host) {
    try {
      host.drafts = await call('list_message_drafts', { workerId: host.dataset.messageDrafts });
      drawCards(host, host.drafts);
    } catch (failure) {
      drawCards(host, host.drafts ?? [], errorText(failure));
    }
  }

  async function dismiss(host, id, dismissed) {
    try {
      await call('dismiss_message_draft', { id, dismissed });
      showNotice(dismissed ? 'Draft dismissed.' : 'Draft restored.');
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    }
    await load(host);
  }

  async function regenerate(host, draft, control) {
    control.disabled = true;
    await regenerateDraft(call, draft, { onSaved: () => load(host) });
    control.disabled = false;
  }

  function mount(host) {
    host.dataset.mounted = 'true';
    host.drafts = [];
    host.addEventListener('click', (event) => {
      const control = event.target instanceof Element ? event.target.closest('button') : null;
      if (!control || control.disabled) return;
      const find = (id) => host.drafts.find((draft) => draft.id === id);
      const reload = () => load(host);
      if (control.dataset.draftReview && find(control.dataset.draftReview))
        openSendReview(call, find(control.dataset.draftReview), control);
      else if (control.dataset.draftEdit && find(control.dataset.draftEdit))
        openDraftEditor(call, find(control.dataset.draftEdit), { opener: control, onSaved: reload });
      else if (control.dataset.draftRevise && find(control.dataset.draftRevise))
        openReviseDialog(call, find(control.dataset.draftRevise), { opener: control, onSaved: reload });
      else if (control.dataset.draftRegenerate && find(control.dataset.draftRegenerate))
        regenerate(host, find(control.dataset.draftRegenerate), control);
      else if (control.dataset.draftCompare && find(control.dataset.draftCompare))
        openVersionCompare(call, find(control.dataset.draftCompare), control);
      else if (control.dataset.draftDismiss) dismiss(host, control.dataset.draftDismiss, true);
      else if (control.dataset.draftRestore) dismiss(host, control.dataset.draftRestore, false);
      else if (control.hasAttribute('data-draft-ai-settings')) navigate('settings');
    });
    load(host);
  }

  registerTaskPanel('task', {
    id: 'message-drafts',
    order: 750,
    render: (detail) =>
      detail?.worker?.id ? `<div class="message-drafts-host" data-message-drafts="${escapeHtml(detail.worker.id)}"></div>` : '',
  });

  new MutationObserver(() => {
    for (const host of document.querySelectorAll('[data-message-drafts]:not([data-mounted])')) mount(host);
  }).observe(document.body, { childList: true, subtree: true });
}
