// The moderator workspace (`moderation` view of the marketplace page): the review queue,
// open reports and saved decisions; one item's review with the decision form; the
// confirmation of the exact decision and its receipt. State lives in the session.

import { escapeHtml } from '../format.js';
import { marketplaceActionReview } from './marketplace-actions.js';
import { availableDecisions, marketplaceModerationSession } from './marketplace-moderation.js';
import { scopeDifferences } from './release-comparisons.js';
import { delegate, morePager, pendingRequests, redraw, workspaceHead, workspaceLines } from './workspace-frame.js';
import { creatorReleaseStatus, moderationConsequence, moderationDecisionLabel } from './workspace-words.js';

const busyLines = {
  loading: 'Loading the review queue…',
  reviewing: 'Checking the exact review content…',
  deciding: 'Saving your decision…',
  checking: 'Checking the original receipt…',
  loading_more: 'Loading more review items…',
};

function price(value) {
  if (!value || !(value.amount > 0)) return 'Free';
  return `USD ${(value.amount / 100).toFixed(2)}`;
}

function dashboard(state) {
  const workspace = state.workspace;
  if (!workspace) {
    if (state.error && !state.busy)
      return `<section class="home-section"><h2>Moderator access required</h2><p class="section-note">Sign in with an account assigned to review the marketplace. Creator accounts cannot approve their own work.</p></section>`;
    return `<section class="home-section"><h2>Review queue</h2><p class="section-note">Load the current submissions and reports using Refresh.</p></section>`;
  }
  const queue = workspace.queue
    .map(
      (item) => `<li><strong>${escapeHtml(item.name ?? 'Task release')}</strong> <span>${escapeHtml(item.creator?.displayName ?? '')}</span>
      <span>Version ${escapeHtml(item.version ?? '')}</span><p>${escapeHtml(item.purpose ?? '')}</p>
      <button type="button" class="btn btn-secondary" data-moderation-open="release" data-target="${escapeHtml(item.id)}">Review release</button></li>`,
    )
    .join('');
  const reports = workspace.reports
    .map(
      (item) => `<li><p>${escapeHtml(item.reason ?? '')}</p>
      <button type="button" class="btn btn-secondary" data-moderation-open="report" data-target="${escapeHtml(item.id)}">Review report</button></li>`,
    )
    .join('');
  const receipts = workspace.requests.filter((record) => record.response);
  return `${pendingRequests({
    title: 'Decisions needing a receipt',
    note: 'Check these requests before making another decision on the same item.',
    records: workspace.requests,
    label: (record) => `${moderationDecisionLabel(record.input?.decision)} · ${record.input?.targetId ?? ''}`,
    retryText: 'Review original decision',
  })}${morePager(Boolean(workspace.requestCursor))}
  <section class="home-section"><h2>Submissions awaiting review</h2>
    <p class="section-note">Oldest first · ${workspace.queue.length} loaded. Creator evidence is self-reported; verify the exact release independently.</p>
    ${queue ? `<ul class="workspace-list">${queue}</ul>` : '<p>No submissions are waiting for review.</p>'}
    ${workspace.queueCursor ? '<button type="button" class="btn btn-secondary" data-moderation-more="queue">Load more submissions</button>' : ''}</section>
  <section class="home-section"><h2>Open reports</h2>
    <p class="section-note">${workspace.reports.length} loaded. Closing a report does not automatically remove a release.</p>
    ${reports ? `<ul class="workspace-list">${reports}</ul>` : '<p>No open reports.</p>'}
    ${workspace.reportCursor ? '<button type="button" class="btn btn-secondary" data-moderation-more="reports">Load more reports</button>' : ''}</section>
  <section class="home-section"><h2>Review a specific release</h2>
    <label>Release ID <input type="text" class="input" maxlength="80" placeholder="Exact marketplace release ID" data-moderation-release-id></label>
    <button type="button" class="btn btn-secondary" data-moderation-open-typed>Open release</button></section>
  ${receipts.length ? `<section class="home-section"><h2>Recent local decision receipts · ${receipts.length}</h2><ul class="workspace-list">${receipts
    .map(
      (record) => `<li>${escapeHtml(moderationDecisionLabel(record.input?.decision))} · ${escapeHtml(record.input?.targetId ?? '')}${
        record.response?.state === 'superseded'
          ? ' · Superseded <p class="section-note">Another decision changed this item; this request did not receive a completion receipt.</p>'
          : '<p class="section-note">This receipt records the original decision; the current state may have changed.</p>'
      }</li>`,
    )
    .join('')}</ul></section>` : ''}`;
}

