// The wording that the creator, moderation and reporting workspaces share: release and
// report statuses, and each moderation decision with the consequence it states.

export function creatorReleaseStatus(status) {
  return (
    { pending: 'In review', approved: 'Approved', rejected: 'Changes requested', taken_down: 'Removed from catalog' }[
      status
    ] ?? 'Status unavailable'
  );
}

export function reportStatus(status) {
  return { open: 'In review', resolved: 'Reviewed', dismissed: 'Dismissed' }[status] ?? 'Status unavailable';
}

const decisions = {
  approve: [
    'Approve release',
    'This makes the reviewed version available in the public catalog and enables signed downloads.',
  ],
  reject: ['Request changes', 'This keeps the release private and sends your reason to its creator.'],
  take_down: [
    'Remove from catalog',
    'This removes this version from discovery and blocks new downloads. Existing installed copies remain on users’ Macs.',
  ],
  resolved: [
    'Resolve report',
    'This closes the report with your recorded resolution. It does not remove the release or change its availability.',
  ],
  dismissed: ['Dismiss report', 'This closes the report as dismissed with your reason. It does not change the release.'],
};

export function moderationDecisionLabel(decision) {
  return decisions[decision]?.[0] ?? 'Decision';
}

export function moderationConsequence(decision) {
  return decisions[decision]?.[1] ?? '';
}

// The text of a trimmed field counted as the commands count it: in UTF-16 code units.
export function trimmedLength(text) {
  return String(text ?? '').trim().length;
}
