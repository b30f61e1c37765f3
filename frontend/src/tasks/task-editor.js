// The advanced task editor (`worker-editor`): name, purpose, description, schedule,
// starting status, website connection and the plain list of technical actions (each
// website the task opens is one of them), saved with `save_worker`. Opened empty ("Build
// a custom task") or for an existing task.

import { errorText } from '../bridge.js';
import { catalogue, keepProfiles } from '../catalogue.js';
import { openModal } from '../dialogs.js';
import { escapeHtml, scheduleLabel, statusLabel, userTimeZone } from '../format.js';
import { knownTasks } from '../known-tasks.js';
import { showNotice } from '../notice.js';
import { numberFits } from '../plan/node-settings-form.js';
import { manualActionDefaults, manualActionsChanged, mergeManualActionConfig, validateManualWorkflow } from '../plan/node-test-config.js';
import { openTask } from '../open-task.js';
import { readProvidedItems, renderProvidedItems, switchProvidedItemsFormat } from '../plan/provided-items.js';
import { navigate, onControl } from '../shell.js';
import { actionForms, offeredActions, settingRows, stepSettings } from '../step-forms.js';

const scheduleChoices = [
  ['manual', 'Only when I start it'],
  ['once', 'Once'],
  ['daily', 'Every day'],
  ['weekdays', 'Every weekday'],
  ['weekly', 'On selected days'],
  ['interval', 'Every few minutes, hours or days'],
];
const editableSchedules = new Set(scheduleChoices.map(([id]) => id));

// The manual action types, in the order the editor offers them: each one's label, help
// line and the fields this editor sets (key, label, type, bounds or options), from the
// step forms module. Other actions stay as they are and are edited in the task plan. A
// field type is text, url, number, lines (one entry a line), select or rule (the text a
// title must contain).
export const actionTypes = Object.fromEntries(offeredActions.map((type) => [type, actionForms[type]]));

// An action of the editor. `defaultLabel` is the label the editor itself gave it: while
// the label still reads so, the person never named the action, and choosing another type
// gives it that type's label.
function newAction(stepType, label = actionTypes[stepType].label) {
  return { id: null, stepType, label, defaultLabel: label, configJson: JSON.stringify(manualActionDefaults(stepType)), isEnabled: true, edits: {} };
}

// An action as a draft or the saved task holds it; a label that is its type's own label is
// one nobody chose.
function heldAction({ stepType, label, configJson }, id, isEnabled) {
  return { id, stepType, label, defaultLabel: actionTypes[stepType]?.label ?? null, configJson: configJson ?? '{}', isEnabled, edits: {} };
}

// The refusal of a save over a change made elsewhere since the editor opened.
const changedSinceOpened =
  'This task was changed elsewhere after you opened it. Reload it to see the current settings, then make your changes again.';

function tomorrow() {
  const at = new Date(Date.now() + 24 * 3600 * 1000);
  return `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, '0')}-${String(at.getDate()).padStart(2, '0')}`;
}

function parse(text) {
  try {
    return JSON.parse(text || '{}') ?? {};
  } catch {
    return {};
  }
}

