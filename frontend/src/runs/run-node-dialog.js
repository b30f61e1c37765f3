// The run-step dialog (`run-node-dialog`), opened from a node of a run's execution graph:
// the step's title and state in that run, target repairs, what each action recorded, the
// settings it ran with (secrets and selectors never shown), its attempts, the node
// contract it used and the redacted technical record.

import { errorText } from '../bridge.js';
import { openModal } from '../dialogs.js';
import { openTask } from '../open-task.js';
import { navigate, runControl } from '../shell.js';
import { escapeHtml, formatDate, statusLabel } from '../format.js';
import { keyLabel, recordedSettings } from './recorded-values.js';
import { inExecution, matchedStepRuns, preparesMessages, runSteps, spanText, stepOwnRecord, stepStateInRun } from './run-graph.js';
import { taskTemplateKind } from '../task-identity.js';
import { runDialogControls, stepTestButton } from './step-test-control.js';
import { aiRequestPlaceholder, fillAiRequests, outputAiRequestId } from './ai-request-panel.js';
import { boundedValue, outputMarkup, technical } from './step-output.js';
import { stepSavedFindings } from './save-receipt.js';
import { actionAttemptHistory, taskCallHistoryLinks } from './run-words.js';
import { taskCallOfStepRun, taskCallReceipt, taskCallSettings } from '../task-calls/task-call-evidence.js';
import { messageTitle, draftNeedsAttention, messageEntry } from '../updates/draft-entries.js';
import { openMessageDetail } from '../updates/draft-detail.js';
import { readMediaPreview, mediaPreviewMarkup, releaseMediaPreviews } from '../creative/media-preview.js';

