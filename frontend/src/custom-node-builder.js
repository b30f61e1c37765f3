// The custom node builder (`custom-node-dialog`, "Add one step"): choosing one ready
// function and setting it up, guided or with every detail, then building the node with
// `build_custom_plan_step` for the plan editor to insert. The functions, their names and
// their starting settings come from the step forms module (step-forms.js).

import { errorText } from './bridge.js';
import { openModal } from './dialogs.js';
import { escapeHtml } from './format.js';
import { customActionSchema } from './node-schemas.js';
import { manualActionDefaults } from './node-test-config.js';
import { handleNodeFormEvent, readNodeForm, renderNodeForm } from './node-settings-form.js';
import { readTiming, showScheduleParts, timingMarkup } from './plan-step-dialog.js';
import { customFunctions, stepSettings } from './step-forms.js';

const kinds = [
  ['browser', 'Browser', 'Open, read, or interact with a website.'],
  ['data', 'Data', 'Save or organize task information.'],
  ['media', 'Media', 'Capture or create a visual asset.'],
];

const promise = 'Nodes never contain passwords, API keys, login sessions, arbitrary code, or SQL.';

let builder = null;

function dialog() {
  return document.getElementById('custom-node-dialog');
}

function functionById(id) {
  return customFunctions.find((f) => f.id === id) ?? null;
}

// A new node starts from its function's working defaults (a one-second wait, a scroll of
// 800 pixels), so that a guided set-up can be added without typing a number.
function pendingStep(fn) {
  const { custom_action_function_type: functionType, custom_action_function_config: functionConfig } = stepSettings;
  return { displayType: 'custom_action', configuration: { [functionType.key]: fn.id, [functionConfig.key]: manualActionDefaults(fn.id) } };
}

function modeSwitch() {
  return `<div class="seg" role="group" aria-label="How to build this step">
  <button type="button" class="seg-option" data-custom-mode="guide" aria-pressed="${builder.mode === 'guide'}">Guide me</button>
  <button type="button" class="seg-option" data-custom-mode="configure" aria-pressed="${builder.mode === 'configure'}">Configure</button>
</div>`;
}

function functionList() {
  return `<p class="section-note">Choose the closest action. Tovik will ask only for the details it needs.</p>
${kinds
  .map(
    ([kind, label, description]) => `<section class="custom-kind" aria-labelledby="custom-kind-${kind}">
  <h3 class="section-title" id="custom-kind-${kind}">${escapeHtml(label)}</h3>
  <p class="field-help">${escapeHtml(description)}</p>
  <ul class="choice-grid">${customFunctions
    .filter((f) => f.kind === kind)
    .map(
      (f) => `<li><button type="button" class="choice" data-custom-function="${f.id}"><strong>${escapeHtml(f.label)}</strong><span>${escapeHtml(f.description)}</span></button></li>`,
    )
    .join('')}</ul>
</section>`,
  )
  .join('')}`;
}

function setupMarkup(fn, catalog) {
  const schema = customActionSchema(fn.id, catalog);
  const configure = builder.mode === 'configure';
  const chooser = configure
    ? `<label class="field"><span>Action</span><select class="input" data-custom-function-select>${customFunctions
        .map((f) => `<option value="${f.id}" ${f.id === fn.id ? 'selected' : ''}>${escapeHtml(f.label)}</option>`)
        .join('')}</select></label>`
    : `<h3 class="section-title">Set it up</h3><button type="button" class="btn btn-quiet" data-custom-back>← Choose a different action</button>`;
  const asks = fn.asksFirst
    ? '<div class="alert"><strong>Tovik will ask first</strong><p>Approval applies only to this action in this run.</p></div>'
    : '';
  return `${chooser}
<label class="field"><span>Node name</span><input class="input" name="node-name" maxlength="120" aria-required="true" value="${escapeHtml(builder.name ?? fn.label)}" data-initial-focus></label>
${renderNodeForm(schema, pendingStep(fn), { openAdvanced: configure })}
${asks}
${configure ? timingMarkup({ timingPolicy: { mode: 'inherit_task' } }) : ''}`;
}

function draw(focus) {
  const host = dialog();
  const fn = functionById(builder.functionId);
  const body = fn ? setupMarkup(fn, builder.catalog) : functionList();
  host.innerHTML = `<form method="dialog" class="sheet-form node-editor-form" novalidate data-custom-form>
  <header class="sheet-head">
    <h2 class="sheet-title" id="custom-node-dialog-title">Add one step</h2>
    ${modeSwitch()}
  </header>
  <div class="sheet-body">
    ${body}
    <p class="field-help">${escapeHtml(promise)}</p>
    <p class="form-error" role="alert" data-custom-error>${escapeHtml(builder.error ?? '')}</p>
  </div>
  <div class="sheet-foot dialog-actions">
    <button type="button" class="btn btn-secondary" data-custom-cancel>Cancel</button>
    ${fn ? '<button type="submit" class="btn btn-primary" data-custom-add>Add node</button>' : ''}
  </div>
</form>`;
  showScheduleParts(host);
  if (focus) host.querySelector(focus)?.focus();
}