function editorFor(detail, draft) {
  if (!detail) {
    const steps = draft
      ? (draft.steps ?? []).map((s) => heldAction(s, null, s.isEnabled !== false))
      : [{ ...newAction('open_page', 'Open the starting page'), configJson: JSON.stringify({ [stepSettings.open_page_url.key]: '' }) }];
    return {
      id: null,
      title: draft ? 'Review your agent’s task' : 'Build a custom task',
      name: draft?.name ?? '',
      purpose: draft?.purpose ?? '',
      description: '',
      status: 'draft',
      browserProfileId: null,
      savedSchedule: { type: 'manual', config: '{}' },
      schedule: { type: 'manual', time: '09:00', date: tomorrow(), weekdays: [6], amount: 1, unit: 'hours' },
      scheduleTouched: true,
      steps,
      originalSteps: [],
      actionsOpen: true,
      saving: false,
      error: '',
    };
  }
  const worker = detail.worker;
  const plain = plainRecurrence(worker.scheduleType, parse(worker.scheduleConfig));
  const config = plain?.config ?? parse(worker.scheduleConfig);
  const type = plain?.type ?? (worker.scheduleType === 'hourly' ? 'interval' : worker.scheduleType);
  return {
    id: worker.id,
    title: 'Edit technical actions',
    name: worker.name,
    purpose: worker.purpose,
    description: worker.description ?? '',
    // The status the task has, also one a run gave it (it needs attention, say): an
    // untouched save sends it unchanged, so the task keeps its state and its next run.
    status: worker.status,
    browserProfileId: worker.browserProfileId ?? null,
    savedSchedule: { type: worker.scheduleType, config: worker.scheduleConfig },
    // A schedule none of the editor's choices can show is offered to be kept as it is.
    keepsCustomSchedule: !editableSchedules.has(type),
    schedule: {
      type: editableSchedules.has(type) ? type : 'saved',
      time: config.time ?? '09:00',
      date: config.date ?? tomorrow(),
      weekdays: Array.isArray(config.weekdays) ? config.weekdays : [6],
      amount: config.amount ?? 1,
      unit: config.unit ?? 'hours',
    },
    scheduleTouched: false,
    steps: (detail.steps ?? []).map((s) => heldAction(s, s.id, s.isEnabled)),
    originalSteps: (detail.steps ?? []).map((s) => ({ id: s.id, stepType: s.stepType, label: s.label, configJson: s.configJson ?? '{}', isEnabled: s.isEnabled })),
    // The definition as the editor read it: saving sends it along, so a save over a change
    // another window or process made since then is refused rather than writing over it.
    openedAs: {
      id: worker.id,
      name: worker.name,
      purpose: worker.purpose,
      description: worker.description ?? null,
      scheduleType: worker.scheduleType,
      scheduleConfig: worker.scheduleConfig,
      browserProfileId: worker.browserProfileId ?? null,
      recipeJson: detail.recipeJson ?? null,
      steps: (detail.steps ?? []).map((s) => ({ id: s.id, stepType: s.stepType, label: s.label, configJson: s.configJson ?? '{}', isEnabled: s.isEnabled })),
    },
    stale: false,
    // A saved task's actions start folded away; once the person opens them, they stay
    // open while the editor is drawn again.
    actionsOpen: false,
    saving: false,
    error: '',
  };
}

// The creator keeps "Every day" and "Every weekday" as schedules of one rule and one time;
// the editor shows them as its own daily and weekday choices (and still sends the saved
// schedule unchanged until the person touches it). Null for any other schedule.
function plainRecurrence(scheduleType, config) {
  const rules = Array.isArray(config.rules) ? config.rules : [];
  if (scheduleType !== 'recurrence' || rules.length !== 1) return null;
  const rule = rules[0] ?? {};
  if (!Array.isArray(rule.times) || rule.times.length !== 1) return null;
  const time = rule.times[0];
  if (rule.frequency === 'interval' && rule.every === 1 && rule.unit === 'days') return { type: 'daily', config: { time } };
  const days = Array.isArray(rule.weekdays) ? [...rule.weekdays].sort().join() : '';
  if (rule.frequency === 'weekly' && days === '1,2,3,4,5') return { type: 'weekdays', config: { time } };
  return null;
}

// The schedule that saving sends: the saved one unchanged until the user touches it.
export function editorSchedule(editor) {
  if (!editor.scheduleTouched || editor.schedule.type === 'saved') {
    return { scheduleType: editor.savedSchedule.type, scheduleConfig: editor.savedSchedule.config };
  }
  const s = editor.schedule;
  const timezone = userTimeZone();
  const configs = {
    manual: {},
    once: { timezone, date: s.date, time: s.time },
    daily: { timezone, time: s.time },
    weekdays: { timezone, time: s.time },
    weekly: { timezone, time: s.time, weekdays: s.weekdays.map(Number) },
    interval: { timezone, amount: Math.min(999, Math.max(1, Math.trunc(Number(s.amount)) || 1)), unit: s.unit },
  };
  return { scheduleType: s.type, scheduleConfig: JSON.stringify(configs[s.type] ?? {}) };
}

