// The guided editor of a "Call a saved Worker" step (`call_task`) inside the step dialog:
// choosing the exact saved version of another task, supplying each of its inputs (its
// default, a fixed value, or an earlier step's output of a compatible type) and what
// happens when the child cannot finish. The native plan check and the invocation
// authorization stay authoritative; a saved interface never enables a call by itself.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { focusKey } from '../focus-key.js';
import { planItemSources } from '../plan/plan-editing.js';
import {
  callableDataTypeLabel,
  capabilityName,
  defaultValueOf,
  encodeCallableBindings,
  failureBehaviors,
  isValidPin,
  typedValuePlace,
  validateCallableDataType,
} from './task-callables.js';

const namePattern = /^[A-Za-z0-9_]{1,64}$/;
const forbiddenKeys = new Set(['__proto__', 'constructor', 'prototype']);

function fail(sentence) {
  throw new Error(sentence);
}

function copy(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

export function callableVersionKey(pin) {
  return JSON.stringify([pin?.taskId ?? '', pin?.versionId ?? '', pin?.digest ?? '']);
}

function checkPorts(ports) {
  if (!Array.isArray(ports) || ports.length > 32) fail('A saved version has an unreadable interface.');
  const names = new Set();
  for (const port of ports) {
    if (!namePattern.test(port?.name ?? '') || names.has(port.name)) fail('A saved version has ambiguous input or output names.');
    names.add(port.name);
    validateCallableDataType(port.dataType);
  }
}

// The call targets (`list_callable_targets`) as one list of versions, each with its task's
// `title` and its `key`; throws when an answer cannot be trusted to name exact versions.
export function callableTargetVersions(targets) {
  if (!Array.isArray(targets)) fail('Saved task versions could not be read. Reopen this step to try again.');
  const keys = new Set();
  const versions = [];
  for (const task of targets) {
    for (const version of Array.isArray(task?.versions) ? task.versions : []) {
      const pin = version?.pin;
      const key = callableVersionKey(pin);
      if (pin?.taskId !== task.taskId || !isValidPin(pin) || keys.has(key)) fail('Saved task version identities could not be verified. Reopen this step.');
      keys.add(key);
      checkPorts(version.interface?.inputs);
      checkPorts(version.interface?.outputs);
      versions.push({ ...version, title: task.title || task.taskId, key });
    }
  }
  return versions;
}

// A task never calls its own versions: they stay listed, refused with the reason.
export function withoutSelfCalls(versions, taskId) {
  return versions.map((version) =>
    version.pin.taskId === taskId ? { ...version, executionAvailable: false, blockedReason: 'A task cannot call itself.' } : version,
  );
}

export function callableInterfaceMap(versions) {
  return Object.fromEntries(versions.map((version) => [version.key, { pin: version.pin, interface: version.interface }]));
}

function sourceId(stepId, outputKey, pointer) {
  return JSON.stringify([stepId, outputKey, pointer ?? null]);
}

function escapePointer(name) {
  return name.replaceAll('~', '~0').replaceAll('/', '~1');
}

function fieldSources(base, type, pointer, label, into) {
  if (type?.type !== 'object') return;
  for (const [name, field] of Object.entries(type.fields ?? {})) {
    const at = `${pointer}/${escapePointer(name)}`;
    const fieldLabel = `${label} · ${name}`;
    into.push({ ...base, id: sourceId(base.source.stepId, base.source.outputKey, at), label: fieldLabel, source: { ...base.source, pointer: at }, dataType: field.dataType });
    fieldSources(base, field.dataType, at, fieldLabel, into);
  }
}

// The earlier outputs a binding of `step` may name: the enabled earlier steps' item lists,
// and each output port (and structured field) of an enabled earlier call whose interface
// resolved for exactly its pin (`plan.callableInterfaces`).
export function taskCallSources(plan, step) {
  const steps = plan?.steps ?? [];
  const sources = planItemSources(plan ?? {}, step).map((item) => {
    const earlier = steps.find((s) => s.id === item.stepId);
    const listOfText = earlier?.configuration?.functionType === 'extract_text';
    return {
      id: sourceId(item.stepId, 'items', null),
      label: item.title,
      earlier: true,
      enabled: true,
      source: { stepId: item.stepId, outputKey: 'items', pointer: null },
      dataType: listOfText ? { type: 'array', maxItems: null, items: { type: 'text', maxChars: null } } : { type: 'array', maxItems: null, items: null },
    };
  });
  const index = steps.findIndex((s) => s.id === step.id);
  for (const earlier of steps.slice(0, Math.max(index, 0))) {
    if (!earlier.enabled || earlier.displayType !== 'call_task') continue;
    const resolved = plan.callableInterfaces?.[callableVersionKey(earlier.configuration?.target)];
    for (const port of resolved?.interface?.outputs ?? []) {
      const base = { earlier: true, enabled: true, source: { stepId: earlier.id, outputKey: port.name, pointer: null } };
      const label = `${earlier.title} · ${port.label}`;
      sources.push({ ...base, id: sourceId(earlier.id, port.name, null), label, dataType: port.dataType });
      fieldSources(base, port.dataType, '', label, sources);
    }
  }
  const seen = new Set();
  return sources.filter((source) => !seen.has(source.id) && seen.add(source.id));
}

// Whether a value of type `from` may feed an input of type `to`; an unknown source type is
// accepted here and left to the child's own checks.
export function compatible(from, to) {
  if (!from || !from.type) return true;
  if (from.type !== to?.type) return from.type === 'integer' && to?.type === 'number';
  if (from.type === 'text') return from.maxChars == null || from.maxChars <= to.maxChars;
  if (from.type === 'array') return (from.maxItems == null || from.maxItems <= to.maxItems) && compatible(from.items, to.items);
  if (from.type === 'object') {
    const target = to.fields ?? {};
    for (const [name, field] of Object.entries(from.fields ?? {})) {
      if (!Object.hasOwn(target, name) || !compatible(field.dataType, target[name].dataType)) return false;
    }
    return Object.entries(target).every(([name, field]) => !field.required || from.fields?.[name]?.required === true);
  }
  return true;
}

export function taskCallDraft(configuration) {
  const pin = configuration?.target;
  const empty = !pin || (!pin.taskId && !pin.versionId && !pin.digest);
  const inputBindings = (Array.isArray(configuration?.inputBindings) ? configuration.inputBindings : []).map((binding) => {
    const source = binding?.source;
    if (source?.kind === 'literal') return { input: binding.input, kind: 'literal', value: copy(source.value) };
    if (source?.kind === 'step_output') return { input: binding.input, kind: 'step_output', sourceId: sourceId(source.stepId, source.outputKey, source.pointer) };
    return { input: binding?.input, kind: 'unavailable' };
  });
  return { target: empty ? null : copy(pin), failureBehavior: configuration?.failureBehavior ?? 'pause', inputBindings };
}

// The starting value of a fixed value of `type`: booleans and numbers start unanswered so
// that nothing is sent that the person did not choose.
function literalStart(type) {
  if (type?.type === 'boolean') return null;
  if (type?.type === 'integer' || type?.type === 'number') return '';
  if (type?.type === 'object') {
    const value = {};
    for (const [name, field] of Object.entries(type.fields ?? {})) if (field.required) value[name] = literalStart(field.dataType);
    return value;
  }
  return defaultValueOf(type);
}

function selectedVersion(draft, versions) {
  const key = draft.target ? callableVersionKey(draft.target) : null;
  return key ? (versions.find((version) => version.key === key) ?? null) : null;
}

// The type and holder of the value at `path` inside a fixed value of `type`.
function walkValue(root, type, path) {
  if (!Array.isArray(path) || path.length > 8) fail('This input field no longer matches the selected version.');
  if (path.some((part) => forbiddenKeys.has(String(part)))) fail('This input field is unavailable.');
  return typedValuePlace(root, type, path) ?? fail('This input field no longer matches the selected version.');
}

// Returns a new draft with `edit` applied; `versions` are the call targets.
export function updateTaskCallDraft(original, edit, versions) {
  const draft = copy(original);
  if (edit?.action === 'version') {
    const version = versions.find((candidate) => candidate.key === edit.value);
    if (!version || !version.executionAvailable) fail(version?.blockedReason || 'Choose an available exact saved version.');
    if (!draft.target || callableVersionKey(draft.target) !== version.key) draft.inputBindings = [];
    draft.target = copy(version.pin);
    return draft;
  }
  if (edit?.action === 'failure') {
    if (!failureBehaviors.some(([id]) => id === edit.value)) fail('Choose how to handle an unfinished child task.');
    draft.failureBehavior = edit.value;
    return draft;
  }
  const port = selectedVersion(draft, versions)?.interface?.inputs?.find((candidate) => candidate.name === edit?.input);
  if (!port) fail('This input is no longer available in the selected version.');
  const index = draft.inputBindings.findIndex((binding) => binding.input === port.name);
  const binding = draft.inputBindings[index];
  if (edit.action === 'mode') {
    if (!['default', 'literal', 'step_output'].includes(edit.value)) fail('Choose how to supply this input.');
    const others = draft.inputBindings.filter((b) => b.input !== port.name);
    if (edit.value === 'literal') others.push({ input: port.name, kind: 'literal', value: literalStart(port.dataType) });
    if (edit.value === 'step_output') others.push({ input: port.name, kind: 'step_output', sourceId: '' });
    draft.inputBindings = others;
    return draft;
  }
  if (edit.action === 'source') {
    if (binding?.kind !== 'step_output') fail('Choose an earlier output first.');
    binding.sourceId = String(edit.value ?? '');
    return draft;
  }
  if (!['value', 'add-item', 'remove-item', 'include-field'].includes(edit.action)) fail('This task input edit is unavailable.');
  if (binding?.kind !== 'literal') fail('Choose a fixed value first.');
  const path = edit.path ?? [];
  if (edit.action === 'value') {
    if (path.length === 0) {
      if (['array', 'object'].includes(port.dataType.type)) fail('Edit each list item or field separately.');
      binding.value = port.dataType.type === 'boolean' ? edit.value === 'true' || edit.value === true : edit.value;
      return draft;
    }
    const place = walkValue(binding.value, port.dataType, path);
    if (['array', 'object'].includes(place.type?.type)) fail('Edit each list item or field separately.');
    place.holder[place.step] = place.type?.type === 'boolean' ? edit.value === 'true' || edit.value === true : edit.value;
    return draft;
  }
  const place = path.length ? walkValue(binding.value, port.dataType, path) : { value: binding.value, type: port.dataType };
  if (edit.action === 'add-item' || edit.action === 'remove-item') {
    if (place.type?.type !== 'array') fail('This input field no longer matches the selected version.');
    if (edit.action === 'add-item') {
      if (place.value.length >= place.type.maxItems) fail('This list has reached its item limit.');
      place.value.push(literalStart(place.type.items));
    } else {
      if (!(edit.index >= 0 && edit.index < place.value.length)) fail('This input field no longer matches the selected version.');
      place.value.splice(edit.index, 1);
    }
    return draft;
  }
  const field = place.type?.type === 'object' ? place.type.fields?.[edit.field] : null;
  if (!field || forbiddenKeys.has(String(edit.field))) fail('This input field no longer matches the selected version.');
  if (field.required) fail('Only declared optional fields can be omitted.');
  if (edit.value) place.value[edit.field] = literalStart(field.dataType);
  else delete place.value[edit.field];
  return draft;
}

// The edit named by the data attributes of `target`, or null.
export function taskCallFormEdit(target) {
  const element = target?.closest?.('[data-call-version], [data-call-failure], [data-call-input-mode], [data-call-input-source], [data-call-input-value], [data-call-input-action]');
  if (!element) return null;
  const data = element.dataset;
  const path = data.path ? JSON.parse(data.path) : [];
  if (data.callVersion !== undefined) return { action: 'version', value: element.value };
  if (data.callFailure !== undefined) return { action: 'failure', value: element.value };
  if (data.callInputMode !== undefined) return { action: 'mode', input: data.callInputMode, value: element.value };
  if (data.callInputSource !== undefined) return { action: 'source', input: data.callInputSource, value: element.value };
  if (data.callInputValue !== undefined) {
    const value = element.type === 'number' ? (element.value === '' ? '' : Number(element.value)) : element.value;
    return { action: 'value', input: data.callInputValue, path, value };
  }
  const edit = { action: data.callInputAction, input: data.callInputName, path };
  if (data.index !== undefined) edit.index = Number(data.index);
  if (data.field !== undefined) {
    edit.field = data.field;
    edit.value = element.type === 'checkbox' ? element.checked : true;
  }
  return edit;
}

export function encodeTaskCallConfiguration(draft, versions, sources, { executionAvailable = true } = {}) {
  if (!executionAvailable) fail('Running another saved task is not available in this build yet.');
  const version = selectedVersion(draft, versions);
  if (!version || !version.executionAvailable) fail(version?.blockedReason || 'The exact saved task version is unavailable. Choose a version again.');
  for (const binding of draft.inputBindings) {
    if (binding.kind !== 'step_output') continue;
    const port = version.interface.inputs.find((candidate) => candidate.name === binding.input);
    const source = sources.find((candidate) => candidate.id === binding.sourceId);
    if (port && source && !compatible(source.dataType, port.dataType)) fail(`Choose an output with the right data type for “${port.label}”.`);
  }
  return encodeCallableBindings(version, { ...draft, waitForResult: true }, { sources });
}

// ---------- markup ----------

function inputAttributes(name, path) {
  return `data-call-input-value="${escapeHtml(name)}" data-path="${escapeHtml(JSON.stringify(path))}"`;
}

// The editor of a fixed value of `type` at `path`, nested for lists and structured items.
function literalEditor(name, type, value, path, label, disabled) {
  const off = disabled ? ' disabled' : '';
  const t = type?.type;
  if (t === 'boolean') {
    return `<label class="field"><span>${escapeHtml(label)}</span><select class="input" ${inputAttributes(name, path)}${off}>
  <option value=""${value === null ? ' selected' : ''} disabled>Choose Yes or No</option><option value="true"${value === true ? ' selected' : ''}>Yes</option><option value="false"${value === false ? ' selected' : ''}>No</option></select></label>`;
  }
  if (t === 'integer' || t === 'number') {
    return `<label class="field"><span>${escapeHtml(label)}</span><input class="input" type="number" step="${t === 'integer' ? '1' : 'any'}" value="${escapeHtml(value ?? '')}" ${inputAttributes(name, path)}${off}></label>`;
  }
  if (t === 'text') {
    const long = type.maxChars > 200;
    return long
      ? `<label class="field"><span>${escapeHtml(label)}</span><textarea class="input" rows="2" maxlength="${escapeHtml(type.maxChars)}" ${inputAttributes(name, path)}${off}>${escapeHtml(value ?? '')}</textarea></label>`
      : `<label class="field"><span>${escapeHtml(label)}</span><input class="input" maxlength="${escapeHtml(type.maxChars)}" value="${escapeHtml(value ?? '')}" ${inputAttributes(name, path)}${off}></label>`;
  }
  const action = (kind, extra = '') => `data-call-input-action="${kind}" data-call-input-name="${escapeHtml(name)}" data-path="${escapeHtml(JSON.stringify(path))}" ${extra}`;
  if (t === 'array') {
    const items = (Array.isArray(value) ? value : []).map((item, index) => `<li>${literalEditor(name, type.items, item, [...path, index], `${label} item ${index + 1}`, disabled)}
  <button type="button" class="btn btn-quiet" ${action('remove-item', `data-index="${index}"`)}${off}>Remove item</button></li>`);
    const full = (value?.length ?? 0) >= type.maxItems;
    return `<fieldset class="field call-value-list"><legend>${escapeHtml(label)}</legend><ul class="plain-list">${items.join('')}</ul>
  <button type="button" class="btn btn-secondary" ${action('add-item')}${off || (full ? ' disabled' : '')}>Add item</button></fieldset>`;
  }
  if (t === 'object') {
    const rows = Object.entries(type.fields ?? {}).map(([field, spec]) => {
      const present = value && Object.hasOwn(value, field);
      const include = spec.required
        ? ''
        : `<label class="check"><input type="checkbox"${present ? ' checked' : ''} ${action('include-field', `data-field="${escapeHtml(field)}"`)}${off}> Include ${escapeHtml(field)}</label>`;
      return `${include}${present ? literalEditor(name, spec.dataType, value[field], [...path, field], `${label} · ${field}`, disabled) : ''}`;
    });
    return `<fieldset class="field"><legend>${escapeHtml(label)}</legend>${rows.join('') || '<p class="section-note">No fields declared.</p>'}</fieldset>`;
  }
  return '';
}

function radio(name, value, label, checked, attributes, disabled) {
  return `<label class="check"><input type="radio" name="${escapeHtml(name)}" value="${value}"${checked ? ' checked' : ''} ${attributes}${disabled ? ' disabled' : ''}> ${escapeHtml(label)}</label>`;
}

function inputRow(port, binding, sources, disabled) {
  const hasDefault = port.default !== undefined && port.default !== null;
  const mode = binding?.kind === 'literal' ? 'literal' : binding?.kind === 'step_output' ? 'step_output' : 'default';
  const first = hasDefault ? 'Use the saved default' : port.required ? 'Choose a mapping' : 'Leave unsupplied';
  const modeName = `call-input-${port.name}`;
  const modeAttributes = `data-call-input-mode="${escapeHtml(port.name)}"`;
  const parts = [
    `<p class="call-input-head"><strong>${escapeHtml(port.label)}</strong> · ${port.required ? 'Required' : 'Optional'} · ${escapeHtml(callableDataTypeLabel(port.dataType))}</p>`,
    `<fieldset class="field"><legend>Supply this input</legend>
  ${radio(modeName, 'default', first, mode === 'default', modeAttributes, disabled)}
  ${radio(modeName, 'literal', 'Use a fixed value', mode === 'literal', modeAttributes, disabled)}
  ${radio(modeName, 'step_output', 'Use an earlier step’s output', mode === 'step_output', modeAttributes, disabled)}
</fieldset>`,
  ];
  if (mode === 'literal') parts.push(literalEditor(port.name, port.dataType, binding.value, [], port.label, disabled));
  if (mode === 'step_output') {
    const fitting = sources.filter((source) => source.enabled && source.earlier && compatible(source.dataType, port.dataType));
    const chosen = binding.sourceId;
    const stale = chosen && !fitting.some((source) => source.id === chosen);
    const options = [`<option value=""${chosen ? '' : ' selected'}>Choose an enabled earlier output</option>`];
    if (stale) options.push(`<option value="${escapeHtml(chosen)}" selected disabled>Previous source is unavailable or incompatible</option>`);
    for (const source of fitting) options.push(`<option value="${escapeHtml(source.id)}"${source.id === chosen ? ' selected' : ''}>${escapeHtml(source.label)}</option>`);
    parts.push(`<label class="field"><span>Output from this run</span><select class="input" data-call-input-source="${escapeHtml(port.name)}"${disabled ? ' disabled' : ''}>${options.join('')}</select></label>`);
  }
  if (hasDefault) parts.push(`<p class="field-help">Saved default: ${escapeHtml(JSON.stringify(port.default))}</p>`);
  return `<div class="call-input" data-call-input="${escapeHtml(port.name)}">${parts.join('\n')}</div>`;
}

function permissionsPart(version) {
  const permissions = version.permissions ?? {};
  const websites = permissions.browserOrigins?.length ? permissions.browserOrigins.map(escapeHtml).join(', ') : 'None declared';
  const abilities = (permissions.capabilityIds ?? []).map((id) => `<li>${escapeHtml(capabilityName(id))}</li>`).join('');
  const browser = version.executionKind === 'local'
    ? 'This child runs locally without a browser.'
    : 'The child uses its own locally configured browser profile. Parent approval never approves a child website change.';
  return `<section class="call-permissions"><h4 class="section-title">Child permissions</h4>
  <p class="section-note">Websites: ${websites}.</p>
  ${abilities ? `<ul class="plain-list">${abilities}</ul>` : ''}
  <p class="section-note">${browser}</p>
  <p class="section-note">Credentials are not passed as inputs.</p></section>`;
}

// The editor for `draft` against the call targets `versions` and the earlier outputs
// `sources`; `error` is the sentence of the last refused edit or save.
export function renderTaskCallEditor(draft, versions, sources, { executionAvailable = true, error = null } = {}) {
  const parts = [];
  if (!executionAvailable) parts.push('<p class="section-note">Calling a saved task is not available in this build yet. Reusable versions can still be prepared in Task options.</p>');
  if (error) parts.push(`<p class="form-error" role="alert" data-task-call-error>${escapeHtml(error)}</p>`);
  const version = selectedVersion(draft, versions);
  if (versions.length === 0) {
    parts.push('<p class="section-note">No reusable versions are available. Open a task’s options, choose Reusable versions, and save its inputs and outputs first.</p>');
  } else {
    const options = [`<option value=""${draft.target ? '' : ' selected'} disabled>Choose an exact saved version</option>`];
    if (draft.target && !version) options.push(`<option value="${escapeHtml(callableVersionKey(draft.target))}" selected disabled>Previously selected version is unavailable</option>`);
    for (const candidate of versions) {
      const blocked = !candidate.executionAvailable;
      const suffix = blocked ? ` · ${candidate.blockedReason || 'Needs setup'}` : '';
      options.push(`<option value="${escapeHtml(candidate.key)}"${candidate === version ? ' selected' : ''}${blocked ? ' disabled' : ''}>${escapeHtml(`${candidate.title} · Version ${candidate.versionNumber}${suffix}`)}</option>`);
    }
    parts.push(`<label class="field"><span>Saved task version</span><select class="input" data-call-version${executionAvailable ? '' : ' disabled'}>${options.join('')}</select></label>`);
    parts.push(`<p class="field-help" data-call-version-note>${executionAvailable
      ? 'This step keeps its exact saved version until you explicitly change it.'
      : 'Task calls are not available yet. Saved definitions do not enable execution.'}</p>`);
  }
  if (version) {
    const ready = executionAvailable && version.executionAvailable;
    parts.push(`<p class="section-note">Uses ${escapeHtml(version.title)}, version ${escapeHtml(version.versionNumber)}. Later edits to that task do not change this step.</p>`);
    if (version.createsBrowserOnFirstRun) parts.push('<p class="section-note">On its first run, this Worker opens its own browser. You can sign in there if the website asks.</p>');
    if (version.blockedReason) parts.push(`<p class="form-error">${escapeHtml(version.blockedReason)}</p>`);
    const inputs = version.interface.inputs;
    const rows = inputs.length
      ? inputs.map((port) => inputRow(port, draft.inputBindings.find((binding) => binding.input === port.name), sources, !ready)).join('\n')
      : '<p class="section-note">This version does not receive any inputs.</p>';
    const failure = failureBehaviors
      .map(([id, label]) => radio('call-failure', id, label, draft.failureBehavior === id, 'data-call-failure', !ready))
      .join('\n');
    parts.push(`<fieldset class="field call-inputs"${ready ? '' : ' disabled'}><legend>Information to pass</legend>
  ${rows}
  <p class="field-help" data-call-exact-version>The parent waits for this exact version. Inputs come from this run; Tovik does not substitute an older result.</p>
  <p class="field-help">Earlier outputs must complete in this run. The child checks the declared fields, types and limits before acting; older results are never substituted.</p>
  <fieldset class="field"><legend>If the child cannot finish</legend>${failure}</fieldset>
</fieldset>`);
    const outputs = version.interface.outputs
      .map((port) => `<li><strong>${escapeHtml(port.label)}</strong> · ${escapeHtml(callableDataTypeLabel(port.dataType))} · ${port.required ? 'Required' : 'Optional'}<br><span class="field-help">Saved output name: ${escapeHtml(port.name)}</span></li>`)
      .join('');
    parts.push(`<section class="call-outputs"><h4 class="section-title">Named outputs returned to this task</h4><ul class="plain-list">${outputs}</ul>
  <p class="field-help">The parent waits for this version to finish. Choose a named list output explicitly in later steps that use items.</p></section>`);
    parts.push(permissionsPart(version));
    parts.push(`<details class="disclose"><summary>Exact saved version</summary><div class="disclose-body"><p class="section-note digest">${escapeHtml(version.pin.digest)}</p></div></details>`);
  }
  return parts.join('\n');
}

// ---------- in the step dialog ----------

const editors = new WeakMap();

// The attributes that find a control of the editor again after a redraw.
const keyAttributes = /^data-(call-|path$|index$|field$)/;

// Fills the dialog's task-call host (`[data-task-call-editor]`, present for call-a-task
// steps only) for `step` of `plan` in task `taskId`: reads the call targets, then follows
// the editor's own controls. `invoke` (command, args) answers a command's value.
export async function mountTaskCallEditor(invoke, dialog, { step, plan, taskId, executionAvailable = true }) {
  const host = dialog.querySelector('[data-task-call-editor]');
  if (!host) return;
  const editor = { versions: [], sources: [], draft: taskCallDraft(step.configuration), error: null, loadError: null };
  editors.set(host, editor);
  const draw = () => {
    const key = host.contains(document.activeElement) ? focusKey(document.activeElement, keyAttributes) : null;
    host.innerHTML = editor.loadError
      ? `<p class="form-error" role="alert">${escapeHtml(editor.loadError)}</p>`
      : renderTaskCallEditor(editor.draft, editor.versions, editor.sources, { executionAvailable, error: editor.error });
    const again = key ? host.querySelector(key) : null;
    if (again && !again.disabled) again.focus();
  };
  host.innerHTML = '<p class="section-note" role="status">Reading saved task versions…</p>';
  try {
    editor.versions = withoutSelfCalls(callableTargetVersions(await invoke('list_callable_targets', {})), taskId);
    editor.sources = taskCallSources({ ...plan, callableInterfaces: callableInterfaceMap(editor.versions) }, step);
  } catch (failure) {
    editor.loadError = errorText(failure);
  }
  if (editors.get(host) !== editor) return;
  const follow = (event) => {
    const edit = taskCallFormEdit(event.target);
    if (!edit) return;
    const text = event.target.matches('input:not([type]), input[type="text"], input[type="number"], textarea');
    try {
      editor.draft = updateTaskCallDraft(editor.draft, edit, editor.versions);
      editor.error = null;
    } catch (failure) {
      editor.error = errorText(failure);
    }
    // A typed value is kept without a redraw, so typing is never interrupted.
    if (!(text && edit.action === 'value' && !editor.error)) setTimeout(draw, 0);
  };
  host.addEventListener('change', follow);
  host.addEventListener('click', (event) => {
    if (event.target instanceof Element && event.target.closest('button')) follow(event);
  });
  draw();
}

// The call configuration the dialog's task-call editor holds, or null when the dialog has
// none; throws the sentence of the first thing to fix.
export function readTaskCallEditor(dialog) {
  const host = dialog.querySelector('[data-task-call-editor]');
  const editor = host ? editors.get(host) : null;
  if (!host) return null;
  if (!editor || editor.loadError) fail(editor?.loadError ?? 'Saved task versions could not be read. Reopen this step to try again.');
  return encodeTaskCallConfiguration(editor.draft, editor.versions, editor.sources);
}
