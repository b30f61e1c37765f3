// The Campaigns tab of a marketing task, drawn from what the marketing records hold: the
// chosen campaign's overview and call to action, its runs' work with their review and
// publishing states, the publishing rhythm, the approved visuals, the compact copy and
// visual choices, and the brand and strategy. Planning programs across tasks is the
// campaign builder's work, which this tab only links to.

import { marketingCampaignName } from '../campaigns/campaign-words.js';
import { escapeHtml, formatDate, scheduleLabel } from '../format.js';
import { copyModes, ctaLabel, selectOptions, visualModes } from './campaign-strategy.js';
import { draftState, formatOf } from './marketing-model.js';
import { runNumber } from './run-visuals.js';

// The campaign the tab shows: the chosen one while it exists, else the first active one
// with occurrences, else the first active one, else the first.
export function shownCampaign(campaigns, chosenId) {
  const list = campaigns ?? [];
  return (
    list.find((campaign) => campaign.id === chosenId) ??
    list.find((campaign) => campaign.status === 'active' && campaign.occurrences?.length) ??
    list.find((campaign) => campaign.status === 'active') ??
    list[0] ??
    null
  );
}

function jobOf(workspace, draftId) {
  return (workspace.publication?.jobs ?? []).find((job) => job.draftId === draftId && job.status !== 'cancelled') ?? null;
}

// A run card's state: its publication job's, else its draft's, else the occurrence's.
export function occurrenceState(workspace, occurrence) {
  const job = occurrence.draftId ? jobOf(workspace, occurrence.draftId) : null;
  if (job?.status === 'published') return 'Published';
  if (job?.status === 'scheduled') return 'Scheduled';
  if (job?.status === 'needs_attention' || job?.status === 'failed') return 'Publishing needs attention';
  const draft = (workspace.drafts ?? []).find((entry) => entry.id === occurrence.draftId);
  if (draft?.status === 'approved') return 'Approved';
  if (occurrence.status === 'failed') return 'Needs attention';
  if (draft && draftState(draft) === 'review') return 'Ready for review';
  if (draft) return 'Draft prepared';
  // A run that prepared no draft (the brand guidance or the content ideas) is said as it
  // stands: it is not still being prepared once it completed or waits for the person.
  return runWithoutDraftStates[occurrence.status] ?? 'Preparing';
}

const runWithoutDraftStates = {
  completed: 'Completed',
  waiting_for_approval: 'Ready for review',
  cancelled: 'Stopped',
};

// What a run without a draft worked on, by the stage it was asked for.
const stageLabels = { brand_brief: 'Brand guidance', content_plan: 'Content ideas' };

function workLabel(formats, draft, occurrence) {
  if (draft) return formatOf(formats, draft.format).label;
  return stageLabels[occurrence.brief?.requestedStage] ?? 'Draft';
}

function runCard(workspace, formats, occurrence) {
  const draft = (workspace.drafts ?? []).find((entry) => entry.id === occurrence.draftId);
  const number = runNumber(occurrence);
  const when = occurrence.scheduledFor ? ` · ${formatDate(occurrence.scheduledFor)}` : '';
  const format = workLabel(formats, draft, occurrence);
  return `<li class="list-row" data-campaign-occurrence="${escapeHtml(occurrence.id)}">
  <span><strong>${escapeHtml(number)}</strong> <span class="section-note">Campaign run ${escapeHtml(number)} · ${escapeHtml(format)}${escapeHtml(when)}</span><br>${escapeHtml(draft?.title || `Campaign item ${number}`)}</span>
  <span class="section-note" data-campaign-occurrence-state>${escapeHtml(occurrenceState(workspace, occurrence))}</span>
  ${draft ? `<button type="button" class="btn btn-secondary" data-marketing-open-draft="${escapeHtml(draft.id)}">Open</button>` : ''}
</li>`;
}

function workSection(workspace, formats, campaign) {
  const occurrences = [...(campaign.occurrences ?? [])].sort((a, b) => Number(runNumber(b)) - Number(runNumber(a)));
  if (!occurrences.length) {
    return `<section class="marketing-block" aria-labelledby="campaign-work-title"><h3 class="section-title" id="campaign-work-title">Campaign work</h3>
  <p><strong>The first post will appear here</strong></p><p class="section-note">Tovik creates a new piece of content when this campaign next runs.</p></section>`;
  }
  // Runs waiting on the user come first among the three featured.
  const waiting = (occurrence) => ['Ready for review', 'Publishing needs attention'].includes(occurrenceState(workspace, occurrence));
  const featured = [...occurrences.filter(waiting), ...occurrences.filter((occurrence) => !waiting(occurrence))].slice(0, 3);
  const earlier = occurrences.filter((occurrence) => !featured.includes(occurrence));
  const rest = earlier.length
    ? `<details class="disclose"><summary>Earlier campaign runs <span class="count">${earlier.length}</span></summary><ul class="list disclose-body">${earlier.map((o) => runCard(workspace, formats, o)).join('')}</ul></details>`
    : '';
  return `<section class="marketing-block" aria-labelledby="campaign-work-title">
  <h3 class="section-title" id="campaign-work-title">Campaign work <span class="count">${occurrences.length} total</span></h3>
  <ul class="list" data-campaign-work>${featured.map((o) => runCard(workspace, formats, o)).join('')}</ul>
  ${rest}
</section>`;
}

