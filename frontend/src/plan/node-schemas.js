// The settings form of each plan node type: its intro sentence and its fields (the key a
// field writes, its label, kind, bounds, default, options and when it shows). The forms
// come from the program's step type table through the module the build writes from it
// (step-forms.js); the step dialog draws and reads them (node-settings-form.js).

import { filterOperators, stepForms, stepSettings, valuelessOperators } from '../step-forms.js';

export const schemas = stepForms;

// Filter rule operators, as stored and as read.
export { filterOperators, valuelessOperators };

function controlKind(control) {
  switch (control) {
    case 'long_text':
    case 'textarea':
      return 'longtext';
    case 'duration':
    case 'number':
      return 'number';
    case 'toggle':
    case 'checkbox':
      return 'toggle';
    case 'choice':
    case 'select':
      return 'choice';
    case 'url':
      return 'url';
    default:
      return 'text';
  }
}

function optionLabel(value) {
  const words = String(value).replaceAll('_', ' ');
  return `${words.charAt(0).toUpperCase()}${words.slice(1)}`;
}

// The form of a custom action: its function's fields from the node catalogue.
export function customActionSchema(functionType, catalog, { inRepeat = false } = {}) {
  const action = (catalog?.actions ?? []).find((entry) => entry.functionType === functionType && entry.displayType === 'custom_action');
  const fields = (action?.fields ?? []).map((entry) => {
    // A page element is typed as a selector or chosen on the page.
    const pageTarget = entry.control === 'element_picker';
    const kind = pageTarget ? 'text' : controlKind(entry.control);
    return {
      key: entry.key,
      label: entry.label,
      type: kind,
      required: entry.required === true,
      advanced: entry.advanced === true,
      placeholder: entry.placeholder ?? undefined,
      options: kind === 'choice' ? (entry.options ?? []).map((value) => [value, optionLabel(value)]) : undefined,
      pageTarget,
    };
  });
  // Inside a repeated group a save takes its content and source from the item.
  const saveInRepeat = inRepeat && functionType === 'save_result';
  const fromItem = new Set([stepSettings.save_result_content.key, stepSettings.save_result_source_url.key]);
  const shown = saveInRepeat ? fields.filter((f) => !fromItem.has(f.key)) : fields;
  if (saveInRepeat) {
    for (const f of shown) if (f.key === stepSettings.save_result_title.key) f.label = 'Title when the item has none';
  }
  return { intro: 'Configure this typed node without code. Its function and settings remain portable.', fields: shown };
}

// The form of `step`: a custom action's function fields, an employer-board reader's title
// words, or its type's form; a type without a form has only its description.
export function schemaOf(step, catalog) {
  if (step.displayType === 'custom_action') return customActionSchema(step.configuration?.[stepSettings.custom_action_function_type.key], catalog);
  const known = schemas[step.displayType];
  if (!known) {
    return { intro: step.description || 'Choose the details Tovik should use for this step.', fields: [] };
  }
  if (step.displayType === 'extract' && step.configuration?.[stepSettings.lever_job_role.key] !== undefined) {
    const aboutLinks = new Set([stepSettings.capture_context.key, stepSettings.context_selector.key]);
    return { intro: known.intro, fields: [stepSettings.lever_job_role, ...known.fields.filter((f) => !aboutLinks.has(f.key))] };
  }
  return known;
}
