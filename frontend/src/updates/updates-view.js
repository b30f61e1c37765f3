// The Updates view (route `updates`): the feed of saved results grouped by task, its
// filters, the result detail sheet and the result history search. One click listener
// and one input listener serve the view through its data- attributes.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { showNotice } from '../notice.js';
import { openHandoffReminder } from '../marketing/handoff-reminder-view.js';
import { openTask } from '../open-task.js';
import { registerStoredRedraw } from '../runs/list-refresh.js';
import { navigate, registerRoute } from '../shell.js';
import { exportMatches, historyMarkup, refreshExportControl, resultHistorySession } from './result-history.js';
import { filterCounts, filters, groupEntries, groupMarkup, groupsShownAtFirst, matchesFilter } from './feed.js';
import './findings-return.js';
import { showAttentionFrom, updateEntries } from './attention.js';
import { openCreativeDetail } from './creative-detail.js';
import { openMessageDetail } from './draft-detail.js';
import { openResultDetail } from './result-detail.js';
import { resultEntry } from './result-entries.js';

function region() {
  return document.querySelector('[data-view="updates"]');
}

// Where the focus goes after the view is drawn again, when a control of the view had it:
// the same control drawn again; for an update that left the shown filter, its task's
// group, else the chosen filter.
function focusAfterRedraw(target) {
  const active = document.activeElement;
  if (!active || active === target || !target.contains(active)) return null;
  const same = [];
  const row = active.closest('[data-open-update]');
  if (row) {
    same.push(`[data-open-update="${CSS.escape(row.dataset.openUpdate)}"][data-update-kind="${CSS.escape(row.dataset.updateKind ?? '')}"]`);
  } else {
    // Any other control (of the result history, say) by its own data attributes.
    const own = [...active.attributes].filter(({ name }) => name.startsWith('data-'));
    if (own.length > 0) same.push(own.map(({ name, value }) => `[${name}="${CSS.escape(value)}"]`).join(''));
  }
  for (const attribute of ['data-update-filter', 'data-browse-task', 'data-older-of', 'data-group']) {
    const holder = active.closest(`[${attribute}]`);
    if (!holder) continue;
    const selector = `[${attribute}="${CSS.escape(holder.getAttribute(attribute))}"]`;
    same.push(holder.matches('details') ? `${selector} > summary` : selector);
  }
  same.push('[data-update-filter][aria-pressed="true"]');
  return same;
}

const asList = (value) => (Array.isArray(value) ? value : []);

// How many results `list_worker_results` answers at most: the newest ones.
const feedResultLimit = 250;

