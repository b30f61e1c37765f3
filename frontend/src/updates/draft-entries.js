// Seller message drafts and creative media as entries of the updates feed, and the texts
// their detail sheets show. Only reads the records; nothing here calls the system.

import { formatDate } from '../format.js';
import { displayTitle, plainPreview } from '../text.js';

export const noMessageText = 'Tovik could not safely prepare a message.';

// The draft's current version, or null when it has none.
export function currentVersion(draft) {
  const versions = Array.isArray(draft?.versions) ? draft.versions : [];
  return versions.find((version) => version.id === draft.currentVersionId) ?? null;
}

// The listing title without a leading "NEW LISTING" and the link hint that listing pages
// add to their titles; "Message draft" when nothing is left.
export function messageTitle(draft) {
  return displayTitle(draft.listingTitle, 'Message draft');
}

export const groundingWords = {
  grounded: 'Grounded',
  grounded_review_required: 'Grounded · review required',
  missing_information: 'Needs one more detail',
  unsupported_claim: 'Unsupported claim detected',
  policy_violation: 'Policy check failed',
  provider_not_configured: 'AI setup required',
  provider_unavailable: 'AI provider unavailable',
};

export function groundingWording(status) {
  return groundingWords[status] ?? 'Review required';
}

function isAccepted(status) {
  return status === 'grounded' || status === 'grounded_review_required';
}

// Whether a draft cannot be used as it stands: it waits for its setup, or it is not grounded
// in what the listing shows.
export function draftNeedsAttention(draft) {
  return draft.status === 'setup_required' || !isAccepted(draft.groundingStatus);
}

// Whether "Review and copy" may be offered: the draft is grounded and its current version
// passed its own checks.
export function canReviewAndCopy(draft) {
  const version = currentVersion(draft);
  return isAccepted(draft.groundingStatus) && version !== null && isAccepted(version.validationStatus);
}

export function messageEntry(draft, workerNames = new Map()) {
  const version = currentVersion(draft);
  const archived = draft.dismissed === true;
  let state = 'needs';
  let status = { label: 'Needs your review', tone: 'needs' };
  if (archived) {
    state = 'archived';
    status = { label: 'Archived', tone: 'archived' };
  } else if (draft.status === 'setup_required') {
    status = { label: 'Needs one detail', tone: 'needs' };
  }
  const task = workerNames.get(draft.workerId) ?? 'Tovik';
  return {
    kind: 'message',
    id: draft.id,
    raw: draft,
    taskKey: draft.workerId || task,
    task,
    icon: 'message',
    title: messageTitle(draft),
    summary: version ? plainPreview(version.messageBody) : noMessageText,
    at: draft.updatedAt,
    state,
    status,
    archived,
  };
}

// The context line of a message: where it goes and who sends it.
export function messageContext(draft) {
  const destination = draft.destinationLabel || 'this marketplace';
  const recipient = draft.recipientDisplayName ? ` · ${draft.recipientDisplayName}` : '';
  return `For ${destination}${recipient}. Tovik does not send messages; you copy and send it yourself.`;
}

function mediaWord(update) {
  return update.mediaType === 'video' ? 'Video' : 'Image';
}

// The artifact's title when it fits on one line of at most 64 characters.
export function creativeTitle(update) {
  const title = typeof update.title === 'string' ? update.title.trim() : '';
  if (title !== '' && title.length <= 64 && !/[\r\n]/.test(title)) return title;
  return update.mediaType === 'video' ? 'Marketing video' : 'Marketing image';
}

export function creativeEntry(update) {
  let state = 'done';
  let status = { label: 'Approved', tone: 'done' };
  let summary = `${mediaWord(update)} approved.`;
  if (update.status === 'review_required') {
    state = 'needs';
    status = { label: 'Needs your review', tone: 'needs' };
    summary = `${mediaWord(update)} ready to see and approve.`;
  } else if (update.status === 'changes_requested') {
    state = 'needs';
    status = { label: 'Changes requested', tone: 'needs' };
    summary = 'You asked for a change. Replace it or make another version.';
  }
  return {
    kind: 'creative',
    id: update.id,
    raw: update,
    taskKey: update.workerId || update.workerName || 'Tovik',
    task: update.workerName || 'Tovik',
    icon: update.mediaType === 'video' ? 'video' : 'image',
    title: creativeTitle(update),
    summary,
    at: update.updatedAt,
    state,
    status,
  };
}

const modelNames = {
  'gemini-3.1-flash-lite-image': 'Nano Banana 2 Lite',
  'gemini-3.1-flash-image': 'Nano Banana 2',
  'gpt-image-2': 'GPT Image 2',
  'veo-3.1-lite-generate-preview': 'Veo 3.1 Lite',
  'gemini-omni-1.2-flash': 'Gemini Omni 1.2 Flash',
};

// Where the visual came from, its size or length, its estimated cost and when it was saved.
export function creativeContext(update) {
  const parts = [];
  if (update.provenanceType === 'user_supplied') parts.push('Your upload');
  else parts.push(modelNames[update.modelId] ?? 'Tovik');
  const { width, height } = update.dimensions ?? {};
  if (Number.isFinite(width) && Number.isFinite(height)) parts.push(`${width} × ${height}`);
  else if (Number.isFinite(update.durationMs)) parts.push(`${Math.round(update.durationMs / 1000)} seconds`);
  const cost = update.usage?.estimatedCostUsd;
  if (Number.isFinite(cost)) parts.push(`about $${cost.toFixed(3)}`);
  parts.push(`saved ${formatDate(update.updatedAt)}`);
  return parts.join(' · ');
}