function rhythmSection(workspace, campaign, wording) {
  const timed = (campaign.occurrences ?? [])
    .map((occurrence) => {
      const draft = (workspace.drafts ?? []).find((entry) => entry.id === occurrence.draftId);
      const job = occurrence.draftId ? jobOf(workspace, occurrence.draftId) : null;
      const at = job?.scheduledFor ?? occurrence.scheduledFor;
      const state = job?.status === 'published' ? 'Published' : job?.status === 'scheduled' ? 'Scheduled' : 'Planned';
      return { at, title: draft?.title || `Campaign item ${runNumber(occurrence)}`, state };
    })
    .filter((entry) => entry.at)
    .sort((a, b) => a.at - b.at)
    .slice(0, 6);
  const rows = timed.length
    ? `<ul class="list">${timed.map((entry) => `<li class="list-row"><span>${escapeHtml(formatDate(entry.at))} · ${escapeHtml(entry.title)}</span><span class="section-note">${escapeHtml(entry.state)}</span></li>`).join('')}</ul>`
    : '<p><strong>No post has a publishing time yet.</strong></p><p class="section-note">Approve a draft, then choose where and when it should go.</p>';
  return `<section class="marketing-block" aria-labelledby="campaign-rhythm-title">
  <h3 class="section-title" id="campaign-rhythm-title">Publishing rhythm</h3>
  <p class="section-note">${escapeHtml(wording)}. Each occurrence creates a new item.</p>
  ${rows}
</section>`;
}

function choicesSection(campaign) {
  return `<section class="marketing-block" aria-labelledby="campaign-choices-title">
  <h3 class="section-title" id="campaign-choices-title">Campaign choices</h3>
  <form class="marketing-choices" novalidate data-campaign-choices="${escapeHtml(campaign.id)}">
    <label class="field"><span>Written copy</span><select class="input" data-campaign-choice="copyMode">${selectOptions(copyModes, campaign.copyPolicy?.mode ?? 'prepare')}</select></label>
    <label class="field"><span>Visual</span><select class="input" data-campaign-choice="visualMode">${selectOptions(visualModes, campaign.visualPolicy?.mode ?? 'reference_preferred')}</select></label>
    <label class="field"><span>Visual direction (optional)</span><textarea class="input" rows="2" maxlength="4000" data-campaign-choice="visualInstructions">${escapeHtml(campaign.visualPolicy?.instructions ?? '')}</textarea></label>
    <label class="check"><input type="checkbox"${campaign.visualPolicy?.allowOnImageText ? ' checked' : ''} data-campaign-choice="allowOnImageText"> Allow words inside the image</label>
    <div class="section-actions">
      <button type="button" class="btn btn-primary" data-campaign-save-choices="${escapeHtml(campaign.id)}">Save campaign choices</button>
      <button type="button" class="btn btn-secondary" data-edit-worker="${escapeHtml(campaign.workerId ?? '')}">Change schedule</button>
    </div>
  </form>
</section>`;
}

// The tab's markup for `workspace` with the campaign `chosenId`, `profileSection` drawing
// the brand and strategy block the Task tab also shows and `mediaSection` the images and
// video.
export function campaignsTab(detail, workspace, formats, chosenId, { profileSection, mediaSection }) {
  const campaigns = workspace.campaigns ?? [];
  if (!campaigns.length) {
    return `<section class="panel marketing-page" data-marketing-campaigns>
  <h2 class="section-title">No campaign yet</h2>
  <p class="section-note">Finish the Marketing task setup to create its first campaign.</p>
</section>`;
  }
  const campaign = shownCampaign(campaigns, chosenId);
  const wording = scheduleLabel(detail.worker.scheduleType, detail.worker.scheduleConfig);
  const switcher =
    campaigns.length > 1
      ? `<div class="tabs" role="group" aria-label="Campaigns" data-campaign-switcher>${campaigns
          .map((entry) => {
            const posts = entry.occurrences?.length ?? 0;
            return `<button type="button" class="tab" aria-pressed="${entry.id === campaign.id}" data-campaign-choose="${escapeHtml(entry.id)}">${escapeHtml(marketingCampaignName(entry, workspace.profile))} <span class="count">${posts} post${posts === 1 ? '' : 's'}</span></button>`;
          })
          .join('')}</div>`
      : '';
  const hasRun = (campaign.occurrences ?? []).some((occurrence) => occurrence.workflowExecutionId);
  const withWorker = { ...campaign, workerId: workspace.workerId };
  return `<section class="panel marketing-page" data-marketing-campaigns aria-labelledby="campaigns-title">
  <div class="marketing-next">
    <div>
      <h2 class="section-title" id="campaigns-title">Campaigns</h2>
      <p class="section-note">Coordinate differently scheduled work across one or more Tasks.</p>
    </div>
    <div class="section-actions">
      <button type="button" class="btn btn-secondary" data-campaign-strategy="${escapeHtml(campaign.id)}">Edit this Marketing setup</button>
      <button type="button" class="btn btn-secondary" data-new-campaign>New campaign</button>
    </div>
  </div>
  ${switcher}
  <section class="marketing-block" aria-labelledby="campaign-overview-title" data-campaign-overview>
    <p class="eyebrow">${campaign.status === 'active' ? 'Active campaign' : 'Campaign draft'}</p>
    <h3 class="section-title" id="campaign-overview-title">${escapeHtml(marketingCampaignName(campaign, workspace.profile))}</h3>
    <p class="section-note" data-campaign-summary>${escapeHtml(wording)} · ${escapeHtml(ctaLabel(campaign))}</p>
    <div class="section-actions"><button type="button" class="btn btn-secondary" data-campaign-show-runs${hasRun ? '' : ' disabled'}>Show runs</button></div>
  </section>
  ${workSection(workspace, formats, campaign)}
  ${rhythmSection(workspace, campaign, wording)}
  ${mediaSection(workspace)}
  ${choicesSection(withWorker)}
  ${profileSection(workspace)}
</section>`;
}
