// Searchable, paged histories of the workspace page: the result history of findings
// (`search_result_history`) as a session that pages by cursor, applies an answer only
// while no newer load has started, and can retry exactly the load that failed; with the
// match summary of a long finding, the task filter's labels and the count label.

import { errorText } from '../bridge.js';
import { escapeHtml, formatDate } from '../format.js';
import { boundedPreview, entryRow } from './feed.js';
import { resultEntry } from './result-entries.js';

const scopes = [
  { key: 'all', label: 'All results' },
  { key: 'saved', label: 'Saved' },
  { key: 'archived', label: 'Archived' },
];

const before = 55;
const afterMatch = 90;

function collapse(text) {
  return text.replace(/\s+/g, ' ').trim();
}

// A character lower-cased alone (in the person's language), final sigma as any sigma: the
// same character folds alike wherever it stands, so a query folded so is found in a text
// folded so.
function foldCharacter(character) {
  return character.toLocaleLowerCase().replaceAll('\u03c2', '\u03c3');
}

const fold = (text) => [...text].map(foldCharacter).join('');

// Where the query stands in `characters` (the text as a list of characters), matched
// case-insensitively: the first character of the match and the one after its last, or
// null. Case mapping changes lengths ("İ" lower-cases to two code units), so the match is
// found in the folded text and its place read back through each folded unit's character.
function matchIn(characters, wanted) {
  let folded = '';
  const origin = [];
  characters.forEach((character, index) => {
    const lower = foldCharacter(character);
    folded += lower;
    for (let unit = 0; unit < lower.length; unit += 1) origin.push(index);
  });
  const at = folded.indexOf(wanted);
  if (at < 0) return null;
  return { start: origin[at], end: origin[at + wanted.length - 1] + 1 };
}

// The passage of a long finding around the query, when the summary does not show it: up to
// 55 characters before the match and 90 after it.
export function historyMatchSummary(content, query, summary) {
  const text = String(content ?? '');
  const wanted = fold(String(query ?? ''));
  if (text === '' || wanted === '' || fold(String(summary ?? '')).includes(wanted)) return summary;
  const characters = [...text];
  const match = matchIn(characters, wanted);
  if (!match) return summary;
  const start = Math.max(0, match.start - before);
  const end = Math.min(characters.length, match.end + afterMatch);
  return `${start > 0 ? '…' : ''}${collapse(characters.slice(start, end).join(''))}${end < characters.length ? '…' : ''}`;
}

function createdLabel(createdAt) {
  const date = new Date(Number(createdAt));
  if (!Number.isFinite(date.getTime())) return null;
  return date.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}

function countBy(items, key) {
  const counts = new Map();
  for (const item of items) counts.set(key(item), (counts.get(key(item)) ?? 0) + 1);
  return counts;
}

// The task filter's options: names, made unambiguous by purpose, creation time and id.
export function historyWorkerOptions(workers, selectedId) {
  const options = (Array.isArray(workers) ? workers : []).map((worker) => ({
    value: worker.id,
    worker,
    label: String(worker.name ?? ''),
  }));
  const sameName = countBy(options, (option) => option.label);
  for (const option of options)
    if (sameName.get(option.label) > 1) option.label = `${option.label} — ${option.worker.purpose ?? ''}`;
  const samePurpose = countBy(options, (option) => option.label);
  for (const option of options) {
    const created = createdLabel(option.worker.createdAt);
    if (samePurpose.get(option.label) > 1 && created) option.label = `${option.label} · Created ${created}`;
  }
  const stillEqual = countBy(options, (option) => option.label);
  for (const option of options) if (stillEqual.get(option.label) > 1) option.label = `${option.label} · ${option.value}`;
  const sorted = options
    .map(({ value, label }) => ({ value, label }))
    .sort((a, b) => a.label.localeCompare(b.label));
  if (selectedId && !sorted.some((option) => option.value === selectedId))
    sorted.push({ value: selectedId, label: 'Unavailable task' });
  return sorted;
}

