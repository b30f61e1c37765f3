// Drawing a node's settings form from its schema (node-schemas.js) and reading it back
// into the node's configuration, with the sentences a person sees when a value is
// missing or out of bounds.

import { escapeHtml } from '../format.js';
import { filterOperators, valuelessOperators } from './node-schemas.js';
import { settingRows, stepSettings } from '../step-forms.js';
import { producesItems } from './plan-editing.js';
import { readProvidedItems, renderProvidedItems, switchProvidedItemsFormat } from './provided-items.js';

export function requiredSentence(label) {
  return label.trim().endsWith('?') ? `Answer “${label}” before saving.` : `Add ${label.toLowerCase()}.`;
}

// A label that is a question is answered, as `requiredSentence` words it; the bounds are
// named when the field has both, and a count asks for a whole number.
function boundsSentence(label, { min, max, whole } = {}) {
  if (!label.trim().endsWith('?')) return `Choose a valid value for ${label.toLowerCase()}.`;
  const number = (value) => Number(value).toLocaleString('en-US');
  const kind = whole ? 'a whole number' : 'a number';
  return min !== undefined && max !== undefined
    ? `Answer “${label}” with ${kind} from ${number(min)} to ${number(max)}.`
    : `Answer “${label}” with a valid number.`;
}

// Whether `value` is a number the field takes: finite, inside its bounds and, for a count,
// whole.
export function numberFits(field, value) {
  return (
    Number.isFinite(value) &&
    (!field.whole || Number.isInteger(value)) &&
    (field.min === undefined || value >= field.min) &&
    (field.max === undefined || value <= field.max)
  );
}

function settingsOf(step) {
  return step.displayType === 'custom_action' ? (step.configuration?.[stepSettings.custom_action_function_config.key] ?? {}) : (step.configuration ?? {});
}

// The value a field opens with: the marketing profile's for a profile field, a
// search-and-collect step's `url` when it has no `sourceUrl`, else the saved value, else
// the field's default.
export function currentValue(field, step, context = {}) {
  const profile = context.marketingProfile;
  if (field.profileKey && profile && profile[field.profileKey] !== undefined && profile[field.profileKey] !== null) {
    return profile[field.profileKey];
  }
  const settings = settingsOf(step);
  const source = stepSettings.search_collect_source_url.key;
  if (step.displayType === 'search_collect' && field.key === source && !settings[source]) return settings[stepSettings.open_page_url.key] ?? '';
  if (settings[field.key] !== undefined && settings[field.key] !== null) return settings[field.key];
  return field.default;
}

function shows(field, values) {
  return !field.when || field.when.some(([key, value]) => values[key] === value);
}

function labelText(field) {
  return `${escapeHtml(field.label)}${field.optional || (!field.required && field.markOptional) ? ' <span class="muted">Optional</span>' : ''}`;
}

function help(field) {
  return field.help ? `<p class="field-help">${escapeHtml(field.help)}</p>` : '';
}

// Fields of the actions of a repeated group carry their action's prefix, so that their
// ids and choice groups stay apart.
let idPrefix = '';

function inputId(field) {
  return `${idPrefix}node-field-${field.key}`;
}

function ruleRow(rule) {
  const operator = rule?.operator ?? 'contains';
  return `<li class="node-row" data-rule-row>
  <label class="field"><span>Detail</span><input class="input" data-rule-field value="${escapeHtml(rule?.field ?? 'title')}"></label>
  <label class="field"><span>Match</span><select class="input" data-rule-operator>${filterOperators
    .map(([value, label]) => `<option value="${value}" ${value === operator ? 'selected' : ''}>${escapeHtml(label)}</option>`)
    .join('')}</select></label>
  <label class="field" ${valuelessOperators.has(operator) ? 'hidden' : ''} data-rule-value-field><span>Value</span><input class="input" data-rule-value value="${escapeHtml(rule?.value ?? '')}"></label>
  <button type="button" class="btn btn-quiet" data-node-row-remove>Remove rule</button>
</li>`;
}

