// The campaign detail (`campaign-detail-dialog`): a program's scheduled parts, its runs a
// page at a time, the selected run with its task runs, "Run now" and the status change.
// Each opening starts a reading generation; answers of an older generation are dropped.
// While the dialog is open it is read again every 1.5 s while a run is live, every 10 s
// while the campaign is active, and redrawn only when the answer changed.

import { errorText } from '../bridge.js';
import { atFirstFocus, openModal, takeFirstFocus } from '../dialogs.js';
import { escapeHtml, formatDate } from '../format.js';
import { knownTasks } from '../known-tasks.js';
import { showNotice } from '../notice.js';
import { openTask } from '../open-task.js';
import { navigate } from '../shell.js';
import {
  campaignDisplayName,
  campaignTypeOf,
  madePostPackage,
  occurrenceIsLive,
  occurrenceStatusWording,
  orderedTaskRuns,
  slotScheduleWording,
  taskRunResultWording,
} from './campaign-words.js';

const dialogId = 'campaign-detail-dialog';
const historySize = 12;
const livePoll = 1500;
const activePoll = 10000;

function requestId() {
  return globalThis.crypto?.randomUUID?.() ?? `request-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

// Registers the detail. `types()` answers the campaign task types; `edit(program, opener)`
// opens the builder on the program; `changed()` reads the campaign list again;
// `marketingRan()` reads creative updates again after a run with a marketing task.
export function campaignDetail(call, { types, edit, changed, marketingRan }) {
  let view = null;
  let generation = 0;
  // One request id per campaign and slot, kept until its call succeeds.
  const pending = new Map();

  const dialog = () => document.getElementById(dialogId);
  const typeLabel = (taskKind) => campaignTypeOf(types(), taskKind)?.label ?? null;

  function stopPolling() {
    if (view?.timer) clearTimeout(view.timer);
    if (view) view.timer = 0;
  }

  function schedulePoll() {
    stopPolling();
    const runtime = view?.runtime;
    if (!runtime) return;
    const live = (runtime.occurrences ?? []).some((occurrence) => occurrenceIsLive(occurrence.status));
    const delay = live ? livePoll : runtime.campaign?.status === 'active' ? activePoll : 0;
    if (!delay) return;
    const shown = view;
    view.timer = setTimeout(() => {
      if (view === shown) read({ quiet: true });
    }, delay);
  }

  async function read({ quiet = false } = {}) {
    const own = view;
    const mine = own.generation;
    try {
      const runtime = await call('get_campaign_runtime', {
        id: own.id,
        occurrenceId: own.occurrenceId,
        historyPage: { size: historySize, through: own.through },
      });
      if (view !== own || own.generation !== mine) return;
      const text = JSON.stringify(runtime);
      if (text !== own.answerText) {
        own.answerText = text;
        own.runtime = runtime;
        draw();
      }
    } catch (failure) {
      if (view !== own || own.generation !== mine) return;
      if (!quiet) {
        if (!own.runtime) {
          dialog()?.close();
          showNotice(errorText(failure), 'error');
          return;
        }
        own.error = errorText(failure);
        draw();
      }
    }
    if (view === own && own.generation === mine) schedulePoll();
  }

  function open(id, { occurrenceId = null, opener = null } = {}) {
    stopPolling();
    generation += 1;
    view = { id, generation, occurrenceId, through: null, runtime: null, answerText: '', error: '', timer: 0 };
    const element = dialog();
    if (!element) return;
    element.innerHTML = `<div class="sheet-head"><p class="eyebrow">Campaign</p><h2 class="sheet-title" id="campaign-detail-title">Campaign</h2></div>
<div class="sheet-body"><p class="view-loading" role="status">Loading…</p></div>`;
    openModal(element, opener);
    read();
  }

  // Reads again from the start: a new generation, polling restarted.
  function reread() {
    if (!view) return;
    stopPolling();
    generation += 1;
    view.generation = generation;
    read();
  }

  function taskName(run) {
    return run.taskName ?? 'Unassigned Task';
  }

  function slotTasks(slot) {
    return (slot.assignments ?? [])
      .map((assignment) => taskNameOf(assignment) ?? typeLabel(assignment.taskKind) ?? 'Task')
      .join(', ');
  }

  function taskNameOf(assignment) {
    return (knownTasks.workers ?? []).find((worker) => worker.id === assignment.workerId)?.name ?? null;
  }

  function head(runtime) {
    const campaign = runtime.campaign ?? {};
    const definition = campaign.definition ?? {};
    const summary = campaign.scheduleError
      ? `Schedule paused. ${campaign.scheduleError}`
      : definition.summary?.trim() || 'An ongoing program of scheduled Tasks.';
    const slots = definition.slots ?? [];
    return `<div class="sheet-head campaign-detail-head">
  <p class="eyebrow">Campaign</p>
  <h2 class="sheet-title" id="campaign-detail-title">${escapeHtml(campaignDisplayName(campaign))}</h2>
  <p class="section-note">${escapeHtml(summary)}</p>
  <div class="section-actions">
    ${campaign.externalKind ? '' : '<button type="button" class="btn btn-secondary" data-campaign-detail="edit">Edit campaign</button>'}
    <button type="button" class="btn btn-secondary" data-campaign-detail="status">${campaign.status === 'active' ? 'Pause campaign' : 'Activate campaign'}</button>
    <button type="button" class="btn btn-primary" data-campaign-detail="run" data-slot="${escapeHtml(slots[0]?.id ?? '')}"${slots.length ? '' : ' disabled'}>Run now</button>
  </div>
</div>`;
  }

  function scheduledParts(runtime) {
    const slots = runtime.campaign?.definition?.slots ?? [];
    const states = new Map((runtime.schedules ?? []).map((state) => [state.slotId, state]));
    return `<section class="campaign-detail-section" aria-labelledby="campaign-parts-title">
  <h3 class="section-title" id="campaign-parts-title">Scheduled parts</h3>
  <ul class="campaign-parts">${slots
    .map(
      (slot) => `<li class="campaign-part">
    <div><strong>${escapeHtml(slot.title ?? '')}</strong>
    <span>${escapeHtml(slotScheduleWording(slot.schedule, states.get(slot.id), formatDate))}</span>
    <span class="section-note">${escapeHtml(slotTasks(slot))}</span></div>
    <button type="button" class="btn btn-secondary" data-campaign-detail="run" data-slot="${escapeHtml(slot.id)}">Run this part</button>
  </li>`,
    )
    .join('')}</ul>
</section>`;
  }

  // `through` is the history page the person chose, null while the list follows the latest
  // runs. Selecting a run keeps following them as long as it is among the newest (the
  // system then answers a newer page when there is one), so the pager shows only when
  // there are other pages or the person left the latest one: a single selected run gets no
  // "Runs 1 to 1 · Latest runs".
  function runRows(runtime, through) {
    const occurrences = runtime.occurrences ?? [];
    const selected = runtime.selectedOccurrenceId;
    if (occurrences.length === 0) {
      return `<p class="empty-title">No runs yet</p><p class="section-note">Each run shows the tasks that took part and their results.</p>`;
    }
    const history = runtime.history ?? {};
    const paging =
      history.olderThrough != null || history.newerThrough != null || through != null
        ? `<div class="campaign-paging">
  <span>Runs ${occurrences.at(-1).sequenceNumber} to ${occurrences[0].sequenceNumber}</span>
  <button type="button" class="btn btn-quiet" data-campaign-detail="latest">Latest runs</button>
  ${history.newerThrough != null ? `<button type="button" class="btn btn-quiet" data-campaign-detail="page" data-through="${history.newerThrough}">Newer runs</button>` : ''}
  ${history.olderThrough != null ? `<button type="button" class="btn btn-quiet" data-campaign-detail="page" data-through="${history.olderThrough}">Older runs</button>` : ''}
</div>`
        : '';
    return `<ul class="campaign-runs">${occurrences
      .map(
        (occurrence) => `<li><button type="button" class="card-button campaign-run-row" data-campaign-occurrence="${escapeHtml(occurrence.id)}" aria-pressed="${occurrence.id === selected}">
    <strong>Run ${occurrence.sequenceNumber} · ${escapeHtml(occurrence.slotTitle || 'Campaign run')}</strong>
    <span>${escapeHtml(occurrence.scheduledFor ? formatDate(occurrence.scheduledFor) : formatDate(occurrence.createdAt))}</span>
    <span class="campaign-status" data-status="${escapeHtml(occurrence.status)}">${escapeHtml(occurrenceStatusWording(occurrence.status))}</span>
  </button></li>`,
      )
      .join('')}</ul>${paging}`;
  }

  function selectedRun(runtime) {
    const occurrence = (runtime.occurrences ?? []).find((entry) => entry.id === runtime.selectedOccurrenceId);
    if (!occurrence) return '';
    const runs = orderedTaskRuns(runtime.taskRuns)
      .map((run, index) => {
        const direction = run.campaignDirection?.label ? `${run.campaignDirection.label} · ` : '';
        const error = run.error ? ` · ${run.error}` : '';
        const result = taskRunResultWording(run);
        const link = run.workerRunId
          ? `<button type="button" class="btn btn-quiet" data-campaign-detail="view-run" data-worker="${escapeHtml(run.workerId ?? '')}" data-run="${escapeHtml(run.workerRunId)}" data-step="${escapeHtml(run.resultStepId ?? '')}">${madePostPackage(run) ? 'View completed post' : 'View Task run'}</button>`
          : '';
        return `<li class="campaign-task-run"><span class="campaign-task-number">${index + 1}</span>
    <div><strong>${escapeHtml(taskName(run))}</strong><span>${escapeHtml(`${direction}${result}${error}`)}</span></div>${link}</li>`;
      })
      .join('');
    return `<section class="campaign-detail-section campaign-selected" aria-labelledby="campaign-selected-title">
  <h3 class="section-title" id="campaign-selected-title">Run ${occurrence.sequenceNumber} · Campaign version ${occurrence.versionNumber}</h3>
  <p>${escapeHtml(occurrence.slotTitle || 'Campaign run')} · ${escapeHtml(occurrenceStatusWording(occurrence.status))}</p>
  <ol class="campaign-task-runs">${runs}</ol>
</section>`;
  }

  function focusKey(element) {
    if (!element) return null;
    if (element.dataset.campaignOccurrence) return `[data-campaign-occurrence="${CSS.escape(element.dataset.campaignOccurrence)}"]`;
    if (element.dataset.campaignDetail) {
      const extra = element.dataset.slot !== undefined ? `[data-slot="${CSS.escape(element.dataset.slot)}"]` : '';
      const run = element.dataset.run ? `[data-run="${CSS.escape(element.dataset.run)}"]` : '';
      return `[data-campaign-detail="${CSS.escape(element.dataset.campaignDetail)}"]${extra}${run}`;
    }
    return null;
  }

  function draw() {
    const element = dialog();
    if (!element || !view?.runtime) return;
    const active = element.contains(document.activeElement) ? document.activeElement : null;
    const key = focusKey(active);
    // The first answer replaces the loading view, which has no control to take the first
    // focus: a person who has not moved since the opening gets the first focus of the detail.
    const arrived = element.querySelector('.sheet-body > .view-loading') !== null && atFirstFocus(element);
    const scroll = element.querySelector('.sheet-body')?.scrollTop ?? 0;
    const runtime = view.runtime;
    element.innerHTML = `<div class="sheet-form">${head(runtime)}
<div class="sheet-body">
  <p class="form-error" role="alert" data-campaign-detail-error>${escapeHtml(view.error)}</p>
  ${scheduledParts(runtime)}
  <section class="campaign-detail-section" aria-labelledby="campaign-runs-title">
    <h3 class="section-title" id="campaign-runs-title" tabindex="-1">Campaign runs</h3>
    ${runRows(runtime, view.through)}
  </section>
  ${selectedRun(runtime)}
</div>
<div class="sheet-foot"><button type="button" class="btn btn-secondary" data-campaign-detail="close">Close</button></div></div>`;
    const body = element.querySelector('.sheet-body');
    if (body) body.scrollTop = scroll;
    if (arrived) takeFirstFocus(element);
    else if (key) (element.querySelector(key) ?? element.querySelector('#campaign-runs-title'))?.focus();
  }

  async function runNow(slotId) {
    const own = view;
    const slotKey = `${own.id}\u0000${slotId}`;
    const request = pending.get(slotKey) ?? { id: requestId(), busy: false };
    if (request.busy) return;
    request.busy = true;
    pending.set(slotKey, request);
    try {
      const runtime = await call('run_campaign_now', { input: { id: own.id, slotId, requestId: request.id } });
      pending.delete(slotKey);
      if (view !== own) return;
      own.error = '';
      own.occurrenceId = runtime?.selectedOccurrenceId ?? null;
      own.through = null;
      own.runtime = runtime;
      own.answerText = JSON.stringify(runtime);
      draw();
      stopPolling();
      generation += 1;
      own.generation = generation;
      schedulePoll();
      showNotice('Campaign run recorded.', 'success');
      if ((runtime?.taskRuns ?? []).some((run) => run.taskKind === 'marketing')) marketingRan();
    } catch (failure) {
      request.busy = false;
      if (view !== own) return;
      own.error = errorText(failure);
      draw();
    }
  }

  async function setStatus() {
    const own = view;
    const status = own.runtime?.campaign?.status === 'active' ? 'paused' : 'active';
    try {
      await call('set_campaign_status', { input: { id: own.id, status } });
    } catch (failure) {
      if (view !== own) return;
      own.error = errorText(failure);
      draw();
      return;
    }
    if (view !== own) return;
    own.error = '';
    reread();
    changed();
    showNotice(status === 'active' ? 'Campaign activated.' : 'Campaign paused.', 'success');
  }

  function onClick(event) {
    if (!view || !(event.target instanceof Element)) return;
    const row = event.target.closest('[data-campaign-occurrence]');
    if (row) {
      view.occurrenceId = row.dataset.campaignOccurrence;
      reread();
      return;
    }
    const control = event.target.closest('[data-campaign-detail]');
    if (!control || control.disabled) return;
    switch (control.dataset.campaignDetail) {
      case 'close':
        dialog()?.close();
        break;
      case 'edit':
        if (view.runtime?.campaign) edit(view.runtime.campaign, control);
        break;
      case 'status':
        setStatus();
        break;
      case 'run':
        if (control.dataset.slot) runNow(control.dataset.slot);
        break;
      case 'latest':
        view.through = null;
        view.occurrenceId = null;
        reread();
        break;
      case 'page':
        view.through = Number(control.dataset.through);
        view.occurrenceId = null;
        reread();
        break;
      case 'view-run': {
        const back = { campaignId: view.id, occurrenceId: view.runtime?.selectedOccurrenceId ?? null };
        const step = control.dataset.step || null;
        dialog()?.close();
        openTask.selectedRunId = control.dataset.run;
        openTask.selectedRunNodeId = step;
        navigate('worker', { id: control.dataset.worker, tab: 'runs', runId: control.dataset.run, campaignReturn: back });
        break;
      }
      default:
    }
  }

  const element = dialog();
  element?.addEventListener('click', onClick);
  element?.addEventListener('close', () => {
    stopPolling();
    view = null;
    generation += 1;
  });

  return {
    open,
    // The open campaign's id, or null.
    openId: () => view?.id ?? null,
    reread,
  };
}