function parsed(text) {
  if (typeof text !== 'string' || text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function valueText(value) {
  const shown = boundedValue(value);
  return typeof shown === 'string' ? shown : JSON.stringify(shown, null, 2);
}

// A task call's receipt: what the child returned, checked against the exact version the
// step recorded, one section per named output.
function receiptMarkup(receipt, settings) {
  const error = receipt.error ? `<p class="run-error">${escapeHtml(receipt.error)}</p>` : '';
  const target = receipt.target ?? settings?.target ?? null;
  const version = target
    ? `<h5>Exact child version used</h5>${pairs([
        { label: 'Task', value: settings?.title ?? 'Saved child task' },
        { label: 'Version', value: settings?.version ?? 'Exact saved version' },
        { label: 'Digest', value: target.digest },
      ])}`
    : '';
  const ports = receipt.ports
    .map((port) => {
      const absent = port.required ? 'Required output was not recorded.' : 'No value was returned for this optional output.';
      const body = port.present ? `<pre class="run-output-value">${escapeHtml(valueText(port.value))}</pre>` : `<p class="section-note${port.required ? ' run-error' : ''}">${absent}</p>`;
      return `<section class="task-call-output" data-named-output="${escapeHtml(port.name)}"><h5>Named output: ${escapeHtml(port.label)}</h5>${body}</section>`;
    })
    .join('');
  return `<div class="task-call-receipt" data-task-call-receipt="${escapeHtml(receipt.status)}">
  <p><strong>${escapeHtml(receipt.headline)}</strong></p>
  <p class="section-note">${escapeHtml(receipt.detail)}</p>
  ${error}${version}${ports}
</div>`;
}

// The settings of one action as it recorded them, secrets and selectors left out.
function actionSettings(stepRun) {
  const recorded = recordedSettings(stepRun.configJsonSnapshot, stepRun.stepType);
  let body;
  if (!recorded) body = '<p class="section-note">Original settings unavailable.</p>';
  else if (recorded.prompts.length + recorded.settings.length === 0) body = '<p class="section-note">No additional settings recorded.</p>';
  else body = pairs([...recorded.prompts, ...recorded.settings]);
  return `<details class="run-action-settings"><summary>Settings for this action</summary>${body}</details>`;
}

// The seller messages a message step's run prepared, each opening its review; a message
// that still needs its setup says so on its button.
function draftsMarkup(drafts) {
  const rows = drafts
    .map((draft) => {
      const title = draft.listingTitle ? messageTitle(draft) : 'Seller message';
      const action = draftNeedsAttention(draft) ? 'Needs setup before Tovik can prepare it' : 'Open the produced message';
      return `<li><strong>${escapeHtml(title)}</strong> <button type="button" class="btn btn-secondary" data-run-open-draft="${escapeHtml(draft.id)}">${action}</button></li>`;
    })
    .join('');
  return `<ul class="run-output-drafts">${rows}</ul>`;
}

function outputSection(state, matched, context) {
  if (state === 'failed') {
    const failed = matched.filter((stepRun) => stepRun.errorMessage).at(-1);
    if (failed) return `<p class="run-error">${escapeHtml(failed.errorMessage)}</p>`;
  }
  if (context.drafts.length > 0) return draftsMarkup(context.drafts);
  const outputs = matched
    .map((stepRun) => [stepRun, parsed(stepRun.outputJson)])
    .filter(([stepRun, output]) => output !== null || stepRun.stepType === 'call_task');
  if (outputs.length === 0) {
    return state === 'completed'
      ? '<p><strong>Action completed</strong></p><p class="section-note">This step finished without creating a separate file or text result.</p>'
      : '<p class="section-note">This step did not produce an output in this run.</p>';
  }
  return outputs
    .map(([stepRun, output]) => {
      const approval = stepRun.approvalDecidedAt ? `<p class="section-note">Approval recorded ${escapeHtml(formatDate(stepRun.approvalDecidedAt))}</p>` : '';
      const requestId = output && typeof output === 'object' ? outputAiRequestId(output) : null;
      const ai = requestId ? aiRequestPlaceholder(requestId) : '';
      let shown;
      if (stepRun.stepType === 'call_task') {
        const settings = taskCallSettings(stepRun, context);
        shown = receiptMarkup(taskCallReceipt(output, stepRun, settings?.definition ?? null), settings);
      } else {
        shown = outputMarkup(output, { stepType: stepRun.stepType });
      }
      const label = stepRun.label || 'Recorded action';
      const findings = stepSavedFindings(stepRun, context.results)
        .map((result) => `<li><button type="button" class="btn btn-link" data-open-run-finding="${escapeHtml(result.id)}">${escapeHtml(result.title || 'Saved finding')}</button></li>`)
        .join('');
      const saved = findings ? `<ul class="run-saved-findings">${findings}</ul>` : '';
      return `<section class="run-output" aria-label="${escapeHtml(label)}"><h4>${escapeHtml(label)}</h4>${shown}${saved}${ai}${actionSettings(stepRun)}${approval}</section>`;
    })
    .join('');
}

function pairs(entries) {
  return `<dl class="run-settings">${entries.map(({ label, value }) => `<dt>${escapeHtml(label)}</dt><dd>${escapeHtml(value)}</dd>`).join('')}</dl>`;
}

function settingsSection(latest, context) {
  const call = taskCallSettings(latest, context);
  if (call) return `<h3>Settings used</h3>${callSettingsMarkup(call)}`;
  const recorded = recordedSettings(latest?.configJsonSnapshot, latest?.stepType);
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

// An action's status in the run: the words every view gives a status, except an action
// that was skipped or never reached.
const actionLabels = { skipped: 'Skipped', queued: 'Not reached' };

function statusWord(status) {
  return actionLabels[status] ?? statusLabel(status);
}

function spanOf(record) {
  return spanText(record.startedAt, record.completedAt);
}

// Each action's status, attempt count and duration, with the history of its attempts
// when there were several; the actions are named when the step ran more than one.
function attemptsSection(matched, stepAttempts) {
  if (matched.length === 0) return '';
  const { heading, rows: attempts } = actionAttemptHistory(stepAttempts, matched);
  const rows = matched
    .map((stepRun) => {
      const duration = spanOf(stepRun);
      const count = stepRun.attemptCount ?? 1;
      const history = attempts.filter((attempt) => attempt.workerStepRunId === stepRun.id);
      const list =
        history.length > 1
          ? `<ol class="run-attempt-history">${history
              .map((attempt) => {
                const span = spanOf(attempt);
                const error = attempt.errorMessage ? ` · ${escapeHtml(attempt.errorMessage)}` : '';
                return `<li>${escapeHtml(attempt.label)} · ${escapeHtml(statusWord(attempt.status))}${span ? ` · ${escapeHtml(span)}` : ''}${error}</li>`;
              })
              .join('')}</ol>`
          : '';
      const name = matched.length > 1 ? `${escapeHtml(stepRun.label || 'Recorded action')} · ` : '';
      return `<li>${name}${escapeHtml(statusWord(stepRun.status))} · ${count} attempt${count === 1 ? '' : 's'}${duration ? ` · ${escapeHtml(duration)}` : ''}${list}</li>`;
    })
    .join('');
  return `<h3>${escapeHtml(heading)}</h3><ul class="run-attempts">${rows}</ul>`;
}

// The actions the step ran in this run, in the order of their positions.
function actionsSection(matched) {
  if (matched.length === 0) return '';
  const rows = matched
    .map((stepRun) => {
      const facts = [stepRun.stepType ? keyLabel(stepRun.stepType) : null, statusWord(stepRun.status)].filter(Boolean).join(' · ');
      return `<li><strong>${escapeHtml(stepRun.label || 'Recorded action')}</strong> <span class="section-note">${escapeHtml(facts)}</span></li>`;
    })
    .join('');
  return `<h3>Actions inside this step</h3><ul class="run-actions">${rows}</ul>`;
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
function taskCallSection(run, matched, context) {
  const calls = matched.filter((stepRun) => stepRun.stepType === 'call_task' || taskCallOfStepRun(stepRun, context.taskCalls));
  if (calls.length === 0) return '';
  const rows = calls
    .flatMap((stepRun) => taskCallHistoryLinks(context.taskCalls, run.id, stepRun.id))
    .map((link) => {
      const error = link.error ? `<p class="run-error">${escapeHtml(link.error)}</p>` : '';
      return `<li><strong>${escapeHtml(link.title)}</strong>${error}<button type="button" class="btn btn-secondary" data-open-child-run="${escapeHtml(link.runId)}" data-child-task="${escapeHtml(link.taskId)}">${escapeHtml(link.label)}</button></li>`;
    })
    .join('');
  return `<h3>Called task</h3><p class="section-note">Child actions and approvals are recorded in their own run.</p>${rows ? `<ul class="run-task-calls">${rows}</ul>` : ''}`;
}

// The settings a call_task step run recorded: the child version, the wait, the failure
// behaviour and what each input received, labelled only by the exact version called.
function callSettingsMarkup(recorded) {
  if (!recorded.available) return '<p class="section-note">Original settings unavailable. Current task settings are not evidence for this run.</p>';
  const inputs = recorded.inputs
    .map((input) => {
      const value = Object.hasOwn(input, 'value') ? `<pre class="run-output-value">${escapeHtml(valueText(input.value))}</pre>` : '';
      const pointer = input.pointer ? ` <code>${escapeHtml(input.pointer)}</code>` : '';
      const note = input.note ? `<p class="section-note">${escapeHtml(input.note)}</p>` : '';
      return `<li data-call-input="${escapeHtml(input.name)}"><strong>${escapeHtml(input.label)}</strong> <span class="section-note">${escapeHtml(input.source)}</span>${pointer}${value}${note}</li>`;
    })
    .join('');
  const error = recorded.definitionError ? `<p class="section-note run-error">${escapeHtml(recorded.definitionError)}</p>` : '';
  return `${pairs([
    { label: 'Task', value: recorded.title },
    { label: 'Version', value: recorded.version },
    { label: 'Waiting', value: recorded.wait },
    { label: 'If the child fails', value: recorded.failure },
  ])}${error}${inputs ? `<ul class="run-call-inputs">${inputs}</ul>` : ''}`;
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

// The buttons at the foot: the failed run's browser (for a failed step of a run that
// failed in the task's own browser profile, not a marketing task's), and the step's current settings with a test of them, for a step the
// saved task still has.
function footButtons(detail, run, step, state, latest) {
  const taskId = detail.worker?.id ?? '';
  const buttons = [];
  if (state === 'failed' && run.failedBrowserProfileId && run.failedBrowserProfileId === detail.worker?.browserProfileId && taskTemplateKind(detail.worker) !== 'marketing') {
    buttons.push(`<button type="button" class="btn btn-secondary" data-open-browser="${escapeHtml(taskId)}" data-failed-run="${escapeHtml(run.id)}">Open failed run in browser</button>`);
  }
  const current = (detail.plan?.plan?.steps ?? []).find((candidate) => candidate.id === step.id);
  if (current) {
    buttons.push(`<button type="button" class="btn btn-secondary" data-plan-open-step="${escapeHtml(current.id)}">Open current step settings</button>`);
    const action = current.workerStepIds?.[0];
    if (action && latest?.stepType !== 'call_task') {
      buttons.push(`<button type="button" class="btn btn-secondary" data-test-saved-settings="${escapeHtml(action)}" data-test-worker="${escapeHtml(taskId)}">Test current settings</button>`);
      buttons.push(stepTestButton(taskId, current, { fromHere: true, label: 'Test from this step' }));
    }
  }
  return buttons.join('');
}

// The dialog's content for step `stepId` of run `runId` (a step of the plan the run used,
// or one the run recorded without a plan step), or null when the run or the step is not in
// the detail; `drafts` are the task's message drafts.
export function runNodeDialogMarkup(detail, runId, stepId, drafts = []) {
  const run = (detail.runs ?? []).find((candidate) => candidate.id === runId);
  if (!run) return null;
  const steps = runSteps(detail, run).steps;
  const step = steps.find((candidate) => candidate.id === stepId);
  if (!step) return null;
  const matched = matchedStepRuns(step, run, detail.stepRuns);
  const { state, label } = stepStateInRun(step, run, matched, detail.taskCalls, drafts);
  const latest = stepOwnRecord(step, matched);
  const ordered = [...steps].sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
  const isLast = ordered.at(-1)?.id === step.id;
  const context = {
    steps,
    taskCalls: detail.taskCalls ?? [],
    results: detail.results ?? [],
    drafts: preparesMessages(step, matched) ? (drafts ?? []).filter((draft) => inExecution(run, draft)) : [],
  };
  return `<div class="sheet-head">
  <p class="eyebrow">Run step</p>
  <h2 class="sheet-title" id="run-node-dialog-title">${escapeHtml(step.title)}</h2>
  <p class="run-node-state" data-run-node-state="${escapeHtml(state)}">${escapeHtml(label)}</p>
</div>
<div class="sheet-body">
  ${taskCallSection(run, matched, context)}
  ${repairsSection(matched, run, detail)}
  <h3>Output</h3>
  ${outputSection(state, matched, context)}
  ${screenshotsSection(matched, run, isLast)}
  ${settingsSection(latest, context)}
  ${attemptsSection(matched, detail.stepAttempts)}
  ${actionsSection(matched)}
  ${contractSection(latest)}
  ${advancedSection(matched)}
</div>
<div class="sheet-foot">
  ${footButtons(detail, run, step, state, latest)}
  <button type="button" class="btn btn-secondary" data-run-node-close data-initial-focus>Close</button>
</div>`;
}

const mediaOwner = 'run-node-dialog';

// Reads each saved media version of the open dialog and puts its preview in place of the
// note.
async function fillMedia(call, dialog) {
  for (const figure of dialog.querySelectorAll('[data-run-media]')) {
    const note = figure.querySelector('[data-media-state]');
    const preview = await readMediaPreview(call, figure.dataset.runMedia, figure.dataset.runMediaVersion || null);
    if (!figure.isConnected) return;
    const markup = preview.failure ? null : mediaPreviewMarkup(preview, { title: 'Media produced in this run', owner: mediaOwner, className: 'run-media-preview' });
    if (markup) note.outerHTML = markup;
    else note.textContent = preview.failure || 'The saved preview is unavailable.';
  }
}

function dialogElement(call) {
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
    // The page acts on the buttons that open the task's browser, a saved finding, Updates,
    // the step's current settings (on the Task tab, where the task map is) and a test of
    // them; the dialog makes way first.
    if (control.matches('[data-open-browser], [data-plan-open-step], [data-test-saved-settings], [data-route], [data-open-run-finding]')) {
      dialog.close();
      if (control.matches('[data-plan-open-step]')) document.querySelector('[data-task-detail-tab="task"]')?.click();
      runControl(control);
    }
    if (control.matches('[data-open-child-run]')) {
      dialog.close();
      openTask.selectedRunId = control.dataset.openChildRun;
      navigate('worker', { id: control.dataset.childTask, tab: 'runs', runId: control.dataset.openChildRun });
    }
    if (control.matches('[data-run-open-draft]')) {
      const draft = (dialog.drafts ?? []).find((candidate) => candidate.id === control.dataset.runOpenDraft);
      dialog.close();
      // The review returns the focus to the step's node, since this dialog has closed.
      const node = document.querySelector(`[data-open-run-node="${CSS.escape(dialog.dataset.stepId ?? '')}"][data-run-id="${CSS.escape(dialog.dataset.runId ?? '')}"]`);
      if (draft) openMessageDetail(call, messageEntry(draft), { opener: node });
    }
  });
  // A live refresh may have drawn the graph again while the dialog was open; focus then
  // goes back to the same node of the new graph.
  dialog.addEventListener('close', () => {
    releaseMediaPreviews(mediaOwner, dialog);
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

// Opens the run-step dialog of step `stepId` in run `runId`; false when the detail does
// not hold them. `call` (command, args) answers the command's value or rejects with its
// error, for the screenshots, media and AI requests the dialog reads; `drafts` are the
// task's message drafts.
export function openRunNodeDialog(call, detail, runId, stepId, opener, drafts = []) {
  const markup = runNodeDialogMarkup(detail, runId, stepId, drafts);
  if (markup === null) return false;
  const dialog = dialogElement(call);
  dialog.innerHTML = markup;
  dialog.dataset.runId = runId;
  dialog.dataset.stepId = stepId;
  dialog.drafts = drafts;
  openModal(dialog, opener);
  fillScreenshots(call, dialog);
  fillMedia(call, dialog);
  fillAiRequests(call, dialog);
  return true;
}
