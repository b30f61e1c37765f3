// The body of the plan editor's step dialog (`plan-step-dialog`): the step's name, its
// settings form, the advanced settings (timing, approval, recovery, changing the node
// type) and "Describe it", which asks for proposed changes and fills the form with them;
// reading it all back into a copy of the step with the sentence of the first value that
// cannot be saved. The plan editor owns opening, saving and closing.

import { errorText } from '../bridge.js';
import { escapeHtml, userTimeZone } from '../format.js';
import { applyProposedChanges, clarificationMarkup, editableFieldsOf, proposalProblem } from './node-proposals.js';
import { schemaOf } from './node-schemas.js';
import { handleNodeFormEvent, readNodeForm, refreshNodeFormConditions, renderNodeForm } from './node-settings-form.js';
import { handleLoopEditorEvent, loopEditorMarkup, readLoopEditor } from './loop-editor.js';
import { executionSupportMarkup } from './node-contracts.js';
import { acceptsItemSource, currentItemSource, planItemSources } from './plan-editing.js';
import { redacted } from '../runs/recorded-values.js';
import { stepSettings } from '../step-forms.js';
import { readTaskCallEditor } from '../task-calls/task-call-editor.js';

const scheduleTypes = [
  ['daily', 'Every day'],
  ['weekdays', 'Every weekday'],
  ['weekly', 'Certain days'],
  ['interval', 'Every few hours or days'],
  ['once', 'Once'],
];

const alwaysAskNote = 'Website changes receive one-time approval for one exact run. Approval never carries into a later run.';

// Click and enter-text actions always ask first; their approval cannot be switched off.
// The advanced section's summary: its model choice is named once the step's AI editor
// has answered that the step can use one.
export function advancedSummary(choosesModel) {
  return `Timing, approvals${choosesModel ? ', model choice' : ''}, and recovery`;
}

export function alwaysAsks(step) {
  const functionType = step.configuration?.[stepSettings.custom_action_function_type.key];
  return functionType === 'click' || functionType === 'enter_text' || step.capabilityId === 'browser.interact';
}

function tomorrow() {
  const at = new Date(Date.now() + 24 * 3600 * 1000);
  return `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, '0')}-${String(at.getDate()).padStart(2, '0')}`;
}

function configOf(timing) {
  const config = timing?.scheduleConfig;
  if (typeof config === 'string') {
    try {
      return JSON.parse(config) ?? {};
    } catch {
      return {};
    }
  }
  return config && typeof config === 'object' ? config : {};
}

function radio(name, value, label, checked, extra = '') {
  return `<label class="check"><input type="radio" name="${name}" value="${escapeHtml(value)}" ${checked ? 'checked' : ''} ${extra}> ${escapeHtml(label)}</label>`;
}

