// The marketing task page: on the Task tab of a marketing task, the one next action with
// its status line, the brand profile, the sources and confirmed facts, brand guidance and
// content ideas, the drafts by review state, and the handoffs. The review sheet approves,
// archives or restores the exact version shown; the delivery dialog records a manual
// handoff, schedules a reminder or a post through a ready publishing connection, or
// downloads the approved files. On the Runs tab, a run that carried out a campaign item
// shows that item's visuals. Every command that changes something answers the workspace,
// which the page adopts and redraws from.

import { errorText } from '../bridge.js';
import { confirmDialog, openModal } from '../dialogs.js';
import { escapeHtml, formatDate, scheduleLabel } from '../format.js';
import { showNotice } from '../notice.js';
import { openTask, shownRun, shownTaskData, withKnownRuns } from '../open-task.js';
import { navigate, onControl, openTaskId, redraw, registerTaskPanel, registerTaskTab, state } from '../shell.js';
import { useMarketingWork } from '../runs/run-history.js';
import { registerStoredRefresh } from '../runs/list-refresh.js';
import { taskTemplateKind } from '../task-identity.js';
import { readableAddress } from '../text.js';
import { openArtifactEditor } from './artifact-editor.js';
import { ctaLabel, openCampaignStrategy } from './campaign-strategy.js';
import { campaignsTab, shownCampaign } from './campaigns-tab.js';
import { openDraftDialog, openFormatChooser } from './draft-dialogs.js';
import { openFactDialog } from './fact-dialog.js';
import { openHandoffReminder } from './handoff-reminder-view.js';
import { heldImage, loadMedia, mediaSection, openRunImage, registerMediaSection, shownMedia, showMediaSection } from './media-section.js';
import { occurrenceOfDraft, occurrenceOfRun, runNumber, runOfOccurrence, runVisualAction, runVisuals } from './run-visuals.js';
import {
  artifactOf,
  blockedReason,
  citedSources,
  compareVersions,
  copyRefusal,
  deliveryLine,
  draftState,
  draftTabs,
  formatOf,
  isRejectedVersion,
  nextAction,
  originLabels,
  recoveryLabel,
  retryInput,
  reviewActions,
  runningWork,
  standaloneDrafts,
  stateLabels,
  suggestedFact,
} from './marketing-model.js';

const handoffStates = {
  scheduled: 'Scheduled',
  ready: 'Ready to share',
  needs_review: 'Needs review',
  replaced: 'Replaced',
  completed: 'Finished',
};

// What the page last read of each marketing task: { workspace, formats, handoffs } or
// { failure }, and the draft tab chosen.
const pages = new Map();
const loading = new Set();
let chosenTab = 'review';
let chosenCampaign = null;

function isMarketingTask(detail) {
  return taskTemplateKind(detail?.worker) === 'marketing';
}