function mappingRow(mapping) {
  return `<li class="node-row" data-mapping-row>
  <label class="field"><span>From detail</span><input class="input" data-mapping-source value="${escapeHtml(mapping?.source ?? '')}"></label>
  <label class="field"><span>Call it</span><input class="input" data-mapping-name value="${escapeHtml(mapping?.name ?? '')}"></label>
  <label class="field"><span>Use this fixed value</span><input class="input" data-mapping-value value="${escapeHtml(mapping?.value ?? '')}"></label>
  <button type="button" class="btn btn-quiet" data-node-row-remove>Remove detail</button>
</li>`;
}

const weight = stepSettings.criterion_weight;

function criterionRow(criterion) {
  const terms = Array.isArray(criterion?.terms) ? criterion.terms.join(', ') : (criterion?.terms ?? '');
  return `<li class="node-row" data-criterion-row>
  <label class="field"><span>Approved detail</span><input class="input" data-criterion-label value="${escapeHtml(criterion?.label ?? '')}"></label>
  <label class="field"><span>Words to look for</span><input class="input" data-criterion-terms value="${escapeHtml(terms)}"></label>
  <label class="field"><span>${escapeHtml(weight.label)}</span><input class="input" type="number" min="${weight.min}" max="${weight.max}" data-criterion-weight value="${escapeHtml(criterion?.weight ?? weight.default)}"></label>
  <button type="button" class="btn btn-quiet" data-node-row-remove>Remove detail</button>
</li>`;
}

// A rows field shows its kind's first rows while the step holds none and adds its kind's
// added row (settingRows).
const rowKinds = {
  rules: { row: ruleRow, add: '+ Add another rule', last: 'Keep at least one filter rule.' },
  mappings: { row: mappingRow, add: '+ Add another detail', last: 'Keep at least one item detail.' },
  criteria: { row: criterionRow, add: '+ Add another detail', last: 'Keep at least one approved detail.' },
};

function rowsField(field, value) {
  const kind = rowKinds[field.type];
  const rows = Array.isArray(value) && value.length > 0 ? value : settingRows[field.type].first;
  return `<fieldset class="field node-rows">
  <legend>${labelText(field)}</legend>
  <ol class="node-row-list" data-node-rows="${field.type}">${rows.map(kind.row).join('')}</ol>
  <button type="button" class="btn btn-quiet" data-node-row-add="${field.type}">${escapeHtml(kind.add)}</button>
  <p class="form-error" role="alert" data-node-row-error></p>
</fieldset>`;
}

function choices(field, value, multiple) {
  const chosen = multiple ? new Set(Array.isArray(value) ? value : []) : null;
  const name = inputId(field);
  return `<fieldset class="field">
  <legend>${labelText(field)}</legend>
  ${field.options
    .map(
      ([optionValue, optionLabel]) =>
        `<label class="check"><input type="${multiple ? 'checkbox' : 'radio'}" name="${escapeHtml(name)}" value="${escapeHtml(optionValue)}" ${
          multiple ? (chosen.has(optionValue) ? 'checked' : '') : String(value) === optionValue ? 'checked' : ''
        }> ${escapeHtml(optionLabel)}</label>`,
    )
    .join('')}
  ${help(field)}
</fieldset>`;
}

function stepSourceField(field, value, context) {
  const earlier = context.earlierSteps ?? [];
  const sources = earlier.filter((step) => step.enabled && producesItems(step));
  if (sources.length < 2) {
    return `<fieldset class="field"><legend>${labelText(field)}</legend><p class="field-help">Add two earlier nodes that produce item lists before using this node.</p></fieldset>`;
  }
  return choices({ ...field, options: sources.map((step) => [step.id, step.title]) }, value, false);
}