// "40 of 120 saved findings on page 1", "3 findings on a single page" and the like.
export function historyCountLabel(history) {
  const count = history.items.length;
  const total = history.summary?.total;
  const scope = history.scope === 'saved' ? 'saved ' : history.scope === 'archived' ? 'archived ' : '';
  const noun = (n) => (n === 1 ? 'finding' : 'findings');
  const page = history.pages.length;
  if (typeof total !== 'number') return `${count.toLocaleString()} ${scope}${noun(count)} on page ${page}`;
  if (page === 1 && history.nextCursor === null) return `${total.toLocaleString()} ${scope}${noun(total)} on a single page`;
  return `${count.toLocaleString()} of ${total.toLocaleString()} ${scope}${noun(total)} on page ${page}`;
}

// A paged search session. `search(args)` answers a page (`items`, `summary`,
// `nextCursor`); `changed(session)` is told of every change.
export function resultHistorySession(search, changed, initialWorkerId = null, runId = null) {
  let generation = 0;
  const session = {
    runId,
    query: '',
    scope: 'all',
    workerId: initialWorkerId,
    draft: '',
    draftScope: 'all',
    draftWorkerId: initialWorkerId,
    items: [],
    summary: null,
    pages: [null],
    nextCursor: null,
    busy: false,
    loaded: false,
    error: null,
    retry: null,
  };

  function load(filters, pages) {
    const mine = ++generation;
    session.busy = true;
    session.error = null;
    session.retry = null;
    changed(session);
    const args = { query: filters.query, scope: filters.scope };
    const cursor = pages.at(-1);
    if (cursor) args.before = cursor;
    if (filters.workerId) args.workerId = filters.workerId;
    if (session.runId) args.runId = session.runId;
    return Promise.resolve()
      .then(() => search(args))
      .then(
        (page) => {
          if (mine !== generation) return;
          Object.assign(session, filters, {
            items: Array.isArray(page?.items) ? page.items : [],
            summary: page?.summary ?? null,
            nextCursor: page?.nextCursor ?? null,
            pages,
            busy: false,
            loaded: true,
          });
          changed(session);
        },
        (failure) => {
          if (mine !== generation) return;
          session.busy = false;
          session.error = errorText(failure);
          session.retry = () => load(filters, pages);
          changed(session);
        },
      );
  }

  const current = () => ({ query: session.query, scope: session.scope, workerId: session.workerId });
  Object.assign(session, {
    submit() {
      const workerId = session.runId ? initialWorkerId : session.draftWorkerId;
      return load({ query: session.draft.trim(), scope: session.draftScope, workerId }, [null]);
    },
    refresh() {
      return load(current(), session.pages);
    },
    next() {
      if (session.busy || !session.nextCursor) return Promise.resolve();
      return load(current(), [...session.pages, session.nextCursor]);
    },
    previous() {
      if (session.busy || session.pages.length <= 1) return Promise.resolve();
      return load(current(), session.pages.slice(0, -1));
    },
    cancel() {
      generation += 1;
      session.busy = false;
      session.retry = null;
    },
  });
  return session;
}

// The store compares queries with ASCII letters folded to lower case.
function foldAscii(text) {
  return String(text).replace(/[A-Z]/g, (letter) => letter.toLowerCase());
}

function filtersApplied(session) {
  return (
    session.loaded &&
    foldAscii(session.draft.trim()) === foldAscii(session.query) &&
    session.draftScope === session.scope &&
    (session.runId !== null || session.draftWorkerId === session.workerId)
  );
}

export function canExport(session, exporting) {
  return (
    session.loaded && !session.busy && !exporting && session.error === null &&
    (session.summary?.total ?? session.items.length) > 0 && filtersApplied(session)
  );
}

// Exports every finding that matches the applied filters; answers the sentence to show.
// `call` (command, args) answers the command's value or rejects with its error.
export async function exportMatches(call, session) {
  const args = { query: session.query, scope: session.scope };
  if (session.workerId) args.workerId = session.workerId;
  if (session.runId) args.runId = session.runId;
  try {
    const receipt = await call('export_result_history', args);
    const noun = receipt.count === 1 ? 'finding' : 'findings';
    return { tone: 'success', text: `Saved ${receipt.count} ${noun} to Downloads as ${receipt.fileName}.` };
  } catch (failure) {
    return { tone: 'error', text: errorText(failure) };
  }
}