function scheduleFields(editor) {
  const s = editor.schedule;
  const time = `<label class="field"><span>Time</span><input class="input" type="time" data-editor-schedule="time" value="${escapeHtml(s.time)}"></label>`;
  switch (s.type) {
    case 'once':
      return `<label class="field"><span>Date</span><input class="input" type="date" data-editor-schedule="date" value="${escapeHtml(s.date)}"></label>${time}`;
    case 'daily':
    case 'weekdays':
      return time;
    case 'weekly':
      return `${time}<fieldset class="field-row"><legend>Days</legend>${[0, 1, 2, 3, 4, 5, 6]
        .map((day) => {
          const name = new Date(2023, 0, 1 + day).toLocaleDateString(undefined, { weekday: 'short' });
          return `<label><input type="checkbox" data-editor-weekday="${day}" ${s.weekdays.includes(day) ? 'checked' : ''}> ${escapeHtml(name)}</label>`;
        })
        .join('')}</fieldset>`;
    case 'interval':
      return `<label class="field"><span>Every</span><input class="input" type="number" min="1" max="999" data-editor-schedule="amount" value="${escapeHtml(s.amount)}"></label>
<label class="field"><span>Unit</span><select class="input" data-editor-schedule="unit">${['minutes', 'hours', 'days']
        .map((unit) => `<option ${unit === s.unit ? 'selected' : ''}>${unit}</option>`)
        .join('')}</select></label>`;
    default:
      return '';
  }
}

// The words a schedule's wording may begin with that read in lower case after "Runs".
// Day and month names, and the AM or PM of a time, keep their capitals.
const leadingWords = new Set(['Every', 'Weekdays', 'Only', 'Monthly', 'Yearly', 'First', 'Second', 'Third', 'Fourth', 'Fifth', 'Last', 'Selected', 'Custom']);

function scheduleSummary(editor) {
  const { scheduleType, scheduleConfig } = editorSchedule(editor);
  const label = scheduleLabel(scheduleType, scheduleConfig);
  const first = label.split(' ')[0];
  const wording = leadingWords.has(first) ? `${first.toLowerCase()}${label.slice(first.length)}` : label;
  return `Runs ${wording} (${userTimeZone()})`;
}

// The value a field shows: what the person typed, else the saved setting.
function fieldValue(step, { key, type: kind }) {
  if (step.edits[key]) return step.edits[key].value;
  const saved = parse(step.configJson);
  if (kind === 'rule') return saved[key]?.[0]?.value ?? '';
  if (kind === 'lines') return Array.isArray(saved[key]) ? saved[key].join('\n') : '';
  return saved[key] ?? '';
}

// The items of a "Provide items" action, edited as the plan's step form edits them: one
// text item a line, or a structured list that keeps records whole.
const providedItems = stepSettings.create_items_items;

function fieldMarkup(step, index, field) {
  const { key, label, type: kind, min, max } = field;
  if (step.stepType === 'create_items' && key === providedItems.key) {
    return renderProvidedItems({ key: String(index), label: providedItems.label }, parse(step.configJson)[key]);
  }
  const value = fieldValue(step, field);
  const data = `data-editor-action-field="${index}" data-key="${key}" data-kind="${kind}"`;
  let control;
  if (kind === 'select') {
    control = `<select class="input" ${data}>${field.options
      .map(([option, text]) => `<option value="${option}" ${option === value ? 'selected' : ''}>${escapeHtml(text)}</option>`)
      .join('')}</select>`;
  } else if (kind === 'lines') {
    control = `<textarea class="input" rows="3" ${data}>${escapeHtml(value)}</textarea>`;
  } else {
    const type = kind === 'number' ? `type="number" min="${min}" max="${max}"` : kind === 'url' ? 'type="url"' : 'type="text"';
    control = `<input class="input" ${type} ${data} value="${escapeHtml(value)}">`;
  }
  return `<label class="field"><span>${escapeHtml(label)}</span>${control}</label>`;
}

