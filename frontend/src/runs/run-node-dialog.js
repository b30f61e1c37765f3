// The run-step dialog (`run-node-dialog`), opened from a node of a run's execution graph:
// the step's title and state in that run, target repairs, what each action recorded, the
// settings it ran with (secrets and selectors never shown), its attempts, the node
// contract it used and the redacted technical record.

import { errorText } from '../bridge.js';
import { openModal } from '../dialogs.js';
import { openTask } from '../open-task.js';
import { navigate } from '../shell.js';
import { escapeHtml, formatDate } from '../format.js';
import { isHiddenKey, keyLabel, recordedSettings, redacted } from './recorded-values.js';
import { matchedStepRuns, runPlan, spanText, stepStateInRun } from './run-graph.js';
import { saveReceiptSummary } from './save-receipt.js';
import { runDialogControls, stepTestButton } from './step-test-control.js';
import { aiRequestPlaceholder, fillAiRequests, outputAiRequestId } from './ai-request-panel.js';

const shownItems = 5;
const shownFacts = 5;
const leftOutFact = /(id$|request|token|provider|model|path|reference)/i;

function parsed(text) {
  if (typeof text !== 'string' || text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function technical(value) {
  return `<pre class="technical-record">${escapeHtml(JSON.stringify(redacted(value), null, 2))}</pre>`;
}

function itemTitle(item) {
  if (item && typeof item === 'object') return item.title ?? item.name ?? item.label ?? 'Collected item';
  return String(item);
}

function itemLine(item) {
  const extra = item && typeof item === 'object' ? (item.url ?? item.content ?? item.description ?? '') : '';
  return `<li><strong>${escapeHtml(itemTitle(item))}</strong>${extra ? ` <span class="section-note">${escapeHtml(extra)}</span>` : ''}</li>`;
}

function itemList(items) {
  if (items.length === 0) {
    return '<p><strong>No matching items</strong></p><p class="section-note">The check completed successfully and did not create an Update.</p>';
  }
  const head = `<p><strong>${items.length} matching item${items.length === 1 ? '' : 's'}</strong></p>`;
  const first = `<ul class="run-output-items">${items.slice(0, shownItems).map(itemLine).join('')}</ul>`;
  const rest =
    items.length > shownItems
      ? `<details class="run-output-more"><summary>Show all ${items.length} items</summary><ul class="run-output-items">${items.slice(shownItems).map(itemLine).join('')}</ul></details>`
      : '';
  return head + first + rest;
}

function plainFacts(record) {
  const facts = Object.entries(record)
    .filter(([key, value]) => !leftOutFact.test(key) && !isHiddenKey(key) && value !== null && typeof value !== 'object' && key !== 'message')
    .slice(0, shownFacts)
    .map(([key, value]) => {
      const text = String(value).replace(/_/g, ' ');
      return `<li><span>${escapeHtml(keyLabel(key))}</span> <strong>${escapeHtml(text.charAt(0).toUpperCase() + text.slice(1))}</strong></li>`;
    })
    .join('');
  const message = typeof record.message === 'string' ? `<p>${escapeHtml(record.message)}</p>` : '';
  return `${message}${facts ? `<ul class="run-output-facts">${facts}</ul>` : ''}`;
}

// The recorded output of one step run, first rule that applies.
export function outputMarkup(output) {
  if (typeof output === 'string') return `<p class="run-output-text">${escapeHtml(output)}</p>`;
  if (Array.isArray(output)) return itemList(output);
  if (!output || typeof output !== 'object') return '';
  const receipt = saveReceiptSummary(output);
  if (receipt) {
    return `<p><strong>${escapeHtml(receipt.headline)}</strong></p>
<p class="section-note">${escapeHtml(receipt.dryRun ? 'Preview only. Nothing was added to Updates.' : receipt.detail)}</p>
<details class="run-output-record"><summary>Save receipt</summary>${technical(output)}</details>`;
  }
  if (Array.isArray(output.items)) {
    return `${itemList(output.items)}<details class="run-output-record"><summary>Technical record</summary>${technical(output)}</details>`;
  }
  return `<p><strong>Saved result</strong></p>
<p class="section-note">The exact value saved when this step ran.</p>
${plainFacts(output)}
<details class="run-output-record"><summary>View complete saved output</summary>${technical(output)}</details>`;
}

function outputSection(state, matched) {
  if (state === 'failed') {
    const failed = matched.filter((stepRun) => stepRun.errorMessage).at(-1);
    if (failed) return `<p class="run-error">${escapeHtml(failed.errorMessage)}</p>`;
  }
  const outputs = matched.map((stepRun) => [stepRun, parsed(stepRun.outputJson)]).filter(([, output]) => output !== null);
  if (outputs.length === 0) {
    return state === 'completed'
      ? '<p><strong>Action completed</strong></p><p class="section-note">This step finished without creating a separate file or text result.</p>'
      : '<p class="section-note">This step did not produce an output in this run.</p>';
  }
  return outputs
    .map(([stepRun, output]) => {
      const approval = stepRun.approvalDecidedAt ? `<p class="section-note">Approval recorded ${escapeHtml(formatDate(stepRun.approvalDecidedAt))}</p>` : '';
      const requestId = outputAiRequestId(output);
      const ai = requestId ? aiRequestPlaceholder(requestId) : '';
      return `<section class="run-output" aria-label="${escapeHtml(stepRun.label ?? 'Action')}"><h4>${escapeHtml(stepRun.label ?? 'Action')}</h4>${outputMarkup(output)}${ai}${approval}</section>`;
    })
    .join('');
}

function pairs(entries) {
  return `<dl class="run-settings">${entries.map(({ label, value }) => `<dt>${escapeHtml(label)}</dt><dd>${escapeHtml(value)}</dd>`).join('')}</dl>`;
}

function settingsSection(latest) {
  const recorded = recordedSettings(latest?.configJsonSnapshot);
  if (!recorded) {
    return '<h3>Settings used</h3><p class="section-note">Original settings unavailable. Current task settings are not evidence for this run.</p>';
  }
  const prompts = recorded.prompts.length ? `<h3>Prompt and instructions</h3>${pairs(recorded.prompts)}` : '';
  const settings = recorded.settings.length ? pairs(recorded.settings) : '<p class="section-note">No additional settings recorded.</p>';
  return `${prompts}<h3>Settings used</h3>${settings}`;
}

// A repaired step that completed in a run of the plan version in use can carry its latest
// repair into the saved task, after the person reviews the draft it makes.
function futureRunsButton(matched, run, detail) {
  const repaired = matched.filter((stepRun) => stepRun.status === 'completed' && (stepRun.targetRepairs ?? []).length > 0).at(-1);
  if (!repaired || !run.planVersionId || run.planVersionId !== detail.plan?.id) return '';
  const revision = Math.max(...repaired.targetRepairs.map((repair) => Number(repair.revision) || 0));
  return `<div class="section-actions"><button type="button" class="btn btn-secondary" data-draft-target-repair="${escapeHtml(repaired.id)}" data-repair-revision="${escapeHtml(revision)}">Review target for future runs</button></div>`;
}

function repairsSection(matched, run, detail) {
  const repairs = matched.flatMap((stepRun) => stepRun.targetRepairs ?? []);
  if (repairs.length === 0) return '';
  const rows = repairs
    .map(
      (repair) => `<li>Revision ${escapeHtml(repair.revision)} · after attempt ${escapeHtml(repair.afterAttempt)} · ${escapeHtml(formatDate(repair.createdAt))}
  <details><summary>Original target</summary>${technical(repair.beforeConfig ?? null)}</details>
  <details><summary>Replacement target</summary>${technical(repair.afterConfig ?? null)}</details></li>`,
    )
    .join('');
  return `<h3>Target repairs in this run</h3>
<p class="section-note">These changes apply only to this run. The original settings below and the saved task remain unchanged.</p>
<ul class="run-repairs">${rows}</ul>${futureRunsButton(matched, run, detail)}`;
}

const attemptLabels = { completed: 'Completed', failed: 'Failed', skipped: 'Skipped', running: 'Running', queued: 'Not reached' };

function statusWord(status) {
  return attemptLabels[status] ?? keyLabel(status ?? '');
}

function spanOf(record) {
  return spanText(record.startedAt, record.completedAt);
}

// Each step run's status, attempt count and duration, with the history of its attempts
// when there were several.
function attemptsSection(matched, stepAttempts) {
  if (matched.length === 0) return '';
  const rows = matched
    .map((stepRun) => {
      const duration = spanOf(stepRun);
      const attempts = stepRun.attemptCount ?? 1;
      const history = (stepAttempts ?? [])
        .filter((attempt) => attempt.workerStepRunId === stepRun.id)
        .sort((a, b) => (a.attemptNumber ?? 0) - (b.attemptNumber ?? 0));
      const list =
        history.length > 1
          ? `<ol class="run-attempt-history">${history
              .map((attempt) => {
                const span = spanOf(attempt);
                const error = attempt.errorMessage ? ` · ${escapeHtml(attempt.errorMessage)}` : '';
                return `<li>Attempt ${escapeHtml(attempt.attemptNumber)} · ${escapeHtml(statusWord(attempt.status))}${span ? ` · ${escapeHtml(span)}` : ''}${error}</li>`;
              })
              .join('')}</ol>`
          : '';
      return `<li>${escapeHtml(statusWord(stepRun.status))} · ${attempts} attempt${attempts === 1 ? '' : 's'}${duration ? ` · ${escapeHtml(duration)}` : ''}${list}</li>`;
    })
    .join('');
  return `<h3>Attempts</h3><ul class="run-attempts">${rows}</ul>`;
}

function contractSection(latest) {
  const contract = parsed(latest?.contractJsonSnapshot) ?? {};
  const uses = (contract.incoming ?? []).map((input) => input.dataType ?? input.inputKey).filter(Boolean);
  const produces = Array.isArray(contract.produces) ? contract.produces : [];
  const rows = [
    { label: 'Uses', value: uses.length ? uses.map(keyLabel).join(', ') : 'Task context' },
    { label: 'Produces', value: produces.length ? produces.map(keyLabel).join(', ') : 'No saved output' },
    { label: 'Executor', value: contract.executor ? keyLabel(contract.executor) : 'Task engine' },
    { label: 'Contract version', value: String(contract.version ?? 1) },
  ];
  return `<h3>Node contract used for this run</h3>${pairs(rows)}`;
}

function screenshotCaption(metadataJson) {
  const metadata = parsed(metadataJson);
  if (!metadata || !Number.isFinite(metadata.width) || !Number.isFinite(metadata.height)) return 'Saved browser screenshot';
  const captured = Number.isFinite(metadata.capturedAt) && metadata.capturedAt > 0 ? ` ${formatDate(metadata.capturedAt)}` : '';
  return `${metadata.width}×${metadata.height} · PNG captured${captured}`;
}

// The screenshots of the step's runs; the last step of the plan shows the run's own
// screenshot when it has none of its own.
function screenshotsSection(matched, run, isLast) {
  const shots = matched
    .filter((stepRun) => stepRun.screenshotPath)
    .map((stepRun) => [stepRun.screenshotPath, stepRun.screenshotMetadataJson]);
  if (shots.length === 0 && isLast && run.screenshotPath) shots.push([run.screenshotPath, run.screenshotMetadataJson]);
  if (shots.length === 0) return '';
  const figures = shots
    .map(
      ([path, metadata]) => `<figure class="run-screenshot" data-run-screenshot="${escapeHtml(path)}">
  <p class="section-note" data-screenshot-state>Loading screenshot…</p>
  <figcaption>${escapeHtml(screenshotCaption(metadata))}</figcaption>
</figure>`,
    )
    .join('');
  return `<h3>Screenshots</h3>${figures}`;
}

// Reads each screenshot of the open dialog and puts the image in place of its note.
async function fillScreenshots(call, dialog) {
  for (const figure of dialog.querySelectorAll('[data-run-screenshot]')) {
    const note = figure.querySelector('[data-screenshot-state]');
    try {
      const address = await call('get_screenshot_data', { path: figure.dataset.runScreenshot });
      if (!figure.isConnected) return;
      if (typeof address !== 'string' || !address.startsWith('data:image/')) throw new Error('The saved screenshot is not an image.');
      const image = document.createElement('img');
      image.src = address;
      image.alt = 'Screenshot recorded during this run';
      note.replaceWith(image);
    } catch (failure) {
      if (!figure.isConnected) return;
      note.textContent = `Screenshot unavailable: ${errorText(failure)}`;
    }
  }
}

// The task calls the step made, each with the way to the child's own run.
function taskCallSection(matched, taskCalls) {
  const ids = new Set(matched.map((stepRun) => stepRun.id));
  const calls = (taskCalls ?? []).filter((entry) => ids.has(entry?.invocation?.parentStepRunId));
  if (calls.length === 0) return '';
  const rows = calls
    .map((entry) => {
      const { invocation } = entry;
      const childTask = invocation.target?.taskId;
      const link =
        childTask && invocation.childRunId
          ? `<button type="button" class="btn btn-secondary" data-open-child-run="${escapeHtml(invocation.childRunId)}" data-child-task="${escapeHtml(childTask)}">Open child run</button>`
          : '';
      const error = entry.error ? `<p class="run-error">${escapeHtml(entry.error)}</p>` : '';
      return `<li><strong>${escapeHtml(entry.title ?? 'Called task')}</strong>${error}${link}</li>`;
    })
    .join('');
  return `<h3>Called task</h3><p class="section-note">Child actions and approvals are recorded in their own run.</p><ul class="run-task-calls">${rows}</ul>`;
}

function advancedSection(matched) {
  const records = matched.map((stepRun) => ({
    ...stepRun,
    outputJson: parsed(stepRun.outputJson),
    configJsonSnapshot: parsed(stepRun.configJsonSnapshot),
    contractJsonSnapshot: parsed(stepRun.contractJsonSnapshot),
  }));
  return `<details class="run-advanced"><summary>Advanced details</summary>${technical(records)}</details>`;
}

// The dialog's content for plan step `stepId` of run `runId`, or null when the run or the
// step is not in the detail; `drafts` are the task's message drafts.
export function runNodeDialogMarkup(detail, runId, stepId, drafts = []) {
  const run = (detail.runs ?? []).find((candidate) => candidate.id === runId);
  if (!run) return null;
  const step = (runPlan(detail, run).steps ?? []).find((candidate) => candidate.id === stepId);
  if (!step) return null;
  const matched = matchedStepRuns(step, run, detail.stepRuns);
  const { state, label } = stepStateInRun(step, run, matched, detail.taskCalls, drafts);
  const latest = matched.at(-1);
  const planSteps = [...(runPlan(detail, run).steps ?? [])].sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
  const isLast = planSteps.at(-1)?.id === step.id;
  return `<div class="sheet-head">
  <p class="eyebrow">Run step</p>
  <h2 class="sheet-title" id="run-node-dialog-title">${escapeHtml(step.title)}</h2>
  <p class="run-node-state" data-run-node-state="${escapeHtml(state)}">${escapeHtml(label)}</p>
</div>
<div class="sheet-body">
  ${taskCallSection(matched, detail.taskCalls)}
  ${repairsSection(matched, run, detail)}
  <h3>Output</h3>
  ${outputSection(state, matched)}
  ${screenshotsSection(matched, run, isLast)}
  ${settingsSection(latest)}
  ${attemptsSection(matched, detail.stepAttempts)}
  ${contractSection(latest)}
  ${advancedSection(matched)}
</div>
<div class="sheet-foot">
  ${stepTestButton(detail.worker.id, step, { fromHere: true, label: 'Test from this step' })}
  <button type="button" class="btn btn-secondary" data-run-node-close data-initial-focus>Close</button>
</div>`;
}

function dialogElement() {
  let dialog = document.getElementById('run-node-dialog');
  if (dialog) return dialog;
  dialog = document.createElement('dialog');
  dialog.id = 'run-node-dialog';
  dialog.className = 'sheet';
  dialog.setAttribute('aria-labelledby', 'run-node-dialog-title');
  dialog.addEventListener('click', (event) => {
    const control = event.target instanceof Element ? event.target.closest('button') : null;
    if (!control) return;
    if (control.matches('[data-run-node-close]')) dialog.close();
    for (const [attribute, handler] of runDialogControls) if (control.matches(`[${attribute}]`)) handler(control);
    if (control.matches('[data-open-child-run]')) {
      dialog.close();
      openTask.selectedRunId = control.dataset.openChildRun;
      navigate('worker', { id: control.dataset.childTask, tab: 'runs', runId: control.dataset.openChildRun });
    }
  });
  // A live refresh may have drawn the graph again while the dialog was open; focus then
  // goes back to the same node of the new graph.
  dialog.addEventListener('close', () => {
    const { runId, stepId } = dialog.dataset;
    setTimeout(() => {
      const active = document.activeElement;
      if (active && active !== document.body && active.id !== 'page') return;
      document.querySelector(`[data-open-run-node="${CSS.escape(stepId ?? '')}"][data-run-id="${CSS.escape(runId ?? '')}"]`)?.focus();
    });
  });
  document.body.append(dialog);
  return dialog;
}

// Opens the run-step dialog of plan step `stepId` in run `runId`; false when the detail
// does not hold them. `call` (command, args) answers the command's value or rejects with
// its error, for the screenshots and AI requests the dialog reads; `drafts` are the task's
// message drafts.
export function openRunNodeDialog(call, detail, runId, stepId, opener, drafts = []) {
  const markup = runNodeDialogMarkup(detail, runId, stepId, drafts);
  if (markup === null) return false;
  const dialog = dialogElement();
  dialog.innerHTML = markup;
  dialog.dataset.runId = runId;
  dialog.dataset.stepId = stepId;
  openModal(dialog, opener);
  fillScreenshots(call, dialog);
  fillAiRequests(call, dialog);
  return true;
}