function plural(count, word) {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

function header(workspace, busy) {
  const next = nextAction(workspace, { image: heldImage(workspace.workerId) });
  const target = next.target ? ` data-marketing-target="${escapeHtml(next.target)}"` : '';
  // Sources are added in the task's setup, which the task page opens itself.
  const control =
    next.action === 'edit-task'
      ? `data-edit-worker="${escapeHtml(workspace.workerId)}"`
      : `data-marketing-next="${escapeHtml(next.action)}"${target}`;
  return `<div class="marketing-next">
  <div>
    <p class="marketing-status" data-marketing-status>${escapeHtml(next.status)}</p>
    <p class="section-note" data-marketing-hint>${escapeHtml(next.hint)}</p>
  </div>
  <button type="button" class="btn btn-primary" ${control}${busy ? ' disabled' : ''}>${escapeHtml(next.label)}</button>
</div>`;
}

// While marketing work runs, what Tovik is doing; after a failed start, its error.
function busyLine(shown) {
  if (shown.running) return `<p class="marketing-busy" role="status" data-marketing-busy>Tovik is ${escapeHtml(shown.running)}…</p>`;
  if (shown.startFailure) return `<p class="form-error" role="alert" data-marketing-start-error>${escapeHtml(shown.startFailure)}</p>`;
  return '';
}

function profileSection(workspace) {
  const profile = workspace.profile;
  const context = profile?.brandContext ?? {};
  const name = context.brandName || profile?.businessName || 'Campaign context';
  const traits = (context.voiceTraits ?? []).slice(0, 3);
  const row = (label, value) =>
    `<div><dt>${escapeHtml(label)}</dt><dd>${escapeHtml(value || 'Not set')}</dd></div>`;
  return `<section class="marketing-block" aria-labelledby="marketing-brand-title">
  <h3 class="section-title" id="marketing-brand-title">Brand and strategy</h3>
  <p><strong>${escapeHtml(name)}</strong>${traits.length ? ` <span class="section-note">${escapeHtml(traits.join(' · '))}</span>` : ''}</p>
  <dl class="marketing-facts-list">${row('Brand', context.brandName)}${row('Audience', profile?.audience)}${row('Goal', profile?.goal)}${row('Market fit', context.marketFit)}${row('Competitors', (context.competitors ?? []).join(', '))}${row('Call to action', campaignCta(workspace))}</dl>
  <div class="section-actions"><button type="button" class="btn btn-secondary" data-campaign-strategy="">Edit brand and strategy</button></div>
</section>`;
}

function campaignCta(workspace) {
  const campaign = shownCampaign(workspace.campaigns, chosenCampaign);
  return campaign ? ctaLabel(campaign) : '';
}

function sourcesSection(workspace) {
  const sources = workspace.sources ?? [];
  const rows = sources.length
    ? sources
        .map((source) => {
          const website = source.sourceType === 'website';
          const name = website && source.url ? readableAddress(source.url) : source.label;
          // Only a website is read; a description is what the person wrote, and says so.
          let state = 'Your description';
          if (website) state = source.currentVersionId ? `Read · version ${source.version ?? 1}` : 'Not read yet';
          // A page Tovik has never read is read for the first time, not again.
          const refresh =
            source.sourceType === 'website'
              ? `<button type="button" class="btn btn-secondary" data-marketing-refresh="${escapeHtml(source.id)}">${source.currentVersionId ? 'Read again' : 'Read now'}</button>`
              : '';
          return `<li class="list-row"><span>${escapeHtml(name)}</span><span class="section-note">${escapeHtml(state)}</span>${refresh}</li>`;
        })
        .join('')
    : '<li class="list-row section-note">No sources yet</li>';
  const facts = (workspace.confirmedFacts ?? []).filter((fact) => !fact.revokedAt);
  const factRows = facts.length
    ? facts
        .map(
          (fact) =>
            `<li class="list-row"><span>${escapeHtml(fact.statement)}</span><button type="button" class="btn btn-quiet" data-marketing-revoke="${escapeHtml(fact.id)}">Withdraw</button></li>`,
        )
        .join('')
    : '<li class="list-row section-note">No confirmed facts yet</li>';
  return `<section class="marketing-block" aria-labelledby="marketing-sources-title">
  <h3 class="section-title" id="marketing-sources-title">Sources and facts</h3>
  <ul class="list" data-marketing-sources>${rows}</ul>
  <h4 class="marketing-subtitle">Confirmed facts</h4>
  <ul class="list" data-marketing-facts>${factRows}</ul>
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-edit-worker="${escapeHtml(workspace.workerId)}">Add a source</button>
    <button type="button" class="btn btn-secondary" data-marketing-add-fact>Confirm a fact</button>
  </div>
</section>`;
}

function artifactTitle(artifact) {
  if (artifact.artifactType === 'content_plan') return artifact.content?.plan_title || 'Content ideas';
  return artifact.content?.brand_name || 'Brand guidance';
}

function artifactsSection(workspace) {
  const cards = ['brand_brief', 'content_plan']
    .map((type) => artifactOf(workspace, type))
    .filter(Boolean)
    .map((artifact) => {
      const state = blockedReason(artifact) ? 'changes' : artifact.status === 'approved' ? 'approved' : 'review';
      return `<li class="list-row"><span>${escapeHtml(artifactTitle(artifact))}</span><span class="section-note">${escapeHtml(stateLabels[state])}</span><button type="button" class="btn btn-secondary" data-marketing-open-artifact="${escapeHtml(artifact.id)}">Open</button></li>`;
    });
  if (!cards.length) return '';
  return `<section class="marketing-block" aria-labelledby="marketing-guidance-title">
  <h3 class="section-title" id="marketing-guidance-title">Brand guidance and content ideas</h3>
  <ul class="list">${cards.join('')}</ul>
</section>`;
}

function draftsSection(workspace, formats) {
  const drafts = standaloneDrafts(workspace);
  const counts = Object.fromEntries(draftTabs.map(([id]) => [id, 0]));
  for (const draft of drafts) counts[draftState(draft)] += 1;
  const tabs = draftTabs
    .map(
      ([id, label]) =>
        `<button type="button" role="tab" class="tab" id="marketing-tab-${id}" aria-selected="${id === chosenTab}" aria-controls="marketing-drafts-list" tabindex="${id === chosenTab ? 0 : -1}" data-marketing-tab="${id}">${escapeHtml(label)} <span class="count">${counts[id]}</span></button>`,
    )
    .join('');
  const shown = drafts.filter((draft) => draftState(draft) === chosenTab);
  const rows = shown.length
    ? shown
        .map(
          (draft) =>
            `<li class="list-row"><span><strong>${escapeHtml(draft.title || 'Draft')}</strong> <span class="section-note">${escapeHtml(formatOf(formats, draft.format).label)}</span></span><button type="button" class="btn btn-secondary" data-marketing-open-draft="${escapeHtml(draft.id)}">Open</button></li>`,
        )
        .join('')
    : '<li class="list-row section-note">Nothing here</li>';
  return `<section class="marketing-block" aria-labelledby="marketing-drafts-title">
  <h3 class="section-title" id="marketing-drafts-title">Drafts</h3>
  <div role="tablist" class="tabs" aria-labelledby="marketing-drafts-title" data-marketing-tabs>${tabs}</div>
  <ul class="list" id="marketing-drafts-list" role="tabpanel" aria-labelledby="marketing-tab-${chosenTab}">${rows}</ul>
</section>`;
}

function handoffsSection(workerId, handoffs) {
  const mine = (handoffs ?? []).filter((handoff) => handoff.workerId === workerId);
  if (!mine.length) return '';
  const rows = mine
    .map((handoff) => {
      // The reminder's own dialog copies, downloads, finishes and moves it.
      const open = `<button type="button" class="btn btn-secondary" data-marketing-open-handoff="${escapeHtml(handoff.id)}">Open</button>`;
      return `<li class="list-row"><span>${escapeHtml(handoff.title)}</span><span class="section-note">${escapeHtml(handoffStates[handoff.status] ?? handoff.status)} · ${escapeHtml(formatDate(handoff.scheduledFor))}</span>${open}</li>`;
    })
    .join('');
  return `<section class="marketing-block" aria-labelledby="marketing-handoffs-title">
  <h3 class="section-title" id="marketing-handoffs-title">Handoffs</h3>
  <ul class="list" data-marketing-handoffs>${rows}</ul>
</section>`;
}

// What the page holds of task `workerId`; when nothing yet, the read starts and the task
// is drawn again once it ends. What was read for an earlier opening of the task is shown
// while it is read again: runs and other processes may have moved its work on since (its
// next action above all), so each opening reads it afresh and draws the task again when it
// changed; redraws within one opening reuse what was read.
function heldPage(workerId) {
  const shown = pages.get(workerId);
  if (!shown || shown.openedAt !== state.navigationRevision) queueMicrotask(() => loadPage(workerId));
  return shown;
}

function marketingPanel(detail) {
  if (!isMarketingTask(detail)) return '';
  const workerId = detail.worker.id;
  const shown = heldPage(workerId);
  if (!shown) {
    return `<section class="panel marketing-page" data-marketing-page aria-labelledby="marketing-title" aria-busy="true">
  <h2 class="section-title" id="marketing-title">Marketing</h2>
  <p class="section-note">Reading your marketing work…</p>
</section>`;
  }
  if (shown.failure) {
    return `<section class="panel marketing-page" data-marketing-page aria-labelledby="marketing-title">
  <h2 class="section-title" id="marketing-title">Marketing</h2>
  <p class="form-error" role="alert" data-marketing-error>${escapeHtml(shown.failure)}</p>
  <div class="section-actions"><button type="button" class="btn btn-secondary" data-marketing-reload="${escapeHtml(workerId)}">Read again</button></div>
</section>`;
  }
  const { workspace, formats, handoffs } = shown;
  return `<section class="panel marketing-page" data-marketing-page aria-labelledby="marketing-title">
  <h2 class="section-title" id="marketing-title">Marketing</h2>
  ${header(workspace, shown.busy)}
  ${busyLine(shown)}
  ${profileSection(workspace)}
  ${sourcesSection(workspace)}
  ${artifactsSection(workspace)}
  ${draftsSection(workspace, formats)}
  ${handoffsSection(workerId, handoffs)}
</section>`;
}

// On the Runs tab, the visuals of the campaign item that the shown run carried out.
function runVisualsPanel(detail) {
  if (!isMarketingTask(detail)) return '';
  const shown = heldPage(detail.worker.id);
  if (!shown) return '';
  const occurrence = shown.workspace ? occurrenceOfRun(shown.workspace, shownRun(detail)) : null;
  if (!occurrence) return '';
  return `<section class="panel marketing-page" data-marketing-run="${escapeHtml(occurrence.id)}">${runVisuals(shown.workspace, occurrence)}</section>`;
}

// The Campaigns tab of a marketing task, from the same reads as the Task tab's page.
function campaignsPanel(detail) {
  const workerId = detail.worker.id;
  const shown = heldPage(workerId);
  if (!shown) {
    return '<section class="panel marketing-page" aria-busy="true"><p class="section-note">Reading your marketing work…</p></section>';
  }
  if (shown.failure) {
    return `<section class="panel marketing-page"><p class="form-error" role="alert">${escapeHtml(shown.failure)}</p>
  <div class="section-actions"><button type="button" class="btn btn-secondary" data-marketing-reload="${escapeHtml(workerId)}">Read again</button></div></section>`;
  }
  if (state.routeOptions.marketingReview) queueMicrotask(() => takeMarketingReview(workerId));
  return campaignsTab(detail, shown.workspace, shown.formats, chosenCampaign, { profileSection, mediaSection });
}

// The update sheet sends a marketing outcome here with `marketingReview` ({ entityType,
// id }) among the route options: once the task's work is read, the review sheet of that
// exact artifact or draft opens, or the page says it could not be found.
function takeMarketingReview(workerId) {
  const wanted = state.routeOptions.marketingReview;
  if (!wanted || openTaskId() !== workerId) return;
  delete state.routeOptions.marketingReview;
  if (!findItem(shownWorkspace(workerId), wanted.entityType, wanted.id)) {
    showNotice('The exact saved marketing version could not be opened.', 'error');
    return;
  }
  openReview(wanted.entityType, wanted.id, workerId, null);
}

let callCommand = null;

// Reads the workspace, the formats and the handoffs of the task and draws the page again
// while it still shows that task.
async function loadPage(workerId) {
  if (loading.has(workerId)) return;
  loading.add(workerId);
  const openedAt = state.navigationRevision;
  const held = pages.get(workerId);
  const before = held?.workspace ? JSON.stringify([held.workspace, held.formats, held.handoffs]) + shownMedia(workerId) : null;
  try {
    // The media of the task are read with the workspace, so a video job still being
    // prepared is checked again whichever tab the task opens on.
    const [workspace, formats, handoffs] = await Promise.all([
      callCommand('get_marketing_workspace', { workerId }),
      callCommand('list_marketing_formats', {}),
      callCommand('list_marketing_handoffs', {}),
      loadMedia(workerId),
    ]);
    pages.set(workerId, { workspace, formats, handoffs, openedAt });
  } catch (failure) {
    pages.set(workerId, { failure: errorText(failure), openedAt });
  } finally {
    loading.delete(workerId);
  }
  // A read again for a new opening that found what is shown draws nothing.
  const now = pages.get(workerId);
  if (before !== null && now.workspace && JSON.stringify([now.workspace, now.formats, now.handoffs]) + shownMedia(workerId) === before) return;
  redrawTask(workerId);
}

function redrawTask(workerId, focusSelector) {
  const data = shownTaskData();
  if (!data || openTaskId() !== workerId) return;
  redraw(data);
  if (focusSelector) document.querySelector(focusSelector)?.focus();
}

function shownWorkspace(workerId) {
  return pages.get(workerId)?.workspace ?? null;
}

// Reads the task again after a change of its marketing work, whose runs and state may have
// moved on with it (a reviewed image completes the run that waited for it). A failed read
// keeps what the page holds.
async function rereadTask(workerId) {
  let detail;
  try {
    detail = await callCommand('get_worker', { id: workerId });
  } catch {
    return;
  }
  if (openTaskId() === workerId && detail?.worker?.id === workerId) openTask.detail = withKnownRuns(detail);
}

// What the visuals of one campaign run do, in the review sheet or on the Runs tab:
// `drawn()` draws the place they are shown again, `focus` is the control that takes the
// focus back on the page.
function visualHooks(workerId, drawn, focus) {
  return {
    adopt: (workspace) => {
      adopt(workspace);
      drawn();
      redrawTask(workerId, focus);
    },
    notify: showNotice,
    createImage: (occurrenceId, opener) => openRunImage(workerId, occurrenceId, opener, drawn),
    // The run's image is the task's marketing image, reviewed with its preview in Images
    // and video.
    review: () => {
      if (reviewDialog().open) reviewDialog().close();
      showMediaSection(workerId);
      navigate('worker', { id: workerId, tab: 'campaigns' }).then(() =>
        document.querySelector('[data-media-section]')?.scrollIntoView({ block: 'start' }),
      );
    },
  };
}

// Takes the workspace a command answered as the task's page.
function adopt(workspace) {
  const workerId = workspace?.workerId;
  if (!workerId) return;
  const shown = pages.get(workerId) ?? {};
  pages.set(workerId, { ...shown, failure: undefined, workspace });
}

// Forgets what was read, so the next drawing of the task reads it again.
export function forgetMarketingPage(workerId) {
  pages.delete(workerId);
}

// ---- The review sheet --------------------------------------------------------------

const review = { entityType: null, id: null, workerId: null, opener: null };

function reviewDialog() {
  return document.getElementById('marketing-review-dialog');
}

function findItem(workspace, entityType, id) {
  const list = entityType === 'draft' ? workspace?.drafts : workspace?.artifacts;
  return (list ?? []).find((item) => item.id === id) ?? null;
}

function itemState(entityType, item) {
  if (entityType === 'draft') return draftState(item);
  return blockedReason(item) ? 'changes' : item.status === 'approved' ? 'approved' : 'review';
}

function reviewBody(entityType, item) {
  if (entityType === 'draft') {
    const cta = item.callToAction ? `<p class="marketing-cta"><strong>Call to action:</strong> ${escapeHtml(item.callToAction)}</p>` : '';
    return `<div class="marketing-copy" data-marketing-content>${escapeHtml(item.content ?? '').replaceAll('\n', '<br>')}</div>${cta}`;
  }
  const content = item.content ?? {};
  if (item.artifactType === 'content_plan') {
    const ideas = (Array.isArray(content.ideas) ? content.ideas : [])
      .map((idea) => `<li><strong>${escapeHtml(idea?.title || 'Untitled idea')}</strong> ${escapeHtml(idea?.purpose ?? '')}</li>`)
      .join('');
    return `<p data-marketing-content>${escapeHtml(content.strategy || 'Ready for review.')}</p>${ideas ? `<ol>${ideas}</ol>` : ''}`;
  }
  const offers = Array.isArray(content.offers) ? content.offers.join(' · ') : '';
  const facts = Array.isArray(content.approved_facts) ? content.approved_facts.join(' · ') : '';
  return `<p data-marketing-content>${escapeHtml(content.positioning || 'Ready for review.')}</p>${offers ? `<p><strong>What you offer</strong> ${escapeHtml(offers)}</p>` : ''}${facts ? `<p><strong>From your sources</strong> ${escapeHtml(facts)}</p>` : ''}`;
}

function versionHistory(item) {
  const versions = Array.isArray(item.versions) ? item.versions : [];
  if (versions.length < 2) return '';
  const earlier = versions.length - 1;
  const current = versions.find((version) => version.id === item.currentVersionId) ?? null;
  const rows = versions
    .map((version) => {
      const mark = isRejectedVersion(version)
        ? 'Not approvable'
        : version.id === item.approvedVersionId
          ? 'Approved'
          : version.id === item.currentVersionId
            ? 'Showing now'
            : 'Earlier';
      const text = typeof version.content === 'string' && version.id !== current?.id
        ? `<div class="marketing-copy">${escapeHtml(version.content).replaceAll('\n', '<br>')}</div>`
        : '';
      return `<li class="marketing-version">Version ${escapeHtml(version.versionNumber)} · ${escapeHtml(mark)} <span class="section-note">${escapeHtml(originLabels[version.origin] ?? version.origin)} · ${escapeHtml(formatDate(version.createdAt))}</span>
  <details class="marketing-compare" data-marketing-compare="${escapeHtml(version.id)}"><summary>Compare</summary><p class="section-note">${escapeHtml(compareVersions(version, current))}</p>${text}</details></li>`;
    })
    .join('');
  return `<details class="disclose"><summary>${earlier} earlier version${earlier === 1 ? '' : 's'}</summary><ul class="disclose-body">${rows}</ul></details>`;
}

function reviewButton(action, label, primary = false) {
  return `<button type="button" class="btn ${primary ? 'btn-primary' : 'btn-secondary'}" data-marketing-review="${action}">${escapeHtml(label)}</button>`;
}

function reviewButtons(entityType, state) {
  return reviewActions(entityType, state)
    .buttons.map(([action, label], index) => reviewButton(action, label, index === 0))
    .join('');
}

// "More": the sheet's less common actions, and the note on a conservative version.
function moreSection(entityType, state, item) {
  const { more } = reviewActions(entityType, state);
  const current = (item.versions ?? []).find((version) => version.id === item.currentVersionId);
  const conservative = current?.validation?.groundedFallback || item.validation?.groundedFallback
    ? '<p class="section-note" data-marketing-conservative>Tovik kept this version conservative because the generated wording included details that were not in your approved information.</p>'
    : '';
  if (!more.length && !conservative) return '';
  const buttons = more.map(([action, label]) => `<button type="button" class="btn btn-quiet" data-marketing-review="${action}">${escapeHtml(label)}</button>`).join('');
  return `<details class="disclose marketing-more" data-marketing-more><summary>More</summary><div class="disclose-body">${conservative}<div class="section-actions">${buttons}</div></div></details>`;
}

function technicalDetails(item) {
  const details = { id: item.id, status: item.status, version: item.version ?? item.currentVersionId, grounding: item.grounding ?? null, sourceRefs: item.sourceRefs ?? [] };
  return `<details class="disclose"><summary>Technical details</summary><pre class="disclose-body marketing-technical" data-marketing-technical>${escapeHtml(JSON.stringify(details, null, 2))}</pre></details>`;
}

// One button per recovery option of a blocked item's first grounding finding.
function recoveryButtons(item) {
  const options = item.grounding?.findings?.[0]?.recovery;
  const list = Array.isArray(options) ? options : options ? [options] : [];
  return list
    .map((option, index) => {
      const [action, label] = recoveryLabel(option);
      return `<button type="button" class="btn btn-secondary" data-marketing-review="recover-${action}" data-marketing-recovery="${index}">${escapeHtml(label)}</button>`;
    })
    .join('');
}

function drawReview() {
  const dialog = reviewDialog();
  const workspace = shownWorkspace(review.workerId);
  const item = findItem(workspace, review.entityType, review.id);
  if (!item) {
    if (dialog.open) dialog.close();
    return;
  }
  const shown = pages.get(review.workerId);
  const state = itemState(review.entityType, item);
  // A campaign draft is named by its run wherever the sheet speaks of it, and shows the
  // visuals of that run, which are reviewed apart from its copy.
  const occurrence = review.entityType === 'draft' ? occurrenceOfDraft(workspace, item.id) : null;
  const run = occurrence ? `Campaign run ${runNumber(occurrence)}` : '';
  const head =
    review.entityType === 'draft'
      ? `${formatOf(shown?.formats, item.format).label}${run ? ` · ${run}` : ''}`
      : item.artifactType === 'content_plan'
        ? 'Content ideas'
        : 'Brand guidance';
  const title = review.entityType === 'draft' ? item.title || 'Draft' : artifactTitle(item);
  const blocked = blockedReason(item);
  const alert = blocked
    ? `<div class="alert" role="alert" data-marketing-blocked><p>${escapeHtml(blocked)}</p><p>It stays here so you can read it, but it cannot be approved.</p><div class="section-actions">${recoveryButtons(item)}</div></div>`
    : '';
  const cited = citedSources(workspace, item);
  const sourceLine = `${run ? `${run}. ` : ''}${cited.length ? `Written from ${cited.join(', ')}. ` : 'Written using your approved information. '}`;
  const delivery = review.entityType === 'draft' ? deliveryLine(workspace, item, formatDate) : '';
  dialog.innerHTML = `<div class="sheet-form">
  <div class="sheet-head">
    <p class="eyebrow">${escapeHtml(head)}</p>
    <h2 class="sheet-title" id="marketing-review-title">${escapeHtml(title)}</h2>
    <p class="section-note" data-marketing-review-state>${escapeHtml(stateLabels[state])}</p>
  </div>
  <div class="sheet-body">
    ${alert}
    ${reviewBody(review.entityType, item)}
    ${occurrence ? runVisuals(workspace, occurrence) : ''}
    <p class="section-note" data-marketing-source-line>${escapeHtml(sourceLine + delivery)}</p>
    ${versionHistory(item)}
    ${moreSection(review.entityType, state, item)}
    ${technicalDetails(item)}
    <p class="form-error" role="alert" data-marketing-review-error></p>
  </div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-quiet" data-marketing-review="close">Close</button>
    ${reviewButtons(review.entityType, state)}
  </div>
</div>`;
}

function openReview(entityType, id, workerId, opener) {
  Object.assign(review, { entityType, id, workerId, opener });
  drawReview();
  const dialog = reviewDialog();
  if (!dialog.innerHTML) return;
  openModal(dialog, opener);
}

// ---- The delivery dialog ------------------------------------------------------------

const delivery = { draftId: null, workerId: null, requestIds: new Map() };

function deliveryDialog() {
  return document.getElementById('marketing-delivery-dialog');
}

function nextFullHour(now = Date.now()) {
  const date = new Date(now);
  date.setMinutes(0, 0, 0);
  date.setHours(date.getHours() + 1);
  return date.getTime();
}

function localInputValue(ms) {
  const date = new Date(ms);
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

function drawDelivery() {
  const dialog = deliveryDialog();
  const workspace = shownWorkspace(delivery.workerId);
  const draft = findItem(workspace, 'draft', delivery.draftId);
  if (!draft) {
    dialog.innerHTML = `<div class="sheet-form"><div class="sheet-head"><h2 class="sheet-title" id="marketing-delivery-title">Where should this go?</h2></div>
<div class="sheet-body"><p role="alert">That draft is no longer available.</p></div>
<div class="sheet-foot"><button type="button" class="btn btn-secondary" data-marketing-delivery="close">Close</button></div></div>`;
    return;
  }
  const approved = draft.status === 'approved' && draft.approvedVersionId && draft.approvedVersionId === draft.currentVersionId;
  const media = deliveryMedia(workspace, draft);
  const downloadable = approved && media.every((creative) => creative.status === 'approved');
  const files = media.length ? ` and ${plural(media.length, 'media file')}` : '';
  const choice = (value, label, note, enabled, checked) =>
    `<label class="choice"><input type="radio" name="marketing-delivery" value="${escapeHtml(value)}"${enabled ? '' : ' disabled'}${checked ? ' checked' : ''} data-marketing-choice><span><strong>${escapeHtml(label)}</strong> <span class="section-note">${escapeHtml(note)}</span></span></label>`;
  const connectors = (workspace.publication?.connectors ?? [])
    .filter((connector) => (connector.formats ?? []).includes(draft.format))
    .map((connector) => {
      const ready = connector.available ? publishingConnections(workspace, connector.id) : [];
      if (!ready.length) return choice(`connector:${connector.id}`, connector.label, connector.setupMessage || 'A secure connection is required.', false, false);
      return ready
        .map((connection) => choice(`post:${connection.id}`, connection.displayName || connection.accountLabel || connector.label, `${connector.label} · connected`, true, false))
        .join('');
    })
    .join('');
  const time = draft.intendedTime ?? nextFullHour();
  const posts = (workspace.publication?.jobs ?? [])
    .filter((job) => job.draftId === draft.id && (job.status === 'scheduled' || job.status === 'needs_attention'))
    .map(scheduledPostLine)
    .join('');
  dialog.innerHTML = `<form class="sheet-form" novalidate data-marketing-delivery-form>
  <div class="sheet-head"><h2 class="sheet-title" id="marketing-delivery-title">Where should this go?</h2></div>
  <div class="sheet-body">
    ${posts}
    <fieldset class="choices">
      <legend class="section-note">${escapeHtml(draft.title || 'Draft')}</legend>
      ${choice('download', 'Download approved files', downloadable ? `Save copy.txt${files} together in a ZIP.` : 'Approve the draft and its assigned media to download.', downloadable, false)}
      ${choice('manual', 'Record a manual handoff', 'Save your intention to share the draft yourself.', true, !approved)}
      ${choice('remind', 'Remind me to share it', 'Prepare these files at a scheduled time.', approved, approved)}
      ${connectors}
    </fieldset>
    <label class="field" data-marketing-time-field><span>When</span><input type="datetime-local" class="input" value="${escapeHtml(localInputValue(time))}" data-marketing-time></label>
    <p class="section-note" data-marketing-safety><strong data-marketing-safety-title></strong><br><span data-marketing-safety-text></span></p>
    <p class="form-error" role="alert" data-marketing-delivery-error></p>
  </div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-marketing-delivery="close">Cancel</button>
    <button type="submit" class="btn btn-primary" data-marketing-delivery-submit>Save handoff</button>
  </div>
</form>`;
  syncDelivery();
}

// A scheduled post of the draft, or one whose publication failed, with the one thing the
// user can do about it: cancel it, or cancel it and share the approved post by hand.
function scheduledPostLine(job) {
  const failed = job.status === 'needs_attention';
  const where = [job.accountLabel || job.connectionName, formatDate(job.scheduledFor)].filter(Boolean).join(' · ');
  return `<div class="attention-card" data-marketing-post="${escapeHtml(job.status)}">
  <div class="attention-words"><p><strong>${failed ? 'Scheduled post failed' : 'Scheduled post'}</strong> <span class="section-note">${escapeHtml(where)}</span></p>
  ${failed && job.errorMessage ? `<p class="section-note">${escapeHtml(job.errorMessage)}</p>` : ''}</div>
  <button type="button" class="btn btn-secondary" data-marketing-post-action="${failed ? 'manual' : 'cancel'}" data-job-id="${escapeHtml(job.id)}">${failed ? 'Use manually' : 'Cancel scheduled post'}</button>
</div>`;
}

const postActions = {
  cancel: {
    title: 'Cancel this scheduled post?',
    body: 'The approved draft stays available. Tovik will not publish this scheduled copy.',
    confirmLabel: 'Cancel scheduled post',
    done: 'Scheduled post cancelled.',
  },
  manual: {
    title: 'Switch to manual sharing?',
    body: 'Tovik will cancel this failed schedule and keep the exact approved post ready for you to copy or share yourself.',
    confirmLabel: 'Use manually',
    done: 'The failed schedule was cancelled. Nothing was published.',
  },
};

async function scheduledPostAction(control) {
  const action = postActions[control.dataset.marketingPostAction];
  if (!action) return;
  const { title, body, confirmLabel } = action;
  if (!(await confirmDialog({ title, body, confirmLabel, tone: 'danger', opener: control }))) return;
  try {
    adopt(await callCommand('cancel_marketing_publication', { id: control.dataset.jobId }));
  } catch (failure) {
    deliveryDialog().querySelector('[data-marketing-delivery-error]').textContent = errorText(failure);
    return;
  }
  finishDelivery(action.done);
}

// The visuals that go with a draft: those of its most recently updated campaign item.
function deliveryMedia(workspace, draft) {
  return occurrenceOfDraft(workspace, draft.id)?.creatives ?? [];
}

// The ready, enabled connections of destination `providerId` that may publish.
function publishingConnections(workspace, providerId) {
  return (workspace.publication?.connections ?? []).filter(
    (connection) =>
      connection.providerId === providerId &&
      connection.status === 'ready' &&
      connection.enabled === true &&
      (connection.capabilities ?? []).includes('publish'),
  );
}

const submitLabels = { download: 'Download ZIP', manual: 'Save handoff', remind: 'Schedule handoff', post: 'Schedule post' };

// The chosen delivery's kind ('download', 'manual', 'remind' or 'post') and, for a post,
// the connection it goes through.
function chosenDelivery() {
  const value = deliveryDialog().querySelector('[data-marketing-choice]:checked')?.value ?? 'manual';
  const [kind, connectionId = null] = value.split(/:(.*)/s);
  return { kind, connectionId };
}

// The box that says what the chosen delivery does: its title and its sentence.
function safetyNote(kind, media) {
  if (kind === 'download') return ['Included in your download', ['Approved copy', ...media.map((creative) => creative.title || 'Visual')].join(' · ')];
  if (kind === 'post') return ['Exact approved version only', 'One explicit schedule authorizes one publication. Retries use the same idempotency key.'];
  if (kind === 'remind') return ['Local handoff', 'Tovik will remind you to share this exact approved bundle. It will not publish it.'];
  return ['Local handoff', 'Manual handoff only records your plan.'];
}

// The submit label, the time field and the safety note follow the chosen delivery.
function syncDelivery() {
  const dialog = deliveryDialog();
  const { kind } = chosenDelivery();
  const submit = dialog.querySelector('[data-marketing-delivery-submit]');
  if (submit) submit.textContent = submitLabels[kind] ?? 'Save handoff';
  const field = dialog.querySelector('[data-marketing-time-field]');
  if (field) field.hidden = kind !== 'remind' && kind !== 'post';
  const draft = findItem(shownWorkspace(delivery.workerId), 'draft', delivery.draftId);
  const [title, sentence] = safetyNote(kind, draft ? deliveryMedia(shownWorkspace(delivery.workerId), draft) : []);
  const safetyTitle = dialog.querySelector('[data-marketing-safety-title]');
  if (safetyTitle) safetyTitle.textContent = title;
  const safetyText = dialog.querySelector('[data-marketing-safety-text]');
  if (safetyText) safetyText.textContent = sentence;
}

function openDelivery(draftId, workerId, opener) {
  Object.assign(delivery, { draftId, workerId });
  drawDelivery();
  openModal(deliveryDialog(), opener, deliveryDialog().querySelector('[data-marketing-choice]:checked') ?? undefined);
}

async function submitDelivery() {
  const dialog = deliveryDialog();
  const error = dialog.querySelector('[data-marketing-delivery-error]');
  const workspace = shownWorkspace(delivery.workerId);
  const draft = findItem(workspace, 'draft', delivery.draftId);
  if (!draft) return;
  const { kind, connectionId } = chosenDelivery();
  // The exact bundle the user saw: the command refuses it once the copy or a visual changed.
  const versions = {
    draftVersionId: draft.currentVersionId,
    mediaVersionIds: deliveryMedia(workspace, draft).map((creative) => creative.artifactVersionId),
  };
  error.textContent = '';
  let at = NaN;
  if (kind === 'remind' || kind === 'post') {
    const value = dialog.querySelector('[data-marketing-time]')?.value;
    at = value ? new Date(value).getTime() : NaN;
    if (!Number.isFinite(at)) {
      error.textContent = 'Choose a date and time.';
      return;
    }
  }
  try {
    if (kind === 'manual') {
      adopt(await callCommand('update_marketing_draft_delivery', { input: { id: draft.id, intendedDestination: 'Manual handoff', intendedTime: null } }));
      finishDelivery('Handoff saved.');
    } else if (kind === 'post') {
      adopt(await callCommand('schedule_marketing_publication', { input: { draftId: draft.id, connectionId, scheduledFor: at, versions } }));
      finishDelivery('Post scheduled.');
    } else if (kind === 'remind') {
      // One request id per chosen time, so a retried save is recognised.
      const key = `${draft.id}:${at}`;
      if (!delivery.requestIds.has(key)) delivery.requestIds.set(key, crypto.randomUUID());
      adopt(await callCommand('schedule_marketing_handoff', { input: { draftId: draft.id, scheduledFor: at, versions, requestId: delivery.requestIds.get(key) } }));
      pages.get(delivery.workerId).handoffs = await callCommand('list_marketing_handoffs', {});
      finishDelivery('Handoff scheduled. It will appear in Updates when due.');
    } else if (kind === 'download') {
      const saved = await callCommand('export_marketing_handoff', { source: { kind: 'draft', id: draft.id, versions } });
      finishDelivery(`Saved ${saved?.fileName ?? 'the files'} to Downloads.`);
    }
  } catch (failure) {
    error.textContent = errorText(failure);
  }
}

function finishDelivery(message) {
  deliveryDialog().close();
  if (reviewDialog().open) drawReview();
  redrawTask(delivery.workerId);
  showNotice(message);
}

// ---- Starting work and the editors ----------------------------------------------------

// Starts grounded marketing work of `input.kind` and re-reads the page when it ends. A
// draft takes the requested format, else the profile's first, else campaign ideas.
// Rejects with the refusal or the failure, which also stays on the page.
async function generateMarketing(workerId, input, announce = true) {
  const shown = pages.get(workerId);
  if (!shown?.workspace || shown.busy) return;
  const workspace = shown.workspace;
  const request = { workerId, ...input };
  if (request.kind === 'draft') {
    const refusal = copyRefusal(workspace);
    if (refusal) throw new Error(refusal);
    request.format = request.format || workspace.profile?.formats?.[0] || 'campaign_ideas';
  }
  for (const key of Object.keys(request)) if (request[key] === undefined) delete request[key];
  shown.busy = true;
  shown.startFailure = '';
  shown.running = runningWork(request.kind, formatOf(shown.formats, request.format).label);
  redrawTask(workerId);
  let failure = null;
  try {
    await callCommand('start_marketing_action', { input: request });
  } catch (caught) {
    failure = caught;
  }
  pages.delete(workerId);
  await loadPage(workerId);
  if (failure) {
    const now = pages.get(workerId);
    if (now) now.startFailure = errorText(failure);
    redrawTask(workerId);
    throw failure;
  }
  if (announce) showNotice(request.revisionInstruction ? 'Revision ready for review.' : 'Grounded marketing work is ready for your review.');
}

// After an editor saved: the review sheet under it shows the new version and takes focus
// back, else the page's next action does.
function afterEditorSave(workerId) {
  redrawTask(workerId, reviewDialog().open ? null : '[data-marketing-next]');
  if (!reviewDialog().open) return;
  drawReview();
  reviewDialog().querySelector('.sheet-foot .btn-primary, .sheet-foot .btn')?.focus();
}

function chooseFormat(workerId, opener) {
  const shown = pages.get(workerId);
  if (!shown?.workspace) return;
  openFormatChooser({
    formats: shown.formats,
    profile: shown.workspace.profile,
    opener,
    write: (format) => generateMarketing(workerId, { kind: 'draft', format }),
    ownText: (format) => openOwnText(workerId, format, opener),
  });
}

function saveDraft(workerId, input) {
  return callCommand('save_marketing_draft', { input: { workerId, ...input } }).then(adopt);
}

// What follows a saved edit: its sentence, and the page and sheet drawn again.
function announceSaved(workerId) {
  return (message) => {
    showNotice(message);
    afterEditorSave(workerId);
  };
}

// The draft dialog for the user's own text in `format` ('create') or for editing `draft`.
function openDraftEditor(workerId, mode, { format, draft }, opener) {
  const shown = pages.get(workerId);
  openDraftDialog({
    mode,
    formats: shown?.formats,
    format,
    draft,
    sources: shown?.workspace?.sources,
    opener,
    save: (input) => saveDraft(workerId, input),
    done: announceSaved(workerId),
  });
}

function openOwnText(workerId, format, opener) {
  openDraftEditor(workerId, 'create', { format }, opener);
}

function openEditor(entityType, item, workerId, opener) {
  if (entityType === 'draft') return openDraftEditor(workerId, 'edit', { draft: item }, opener);
  return openArtifactEditor({
    artifact: item,
    opener,
    save: (input) => callCommand('save_marketing_artifact', { input: { workerId, ...input } }).then(adopt),
    done: announceSaved(workerId),
  });
}

function openRevision(draft, workerId, opener) {
  const shown = pages.get(workerId);
  openDraftDialog({
    mode: 'revise',
    formats: shown?.formats,
    draft,
    opener,
    revise: async (revised, instruction) => {
      const request = { kind: 'draft', format: revised.format, draftId: revised.id, revisionInstruction: instruction };
      // The revision's own sentence is the dialog's to say.
      await generateMarketing(workerId, request, false);
    },
    done: announceSaved(workerId),
  });
}

function openFacts(workerId, suggestion, opener) {
  openFactDialog(callCommand, {
    workerId,
    suggestion,
    opener,
    notify: showNotice,
    confirmed: (workspace) => {
      adopt(workspace);
      // Redrawing replaces the opener, so focus goes to the control drawn in its place.
      redrawTask(workerId, opener?.matches?.('[data-marketing-add-fact]') ? '[data-marketing-add-fact]' : '[data-marketing-next]');
    },
  });
}

// ---- Registration ---------------------------------------------------------------------

// Registers the page's panel and controls. `call` (command, args) answers the command's
// value or rejects with its error.
export function registerMarketingPage(call) {
  callCommand = call;
  // The run history groups a marketing task's runs by the executions this page reads.
  useMarketingWork({ workspace: (workerId) => heldPage(workerId)?.workspace ?? null, reload: (workerId) => loadPage(workerId) });
  registerMediaSection(call, {
    redraw: (workerId) => redrawTask(workerId),
    reloadWorkspace: async (workerId) => {
      const [workspace] = await Promise.all([call('get_marketing_workspace', { workerId }), rereadTask(workerId)]);
      adopt(workspace);
      redrawTask(workerId);
    },
    workspace: shownWorkspace,
    campaign: (workerId) => shownCampaign(shownWorkspace(workerId)?.campaigns, chosenCampaign),
  });

  // A change another process made (an image imported by a tool, a draft a run wrote) reads
  // the open marketing task's workspace and media again and redraws when they changed.
  registerStoredRefresh('worker', async (applies) => {
    const workerId = openTaskId();
    const shown = pages.get(workerId);
    if (!shown?.workspace || shown.busy) return;
    const before = JSON.stringify(shown.workspace) + shownMedia(workerId);
    const [workspace] = await Promise.all([call('get_marketing_workspace', { workerId }), loadMedia(workerId)]);
    if (!applies() || openTaskId() !== workerId || pages.get(workerId)?.busy) return;
    adopt(workspace);
    if (JSON.stringify(workspace) + shownMedia(workerId) !== before) redrawTask(workerId);
  });

  async function act(workerId, work, message, focusSelector) {
    const shown = pages.get(workerId);
    if (!shown || shown.busy) return;
    shown.busy = true;
    try {
      adopt(await work());
      if (message) showNotice(message);
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    } finally {
      const now = pages.get(workerId);
      if (now) now.busy = false;
    }
    redrawTask(workerId, focusSelector);
  }

  // Opens the Runs tab at the exact task run that carried out campaign item `occurrenceId`,
  // where its copy and its visual are reviewed one by one.
  function openCampaignRun(workerId, occurrenceId) {
    const occurrence = (shownWorkspace(workerId)?.campaigns ?? [])
      .flatMap((campaign) => campaign.occurrences ?? [])
      .find((entry) => entry.id === occurrenceId);
    const run = occurrence ? runOfOccurrence(openTask.detail?.runs, occurrence) : null;
    if (!run) {
      showNotice('The exact linked run is no longer available.', 'error');
      return undefined;
    }
    openTask.selectedRunId = run.id;
    openTask.selectedRunNodeId = null;
    return navigate('worker', { id: workerId, tab: 'runs', runId: run.id });
  }

  onControl('data-marketing-next', async (control) => {
    const workerId = openTaskId();
    const target = control.dataset.marketingNext === 'retry' ? null : control.dataset.marketingTarget;
    switch (control.dataset.marketingNext) {
      case 'refresh-source':
        return act(workerId, () => call('refresh_marketing_source', { id: target }), 'Marketing source refreshed.', '[data-marketing-next]');
      case 'review-artifact':
        return openReview('artifact', target, workerId, control);
      case 'review-draft':
        return openReview('draft', target, workerId, control);
      case 'start':
        return generateMarketing(workerId, { kind: target }).catch((failure) => showNotice(errorText(failure), 'error'));
      case 'retry': {
        const retry = retryInput(shownWorkspace(workerId));
        if (retry.error) return showNotice(retry.error, 'error');
        return generateMarketing(workerId, retry).catch((failure) => showNotice(errorText(failure), 'error'));
      }
      case 'choose-format':
        return chooseFormat(workerId, control);
      // The task's image is reviewed, replaced or made again in Images and video.
      case 'review-image':
      case 'update-image':
        showMediaSection(workerId);
        return navigate('worker', { id: workerId, tab: 'campaigns' }).then(() =>
          document.querySelector('[data-media-image]')?.scrollIntoView({ block: 'start' }),
        );
      case 'review-run':
        return openCampaignRun(workerId, target);
      default:
        return undefined;
    }
  });

  onControl('data-marketing-add-fact', (control) => openFacts(openTaskId(), '', control));

  onControl('data-marketing-open-handoff', (control) => {
    const workerId = openTaskId();
    openHandoffReminder(call, control.dataset.marketingOpenHandoff, {
      notify: showNotice,
      openTask: (id) => {
        document.getElementById('handoff-dialog')?.close();
        if (id !== openTaskId()) navigate('worker', { id });
      },
      changed: async () => {
        const shown = pages.get(workerId);
        if (!shown) return;
        shown.handoffs = await call('list_marketing_handoffs', {});
        redrawTask(workerId);
      },
    });
  });

  onControl('data-marketing-refresh', (control) =>
    act(openTaskId(), () => call('refresh_marketing_source', { id: control.dataset.marketingRefresh }), 'Marketing source refreshed.'),
  );

  onControl('data-marketing-revoke', (control) =>
    act(
      openTaskId(),
      async () => {
        const answer = await call('revoke_marketing_fact', { id: control.dataset.marketingRevoke });
        const affected = answer?.affectedApprovals?.length ?? 0;
        showNotice(
          affected
            ? `Withdrawn. ${plural(affected, 'approved item')} relied on it and now need${affected === 1 ? 's' : ''} review again.`
            : 'Withdrawn. Tovik no longer treats that as approved information. Nothing had been approved from it.',
        );
        return answer?.workspace;
      },
      null,
    ),
  );

  onControl('data-marketing-reload', (control) => {
    const workerId = control.dataset.marketingReload;
    pages.delete(workerId);
    return loadPage(workerId);
  });

  onControl('data-marketing-tab', (control) => {
    chosenTab = control.dataset.marketingTab;
    redrawTask(openTaskId(), `[data-marketing-tab="${CSS.escape(chosenTab)}"]`);
  });

  onControl('data-marketing-open-draft', (control) => openReview('draft', control.dataset.marketingOpenDraft, openTaskId(), control));
  onControl('data-marketing-open-artifact', (control) =>
    openReview('artifact', control.dataset.marketingOpenArtifact, openTaskId(), control),
  );

  // The page's click dispatch leaves dialogs alone, so each sheet listens for itself.
  async function reviewAction(control) {
    const action = control.dataset.marketingReview;
    const dialog = reviewDialog();
    if (action === 'close') return dialog.close();
    if (await runVisualAction(call, control, visualHooks(review.workerId, drawReview))) return undefined;
    const item = findItem(shownWorkspace(review.workerId), review.entityType, review.id);
    if (!item) return dialog.close();
    if (action === 'deliver') return openDelivery(item.id, review.workerId, control);
    if (action === 'edit' || action === 'recover-edit') return openEditor(review.entityType, item, review.workerId, control);
    if (action === 'revise') return openRevision(item, review.workerId, control);
    if (action === 'redo') {
      dialog.close();
      const kind = item.artifactType === 'content_plan' ? 'plan' : 'brief';
      return generateMarketing(review.workerId, { kind }).catch((failure) => showNotice(errorText(failure), 'error'));
    }
    if (action === 'recover-fact') {
      // The fact dialog takes the sheet's opener, so focus goes back where the sheet began.
      const passage = item.grounding?.findings?.[0]?.passage ?? '';
      dialog.close();
      return openFacts(review.workerId, suggestedFact(passage), review.opener);
    }
    if (action === 'recover-source') {
      dialog.close();
      return document.querySelector('[data-marketing-page] [data-edit-worker]')?.click();
    }
    const error = dialog.querySelector('[data-marketing-review-error]');
    if (action === 'copy') {
      try {
        await navigator.clipboard.writeText(item.content ?? '');
        showNotice('Copied. Paste it wherever you intend to use it — Tovik has not sent or published anything.');
      } catch {
        error.textContent = 'Tovik could not reach the clipboard. Select the text and copy it yourself.';
      }
      return undefined;
    }
    const messages = {
      approve: 'Approved. This exact version is the one you approved.',
      dismiss: 'Archived. You can restore it at any time.',
      restore: 'Restored for review.',
    };
    try {
      adopt(await call('set_marketing_review_state', { entityType: review.entityType, id: item.id, action }));
      await rereadTask(review.workerId);
    } catch (failure) {
      error.textContent = errorText(failure);
      return undefined;
    }
    showNotice(messages[action]);
    drawReview();
    dialog.querySelector('.sheet-foot .btn-primary, .sheet-foot .btn')?.focus();
    redrawTask(review.workerId);
    return undefined;
  }

  reviewDialog().addEventListener('click', (event) => {
    const control = event.target instanceof Element ? event.target.closest('[data-marketing-review]') : null;
    if (control && !control.disabled) reviewAction(control);
  });
  deliveryDialog().addEventListener('click', (event) => {
    if (!(event.target instanceof Element)) return;
    if (event.target.closest('[data-marketing-delivery]')) deliveryDialog().close();
    const post = event.target.closest('[data-marketing-post-action]');
    if (post) scheduledPostAction(post);
  });

  document.addEventListener('change', (event) => {
    if (event.target instanceof HTMLInputElement && event.target.matches('[data-marketing-choice]')) syncDelivery();
  });
  document.addEventListener('submit', (event) => {
    if (!(event.target instanceof HTMLFormElement) || !event.target.matches('[data-marketing-delivery-form]')) return;
    event.preventDefault();
    submitDelivery();
  });
  // Arrow keys move between the draft tabs, as in every tab list.
  document.addEventListener('keydown', (event) => {
    const tab = event.target instanceof HTMLElement ? event.target.closest('[data-marketing-tab]') : null;
    if (!tab || (event.key !== 'ArrowRight' && event.key !== 'ArrowLeft')) return;
    event.preventDefault();
    const ids = draftTabs.map(([id]) => id);
    const step = event.key === 'ArrowRight' ? 1 : ids.length - 1;
    chosenTab = ids[(ids.indexOf(tab.dataset.marketingTab) + step) % ids.length];
    redrawTask(openTaskId(), `[data-marketing-tab="${CSS.escape(chosenTab)}"]`);
  });

  registerTaskPanel('task', { id: 'marketing-page', order: 40, render: marketingPanel });
  // First on the Runs tab, so that a campaign run opened there shows its visuals at once; it
  // follows the run chosen in the list.
  registerTaskPanel('runs', { id: 'marketing-run-visuals', order: 60, render: runVisualsPanel });
  // A visual attached or removed there redraws the section; its first control takes the focus.
  onControl('data-run-occurrence', (control) =>
    runVisualAction(call, control, visualHooks(openTaskId(), () => {}, '[data-marketing-run] [data-marketing-review="visual-create"]')),
  );
  registerTaskTab('campaigns', { label: 'Campaigns', visible: isMarketingTask, render: campaignsPanel });

  onControl('data-campaign-choose', (control) => {
    chosenCampaign = control.dataset.campaignChoose;
    redrawTask(openTaskId(), `[data-campaign-choose="${CSS.escape(chosenCampaign)}"]`);
  });

  onControl('data-campaign-strategy', (control) => {
    const workerId = openTaskId();
    const shown = pages.get(workerId);
    const detail = shownTaskData()?.detail;
    if (!shown?.workspace || !detail) return;
    const campaign = control.dataset.campaignStrategy
      ? shown.workspace.campaigns?.find((entry) => entry.id === control.dataset.campaignStrategy)
      : shownCampaign(shown.workspace.campaigns, chosenCampaign);
    openCampaignStrategy({
      workspace: shown.workspace,
      campaign,
      formats: shown.formats,
      scheduleWording: scheduleLabel(detail.worker.scheduleType, detail.worker.scheduleConfig),
      opener: control,
      save: async (profileInput, policyInput) => {
        adopt(await call('save_marketing_profile', { input: profileInput }));
        adopt(await call('save_marketing_campaign_policies', policyInput));
      },
      changeSchedule: () => document.querySelector(`[data-edit-worker="${CSS.escape(workerId)}"]`)?.click(),
      done: (message) => {
        showNotice(message);
        redrawTask(workerId, '[data-campaign-strategy]');
      },
    });
  });

  onControl('data-campaign-save-choices', (control) => {
    const form = control.closest('[data-campaign-choices]');
    const value = (key) => form.querySelector(`[data-campaign-choice="${key}"]`);
    const input = {
      campaignId: control.dataset.campaignSaveChoices,
      copyMode: value('copyMode').value,
      visualMode: value('visualMode').value,
      allowOnImageText: value('allowOnImageText').checked,
    };
    const instructions = value('visualInstructions').value.trim();
    if (instructions) input.visualInstructions = instructions;
    return act(
      openTaskId(),
      () => call('save_marketing_campaign_policies', input),
      'Campaign choices saved. Copy and visuals will stay independent.',
      '[data-campaign-save-choices]',
    );
  });

  // "Show runs" opens the Runs tab at the run of the highest-numbered campaign item that
  // has one; a card opens it at the run of its own item. The Runs tab reads the run's
  // evidence when it shows it.
  const openRunOf = (occurrences, missing) => {
    const workerId = openTaskId();
    const runs = openTask.detail?.worker?.id === workerId ? openTask.detail.runs : [];
    const run = occurrences.map((occurrence) => runOfOccurrence(runs, occurrence)).find(Boolean);
    if (!run) return showNotice(missing, 'error');
    openTask.selectedRunId = run.id;
    return navigate('worker', { id: workerId, tab: 'runs', runId: run.id });
  };
  onControl('data-campaign-show-runs', () => {
    const campaign = shownCampaign(shownWorkspace(openTaskId())?.campaigns, chosenCampaign);
    const occurrences = [...(campaign?.occurrences ?? [])].sort((a, b) => Number(runNumber(b)) - Number(runNumber(a)));
    openRunOf(occurrences, 'This Campaign does not have a Run yet.');
  });
  onControl('data-campaign-occurrence', (control) => {
    const campaign = shownCampaign(shownWorkspace(openTaskId())?.campaigns, chosenCampaign);
    const occurrence = (campaign?.occurrences ?? []).find((entry) => entry.id === control.dataset.campaignOccurrence);
    openRunOf(occurrence ? [occurrence] : [], 'This Campaign execution does not have a Task run yet.');
  });
}