function actionRow(editor, step, index) {
  const known = actionTypes[step.stepType];
  const typeSelect = known
    ? `<select class="input" data-editor-action-type="${index}" aria-label="Action type">${Object.entries(actionTypes)
        .map(([id, type]) => `<option value="${id}" ${id === step.stepType ? 'selected' : ''}>${escapeHtml(type.label)}</option>`)
        .join('')}</select>`
    : `<span class="section-note">${escapeHtml(step.stepType)} · edited in the task plan</span>`;
  const fields = (known?.fields ?? []).map((field) => fieldMarkup(step, index, field)).join('');
  return `<li class="editor-action">
  ${typeSelect}
  <label class="field"><span>Label</span><input class="input" data-editor-action-label="${index}" value="${escapeHtml(step.label)}"></label>
  ${fields}
  ${known ? `<p class="field-help">${escapeHtml(known.help)}</p>` : ''}
  <span class="field-row">
    <button type="button" class="btn-icon" data-editor-action-move="up" data-index="${index}" aria-label="Move “${escapeHtml(step.label)}” up" ${index === 0 ? 'disabled' : ''}>↑</button>
    <button type="button" class="btn-icon" data-editor-action-move="down" data-index="${index}" aria-label="Move “${escapeHtml(step.label)}” down" ${index === editor.steps.length - 1 ? 'disabled' : ''}>↓</button>
  </span>
</li>`;
}

function editorMarkup(editor) {
  const profiles = [['', 'No signed-in session'], ...catalogue.profiles.map((p) => [p.id, `${p.siteName} — ${p.name}`])];
  const scheduleOptions = [...scheduleChoices];
  if (editor.keepsCustomSchedule) scheduleOptions.unshift(['saved', 'Keep saved custom schedule']);
  const warning = `<p class="alert" data-editor-warning ${editor.id && stepsChanged(editor) ? '' : 'hidden'}>Saving these technical action changes rebuilds the workflow and replaces any open plan draft. Connections, timing, and other plan settings may change. Cancel and use the task plan to preserve those settings.</p>`;
  return `<form method="dialog" class="sheet-form" novalidate data-editor-form>
  <div class="sheet-head"><h2 class="sheet-title" id="worker-editor-title">${escapeHtml(editor.title)}</h2></div>
  <div class="sheet-body">
    <label class="field"><span>Task name</span><input class="input" name="name" maxlength="80" aria-required="true" data-editor-name value="${escapeHtml(editor.name)}"></label>
    <label class="field"><span>What it does</span><input class="input" name="purpose" maxlength="180" aria-required="true" value="${escapeHtml(editor.purpose)}"></label>
    <label class="field"><span>Description (optional)</span><textarea class="input" name="description" rows="2">${escapeHtml(editor.description)}</textarea></label>
    <label class="field"><span>Run schedule</span><select class="input" data-editor-schedule="type">${scheduleOptions
      .map(([id, label]) => `<option value="${id}" ${id === editor.schedule.type ? 'selected' : ''}>${escapeHtml(label)}</option>`)
      .join('')}</select></label>
    <div class="field-row" data-editor-schedule-fields>${scheduleFields(editor)}</div>
    <p class="section-note" data-editor-schedule-summary>${escapeHtml(scheduleSummary(editor))}</p>
    <label class="field"><span>Starting status</span><select class="input" name="status">${statusChoices(editor)
      .map((id) => `<option value="${escapeHtml(id)}" ${id === editor.status ? 'selected' : ''}>${escapeHtml(statusLabel(id))}</option>`)
      .join('')}</select></label>
    <label class="field"><span>Website connection</span><select class="input" name="browserProfileId">${profiles
      .map(([id, label]) => `<option value="${escapeHtml(id)}" ${id === (editor.browserProfileId ?? '') ? 'selected' : ''}>${escapeHtml(label)}</option>`)
      .join('')}</select></label>
    <details class="disclose" data-editor-actions ${editor.actionsOpen ? 'open' : ''}><summary>Task actions</summary>
      <ol class="editor-actions">${editor.steps.map((step, index) => actionRow(editor, step, index)).join('')}</ol>
      <span class="field-row">
        <button type="button" class="btn btn-quiet" data-editor-add-action>+ Add action</button>
        <button type="button" class="btn btn-quiet" data-editor-add-website>+ Add website</button>
      </span>
      ${warning}
    </details>
    <div class="form-error-row">
      <p class="form-error" role="alert" id="editor-error">${escapeHtml(editor.error)}</p>
      ${editor.stale ? '<button type="button" class="btn btn-secondary" data-editor-reload>Reload task</button>' : ''}
    </div>
  </div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-editor-cancel>Cancel</button>
    <button type="submit" class="btn btn-primary" data-editor-save ${editor.saving ? 'disabled' : ''}>Save task</button>
  </div>
</form>`;
}