function moneyField(field, value) {
  const noLimit = Number(value) === 0;
  const amount = noLimit ? field.default : value;
  return `<fieldset class="field">
  <legend>${labelText(field)}</legend>
  <label class="field"><span>Amount in US dollars</span><input class="input" type="number" min="0.01" step="0.01" data-money-amount value="${escapeHtml(amount ?? '')}" ${noLimit ? 'disabled' : ''}></label>
  <label class="check"><input type="checkbox" data-money-no-limit ${noLimit ? 'checked' : ''}> No limit</label>
</fieldset>`;
}

function fieldControl(field, value, context) {
  const id = inputId(field);
  const required = field.required ? 'aria-required="true"' : '';
  const simple = (type, extra = '') =>
    `<label class="field" for="${escapeHtml(id)}"><span>${labelText(field)}</span><input class="input" id="${escapeHtml(id)}" type="${type}" ${required} ${extra} ${
      field.placeholder ? `placeholder="${escapeHtml(field.placeholder)}"` : ''
    } value="${escapeHtml(value ?? '')}"></label>${help(field)}`;
  // Inside a repeated group numbers and addresses may be item templates.
  const plain = context.inRepeat && (field.type === 'url' || field.type === 'number');
  switch (plain ? 'text' : field.type) {
    case 'url':
      return simple('url');
    case 'datetime':
      return simple('datetime-local');
    case 'number':
      return simple('number', `${field.min !== undefined ? `min="${field.min}"` : ''} ${field.max !== undefined ? `max="${field.max}"` : ''} ${field.whole ? 'step="1"' : ''}`);
    case 'money':
      return moneyField(field, value);
    case 'toggle':
      return `<label class="check"><input type="checkbox" id="${escapeHtml(id)}" ${value === true ? 'checked' : ''}> ${labelText(field)}</label>${help(field)}`;
    case 'choice':
      return choices(field, value ?? field.default, false);
    case 'multi':
      return choices(field, value, true);
    case 'formats':
      return choices(field, value, true);
    case 'stepSource':
      return stepSourceField(field, value, context);
    case 'list':
      return `<label class="field" for="${escapeHtml(id)}"><span>${labelText(field)}</span><input class="input" id="${escapeHtml(id)}" ${required} value="${escapeHtml(
        Array.isArray(value) ? value.join(', ') : (value ?? ''),
      )}"></label><p class="field-help">Separate several items with commas.</p>${help(field)}`;
    case 'longtext':
      return `<label class="field" for="${escapeHtml(id)}"><span>${labelText(field)}</span><textarea class="input" id="${escapeHtml(id)}" rows="5" ${required}>${escapeHtml(value ?? '')}</textarea></label>${help(field)}`;
    case 'rules':
    case 'mappings':
    case 'criteria':
      return rowsField(field, value);
    case 'items':
      return renderProvidedItems(field, value);
    default:
      if (field.pageTarget) {
        // The person may type a selector or choose the element in the task's browser.
        return `${simple('text')}<button type="button" class="btn btn-secondary" data-node-pick="${escapeHtml(field.key)}" aria-label="Choose “${escapeHtml(field.label)}” on the page">Choose on the page</button>`;
      }
      return simple('text');
  }
}

function fieldMarkup(field, step, context, values) {
  const value = currentValue(field, step, context);
  return `<div class="node-field" data-node-field="${escapeHtml(field.key)}" data-kind="${escapeHtml(field.type)}" ${shows(field, values) ? '' : 'hidden'}>${fieldControl(field, value, context)}</div>`;
}

// The form of `step` under `schema`. `context` has `earlierSteps` (the steps before it)
// and the `marketingProfile` of a marketing task.
export function renderNodeForm(schema, step, context = {}) {
  idPrefix = context.prefix ?? '';
  try {
    return nodeFormMarkup(schema, step, context);
  } finally {
    idPrefix = '';
  }
}