export function timingMarkup(step) {
  const timing = step.timingPolicy ?? { mode: 'inherit_task' };
  const separate = timing.mode === 'separate_schedule';
  const type = timing.scheduleType ?? 'daily';
  const config = configOf(timing);
  const days = new Set(Array.isArray(config.weekdays) ? config.weekdays.map(Number) : [6]);
  const dayBoxes = [0, 1, 2, 3, 4, 5, 6]
    .map((day) => {
      const name = new Date(2023, 0, 1 + day).toLocaleDateString(undefined, { weekday: 'short' });
      return `<label class="check"><input type="checkbox" data-step-weekday="${day}" ${days.has(day) ? 'checked' : ''}> ${escapeHtml(name)}</label>`;
    })
    .join('');
  return `<fieldset class="field" data-step-timing>
  <legend>Timing</legend>
  ${radio('step-timing', 'inherit_task', 'With the task', !separate)}
  ${radio('step-timing', 'separate_schedule', 'Separate schedule', separate)}
  <div class="field-row" data-step-schedule ${separate ? '' : 'hidden'}>
    <label class="field"><span>Schedule</span><select class="input" data-step-schedule-type>${scheduleTypes
      .map(([id, label]) => `<option value="${id}" ${id === type ? 'selected' : ''}>${escapeHtml(label)}</option>`)
      .join('')}</select></label>
    <label class="field" data-schedule-part="date"><span>Date</span><input class="input" type="date" data-step-schedule-date value="${escapeHtml(config.date ?? tomorrow())}"></label>
    <label class="field" data-schedule-part="time"><span>Time</span><input class="input" type="time" data-step-schedule-time value="${escapeHtml(config.time ?? '09:00')}"></label>
    <fieldset class="field" data-schedule-part="days"><legend>Days</legend>${dayBoxes}</fieldset>
    <label class="field" data-schedule-part="interval"><span>Every</span><input class="input" type="number" min="1" max="999" data-step-schedule-amount value="${escapeHtml(config.amount ?? 1)}"></label>
    <label class="field" data-schedule-part="interval"><span>Unit</span><select class="input" data-step-schedule-unit>${['hours', 'days']
      .map((unit) => `<option ${unit === (config.unit ?? 'hours') ? 'selected' : ''}>${unit}</option>`)
      .join('')}</select></label>
    <p class="field-help">Tovik saves this timing for the individual step. Until isolated step scheduling is enabled, the step continues safely with the task schedule.</p>
  </div>
</fieldset>`;
}

function approvalMarkup(step) {
  if (alwaysAsks(step)) {
    return `<fieldset class="field" data-step-approval>
  <legend>Approval</legend>
  ${radio('step-approval', 'ask_first', 'Always ask me first', true)}
  <p class="field-help">${escapeHtml(alwaysAskNote)}</p>
</fieldset>`;
  }
  const ask = step.approvalPolicy === 'ask_first';
  return `<fieldset class="field" data-step-approval>
  <legend>Approval</legend>
  ${radio('step-approval', 'automatic', 'Continue automatically', !ask)}
  ${radio('step-approval', 'ask_first', 'Ask me first', ask)}
</fieldset>`;
}

const { on_failure: recovery, retry_maximum_attempts: retryAttempts } = stepSettings;

// A retry makes at least its default two attempts and at most the most the check allows.
const attemptChoices = Array.from({ length: retryAttempts.max - retryAttempts.default + 1 }, (_, i) => retryAttempts.default + i);

function recoveryMarkup(step) {
  const chosen = step.configuration?.[recovery.key] ?? recovery.default;
  const attempts = Number(step.configuration?.[retryAttempts.key] ?? retryAttempts.default);
  const choice = ([value, label]) => radio('step-recovery', value, label, chosen === value);
  const attemptsField = `<label class="field" data-step-attempts ${chosen === 'retry' ? '' : 'hidden'}><span>${escapeHtml(retryAttempts.label)}</span><select class="input" data-step-attempts-value>${attemptChoices
    .map((n) => `<option ${n === attempts ? 'selected' : ''}>${n}</option>`)
    .join('')}</select></label>`;
  return `<fieldset class="field" data-step-recovery>
  <legend>${escapeHtml(recovery.label)}</legend>
  ${recovery.options.map((option) => `${choice(option)}${option[0] === 'retry' ? `\n  ${attemptsField}` : ''}`).join('\n  ')}
</fieldset>`;
}

function replaceMarkup() {
  return `<section class="step-replace" aria-labelledby="step-replace-title">
  <h3 class="section-title" id="step-replace-title">Change node type</h3>
  <p class="field-help">Tovik will offer only node types that preserve this step’s surrounding inputs and outputs.</p>
  <button type="button" class="btn btn-secondary" data-step-find-types>Find compatible types</button>
  <div data-step-replacements role="status"></div>
</section>`;
}