function dialog() {
  return document.getElementById('worker-editor');
}

// The statuses a person can choose, and first the one a run gave the task, which it keeps
// until another is chosen.
const chosenStatuses = ['active', 'draft', 'paused'];
function statusChoices(editor) {
  return chosenStatuses.includes(editor.status) ? chosenStatuses : [editor.status, ...chosenStatuses];
}

// Keeps what the person typed into the fields that a redraw would otherwise reset.
function readForm(editor) {
  const form = dialog().querySelector('[data-editor-form]');
  if (!form) return;
  editor.name = form.elements.name.value;
  editor.purpose = form.elements.purpose.value;
  editor.description = form.elements.description.value;
  editor.status = form.elements.status.value;
  editor.actionsOpen = form.querySelector('[data-editor-actions]')?.open ?? editor.actionsOpen;
}

function draw(editor, focus) {
  dialog().innerHTML = editorMarkup(editor);
  // Items typed into a provided-items field stay as typed, in their format, when the editor
  // is drawn again; they are read only when the task is saved.
  editor.steps.forEach((step, index) => {
    const typed = step.edits[providedItems.key];
    const field = typed?.type === 'items' ? dialog().querySelector(`[data-provided-items="${index}"]`) : null;
    if (!field) return;
    field.querySelector('[data-provided-items-text]').value = typed.value;
    field.querySelector(`[data-provided-items-format][value="${typed.mode}"]`).checked = true;
  });
  // The error line is no control and takes no focus: it is brought into view instead, as
  // the sheet may be scrolled away from it on a small window.
  const target = focus ? dialog().querySelector(focus) : null;
  target?.focus();
  target?.scrollIntoView({ block: 'nearest' });
}

// Keeps what the provided-items field `field` holds as the action's edit.
function keepProvidedItems(editor, field) {
  const step = editor.steps[Number(field.dataset.providedItems)];
  if (!step) return;
  step.edits[providedItems.key] = {
    type: 'items',
    value: field.querySelector('[data-provided-items-text]').value,
    mode: field.querySelector('[data-provided-items-format]:checked')?.value ?? 'text',
  };
}

