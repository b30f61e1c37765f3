// The custom node builder (`custom-node-dialog`, "Add one step"): describing the one
// action for a proposal, or choosing one ready function and setting it up, guided or with
// every detail, then building the node with `build_custom_plan_step` for the plan editor
// to insert. A proposal only fills the set-up; "Add node" stays the one way to add. The
// functions, their names and their starting settings come from the step forms module
// (step-forms.js).

import { errorText } from '../bridge.js';
import { openModal } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { customActionSchema } from './node-schemas.js';
import { clarificationMarkup, proposalProblem, proposedFunctionConfig } from './node-proposals.js';
import { manualActionDefaults } from './node-test-config.js';
import { handleNodeFormEvent, readNodeForm, renderNodeForm } from './node-settings-form.js';
import { readTiming, showScheduleParts, timingMarkup } from './plan-step-dialog.js';
import { customFunctions, stepSettings } from '../step-forms.js';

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
// A proposal's settings take the place of the defaults they name.
function pendingStep(fn) {
  const { custom_action_function_type: functionType, custom_action_function_config: functionConfig } = stepSettings;
  const settings = { ...manualActionDefaults(fn.id), ...(builder.proposal?.functionId === fn.id ? builder.proposal.config : {}) };
  return { displayType: 'custom_action', configuration: { [functionType.key]: fn.id, [functionConfig.key]: settings } };
}

function modeSwitch() {
  return `<div class="seg" role="group" aria-label="How to build this step">
  <button type="button" class="seg-option" data-custom-mode="describe" aria-pressed="${builder.mode === 'describe'}">Describe it</button>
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

function describeMarkup() {
  return `<label class="field"><span class="section-title">What should this one node do?</span><textarea class="input" rows="4" maxlength="1200" aria-required="true" aria-describedby="custom-describe-help" data-custom-description data-initial-focus>${escapeHtml(builder.description)}</textarea></label>
<p class="section-note" id="custom-describe-help">Describe a single action. Tovik will turn it into a typed proposal for you to review.</p>
${builder.clarification ? clarificationMarkup(builder.clarification) : ''}
<button type="button" class="btn btn-primary" data-custom-describe-submit ${builder.busy ? 'disabled' : ''}>${builder.busy ? 'Building a proposal…' : 'Build my node'}</button>
<p class="field-help">Nothing is added or run until you review and save it.</p>`;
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
  const proposal =
    builder.proposal?.functionId === fn.id
      ? `<div class="alert" role="status" tabindex="-1" data-custom-proposal><strong>Proposal ready to review</strong><p>${escapeHtml(builder.proposal.explanation)}</p></div>`
      : '';
  return `${chooser}
${proposal}
<label class="field"><span>Node name</span><input class="input" name="node-name" maxlength="120" aria-required="true" value="${escapeHtml(builder.name ?? fn.label)}" data-initial-focus></label>
${renderNodeForm(schema, pendingStep(fn), { openAdvanced: configure })}
${asks}
${configure ? timingMarkup({ timingPolicy: { mode: 'inherit_task' } }) : ''}`;
}

function draw(focus) {
  const host = dialog();
  const fn = builder.mode === 'describe' ? null : functionById(builder.functionId);
  const body = builder.mode === 'describe' ? describeMarkup() : fn ? setupMarkup(fn, builder.catalog) : functionList();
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
  builder = {
    editor,
    afterId,
    catalog,
    onBuilt,
    call,
    pickPageElement,
    mode: 'guide',
    functionId: null,
    name: null,
    error: '',
    busy: false,
    description: '',
    clarification: null,
    proposal: null,
  };
  const host = dialog();
  draw();
  host.setAttribute('aria-labelledby', 'custom-node-dialog-title');
  openModal(host, opener);
}

const unavailable = 'That action is not available as a production node yet.';

// "Build my node": asks for a proposal among the ready functions; an accepted one opens the
// guided set-up of its function with its settings filled in, for review.
async function buildProposal() {
  if (!builder || builder.busy) return;
  const host = dialog();
  const current = builder;
  builder.description = host.querySelector('[data-custom-description]').value;
  builder.clarification = null;
  const description = builder.description.trim();
  const refuse = (text) => {
    builder.error = text;
    draw('[data-custom-description]');
  };
  if (!description) {
    refuse('Describe the one action this node should handle.');
    return;
  }
  builder.busy = true;
  builder.error = '';
  draw('[data-custom-describe-submit]');
  let result;
  try {
    result = await builder.call('propose_node_from_description', {
      input: { description, availableFunctions: customFunctions.map((f) => f.id), workerId: builder.editor.workerId },
    });
  } catch (failure) {
    const text = errorText(failure);
    result = { failure: text === 'Tovik proposed a function that is not available for this task.' ? unavailable : text };
  }
  if (builder !== current) return;
  builder.busy = false;
  const problem = result.failure ?? proposalProblem(result, 'Tovik could not build a safe proposal.');
  if (problem) {
    refuse(problem);
    return;
  }
  const output = result.output ?? {};
  if (output.needs_clarification) {
    builder.clarification = output.clarification_question || 'Add one more detail so Tovik does not have to guess.';
    draw('[data-custom-description]');
    return;
  }
  const fn = functionById(output.function_type);
  if (!fn) {
    refuse(unavailable);
    return;
  }
  builder.proposal = {
    functionId: fn.id,
    explanation: output.explanation ?? '',
    config: proposedFunctionConfig(customActionSchema(fn.id, builder.catalog), output),
  };
  builder.functionId = fn.id;
  builder.name = typeof output.title === 'string' && output.title.trim() ? output.title.trim() : null;
  builder.mode = 'guide';
  draw('[data-custom-proposal]');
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
        builderMode: builder.proposal?.functionId === fn.id ? 'describe' : builder.mode === 'configure' ? 'manual' : 'guided',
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
    if (builder?.mode === 'describe') buildProposal();
    else addNode();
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
    } else if (target.closest('[data-custom-describe-submit]')) {
      buildProposal();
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
      if (builder.busy) return;
      keepName();
      const description = host.querySelector('[data-custom-description]');
      if (description) builder.description = description.value;
      builder.error = '';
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
