// Starting tasks, following a running task and the run history of the task page: the
// start control (`data-run-worker`), the live refresh while the task's latest run is under
// way, the controls of a browser-free run above the task's panels, and the Runs tab's list
// of runs with the steps of the selected run.

import { errorText, listen } from '../bridge.js';
import { escapeHtml, formatDate, runStateLabel } from '../format.js';
import { knownTasks } from '../known-tasks.js';
import { localRunControlSession, renderLocalRunControls } from './local-run-controls.js';
import { clearNotice, showNotice } from '../notice.js';
import { openTask, shownRun, shownTaskData, withKnownRuns } from '../open-task.js';
import { failedStepTitle, realTime, runGraphMarkup, spanText } from './run-graph.js';
import { linkedRunMarkup } from './linked-run-panel.js';
import { executionGroups, runExecutions } from './run-executions.js';
import { openRunNodeDialog } from './run-node-dialog.js';
import { executionModeLabel } from './run-words.js';
import { runDialogControls } from './step-test-control.js';
import { taskTemplateKind } from '../task-identity.js';
import { openResultDetail } from '../updates/result-detail.js';

export { aiRequestCostLabel } from './ai-request-panel.js';
import { navigate, onControl, openTaskId, redraw, registerTaskPanel, setRouteOption, state } from '../shell.js';

const refreshDelay = 1000;

// What the marketing page lends the run history of a marketing task: the marketing
// workspace it holds (`workspace(workerId)`, else null) and a fresh read of it after a start
// (`reload(workerId)`). Without a marketing page every task's runs stand alone.
let marketingWork = { workspace: () => null, reload: async () => {} };
export function useMarketingWork(lent) {
  marketingWork = lent;
}

function isMarketingTask(detail) {
  return taskTemplateKind(detail?.worker) === 'marketing';
}

function latestRunOngoing(detail) {
  const latest = detail.runs?.[0];
  return Boolean(latest && ['queued', 'running'].includes(latest.status));
}

function localRunKey(detail) {
  const local = detail.localExecution;
  return local ? `${local.runId}:${local.status}:${local.resumeAt ?? ''}:${local.call?.status ?? ''}` : '';
}

const testModes = new Set(['test_step', 'test_from_here', 'validation']);

function runHeading(run, execution) {
  if (execution?.runNumber != null) return `Campaign run ${execution.runNumber} · ${runStateLabel({ ...run, status: execution.status })}`;
  if (testModes.has(run.executionMode)) return `${executionModeLabel(run)} · ${runStateLabel(run)}`;
  if (runStateLabel(run) === 'Interrupted') return 'Run interrupted';
  const labels = {
    completed: 'Completed run',
    failed: 'Run needs attention',
    approval_required: 'Run waiting for you',
    waiting: 'Run waiting until later',
    paused: 'Run paused',
    cancelled: 'Run stopped',
    queued: 'Run waiting to start',
  };
  return labels[run.status] ?? 'Run in progress';
}

function triggerText(run) {
  return run.triggerType === 'task_call' ? 'Called by another task' : run.triggerType === 'scheduled' ? 'Scheduled' : 'Started by you';
}

// When the run started and what started it; the date only when one was recorded.
function startedText(run) {
  return realTime(run.startedAt) ? `${formatDate(run.startedAt)} · ${triggerText(run)}` : triggerText(run);
}

// One execution of the list, known by its latest run.
function runItem(execution, selected) {
  const run = execution.runs[0];
  const label = execution.runNumber != null ? `Campaign run ${execution.runNumber}` : executionModeLabel(run);
  return `<li><button type="button" class="card-button run-item" data-select-run="${escapeHtml(run.id)}" aria-pressed="${selected}">
  <span class="run-item-title">${escapeHtml(label)} · ${escapeHtml(runStateLabel({ ...run, status: execution.status }))}</span>
  <span class="run-item-meta">${escapeHtml(startedText(run))}</span>
</button></li>`;
}

const evidenceLists = ['stepRuns', 'stepAttempts', 'results', 'taskCalls'];

// Task calls are known by their invocation; every other record by its own id.
function recordId(record) {
  return record.id ?? record.invocation?.id;
}