function nodeFormMarkup(schema, step, context) {
  const values = Object.fromEntries(schema.fields.map((field) => [field.key, currentValue(field, step, context)]));
  const simple = schema.fields.filter((field) => !field.advanced);
  const advanced = schema.fields.filter((field) => field.advanced);
  const body =
    schema.fields.length === 0
      ? '<p class="section-note" data-node-form-empty>This step already uses safe task defaults. There is nothing else you need to configure.</p>'
      : simple.map((field) => fieldMarkup(field, step, context, values)).join('');
  const extra = advanced.length
    ? `<details class="disclose" data-node-advanced-fields ${context.openAdvanced ? 'open' : ''}><summary>Collection details and page loading</summary><div class="disclose-body">${advanced
        .map((field) => fieldMarkup(field, step, context, values))
        .join('')}</div></details>`
    : '';
  return `<div class="node-editor-main" data-node-form>
  <p class="section-note">${escapeHtml(schema.intro)}</p>
  ${body}${extra}
</div>`;
}

function wrapperOf(root, key) {
  return root.querySelector(`[data-node-field="${CSS.escape(key)}"]`);
}

// The value of a choice field as the form shows it now (for the display conditions).
function chosenValue(root, field) {
  const wrapper = wrapperOf(root, field.key);
  const checked = wrapper?.querySelector('input[type="radio"]:checked');
  return checked ? checked.value : field.default;
}

// Shows and hides the fields whose display depends on a choice, after that choice changed.
export function refreshNodeFormConditions(root, schema) {
  const values = {};
  for (const field of schema.fields) if (field.type === 'choice') values[field.key] = chosenValue(root, field);
  for (const field of schema.fields) {
    const wrapper = wrapperOf(root, field.key);
    if (wrapper) wrapper.hidden = !shows(field, values);
  }
}

// Adds or removes a row of a rules, mappings or criteria field, and follows a money
// field's "No limit" and a rule's operator. Answers true when it handled the event.
export function handleNodeFormEvent(event) {
  const target = event.target instanceof Element ? event.target : null;
  if (!target) return false;
  if (event.type === 'click' && target.closest('[data-node-row-add]')) {
    const button = target.closest('[data-node-row-add]');
    const type = button.dataset.nodeRowAdd;
    const list = button.parentElement.querySelector('[data-node-rows]');
    list.insertAdjacentHTML('beforeend', rowKinds[type].row(settingRows[type].added));
    list.lastElementChild.querySelector('input')?.focus();
    return true;
  }
  if (event.type === 'click' && target.closest('[data-node-row-remove]')) {
    const row = target.closest('.node-row');
    const list = row.parentElement;
    const kind = rowKinds[list.dataset.nodeRows];
    const error = list.parentElement.querySelector('[data-node-row-error]');
    if (list.children.length <= 1) {
      error.textContent = kind.last;
      return true;
    }
    error.textContent = '';
    const next = row.nextElementSibling ?? row.previousElementSibling;
    row.remove();
    next?.querySelector('input')?.focus();
    return true;
  }
  if (event.type === 'change' && target.matches('[data-money-no-limit]')) {
    target.closest('fieldset').querySelector('[data-money-amount]').disabled = target.checked;
    return true;
  }
  if (event.type === 'change' && target.matches('[data-provided-items-format]')) {
    switchProvidedItemsFormat(target);
    return true;
  }
  if (event.type === 'change' && target.matches('[data-rule-operator]')) {
    target.closest('[data-rule-row]').querySelector('[data-rule-value-field]').hidden = valuelessOperators.has(target.value);
    return true;
  }
  return false;
}

function list(text) {
  return String(text ?? '')
    .split(',')
    .map((part) => part.trim())
    .filter((part) => part !== '');
}

function isTemplate(text) {
  return /^\{\{\s*(item(\.[A-Za-z0-9_]+)*|index)\s*\}\}$/.test(String(text).trim());
}