export function replacementsMarkup(answer) {
  const choices = answer?.choices ?? [];
  if (choices.length === 0) {
    const reason = answer?.blocked?.[0]?.reason;
    return `<p class="section-note">No production-ready node can replace this one without reconnecting the task.</p>${
      reason ? `<p class="field-help">${escapeHtml(reason)}</p>` : ''
    }`;
  }
  return `<p class="field-help">Changing type resets type-specific settings. The node’s position, workstream, and compatible connections stay intact.</p>
<ul class="step-replacement-list">${choices
    .map(
      (choice, index) => `<li><span class="step-replacement-text"><strong>${escapeHtml(choice.title)}</strong> <span class="section-note">${escapeHtml(choice.description ?? '')}</span> ${executionSupportMarkup(choice.displayType)}</span>
  <button type="button" class="btn btn-quiet" data-step-use-type="${index}" aria-label="Use this type: ${escapeHtml(choice.title)}">Use this type</button></li>`,
    )
    .join('')}</ul>`;
}

// The choice of the earlier step whose items this step takes, for a step that takes items.
function itemSourceMarkup(step, plan) {
  if (!plan || !acceptsItemSource(step)) return '';
  const sources = planItemSources(plan, step);
  if (sources.length === 0) return '';
  const current = currentItemSource(plan, step);
  return `<fieldset class="field" data-step-item-source>
  <legend>Use items from</legend>
  ${sources.map((source) => radio('step-item-source', source.stepId, source.title, source.stepId === current)).join('')}
</fieldset>`;
}

// The item source chosen in the dialog, or null when none is offered or chosen.
export function chosenItemSource(dialog) {
  return dialog.querySelector('[name="step-item-source"]:checked')?.value ?? null;
}

// The page element the step's browser action targets, as the task browser or a repaired
// run chose it: its name, text or role and its selector.
function targetSummary(step) {
  const target = step.configuration?.[stepSettings.plan_browser_target.key];
  if (!target || typeof target !== 'object' || Array.isArray(target)) return '';
  const locator = target.locators && typeof target.locators === 'object' ? { ...target.locators, ...target } : target;
  const named = [locator.name, locator.text, locator.role].find((value) => typeof value === 'string' && value.trim() !== '');
  const selector = typeof locator.selector === 'string' ? locator.selector : '';
  return `<section class="step-target" data-step-target>
  <p>${named ? `<strong>${escapeHtml(named)}</strong>` : ''}${named && selector ? ' · ' : ''}${selector ? `<code>${escapeHtml(selector)}</code>` : ''}</p>
  <p class="section-note">Saving this draft uses this target in future runs. Undo restores the previous settings.</p>
</section>`;
}

// In developer mode: what the program resolved for the step (its AI route once read), its
// contracts, its validation and its latest test, with secrets and selectors left out.
function developerDetails(step, context) {
  if (!context.developerMode) return '';
  const details = {
    contracts: {
      predecessorTypes: step.predecessorTypes ?? [],
      successorTypes: step.successorTypes ?? [],
      requiredCapabilities: step.requiredCapabilities ?? [],
    },
    validation: { state: step.validationState ?? null, setupRequirements: step.setupRequirements ?? [] },
    latestTest: context.latestTest ?? null,
  };
  return `<details class="disclose" data-step-developer>
  <summary>Developer details</summary>
  <div class="disclose-body">
    <pre data-step-developer-route hidden></pre>
    <pre>${escapeHtml(JSON.stringify(redacted(details), null, 2))}</pre>
  </div>
</details>`;
}

// Shows the AI route the program resolved for the step in its developer details.
export function showDeveloperRoute(dialog, effective) {
  const line = dialog.querySelector('[data-step-developer-route]');
  if (!line || !effective) return;
  line.textContent = JSON.stringify({ effectiveRoute: redacted(effective) }, null, 2);
  line.hidden = false;
}

function describeMarkup(describing) {
  return `<section class="step-describe" data-step-describe ${describing ? '' : 'hidden'}>
  <label class="field"><span>What should change?</span><textarea class="input" rows="4" maxlength="1200" aria-required="true" data-step-describe-text></textarea></label>
  <p class="field-help">Tovik proposes changes to this step’s settings for you to review. Nothing is saved until you use the step.</p>
  <div data-step-describe-clarification></div>
  <button type="button" class="btn btn-secondary" data-step-describe-submit>Prepare changes</button>
</section>`;
}