// Merges evidence `answer` of one run into `detail` by record id. A fresh read wins over
// what the detail held; evidence kept from an earlier read (`kept`) yields to the records
// of a newer detail instead, since they are the latest the store answered.
function mergeEvidence(detail, answer, { kept = false } = {}) {
  // The evidence's runs carry what only a full read knows of them, the offer to resume a
  // failed source read; the rest of each run is what the task listed.
  for (const run of Array.isArray(answer?.runs) ? answer.runs : []) {
    const known = (detail.runs ?? []).find((candidate) => candidate.id === run.id);
    if (known && !(kept && Object.hasOwn(known, 'sourceRecovery'))) known.sourceRecovery = run.sourceRecovery ?? null;
  }
  for (const list of evidenceLists) {
    const added = Array.isArray(answer?.[list]) ? answer[list] : [];
    if (added.length === 0) continue;
    const own = detail[list] ?? [];
    const byId = new Map((kept ? added : own).map((record) => [recordId(record), record]));
    for (const record of kept ? own : added) byId.set(recordId(record), record);
    detail[list] = [...byId.values()];
  }
}

// The control that has focus, found again after a redraw.
function focusedControl() {
  const active = document.activeElement;
  for (const attribute of ['data-select-run', 'data-open-run-node', 'data-retry-run-evidence', 'data-open-linked-run', 'data-recover-source']) {
    const value = active?.getAttribute?.(attribute);
    if (value) return `[${attribute}="${CSS.escape(value)}"]`;
  }
  return null;
}

function redrawKeepingFocus(data) {
  const focused = focusedControl();
  redraw(data);
  if (focused) document.querySelector(focused)?.focus();
}

