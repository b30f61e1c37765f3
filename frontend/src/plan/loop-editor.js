// The editor of a repeated group ("For each item") inside the step dialog: the group's
// actions in order, each with its name, type, item source and its own settings form, the
// websites the group may use and the action whose output it returns.

import { escapeHtml } from '../format.js';
import { customActionSchema, schemas } from './node-schemas.js';
import { handleNodeFormEvent, readNodeForm, refreshNodeFormConditions, renderNodeForm } from './node-settings-form.js';
import {
  LOOP_ACTION_TYPES,
  loopBodyAcceptsItems,
  loopBodyProducesItems,
  loopBodySources,
  loopBrowserActions,
  loopWebsiteReadiness,
  moveLoopBodyStep,
  parseLoopWebsiteOrigins,
  removeLoopBodyStep,
  validateLoopStructure,
} from './plan-editing.js';
import { actionForms, repeatEditorBody, stepSettings } from '../step-forms.js';

// The name of each of LOOP_ACTION_TYPES in the group editor: the task editor's action label
// (actionForms, from the step type table) where the type has one. The item operations that
// the task editor offers no action for are named here, and so is a limit, which a group
// says as a number of items rather than as the list's first ones.
const groupNames = {
  score_items: 'Score items',
  inspect_listing_details: 'Check listing details',
  limit_items: 'Keep a set number',
  edit_fields: 'Organize details',
  aggregate_items: 'Calculate a summary',
};
const typeLabels = Object.fromEntries(LOOP_ACTION_TYPES.map((type) => [type, groupNames[type] ?? actionForms[type].label]));

// The settings a new action of the group starts with.
const startingSettings = (type) => actionForms[type]?.repeatStarting ?? {};

const copy = (value) => JSON.parse(JSON.stringify(value ?? null));

const {
  repeat_items_maximum_items: itemLimit,
  repeat_items_body_steps: groupBody,
  repeat_items_output_from_step_id: groupOutput,
  allowed_website_origins: groupOrigins,
  custom_action_function_type: functionType,
  custom_action_function_config: functionConfig,
} = stepSettings;

// The names of the group's own settings, as this editor labels them and as a run's record
// of the repeat step shows them, by setting key.
export const groupSettingLabels = {
  [groupBody.key]: 'For each item',
  [groupOrigins.key]: 'Allowed websites',
  [groupOutput.key]: 'Return output from',
};

// The group being edited while the dialog is open: its actions, the id of the action whose
// output it returns, and its allowed website origins.
let group = null;

// The group as a repeat step's settings, for the group's own checks. They need an item
// limit; the editor lends them the default one.
function groupSettings({ actions, output, origins } = group) {
  return { [groupBody.key]: actions, [groupOutput.key]: output, [groupOrigins.key]: origins, [itemLimit.key]: itemLimit.default };
}

function pseudoStep(action) {
  return loopBrowserActions.has(action.stepType) || action.stepType === 'save_result'
    ? { displayType: 'custom_action', configuration: { [functionType.key]: action.stepType, [functionConfig.key]: action.config ?? {} } }
    : { displayType: action.stepType, configuration: action.config ?? {} };
}

function schemaOfAction(action, catalog) {
  const pseudo = pseudoStep(action);
  return pseudo.displayType === 'custom_action'
    ? customActionSchema(action.stepType, catalog, { inRepeat: true })
    : (schemas[action.stepType] ?? { intro: '', fields: [] });
}