// Brings the export button and its hint in line with the fields, without redrawing them.
export function refreshExportControl(container, session, exporting) {
  const button = container?.querySelector('[data-history-export]');
  if (!button) return;
  const applied = filtersApplied(session);
  button.disabled = !canExport(session, exporting);
  button.title = applied || !session.loaded
    ? 'Save all matching findings across every page to Downloads.'
    : 'Search to apply these filters before exporting.';
  button.textContent = exporting ? 'Exporting…' : 'Export matches as CSV';
  const hint = container.querySelector('[data-history-hint]');
  hint.textContent = session.loaded && !applied ? 'Choose Search to apply your changes before exporting.' : '';
  hint.hidden = hint.textContent === '';
}

// Whose findings a run's history shows: the task, and when the run started.
function runOfLine(runOf) {
  const parts = [];
  if (runOf?.task) parts.push(runOf.task);
  if (runOf?.startedAt) parts.push(`Run started ${formatDate(runOf.startedAt)}`);
  return parts.length > 0 ? `<p class="section-note" data-history-run-of>${escapeHtml(parts.join(' · '))}</p>` : '';
}

function resultsMarkup(session) {
  if (session.busy) return '<p class="view-loading" role="status">Loading results…</p>';
  if (session.error !== null)
    return `<div class="empty-state" role="alert"><p>${escapeHtml(session.error)}</p>
  <button type="button" class="btn btn-secondary" data-history-retry>Try again</button></div>`;
  if (!session.loaded) return '';
  if (session.items.length === 0) return '<p class="empty-state">No matching results on this page.</p>';
  const rows = session.items.map((result) => {
    const entry = resultEntry(result);
    entry.summary = historyMatchSummary(result.content, session.query, boundedPreview(entry.summary));
    return entryRow(entry);
  });
  const paging = session.pages.length > 1 || session.nextCursor !== null
    ? `<div class="section-actions">
    <button type="button" class="btn btn-secondary" data-history-previous${session.pages.length <= 1 ? ' disabled' : ''}>Previous page</button>
    <button type="button" class="btn btn-secondary" data-history-next${session.nextCursor ? '' : ' disabled'}>Next page</button>
  </div>`
    : '';
  return `<p class="section-note" data-history-count>${escapeHtml(historyCountLabel(session))}</p>
  <ul class="list">${rows.join('')}</ul>${paging}`;
}

// The history page: its filters, its rows and its export. `workers` feed the task filter;
// `backToRuns` names the way back for findings opened from a task's runs.
// `runOf` names the task and the start of the run whose findings these are.
export function historyMarkup(session, { workers = [], exportMessage = null, backToRuns = false, runOf = null } = {}) {
  const taskFilter = session.runId
    ? ''
    : `<label class="field">Task <select class="input" data-history-task>
    <option value="">All tasks</option>
    ${historyWorkerOptions(workers, session.draftWorkerId)
      .map((option) => `<option value="${escapeHtml(option.value)}"${option.value === session.draftWorkerId ? ' selected' : ''}>${escapeHtml(option.label)}</option>`)
      .join('')}
  </select></label>`;
  const message = exportMessage
    ? `<p class="notice-inline" data-tone="${escapeHtml(exportMessage.tone)}" data-history-export-message>${escapeHtml(exportMessage.text)}</p>`
    : '';
  return `<section class="result-history" data-history>
  <div class="section-actions"><button type="button" class="btn btn-secondary" data-history-close>${backToRuns ? 'Back to task runs' : 'Back to recent updates'}</button></div>
  <h2 class="section-title">${session.runId ? 'Findings from this run' : 'Result history'}</h2>
  ${session.runId ? runOfLine(runOf) : ''}
  <form class="history-filters" data-history-form>
    <input type="search" class="input" maxlength="256" data-history-query aria-label="Search titles, content, tasks, or source URLs"
      placeholder="Search titles, content, tasks, or source URLs" value="${escapeHtml(session.draft)}">
    ${taskFilter}
    <label class="field">Show <select class="input" data-history-scope>
      ${scopes.map((scope) => `<option value="${scope.key}"${scope.key === session.draftScope ? ' selected' : ''}>${scope.label}</option>`).join('')}
    </select></label>
    <button type="submit" class="btn btn-primary" data-history-search>Search</button>
    <button type="button" class="btn btn-secondary" data-history-export>Export matches as CSV</button>
  </form>
  <p class="section-note" data-history-hint hidden></p>
  ${message}
  <div data-history-results>${resultsMarkup(session)}</div>
</section>`;
}
