// The reporting workspace (`reporting` view of the marketplace page): the user's reports
// and saved report requests, composing a report about one exact release, the review of
// exactly what is shared, and its receipt. State lives in the session.

import { escapeHtml, formatDate } from '../format.js';
import { marketplaceReportingSession } from './marketplace-reporting.js';
import { delegate, morePager, pendingRequests, redraw, workspaceHead, workspaceLines } from './workspace-frame.js';
import { reportStatus } from './workspace-words.js';

const busyLines = {
  loading: 'Loading your reports…',
  loading_more: 'Loading more reports…',
  reviewing: 'Checking the selected release…',
  preparing: 'Preparing the message for review…',
  sending: 'Sending your reviewed report…',
  checking: 'Checking for the original receipt…',
};

function history(state) {
  const workspace = state.workspace;
  if (!workspace) {
    if (state.error && !state.busy)
      return `<section class="home-section"><h2>Sign in to report a marketplace task</h2><p class="section-note">Your report will be associated with your marketplace account and visible to moderators. Reporting does not accept a task’s license or run it.</p></section>`;
    return `<section class="home-section"><h2>Report history</h2><p class="section-note">Use Refresh to load your reports and any requests waiting for a receipt.</p></section>`;
  }
  const reports = workspace.items
    .map(
      (item) => `<li><strong>${escapeHtml(item.name ?? 'Task release')}</strong> <span>Version ${escapeHtml(item.version ?? '')}</span>
      <span class="workspace-date">${escapeHtml(item.createdAt ? formatDate(item.createdAt) : '')}</span> <span>${escapeHtml(reportStatus(item.status))}</span>
      <p>Your message</p><p class="workspace-text">${escapeHtml(item.reason ?? '')}</p><p class="section-note">Report ${escapeHtml(item.id ?? '')}</p></li>`,
    )
    .join('');
  return `${pendingRequests({
    title: 'Reports needing a receipt',
    note: 'Check these before sending another report about the same issue.',
    records: workspace.requests,
    label: (record) => `Report for ${record.input?.releaseId ?? ''}`,
    retryText: 'Review original message',
  })}${morePager(Boolean(workspace.requestCursor))}
  <section class="home-section"><h2>Submitted reports <span class="library-count">${workspace.items.length} loaded</span></h2>
    <p class="section-note">Reports are private to your account and marketplace moderators. A resolved or dismissed report does not itself change a release’s availability.</p>
    ${reports ? `<ul class="workspace-list">${reports}</ul>` : '<p>No reports yet. You can report a problem from a marketplace release or its downloaded copy in Your library.</p>'}
    ${workspace.nextCursor ? '<button type="button" class="btn btn-secondary" data-reporting-more>Load older reports</button>' : ''}</section>
  <section class="home-section"><h2>Report a specific release</h2>
    <p class="section-note">Use its release ID. Your acquired releases can still be reported after they leave the catalog.</p>
    <label>Release ID <input class="input" type="text" maxlength="80" data-reporting-release-id></label>
    <button type="button" class="btn btn-secondary" data-reporting-open>Review release</button></section>`;
}

function compose(state) {
  const release = state.context.release;
  return `<button type="button" class="btn btn-secondary" data-workspace-back>← My reports</button>
  <section class="home-section"><p>Exact release · Version ${escapeHtml(release.version ?? '')}</p>
    <h2>${escapeHtml(release.name ?? '')}</h2>
    <p>By ${escapeHtml(release.creator?.displayName ?? 'Marketplace creator')} · ${escapeHtml(release.status ?? '')}</p>
    <label>What went wrong? <textarea class="input" maxlength="4000" rows="5" placeholder="Describe the issue, what you expected, and enough detail to reproduce it. Leave out passwords and private information." data-reporting-reason>${escapeHtml(state.reason)}</textarea></label>
    <p class="section-note">Your message goes privately to marketplace moderators. You’ll review exactly what is shared before sending. Nothing is attached automatically.</p>
    <button type="button" class="btn btn-primary" data-reporting-prepare ${state.busy ? 'disabled' : ''}>Review report</button></section>`;
}

