// The Updates view (route `updates`): the feed of saved results grouped by task, its
// filters, the result detail sheet and the result history search. One click listener
// and one input listener serve the view through its data- attributes.

import { call, errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { showNotice } from '../notice.js';
import { registerRoute } from '../shell.js';
import { exportMatches, historyMarkup, refreshExportControl, resultHistorySession } from '../result-history.js';
import { filterCounts, filters, groupEntries, groupMarkup, groupsShownAtFirst, matchesFilter } from './feed.js';
import { openResultDetail } from './result-detail.js';
import { resultEntry } from './result-entries.js';

const view = {
  filter: 'all',
  groupsShown: groupsShownAtFirst,
  results: [],
  workers: [],
  history: null,
  exporting: false,
  exportMessage: null,
};

function region() {
  return document.querySelector('[data-view="updates"]');
}

function navigationBadge(count) {
  const badge = document.getElementById('nav-result-count');
  if (!badge) return;
  badge.textContent = String(count);
  badge.hidden = count === 0;
}

function feedMarkup() {
  const entries = view.results.map(resultEntry);
  const counts = filterCounts(entries);
  navigationBadge(counts.needs);
  const shown = entries.filter((entry) => matchesFilter(entry, view.filter));
  const groups = groupEntries(shown);
  const openGroups = new Set([...document.querySelectorAll('[data-view="updates"] .update-group[open]')].map((g) => g.dataset.group));
  const openOlder = new Set([...document.querySelectorAll('[data-view="updates"] .update-older[open]')].map((g) => g.dataset.olderOf));
  const tabs = filters
    .map(({ key, label }) => `<button type="button" class="btn btn-secondary update-filter" data-update-filter="${key}"
      aria-pressed="${key === view.filter}">${escapeHtml(label)} <span class="nav-count">${counts[key]}</span></button>`)
    .join('');
  const empty = filters.find(({ key }) => key === view.filter).empty;
  const visible = groups.slice(0, view.groupsShown);
  const more = groups.length - visible.length;
  const body = groups.length === 0
    ? `<p class="empty-state" data-updates-empty>${escapeHtml(empty)}</p>`
    : visible.map((group) => groupMarkup(group, {
      open: openGroups.has(group.key) || group.needs,
      olderOpen: openOlder.has(group.key),
    })).join('');
  const showMore = more > 0
    ? `<button type="button" class="btn btn-secondary" data-show-more-groups>Show ${Math.min(more, groupsShownAtFirst)} more tasks</button>`
    : '';
  return `<div class="section-actions update-filters" role="group" aria-label="Filter updates">${tabs}</div>
  <div class="section-actions"><button type="button" class="btn btn-secondary" data-browse-history>Browse result history</button></div>
  <div class="update-groups">${body}</div>${showMore}`;
}

function historyPage() {
  return historyMarkup(view.history, { workers: view.workers, exportMessage: view.exportMessage });
}

function draw() {
  const target = region();
  if (!target) return;
  target.innerHTML = view.history ? historyPage() : feedMarkup();
  if (view.history) refreshExportControl(target, view.history, view.exporting);
}

async function readResults() {
  const [results, workers] = await Promise.all([call('list_worker_results', { workerId: null }), call('list_workers')]);
  view.results = results;
  view.workers = Array.isArray(workers) ? workers : [];
}

export const updatesView = {
  load: async () => {
    await readResults();
    return {};
  },
  render: () => `<section class="page" data-view="updates">${view.history ? historyPage() : feedMarkup()}</section>`,
};

function findResult(id) {
  return (
    view.results.find((result) => result.id === id) ??
    view.history?.items?.find((result) => result.id === id) ??
    null
  );
}

async function afterResultChange() {
  try {
    await readResults();
  } catch (failure) {
    showNotice(errorText(failure), 'error');
  }
  if (view.history) await view.history.refresh();
  draw();
}

function openHistory(workerId = null) {
  view.exportMessage = null;
  view.history = resultHistorySession((args) => call('search_result_history', args), draw, workerId);
  view.history.submit();
}

function onClick(event) {
  if (!(event.target instanceof Element) || !event.target.closest('[data-view="updates"]')) return;
  const control = event.target.closest('button');
  if (!control) return;
  const session = view.history;
  if (control.dataset.updateFilter) {
    view.filter = control.dataset.updateFilter;
    view.groupsShown = groupsShownAtFirst;
    draw();
  } else if (control.hasAttribute('data-show-more-groups')) {
    view.groupsShown += groupsShownAtFirst;
    draw();
  } else if (control.dataset.openUpdate) {
    const result = findResult(control.dataset.openUpdate);
    if (!result) {
      showNotice('That update is no longer available.', 'error');
      return;
    }
    openResultDetail(result, { opener: control, onChange: afterResultChange });
  } else if (control.hasAttribute('data-browse-history')) {
    openHistory();
  } else if (control.dataset.browseTask) {
    openHistory(control.dataset.browseTask);
  } else if (session && control.hasAttribute('data-history-close')) {
    session.cancel();
    view.history = null;
    draw();
  } else if (session && control.hasAttribute('data-history-retry')) {
    session.retry?.();
  } else if (session && control.hasAttribute('data-history-next')) {
    session.next();
  } else if (session && control.hasAttribute('data-history-previous')) {
    session.previous();
  } else if (session && control.hasAttribute('data-history-export')) {
    view.exporting = true;
    refreshExportControl(region(), session, true);
    exportMatches(session).then((message) => {
      view.exporting = false;
      view.exportMessage = message;
      draw();
    });
  }
}

function onSubmit(event) {
  if (!(event.target instanceof Element) || !event.target.matches('[data-history-form]') || !view.history) return;
  event.preventDefault();
  view.exportMessage = null;
  view.history.submit();
}

function onInput(event) {
  const session = view.history;
  if (!session || !(event.target instanceof Element) || !event.target.closest('[data-history]')) return;
  if (event.target.matches('[data-history-query]')) session.draft = event.target.value;
  else if (event.target.matches('[data-history-scope]')) session.draftScope = event.target.value;
  else if (event.target.matches('[data-history-task]')) session.draftWorkerId = event.target.value || null;
  refreshExportControl(region(), session, view.exporting);
}

registerRoute('updates', updatesView);
document.addEventListener('click', onClick);
document.addEventListener('submit', onSubmit);
document.addEventListener('input', onInput);
document.addEventListener('change', onInput);
