// The application queue panel of a job-application task: the jobs the task took up,
// newest first, twelve a page through `job_application_queue_page`, searched by title or
// employer, with the state of each application, its documents and the way back to the
// saved job and its run; and, for a guided-apply batch under way, the way to go on.
// The panel draws itself into the container it is mounted in and listens there.

import { errorText, listen } from '../bridge.js';
import { escapeHtml, statusLabel } from '../format.js';
import { showNotice } from '../notice.js';
import { registerTaskPanel } from '../shell.js';
import { taskTemplateKind } from '../task-identity.js';
import { displayTitle } from '../text.js';
import { openResultDetail } from '../updates/result-detail.js';

const queueStatusLabels = {
  queued: 'Waiting to read',
  reading_posting: 'Reading the posting',
  detail_ready: 'Ready for a résumé',
  resume_ready: 'Résumé ready',
  application_ready: 'Ready to apply',
  applying: 'Application in progress',
  submitted: 'Submission reported by you',
  skipped: 'Skipped',
  needs_information: 'Needs information',
  failed: 'Needs repair',
};

// A queue status of its own has the queue's words; any other (a job held for attention by
// its run) reads in the status words the rest of the pages use.
export function queueStatusLabel(status) {
  return Object.hasOwn(queueStatusLabels, status) ? queueStatusLabels[status] : statusLabel(status);
}

const batchActions = { active: 'Continue applying', paused: 'Resume Guided Apply', ready: 'Start Guided Apply' };

// The batch guided apply would go on with: an active one first, then a paused, then a ready one.
function openBatch(batches) {
  const list = Array.isArray(batches) ? batches : [];
  for (const status of ['active', 'paused', 'ready']) {
    const batch = list.find((entry) => entry.status === status);
    if (batch) return batch;
  }
  return null;
}

// Whether a task's Task tab shows the queue: a jobs task with queued jobs, a batch or an
// enabled queue step.
export function showsJobQueue(detail) {
  if (taskTemplateKind(detail?.worker) !== 'jobs') return false;
  if ((detail.jobApplicationQueue ?? []).length > 0 || (detail.jobApplicationBatches ?? []).length > 0) return true;
  return (detail.steps ?? []).some((step) => step.stepType === 'queue_job_matches' && step.isEnabled !== false && step.isEnabled !== 0);
}

export function createQueueSession(workerId, detail = null) {
  return {
    workerId,
    batches: detail?.jobApplicationBatches ?? [],
    knownJobs: detail?.jobApplicationQueue ?? [],
    shownQuery: '',
    query: '',
    activeOnly: true,
    cursors: [null],
    pageIndex: 0,
    page: null,
    loading: false,
    again: null,
    error: null,
    continuing: false,
  };
}

// Reads page `index` of the session's queue. `call` (command, args) answers the command's
// value or rejects with its error. A read asked for while one is under way runs once that
// one has finished, so the panel never shows an answer older than the last request.
export async function loadQueue(call, session, index = session.pageIndex) {
  if (session.loading) {
    session.again = index;
    return;
  }
  session.loading = true;
  session.error = null;
  try {
    const page = await call('job_application_queue_page', {
      workerId: session.workerId,
      query: session.query,
      activeOnly: session.activeOnly,
      before: session.cursors[index] ?? null,
    });
    session.page = page;
    session.pageIndex = index;
    session.cursors = session.cursors.slice(0, index + 1);
    if (page.nextCursor) session.cursors.push(page.nextCursor);
  } catch (failure) {
    session.error = errorText(failure);
  }
  session.loading = false;
  if (session.again !== null) {
    const next = Math.min(session.again, session.cursors.length - 1);
    session.again = null;
    await loadQueue(call, session, next);
  }
}

function documentState(row) {
  return [
    row.tailoredResumeId ? 'Tailored résumé prepared' : 'Résumé not prepared',
    row.tailoredCoverLetterId ? 'Cover letter prepared' : 'No cover letter',
  ].join(' · ');
}

