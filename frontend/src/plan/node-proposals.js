// What the two "Describe it" modes share: the sentence for an AI result that cannot be
// used, the "One detail is missing" block, the editable fields a settings proposal may
// change, and filling a node's form with the changes it proposes. Nothing here saves: the
// dialogs' own save buttons do, through the plan commands.

import { escapeHtml } from '../format.js';
import { currentValue, refreshNodeFormConditions } from './node-settings-form.js';
import { stepSettings } from '../step-forms.js';

// The sentence for a result other than completed: its first validation issue, else its
// error category, else `fallback`; null for a completed result.
export function proposalProblem(result, fallback) {
  if (result?.status === 'completed') return null;
  return result?.validation?.issues?.[0]?.message || result?.errorCategory || fallback;
}

export function clarificationMarkup(question) {
  return `<div class="alert" role="status" data-proposal-clarification><strong>One detail is missing</strong><p>${escapeHtml(question)}</p></div>`;
}

// The form's field kinds as the settings editor names them; kinds missing here (rules,
// mappings, criteria, provided items, money, dates) are not offered to it.
const editableTypes = { text: 'text', longtext: 'text', url: 'url', number: 'number', choice: 'choice', toggle: 'boolean', multi: 'multiChoice', list: 'chips' };

// Page elements and sign-in checks are chosen on the page, never from a sentence.
const sessionKeys = new Set([
  stepSettings.check_session_signed_out_selector.key,
  stepSettings.check_session_signed_in_selector.key,
  stepSettings.check_session_origins.key,
]);

// The fields of `schema` a settings proposal may change, as the command takes them.
export function editableFieldsOf(schema, step) {
  return schema.fields
    .filter((field) => editableTypes[field.type] && !field.pageTarget && !sessionKeys.has(field.key))
    .map((field) => ({
      key: field.key,
      label: field.label,
      fieldType: editableTypes[field.type],
      options: (field.options ?? []).map(([value]) => value),
      currentValue: currentValue(field, step) ?? null,
    }));
}

function setControl(wrapper, field, change) {
  const text = wrapper.querySelector('input:not([type="radio"]):not([type="checkbox"]), textarea');
  switch (field.type) {
    case 'toggle':
      wrapper.querySelector('input[type="checkbox"]').checked = change.boolean_value === true;
      break;
    case 'choice': {
      const option = [...wrapper.querySelectorAll('input[type="radio"]')].find((radio) => radio.value === change.string_value);
      if (option) option.checked = true;
      break;
    }
    case 'multi': {
      const chosen = new Set(change.string_values ?? []);
      for (const box of wrapper.querySelectorAll('input[type="checkbox"]')) box.checked = chosen.has(box.value);
      break;
    }
    case 'list':
      text.value = (change.string_values ?? []).join(', ');
      break;
    default:
      text.value = String(change.number_value ?? change.string_value ?? '');
  }
}

// Fills the form inside `root` with `changes` (the proposal's field changes) and opens the
// advanced fields when a change lands there, so that every change can be reviewed.
export function applyProposedChanges(root, schema, changes) {
  const form = root.querySelector('[data-node-form]');
  for (const change of changes ?? []) {
    const field = schema.fields.find((f) => f.key === change.field_key);
    const wrapper = field && form?.querySelector(`[data-node-field="${CSS.escape(field.key)}"]`);
    if (!wrapper) continue;
    setControl(wrapper, field, change);
    if (field.advanced) {
      const details = form.querySelector('[data-node-advanced-fields]');
      if (details) details.open = true;
    }
  }
  refreshNodeFormConditions(root, schema);
}

// The function configuration a node proposal fills: each field of the function's form from
// the proposal's member of the same name in snake case, two of them from their own names.
export function proposedFunctionConfig(schema, output) {
  const named = { [stepSettings.check_session_message.key]: 'recovery_message', [stepSettings.save_result_title.key]: 'result_title' };
  const config = {};
  for (const field of schema.fields) {
    const member = named[field.key] ?? field.key.replace(/[A-Z]/g, (letter) => `_${letter.toLowerCase()}`);
    const value = output?.[member];
    if (value !== null && value !== undefined) config[field.key] = value;
  }
  return config;
}
