// The campaign builder (`campaign-builder-dialog`): a new campaign described to Tovik,
// built through guided questions or by hand, reviewed and saved as a draft; an existing
// one edited by hand and saved as its next version. The builder keeps one draft while it
// is open and redraws the dialog from it on every change, keeping the focused control.

import { errorText } from '../bridge.js';
import { openModal } from '../dialogs.js';
import { escapeHtml, userTimeZone } from '../format.js';
import { knownTasks } from '../known-tasks.js';
import { showNotice } from '../notice.js';
import {
  assignmentTaskKind,
  campaignDisplayName,
  campaignTypeOf,
  dayShortNames,
  freshId,
  newAssignment,
  newSlot,
  slotScheduleWording,
} from './campaign-words.js';

const dialogId = 'campaign-builder-dialog';
const descriptionLimit = 2400;
const mainFieldOfKind = { marketing: 'creativeDirection', marketplace: 'item', jobs: 'role' };
const listFieldTypes = new Set(['multiChoice', 'chips', 'sources']);
const numberFieldTypes = new Set(['money', 'distance', 'number']);

function workers() {
  return Array.isArray(knownTasks.workers) ? knownTasks.workers : [];
}

function workerOf(id) {
  return workers().find((worker) => worker.id === id) ?? null;
}

// The decision value a proposal's field carries: the boolean, number, non-empty list or
// text value, in that order.
function proposedValue(field) {
  if (typeof field.boolean_value === 'boolean') return field.boolean_value;
  if (typeof field.number_value === 'number') return field.number_value;
  if (Array.isArray(field.list_value) && field.list_value.length > 0) return field.list_value;
  return field.text_value ?? '';
}

function draftFromProposal(output) {
  const zone = userTimeZone();
  const slots = (Array.isArray(output.slots) ? output.slots : []).map((slot, slotIndex) => {
    const assignments = (Array.isArray(slot.assignments) ? slot.assignments : []).map((assignment) => ({
      id: freshId('assignment'),
      workerId: assignment.worker_id ?? null,
      taskKind: assignment.task_kind ?? 'custom',
      decisions: Object.fromEntries(
        (Array.isArray(assignment.field_values) ? assignment.field_values : []).map((field) => [field.field_id, proposedValue(field)]),
      ),
      decisionVariants: [],
      customFields: (Array.isArray(assignment.custom_fields) ? assignment.custom_fields : []).map((field) => ({
        id: field.id,
        label: field.label,
        fieldType: field.field_type,
        required: field.required === true,
      })),
      dependsOnIndexes: Array.isArray(assignment.depends_on_assignment_indexes) ? assignment.depends_on_assignment_indexes : [],
    }));
    for (const assignment of assignments) {
      assignment.dependsOn = assignment.dependsOnIndexes.map((index) => assignments[index]?.id).filter(Boolean);
      delete assignment.dependsOnIndexes;
    }
    return {
      id: freshId('slot'),
      title: slot.title || `Scheduled work ${slotIndex + 1}`,
      schedule: {
        kind: slot.schedule_kind || 'manual',
        weekdays: Array.isArray(slot.weekdays) ? slot.weekdays : [],
        time: slot.time || '09:00',
        timezone: zone,
      },
      inheritDefaults: true,
      assignments,
    };
  });
  return { name: output.name || 'New campaign', summary: output.summary || '', sharedDecisions: {}, slots };
}

