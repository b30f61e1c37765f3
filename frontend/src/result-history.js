// The result history search session: the query, the task and the scope, pages of 40
// with their cursors, and the CSV export of every matching finding.

import { call, errorText } from './bridge.js';
import { escapeHtml } from './format.js';
import { entryRow } from './updates/feed.js';
import { resultEntry } from './updates/result-entries.js';

const scopes = [
  { key: 'all', label: 'All results' },
  { key: 'saved', label: 'Saved' },
  { key: 'archived', label: 'Archived' },
];

// The store compares queries with ASCII letters folded to lower case.
function foldAscii(text) {
  return String(text).replace(/[A-Z]/g, (letter) => letter.toLowerCase());
}

export function createHistorySession({ workerId = null, runId = null, tasks = [] } = {}) {
  return {
    shown: { query: '', scope: 'all', workerId },
    applied: null,
    runId,
    tasks,
    cursors: [null],
    page: null,
    loading: false,
    error: null,
    exporting: false,
    exportMessage: null,
  };
}

function filtersApplied(session) {
  const { shown, applied } = session;
  return (
    applied !== null &&
    foldAscii(shown.query.trim()) === foldAscii(applied.query.trim()) &&
    shown.scope === applied.scope &&
    shown.workerId === applied.workerId
  );
}

export function canExport(session) {
  return (
    session.page !== null && !session.loading && !session.exporting && session.error === null &&
    session.page.summary.total > 0 && filtersApplied(session)
  );
}

function searchArgs(session, filters) {
  const args = { query: filters.query.trim(), scope: filters.scope };
  if (filters.workerId) args.workerId = filters.workerId;
  if (session.runId) args.runId = session.runId;
  return args;
}

// Reads the page at `index` of the cursor stack with the applied filters.
export async function loadHistoryPage(session, index = 0) {
  session.loading = true;
  session.error = null;
  const before = session.cursors[index];
  try {
    const page = await call('search_result_history', { ...searchArgs(session, session.applied), ...(before ? { before } : {}) });
    session.page = page;
    session.cursors = session.cursors.slice(0, index + 1);
    if (page.nextCursor) session.cursors.push(page.nextCursor);
    session.pageIndex = index;
  } catch (failure) {
    session.error = errorText(failure);
  }
  session.loading = false;
}

export function applySearch(session) {
  session.applied = { ...session.shown };
  session.cursors = [null];
  session.exportMessage = null;
  return loadHistoryPage(session, 0);
}

export async function exportMatches(session) {
  session.exporting = true;
  try {
    const receipt = await call('export_result_history', searchArgs(session, session.applied));
    session.exportMessage = {
      tone: 'success',
      text: `Saved ${receipt.count} ${receipt.count === 1 ? 'finding' : 'findings'} to Downloads as ${receipt.fileName}.`,
    };
  } catch (failure) {
    session.exportMessage = { tone: 'error', text: errorText(failure) };
  }
  session.exporting = false;
}

function exportHint(session) {
  if (session.applied !== null && !filtersApplied(session))
    return 'Choose Search to apply your changes before exporting.';
  return '';
}

// Brings the export button and its hint in line with the fields, without redrawing them.
export function refreshExportControl(container, session) {
  const button = container.querySelector('[data-history-export]');
  if (!button) return;
  button.disabled = !canExport(session);
  button.title = filtersApplied(session) || session.applied === null
    ? 'Save all matching findings across every page to Downloads.'
    : 'Search to apply these filters before exporting.';
  button.textContent = session.exporting ? 'Exporting…' : 'Export matches as CSV';
  const hint = container.querySelector('[data-history-hint]');
  hint.textContent = exportHint(session);
  hint.hidden = hint.textContent === '';
}

function resultsMarkup(session) {
  if (session.loading) return '<p class="view-loading" role="status">Loading results…</p>';
  if (session.error !== null)
    return `<div class="empty-state" role="alert"><p>${escapeHtml(session.error)}</p>
  <button type="button" class="btn btn-secondary" data-history-retry>Try again</button></div>`;
  if (session.page === null) return '';
  const items = session.page.items ?? [];
  if (items.length === 0) return '<p class="empty-state">No matching results on this page.</p>';
  const paging = session.cursors.length > 1 || (session.pageIndex ?? 0) > 0
    ? `<div class="section-actions">
    <button type="button" class="btn btn-secondary" data-history-previous${(session.pageIndex ?? 0) === 0 ? ' disabled' : ''}>Previous page</button>
    <button type="button" class="btn btn-secondary" data-history-next${session.page.nextCursor ? '' : ' disabled'}>Next page</button>
  </div>`
    : '';
  return `<ul class="list">${items.map((result) => entryRow(resultEntry(result))).join('')}</ul>${paging}`;
}

export function historyMarkup(session) {
  const { shown } = session;
  const taskFilter = session.runId
    ? ''
    : `<label class="field">Task <select data-history-task>
    <option value="">All tasks</option>
    ${session.tasks.map((task) => `<option value="${escapeHtml(task.id)}"${task.id === shown.workerId ? ' selected' : ''}>${escapeHtml(task.name)}</option>`).join('')}
  </select></label>`;
  const message = session.exportMessage
    ? `<p class="notice-inline" data-tone="${escapeHtml(session.exportMessage.tone)}" data-history-export-message>${escapeHtml(session.exportMessage.text)}</p>`
    : '';
  return `<section class="result-history" data-history>
  <div class="section-actions"><button type="button" class="btn btn-secondary" data-history-close>Back to recent updates</button></div>
  <h2 class="section-title">${session.runId ? 'Findings from this run' : 'Result history'}</h2>
  <form class="history-filters" data-history-form>
    <input type="search" maxlength="256" data-history-query aria-label="Search titles, content, tasks, or source URLs"
      placeholder="Search titles, content, tasks, or source URLs" value="${escapeHtml(shown.query)}">
    ${taskFilter}
    <label class="field">Show <select data-history-scope>
      ${scopes.map((scope) => `<option value="${scope.key}"${scope.key === shown.scope ? ' selected' : ''}>${scope.label}</option>`).join('')}
    </select></label>
    <button type="submit" class="btn btn-primary" data-history-search>Search</button>
    <button type="button" class="btn btn-secondary" data-history-export>Export matches as CSV</button>
  </form>
  <p class="section-note" data-history-hint hidden></p>
  ${message}
  <div data-history-results>${resultsMarkup(session)}</div>
</section>`;
}