// The actions as they would be saved: the visible fields merged into each action's saved
// settings as a patch.
export function savedActions(steps) {
  return steps.map((step) => {
    const edits = Object.entries(step.edits ?? {});
    const rule = edits.find(([, edit]) => edit.type === 'rule');
    const items = edits.find(([, edit]) => edit.type === 'items');
    let configJson = mergeManualActionConfig(
      step.configJson,
      edits.filter(([, edit]) => edit.type !== 'rule' && edit.type !== 'items').map(([key, edit]) => ({ key, value: edit.value, type: edit.type })),
    );
    if (items) {
      const [key, edit] = items;
      configJson = JSON.stringify({ ...JSON.parse(configJson), [key]: readProvidedItems(edit.value, edit.mode) });
    }
    if (rule) {
      // The one rule keeps items whose title contains the words typed.
      const [key, edit] = rule;
      const settings = JSON.parse(configJson);
      settings[key] = [{ ...settingRows.rules.added, value: String(edit.value).trim() }];
      configJson = JSON.stringify(settings);
    }
    return { id: step.id, stepType: step.stepType, label: step.label, configJson, isEnabled: step.isEnabled !== false };
  });
}

function stepsChanged(editor) {
  try {
    return manualActionsChanged(editor.originalSteps, savedActions(editor.steps));
  } catch {
    return true;
  }
}

function refreshWarning(editor) {
  const warning = dialog().querySelector('[data-editor-warning]');
  if (warning) warning.hidden = !(editor.id && stepsChanged(editor));
}

// Checks the actions before saving: the manual workflow rules, then the number bounds
// this editor shows. Answers the saved actions, or throws the sentence of the problem.
export function checkedActions(steps, originalSteps = []) {
  const actions = savedActions(steps);
  validateManualWorkflow(actions, originalSteps);
  for (const action of actions) {
    const settings = JSON.parse(action.configJson);
    for (const field of actionTypes[action.stepType]?.fields ?? []) {
      if (field.type !== 'number' || settings[field.key] === undefined) continue;
      if (!numberFits(field, Number(settings[field.key]))) throw new Error(`Choose a valid value for ${field.label.toLowerCase()}.`);
    }
  }
  return actions;
}

// ---------- the action picker (`step-picker`) ----------

function picker() {
  return document.getElementById('step-picker');
}

function openPicker(opener) {
  const host = picker();
  host.innerHTML = `<div class="sheet-head"><h2 class="sheet-title" id="step-picker-title">Add an action</h2></div>
<div class="sheet-body">
  <ul class="choice-grid">${Object.entries(actionTypes)
    .map(
      ([id, type], index) =>
        `<li><button type="button" class="choice" data-picker-type="${id}" ${index === 0 ? 'data-initial-focus' : ''}><strong>${escapeHtml(type.label)}</strong><span>${escapeHtml(type.help)}</span></button></li>`,
    )
    .join('')}</ul>
</div>
<div class="sheet-foot"><button type="button" class="btn btn-secondary" data-picker-cancel>Cancel</button></div>`;
  host.setAttribute('aria-labelledby', 'step-picker-title');
  openModal(host, opener);
}

