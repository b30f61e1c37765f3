// What the marketing task page reads from a marketing workspace: format labels, the state
// of each draft and artifact, whether an item is blocked from approval, and the one next
// action the page's header offers. Pure functions of the workspace; no calls.

const fallbackFormats = [{ id: 'campaign_ideas', label: 'Campaign ideas', maxCharacters: 6000 }];

// The formats `list_marketing_formats` answered, or the one fallback when none arrived.
export function formatList(formats) {
  return Array.isArray(formats) && formats.length ? formats : fallbackFormats;
}

// A format's label and limit; an unlisted id is labelled by its words (else "Draft").
export function formatOf(formats, id) {
  const found = formatList(formats).find((format) => format.id === id);
  if (found) return found;
  const words = String(id ?? '').replaceAll('_', ' ').trim();
  return { id, label: words || 'Draft', maxCharacters: 8000 };
}

export const originLabels = {
  ai_generated: 'Written by Tovik',
  ai_revision: 'Tovik revision',
  user_edit: 'Your edit',
  scheduled_ai: 'Prepared on schedule',
};

// A version whose validation outcome is neither valid nor valid_requires_approval.
export function isRejectedVersion(version) {
  const outcome = version?.validation?.outcome;
  return typeof outcome === 'string' && outcome !== 'valid' && outcome !== 'valid_requires_approval';
}

// 'archived', 'changes', 'approved' or 'review'.
export function draftState(draft) {
  if (draft.dismissed) return 'archived';
  const grounding = draft.grounding?.state;
  if (grounding === 'unsupported' || grounding === 'unknown' || draft.status === 'invalidated') return 'changes';
  if (draft.status === 'approved') return 'approved';
  return 'review';
}

export const draftTabs = [
  ['review', 'Needs review'],
  ['changes', 'Needs changes'],
  ['approved', 'Ready'],
  ['archived', 'Archived'],
];

export const stateLabels = {
  review: 'Needs your review',
  approved: 'Ready to use',
  changes: 'Needs changes',
  archived: 'Archived',
};

function sentence(text) {
  const trimmed = String(text ?? '').trim();
  return /[.!?]$/.test(trimmed) ? trimmed : `${trimmed}.`;
}

// Why an item cannot be approved, as a sentence, or null when it can.
export function blockedReason(item) {
  const grounding = item.grounding?.state;
  if (grounding === 'unsupported' || grounding === 'unknown') {
    return sentence(item.grounding?.message || 'Tovik cannot confirm this from your approved sources.');
  }
  if (item.status === 'invalidated') {
    const issue = item.validation?.issues?.[0]?.message;
    return sentence(issue || 'This version was set aside for changes.');
  }
  return null;
}

export function artifactOf(workspace, type) {
  return (workspace?.artifacts ?? []).find((artifact) => artifact.artifactType === type) ?? null;
}

// The drafts that belong to no campaign occurrence.
export function standaloneDrafts(workspace) {
  const inCampaigns = new Set();
  for (const campaign of workspace?.campaigns ?? []) {
    for (const occurrence of campaign.occurrences ?? []) if (occurrence.draftId) inCampaigns.add(occurrence.draftId);
  }
  return (workspace?.drafts ?? []).filter((draft) => !inCampaigns.has(draft.id));
}

function newestSaved(workspace) {
  let newest = 0;
  for (const item of [...(workspace?.artifacts ?? []), ...(workspace?.drafts ?? [])]) {
    newest = Math.max(newest, Number(item.createdAt ?? 0));
  }
  return newest;
}

// The header's next action: { label, action, target, status, hint }.
export function nextAction(workspace) {
  const sources = workspace?.sources ?? [];
  const read = sources.some((source) => source.currentVersionId);
  if (!read) {
    const pending = sources.find((source) => source.sourceType === 'website');
    if (pending) {
      return { label: 'Read product page', action: 'refresh-source', target: pending.id, status: 'Your product page is ready to check', hint: 'Tovik will save a grounded snapshot before it prepares any marketing.' };
    }
    return { label: 'Add a source', action: 'edit-task', status: 'Tovik needs something to learn from', hint: 'Tovik will not write anything it cannot trace back to a source you approved.' };
  }
  const stages = [
    ['brand_brief', 'brief', 'Prepare brand guidance', 'Ready to start', 'Tovik will summarise your business from the sources you approved.', 'Review brand guidance', 'Brand guidance is waiting for you', 'Check that it describes your business correctly.'],
    ['content_plan', 'plan', 'Prepare content ideas', 'Ready for content ideas', 'Tovik will suggest what you could publish.', 'Review content ideas', 'Content ideas are waiting for you', 'Approve the ideas you want Tovik to write from.'],
  ];
  for (const [type, kind, prepare, readyStatus, readyHint, review, waiting, waitingHint] of stages) {
    const artifact = artifactOf(workspace, type);
    if (!artifact) return { label: prepare, action: 'start', target: kind, status: readyStatus, hint: readyHint };
    const blocked = blockedReason(artifact);
    if (blocked) return { label: review, action: 'review-artifact', target: artifact.id, status: 'Tovik needs one business detail', hint: blocked };
    if (artifact.status !== 'approved') return { label: review, action: 'review-artifact', target: artifact.id, status: waiting, hint: waitingHint };
  }
  const last = workspace?.lastExecution;
  if (last && last.status === 'failed' && Number(last.startedAt ?? 0) >= newestSaved(workspace)) {
    return { label: 'Try again', action: 'retry', status: 'The last attempt stopped', hint: last.error || 'Tovik saved what happened so you can try this step again.' };
  }
  const drafts = standaloneDrafts(workspace).filter((draft) => !draft.dismissed);
  const waitingDrafts = drafts.filter((draft) => draftState(draft) === 'review');
  if (waitingDrafts.length) {
    const status = waitingDrafts.length === 1 ? 'One draft needs your review' : `${waitingDrafts.length} drafts need your review`;
    return { label: 'Review the draft', action: 'review-draft', target: waitingDrafts[0].id, status, hint: 'Read it, then approve it or ask for a change.' };
  }
  if (drafts.length) {
    return { label: 'Write something new', action: 'choose-format', status: 'Your latest draft is ready to use', hint: 'Nothing is waiting on you. Ask for something new whenever you need it.' };
  }
  return { label: 'Write something new', action: 'choose-format', status: 'Ready whenever you need it', hint: 'Choose what you would like Tovik to write next.' };
}

// The source names an item cites ("Written from …"), a website by its address.
export function citedSources(workspace, item) {
  const refs = new Set(Array.isArray(item?.sourceRefs) ? item.sourceRefs : []);
  return (workspace?.sources ?? [])
    .filter((source) => refs.has(source.id) || refs.has(source.currentVersionId))
    .map((source) => (source.sourceType === 'website' && source.url ? source.url : source.label));
}

// The delivery line of a draft's publication job.
export function deliveryLine(workspace, draft, formatDate) {
  const job = (workspace?.publication?.jobs ?? []).find(
    (entry) => entry.draftId === draft.id && ['scheduled', 'needs_attention', 'published'].includes(entry.status),
  );
  if (!job) return 'Nothing has been published or scheduled.';
  if (job.status === 'published') return `Published ${formatDate(job.publishedAt)}.`;
  if (job.status === 'scheduled') return `Scheduled for ${formatDate(job.scheduledFor)} using ${job.connectionName || job.providerId}.`;
  return 'The planned post needs attention before anything can be published.';
}