// The dialog's markup for `step`. `context`: `catalog` (the node catalogue),
// `earlierSteps`, `marketingProfile`, `plan` (the draft's steps and connections, for the
// item source), `mode` (`describe`, `guide` or `configure`), `developerMode` and, for
// it, `latestTest` (the latest isolated check of the step's action).
export function stepDialogMarkup(step, context) {
  const schema = schemaOf(step, context.catalog);
  const configure = context.mode === 'configure';
  const describing = context.mode === 'describe' && step.displayType !== 'call_task';
  const modes = step.displayType === 'call_task'
    ? ''
    : `<div class="seg" role="group" aria-label="How to edit this step">
    <button type="button" class="seg-option" data-step-mode="describe" aria-pressed="${describing}">Describe it</button>
    <button type="button" class="seg-option" data-step-mode="guide" aria-pressed="${!configure && !describing}">Guide me</button>
    <button type="button" class="seg-option" data-step-mode="configure" aria-pressed="${configure}">Configure</button>
  </div>`;
  return `<form method="dialog" class="sheet-form node-editor-form" novalidate data-plan-step-form>
  <header class="sheet-head">
    <p class="eyebrow">${escapeHtml(context.stateLabel ?? '')}</p>
    <h2 class="sheet-title" id="plan-step-dialog-title">${escapeHtml(step.title)}</h2>
    ${modes}
  </header>
  <div class="sheet-body">
    ${step.displayType === 'call_task' ? '' : describeMarkup(describing)}
    <div class="step-fields" data-step-fields ${describing ? 'hidden' : ''}>
    <div class="alert" role="status" tabindex="-1" data-step-proposal hidden><strong>Changes ready to review</strong><p data-step-proposal-explanation></p></div>
    <label class="field"><span>Step name</span><input class="input" name="title" maxlength="120" aria-required="true" value="${escapeHtml(step.title)}" data-initial-focus></label>
    ${itemSourceMarkup(step, context.plan)}
    ${renderNodeForm(schema, step, { ...context, openAdvanced: configure })}
    ${targetSummary(step)}
    ${step.displayType === 'repeat_items' ? loopEditorMarkup(step, context.catalog) : ''}
    ${step.displayType === 'call_task' ? '<div class="task-call-editor" data-task-call-editor></div>' : ''}
    <details class="disclose" data-step-advanced ${configure ? 'open' : ''}>
      <summary data-step-advanced-summary>${escapeHtml(advancedSummary(false))}</summary>
      <div class="disclose-body">
        ${timingMarkup(step)}
        ${approvalMarkup(step)}
        ${recoveryMarkup(step)}
        ${replaceMarkup()}
        ${developerDetails(step, context)}
      </div>
    </details>
    <div class="step-ai-settings" data-step-ai-settings></div>
    <div class="step-content-input" data-step-content-input></div>
    </div>
    <p class="form-error" role="alert" data-plan-step-error></p>
    <p class="section-note" role="status" data-step-test-status></p>
  </div>
  <div class="sheet-foot dialog-actions">
    <button type="button" class="btn btn-secondary" data-plan-step-cancel>Cancel</button>
    <button type="button" class="btn btn-secondary" data-step-test>Test this step</button>
    <button type="submit" class="btn btn-primary" data-plan-step-save>Use this step</button>
  </div>
</form>`;
}

export function showScheduleParts(dialog) {
  const type = dialog.querySelector('[data-step-schedule-type]')?.value;
  const parts = { date: type === 'once', time: type !== 'interval' || dialog.querySelector('[data-step-schedule-unit]')?.value === 'days', days: type === 'weekly', interval: type === 'interval' };
  for (const element of dialog.querySelectorAll('[data-schedule-part]')) element.hidden = !parts[element.dataset.schedulePart];
}