// Registers the starts, the live refresh, the local run section and the run history with
// the shell. `call` (command, args) answers the command's value or rejects with its error.
// `editingTaskId()` answers the task whose plan is being edited, else null, and
// `beginPlanEditing()` begins editing the open task's plan, which opens its saved draft.
export function registerRunHistory(call, { editingTaskId = () => null, beginPlanEditing = async () => {} } = {}) {
  const pendingStarts = new Set();
  // The source reads being recovered, by run id.
  const recovering = new Set();
  let refreshTimer = null;
  const history = new Map();  // task id -> { loading, expanded }
  // Per task: the runs whose full evidence was merged (run id -> the detail record it was
  // merged into), the last evidence read of each run with the run's status then, the runs
  // being read, and the failed reads' texts.
  const evidence = new Map();
  const localRuns = localRunControlSession(call);

  // One chain of timers for the open task: each pass reads the task again and redraws when
  // its run moved on; the chain ends when the latest run is no longer under way or the user
  // left the task. A failed read is ignored and the chain goes on.
  function scheduleLiveWorkerRefresh(taskId) {
    clearTimeout(refreshTimer);
    refreshTimer = setTimeout(async () => {
      if (openTaskId() !== taskId) return;
      let detail;
      try {
        detail = await call('get_worker', { id: taskId });
      } catch {
        scheduleLiveWorkerRefresh(taskId);
        return;
      }
      if (openTaskId() !== taskId) return;
      const ongoing = latestRunOngoing(detail);
      // A run that ended may have prepared message drafts; they are read once it has.
      if (!ongoing) {
        try {
          const drafts = await call('list_message_drafts', { workerId: taskId });
          if (openTaskId() !== taskId) return;
          if (Array.isArray(drafts)) openTask.messageDrafts = drafts;
        } catch {
          // The drafts read last stay.
        }
      }
      const before = openTask.detail;
      const changed =
        !before || localRunKey(before) !== localRunKey(detail) || before.runs?.[0]?.status !== detail.runs?.[0]?.status;
      openTask.detail = withKnownRuns(detail);
      if (changed || !ongoing) redraw({ detail: openTask.detail, workers: knownTasks.workers });
      if (ongoing) scheduleLiveWorkerRefresh(taskId);
    }, refreshDelay);
  }

  // Selects the run that a start answered first, the new run, with no step opened. Left
  // unselected, the Runs tab would go on showing the run a link opened the task at.
  function selectStartedRun(detail) {
    const started = detail?.runs?.[0]?.id ?? null;
    openTask.selectedRunId = started;
    openTask.selectedRunNodeId = null;
    if (started && state.routeOptions?.runId) setRouteOption('runId', started);
  }

  function applyDetail(detail) {
    const data = shownTaskData();
    if (!data || data.detail.worker.id !== detail.worker?.id) return;
    openTask.detail = withKnownRuns(detail);
    redraw({ detail: openTask.detail, workers: knownTasks.workers });
    scheduleLiveWorkerRefresh(detail.worker.id);
  }

  // Tests one action of the task on its saved settings (from the readiness panel's
  // isolated checks) and opens the Runs tab at the test run.
  onControl('data-test-saved-settings', async (control) => {
    const workerId = control.dataset.testWorker;
    if (pendingStarts.has(workerId)) return;
    pendingStarts.add(workerId);
    control.disabled = true;
    const starting = showNotice('Starting the test…', 'neutral');
    try {
      const detail = await call('start_live_test', { workerId, stepId: control.dataset.testSavedSettings, fromHere: false });
      selectStartedRun(detail);
      setRouteOption('tab', 'runs');
      applyDetail(detail);
      // The Runs tab now shows the test run in its own state.
      clearNotice(starting);
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    } finally {
      pendingStarts.delete(workerId);
      control.disabled = false;
    }
  });

  // Tests one step of the open task on its saved settings (`data-from-here` "true": the step
  // and the steps after it), from the run-step dialog; the Runs tab then shows the new run.
  runDialogControls.set('data-start-step-test', async (control) => {
    const workerId = control.dataset.workerId;
    if (openTaskId() !== workerId) {
      showNotice('Open this task before testing its settings.', 'error');
      return;
    }
    if (control.dataset.stepType === 'call_task') {
      showNotice('Run the complete task to check this step and its child task. It cannot be tested in isolation.', 'error');
      return;
    }
    const stepId = control.dataset.startStepTest;
    if (!stepId) {
      showNotice('This step needs earlier task context and cannot be tested alone.', 'error');
      return;
    }
    if (pendingStarts.has(workerId)) return;
    pendingStarts.add(workerId);
    const fromHere = control.dataset.fromHere === 'true';
    const busy = [...document.querySelectorAll(`[data-run-worker="${CSS.escape(workerId)}"], [data-start-step-test][data-worker-id="${CSS.escape(workerId)}"]`)];
    for (const button of busy) {
      button.disabled = true;
      button.setAttribute('aria-busy', 'true');
    }
    showNotice(fromHere ? 'Starting a test from this step…' : 'Testing this step…', 'neutral');
    try {
      const detail = await call('start_live_test', { workerId, stepId, fromHere });
      const dialog = document.getElementById('run-node-dialog');
      if (dialog?.open) dialog.close();
      selectStartedRun(detail);
      applyDetail(detail);
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    } finally {
      pendingStarts.delete(workerId);
      for (const button of busy) {
        button.disabled = false;
        button.removeAttribute('aria-busy');
      }
    }
  });

  // Carries a target that a run repaired into a draft of the saved task, which plan editing
  // then opens on the Task tab for review.
  runDialogControls.set('data-draft-target-repair', async (control) => {
    const data = shownTaskData();
    if (!data) return;
    if (editingTaskId()) {
      showNotice('Finish or discard your open task draft first.', 'error');
      return;
    }
    const workerId = data.detail.worker.id;
    control.disabled = true;
    try {
      await call('draft_successful_target_repair', {
        workerId,
        stepRunId: control.dataset.draftTargetRepair,
        expectedRevision: Number(control.dataset.repairRevision),
        expectedPlanVersionId: data.detail.plan?.id ?? '',
      });
    } catch (failure) {
      control.disabled = false;
      showNotice(errorText(failure), 'error');
      return;
    }
    const dialog = document.getElementById('run-node-dialog');
    if (dialog?.open) dialog.close();
    if (openTask.detail?.worker?.id === workerId) openTask.detail.hasSavedPlanDraft = true;
    await navigate('worker', { id: workerId, tab: 'task' });
    if (openTaskId() === workerId) await beginPlanEditing();
  });

  // Resumes the failed source read of a run: reopening the source and reading it again, or
  // opening the task browser at it for the person to look first. The run is read again
  // afterwards either way.
  onControl('data-recover-source', async (control) => {
    const data = shownTaskData();
    const runId = control.dataset.runId;
    const run = data?.detail.runs?.find((candidate) => candidate.id === runId);
    const recovery = run?.sourceRecovery;
    if (!recovery || recovering.has(runId)) return;
    const workerId = data.detail.worker.id;
    recovering.add(runId);
    redrawKeepingFocus(data);
    try {
      await call('recover_source_read', {
        profileId: recovery.profileId,
        workerId,
        runId: recovery.runId ?? runId,
        stepRunId: recovery.stepRunId,
        attempt: recovery.attempt,
        action: control.dataset.recoverSource,
      });
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    } finally {
      recovering.delete(runId);
    }
    evidenceOf(workerId).loaded.delete(runId);
    evidenceOf(workerId).answers.delete(runId);
    const detail = await call('get_worker', { id: workerId }).catch(() => null);
    if (detail) applyDetail(detail);
    else {
      const again = shownTaskData();
      if (again) redrawKeepingFocus(again);
    }
  });

  onControl('data-run-worker', async (control) => {
    const id = control.dataset.runWorker;
    if (pendingStarts.has(id)) return;
    pendingStarts.add(id);
    const buttons = document.querySelectorAll(`[data-run-worker="${CSS.escape(id)}"]`);
    for (const button of buttons) {
      button.disabled = true;
      button.setAttribute('aria-busy', 'true');
    }
    const marketing = isMarketingTask(openTask.detail?.worker?.id === id ? openTask.detail : null);
    const starting = showNotice(marketing ? 'Preparing the next grounded marketing artifact…' : 'Starting the task…', 'neutral');
    try {
      const detail = await call('start_live_worker', { id });
      selectStartedRun(detail);
      if (marketing) {
        await marketingWork.reload(id);
        const data = shownTaskData();
        if (data && data.detail.worker.id === detail.worker?.id) {
          openTask.detail = withKnownRuns(detail);
          redraw({ detail: openTask.detail, workers: knownTasks.workers });
        }
        showNotice('Marketing work is ready for review.');
      } else {
        applyDetail(detail);
        // The page now shows the run in its own state (running, paused by a call, waiting):
        // "Starting the task…" is no longer true of it.
        clearNotice(starting);
      }
    } catch (failure) {
      showNotice(errorText(failure), 'error');
      // A start that failed may have recorded its failed run and taken the task's next
      // run away; the page shows the task as it now is.
      const detail = await call('get_worker', { id }).catch(() => null);
      if (detail) applyDetail(detail);
    } finally {
      pendingStarts.delete(id);
      for (const button of document.querySelectorAll(`[data-run-worker="${CSS.escape(id)}"]`)) {
        button.disabled = false;
        button.removeAttribute('aria-busy');
      }
    }
  });

  // Opens the task's browser window, at its failed or active run when one is named. When it
  // cannot open, the error is shown and, from Home or that task's page, the task's Runs tab
  // opens at the named run instead.
  const pendingBrowsers = new Set();

  onControl('data-open-browser', async (control) => {
    const id = control.dataset.openBrowser;
    if (pendingBrowsers.has(id)) return;
    const failedRunId = control.dataset.failedRun || null;
    const activeRunId = control.dataset.activeRun || null;
    pendingBrowsers.add(id);
    try {
      await call('open_worker_browser', { id, failedRunId, activeRunId });
    } catch (failure) {
      showNotice(errorText(failure), 'error');
      const runId = failedRunId ?? activeRunId;
      if (runId && (state.route === 'home' || openTaskId() === id)) {
        openTask.selectedRunId = runId;
        navigate('worker', { id, tab: 'runs', runId });
      }
    } finally {
      pendingBrowsers.delete(id);
    }
  });

  // The run engine publishes each change of a run; the open task follows its own runs.
  listen('focused-run-state', (run) => {
    const open = openTaskId();
    if (open && run?.workerId === open) scheduleLiveWorkerRefresh(open);
  });

  function localRunPanel(detail) {
    const local = detail.localExecution;
    if (!local?.runId) return '';
    return renderLocalRunControls(local, { busy: localRuns.isPending(local.runId) });
  }

  onControl('data-local-run-action', async (control) => {
    const data = shownTaskData();
    const local = data?.detail.localExecution;
    if (!local || local.runId !== control.dataset.runId) return;
    try {
      const detail = await localRuns.control(local, control.dataset.localRunAction);
      if (detail) applyDetail(detail);
    } catch (failure) {
      const again = shownTaskData();
      if (again) redraw(again);
      showNotice(errorText(failure), 'error');
    }
  });

  // The task-call links of the local run section: the called task's runs, and the parent's
  // run that called this one.
  onControl('data-open-called-task', (control) => {
    navigate('worker', { id: control.dataset.openCalledTask, tab: 'runs' });
  });
  onControl('data-open-parent-run', (control) => {
    const runId = control.dataset.parentRunId || undefined;
    navigate('worker', { id: control.dataset.openParentRun, tab: 'runs', runId });
  });

  function evidenceOf(taskId) {
    let own = evidence.get(taskId);
    if (!own) {
      own = { loaded: new Map(), answers: new Map(), loading: new Set(), errors: new Map() };
      evidence.set(taskId, own);
    }
    return own;
  }

  // Whether the detail holds what run `run` recorded: a read of its evidence merged into
  // this very record. The task's own read never counts, whatever the run's status or
  // page: it lists only the newest findings and no task calls. When a refresh replaced the
  // record that an earlier read was merged into, that read is merged again beneath the
  // newer records, and read anew unless the run had completed then and still has.
  function hasEvidence(detail, run) {
    const own = evidenceOf(detail.worker.id);
    if (own.loaded.get(run.id) === detail) return true;
    const earlier = own.answers.get(run.id);
    if (!earlier) return false;
    mergeEvidence(detail, earlier.answer, { kept: true });
    own.loaded.set(run.id, detail);
    if (!(earlier.status === 'completed' && run.status === 'completed')) {
      const taskId = detail.worker.id;
      queueMicrotask(() => loadRunEvidence(taskId, run.id));
    }
    return true;
  }

  // Reads the full evidence of run `runId` once at a time, merges it into the open task's
  // record and draws the Runs tab again; a failure is kept for the run and shown with a way
  // to try again.
  async function loadRunEvidence(taskId, runId) {
    const own = evidenceOf(taskId);
    if (own.loading.has(runId)) return;
    own.loading.add(runId);
    own.errors.delete(runId);
    try {
      const answer = await call('get_worker_run_evidence', { workerId: taskId, runId });
      const current = shownTaskData();
      if (current && current.detail.worker.id === taskId) {
        mergeEvidence(current.detail, answer);
        own.loaded.set(runId, current.detail);
        const run = (current.detail.runs ?? []).find((candidate) => candidate.id === runId);
        own.answers.set(runId, { answer, status: run?.status ?? null });
      }
    } catch (failure) {
      if (!own.answers.has(runId)) own.errors.set(runId, errorText(failure));
    } finally {
      own.loading.delete(runId);
    }
    const current = shownTaskData();
    if (current && current.detail.worker.id === taskId && openTask.tab === 'runs') redrawKeepingFocus(current);
  }

  // A failed run that stopped on a source it could not read offers to resume that read.
  function sourceRecoverySection(run) {
    const recovery = run.sourceRecovery;
    if (run.status !== 'failed' || !recovery) return '';
    const busy = recovering.has(run.id) ? ' disabled' : '';
    const id = escapeHtml(run.id);
    const reopen = recovery.canReopen
      ? `<button type="button" class="btn btn-primary" data-recover-source="retry" data-run-id="${id}"${busy}>Reopen source and retry</button>`
      : '';
    return `<section class="run-source-recovery" data-source-recovery="${id}" aria-labelledby="run-source-recovery-${id}">
  <h4 class="section-title" id="run-source-recovery-${id}">Resume this source check</h4>
  <p class="section-note run-source-address">${escapeHtml(recovery.url ?? '')}</p>
  <div class="section-actions">${reopen}<button type="button" class="btn btn-secondary" data-recover-source="review" data-run-id="${id}"${busy}>Review in task browser</button></div>
</section>`;
  }

  // The way to the campaign run that started a run, for a run a campaign item started.
  function campaignRunLink(run) {
    const origin = run.campaignOrigin;
    if (!origin?.campaignId) return '';
    return `<div class="section-actions"><button type="button" class="btn btn-secondary" data-open-campaign="${escapeHtml(origin.campaignId)}"${origin.occurrenceId ? ` data-occurrence="${escapeHtml(origin.occurrenceId)}"` : ''}>View campaign run</button></div>`;
  }

  function selectedRunSection(detail, run, execution) {
    const started = run.status === 'waiting' && run.resumeAt ? `Continues ${formatDate(run.resumeAt)}` : startedText(run);
    const duration = spanText(run.startedAt, run.completedAt);
    const when = duration ? `${started} · ${duration}` : started;
    // A paused run has not stopped: without a failed step its error stands alone under the
    // header's "Run paused".
    const errorLabel = failedStepTitle(detail, run) ?? (run.status === 'paused' ? null : 'Run stopped');
    const error = run.errorSummary
      ? `<p class="section-note run-error">${errorLabel ? `<strong>${escapeHtml(errorLabel)}</strong> ` : ''}${escapeHtml(run.errorSummary)}</p>`
      : '';
    let graph;
    // The graph of an execution draws the records of all its runs, so each needs its
    // evidence.
    const members = execution?.runs?.length ? execution.runs : [run];
    const missing = members.filter((member) => !hasEvidence(detail, member));
    if (missing.length === 0) {
      graph = runGraphMarkup(detail, run, openTask.messageDrafts);
    } else {
      const own = evidenceOf(detail.worker.id);
      const failed = missing.find((member) => own.errors.has(member.id));
      if (failed) {
        graph = `<p class="section-note run-error">${escapeHtml(own.errors.get(failed.id))}</p>
  <button type="button" class="btn btn-secondary" data-retry-run-evidence="${escapeHtml(failed.id)}">Retry loading this run</button>`;
      } else {
        const taskId = detail.worker.id;
        for (const member of missing) queueMicrotask(() => loadRunEvidence(taskId, member.id));
        graph = '<p class="section-note">Loading the saved run…</p>';
      }
    }
    return `<section class="run-detail" data-run-detail="${escapeHtml(run.id)}" aria-labelledby="run-detail-title">
  <h3 class="section-title" id="run-detail-title">${escapeHtml(runHeading(run, execution))}</h3>
  <p class="section-note">${escapeHtml(when)}</p>
  ${error}
  ${sourceRecoverySection(run)}
  ${campaignRunLink(run)}
  ${linkedRunMarkup(run, detail.taskCalls)}
  ${graph}
</section>`;
  }

  // The executions as lists, under their campaign's name when some belong to a campaign.
  function executionList(executions, selected) {
    return executionGroups(executions)
      .map((group) => {
        const list = `<ul class="run-list">${group.executions.map((execution) => runItem(execution, execution === selected)).join('')}</ul>`;
        return group.name === null
          ? list
          : `<section class="run-group"><h3 class="run-group-title">${escapeHtml(group.name)}</h3>${list}</section>`;
      })
      .join('');
  }

  function runHistoryPanel(detail) {
    const runs = detail.runs ?? [];
    if (runs.length === 0) {
      return `<section class="empty-state run-history" data-run-history>
  <h2 class="section-title">No runs yet</h2>
  <p class="section-note">Completed work and any recovery details will appear here.</p>
</section>`;
    }
    const taskId = detail.worker.id;
    const own = history.get(taskId) ?? { loading: false, expanded: false };
    const executions = runExecutions(runs, isMarketingTask(detail) ? marketingWork.workspace(taskId) : null);
    const chosen = shownRun(detail);
    const holds = (execution) => execution.runs.some((run) => run.id === chosen.id);
    const execution = executions.find(holds) ?? executions[0];
    const selected = execution.runs.includes(chosen) ? chosen : execution.runs[0];
    const recent = executions.slice(0, 6);
    const older = executions.slice(6);
    const olderOpen = own.expanded || older.some(holds);
    const olderGroup = older.length
      ? `<details class="older-runs"${olderOpen ? ' open' : ''}><summary>Older runs (${older.length})</summary>${executionList(older, execution)}</details>`
      : '';
    // Arrived from a campaign run or a findings search, the way back stands above instead.
    const returning = state.routeOptions?.campaignReturn || state.routeOptions?.historyReturn;
    const browse = returning
      ? ''
      : `<div class="section-actions"><button type="button" class="btn btn-secondary" data-browse-task-findings="${escapeHtml(taskId)}" data-run-id="${escapeHtml(selected.id)}">Browse task findings</button></div>`;
    const loadOlder = detail.historyCursor
      ? `<button type="button" class="btn btn-secondary" data-load-older-runs="${escapeHtml(taskId)}"${own.loading ? ' disabled' : ''}>${own.loading ? 'Loading older runs…' : 'Load older runs'}</button>`
      : '';
    return `<section class="run-history" data-run-history aria-labelledby="run-history-title">
  <h2 class="section-title" id="run-history-title">Runs</h2>
  <p class="section-note">Choose a run, then open a step to see what it used and produced.</p>
  ${browse}
  ${executionList(recent, execution)}
  ${olderGroup}
  ${loadOlder}
  ${selectedRunSection(detail, selected, execution)}
</section>`;
  }

  onControl('data-select-run', (control) => {
    const data = shownTaskData();
    if (!data) return;
    openTask.selectedRunId = control.dataset.selectRun;
    openTask.selectedRunNodeId = null;
    redrawKeepingFocus(data);
    document.querySelector(`[data-select-run="${CSS.escape(control.dataset.selectRun)}"]`)?.focus();
  });

  // Opens the Runs tab of the other task of a task call at the linked run.
  onControl('data-open-linked-run', (control) => {
    openTask.selectedRunId = control.dataset.openLinkedRun;
    openTask.selectedRunNodeId = null;
    navigate('worker', { id: control.dataset.linkedTask, tab: 'runs', runId: control.dataset.openLinkedRun });
  });

  onControl('data-retry-run-evidence', (control) => {
    const data = shownTaskData();
    if (!data) return;
    evidenceOf(data.detail.worker.id).errors.delete(control.dataset.retryRunEvidence);
    redraw(data);
  });

  onControl('data-load-older-runs', async (control) => {
    const taskId = control.dataset.loadOlderRuns;
    const data = shownTaskData();
    const own = history.get(taskId) ?? { loading: false, expanded: false };
    if (!data || own.loading || !data.detail.historyCursor) return;
    history.set(taskId, { ...own, loading: true });
    redraw(data);
    try {
      const page = await call('list_worker_run_history', { workerId: taskId, before: data.detail.historyCursor });
      const current = shownTaskData();
      if (!current || current.detail.worker.id !== taskId) return;
      const known = new Set(current.detail.runs.map((run) => run.id));
      const added = page.runs.filter((run) => !known.has(run.id));
      current.detail.runs = [...current.detail.runs, ...added];
      current.detail.historyCursor = page.nextCursor;
      history.set(taskId, { loading: false, expanded: true });
      redraw(current);
      if (added[0]) document.querySelector(`[data-select-run="${CSS.escape(added[0].id)}"]`)?.focus();
    } catch (failure) {
      history.set(taskId, { ...own, loading: false });
      const again = shownTaskData();
      if (again) redraw(again);
      showNotice(errorText(failure), 'error');
    }
  });

  // The task's findings in the result history; "Back to task runs" comes back here.
  onControl('data-browse-task-findings', (control) => {
    navigate('updates', { findingsFor: control.dataset.browseTaskFindings, returnRunId: control.dataset.runId });
  });

  // The findings of one run in the result history; "Back to task runs" comes back here.
  // The findings page names the task and the run's start, as this view knows them.
  onControl('data-browse-run-findings', (control) => {
    const runId = control.dataset.browseRunFindings;
    const detail = shownTaskData()?.detail;
    navigate('updates', {
      findingsFor: control.dataset.workerId,
      findingsRunId: runId,
      returnRunId: runId,
      findingsOf: { task: detail?.worker?.name ?? null, startedAt: detail?.runs?.find((run) => run.id === runId)?.startedAt ?? null },
    });
  });

  // A finding of the reading list opens its update detail; a change made there reads the
  // task again.
  onControl('data-open-run-finding', (control) => {
    const data = shownTaskData();
    const result = data?.detail.results?.find((each) => each.id === control.dataset.openRunFinding);
    if (!result) {
      showNotice('That update is no longer available.', 'error');
      return;
    }
    openResultDetail(call, result, {
      opener: control,
      task: data.detail.worker,
      onChange: async () => {
        const detail = await call('get_worker', { id: data.detail.worker.id }).catch(() => null);
        if (detail) applyDetail(detail);
      },
    }).catch((failure) => showNotice(errorText(failure), 'error'));
  });

  onControl('data-open-run-node', (control) => {
    const data = shownTaskData();
    if (!data) return;
    openTask.selectedRunNodeId = control.dataset.openRunNode;
    if (!openRunNodeDialog(call, data.detail, control.dataset.runId, control.dataset.openRunNode, control, openTask.messageDrafts)) {
      showNotice('That step is no longer part of this run’s record.', 'error');
    }
  });

  registerTaskPanel('task', { id: 'local-run', order: 50, render: localRunPanel });
  registerTaskPanel('runs', { id: 'local-run', order: 50, render: localRunPanel });
  registerTaskPanel('runs', { id: 'run-history', order: 200, render: runHistoryPanel });
}