// Registers the task editor and its action picker: the dialogs' listeners and the controls
// that open the editor. `call` (command, args) answers the command's value or rejects with
// its error. Answers the view, whose `open(detail, opener, { draft })` opens the editor.
export function registerTaskEditor(call) {
  // The editor last opened, until it is cancelled or saved.
  let current = null;
  // The latest opening of the editor while it reads the task: an earlier one that is
  // answered later opens nothing.
  let latestOpening = null;

  // Opens the editor: empty, for the open task (`detail`), or with an agent's reviewed
  // `draft` (its name, purpose and actions). The task and the browser profiles are read
  // first: a run may have given the task its browser profile since the page read them
  // (a scheduled run, another process), and the website connection offers that profile
  // with the others, so a save that changes nothing keeps it. A failed read leaves what
  // was read last.
  async function openTaskEditor(detail, opener, { draft = null } = {}) {
    const opening = {};
    latestOpening = opening;
    const [fresh, profiles] = await Promise.all([
      detail ? call('get_worker', { id: detail.worker.id }).catch(() => null) : null,
      call('list_browser_profiles').catch(() => null),
    ]);
    if (latestOpening !== opening) return;
    keepProfiles(profiles);
    const editor = editorFor(fresh?.worker?.id === detail?.worker?.id ? fresh : detail, draft);
    current = editor;
    const host = dialog();
    draw(editor);
    host.setAttribute('aria-labelledby', 'worker-editor-title');
    openModal(host, opener);
  }

  async function saveEditor() {
    const editor = current;
    if (!editor || editor.saving) return;
    readForm(editor);
    let steps;
    try {
      if (!editor.name.trim()) throw new Error('Give this task a name.');
      if (!editor.purpose.trim()) throw new Error('Say what this task does.');
      steps = checkedActions(editor.steps, editor.originalSteps);
    } catch (failure) {
      editor.error = errorText(failure);
      draw(editor, '#editor-error');
      return;
    }
    const schedule = editorSchedule(editor);
    const input = {
      id: editor.id,
      name: editor.name.trim(),
      purpose: editor.purpose.trim(),
      description: editor.description.trim() || null,
      status: editor.status,
      ...schedule,
      browserProfileId: editor.browserProfileId,
      steps: steps.map((step) => ({ ...step, label: step.label.trim() })),
    };
    editor.saving = true;
    editor.error = '';
    dialog().querySelector('[data-editor-save]').disabled = true;
    let detail;
    try {
      detail = await call('save_worker', editor.openedAs ? { input, openedAs: editor.openedAs } : { input });
    } catch (failure) {
      editor.saving = false;
      editor.error = errorText(failure);
      editor.stale = editor.error === changedSinceOpened;
      draw(editor, editor.stale ? '[data-editor-reload]' : '#editor-error');
      return;
    }
    editor.saving = false;
    current = null;
    dialog().close();
    knownTasks.workers = [];
    showNotice(editor.id ? 'Task updated.' : input.status === 'draft' ? 'Draft created. Review and test its actions from the task plan.' : 'Task created.');
    navigate('worker', { id: detail.worker.id, tab: 'task' });
  }

  // "Reload task" after a refused stale save: the editor shows the task as it is stored now.
  // What the person typed is let go; the refusal said so before they chose to reload.
  async function reloadEditor() {
    const editor = current;
    if (!editor?.id) return;
    let fresh;
    try {
      fresh = await call('get_worker', { id: editor.id });
    } catch (failure) {
      editor.error = errorText(failure);
      draw(editor, '#editor-error');
      return;
    }
    if (current !== editor) return;
    current = editorFor(fresh, null);
    draw(current, '[data-editor-name]');
  }

  function installPicker() {
    const host = picker();
    if (!host) return;
    host.addEventListener('click', (event) => {
      const button = event.target instanceof Element ? event.target.closest('button') : null;
      const editor = current;
      if (!button) return;
      if (button.matches('[data-picker-cancel]')) {
        host.close();
      } else if (button.matches('[data-picker-type]') && editor) {
        const type = button.dataset.pickerType;
        // The editor is drawn again once the picker has closed and given focus back, so the
        // new action's label keeps the focus.
        host.addEventListener(
          'close',
          () =>
            setTimeout(() => {
              if (current !== editor) return;
              editor.steps.push(newAction(type));
              draw(editor, `[data-editor-action-label="${editor.steps.length - 1}"]`);
            }, 0),
          { once: true },
        );
        host.close();
      }
    });
  }

  function installEditor() {
    const host = dialog();
    if (!host) return;
    host.addEventListener('submit', (event) => {
      event.preventDefault();
      saveEditor();
    });
    host.addEventListener('click', (event) => {
      const editor = current;
      const button = event.target instanceof Element ? event.target.closest('button') : null;
      if (!editor || !button) return;
      if (button.matches('[data-editor-cancel]')) {
        current = null;
        host.close();
      } else if (button.matches('[data-editor-reload]')) {
        reloadEditor();
      } else if (button.matches('[data-editor-add-action]')) {
        readForm(editor);
        openPicker(button);
      } else if (button.matches('[data-editor-add-website]')) {
        // A website is an action that opens its page; the address is what the person
        // fills in next, so its field takes the focus. Saving checks it as any other
        // action's address.
        readForm(editor);
        editor.steps.push(newAction('open_page'));
        draw(editor, `[data-editor-action-field="${editor.steps.length - 1}"][data-key="${stepSettings.open_page_url.key}"]`);
      } else if (button.matches('[data-editor-action-move]')) {
        readForm(editor);
        const index = Number(button.dataset.index);
        const other = index + (button.dataset.editorActionMove === 'up' ? -1 : 1);
        [editor.steps[index], editor.steps[other]] = [editor.steps[other], editor.steps[index]];
        draw(editor, `[data-editor-action-move="${button.dataset.editorActionMove}"][data-index="${other}"]:not(:disabled)`);
      }
    });
    const onField = (event) => {
      const editor = current;
      const field = event.target instanceof Element ? event.target : null;
      if (!editor || !field) return;
      if (field.matches('[name="browserProfileId"]')) {
        // The connection changes only when the person chooses one, so a save of an
        // untouched editor keeps the task's session even where it is not listed.
        editor.browserProfileId = field.value || null;
      } else if (field.matches('[data-editor-schedule]')) {
        readForm(editor);
        editor.schedule[field.dataset.editorSchedule] = field.value;
        editor.scheduleTouched = true;
        if (field.dataset.editorSchedule === 'type') draw(editor, '[data-editor-schedule="type"]');
        else host.querySelector('[data-editor-schedule-summary]').textContent = scheduleSummary(editor);
      } else if (field.matches('[data-editor-weekday]')) {
        const day = Number(field.dataset.editorWeekday);
        const days = new Set(editor.schedule.weekdays.map(Number));
        if (field.checked) days.add(day);
        else days.delete(day);
        editor.schedule.weekdays = [...days].sort();
        editor.scheduleTouched = true;
        host.querySelector('[data-editor-schedule-summary]').textContent = scheduleSummary(editor);
      } else if (field.matches('[data-editor-action-label]')) {
        editor.steps[Number(field.dataset.editorActionLabel)].label = field.value;
        refreshWarning(editor);
      } else if (field.closest('[data-provided-items]')) {
        if (field.matches('[data-provided-items-format]') && event.type === 'change') switchProvidedItemsFormat(field);
        keepProvidedItems(editor, field.closest('[data-provided-items]'));
        refreshWarning(editor);
      } else if (field.matches('[data-editor-action-field]')) {
        const step = editor.steps[Number(field.dataset.editorActionField)];
        step.edits[field.dataset.key] = { value: field.value, type: field.dataset.kind === 'select' ? 'text' : field.dataset.kind };
        refreshWarning(editor);
      } else if (field.matches('[data-editor-action-type]') && event.type === 'change') {
        readForm(editor);
        const index = Number(field.dataset.editorActionType);
        const step = editor.steps[index];
        const chosen = newAction(field.value);
        editor.steps[index] = { ...chosen, id: step.id, label: step.label === step.defaultLabel ? chosen.label : step.label };
        draw(editor, `[data-editor-action-type="${index}"]`);
      }
    };
    host.addEventListener('input', onField);
    host.addEventListener('change', (event) => {
      if (event.target instanceof Element && event.target.matches('[data-editor-action-type], select[data-editor-action-field], [name="browserProfileId"], [data-provided-items-format]')) onField(event);
    });
  }

  installPicker();
  installEditor();

  onControl('data-build-custom-task', (control) => openTaskEditor(null, control));
  onControl('data-edit-worker', (control) => {
    const detail = openTask.detail?.worker?.id === control.dataset.editWorker ? openTask.detail : null;
    if (detail) openTaskEditor(detail, control.closest('details')?.querySelector('summary') ?? control);
  });

  return { open: openTaskEditor };
}