function rowMarkup(session, row) {
  const id = escapeHtml(row.id);
  const employer = row.company && row.company.trim() !== '' ? row.company : 'Employer not recorded';
  const resume = row.canResume
    ? `<button type="button" class="btn btn-primary" data-queue-resume="${id}"${session.continuing ? ' disabled' : ''}>Resume this job</button>`
    : '';
  return `<li class="list-row job-queue-row" data-queue-row="${id}">
  <span class="job-queue-job"><span class="update-title">${escapeHtml(displayTitle(row.jobTitle, 'Untitled job'))}</span>
    <span class="update-summary" data-queue-employer>${escapeHtml(employer)}</span>
    <span class="update-summary" data-queue-documents>${escapeHtml(documentState(row))}</span>
    ${row.informationNote ? `<span class="update-summary" data-queue-note>${escapeHtml(row.informationNote)}</span>` : ''}
    ${row.lastError ? `<span class="form-error" data-queue-error>${escapeHtml(row.lastError)}</span>` : ''}</span>
  <span class="status-pill" data-status="${escapeHtml(row.status)}" data-queue-status>${escapeHtml(queueStatusLabel(row.status))}</span>
  <span class="job-queue-actions">${resume}
    <button type="button" class="btn btn-secondary" data-queue-review="${id}">Review job</button>
    <button type="button" class="btn btn-secondary" data-task-detail-tab="runs" data-run-id="${escapeHtml(row.workerRunId)}">View run</button></span>
</li>`;
}

function emptyText(session) {
  if (session.query !== '') return 'No applications match this search.';
  if (session.activeOnly) return 'No applications are waiting or in progress.';
  return 'No applications in this view.';
}

function headerMarkup(session) {
  const batch = openBatch(session.batches);
  if (!batch) return '';
  const current = batch.currentQueueItemId
    ? [...(session.page?.items ?? []), ...session.knownJobs].find((job) => job.id === batch.currentQueueItemId)
    : null;
  const applying = current
    ? `<p class="section-note" data-queue-current>Currently applying to ${escapeHtml(displayTitle(current.jobTitle, 'Untitled job'))}</p>`
    : '';
  return `${applying}<button type="button" class="btn btn-primary" data-queue-continue${session.continuing ? ' disabled' : ''}>${session.continuing ? 'Opening…' : batchActions[batch.status]}</button>`;
}

export function queueMarkup(session) {
  let body;
  if (session.loading && !session.page) body = '<p class="view-loading" role="status">Loading applications…</p>';
  else if (session.error !== null)
    body = `<p class="form-error" role="alert" data-queue-failure>${escapeHtml(session.error)}</p>
  <button type="button" class="btn btn-secondary" data-queue-retry>Try again</button>`;
  else {
    const items = session.page?.items ?? [];
    const more = session.cursors.length > session.pageIndex + 1;
    const paging = more || session.pageIndex > 0
      ? `<div class="section-actions" data-queue-paging><button type="button" class="btn btn-secondary" data-queue-previous${session.pageIndex === 0 ? ' disabled' : ''}>Previous page</button>
    <span data-queue-page>Page ${session.pageIndex + 1}</span>
    <button type="button" class="btn btn-secondary" data-queue-next${more ? '' : ' disabled'}>Next page</button></div>`
      : '';
    body = items.length === 0
      ? `<p class="empty-state" data-queue-empty>${escapeHtml(emptyText(session))}</p>`
      : `<ul class="list job-queue-list">${items.map((row) => rowMarkup(session, row)).join('')}</ul>${paging}`;
  }
  return `<section class="task-section job-queue" data-job-queue aria-labelledby="job-queue-title">
  <div class="job-queue-head"><h2 class="section-title" id="job-queue-title">Applications</h2>${headerMarkup(session)}</div>
  <form class="history-filters" data-queue-form role="search">
    <input type="search" class="input" maxlength="256" data-queue-query aria-label="Find by job title or employer" placeholder="Find by job title or employer" value="${escapeHtml(session.shownQuery)}">
    <button type="submit" class="btn btn-primary">Search</button>
    <span class="segmented" role="group" aria-label="Applications shown">
      <button type="button" class="btn btn-secondary" data-queue-scope="active" aria-pressed="${session.activeOnly}">Waiting and in progress</button>
      <button type="button" class="btn btn-secondary" data-queue-scope="all" aria-pressed="${!session.activeOnly}">All applications</button>
    </span>
  </form>
  <div data-queue-body aria-busy="${session.loading}">${body}</div>
</section>`;
}

// The control that had the focus, as a selector that finds it drawn anew.
function focusedControl(container) {
  const active = document.activeElement;
  if (!active || !container.contains(active)) return null;
  for (const name of ['data-queue-query', 'data-queue-next', 'data-queue-previous', 'data-queue-retry', 'data-queue-continue']) {
    if (active.hasAttribute(name)) return `[${name}]`;
  }
  for (const name of ['data-queue-scope', 'data-queue-review', 'data-queue-resume']) {
    if (active.hasAttribute(name)) return `[${name}="${CSS.escape(active.getAttribute(name))}"]`;
  }
  return null;
}