// Registers the builder. `types()` answers the campaign task types read once per page load;
// `saved(program, { editing })` runs after a save.
export function campaignBuilder(call, { types, saved }) {
  let view = null;

  const dialog = () => document.getElementById(dialogId);
  const typeOf = (taskKind) => campaignTypeOf(types(), taskKind);
  const taskLabel = (assignment) =>
    workerOf(assignment.workerId)?.name ?? typeOf(assignment.taskKind)?.label ?? 'Task';

  function open({ worker = null, program = null, opener = null } = {}) {
    if (program?.externalKind) return;
    const editing = program ? structuredClone(program) : null;
    view = {
      editing,
      openTask: worker,
      mode: editing ? 'manual' : 'start',
      creationMode: editing?.creationMode ?? 'manual',
      draft: editing
        ? { name: editing.name, summary: '', sharedDecisions: {}, slots: [], ...structuredClone(editing.definition ?? {}) }
        : { name: '', summary: '', sharedDecisions: {}, slots: [newSlot(1, worker)] },
      description: '',
      guideStep: 0,
      error: '',
      busy: false,
    };
    for (const slot of view.draft.slots ?? []) {
      for (const assignment of slot.assignments ?? []) assignment.decisionVariants ??= [];
    }
    draw();
    openModal(dialog(), opener);
  }

  // -- Guided questions ------------------------------------------------------------------

  function guideQuestions() {
    const assignment = view.draft.slots[0].assignments[0];
    const fields = (typeOf(assignment.taskKind)?.fields ?? []).filter(
      (field) => field.required && field.fieldType !== 'approval',
    );
    return ['name', 'part', 'when', 'task', ...fields.map((field) => ({ field }))];
  }

  function guideRefusal(question) {
    const slot = view.draft.slots[0];
    if (question === 'name' && view.draft.name.trim() === '') return 'Give the campaign a short name.';
    if (question === 'part' && slot.title.trim() === '') return 'Name this part of the campaign.';
    if (question === 'when' && slot.schedule.kind === 'weekly' && (slot.schedule.weekdays ?? []).length === 0) {
      return 'Choose at least one day.';
    }
    if (question?.field) {
      const value = slot.assignments[0].decisions[question.field.id];
      if (value === undefined || value === '' || (Array.isArray(value) && value.length === 0)) {
        return `Add ${question.field.label.toLowerCase()}.`;
      }
    }
    return '';
  }

  // -- Drawing ---------------------------------------------------------------------------

  function choiceButtons(name, options, chosen) {
    return `<div class="campaign-choices" role="group">${options
      .map(
        ([value, label]) =>
          `<button type="button" class="chip" data-campaign-choice="${escapeHtml(name)}" data-value="${escapeHtml(value)}" aria-pressed="${value === chosen}">${escapeHtml(label)}</button>`,
      )
      .join('')}</div>`;
  }

  function dayButtons(key, schedule) {
    const chosen = new Set(schedule.weekdays ?? []);
    return `<div class="campaign-days" role="group" aria-label="Days">${dayShortNames
      .map(
        (label, day) =>
          `<button type="button" class="chip" data-campaign-day="${escapeHtml(key)}" data-day="${day}" aria-pressed="${chosen.has(day)}">${label}</button>`,
      )
      .join('')}</div>`;
  }

  function timeField(key, schedule) {
    return `<label class="field"><span>Time</span><input class="input" type="time" data-campaign-field="${escapeHtml(key)}.schedule.time" value="${escapeHtml(schedule.time ?? '09:00')}"></label>`;
  }

  function decisionField(key, field, value) {
    const path = `${key}.decisions.${field.id}`;
    const label = `<span>${escapeHtml(field.label)}</span>`;
    if (field.fieldType === 'boolean') {
      return `<div class="field">${label}${choiceButtons(path, [['true', 'Yes'], ['false', 'No']], value === true ? 'true' : value === false ? 'false' : '')}</div>`;
    }
    if (field.fieldType === 'choice' && Array.isArray(field.options)) {
      return `<div class="field">${label}${choiceButtons(path, field.options.map((option) => [option.id, option.label]), value)}</div>`;
    }
    const attributes = `data-campaign-field="${escapeHtml(path)}" data-field-type="${escapeHtml(field.fieldType)}"`;
    if (listFieldTypes.has(field.fieldType)) {
      return `<label class="field">${label}<input class="input" type="text" ${attributes} value="${escapeHtml(Array.isArray(value) ? value.join(', ') : (value ?? ''))}"><small class="field-hint">Separate multiple answers with commas.</small></label>`;
    }
    if (field.fieldType === 'longText') {
      return `<label class="field">${label}<textarea class="input" rows="3" ${attributes}>${escapeHtml(value ?? '')}</textarea></label>`;
    }
    const type = numberFieldTypes.has(field.fieldType) ? 'number' : field.fieldType === 'url' ? 'url' : 'text';
    return `<label class="field">${label}<input class="input" type="${type}" ${attributes} value="${escapeHtml(value ?? '')}"></label>`;
  }

  function taskOptions(selected) {
    return [
      ...workers().map(
        (worker) => `<option value="${escapeHtml(worker.id)}"${worker.id === selected ? ' selected' : ''}>${escapeHtml(worker.name)}</option>`,
      ),
      `<option value=""${selected ? '' : ' selected'}>Another Task</option>`,
    ].join('');
  }

  function assignmentCard(slot, slotIndex, assignment, index) {
    const key = `slots.${slotIndex}.assignments.${index}`;
    const type = typeOf(assignment.taskKind);
    const fields = (type?.fields ?? []).filter((field) => field.fieldType !== 'approval');
    const earlier = slot.assignments.slice(0, index);
    const waits = earlier.length
      ? `<fieldset class="campaign-waits"><legend>Wait for these tasks to finish</legend>${earlier
          .map(
            (other) =>
              `<label class="check"><input type="checkbox" data-campaign-wait="${escapeHtml(key)}" data-on="${escapeHtml(other.id)}"${(assignment.dependsOn ?? []).includes(other.id) ? ' checked' : ''}> ${escapeHtml(taskLabel(other))}</label>`,
          )
          .join('')}</fieldset>`
      : '';
    const variants = (assignment.decisionVariants ?? [])
      .map(
        (variant, position) => `<div class="campaign-variant">
  <label class="field"><span>${escapeHtml(variant.label)}</span><input class="input" type="text" data-campaign-field="${escapeHtml(key)}.decisionVariants.${position}.decisions.${escapeHtml(mainFieldOfKind[assignment.taskKind] ?? 'goal')}" value="${escapeHtml(variant.decisions?.[mainFieldOfKind[assignment.taskKind] ?? 'goal'] ?? '')}"></label>
  <button type="button" class="btn btn-quiet" data-campaign-action="remove-variant" data-key="${escapeHtml(key)}" data-index="${position}">Remove ${escapeHtml(variant.label)}</button>
</div>`,
      )
      .join('');
    return `<div class="campaign-assignment">
  <div class="campaign-card-head"><h4>Task ${index + 1}</h4>${slot.assignments.length > 1 ? `<button type="button" class="btn btn-quiet" data-campaign-action="remove-assignment" data-key="${escapeHtml(key)}">Remove Task ${index + 1}</button>` : ''}</div>
  <label class="field"><span>Task</span><select class="input" data-campaign-task="${escapeHtml(key)}">${taskOptions(assignment.workerId)}</select></label>
  ${waits}
  ${fields.map((field) => decisionField(key, field, assignment.decisions?.[field.id])).join('')}
  <div class="campaign-variants"><h5>Directions to rotate</h5>
    <p class="section-note">Only fill in choices that should differ for this direction. Everything else stays the same.</p>
    ${variants}
    <button type="button" class="btn btn-secondary" data-campaign-action="add-variant" data-key="${escapeHtml(key)}">Add direction</button>
  </div>
</div>`;
  }

  function slotCard(slot, slotIndex) {
    const key = `slots.${slotIndex}`;
    const schedule = slot.schedule ?? {};
    const kinds = [
      ['weekly', 'Certain days'],
      ['weekdays', 'Weekdays'],
      ['daily', 'Every day'],
      ['interval', 'At an interval'],
      ['manual', 'Manual'],
    ];
    const interval =
      schedule.kind === 'interval'
        ? `<div class="campaign-interval"><label class="field"><span>Repeat every</span><input class="input" type="number" min="1" max="999" data-campaign-field="${key}.schedule.amount" data-field-type="number" value="${escapeHtml(schedule.amount ?? 1)}"></label>
  <label class="field"><span>Unit</span><select class="input" data-campaign-field="${key}.schedule.unit">${[['minutes', 'minutes'], ['hours', 'hours'], ['days', 'days']]
    .map(([value, label]) => `<option value="${value}"${(schedule.unit ?? 'hours') === value ? ' selected' : ''}>${label}</option>`)
    .join('')}</select></label></div>`
        : '';
    return `<section class="campaign-slot" aria-label="${escapeHtml(slot.title || `Part ${slotIndex + 1}`)}">
  <div class="campaign-card-head"><h3>Part ${slotIndex + 1}</h3>${view.draft.slots.length > 1 ? `<button type="button" class="btn btn-quiet" data-campaign-action="remove-slot" data-key="${key}">Remove this scheduled part</button>` : ''}</div>
  <label class="field"><span>Part name</span><input class="input" type="text" maxlength="120" data-campaign-field="${key}.title" value="${escapeHtml(slot.title ?? '')}"></label>
  <div class="field"><span>Schedule</span>${choiceButtons(`${key}.schedule.kind`, kinds, schedule.kind)}</div>
  ${schedule.kind === 'weekly' ? dayButtons(key, schedule) : ''}
  ${interval}
  ${schedule.kind === 'interval' || schedule.kind === 'manual' ? '' : timeField(key, schedule)}
  ${slot.assignments.map((assignment, index) => assignmentCard(slot, slotIndex, assignment, index)).join('')}
  <button type="button" class="btn btn-secondary" data-campaign-action="add-assignment" data-key="${key}">Add another Task to this part</button>
</section>`;
  }

  function guideBody() {
    const questions = guideQuestions();
    const question = questions[view.guideStep];
    const slot = view.draft.slots[0];
    const number = `<p class="eyebrow">Question ${view.guideStep + 1} of ${questions.length}</p>`;
    if (question === 'name') {
      return `${number}<label class="field"><span>What should this campaign be called?</span><input class="input" type="text" maxlength="120" data-campaign-field="name" value="${escapeHtml(view.draft.name)}" data-initial-focus></label>`;
    }
    if (question === 'part') {
      return `${number}<label class="field"><span>What happens in this first part?</span><input class="input" type="text" maxlength="120" data-campaign-field="slots.0.title" value="${escapeHtml(slot.title)}"></label>`;
    }
    if (question === 'when') {
      const kind = slot.schedule.kind;
      return `${number}<div class="field"><span>When should this part happen?</span>${choiceButtons('guide-when', [['weekly', 'Certain days'], ['weekdays', 'Every weekday'], ['daily', 'Every day'], ['manual', 'Only when I start it']], kind)}</div>
${kind === 'weekly' ? dayButtons('slots.0', slot.schedule) : ''}${kind === 'manual' ? '' : timeField('slots.0', slot.schedule)}`;
    }
    if (question === 'task') {
      const chosen = slot.assignments[0].workerId ?? '';
      const options = [
        ...workers().map((worker) => [worker.id, worker.name, typeOf(assignmentTaskKind(worker))?.description ?? worker.purpose ?? '']),
        ['', 'Another Task', 'Leave it unassigned until the right Task is ready.'],
      ];
      return `${number}<fieldset class="field campaign-task-choices"><legend>Which Task should handle it?</legend>${options
        .map(
          ([id, name, note]) =>
            `<button type="button" class="card-button campaign-task-choice" data-campaign-guide-task="${escapeHtml(id)}" aria-pressed="${id === chosen}"><strong>${escapeHtml(name)}</strong><small>${escapeHtml(note)}</small></button>`,
        )
        .join('')}</fieldset>`;
    }
    return `${number}${decisionField('slots.0.assignments.0', question.field, slot.assignments[0].decisions[question.field.id])}`;
  }

  function reviewBody() {
    const draft = view.draft;
    const slots = draft.slots
      .map((slot) => {
        const tasks = slot.assignments
          .map((assignment) => {
            const variants = assignment.decisionVariants?.length ?? 0;
            return `<li>${escapeHtml(taskLabel(assignment))}${variants ? ` · rotates ${variants} directions` : ''}</li>`;
          })
          .join('');
        return `<li class="campaign-review-slot"><strong>${escapeHtml(slot.title)}</strong><span>${escapeHtml(slotScheduleWording(slot.schedule))}</span><ul>${tasks}</ul></li>`;
      })
      .join('');
    return `<h3 class="campaign-review-name">${escapeHtml(draft.name.trim() || 'Untitled campaign')}</h3>
<p class="section-note">${escapeHtml(draft.summary?.trim() || 'An ongoing campaign with independently scheduled work.')}</p>
<ul class="campaign-review-slots">${slots}</ul>
<button type="button" class="btn btn-secondary" data-campaign-action="edit">Edit</button>
<p class="section-note">Saved as a draft. Nothing runs until the Campaign is complete and activated.</p>`;
  }

  function body() {
    switch (view.mode) {
      case 'start':
        return `<div class="campaign-start">
  <button type="button" class="card-button campaign-task-choice" data-campaign-action="describe" data-initial-focus><strong>Describe it to Tovik</strong></button>
  <button type="button" class="card-button campaign-task-choice" data-campaign-action="guide"><strong>Guide me</strong></button>
  <button type="button" class="card-button campaign-task-choice" data-campaign-action="manual"><strong>Build it myself</strong></button>
</div>`;
      case 'describe':
        return `<label class="field"><span>How should this campaign unfold?</span><textarea class="input" rows="8" maxlength="${descriptionLimit}" data-campaign-description data-initial-focus>${escapeHtml(view.description)}</textarea><small class="field-hint">Never include passwords or API keys.</small></label>`;
      case 'guide':
        return guideBody();
      case 'manual':
        return `<label class="field"><span>Campaign name</span><input class="input" type="text" maxlength="120" data-campaign-field="name" value="${escapeHtml(view.draft.name)}" data-initial-focus></label>
${view.draft.slots.map(slotCard).join('')}
<button type="button" class="btn btn-secondary" data-campaign-action="add-slot">Add another scheduled part</button>`;
      default:
        return reviewBody();
    }
  }

  function primaryButton() {
    if (view.mode === 'start') return '';
    if (view.mode === 'describe') {
      return `<button type="button" class="btn btn-primary" data-campaign-action="build"${view.busy ? ' disabled' : ''}>${view.busy ? 'Building…' : 'Build campaign'}</button>`;
    }
    if (view.mode === 'review') {
      return `<button type="button" class="btn btn-primary" data-campaign-action="save"${view.busy ? ' disabled' : ''}>${view.editing ? 'Save campaign changes' : 'Save campaign draft'}</button>`;
    }
    return '<button type="button" class="btn btn-primary" data-campaign-action="continue">Continue</button>';
  }

  function title() {
    if (view.mode === 'review') return 'Review campaign';
    return view.editing ? 'Edit campaign' : 'Plan a campaign';
  }

  function draw() {
    const element = dialog();
    if (!element || !view) return;
    const active = element.contains(document.activeElement) ? document.activeElement : null;
    const focusKey = active ? focusSelector(active) : null;
    element.innerHTML = `<div class="sheet-form campaign-builder">
  <div class="sheet-head"><p class="eyebrow">Campaign</p><h2 class="sheet-title" id="campaign-builder-title">${title()}</h2></div>
  <div class="sheet-body">${body()}<p class="form-error" role="alert" data-campaign-builder-error>${escapeHtml(view.error)}</p></div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-campaign-action="${view.mode === 'start' || view.editing ? 'close' : 'back'}">${view.mode === 'start' || (view.editing && view.mode === 'manual') ? 'Cancel' : 'Back'}</button>
    ${primaryButton()}
  </div>
</div>`;
    const target = focusKey ? element.querySelector(focusKey) : null;
    if (target && !target.disabled) target.focus();
    else if (focusKey) element.querySelector('[data-initial-focus]')?.focus();
  }

  function focusSelector(element) {
    for (const name of ['data-campaign-field', 'data-campaign-task', 'data-campaign-description', 'data-campaign-guide-task']) {
      if (element.hasAttribute(name)) return `[${name}="${CSS.escape(element.getAttribute(name))}"]`;
    }
    if (element.hasAttribute('data-campaign-choice')) {
      return `[data-campaign-choice="${CSS.escape(element.dataset.campaignChoice)}"][data-value="${CSS.escape(element.dataset.value)}"]`;
    }
    if (element.hasAttribute('data-campaign-day')) {
      return `[data-campaign-day="${CSS.escape(element.dataset.campaignDay)}"][data-day="${CSS.escape(element.dataset.day)}"]`;
    }
    if (element.hasAttribute('data-campaign-action')) return `[data-campaign-action="${CSS.escape(element.dataset.campaignAction)}"]`;
    return null;
  }

  // -- Editing the draft -------------------------------------------------------------------

  // The object and key a dotted path names inside the draft.
  function place(path) {
    const parts = path.split('.');
    let holder = view.draft;
    for (const part of parts.slice(0, -1)) {
      holder[part] ??= {};
      holder = holder[part];
    }
    return [holder, parts.at(-1)];
  }

  function setValue(path, value) {
    const [holder, key] = place(path);
    holder[key] = value;
  }

  function readInput(element) {
    const type = element.dataset.fieldType;
    if (listFieldTypes.has(type)) return element.value.split(',').map((part) => part.trim()).filter(Boolean);
    if (numberFieldTypes.has(type)) return element.value === '' ? '' : Number(element.value);
    return element.value;
  }

  function chooseTask(assignment, workerId) {
    const worker = workerOf(workerId);
    assignment.workerId = worker?.id ?? null;
    assignment.taskKind = assignmentTaskKind(worker);
    assignment.decisions = { approvalPolicy: 'always_ask' };
    assignment.decisionVariants = [];
  }

  function assignmentAt(key) {
    const [holder, index] = place(key);
    return holder[index];
  }

  function act(action, control) {
    const draft = view.draft;
    view.error = '';
    switch (action) {
      case 'close':
        dialog()?.close();
        return;
      case 'describe':
        view.mode = 'describe';
        view.creationMode = 'described';
        break;
      case 'guide':
        view.mode = 'guide';
        view.creationMode = 'guided';
        view.guideStep = 0;
        break;
      case 'manual':
        view.mode = 'manual';
        view.creationMode = 'manual';
        break;
      case 'edit':
        view.mode = 'manual';
        break;
      case 'back':
        if (view.mode === 'guide' && view.guideStep > 0) view.guideStep -= 1;
        else if (view.mode === 'review') view.mode = 'manual';
        else if (view.editing) view.mode = 'manual';
        else view.mode = 'start';
        break;
      case 'continue':
        if (view.mode === 'guide') {
          const questions = guideQuestions();
          view.error = guideRefusal(questions[view.guideStep]);
          if (!view.error) {
            if (view.guideStep + 1 < questions.length) view.guideStep += 1;
            else view.mode = 'review';
          }
        } else if (draft.name.trim() === '') {
          view.error = 'Give the campaign a short name.';
        } else {
          view.mode = 'review';
        }
        break;
      case 'build':
        build();
        return;
      case 'save':
        save();
        return;
      case 'add-slot':
        draft.slots.push(newSlot(draft.slots.length + 1));
        break;
      case 'remove-slot': {
        const index = Number(control.dataset.key.split('.')[1]);
        if (draft.slots.length > 1) draft.slots.splice(index, 1);
        break;
      }
      case 'add-assignment': {
        const slot = assignmentAt(control.dataset.key);
        const before = slot.assignments.at(-1);
        slot.assignments.push(newAssignment(null, before ? [before.id] : []));
        break;
      }
      case 'remove-assignment': {
        const parts = control.dataset.key.split('.');
        const slot = draft.slots[Number(parts[1])];
        const [removed] = slot.assignments.splice(Number(parts[3]), 1);
        for (const other of slot.assignments) other.dependsOn = (other.dependsOn ?? []).filter((id) => id !== removed.id);
        break;
      }
      case 'add-variant': {
        const assignment = assignmentAt(control.dataset.key);
        const label = `Direction ${assignment.decisionVariants.length + 1}`;
        const field = mainFieldOfKind[assignment.taskKind] ?? 'goal';
        assignment.decisionVariants.push({ id: freshId('direction'), label, decisions: { [field]: label } });
        break;
      }
      case 'remove-variant':
        assignmentAt(control.dataset.key).decisionVariants.splice(Number(control.dataset.index), 1);
        break;
      default:
        return;
    }
    draw();
    if (['describe', 'guide', 'manual', 'edit', 'back', 'continue'].includes(action) && !view.error) {
      dialog()?.querySelector('[data-initial-focus], .sheet-body input, .sheet-body textarea, .sheet-body button')?.focus();
    }
  }

  async function build() {
    if (view.busy) return;
    const description = view.description.trim();
    if (description.length < 8) {
      view.error = 'Describe how the campaign should unfold.';
      draw();
      return;
    }
    view.busy = true;
    draw();
    const shown = view;
    try {
      const answer = await call('propose_campaign_from_description', {
        input: {
          description,
          workerId: view.openTask?.id ?? null,
          availableTasks: workers().map((worker) => ({ workerId: worker.id, name: worker.name, taskKind: assignmentTaskKind(worker) })),
        },
      });
      if (view !== shown) return;
      const output = answer?.output;
      if (!output) {
        view.error = 'Tovik did not return a campaign proposal.';
      } else {
        view.draft = draftFromProposal(output);
        view.mode = 'review';
      }
    } catch (failure) {
      if (view !== shown) return;
      view.error = errorText(failure);
    }
    view.busy = false;
    draw();
  }

  async function save() {
    if (view.busy) return;
    view.busy = true;
    draw();
    const shown = view;
    const editing = view.editing;
    const input = {
      name: view.draft.name.trim() || 'New campaign',
      status: editing?.status ?? 'draft',
      creationMode: view.creationMode,
      definition: { ...view.draft, name: view.draft.name.trim() || 'New campaign' },
      externalKind: null,
      externalId: null,
    };
    if (editing) {
      input.id = editing.id;
      input.base = { versionId: editing.activeVersionId, status: editing.status, name: editing.name };
    }
    try {
      const program = await call('save_campaign_blueprint', { input });
      if (view !== shown) return;
      view = null;
      dialog()?.close();
      showNotice(editing ? 'Campaign changes saved.' : 'Campaign draft saved. Activate it when you’re ready.', 'success');
      saved(program, { editing: Boolean(editing) });
    } catch (failure) {
      if (view !== shown) return;
      view.busy = false;
      view.error = errorText(failure);
      draw();
    }
  }

  function install() {
    const element = dialog();
    if (!element) return;
    element.addEventListener('click', (event) => {
      if (!view || !(event.target instanceof Element)) return;
      const control = event.target.closest('button');
      if (!control || control.disabled) return;
      if (control.dataset.campaignAction) {
        act(control.dataset.campaignAction, control);
      } else if (control.dataset.campaignChoice) {
        const name = control.dataset.campaignChoice;
        const value = control.dataset.value;
        if (name === 'guide-when') view.draft.slots[0].schedule.kind = value;
        else if (value === 'true' || value === 'false') setValue(name, value === 'true');
        else setValue(name, value);
        view.error = '';
        draw();
      } else if (control.dataset.campaignDay) {
        const schedule = assignmentAt(control.dataset.campaignDay).schedule;
        const day = Number(control.dataset.day);
        const days = new Set(schedule.weekdays ?? []);
        if (days.has(day)) days.delete(day);
        else days.add(day);
        schedule.weekdays = [...days].sort((a, b) => a - b);
        draw();
      } else if (control.dataset.campaignGuideTask !== undefined) {
        chooseTask(view.draft.slots[0].assignments[0], control.dataset.campaignGuideTask);
        draw();
      }
    });
    element.addEventListener('input', (event) => {
      if (!view || !(event.target instanceof Element)) return;
      if (event.target.matches('[data-campaign-description]')) view.description = event.target.value;
      else if (event.target.matches('input[data-campaign-field], textarea[data-campaign-field]')) {
        setValue(event.target.dataset.campaignField, readInput(event.target));
      }
    });
    element.addEventListener('change', (event) => {
      if (!view || !(event.target instanceof Element)) return;
      const target = event.target;
      if (target.matches('select[data-campaign-field]')) setValue(target.dataset.campaignField, target.value);
      else if (target.matches('[data-campaign-task]')) {
        chooseTask(assignmentAt(target.dataset.campaignTask), target.value);
        draw();
      } else if (target.matches('[data-campaign-wait]')) {
        const assignment = assignmentAt(target.dataset.campaignWait);
        const others = new Set(assignment.dependsOn ?? []);
        if (target.checked) others.add(target.dataset.on);
        else others.delete(target.dataset.on);
        assignment.dependsOn = [...others];
      }
    });
    element.addEventListener('cancel', (event) => {
      if (view?.busy) event.preventDefault();
    });
    element.addEventListener('close', () => {
      view = null;
    });
  }

  install();
  return { open, displayName: campaignDisplayName };
}