function actionMarkup(action, index, catalog) {
  const id = escapeHtml(action.id);
  const name = escapeHtml(action.label || typeLabels[action.stepType] || action.stepType);
  const sources = loopBodyAcceptsItems(action)
    ? `<label class="field"><span>Item source</span><select class="input" data-loop-source>${loopBodySources(group.actions, action.id)
        .map((source) => `<option value="${escapeHtml(source.id)}" ${action.incoming?.[0]?.fromStepId === source.id ? 'selected' : ''}>${escapeHtml(source.label)}</option>`)
        .join('')}</select></label>`
    : '';
  return `<li class="loop-action" data-loop-action="${id}">
  <label class="field"><span>Action name</span><input class="input" maxlength="120" data-loop-label value="${escapeHtml(action.label ?? '')}"></label>
  <label class="field"><span>Action type</span><select class="input" data-loop-type>${LOOP_ACTION_TYPES.map(
    (type) => `<option value="${type}" ${type === action.stepType ? 'selected' : ''}>${escapeHtml(typeLabels[type])}</option>`,
  ).join('')}</select></label>
  ${sources}
  <div data-loop-form>${renderNodeForm(schemaOfAction(action, catalog), pseudoStep(action), { prefix: `loop-${index}-`, inRepeat: true })}</div>
  <div class="section-actions">
    <button type="button" class="btn btn-quiet" data-loop-move="-1" aria-label="Move “${name}” up" ${index === 0 ? 'disabled' : ''}>Move up</button>
    <button type="button" class="btn btn-quiet" data-loop-move="1" aria-label="Move “${name}” down" ${index === group.actions.length - 1 ? 'disabled' : ''}>Move down</button>
    <button type="button" class="btn btn-quiet" data-loop-remove aria-label="Remove “${name}”">Remove</button>
  </div>
</li>`;
}

function editorMarkup(catalog) {
  const outputs = group.actions.filter(loopBodyProducesItems);
  const returned = group.output ?? group.actions.at(-1)?.id;
  return `<h3 class="section-title" id="loop-editor-title">${escapeHtml(groupSettingLabels[groupBody.key])}</h3>
<ol class="loop-actions">${group.actions.map((action, index) => actionMarkup(action, index, catalog)).join('')}</ol>
<button type="button" class="btn btn-secondary" data-loop-add>+ Add an action</button>
<label class="field"><span>${escapeHtml(groupSettingLabels[groupOrigins.key])}</span><textarea class="input" rows="3" maxlength="6000" spellcheck="false" data-loop-origins placeholder="https://example.com">${escapeHtml(
    parseLoopWebsiteOrigins(group.origins ?? []).join('\n'),
  )}</textarea></label>
<p class="field-help" data-loop-readiness>${escapeHtml(loopWebsiteReadiness(groupSettings({ ...group, origins: parseLoopWebsiteOrigins(group.origins ?? []) })).message)}</p>
<label class="field"><span>${escapeHtml(groupSettingLabels[groupOutput.key])}</span><select class="input" data-loop-output>${outputs
    .map((action) => `<option value="${escapeHtml(action.id)}" ${action.id === returned ? 'selected' : ''}>${escapeHtml(action.label || typeLabels[action.stepType])}</option>`)
    .join('')}</select></label>
<p class="form-error" role="alert" data-loop-error></p>`;
}

// The group editor's markup for a repeat step; starts the group being edited.
export function loopEditorMarkup(step, catalog) {
  const configuration = step.configuration ?? {};
  const saved = configuration[groupBody.key];
  group = {
    actions: copy(Array.isArray(saved) && saved.length ? saved : repeatEditorBody),
    output: configuration[groupOutput.key] ?? null,
    origins: copy(configuration[groupOrigins.key] ?? []),
  };
  return `<section class="loop-editor" data-loop-editor aria-labelledby="loop-editor-title">${editorMarkup(catalog)}</section>`;
}

// Keeps what the person typed into each action before the list is drawn again; a value
// that cannot be read yet keeps the action's earlier settings.
function capture(root, catalog) {
  for (const element of root.querySelectorAll('[data-loop-action]')) {
    const action = group.actions.find((a) => a.id === element.dataset.loopAction);
    if (!action) continue;
    action.label = element.querySelector('[data-loop-label]').value;
    try {
      const settings = readNodeForm(element.querySelector('[data-node-form]'), schemaOfAction(action, catalog), pseudoStep(action), { inRepeat: true });
      action.config = settings;
    } catch {
      // Kept as it was until the value can be read.
    }
  }
  const origins = root.querySelector('[data-loop-origins]');
  if (origins) group.origins = parseLoopWebsiteOrigins(origins.value);
  const output = root.querySelector('[data-loop-output]');
  if (output?.value) group.output = output.value;
}

function redraw(root, catalog, focus) {
  root.innerHTML = editorMarkup(catalog);
  if (focus) root.querySelector(focus)?.focus();
}

function freeId() {
  for (let n = 1; ; n += 1) {
    if (!group.actions.some((action) => action.id === `action-${n}`)) return `action-${n}`;
  }
}