// Shows the queue of `workerId` in `container` and keeps it current. `call` (command, args)
// answers the command's value or rejects with its error; `detail` is the task detail the
// panel was drawn from (its batches and first queued jobs); `onReview(result, opener)` opens
// the saved job. Answers the session.
export function mountJobQueue(call, container, { workerId, detail = null, onReview = () => {} }) {
  const session = createQueueSession(workerId, detail);
  const draw = () => {
    const focused = focusedControl(container);
    const caret = document.activeElement?.matches?.('[data-queue-query]') ? document.activeElement.selectionStart : null;
    container.innerHTML = queueMarkup(session);
    if (!focused) return;
    let target = container.querySelector(focused);
    // A paging button that has just become disabled hands the focus to the other one.
    if (target?.disabled) target = container.querySelector('[data-queue-paging] button:not([disabled])');
    target?.focus();
    if (caret !== null && target?.matches('[data-queue-query]')) target.setSelectionRange(caret, caret);
  };
  const reload = (index) => {
    const read = loadQueue(call, session, index);
    draw();
    return read.then(draw);
  };

  async function continueApplying(queueItemId) {
    if (session.continuing) return;
    session.continuing = true;
    draw();
    try {
      const updated = await call('continue_guided_applications', { workerId, queueItemId });
      if (updated?.jobApplicationBatches) session.batches = updated.jobApplicationBatches;
      if (updated?.jobApplicationQueue) session.knownJobs = updated.jobApplicationQueue;
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    }
    session.continuing = false;
    await reload(session.pageIndex);
  }

  async function reviewJob(queueId, opener) {
    try {
      const result = await call('get_job_queue_result', { workerId, queueId });
      await onReview(result, opener);
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    }
  }

  container.addEventListener('click', (event) => {
    const control = event.target instanceof Element ? event.target.closest('button') : null;
    if (!control || control.disabled || !container.contains(control)) return;
    if (control.dataset.queueScope) {
      const activeOnly = control.dataset.queueScope === 'active';
      if (activeOnly === session.activeOnly) return;
      session.activeOnly = activeOnly;
      session.cursors = [null];
      reload(0);
    } else if (control.hasAttribute('data-queue-next')) reload(session.pageIndex + 1);
    else if (control.hasAttribute('data-queue-previous')) reload(Math.max(0, session.pageIndex - 1));
    else if (control.hasAttribute('data-queue-retry')) reload(session.pageIndex);
    else if (control.hasAttribute('data-queue-continue')) continueApplying(null);
    else if (control.dataset.queueResume) continueApplying(control.dataset.queueResume);
    else if (control.dataset.queueReview) reviewJob(control.dataset.queueReview, control);
  });
  container.addEventListener('submit', (event) => {
    if (!(event.target instanceof Element) || !event.target.matches('[data-queue-form]')) return;
    event.preventDefault();
    session.query = session.shownQuery.trim();
    session.cursors = [null];
    reload(0);
  });
  container.addEventListener('input', (event) => {
    if (event.target instanceof Element && event.target.matches('[data-queue-query]')) session.shownQuery = event.target.value;
  });
  session.refresh = () => reload(session.pageIndex);
  draw();
  reload(0);
  return session;
}

// Registers the queue panel of a jobs task's Task tab: each place for it that a drawn tab
// puts on the page is filled once it is there, and "guided-application-updated" reads the
// queue of that task again. `call` (command, args) answers the command's value or rejects
// with its error.
export function registerJobQueue(call) {
  const details = new Map();
  const sessions = new Map();

  registerTaskPanel('task', {
    id: 'job-queue',
    order: 700,
    render: (detail) => {
      if (!showsJobQueue(detail)) return '';
      details.set(detail.worker.id, detail);
      return `<div class="job-queue-host" data-job-queue-host="${escapeHtml(detail.worker.id)}"></div>`;
    },
  });

  function mountShownQueues() {
    // A task page drawn anew replaces the host, and with it the session.
    for (const id of [...sessions.keys()])
      if (!document.querySelector(`[data-job-queue-host="${CSS.escape(id)}"][data-mounted]`)) sessions.delete(id);
    for (const host of document.querySelectorAll('[data-job-queue-host]:not([data-mounted])')) {
      host.dataset.mounted = 'true';
      const workerId = host.dataset.jobQueueHost;
      const detail = details.get(workerId) ?? null;
      sessions.set(workerId, mountJobQueue(call, host, {
        workerId,
        detail,
        onReview: (result, opener) => openResultDetail(call, result, { opener, task: detail?.worker ?? null }),
      }));
    }
  }

  new MutationObserver(mountShownQueues).observe(document.body, { childList: true, subtree: true });
  listen('guided-application-updated', (payload) => {
    sessions.get(payload?.workerId)?.refresh();
  });
}