// Registers the Updates view with the shell and its listeners with the document. `call`
// (command, args) answers the command's value or rejects with its error.
export function registerUpdatesView(call) {
  const view = {
    filter: 'all',
    groupsShown: groupsShownAtFirst,
    // What the feed lists, as last read.
    lists: { results: [], drafts: [], creative: [], handoffs: [], questions: [], workers: [] },
    history: null,
    // The task and start of the run whose findings the history shows.
    runOf: null,
    // The task run the findings were opened from, for "Back to task runs".
    returnTo: null,
    exporting: false,
    exportMessage: null,
  };

  // Every kind of update as feed entries.
  function allEntries() {
    return updateEntries(view.lists);
  }

  function feedMarkup() {
    const entries = allEntries();
    const counts = filterCounts(entries);
    showAttentionFrom(view.lists);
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
    // The feed reads the newest results only; when there are more than it holds, it says
    // its counts and groups are of those, and where the rest are.
    const partial = view.lists.olderResults
      ? `<p class="section-note" data-updates-newest>Updates shows your newest ${feedResultLimit.toLocaleString()} results, and these counts and tasks are of those. Browse result history for older results of every task.</p>`
      : '';
    return `<div class="section-actions update-filters" role="group" aria-label="Filter updates">${tabs}</div>
  ${partial}
  <div class="section-actions"><button type="button" class="btn btn-secondary" data-browse-history>Browse result history</button></div>
  <div class="update-groups">${body}</div>${showMore}`;
  }

  function historyPage() {
    return historyMarkup(view.history, {
      workers: view.lists.workers,
      exportMessage: view.exportMessage,
      backToRuns: view.returnTo !== null,
      runOf: view.runOf,
    });
  }

  function draw() {
    const target = region();
    if (!target) return;
    const focus = focusAfterRedraw(target);
    // A field being typed in (the history's search) keeps its caret: a page of results that
    // arrives meanwhile draws the field again, and a caret put back at its start would turn
    // "abc" and then "def" into "defabc".
    const typing = document.activeElement;
    const caret = typing instanceof HTMLInputElement && target.contains(typing) && typing.selectionStart !== null
      ? [typing.selectionStart, typing.selectionEnd, typing.selectionDirection ?? 'none']
      : null;
    target.innerHTML = view.history ? historyPage() : feedMarkup();
    if (view.history) refreshExportControl(target, view.history, view.exporting);
    if (focus) {
      const again = focus.map((selector) => target.querySelector(selector)).find(Boolean);
      (again ?? document.getElementById('page'))?.focus({ preventScroll: true });
      if (caret && again instanceof HTMLInputElement) again.setSelectionRange(...caret);
    }
  }

  // Whether the store keeps more results than the `shown` the feed read. One read answers
  // at most `feedResultLimit`, so only a full read asks: the history's kept count of every
  // result. Where that count cannot be read, a full read is taken to leave older ones.
  async function moreResultsThan(shown) {
    if (shown < feedResultLimit) return false;
    try {
      const page = await call('search_result_history', { query: '', scope: 'all', before: null });
      const total = page?.summary?.total;
      return typeof total === 'number' ? total > shown : true;
    } catch {
      return true;
    }
  }

  // Reads every list the feed shows.
  async function readLists() {
    const [results, drafts, creative, workers, questions, handoffs] = await Promise.all([
      call('list_worker_results', { workerId: null }),
      call('list_message_drafts', { workerId: null }),
      call('list_creative_updates'),
      call('list_workers'),
      call('list_question_updates'),
      // Reminders are one kind of update among others: the feed stays usable without them.
      call('list_marketing_handoffs').catch(() => []),
    ]);
    return {
      handoffs: asList(handoffs),
      results: asList(results),
      olderResults: await moreResultsThan(asList(results).length),
      drafts: asList(drafts),
      creative: asList(creative),
      workers: asList(workers),
      questions: asList(questions),
    };
  }

  async function readResults() {
    view.lists = await readLists();
  }

  const updatesView = {
    load: async (options = {}) => {
      await readResults();
      // A findings search stays open only when the page comes back to it ("Back to
      // findings"); any other arrival shows the feed, or the findings it asks for.
      if (!options.resumeFindings) {
        view.history = null;
        view.returnTo = options.returnRunId && options.findingsFor ? { workerId: options.findingsFor, runId: options.returnRunId } : null;
      }
      if (options.findingsFor || options.findingsRunId) {
        openHistory(options.findingsFor ?? null, options.findingsRunId ?? null, options.findingsOf ?? null);
      }
      return {};
    },
    render: () => `<section class="page" data-view="updates">${view.history ? historyPage() : feedMarkup()}</section>`,
  };

  function findEntry(kind, id) {
    const entry = allEntries().find((candidate) => candidate.kind === kind && candidate.id === id);
    if (entry || kind !== 'result') return entry ?? null;
    const result = view.history?.items?.find((candidate) => candidate.id === id);
    return result ? resultEntry(result) : null;
  }

  // Opens what a feed row stands for: a question opens its task at that question; the
  // other kinds open the detail sheet.
  function openEntry(entry, control) {
    if (entry.kind === 'question') {
      navigate('worker', { id: entry.raw.workerId, questionId: entry.id });
    } else if (entry.kind === 'message') {
      openMessageDetail(call, entry, { opener: control, onChange: afterResultChange });
    } else if (entry.kind === 'creative') {
      openCreativeDetail(call, entry, { opener: control, onChange: afterResultChange, onOpenCampaigns: openCreativeStep });
    } else if (entry.kind === 'handoff') {
      openHandoffReminder(call, entry.id, {
        notify: showNotice,
        openTask: (workerId) => navigate('worker', { id: workerId }),
        changed: afterResultChange,
      });
    } else {
      const task = view.lists.workers.find((worker) => worker.id === entry.raw.workerId) ?? null;
      openResultDetail(call, entry.raw, { opener: control, onChange: afterResultChange, onViewRun: viewSourceRun, task });
    }
  }

  // Replacing or remaking a creative happens on its task's Campaigns tab, which opens the
  // upload ("replace") or the image dialog ("regenerate") for that plan step.
  function openCreativeStep({ workerId, planStepId, artifactId, action }) {
    if (!workerId) return;
    navigate('worker', { id: workerId, tab: 'campaigns', creativeAction: action, planStepId, artifactId });
  }

  // Opens the task's Runs tab at the result's run; "Back to findings" comes back to the
  // search that was open.
  function viewSourceRun(result) {
    openTask.selectedRunId = result.workerRunId;
    navigate('worker', {
      id: result.workerId,
      tab: 'runs',
      runId: result.workerRunId,
      historyReturn: view.history !== null,
    });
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

  // `runOf` names the run's task and start (`task`, `startedAt`), for a run's findings.
  function openHistory(workerId = null, runId = null, runOf = null) {
    view.exportMessage = null;
    const task = runOf?.task ?? view.lists.workers.find((worker) => worker.id === workerId)?.name ?? null;
    view.runOf = runId ? { task, startedAt: runOf?.startedAt ?? null } : null;
    view.history = resultHistorySession((args) => call('search_result_history', args), draw, workerId, runId);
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
      const entry = findEntry(control.dataset.updateKind ?? 'result', control.dataset.openUpdate);
      if (!entry) {
        showNotice('That update is no longer available.', 'error');
        return;
      }
      openEntry(entry, control);
    } else if (control.hasAttribute('data-browse-history')) {
      openHistory();
    } else if (control.dataset.browseTask) {
      openHistory(control.dataset.browseTask);
    } else if (session && control.hasAttribute('data-history-close')) {
      session.cancel();
      view.history = null;
      const back = view.returnTo;
      view.returnTo = null;
      if (back) {
        openTask.selectedRunId = back.runId;
        navigate('worker', { id: back.workerId, tab: 'runs' });
      } else {
        draw();
      }
    } else if (session && control.hasAttribute('data-history-retry')) {
      session.retry?.();
    } else if (session && control.hasAttribute('data-history-next')) {
      session.next();
    } else if (session && control.hasAttribute('data-history-previous')) {
      session.previous();
    } else if (session && control.hasAttribute('data-history-export')) {
      view.exporting = true;
      refreshExportControl(region(), session, true);
      exportMatches(call, session).then((message) => {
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
  // An update another process saved (a result, a draft, a question) is listed without a
  // navigation. The findings search keeps what it found until it is searched again.
  registerStoredRedraw('updates', {
    shown: () => view.lists,
    read: readLists,
    draw: (lists) => {
      view.lists = lists;
      draw();
    },
  });
  document.addEventListener('click', onClick);
  document.addEventListener('submit', onSubmit);
  document.addEventListener('input', onInput);
  document.addEventListener('change', onInput);
}
