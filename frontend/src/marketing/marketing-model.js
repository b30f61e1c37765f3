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

// The task's own image while it waits for the person, else null: the row it takes in the
// header's next action.
function imageAction(image) {
  if (image?.status === 'review_required') {
    return { label: 'Review image', action: 'review-image', target: image.id, status: 'Your image is ready to review', hint: 'See the image, then approve it or request a change.' };
  }
  if (image?.status === 'changes_requested') {
    return { label: 'Update image', action: 'update-image', target: image.id, status: 'Your image needs a change', hint: 'Replace it or make another version.' };
  }
  return null;
}

// The first campaign run whose copy or visual waits for the person's review, else null.
function campaignRunAwaitingReview(workspace) {
  for (const campaign of workspace?.campaigns ?? []) {
    for (const occurrence of campaign.occurrences ?? []) {
      if (occurrence.status === 'waiting_for_approval') return occurrence;
    }
  }
  return null;
}

// The header's next action: { label, action, target, status, hint }. `image` is the task's
// own marketing image as its media step holds it, when the page has read it.
export function nextAction(workspace, { image = null } = {}) {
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
  const forImage = imageAction(image);
  if (forImage) return forImage;
  const waitingRun = campaignRunAwaitingReview(workspace);
  if (waitingRun) {
    const number = waitingRun.runNumber ?? waitingRun.sequenceNumber ?? '';
    return { label: `Review Campaign run ${number}`, action: 'review-run', target: waitingRun.id, status: `Campaign run ${number} needs your review`, hint: 'Open the exact Run to review its copy and visual separately.' };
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

// The fact a recovery hint or passage asks for: in an instruction such as "Confirm that
// the boots are waterproof" the clause after "that", else the passage itself.
export function suggestedFact(passage) {
  const text = String(passage ?? '').trim();
  const clause = /^(?:please\s+)?(?:confirm|add|state|say|mention|note|record|check|tell|explain|highlight|emphasi[sz]e|make sure|remember)\b[^.]*?\bthat\s+(.+)$/i.exec(text);
  const statement = (clause ? clause[1] : text).trim();
  return clause ? statement.replace(/^./, (first) => first.toUpperCase()) : statement;
}

// The groups of the format chooser with each format's one-line hint.
export const formatGroups = [
  ['Social posts', [
    ['instagram_post', 'A caption to go under a photo.'],
    ['facebook_post', 'A short update for your page.'],
    ['x_post', 'One very short post.'],
    ['x_thread', 'A few short posts in sequence.'],
    ['linkedin_post', 'An update for a professional network.'],
    ['reddit_post', 'A longer post for a community.'],
    ['tiktok_text', 'On-screen text and a caption.'],
  ]],
  ['Longer writing', [
    ['blog_outline', 'Headings and the points under them.'],
    ['blog_article', 'A short written article.'],
    ['newsletter', 'An update for your mailing list.'],
    ['email', 'A single email.'],
    ['short_video_script', 'A spoken script for a short video.'],
  ]],
  ['Search and planning', [
    ['seo_title', 'A page title.'],
    ['seo_meta_description', 'The one line search engines show.'],
    ['seo_brief', 'Notes for whoever writes the page.'],
    ['campaign_ideas', 'A list of things you could run.'],
  ]],
];

const defaultRecommendations = ['instagram_post', 'linkedin_post', 'x_post', 'newsletter'];

// Up to five formats to offer first: the task's own, the last four picked, then the usual
// social posts and the newsletter; only formats the list holds.
export function recommendedFormats(formats, profileFormats, recentPicks) {
  const known = new Set(formatList(formats).map((format) => format.id));
  const chosen = [];
  for (const id of [...(profileFormats ?? []), ...(recentPicks ?? []).slice(0, 4), ...defaultRecommendations]) {
    if (known.has(id) && !chosen.includes(id)) chosen.push(id);
    if (chosen.length === 5) break;
  }
  return chosen;
}

// The number of characters as the store counts them (code points, not UTF-16 units).
export function characterCount(text) {
  return [...String(text ?? '')].length;
}

// The live count under a draft's text: "120 of 280 characters for a X post", with the
// excess over the limit.
export function draftCount(text, format) {
  const length = characterCount(text);
  const over = length - format.maxCharacters;
  const count = `${length} of ${format.maxCharacters} characters for a ${format.label}`;
  return over > 0 ? `${count} — ${over} too many` : count;
}

// Why a draft's text cannot be saved, or null.
export function draftTextProblem(text, format) {
  const length = characterCount(text);
  if (!String(text ?? '').trim()) return 'A draft needs some text.';
  if (length > format.maxCharacters) {
    return `This draft is ${length} characters. The ${format.label} format allows up to ${format.maxCharacters}`;
  }
  return null;
}

// The title a draft gets when none was written: its first line, at most 100 characters.
export function defaultDraftTitle(text) {
  const first = String(text ?? '').trim().split('\n')[0].trim();
  return [...first].slice(0, 100).join('');
}

// Why marketing copy cannot be written for the task's active campaign, or null.
export function copyRefusal(workspace) {
  const campaigns = workspace?.campaigns ?? [];
  const active = campaigns.find((campaign) => campaign.status === 'active') ?? campaigns[0];
  const mode = active?.copyPolicy?.mode;
  if (mode === 'none') return 'Written copy is turned off for this campaign. Change the campaign choices first.';
  if (mode === 'use_own') return 'This campaign is set to use your own copy. Choose “Use your own text” instead.';
  return null;
}

const stageKinds = { brand_brief: 'brief', content_plan: 'plan', marketing_drafts: 'draft' };

// What "Try again" starts after a failed last execution: the failed revision when its
// request carried both the draft and the instruction, else the requested kind, else the
// kind of the failed stage. { error } when a revision cannot be repeated as it was.
export function retryInput(workspace) {
  const last = workspace?.lastExecution ?? {};
  const request = last.request && typeof last.request === 'object' ? last.request : {};
  if (request.draftId || request.revisionInstruction) {
    if (!request.draftId || !request.revisionInstruction) return { error: 'Open the draft and describe the revision again.' };
    return { kind: 'draft', format: request.format, draftId: request.draftId, revisionInstruction: request.revisionInstruction };
  }
  if (['brief', 'plan', 'draft'].includes(request.kind)) return { kind: request.kind, format: request.format };
  return { kind: stageKinds[last.stage] ?? 'draft' };
}

// What "Tovik is …" says while it prepares `kind`.
export function runningWork(kind, formatLabel) {
  if (kind === 'brief') return 'preparing a grounded brand brief';
  if (kind === 'plan') return 'preparing a grounded content plan';
  return `preparing a grounded ${String(formatLabel ?? 'draft').toLowerCase()}`;
}

function sameValue(left, right) {
  return JSON.stringify(left ?? null) === JSON.stringify(right ?? null);
}

// The one line "Compare" shows for `version` against the version showing now.
export function compareVersions(version, current) {
  if (!current || version.id === current.id) return 'This is the version showing now.';
  const mine = version.content;
  const theirs = current.content;
  if (typeof mine === 'string' || typeof theirs === 'string') {
    return mine === theirs ? 'The same text as the version showing now.' : 'Different text from the version showing now.';
  }
  const keys = [...new Set([...Object.keys(mine ?? {}), ...Object.keys(theirs ?? {})])];
  const changed = keys.filter((key) => !sameValue(mine?.[key], theirs?.[key]));
  if (!changed.length) return 'Identical to the version showing now.';
  return `Changed: ${changed.map((key) => key.replaceAll('_', ' ')).join(', ')}.`;
}

// The review sheet's buttons and "More" entries for an item in `state`, as [action, label].
export function reviewActions(entityType, state) {
  if (entityType === 'artifact') {
    const buttons =
      state === 'changes' ? [['edit', 'Edit'], ['redo', 'Redo with Tovik']] : state === 'approved' ? [['edit', 'Edit']] : [['approve', 'Approve'], ['edit', 'Edit']];
    return { buttons, more: state === 'changes' ? [] : [['redo', 'Prepare another version']] };
  }
  const buttons =
    state === 'archived'
      ? [['restore', 'Restore']]
      : state === 'changes'
        ? [['revise', 'Fix draft'], ['edit', 'Edit manually']]
        : state === 'approved'
          ? [['copy', 'Copy'], ['edit', 'Edit as a new version']]
          : [['approve', 'Approve'], ['edit', 'Edit']];
  const more = [['revise', 'Ask Tovik to revise'], ['deliver', 'Share or schedule']];
  if (state !== 'approved') more.push(['copy', 'Copy text']);
  more.push(state === 'archived' ? ['restore', 'Restore this draft'] : ['dismiss', 'Archive this draft']);
  return { buttons, more };
}

// The label of a blocked item's recovery option.
export function recoveryLabel(option) {
  const text = String(option ?? '').trim();
  if (/^confirm/i.test(text)) return ['fact', 'Confirm this fact'];
  if (/^remove/i.test(text)) return ['edit', 'Edit the wording'];
  return ['source', 'Add a source'];
}