function decisionForm(state) {
  const { review, draft } = state;
  const item = review.item;
  const choices = availableDecisions(review);
  if (!choices.length) {
    const independent = review.kind === 'report' ? item.canResolve !== true : item.canReview !== true;
    return `<p class="section-note" data-moderation-unavailable>${
      independent
        ? 'A different moderator must review this item to keep the decision independent.'
        : 'No further decision is available for this state.'
    }</p>`;
  }
  const approvalBlocked = item.compatible !== true || item.creatorActive !== true;
  const options = choices
    .map(
      (choice) => `<label class="workspace-check"><input type="radio" name="moderation-decision" value="${choice}" data-moderation-decision="${choice}"
        ${draft.decision === choice ? 'checked' : ''} ${choice === 'approve' && approvalBlocked ? 'disabled' : ''}> ${escapeHtml(moderationDecisionLabel(choice))}</label>`,
    )
    .join('');
  const checks =
    draft.decision === 'approve'
      ? [
          ['contentReviewed', 'I reviewed the exact actions, configured websites, private-data exposure, and permission changes.'],
          ['rightsReviewed', 'I reviewed the license and the creator’s rights to distribute this content.'],
          ['tested', 'I independently exercised this exact release in a supported Tovik build and recorded the result above.'],
        ]
          .map(
            ([key, label]) => `<label class="workspace-check"><input type="checkbox" data-moderation-check="${key}" ${draft[key] ? 'checked' : ''}> ${escapeHtml(label)}</label>`,
          )
          .join('')
      : '';
  return `<fieldset class="moderation-decision" ${state.sent ? 'disabled' : ''}><legend>Decision</legend>${options}
    <label>Review evidence and reason <textarea class="input" maxlength="2000" rows="4" placeholder="Describe what you checked, what happened, and why this decision is appropriate." data-moderation-reason>${escapeHtml(draft.reason)}</textarea></label>
    ${checks}
    <button type="button" class="btn btn-primary" data-moderation-prepare ${state.busy ? 'disabled' : ''}>Review decision</button></fieldset>`;
}

// The declared permissions that a release adds to or drops from `baseline`'s.
function scopeChanges(scope, baseline) {
  return scopeDifferences(baseline, scope).map(
    ({ key, added, value }) => `${added ? 'Added' : 'Removed'} ${key === 'websites' ? 'website' : 'capability'}: ${value}`,
  );
}

// What the release changes against the last version the catalog published, and how the
// creator's previous submission was decided, as far as the service's item tells.
function releaseHistory(item) {
  const baseline = item.publishedBaseline && typeof item.publishedBaseline === 'object' ? item.publishedBaseline : null;
  let published;
  if (!baseline) published = '<p class="section-note">No previously published version; review all actions and permissions.</p>';
  else {
    const changes = scopeChanges(item.scope, baseline.scope);
    published = `<p>Compared with version ${escapeHtml(baseline.version ?? '')}${baseline.removed === true ? ' · Removed from the catalog. This is a historical baseline, not an available release.' : ''}</p>
      ${changes.length ? `<ul class="workspace-list" data-moderation-scope-changes>${changes.map((change) => `<li>${escapeHtml(change)}</li>`).join('')}</ul>` : '<p class="section-note">No configured permission changes. Inspect the exact actions for behavior changes.</p>'}
      <details><summary>Published version ${escapeHtml(baseline.version ?? '')}</summary><p>${escapeHtml(baseline.name ?? '')}</p><p>${escapeHtml(baseline.purpose ?? '')}</p>
        <pre class="workspace-text">${escapeHtml(baseline.license ?? '')}</pre></details>`;
  }
  const previous = item.previousSubmission && typeof item.previousSubmission === 'object' ? item.previousSubmission : null;
  const submission = previous
    ? `<div class="moderation-history" data-moderation-previous-submission><h3>Previous submission · Version ${escapeHtml(previous.version ?? '')}</h3>
      <p>${escapeHtml(creatorReleaseStatus(previous.status))}</p>
      <p class="section-note">Submission feedback is separate from the published permission comparison above.</p>
      <p>${previous.feedback ? escapeHtml(previous.feedback) : 'No decision feedback was recorded for this submission.'}</p></div>`
    : '';
  return `<div class="moderation-history" data-moderation-baseline><h3>Changes from the last published version</h3>${published}</div>${submission}`;
}