// Follows the dialog's own controls: the editing mode, the timing and recovery choices,
// and the rows and conditions of the settings form. Answers true when it handled the event.
export function handleStepDialogEvent(event, dialog, step, catalog) {
  const target = event.target instanceof Element ? event.target : null;
  if (!target) return false;
  if (handleLoopEditorEvent(event, dialog, catalog)) return true;
  if (handleNodeFormEvent(event)) return true;
  const mode = event.type === 'click' ? target.closest('[data-step-mode]') : null;
  if (mode) {
    showStepMode(dialog, mode.dataset.stepMode);
    return true;
  }
  if (event.type !== 'change') return false;
  if (target.matches('[name="step-timing"]')) {
    dialog.querySelector('[data-step-schedule]').hidden = target.value !== 'separate_schedule';
    showScheduleParts(dialog);
    return true;
  }
  if (target.matches('[data-step-schedule-type], [data-step-schedule-unit]')) {
    showScheduleParts(dialog);
    return true;
  }
  if (target.matches('[name="step-recovery"]')) {
    dialog.querySelector('[data-step-attempts]').hidden = target.value !== 'retry';
    return true;
  }
  if (target.matches('input[type="radio"]') && !target.matches('[name="step-item-source"]')) {
    refreshNodeFormConditions(dialog, schemaOf(step, catalog));
    return true;
  }
  return false;
}

// Shows the dialog in `mode`: the description alone, or the fields with the advanced
// settings closed (guide) or open (configure).
function showStepMode(dialog, mode) {
  for (const button of dialog.querySelectorAll('[data-step-mode]')) button.setAttribute('aria-pressed', String(button.dataset.stepMode === mode));
  const describing = mode === 'describe';
  const describe = dialog.querySelector('[data-step-describe]');
  if (describe) describe.hidden = !describing;
  dialog.querySelector('[data-step-fields]').hidden = describing;
  if (describing) return;
  for (const details of dialog.querySelectorAll('[data-step-advanced], [data-node-advanced-fields]')) details.open = mode === 'configure';
}

const noEditableFields = 'This node has no settings Tovik can safely change from a description yet.';

// "Prepare changes": asks for proposed changes of the step's editable fields (page targets
// and sign-in checks excepted) and, once they are accepted, fills the form with them and
// shows it in "Guide me" for review. Nothing is saved here; the dialog's own save does it.
// `call` runs a command; `isCurrent()` says whether the dialog still shows this step.
export async function describeStepChanges(dialog, step, catalog, { call, workerId, isCurrent }) {
  const error = (text) => {
    dialog.querySelector('[data-plan-step-error]').textContent = text;
  };
  const clarification = dialog.querySelector('[data-step-describe-clarification]');
  const button = dialog.querySelector('[data-step-describe-submit]');
  if (button.disabled) return;
  error('');
  clarification.innerHTML = '';
  const schema = schemaOf(step, catalog);
  const editableFields = editableFieldsOf(schema, step);
  if (editableFields.length === 0) {
    error(noEditableFields);
    return;
  }
  const instruction = dialog.querySelector('[data-step-describe-text]').value.trim();
  if (!instruction) {
    error('Describe the change you want Tovik to make.');
    dialog.querySelector('[data-step-describe-text]').focus();
    return;
  }
  button.disabled = true;
  let result;
  try {
    result = await call('propose_node_settings_changes', { input: { instruction, stepType: step.displayType, editableFields, workerId } });
  } catch (failure) {
    result = { failure: errorText(failure) };
  }
  button.disabled = false;
  if (!isCurrent()) return;
  const problem = result.failure ?? proposalProblem(result, 'Tovik could not prepare safe changes.');
  if (problem) {
    error(problem);
    return;
  }
  const output = result.output ?? {};
  if (output.needs_clarification) {
    clarification.innerHTML = clarificationMarkup(output.clarification_question || 'Add one more detail so Tovik does not have to guess.');
    dialog.querySelector('[data-step-describe-text]').focus();
    return;
  }
  if (typeof output.title === 'string' && output.title.trim()) dialog.querySelector('input[name="title"]').value = output.title.trim();
  // Guide me closes the advanced fields, so it is shown first and a change there opens them.
  showStepMode(dialog, 'guide');
  applyProposedChanges(dialog, schema, output.changes);
  const ready = dialog.querySelector('[data-step-proposal]');
  ready.querySelector('[data-step-proposal-explanation]').textContent = output.explanation ?? '';
  ready.hidden = false;
  ready.focus();
}