function confirm(state) {
  const release = state.context?.release ?? {};
  return `${state.frozen ? '' : '<button type="button" class="btn btn-secondary" data-reporting-edit>← Edit message</button>'}
  <section class="home-section" data-reporting-confirm><h2>${escapeHtml(release.name ?? 'Report for an exact release')}</h2>
    <dl class="workspace-facts"><dt>From account</dt><dd>${escapeHtml(state.input.accountId)}</dd>
      <dt>Release</dt><dd>${escapeHtml(state.input.releaseId)}</dd>
      <dt>Content digest</dt><dd class="workspace-digest">${escapeHtml(state.input.digest)}</dd></dl>
    <h3>Message to marketplace moderators</h3><p class="workspace-text">${escapeHtml(state.input.reason)}</p>
    <p class="section-note">Only this message and the release identity are shared, associated with your marketplace account. No task files, screenshots, credentials or run logs are attached automatically. Remove private information you do not intend to share.</p>
    <label class="workspace-check"><input type="checkbox" data-reporting-confirmed ${state.confirmed ? 'checked' : ''}> I have reviewed this message and want to send it to marketplace moderators.</label>
    <button type="button" class="btn btn-primary" data-reporting-send ${state.confirmed && !state.busy ? '' : 'disabled'}>${
      state.busy === 'sending' ? 'Sending…' : state.frozen ? 'Retry original report' : 'Send report'
    }</button>
    ${state.frozen ? '<button type="button" class="btn btn-secondary" data-workspace-back>View saved requests</button><p class="section-note">The saved message stays fixed. A lost response does not mean sending failed; check its receipt or retry the same request.</p>' : ''}
  </section>`;
}

function receipt(state) {
  return `<section class="home-section" data-reporting-receipt><h2>Your report is in the review queue</h2>
    <p>Moderators received the message. This receipt does not mean the issue has been resolved or the release removed.</p>
    <h3>Report receipt</h3><p class="workspace-digest">${escapeHtml(state.receipt?.id ?? '')}</p>
    <button type="button" class="btn btn-primary" data-workspace-back>View my reports</button></section>`;
}

const steps = { history: 'Your reports', compose: 'Report a problem', confirm: 'Review what you’ll share', receipt: 'Report received' };

function render(state) {
  return `<div class="marketplace-workspace" data-workspace="reporting">${workspaceHead({
    title: 'Marketplace support',
    step: steps[state.view],
    lead: 'Help moderators investigate a specific task release.',
    busyText: state.busy,
    refresh: state.view === 'history',
    leaveDisabled: state.busy === 'sending' || state.busy === 'checking',
  })}${workspaceLines(state, state.busy ? busyLines[state.busy] : '')}${{ history, compose, confirm, receipt }[state.view](state)}</div>`;
}

export function mountReportingWorkspace(host, call, { leave, options = {} }) {
  const session = marketplaceReportingSession(call, (state) => redraw(host, render(state)));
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
      'data-reporting-more': () => session.more(),
      'data-reporting-open': () => session.open(host.querySelector('[data-reporting-release-id]')?.value.trim() ?? ''),
      'data-reporting-prepare': () => session.prepare(),
      'data-reporting-edit': () => session.edit(),
      'data-reporting-send': () => session.send(),
      'data-request-check': (key) => session.check(key),
      'data-request-resume': (key) => session.resume(findRecord(key)),
    },
    input: {
      'data-reporting-reason': (value) => session.update(value),
      'data-reporting-confirmed': (value) => session.confirm(value),
    },
  });
  // Opened from a release: that release is opened once the reports are loaded.
  session.load().then(() => {
    if (options.releaseId && session.state.workspace) session.open(options.releaseId, options.digest);
  });
  return session;
}
