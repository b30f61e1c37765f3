// The execution graph of one run in the Runs tab: the run's facts and reading list, one
// lane per workstream of the plan the run used, and a node per plan step with a glyph, its
// icon and title, the step's state in this run and how long it took. A node opens the
// run-step dialog (run-node-dialog.js).

import { escapeHtml, formatDate, statusLabel } from '../format.js';
import { icon } from '../icons.js';
import { lanesMarkup } from '../plan/plan-map.js';
import { stepIcon } from '../plan/step-icons.js';
import { draftNeedsAttention } from '../updates/draft-entries.js';
import { readingListMarkup, runReadingList } from './reading-list.js';
import { saveReceiptSummary } from './save-receipt.js';
import { isWholeCount, recordedObject } from './step-records.js';
import { waitLabel } from './run-words.js';

const waitingStatuses = new Set(['approval_required', 'waiting', 'waiting_for_child']);
const finishedStatuses = new Set(['completed', 'skipped']);

function comparable(text) {
  return String(text ?? '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, ' ')
    .trim();
}

function parsed(text) {
  if (typeof text !== 'string' || text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

// The plan the run used: its own snapshot, else the task's active plan.
export function runPlan(detail, run) {
  const snapshot = parsed(run?.planJsonSnapshot);
  if (snapshot && Array.isArray(snapshot.steps)) return snapshot;
  return detail.plan?.plan ?? { steps: [], workstreams: [] };
}

// The repeated group a step record ran inside, as its contract recorded it, else null.
function loopContextOf(record) {
  const loop = recordedObject(record?.contractJsonSnapshot)?.loopContext;
  return loop && typeof loop === 'object' ? loop : null;
}

// Whether step record `record` belongs to plan step `step`: an action of a repeated group
// belongs to its repeat step (the record that hands an item in belongs to none); any other
// record matches by its plan step, or by its action when it names no plan step.
export function stepMatches(step, record) {
  const loop = loopContextOf(record);
  if (loop && typeof loop.parentPlanStepId === 'string' && loop.parentPlanStepId !== '') {
    return loop.bodyStepId !== '$item' && loop.parentPlanStepId === step.id;
  }
  if (record.planStepId) return record.planStepId === step.id;
  return (step.workerStepIds ?? []).includes(record.workerStepId);
}

// Whether `record` belongs to the execution of `run`: one of its member runs (a campaign's
// execution spans several runs), else the run alone.
export function inExecution(run, record) {
  const members = Array.isArray(run?.memberRunIds) && run.memberRunIds.length > 0 ? run.memberRunIds : [run?.id];
  return members.includes(record?.workerRunId);
}

// The step runs of `run` that belong to plan step `step`, in the order of their positions.
// A start time would put an action that never started (kept as 0) before all others.
export function matchedStepRuns(step, run, stepRuns) {
  return (stepRuns ?? [])
    .filter((stepRun) => inExecution(run, stepRun) && stepMatches(step, stepRun))
    .sort((a, b) => (a.position ?? 0) - (b.position ?? 0));
}

// The latest of the matched records that step `step` ran itself, else the latest of all:
// the actions a repeat step ran for each item carry their own settings, never the repeat
// step's.
export function stepOwnRecord(step, matched) {
  const own = matched.filter((record) => loopContextOf(record)?.parentPlanStepId !== step.id);
  return own.at(-1) ?? matched.at(-1);
}

// The steps of the run's map: the plan the run used, each step with the actions its
// records ran, and a step of its own for each record that no plan step holds, so that
// what the run did is never left off its map. The actions of a repeated group stay under
// their repeat step.
export function runSteps(detail, run) {
  const plan = runPlan(detail, run);
  const steps = (plan.steps ?? []).map((step) => ({ ...step, workerStepIds: [...(step.workerStepIds ?? [])] }));
  const planIds = new Set(steps.map((step) => step.id));
  const records = (detail.stepRuns ?? []).filter((record) => inExecution(run, record)).sort((a, b) => (a.position ?? 0) - (b.position ?? 0));
  for (const record of records) {
    const loop = loopContextOf(record);
    if (loop && planIds.has(loop.parentPlanStepId)) continue;
    let step = record.planStepId ? steps.find((candidate) => candidate.id === record.planStepId) : undefined;
    step ??= steps.find((candidate) => candidate.workerStepIds.includes(record.workerStepId));
    if (!step) {
      step = {
        id: record.planStepId || `run-step-${record.id}`,
        displayType: record.stepType,
        title: record.label || 'Recorded action',
        configuration: {},
        enabled: true,
        order: record.position ?? steps.length,
        workstreamId: recordedObject(record.contractJsonSnapshot)?.workstreamId ?? 'primary',
        workerStepIds: [],
      };
      steps.push(step);
    }
    if (record.workerStepId && !step.workerStepIds.includes(record.workerStepId)) step.workerStepIds.push(record.workerStepId);
  }
  return { ...plan, steps };
}

function outcomeOf(stepRun) {
  return parsed(stepRun.outputJson)?.outcome;
}

const failedChildStatuses = new Set(['failed', 'cancelled', 'continued_failed']);

// Whether a task call made by one of the step runs ended without its child's result.
function childFailed(matched, taskCalls) {
  const ids = new Set(matched.map((stepRun) => stepRun.id));
  return (taskCalls ?? []).some(
    (entry) => ids.has(entry?.invocation?.parentStepRunId) && (failedChildStatuses.has(entry.childStatus) || failedChildStatuses.has(entry.invocation.status)),
  );
}

// Whether plan step `step` prepares seller messages: its node is the message preparation,
// or one of its step runs ran that action.
export function preparesMessages(step, matched) {
  return step.displayType === 'prepare_message' || matched.some((stepRun) => stepRun.stepType === 'prepare_marketplace_messages');
}

// The state of a message step told by the drafts `run` prepared, or null when it prepared
// none. The drafts are what the person acts on: they may be prepared after the run ended,
// when the step itself did not run.
function draftState(step, run, matched, drafts) {
  if (!preparesMessages(step, matched)) return null;
  const own = (drafts ?? []).filter((draft) => inExecution(run, draft));
  if (own.length === 0) return null;
  if (own.some(draftNeedsAttention)) return { state: 'failed', label: 'Message setup needs attention' };
  return { state: 'waiting', label: `${own.length} ${own.length === 1 ? 'message' : 'messages'} ready for review` };
}

// The state of plan step `step` in `run` as { state, label }; `taskCalls` are the task
// calls of the detail, for steps that call another task, and `drafts` the task's message
// drafts, for a step that prepares messages.
export function stepStateInRun(step, run, matched, taskCalls = [], drafts = []) {
  const statuses = matched.map((stepRun) => stepRun.status);
  const has = (wanted) => statuses.some((status) => wanted.has(status));
  const paused = run.status === 'paused';
  const drafted = draftState(step, run, matched, drafts);
  if (matched.length === 0 && step.enabled === false && drafted === null) {
    return { state: 'planned', label: 'Not used in this run' };
  }
  if (statuses.includes('failed') || (run.failedStepLabel && comparable(run.failedStepLabel) === comparable(step.title))) {
    return { state: 'failed', label: statusLabel('failed') };
  }
  if (has(waitingStatuses)) {
    if (paused && statuses.includes('waiting_for_child')) return { state: 'waiting', label: 'Paused with child task' };
    return { state: 'waiting', label: waitLabel(matched, formatDate) };
  }
  if (statuses.includes('running') || statuses.includes('iterating')) {
    if (paused) return { state: 'running', label: statusLabel('paused') };
    return { state: 'running', label: statusLabel(statuses.includes('iterating') ? 'iterating' : 'running') };
  }
  if (drafted) return drafted;
  if (matched.length > 0 && statuses.every((status) => finishedStatuses.has(status))) {
    if (statuses.every((status) => status === 'skipped')) {
      if (run.status === 'cancelled') {
        return { state: 'skipped', label: matched.some((stepRun) => stepRun.startedAt) ? 'Stopped' : 'Not reached' };
      }
      return { state: 'skipped', label: 'Skipped' };
    }
    if (statuses.includes('skipped')) return { state: 'completed', label: 'Some actions skipped' };
    const outcome = outcomeOf(matched.at(-1));
    if (outcome === 'no_new_variation') return { state: 'completed', label: 'No new variation' };
    if (outcome === 'not_needed') return { state: 'completed', label: 'Not needed for this run' };
    if (childFailed(matched, taskCalls)) return { state: 'completed', label: statusLabel('continued_failed') };
    return { state: 'completed', label: statusLabel('completed') };
  }
  if (statuses.includes('queued')) return { state: 'queued', label: 'Not reached' };
  return { state: 'not_reached', label: 'Not reached' };
}

// Milliseconds as the run views show them.
function durationText(ms) {
  if (!Number.isFinite(ms) || ms < 0) return '';
  if (ms < 1000) return 'Under a second';
  const seconds = Math.round(ms / 1000);
  if (seconds < 60) return `${seconds} s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes} min ${seconds % 60} s`;
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

// A recorded time that is a real moment. A step that never started keeps 0 as its start,
// and a difference from 0 would read as decades.
export function realTime(ms) {
  return Number.isFinite(ms) && ms > 0;
}

// The time between a recorded start and end; '' unless both are real times.
export function spanText(startedAt, completedAt) {
  return realTime(startedAt) && realTime(completedAt) ? durationText(completedAt - startedAt) : '';
}

// From the earliest start to the latest end when every matched step run has finished,
// else the time of the latest one; '' when nothing is known.
export function stepDuration(matched) {
  const timed = matched.filter((stepRun) => realTime(stepRun.startedAt));
  if (timed.length === 0) return '';
  if (timed.every((stepRun) => realTime(stepRun.completedAt))) {
    const start = Math.min(...timed.map((stepRun) => stepRun.startedAt));
    const end = Math.max(...timed.map((stepRun) => stepRun.completedAt));
    return spanText(start, end);
  }
  const latest = timed.at(-1);
  return spanText(latest.startedAt, latest.completedAt);
}

// The name of the step a failed run stopped at, as the run's map names it: the plan step
// that holds a failed step run of the run, else the one owning the action whose label the
// run recorded; the recorded label itself when the plan has neither.
export function failedStepTitle(detail, run) {
  const label = run.failedStepLabel ?? null;
  const steps = runSteps(detail, run).steps;
  const stepRuns = (detail.stepRuns ?? []).filter((stepRun) => inExecution(run, stepRun));
  const failed = steps.find((step) => matchedStepRuns(step, run, stepRuns).some((stepRun) => stepRun.status === 'failed'));
  if (failed) return failed.title;
  if (label === null) return null;
  const actions = new Set([
    ...stepRuns.filter((stepRun) => stepRun.label === label).map((stepRun) => stepRun.workerStepId),
    ...(detail.steps ?? []).filter((action) => action.label === label).map((action) => action.id),
  ]);
  const owner = steps.find((step) => (step.workerStepIds ?? []).some((id) => actions.has(id)));
  return owner?.title ?? label;
}

function glyph(state, number) {
  if (state === 'completed') return icon('check', { labelled: true });
  if (state === 'failed') return icon('alert', { labelled: true });
  if (state === 'waiting') return icon('clock', { labelled: true });
  if (state === 'running') return '<span class="run-node-pulse" role="img" aria-label="Running"></span>';
  return `<span class="run-node-number">${number}</span>`;
}

function nodeMarkup(step, index, run, stepRuns, taskCalls, drafts) {
  const matched = matchedStepRuns(step, run, stepRuns);
  const { state, label } = stepStateInRun(step, run, matched, taskCalls, drafts);
  const duration = stepDuration(matched);
  return `<div class="run-step" data-step-status="${escapeHtml(state)}"><button type="button" class="card-button run-node" data-open-run-node="${escapeHtml(step.id)}" data-run-id="${escapeHtml(run.id)}">
  <span class="run-node-glyph">${glyph(state, index + 1)}</span>
  <span class="run-step-title"><span class="run-step-icon">${stepIcon(step)}</span>${escapeHtml(step.title)}</span>
  <span class="run-step-state">${escapeHtml(label)}</span>${duration ? `\n  <span class="run-node-duration">${escapeHtml(duration)}</span>` : ''}
</button></div>`;
}

const notReached = new Set(['queued', 'not_reached', 'planned']);

// The step types whose recorded items are what a run checked, and those of them that leave
// items out.
const checkingTypes = new Set(['filter_items', 'deduplicate_items', 'inspect_listing_details']);
const filteringTypes = new Set(['filter_items', 'deduplicate_items']);

// What the run's item steps recorded: the links its link readers collected, the items that
// reached its first check and the items its filters left out; each null when no step
// recorded it.
function itemCounts(stepRuns) {
  let links = null;
  let checked = null;
  let filteredOut = null;
  const add = (sum, count) => (isWholeCount(count) ? (sum ?? 0) + count : sum);
  for (const stepRun of [...stepRuns].sort((a, b) => (a.position ?? 0) - (b.position ?? 0))) {
    const output = recordedObject(stepRun.outputJson);
    if (!output) continue;
    if (stepRun.stepType === 'extract_links' && Array.isArray(output.items)) links = add(links, output.items.length);
    if (!checkingTypes.has(stepRun.stepType)) continue;
    if (checked === null && isWholeCount(output.summary?.inputCount)) checked = output.summary.inputCount;
    if (filteringTypes.has(stepRun.stepType)) filteredOut = add(filteredOut, output.summary?.removedCount);
  }
  return { links, checked, filteredOut };
}

// The facts above a run's graph: [label, value] pairs, and a note when the run saved
// something whose totals were not recorded. A run that collected links or checked items
// counts those, what it saved and what its filters left out; any other counts the steps it
// reached and what it saved, with the message drafts it prepared (`drafts` are the task's).
export function runFacts(detail, run, drafts = []) {
  const stepRuns = (detail.stepRuns ?? []).filter((stepRun) => inExecution(run, stepRun));
  const reached = runSteps(detail, run).steps.filter((step) => {
    const matched = matchedStepRuns(step, run, stepRuns);
    return matched.length > 0 && !notReached.has(stepStateInRun(step, run, matched, detail.taskCalls, drafts).state);
  }).length;
  // A trial's receipt is a save summary too: it counts what would have been saved, and
  // nothing was.
  const receipts = stepRuns
    .map((stepRun) => saveReceiptSummary(parsed(stepRun.outputJson)) && parsed(stepRun.outputJson))
    .filter(Boolean);
  const results = (detail.results ?? []).filter((result) => inExecution(run, result)).length;
  const saved = receipts.length > 0 ? receipts.reduce((sum, receipt) => sum + (receipt.dryRun ? 0 : receipt.saved), 0) : results;
  const savesSomething = stepRuns.some((stepRun) => stepRun.stepType === 'save_result');
  const note =
    run.status === 'completed' && savesSomething && receipts.length === 0 && results === 0
      ? 'Save totals are unavailable for this run. Open a save step to inspect its recorded output.'
      : '';
  const { links, checked, filteredOut } = itemCounts(stepRuns);
  if (links !== null || checked !== null) {
    const facts = [links !== null ? ['Links collected', links] : ['Items checked', checked], ['Saved results', saved]];
    if (filteredOut !== null) facts.push(['Filtered out', filteredOut]);
    return { facts, note };
  }
  const prepared = drafts.filter((draft) => inExecution(run, draft)).length;
  return {
    facts: [
      ['Steps reached', reached],
      prepared > 0 ? ['Saved results & drafts', saved + prepared] : ['Saved results', saved],
    ],
    note,
  };
}

function factsMarkup(detail, run, drafts) {
  const { facts, note } = runFacts(detail, run, drafts);
  const items = facts.map(([label, value]) => `<li><span>${escapeHtml(label)}</span> <strong>${escapeHtml(value)}</strong></li>`).join('');
  return `<ul class="run-facts" data-run-facts>${items}</ul>${note ? `<p class="section-note">${escapeHtml(note)}</p>` : ''}`;
}

// The graph of `run`: its facts, its reading list and the lanes of its plan with a node
// per step. `drafts` are the task's message drafts.
export function runGraphMarkup(detail, run, drafts = []) {
  const plan = runSteps(detail, run);
  if (plan.steps.length === 0) return '<p class="section-note">This run has no recorded task map.</p>';
  const stepRuns = detail.stepRuns ?? [];
  const readingList = runReadingList(detail, run);
  return `${factsMarkup(detail, run, drafts)}${readingList ? readingListMarkup(readingList) : ''}<div class="run-graph" data-run-graph="${escapeHtml(run.id)}">${lanesMarkup(
    plan,
    (step, index) => nodeMarkup(step, index, run, stepRuns, detail.taskCalls, drafts),
    () => '',
  )}</div>`;
}