export function prepareStepDialog(dialog) {
  showScheduleParts(dialog);
}

export function readTiming(dialog) {
  const mode = dialog.querySelector('[name="step-timing"]:checked')?.value ?? 'inherit_task';
  if (mode !== 'separate_schedule') return { mode: 'inherit_task', scheduleType: null, scheduleConfig: {}, executionState: 'active' };
  const type = dialog.querySelector('[data-step-schedule-type]').value;
  const time = dialog.querySelector('[data-step-schedule-time]').value;
  const timezone = userTimeZone();
  let config;
  if (type === 'interval') {
    const amount = Number(dialog.querySelector('[data-step-schedule-amount]').value);
    if (!Number.isInteger(amount) || amount < 1 || amount > 999) throw new Error('Choose a valid interval for this step.');
    const unit = dialog.querySelector('[data-step-schedule-unit]').value;
    config = { timezone, amount, unit };
    if (unit === 'days') {
      if (!time) throw new Error('Choose a time for this step.');
      config.time = time;
    }
  } else {
    if (!time) throw new Error('Choose a time for this step.');
    config = { timezone, time };
    if (type === 'once') {
      const date = dialog.querySelector('[data-step-schedule-date]').value;
      if (!date) throw new Error('Choose a date for this step.');
      config.date = date;
    }
    if (type === 'weekly') {
      const weekdays = [...dialog.querySelectorAll('[data-step-weekday]:checked')].map((box) => Number(box.dataset.stepWeekday));
      if (weekdays.length === 0) throw new Error('Choose at least one day for this step.');
      config.weekdays = weekdays;
    }
  }
  return { mode: 'separate_schedule', scheduleType: type, scheduleConfig: config, executionState: 'planned' };
}

// Reads the dialog into a copy of `step`; throws the sentence of the first value that
// cannot be saved.
export function readStepDialog(dialog, step, catalog) {
  const title = dialog.querySelector('input[name="title"]').value.trim();
  if (!title) throw new Error('Give this step a name.');
  const schema = schemaOf(step, catalog);
  let settings = readNodeForm(dialog.querySelector('[data-node-form]'), schema, step);
  if (step.displayType === 'repeat_items') settings = readLoopEditor(dialog, settings, catalog);
  if (step.displayType === 'call_task') settings = { ...settings, ...readTaskCallEditor(dialog) };
  const updated = JSON.parse(JSON.stringify(step));
  updated.title = title;
  const configuration =
    step.displayType === 'custom_action' ? { ...(updated.configuration ?? {}), [stepSettings.custom_action_function_config.key]: settings } : settings;
  const chosen = dialog.querySelector('[name="step-recovery"]:checked')?.value ?? recovery.default;
  // A step that never chose a recovery keeps its type's own; the default choice shown
  // ("Pause and tell me") is written only once the person picks something else.
  if (chosen !== recovery.default || step.configuration?.[recovery.key] !== undefined) configuration[recovery.key] = chosen;
  if (chosen === 'retry') configuration[retryAttempts.key] = Number(dialog.querySelector('[data-step-attempts-value]').value);
  else delete configuration[retryAttempts.key];
  updated.configuration = configuration;
  updated.approvalPolicy = alwaysAsks(step) ? 'ask_first' : (dialog.querySelector('[name="step-approval"]:checked')?.value ?? 'automatic');
  updated.timingPolicy = readTiming(dialog);
  return updated;
}