function readRows(wrapper, field) {
  const rows = [...wrapper.querySelectorAll('.node-row')];
  if (field.type === 'rules') {
    const rules = rows.map((row) => {
      const operator = row.querySelector('[data-rule-operator]').value;
      const rule = { field: row.querySelector('[data-rule-field]').value.trim(), operator };
      if (!valuelessOperators.has(operator)) rule.value = row.querySelector('[data-rule-value]').value.trim();
      return rule;
    });
    if (rules.some((rule) => !rule.field || (!valuelessOperators.has(rule.operator) && !rule.value))) {
      throw new Error('Complete each filter rule or remove it.');
    }
    return rules;
  }
  if (field.type === 'mappings') {
    const mappings = rows.map((row) => ({
      source: row.querySelector('[data-mapping-source]').value.trim(),
      name: row.querySelector('[data-mapping-name]').value.trim(),
      value: row.querySelector('[data-mapping-value]').value.trim(),
    }));
    if (mappings.some((m) => !m.name || (!m.source && !m.value))) {
      throw new Error('Give each detail a name and choose where it comes from or add a fixed value.');
    }
    return mappings.map((m) => (m.value ? m : { source: m.source, name: m.name }));
  }
  const criteria = rows.map((row) => ({
    label: row.querySelector('[data-criterion-label]').value.trim(),
    terms: list(row.querySelector('[data-criterion-terms]').value),
    weight: Number(row.querySelector('[data-criterion-weight]').value),
  }));
  const weighed = (value) => Number.isInteger(value) && value >= weight.min && value <= weight.max;
  if (criteria.some((c) => !c.label || c.terms.length === 0 || !weighed(c.weight))) {
    throw new Error(`Give each scoring detail a name, words to look for, and an importance from ${weight.min} to ${weight.max}.`);
  }
  return criteria;
}

function readField(wrapper, field, { inRepeat = false } = {}) {
  const input = wrapper.querySelector('input:not([type="radio"]):not([type="checkbox"]), textarea');
  switch (field.type) {
    case 'number': {
      const text = input.value.trim();
      if (text === '') {
        if (field.required) throw new Error(requiredSentence(field.label));
        return undefined;
      }
      if (inRepeat && isTemplate(text)) return text;
      const value = Number(text);
      if (!numberFits(field, value)) throw new Error(boundsSentence(field.label, field));
      return value;
    }
    case 'money': {
      if (wrapper.querySelector('[data-money-no-limit]').checked) return 0;
      const value = Number(wrapper.querySelector('[data-money-amount]').value);
      if (!Number.isFinite(value) || value < 0.01) throw new Error(boundsSentence(field.label));
      return value;
    }
    case 'toggle':
      return wrapper.querySelector('input[type="checkbox"]').checked;
    case 'choice':
    case 'stepSource': {
      const checked = wrapper.querySelector('input[type="radio"]:checked');
      if (!checked && field.required) throw new Error(requiredSentence(field.label));
      return checked ? checked.value : field.default;
    }
    case 'multi':
    case 'formats':
      return [...wrapper.querySelectorAll('input[type="checkbox"]:checked')].map((box) => box.value);
    case 'list': {
      const values = list(input.value);
      if (values.length === 0 && field.required) throw new Error(requiredSentence(field.label));
      return values;
    }
    case 'rules':
    case 'mappings':
    case 'criteria':
      return readRows(wrapper, field);
    case 'items': {
      const mode = wrapper.querySelector('input[type="radio"]:checked')?.value ?? 'text';
      return readProvidedItems(wrapper.querySelector('[data-provided-items-text]').value, mode);
    }
    default: {
      const value = input.value.trim();
      if (!value && field.required) throw new Error(requiredSentence(field.label));
      return value;
    }
  }
}

function isWebAddress(text) {
  try {
    const url = new URL(text);
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '';
  } catch {
    return false;
  }
}

const spendingOrder = [
  [stepSettings.max_daily_cost_usd.key, stepSettings.max_7_day_cost_usd.key, 'The 24-hour spending limit cannot be higher than the 7-day limit.'],
  [stepSettings.max_7_day_cost_usd.key, stepSettings.max_30_day_cost_usd.key, 'The 7-day spending limit cannot be higher than the 30-day limit.'],
];

const keys = Object.fromEntries(Object.entries(stepSettings).map(([name, setting]) => [name, setting.key]));