// Opens the builder for the position after `afterId` of the open plan editor.
// `onBuilt(step)` inserts the node the program answers. `call` (command, args) answers the
// command's value or rejects with its error; `pickPageElement` starts choosing a field's
// page element in the task's browser (node-element-pick.js).
export function openCustomNodeBuilder(editor, afterId, { catalog, opener, onBuilt, call, pickPageElement }) {
  builder = { editor, afterId, catalog, onBuilt, call, pickPageElement, mode: 'guide', functionId: null, name: null, error: '', busy: false };
  const host = dialog();
  draw();
  host.setAttribute('aria-labelledby', 'custom-node-dialog-title');
  openModal(host, opener);
}

async function addNode() {
  if (!builder || builder.busy) return;
  const host = dialog();
  const fn = functionById(builder.functionId);
  if (!fn) return;
  const error = (text) => {
    builder.error = text;
    host.querySelector('[data-custom-error]').textContent = text;
  };
  const title = host.querySelector('[name="node-name"]').value.trim();
  if (!title) {
    error('Give this node a clear name.');
    return;
  }
  let functionConfig;
  let timingPolicy;
  try {
    functionConfig = readNodeForm(host.querySelector('[data-node-form]'), customActionSchema(fn.id, builder.catalog), pendingStep(fn));
    timingPolicy = builder.mode === 'configure' ? readTiming(host) : undefined;
  } catch (failure) {
    error(errorText(failure));
    return;
  }
  const { editor, call } = builder;
  const current = builder;
  builder.busy = true;
  host.querySelector('[data-custom-add]').disabled = true;
  let step;
  try {
    step = await call('build_custom_plan_step', {
      input: {
        workerId: editor.workerId,
        draftVersionId: editor.id,
        afterStepId: builder.afterId,
        currentConnections: editor.connections,
        currentSteps: editor.steps,
        builderMode: builder.mode === 'configure' ? 'manual' : 'guided',
        nodeKind: fn.kind,
        nodeType: fn.nodeType,
        functionType: fn.id,
        title,
        functionConfig,
        ...(timingPolicy ? { timingPolicy } : {}),
        approvalPolicy: fn.asksFirst ? 'ask_first' : 'automatic',
      },
    });
  } catch (failure) {
    if (builder !== current) return;
    builder.busy = false;
    host.querySelector('[data-custom-add]').disabled = false;
    error(errorText(failure));
    return;
  }
  if (builder !== current) return;
  builder = null;
  host.close();
  current.onBuilt(step);
}

function install() {
  const host = dialog();
  if (!host) return;
  host.addEventListener('submit', (event) => {
    event.preventDefault();
    addNode();
  });
  host.addEventListener('change', (event) => {
    if (!builder) return;
    if (handleNodeFormEvent(event)) return;
    const target = event.target;
    if (target.matches('[data-custom-function-select]')) {
      builder.functionId = target.value;
      builder.name = null;
      draw('[data-custom-function-select]');
    } else if (target.matches('[name="step-timing"]')) {
      host.querySelector('[data-step-schedule]').hidden = target.value !== 'separate_schedule';
      showScheduleParts(host);
    } else if (target.matches('[data-step-schedule-type], [data-step-schedule-unit]')) {
      showScheduleParts(host);
    }
  });
  host.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!builder || !target) return;
    if (handleNodeFormEvent(event)) return;
    const keepName = () => {
      const name = host.querySelector('[name="node-name"]');
      if (name) builder.name = name.value;
    };
    if (target.closest('[data-custom-cancel]')) {
      builder = null;
      host.close();
    } else if (target.closest('[data-custom-function]')) {
      builder.functionId = target.closest('[data-custom-function]').dataset.customFunction;
      builder.name = null;
      builder.error = '';
      draw('[name="node-name"]');
    } else if (target.closest('[data-node-pick]')) {
      // The pick lands only while the builder still sets up the same function.
      const button = target.closest('[data-node-pick]');
      const shown = builder;
      const functionId = builder.functionId;
      builder.pickPageElement({
        workerId: builder.editor.workerId,
        field: button.dataset.nodePick,
        root: button.closest('[data-node-form]') ?? host,
        button,
        isCurrent: () => builder === shown && builder.functionId === functionId && host.open,
      });
    } else if (target.closest('[data-custom-back]')) {
      builder.functionId = null;
      builder.error = '';
      draw(`[data-custom-function]`);
    } else if (target.closest('[data-custom-mode]')) {
      keepName();
      builder.mode = target.closest('[data-custom-mode]').dataset.customMode;
      if (builder.mode === 'configure' && !builder.functionId) builder.functionId = customFunctions[0].id;
      draw(`[data-custom-mode="${builder.mode}"]`);
    }
  });
  host.addEventListener('close', () => {
    if (!host.open) builder = null;
  });
}

export function customBuilderOpen() {
  return builder !== null;
}

install();