function withItemSource(action) {
  action.incoming = loopBodyAcceptsItems(action) ? [{ fromStepId: '$item', outputKey: 'items', toStepId: action.id, inputKey: 'items' }] : [];
  return action;
}

// Follows the group editor's controls. Answers true when it handled the event.
export function handleLoopEditorEvent(event, dialog, catalog) {
  const target = event.target instanceof Element ? event.target : null;
  const root = target?.closest('[data-loop-editor]');
  if (!root || !group) return false;
  const element = target.closest('[data-loop-action]');
  const action = element ? group.actions.find((a) => a.id === element.dataset.loopAction) : null;
  const error = (text) => {
    root.querySelector('[data-loop-error]').textContent = text;
  };
  if (handleNodeFormEvent(event)) return true;
  if (event.type === 'click' && target.closest('[data-loop-add]')) {
    capture(root, catalog);
    if (group.actions.length >= groupBody.sizeLimit) {
      error(`Use at most ${groupBody.sizeLimit} actions for each item.`);
      return true;
    }
    const added = withItemSource({ id: freeId(), stepType: 'save_result', label: typeLabels.save_result, config: copy(startingSettings('save_result')) });
    group.actions.push(added);
    redraw(root, catalog, `[data-loop-action="${CSS.escape(added.id)}"] [data-loop-label]`);
    return true;
  }
  if (event.type === 'click' && target.closest('[data-loop-move]') && action) {
    capture(root, catalog);
    try {
      group.actions = moveLoopBodyStep(groupSettings(), action.id, Number(target.closest('[data-loop-move]').dataset.loopMove))[groupBody.key];
    } catch (failure) {
      error(failure.message);
      return true;
    }
    redraw(root, catalog, `[data-loop-action="${CSS.escape(action.id)}"] [data-loop-label]`);
    return true;
  }
  if (event.type === 'click' && target.closest('[data-loop-remove]') && action) {
    capture(root, catalog);
    try {
      group.actions = removeLoopBodyStep(groupSettings(), action.id)[groupBody.key];
    } catch (failure) {
      error(failure.message);
      return true;
    }
    redraw(root, catalog, '[data-loop-add]');
    return true;
  }
  if (event.type === 'change' && target.matches('[data-loop-type]') && action) {
    capture(root, catalog);
    const keepName = action.label && action.label !== typeLabels[action.stepType];
    action.stepType = target.value;
    action.config = copy(startingSettings(target.value));
    if (!keepName) action.label = typeLabels[target.value];
    withItemSource(action);
    redraw(root, catalog, `[data-loop-action="${CSS.escape(action.id)}"] [data-loop-type]`);
    return true;
  }
  if (event.type === 'change' && target.matches('[data-loop-source]') && action) {
    action.incoming = [{ fromStepId: target.value, outputKey: 'items', toStepId: action.id, inputKey: 'items' }];
    return true;
  }
  if (event.type === 'change' && target.matches('input[type="radio"]') && action) {
    refreshNodeFormConditions(element.querySelector('[data-node-form]'), schemaOfAction(action, catalog));
    return true;
  }
  return element !== null || target.matches('[data-loop-origins], [data-loop-output]');
}

// Reads the group into the repeat step's configuration; throws the sentence of the
// first problem.
export function readLoopEditor(dialog, settings, catalog) {
  const root = dialog.querySelector('[data-loop-editor]');
  if (!root || !group) return settings;
  const bodySteps = [];
  for (const element of root.querySelectorAll('[data-loop-action]')) {
    const action = group.actions.find((a) => a.id === element.dataset.loopAction);
    const label = element.querySelector('[data-loop-label]').value.trim();
    const config = readNodeForm(element.querySelector('[data-node-form]'), schemaOfAction(action, catalog), pseudoStep(action), { inRepeat: true });
    bodySteps.push({ ...action, label, config });
  }
  const text = root.querySelector('[data-loop-origins]').value;
  const configuration = {
    ...settings,
    [groupBody.key]: bodySteps,
    [groupOrigins.key]: parseLoopWebsiteOrigins(text, { validate: true }),
    [groupOutput.key]: root.querySelector('[data-loop-output]')?.value || bodySteps.at(-1)?.id || null,
  };
  return validateLoopStructure(configuration);
}