// The checks and stored rules that depend on more than one field.
function finishSettings(displayType, settings) {
  if (displayType === 'search_collect' && !isWebAddress(settings[keys.search_collect_source_url])) {
    throw new Error('Enter a complete http or https website address.');
  }
  if (displayType === 'image_generation' || displayType === 'video_generation') {
    for (const [shorter, longer, sentence] of spendingOrder) {
      const a = Number(settings[shorter] ?? 0);
      const b = Number(settings[longer] ?? 0);
      if (a > 0 && b > 0 && a > b) throw new Error(sentence);
    }
  }
  if ((displayType === 'send_message' || displayType === 'send_email') && settings[keys.delivery_policy] === 'automatic') {
    const recipients = displayType === 'send_message' ? settings[keys.send_message_allowed_recipients] : settings[keys.send_email_recipients];
    if (!recipients?.length) throw new Error('Add the recipients allowed by this automatic-delivery policy.');
    if (displayType === 'send_message' && !settings[keys.send_message_allowed_message_types]?.length) {
      throw new Error('Add the message purposes allowed by this automatic-delivery policy.');
    }
    const rules = keys.automatic_delivery_rules;
    const account = settings[displayType === 'send_message' ? keys.send_message_account : keys.send_email_account];
    settings[rules] = { account, recipients, contentPolicy: settings[rules]?.contentPolicy ?? 'approved_message_only' };
  }
  if (displayType === 'create_calendar_event' && settings[keys.create_calendar_event_approval_policy] === 'automatic') {
    const days = settings[keys.create_calendar_event_allowed_days];
    const hours = settings[keys.create_calendar_event_allowed_hours];
    if (!days?.length || !hours) throw new Error('Add the allowed days and hours for automatic scheduling.');
    settings[keys.calendar_scheduling_rules] = {
      allowedDays: days,
      allowedHours: hours,
      guestPolicy: settings[keys.create_calendar_event_guests]?.length ? 'listed_guests_only' : 'no_guests',
    };
  }
  if (displayType === 'publish_social' && settings[keys.publish_social_publication_policy] === 'automatic') {
    const allowed = settings[keys.publish_social_allowed_content];
    if (!allowed?.length) throw new Error('Choose the approved content types allowed for automatic publishing.');
    settings[keys.publication_rules] = { allowedContent: allowed, versionPolicy: 'approved_immutable_versions_only' };
  }
  return settings;
}

// The page element an action works on: the target chosen on the page (a sign-in check's
// prompt and a form are chosen the same way but are not an action's target).
function isActionTarget(field) {
  return field.pageTarget === true && field.key === stepSettings.target_selector.key;
}

// Reads the form under `root` into a copy of the step's settings (a custom action's
// function settings, else its configuration). Hidden fields keep their saved values.
// Throws the sentence of the first field that cannot be saved.
export function readNodeForm(root, schema, step, options = {}) {
  const settings = { ...settingsOf(step) };
  for (const field of schema.fields) {
    const wrapper = wrapperOf(root, field.key);
    if (!wrapper || wrapper.hidden) continue;
    // The element a click, enter-text or collect action works on cannot be left out,
    // whatever its label says.
    if (isActionTarget(field) && !wrapper.querySelector('input').value.trim()) throw new Error('Choose something on the page.');
    const value = readField(wrapper, field, options);
    // An unticked toggle that was never set and has no default stays unset.
    if (field.type === 'toggle' && value === false && settings[field.key] === undefined && field.default === undefined) continue;
    if (value === undefined || (value === '' && !field.required)) delete settings[field.key];
    else settings[field.key] = value;
    // A target chosen on the page keeps its whole locator while the selector is unchanged.
    const picked = field.key === stepSettings.target_selector.key && wrapper.dataset.locator ? JSON.parse(wrapper.dataset.locator) : null;
    if (picked && picked.selector === value) settings[stepSettings.target_locators.key] = picked;
  }
  return finishSettings(step.displayType, settings);
}