function reviewView(state) {
  const { review } = state;
  const item = review.item;
  const body =
    review.kind === 'report'
      ? `<section class="home-section"><h2>Reported issue</h2><p>${escapeHtml(item.reason ?? '')}</p>
         <button type="button" class="btn btn-secondary" data-moderation-open="release" data-target="${escapeHtml(item.releaseId ?? '')}">Review related release</button>
         <p class="section-note">Report resolution and release removal are separate decisions. Review the release first if its availability should change.</p></section>`
      : `<section class="home-section"><h2>${escapeHtml(item.name ?? 'Task release')}</h2>
         <p>Release price · ${escapeHtml(price(item.price))}</p>
         <p>By ${escapeHtml(item.creator?.displayName ?? item.creator?.id ?? '')} · Version ${escapeHtml(item.version ?? '')}</p>
         <p>${escapeHtml(item.purpose ?? '')}</p>
         <p class="${item.compatible ? 'section-note' : 'form-error'}" ${item.compatible ? '' : 'role="alert"'}>${escapeHtml(item.compatibilityMessage ?? '')}</p>
         ${item.creatorActive === false ? '<p class="form-error">This creator is suspended. Approval is unavailable.</p>' : ''}
         ${item.actionReview?.steps ? marketplaceActionReview(item.actionReview.steps, { disclosurePrefix: 'moderation' }) : ''}
         ${releaseHistory(item)}
         <details><summary>Distribution license</summary><pre class="workspace-text">${escapeHtml(item.license ?? '')}</pre></details>
         <details><summary>Exact package content</summary><pre class="workspace-text">${escapeHtml(item.packageJson ?? '')}</pre></details></section>`;
  return `<button type="button" class="btn btn-secondary" data-workspace-back>← Review queue</button>
    <p class="workspace-kind">${escapeHtml(item.status ?? '')} · ${escapeHtml(review.kind)}</p>${body}
    <section class="home-section">${decisionForm(state)}</section>`;
}

function confirmView(state) {
  const { input } = state;
  const removal = input.decision === 'take_down';
  return `${state.sent ? '' : '<button type="button" class="btn btn-secondary" data-moderation-edit>← Review details</button>'}
  <section class="home-section" data-moderation-confirm>
    <p>${escapeHtml(input.kind)} · ${escapeHtml(input.expectedStatus)}</p>
    <h2>${escapeHtml(moderationDecisionLabel(input.decision))}</h2>
    <p>${escapeHtml(moderationConsequence(input.decision))}</p>
    <dl class="workspace-facts"><dt>Reviewing as</dt><dd>${escapeHtml(input.accountId)}</dd>
      <dt>Exact item</dt><dd>${escapeHtml(input.targetId)}</dd>
      <dt>Content digest</dt><dd class="workspace-digest">${escapeHtml(input.digest ?? '—')}</dd>
      ${input.price ? `<dt>Price</dt><dd>${escapeHtml(price(input.price))}</dd>` : ''}</dl>
    <h3>Reason recorded with this decision</h3><p class="workspace-text">${escapeHtml(input.reason)}</p>
    ${input.decision === 'approve' ? '<p class="section-note">Content, distribution rights and exact-release execution checks acknowledged. This records the moderator’s review; it is not an automated reliability certification.</p>' : ''}
    <label class="workspace-check"><input type="checkbox" data-moderation-confirmed ${state.confirmed ? 'checked' : ''}> I confirm this exact decision and its effect described above.</label>
    <button type="button" class="btn ${removal ? 'btn-danger' : 'btn-primary'}" data-moderation-decide ${state.confirmed && !state.busy ? '' : 'disabled'}>${
      state.busy === 'deciding' ? 'Saving…' : state.sent ? 'Retry original decision' : escapeHtml(moderationDecisionLabel(input.decision))
    }</button>
    ${state.sent ? '<button type="button" class="btn btn-secondary" data-workspace-back>View saved requests</button><p class="section-note">The original request is retained. A lost response does not mean the decision failed. Check its receipt in the review queue before making a different decision.</p>' : ''}
  </section>`;
}

function receiptView(state) {
  const decision = state.input?.decision;
  return `<section class="home-section" data-moderation-receipt><h2>${escapeHtml(moderationDecisionLabel(decision))}</h2>
    <p>${escapeHtml(moderationConsequence(decision))}</p>
    <p>The service recorded this decision. Refresh the queue to see the latest state.</p>
    <h3>Decision receipt</h3><dl class="workspace-facts"><dt>Item</dt><dd>${escapeHtml(state.receipt?.id ?? '')}</dd>
    <dt>Status</dt><dd>${escapeHtml(state.receipt?.status ?? '')}</dd></dl>
    <button type="button" class="btn btn-primary" data-workspace-back>Return to review queue</button></section>`;
}

const steps = { dashboard: 'Keep shared work dependable.', confirm: 'Confirm your decision', receipt: 'Decision recorded' };

function render(state) {
  const step = state.view === 'review' ? (state.review?.kind === 'report' ? 'Review the reported issue' : 'Review the exact release') : steps[state.view];
  const body = { dashboard, review: reviewView, confirm: confirmView, receipt: receiptView }[state.view](state);
  return `<div class="marketplace-workspace" data-workspace="moderation">${workspaceHead({
    title: 'Moderator workspace',
    step,
    lead: 'Review submissions independently, give clear feedback, and handle reported problems.',
    busyText: state.busy,
    refresh: state.view === 'dashboard',
    leaveDisabled: state.busy === 'deciding' || state.busy === 'checking',
  })}${workspaceLines(state, state.busy ? busyLines[state.busy] : '')}${body}</div>`;
}

export function mountModerationWorkspace(host, call, { leave }) {
  const session = marketplaceModerationSession(call, (state) => redraw(host, render(state)));
  redraw(host, render(session.state));
  const findRecord = (key) => session.state.workspace?.requests.find((record) => record.requestKey === key);
  delegate(host, {
    click: {
      'data-workspace-leave': () => {
        if (session.back()) leave();
      },
      'data-workspace-refresh': () => session.load(),
      'data-workspace-back': () => session.back(),
      'data-marketplace-requests-more': () => session.moreRequests(),
      'data-moderation-more': (kind) => session.more(kind),
      'data-moderation-open': (kind, control) => session.open(kind, control.dataset.target),
      'data-moderation-open-typed': () => session.open('release', host.querySelector('[data-moderation-release-id]')?.value.trim() ?? ''),
      'data-moderation-decision': (decision) => session.update({ decision }),
      'data-moderation-prepare': () => session.prepare(),
      'data-moderation-edit': () => session.edit(),
      'data-moderation-decide': () => session.decide(),
      'data-request-check': (key) => session.check(key),
      'data-request-resume': (key) => session.resume(findRecord(key)),
    },
    input: {
      'data-moderation-reason': (value) => session.update({ reason: value }),
      'data-moderation-check': (value, control) => session.update({ [control.dataset.moderationCheck]: value }),
      'data-moderation-confirmed': (value) => session.confirm(value),
    },
  });
  session.load();
  return session;
}
