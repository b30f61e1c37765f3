// Reusable task definitions as the pages draw them: the typed interface a task offers
// other tasks (named inputs and outputs with their data types), the editor's working copy
// of it, the requests that preview and publish exactly that copy, the input bindings of a
// call, and the markup of the interface editor and of the "Reusable versions" dialog.
// Nothing here calls a command or enables a call: the native preview and publish checks
// are authoritative, and `task-callable-session` sends the requests.

import { catalogue } from '../catalogue.js';
import { escapeHtml } from '../format.js';

const namePattern = /^[A-Za-z0-9_]{1,64}$/;
const identifierPattern = /^[A-Za-z0-9_:.-]{1,160}$/;
const digestPattern = /^[0-9a-f]{64}$/;
const maxPorts = 32;
const maxDepth = 6;
const forbiddenKeys = new Set(['__proto__', 'constructor', 'prototype']);

const typeLabels = {
  text: 'Text',
  integer: 'Whole number',
  number: 'Number',
  boolean: 'Yes or no',
  array: 'List',
  object: 'Structured item',
};

const capabilityNames = {
  'local.provide_items': 'Provide a local list',
  'browser.open_page': 'Open and read websites',
  'browser.extract_information': 'Collect website information',
  'browser.interact': 'Interact with websites',
  'local.save_results': 'Save findings locally',
  'local.capture_screenshot': 'Save screenshots locally',
  'control.repeat_items': 'Repeat actions for each item',
  'control.wait_until': 'Wait until a scheduled time',
  'control.condition': 'Check a condition',
  'control.call_task': 'Ask another task to help',
};

export const failureBehaviors = [
  ['pause', 'Pause and tell me'],
  ['continue', 'Continue without its result'],
  ['stop', 'Stop this run'],
];

function fail(sentence) {
  throw new Error(sentence);
}

function copy(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// JSON text with object keys sorted at every level, so that two values that differ only in
// key order compare equal.
export function canonicalJson(value) {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`;
  if (isRecord(value)) {
    return `{${Object.keys(value)
      .sort()
      .map((key) => `${JSON.stringify(key)}:${canonicalJson(value[key])}`)
      .join(',')}}`;
  }
  return JSON.stringify(value ?? null);
}

// A capability's name as a permission: the wording above, else the capability's own name in
// the system's list of capabilities; an id the system does not list reads as its parts.
export function capabilityName(id) {
  const listed = catalogue.capabilities.find((capability) => capability?.id === id)?.name;
  return capabilityNames[id] ?? listed ?? String(id).replaceAll('.', ' · ').replaceAll('_', ' ');
}

export function isValidPin(pin) {
  return (
    isRecord(pin) &&
    identifierPattern.test(pin.taskId ?? '') &&
    identifierPattern.test(pin.versionId ?? '') &&
    digestPattern.test(pin.digest ?? '')
  );
}

export function isDigest(value) {
  return typeof value === 'string' && digestPattern.test(value);
}

// ---------- data types ----------

export function callableDataTypeLabel(type) {
  if (!isRecord(type) || !typeLabels[type.type]) return 'Choose a data type';
  if (type.type === 'text') return `Text · up to ${Number(type.maxChars).toLocaleString('en-US')} characters`;
  if (type.type === 'array') {
    const items = type.items?.type === 'object' ? 'structured items' : typeLabels[type.items?.type] ? `${typeLabels[type.items.type].toLowerCase()} values` : 'values';
    return `List of ${items} · up to ${Number(type.maxItems).toLocaleString('en-US')} items`;
  }
  return typeLabels[type.type];
}

// The family compared when a value is passed on: the type, except that a list of
// structured items is a family of its own.
export function typeFamily(type) {
  if (type?.type === 'array' && type.items?.type === 'object') return 'object_list';
  return type?.type ?? null;
}

function inRange(value, low, high) {
  return Number.isInteger(value) && value >= low && value <= high;
}

export function validateCallableDataType(value) {
  let total = 0;
  const walk = (type, depth) => {
    if (!isRecord(type) || depth > maxDepth || !typeLabels[type.type]) fail('Choose a supported data type, nested at most six levels.');
    if (type.type === 'text') {
      if (!inRange(type.maxChars, 1, 1_000_000)) fail('Text limits must be between 1 and 1,000,000 characters.');
      return { type: 'text', maxChars: type.maxChars };
    }
    if (type.type === 'array') {
      if (!inRange(type.maxItems, 1, 10_000)) fail('List limits must be between 1 and 10,000 items.');
      return { type: 'array', maxItems: type.maxItems, items: walk(type.items, depth + 1) };
    }
    if (type.type === 'object') {
      if (!isRecord(type.fields)) fail('Structured items need declared fields.');
      const names = Object.keys(type.fields);
      total += names.length;
      if (names.length > 64 || total > 256) fail('Use at most 64 fields per item and 256 fields across this data type.');
      const fields = {};
      for (const name of names) {
        if (!namePattern.test(name) || forbiddenKeys.has(name)) fail(`${name} needs 1–64 letters, digits or underscores.`);
        const field = type.fields[name];
        if (typeof field?.required !== 'boolean') fail('Choose whether each field is required.');
        fields[name] = { dataType: walk(field.dataType, depth + 1), required: field.required };
      }
      return { type: 'object', fields };
    }
    return { type: type.type };
  };
  return walk(value, 0);
}

// The value a new input or field starts with for `type`.
export function defaultValueOf(type) {
  if (type?.type === 'text') return '';
  if (type?.type === 'boolean') return false;
  if (type?.type === 'array') return [];
  if (type?.type === 'object') {
    const value = {};
    for (const [name, field] of Object.entries(type.fields ?? {})) if (field.required) value[name] = defaultValueOf(field.dataType);
    return value;
  }
  return 0;
}

function newType(name) {
  if (name === 'text') return { type: 'text', maxChars: 2000 };
  if (name === 'array') return { type: 'array', maxItems: 100, items: { type: 'object', fields: {} } };
  if (name === 'object') return { type: 'object', fields: {} };
  if (typeLabels[name]) return { type: name };
  return fail('Choose a supported data type, nested at most six levels.');
}

// Reads a form value into a value of `type`. False, zero and an empty text are data; there
// is no coercion by truthiness.
export function callableTypedValue(type, value, path = 'Value') {
  const checked = validateCallableDataType(type);
  const read = (t, v, at) => {
    if (t.type === 'text') {
      if (typeof v !== 'string' || [...v].length > t.maxChars) fail(`${at} must be text within its character limit.`);
      return v;
    }
    if (t.type === 'boolean') {
      if (v === true || v === 'true') return true;
      if (v === false || v === 'false') return false;
      return fail(`${at} needs Yes or No.`);
    }
    if (t.type === 'integer' || t.type === 'number') {
      if (!(typeof v === 'number' || (typeof v === 'string' && v.trim() !== ''))) fail(`${at} needs a number.`);
      const n = Number(v);
      const ok = Number.isFinite(n) && (t.type === 'number' || Number.isSafeInteger(n));
      if (!ok) fail(`${at} needs ${t.type === 'integer' ? 'a safely representable whole number' : 'a finite number'}.`);
      return n;
    }
    if (t.type === 'array') {
      if (!Array.isArray(v) || v.length > t.maxItems) fail(`${at} must be a list within its item limit; items are never silently removed.`);
      return v.map((item, index) => read(t.items, item, `${at} item ${index + 1}`));
    }
    if (!isRecord(v)) fail(`${at} needs a structured item.`);
    if (Object.keys(v).some((name) => !Object.hasOwn(t.fields, name))) fail(`${at} includes a field that is not declared.`);
    const out = {};
    for (const [name, field] of Object.entries(t.fields)) {
      if (Object.hasOwn(v, name)) out[name] = read(field.dataType, v[name], `${at} · ${name}`);
      else if (field.required) fail(`${at} · ${name} is required.`);
    }
    return out;
  };
  return read(checked, value, path);
}

// ---------- the interface draft ----------

// The editor's working copy of `existing` ({interface, permissions}, or none for a new
// version) against the destinations and sources the applied plan offers now.
export function callableInterfaceDraft(context, existing) {
  const targets = context?.inputTargets ?? [];
  const sources = context?.outputSources ?? [];
  const ports = existing?.interface ?? { inputs: [], outputs: [] };
  const inputs = (ports.inputs ?? []).map((port) => {
    const targetIds = [];
    const missingTargets = [];
    for (const target of port.targets ?? []) {
      const match = targets.find((offered) => canonicalJson(offered.target) === canonicalJson(target));
      if (match) targetIds.push(match.id);
      else missingTargets.push(copy(target));
    }
    const present = port.default !== undefined && port.default !== null;
    return {
      name: port.name,
      label: port.label,
      dataType: copy(port.dataType),
      required: port.required,
      useDefault: present,
      defaultValue: present ? copy(port.default) : defaultValueOf(port.dataType),
      targetIds,
      missingTargets,
    };
  });
  const outputs = (ports.outputs ?? []).map((port) => {
    const exact = sources.find((offered) => canonicalJson(offered.source) === canonicalJson(port.source));
    const loose = exact
      ? null
      : sources.find((offered) => offered.source.stepId === port.source?.stepId && offered.source.outputKey === port.source?.outputKey && !offered.source.pointer);
    const match = exact ?? loose;
    return {
      name: port.name,
      label: port.label,
      dataType: copy(port.dataType),
      required: port.required,
      sourceId: match?.id ?? '',
      sourcePointer: loose ? (port.source.pointer ?? '') : '',
      missingSource: match ? null : copy(port.source ?? null),
    };
  });
  const origins = existing?.permissions?.browserOrigins ?? context?.permissions?.browserOrigins ?? [];
  return { inputs, outputs, browserOrigins: origins.join('\n') };
}

function sideKey(side) {
  if (side === 'input') return 'inputs';
  if (side === 'output') return 'outputs';
  return fail('This editor action is unavailable.');
}

function portAt(draft, side, index) {
  const port = draft[sideKey(side)]?.[index];
  return port ?? fail('This input or output is no longer available.');
}

// The object holding the last step of `path`, and that step, after checking that every
// step exists.
function pathParent(draft, path) {
  if (!Array.isArray(path) || path.length === 0 || path.length > 30) fail('This editor field is no longer available.');
  let holder = draft;
  for (let i = 0; i < path.length; i += 1) {
    const step = path[i];
    if (forbiddenKeys.has(String(step)) || holder === null || typeof holder !== 'object' || !Object.hasOwn(holder, step)) {
      fail('This editor field is no longer available.');
    }
    if (i === path.length - 1) return [holder, step];
    holder = holder[step];
  }
  return fail('This editor field is no longer available.');
}

function typeAt(draft, path) {
  const [holder, step] = pathParent(draft, path);
  return [holder, step, holder[step]];
}

function freeName(ports, prefix) {
  const used = new Set(ports.map((port) => port.name));
  for (let n = 1; ; n += 1) if (!used.has(`${prefix}${n}`)) return `${prefix}${n}`;
}

// `value` reshaped to `type` after an edit of the type: what still fits is kept, a field
// no longer declared goes, a required field appears with its default, and a value of
// another kind starts again from the type's default. A list longer than a lowered limit
// keeps its entries, so that encoding refuses it rather than cutting it.
function conformValue(type, value) {
  const kind = type?.type;
  if (kind === 'text') return typeof value === 'string' ? value : '';
  if (kind === 'boolean') return typeof value === 'boolean' ? value : false;
  if (kind === 'integer' || kind === 'number') return typeof value === 'number' ? value : 0;
  if (kind === 'array') return Array.isArray(value) ? value.map((item) => conformValue(type.items, item)) : [];
  if (kind === 'object' && isRecord(value)) {
    const out = {};
    for (const [name, field] of Object.entries(type.fields ?? {})) {
      if (Object.hasOwn(value, name)) out[name] = conformValue(field.dataType, value[name]);
      else if (field.required) out[name] = defaultValueOf(field.dataType);
    }
    return out;
  }
  return defaultValueOf(type);
}

// The values inside `value` that the type at `steps` (below a port's type: "items", or
// "fields", a name and "dataType") describes; one per list entry on the way.
function valuesOfType(value, steps) {
  let nodes = [value];
  for (let i = 0; i < steps.length; ) {
    if (steps[i] === 'items') {
      nodes = nodes.flatMap((node) => (Array.isArray(node) ? node : []));
      i += 1;
    } else if (steps[i] === 'fields') {
      const name = steps[i + 1];
      nodes = nodes.filter((node) => isRecord(node) && Object.hasOwn(node, name)).map((node) => node[name]);
      i += 3;
    } else {
      return [];
    }
  }
  return nodes;
}

// Keeps the default of the input whose type an edit at `path` changed in step with that
// type, when the path is one.
function refreshDefault(draft, path) {
  if (path[0] !== 'inputs' || path[2] !== 'dataType') return;
  const port = draft.inputs[path[1]];
  if (port) port.defaultValue = conformValue(port.dataType, port.defaultValue);
}

// The place `path` names inside `value` of `type` (its holder, the last step, the value
// there and its type), walking value and type together so that a step the type does not
// declare is refused even where the value happens to hold it; null when a step is
// undeclared or absent. The empty path names the value itself, with no holder.
export function typedValuePlace(value, type, path) {
  let holder = null;
  let step = null;
  let at = type;
  let current = value;
  for (const part of path) {
    if (at?.type === 'array' && Number.isInteger(part) && Array.isArray(current) && part >= 0 && part < current.length) {
      at = at.items;
    } else if (at?.type === 'object' && typeof part === 'string' && !forbiddenKeys.has(part) && Object.hasOwn(at.fields ?? {}, part) && isRecord(current) && Object.hasOwn(current, part)) {
      at = at.fields[part].dataType;
    } else {
      return null;
    }
    holder = current;
    step = part;
    current = current[part];
  }
  return { holder, step, value: current, type: at };
}

// The place `path` (inputs, an index, "defaultValue", then steps inside it) names in an
// input's default value.
function defaultPlace(draft, path) {
  const rooted = Array.isArray(path) && path.length >= 3 && path[0] === 'inputs' && Number.isInteger(path[1]) && path[2] === 'defaultValue';
  if (!rooted) fail('Choose a default value field.');
  if (path.length > 30) fail('This editor field is no longer available.');
  const port = portAt(draft, 'input', path[1]);
  const place = typedValuePlace(port.defaultValue, port.dataType, path.slice(3)) ?? fail('This editor field is no longer available.');
  return place.holder === null ? { ...place, holder: port, step: 'defaultValue' } : place;
}

// The edits of an input's default value: a plain value at a path, an entry added to or
// removed from a list, an optional field included or left out. A list or a structured
// item is never replaced whole, so a stale form cannot swap its shape.
function editDefault(draft, edit) {
  const place = defaultPlace(draft, edit.path);
  const kind = place.type?.type;
  if (edit.action === 'set') {
    if (kind === 'array' || kind === 'object') fail('This editor field is no longer available.');
    place.holder[place.step] = edit.value;
  } else if (edit.action === 'add-value' || edit.action === 'remove-value') {
    if (kind !== 'array' || !Array.isArray(place.value)) fail('This editor field is no longer available.');
    if (edit.action === 'add-value') {
      if (place.value.length >= place.type.maxItems) fail('This list has reached its item limit.');
      place.value.push(defaultValueOf(place.type.items));
    } else {
      if (!(Number.isInteger(edit.index) && edit.index >= 0 && edit.index < place.value.length)) fail('This editor field is no longer available.');
      place.value.splice(edit.index, 1);
    }
  } else {
    const name = String(edit.fieldName ?? '');
    const declared = kind === 'object' && isRecord(place.value) && !forbiddenKeys.has(name) && Object.hasOwn(place.type.fields ?? {}, name);
    if (!declared) fail('This editor field is no longer available.');
    const field = place.type.fields[name];
    if (field.required) fail('Only optional fields can be left out.');
    if (edit.value !== true) delete place.value[name];
    else if (!Object.hasOwn(place.value, name)) place.value[name] = defaultValueOf(field.dataType);
  }
  return draft;
}

// Returns a new draft with `edit` applied. The caller drops any review or consent of the
// draft before it, since it no longer describes what is shown.
export function updateCallableDraft(original, edit, context) {
  const draft = copy(original);
  const action = edit?.action;
  if (action === 'add-port') {
    const key = sideKey(edit.side);
    if (draft[key].length >= maxPorts) fail('At most 32 inputs or outputs are supported.');
    const offered = edit.side === 'input' ? (context?.inputTargets ?? []) : (context?.outputSources ?? []);
    if (offered.length === 0) fail(`This applied plan has no eligible ${edit.side === 'input' ? 'input destinations' : 'output sources'}.`);
    const first = offered[0];
    const name = freeName(draft[key], `${edit.side}_`);
    const base = { name, label: first.label, dataType: copy(first.dataType), required: true };
    draft[key].push(
      edit.side === 'input'
        ? { ...base, useDefault: false, defaultValue: defaultValueOf(first.dataType), targetIds: [first.id], missingTargets: [] }
        : { ...base, sourceId: first.id, sourcePointer: '', missingSource: null },
    );
    return draft;
  }
  if (action === 'remove-port') {
    portAt(draft, edit.side, edit.index);
    draft[sideKey(edit.side)].splice(edit.index, 1);
    return draft;
  }
  if (action === 'add-value' || action === 'remove-value' || action === 'include-field') return editDefault(draft, edit);
  if (action === 'set') {
    if (Array.isArray(edit.path) && edit.path[0] === 'inputs' && edit.path[2] === 'defaultValue') return editDefault(draft, edit);
    const [holder, step] = pathParent(draft, edit.path);
    holder[step] = edit.value;
    refreshDefault(draft, edit.path);
    return draft;
  }
  if (action === 'origins') {
    draft.browserOrigins = String(edit.value ?? '');
    return draft;
  }
  if (action === 'remove-missing-target') {
    const port = portAt(draft, 'input', edit.index);
    if (!port.missingTargets?.[edit.target]) fail('This destination is no longer in the draft.');
    port.missingTargets.splice(edit.target, 1);
    return draft;
  }
  if (action === 'source-pointer') {
    portAt(draft, 'output', edit.index).sourcePointer = String(edit.value ?? '');
    return draft;
  }
  if (action === 'change-type') {
    const [holder, step] = typeAt(draft, edit.path);
    holder[step] = newType(edit.value);
    refreshDefault(draft, edit.path);
    return draft;
  }
  if (action === 'target') {
    const port = portAt(draft, 'input', edit.index);
    if (!(context?.inputTargets ?? []).some((offered) => offered.id === edit.target)) fail('This input destination is unavailable.');
    const ids = new Set(port.targetIds);
    if (edit.value) ids.add(edit.target);
    else ids.delete(edit.target);
    port.targetIds = (context.inputTargets ?? []).map((offered) => offered.id).filter((id) => ids.has(id));
    return draft;
  }
  if (action === 'add-field' || action === 'remove-field' || action === 'rename-field') {
    const [, , type] = typeAt(draft, edit.path);
    if (type?.type !== 'object') fail('Fields belong to structured items.');
    if (action === 'add-field') {
      if (Object.keys(type.fields).length >= 64) fail('An item may have at most 64 fields.');
      const name = freeName(Object.keys(type.fields).map((n) => ({ name: n })), 'field_');
      type.fields[name] = { dataType: { type: 'text', maxChars: 2000 }, required: true };
    } else if (action === 'remove-field') {
      if (!Object.hasOwn(type.fields, edit.fieldName)) fail('This editor field is no longer available.');
      delete type.fields[edit.fieldName];
    } else {
      const next = String(edit.value ?? '');
      if (!Object.hasOwn(type.fields, edit.fieldName)) fail('This editor field is no longer available.');
      if (next !== edit.fieldName) {
        if (!namePattern.test(next) || forbiddenKeys.has(next)) fail(`${next} needs 1–64 letters, digits or underscores.`);
        if (Object.hasOwn(type.fields, next)) fail('This field name is already used.');
        // Rebuilt in the same order, so the renamed field keeps its place.
        type.fields = Object.fromEntries(Object.entries(type.fields).map(([n, f]) => [n === edit.fieldName ? next : n, f]));
        const [holder, step] = pathParent(draft, edit.path);
        holder[step] = type;
        // The default's values of the renamed field follow it rather than being dropped.
        if (edit.path[0] === 'inputs' && edit.path[2] === 'dataType' && draft.inputs[edit.path[1]]) {
          for (const node of valuesOfType(draft.inputs[edit.path[1]].defaultValue, edit.path.slice(3))) {
            if (isRecord(node) && Object.hasOwn(node, edit.fieldName)) {
              node[next] = node[edit.fieldName];
              delete node[edit.fieldName];
            }
          }
        }
      }
    }
    refreshDefault(draft, edit.path);
    return draft;
  }
  return fail('This editor action is unavailable.');
}

function numberOrText(element) {
  if (element.type === 'number') return element.value === '' ? element.value : Number(element.value);
  return element.value;
}

// The edit named by the data attributes of `target`, the element that fired a click or a
// change; null when it names none.
export function callableFormEdit(target) {
  const element = target?.closest?.('[data-callable-action]');
  if (!element) return null;
  const data = element.dataset;
  const edit = { action: data.callableAction };
  if (data.callablePath) edit.path = JSON.parse(data.callablePath);
  if (data.callableIndex !== undefined) edit.index = Number(data.callableIndex);
  if (data.callableSide) edit.side = data.callableSide;
  if (data.callableTarget !== undefined) edit.target = /^\d+$/.test(data.callableTarget) && edit.action === 'remove-missing-target' ? Number(data.callableTarget) : data.callableTarget;
  if (data.callableFieldName !== undefined) edit.fieldName = data.callableFieldName;
  if (data.callableValue !== undefined) edit.value = data.callableValue;
  else if (element.type === 'checkbox') edit.value = element.checked;
  else if ('value' in element && element.tagName !== 'BUTTON') edit.value = numberOrText(element);
  if (data.callableValueType === 'boolean' && (edit.value === 'true' || edit.value === 'false')) edit.value = edit.value === 'true';
  return edit;
}

// ---------- encoding ----------

function checkDescriptors(list) {
  const ids = new Set();
  for (const entry of list ?? []) {
    if (typeof entry?.id !== 'string' || entry.id === '' || ids.has(entry.id)) fail('Available data connections are ambiguous. Refresh this task.');
    ids.add(entry.id);
  }
}

function validPointer(pointer) {
  return typeof pointer === 'string' && (pointer === '' || pointer.startsWith('/')) && new TextEncoder().encode(pointer).length <= 512 && !/~(?![01])/.test(pointer);
}

function checkPortNames(ports) {
  const seen = new Set();
  for (const port of ports) {
    if (!namePattern.test(port.name ?? '')) fail(`The name “${port.name ?? ''}” needs 1–64 letters, digits or underscores.`);
    if (seen.has(port.name)) fail(`The name “${port.name}” is used twice.`);
    seen.add(port.name);
    if (typeof port.required !== 'boolean') fail('Choose whether each input and output is required.');
  }
}

function portLabel(port) {
  const label = String(port.label ?? '').trim();
  const bytes = new TextEncoder().encode(label).length;
  if (bytes < 1 || bytes > 200) fail(`Give “${port.name}” a readable label of at most 200 characters.`);
  return label;
}

// The interface to send for `draft`; throws the sentence of the first thing to fix.
export function encodeCallableInterface(draft, context) {
  checkDescriptors(context?.inputTargets);
  checkDescriptors(context?.outputSources);
  if (draft.inputs.length > maxPorts || draft.outputs.length < 1 || draft.outputs.length > maxPorts) {
    fail('Define at most 32 inputs and between 1 and 32 outputs.');
  }
  checkPortNames(draft.inputs);
  checkPortNames(draft.outputs);
  const used = new Set();
  const inputs = draft.inputs.map((port) => {
    const label = portLabel(port);
    if (port.missingTargets?.length) fail(`Review the removed destinations for “${label}” before continuing.`);
    if (!port.targetIds.length || port.targetIds.length > 32) fail(`Choose where “${label}” is used.`);
    const dataType = validateCallableDataType(port.dataType);
    const targets = port.targetIds.map((id) => {
      const offered = (context.inputTargets ?? []).find((entry) => entry.id === id);
      if (!offered) fail('An input destination is no longer available. Choose it again.');
      if (used.has(id)) fail('Each destination can belong to only one input.');
      used.add(id);
      const allowed = offered.allowedTypes?.length ? offered.allowedTypes : [typeFamily(offered.dataType)];
      if (!allowed.includes(typeFamily(dataType))) fail(`“${offered.label}” does not accept this data type.`);
      return copy(offered.target);
    });
    const value = port.useDefault ? callableTypedValue(dataType, port.defaultValue, label) : null;
    return { name: port.name, label, dataType, required: port.required, default: value, targets };
  });
  const outputs = draft.outputs.map((port) => {
    const label = portLabel(port);
    const offered = (context.outputSources ?? []).find((entry) => entry.id === port.sourceId);
    if (!offered) fail('Choose an available source for every returned output.');
    const source = copy(offered.source);
    if (port.sourcePointer) {
      if (!validPointer(port.sourcePointer)) fail('The selected data field is invalid. Choose its source again.');
      source.pointer = port.sourcePointer;
    }
    return { name: port.name, label, dataType: validateCallableDataType(port.dataType), required: port.required, source };
  });
  return { inputs, outputs };
}

function exactOrigin(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    fail('Use complete website origins, such as https://example.com.');
  }
  const plain = (url.protocol === 'https:' || url.protocol === 'http:') && !url.username && !url.password && !text.includes('*') && url.origin === text;
  if (!plain) fail('Use unique exact HTTP(S) origins without paths, trailing slashes or credentials.');
  return text;
}

export function encodeCallablePermissions(draft, context) {
  const listed = typeof draft.browserOrigins === 'string'
    ? draft.browserOrigins.split(/[\n,]/).map((line) => line.trim()).filter(Boolean)
    : (context?.permissions?.browserOrigins ?? []);
  if (listed.length > 64) fail('Declare at most 64 website origins.');
  const origins = listed.map(exactOrigin);
  if (new Set(origins).size !== origins.length) fail('Use unique exact HTTP(S) origins without paths, trailing slashes or credentials.');
  return {
    capabilityIds: [...new Set(context?.permissions?.capabilityIds ?? [])].sort(),
    browserOrigins: origins.sort(),
    actionApprovalRequired: Boolean(context?.permissions?.actionApprovalRequired),
  };
}

export function encodeCallablePreview(context, draft) {
  if (!context?.readiness?.definitionsAvailable) fail('Reusable definitions are not available for this task.');
  if (!identifierPattern.test(context.taskId ?? '') || !identifierPattern.test(context.appliedPlanVersionId ?? '')) {
    fail('Save and apply this task before creating a reusable version.');
  }
  return { taskId: context.taskId, interface: encodeCallableInterface(draft, context), permissions: encodeCallablePermissions(draft, context) };
}

// The publish request for the reviewed `preview`, refused when the draft no longer encodes
// to exactly what was reviewed.
export function encodeCallablePublish(preview, context, draft) {
  const changed = 'The task or reusable settings changed. Review this version again before saving.';
  let input;
  try {
    input = encodeCallablePreview(context, draft);
  } catch {
    fail(changed);
  }
  const snapshot = preview?.snapshot;
  const same =
    isDigest(preview?.digest) &&
    snapshot?.taskId === input.taskId &&
    snapshot?.planVersionId === context.appliedPlanVersionId &&
    canonicalJson(snapshot?.interface) === canonicalJson(input.interface) &&
    canonicalJson(snapshot?.permissions) === canonicalJson(input.permissions);
  if (!same) fail(changed);
  return { ...input, expectedSnapshotDigest: preview.digest };
}

export function selectCallableVersion(versions, pin) {
  if (!isValidPin(pin)) fail('Choose an exact saved version with its complete identity.');
  const key = canonicalJson(pin);
  const found = (versions ?? []).filter((version) => canonicalJson(version.pin) === key);
  if (found.length !== 1) fail('The exact selected version is unavailable. Choose a saved version again.');
  return found[0];
}

// The configuration of a call of `version` from a call draft: `target`, `inputBindings`,
// `waitForResult`, `failureBehavior`. `sources` are the earlier outputs a binding may name.
export function encodeCallableBindings(version, draft, { sources = [] } = {}) {
  if (!isValidPin(version?.pin)) fail('Choose an exact saved version with its complete identity.');
  const bindings = draft.inputBindings ?? [];
  if (bindings.length > 32) fail('Map at most 32 inputs.');
  const ports = version.interface?.inputs ?? [];
  const seen = new Set();
  const inputBindings = bindings.map((binding) => {
    const port = ports.find((candidate) => candidate.name === binding.input);
    if (!port || seen.has(binding.input)) fail('Map each declared input at most once.');
    seen.add(binding.input);
    if (binding.kind === 'literal') {
      return { input: port.name, source: { kind: 'literal', value: callableTypedValue(port.dataType, binding.value, port.label) } };
    }
    if (binding.kind !== 'step_output') fail('Choose a fixed value or a completed output from an earlier step.');
    const source = sources.find((candidate) => candidate.id === binding.sourceId);
    if (!source?.enabled || !source.earlier) fail('Choose an enabled earlier step in this task.');
    if (!identifierPattern.test(source.source?.stepId ?? '') || !source.source?.outputKey) fail('The selected source is unavailable. Choose it again.');
    return { input: port.name, source: { kind: 'step_output', stepId: source.source.stepId, outputKey: source.source.outputKey, pointer: source.source.pointer ?? null } };
  });
  for (const port of ports) {
    const hasDefault = port.default !== undefined && port.default !== null;
    if (port.required && !hasDefault && !seen.has(port.name)) fail(`Map the required input “${port.label}”.`);
  }
  if (!failureBehaviors.some(([id]) => id === draft.failureBehavior)) fail('Choose what happens when the child task cannot finish.');
  if (draft.waitForResult === false) fail('Task calls must wait for the selected version to finish.');
  return { target: copy(version.pin), inputBindings, waitForResult: true, failureBehavior: draft.failureBehavior };
}

// ---------- markup ----------

function attrs(edit) {
  return Object.entries(edit)
    .map(([key, value]) => `data-callable-${key}="${escapeHtml(typeof value === 'string' ? value : JSON.stringify(value))}"`)
    .join(' ');
}

const typeChoices = ['text', 'integer', 'number', 'boolean', 'array', 'object'];

// The editor of the data type at `path`, nested for lists and structured items.
function typeEditor(type, path, depth, disabled) {
  const off = disabled ? ' disabled' : '';
  if (depth > maxDepth + 1) return '<p class="form-error">The data type is too deeply nested. Remove a nested field.</p>';
  const select = `<label class="field"><span>Data type</span><select class="input" ${attrs({ action: 'change-type', path })}${off}>${typeChoices
    .map((name) => `<option value="${name}"${type?.type === name ? ' selected' : ''}>${typeLabels[name]}</option>`)
    .join('')}</select></label>`;
  const parts = [select];
  if (type?.type === 'text') {
    parts.push(`<label class="field"><span>Maximum characters</span><input class="input" type="number" min="1" max="1000000" value="${escapeHtml(type.maxChars)}" ${attrs({ action: 'set', path: [...path, 'maxChars'] })}${off}></label>`);
  }
  if (type?.type === 'array') {
    parts.push(`<label class="field"><span>Maximum items</span><input class="input" type="number" min="1" max="10000" value="${escapeHtml(type.maxItems)}" ${attrs({ action: 'set', path: [...path, 'maxItems'] })}${off}></label>`);
    parts.push(`<fieldset class="field callable-nested"><legend>Each item</legend>${typeEditor(type.items, [...path, 'items'], depth + 1, disabled)}</fieldset>`);
  }
  if (type?.type === 'object') {
    const names = Object.keys(type.fields ?? {});
    parts.push('<p class="field-help">Declare each field that may be passed. Extra fields are rejected; nothing is silently discarded.</p>');
    if (names.length === 0) parts.push('<p class="section-note">No fields declared. Only empty structured items will match this type.</p>');
    for (const name of names) {
      const field = type.fields[name];
      const fieldPath = [...path, 'fields', name];
      parts.push(`<fieldset class="field callable-nested"><legend>${escapeHtml(name)}</legend>
  <label class="field"><span>Field name</span><input class="input" maxlength="64" value="${escapeHtml(name)}" ${attrs({ action: 'rename-field', path, 'field-name': name })}${off}></label>
  <label class="check"><input type="checkbox"${field.required ? ' checked' : ''} ${attrs({ action: 'set', path: [...fieldPath, 'required'] })}${off}> Required field</label>
  ${typeEditor(field.dataType, [...fieldPath, 'dataType'], depth + 1, disabled)}
  <button type="button" class="btn btn-quiet" ${attrs({ action: 'remove-field', path, 'field-name': name })}${off}>Remove field</button>
</fieldset>`);
    }
    parts.push(`<button type="button" class="btn btn-secondary" ${attrs({ action: 'add-field', path })}${off}>Add field</button>`);
  }
  return parts.join('\n');
}

// The editor of a default value of `type` at `path`, nested for lists and structured
// items: an entry is labelled "Item" and its number, a field by its name, each inside the
// group of the list or item holding it.
function valueEditor(type, value, path, label, depth, disabled) {
  const off = disabled ? ' disabled' : '';
  const kind = type?.type;
  if (depth > maxDepth + 1) return '';
  if (kind === 'boolean') {
    return `<label class="field"><span>${escapeHtml(label)}</span><select class="input" ${attrs({ action: 'set', path, 'value-type': 'boolean' })}${off}>
  <option value="true"${value === true ? ' selected' : ''}>Yes</option><option value="false"${value === false ? ' selected' : ''}>No</option></select></label>`;
  }
  if (kind === 'integer' || kind === 'number') {
    return `<label class="field"><span>${escapeHtml(label)}</span><input class="input" type="number"${kind === 'integer' ? ' step="1"' : ' step="any"'} value="${escapeHtml(value)}" ${attrs({ action: 'set', path })}${off}></label>`;
  }
  if (kind === 'text') {
    return `<label class="field"><span>${escapeHtml(label)}</span><input class="input" maxlength="${escapeHtml(type.maxChars)}" value="${escapeHtml(value)}" ${attrs({ action: 'set', path })}${off}></label>`;
  }
  if (kind === 'array') {
    const entries = Array.isArray(value) ? value : [];
    const full = entries.length >= type.maxItems;
    const rows = entries.map((entry, n) => `<li class="callable-value-entry">${valueEditor(type.items, entry, [...path, n], `Item ${n + 1}`, depth + 1, disabled)}
  <button type="button" class="btn btn-quiet" aria-label="Remove item ${n + 1} of ${escapeHtml(label)}" ${attrs({ action: 'remove-value', path, index: String(n) })}${off}>Remove item</button></li>`);
    return `<fieldset class="field callable-nested callable-value-list"><legend>${escapeHtml(label)}</legend>
  ${rows.length ? `<ul class="plain-list">${rows.join('\n')}</ul>` : '<p class="section-note">No items.</p>'}
  ${full ? '<p class="field-help">This list has reached its item limit.</p>' : ''}
  <button type="button" class="btn btn-secondary" ${attrs({ action: 'add-value', path })}${full ? ' disabled' : off}>Add item</button></fieldset>`;
  }
  if (kind === 'object') {
    const rows = Object.entries(type.fields ?? {}).map(([name, field]) => {
      const present = isRecord(value) && Object.hasOwn(value, name);
      const include = field.required
        ? ''
        : `<label class="check"><input type="checkbox"${present ? ' checked' : ''} ${attrs({ action: 'include-field', path, 'field-name': name })}${off}> Include ${escapeHtml(name)}</label>`;
      return `${include}${present ? valueEditor(field.dataType, value[name], [...path, name], name, depth + 1, disabled) : ''}`;
    });
    return `<fieldset class="field callable-nested"><legend>${escapeHtml(label)}</legend>${rows.join('\n') || '<p class="section-note">No fields declared.</p>'}</fieldset>`;
  }
  return '';
}

// The first thing in an input's default that would refuse the review, shown under its
// value editor so that it can be fixed where it is; an unreadable type is left to the
// review, since its value cannot be judged yet.
function defaultProblem(port) {
  if (!port.useDefault) return '';
  let type;
  try {
    type = validateCallableDataType(port.dataType);
  } catch {
    return '';
  }
  try {
    callableTypedValue(type, port.defaultValue, 'Default value');
    return '';
  } catch (failure) {
    return `<p class="form-error">${escapeHtml(failure.message)}</p>`;
  }
}

function defaultEditor(port, index, disabled) {
  const editor = valueEditor(port.dataType, port.defaultValue, ['inputs', index, 'defaultValue'], 'Default value', 0, disabled || !port.useDefault);
  return `<div class="callable-default">${editor}${defaultProblem(port)}</div>`;
}

function targetLabel(target) {
  if (target?.kind === 'step_input') return `${target.stepId} · ${target.inputKey}`;
  return `${target?.actionId ?? ''} · ${target?.pointer ?? ''}`;
}

function portHeader(port, side, index, disabled) {
  const off = disabled ? ' disabled' : '';
  const key = side === 'input' ? 'inputs' : 'outputs';
  return `<label class="field"><span>Readable label</span><input class="input" maxlength="200" value="${escapeHtml(port.label)}" ${attrs({ action: 'set', path: [key, index, 'label'] })}${off}></label>
  <label class="field"><span>Stable name</span><input class="input" maxlength="64" value="${escapeHtml(port.name)}" ${attrs({ action: 'set', path: [key, index, 'name'] })}${off}>
    <small class="field-help">Other tasks use this name. Letters, digits and underscores only.</small></label>
  <label class="check"><input type="checkbox"${port.required ? ' checked' : ''} ${attrs({ action: 'set', path: [key, index, 'required'] })}${off}> ${side === 'input' ? 'Required input' : 'Required output'}</label>`;
}

function inputEditor(port, index, context, disabled) {
  const off = disabled ? ' disabled' : '';
  const offered = context.inputTargets ?? [];
  const boxes = offered.length
    ? offered
        .map((target) => `<label class="check"><input type="checkbox"${port.targetIds.includes(target.id) ? ' checked' : ''} ${attrs({ action: 'target', index: String(index), target: target.id })}${off}> ${escapeHtml(target.label)}</label>`)
        .join('\n')
    : '<p class="section-note">No input destinations in the applied plan.</p>';
  const missing = port.missingTargets?.length
    ? `<div class="callable-missing"><p class="form-error">The current plan no longer offers these destinations. Choose any replacements below and remove the old destinations before review.</p>
  <ul class="plain-list">${port.missingTargets
    .map((target, n) => `<li>${escapeHtml(targetLabel(target))} <button type="button" class="btn btn-quiet" ${attrs({ action: 'remove-missing-target', index: String(index), target: String(n) })}${off}>Remove old destination</button></li>`)
    .join('')}</ul></div>`
    : '';
  return `<fieldset class="callable-port" data-callable-port="input-${index}"><legend>${escapeHtml(port.label || port.name)}</legend>
  ${portHeader(port, 'input', index, disabled)}
  ${typeEditor(port.dataType, ['inputs', index, 'dataType'], 0, disabled)}
  <fieldset class="field"><legend>Where this information is used</legend>${boxes}</fieldset>
  ${missing}
  <label class="check"><input type="checkbox"${port.useDefault ? ' checked' : ''} ${attrs({ action: 'set', path: ['inputs', index, 'useDefault'] })}${off}> Use a default when no input is supplied</label>
  ${defaultEditor(port, index, disabled)}
  <button type="button" class="btn btn-quiet" ${attrs({ action: 'remove-port', side: 'input', index: String(index) })}${off}>Remove input</button>
</fieldset>`;
}

function outputEditor(port, index, context, disabled) {
  const off = disabled ? ' disabled' : '';
  const sources = context.outputSources ?? [];
  const options = [`<option value=""${port.sourceId ? '' : ' selected'}>Choose a source</option>`]
    .concat(sources.map((source) => `<option value="${escapeHtml(source.id)}"${source.id === port.sourceId ? ' selected' : ''}>${escapeHtml(source.label)}</option>`))
    .join('');
  const missing = port.missingSource
    ? `<p class="form-error">Choose a replacement for ${escapeHtml(port.missingSource.stepId ?? '')} · ${escapeHtml(port.missingSource.outputKey ?? '')}.</p>`
    : '';
  return `<fieldset class="callable-port" data-callable-port="output-${index}"><legend>${escapeHtml(port.label || port.name)}</legend>
  ${portHeader(port, 'output', index, disabled)}
  ${typeEditor(port.dataType, ['outputs', index, 'dataType'], 0, disabled)}
  <label class="field"><span>Return the output from</span><select class="input" ${attrs({ action: 'set', path: ['outputs', index, 'sourceId'] })}${off}>${options}</select></label>
  ${missing}
  <label class="field"><span>Field within the result (optional)</span><input class="input" maxlength="512" value="${escapeHtml(port.sourcePointer)}" ${attrs({ action: 'source-pointer', index: String(index) })}${off}>
    <small class="field-help">Leave empty for the whole result. For example, /0/title returns the first item’s title.</small></label>
  <button type="button" class="btn btn-quiet" ${attrs({ action: 'remove-port', side: 'output', index: String(index) })}${off}>Remove output</button>
</fieldset>`;
}

function originList(origins) {
  return origins?.length ? origins.map(escapeHtml).join(', ') : 'None declared';
}

function permissionReview(permissions) {
  const capabilities = permissions?.capabilityIds?.length
    ? `<ul class="plain-list">${permissions.capabilityIds.map((id) => `<li>${escapeHtml(capabilityName(id))}</li>`).join('')}</ul>`
    : '<p class="section-note">No capabilities declared.</p>';
  const approval = permissions?.actionApprovalRequired
    ? 'Website changes still require approval for each child action. Approval of a parent never grants that approval.'
    : 'This definition does not declare a website-changing action.';
  return `<div class="callable-permissions"><h4 class="section-title">Permissions to review</h4>${capabilities}
  <p class="section-note">Allowed website origins: ${originList(permissions?.browserOrigins)}</p>
  <p class="section-note">${approval}</p>
  <p class="section-note">Accounts and signed-in sessions are resolved locally; they are not input values.</p></div>`;
}

// The permissions the draft would declare, for the review under the editor; the context's
// own when the origins do not read yet.
function draftPermissions(draft, context) {
  try {
    return encodeCallablePermissions(draft, context);
  } catch {
    return context?.permissions;
  }
}

export function renderCallableInterfaceEditor(context, draft, { disabled = false } = {}) {
  const off = disabled ? ' disabled' : '';
  const inputs = draft.inputs.map((port, index) => inputEditor(port, index, context, disabled)).join('\n');
  const outputs = draft.outputs.map((port, index) => outputEditor(port, index, context, disabled)).join('\n');
  return `<div class="callable-editor" data-callable-editor>
  <section class="callable-side"><h4 class="section-title">Information it receives</h4>
    <p class="section-note">Expose only the settings or item inputs another task may provide. Internal connections remain unchanged.</p>
    ${inputs}
    <button type="button" class="btn btn-secondary" ${attrs({ action: 'add-port', side: 'input' })}${draft.inputs.length >= maxPorts || disabled ? ' disabled' : ''}>Add input</button>
  </section>
  <section class="callable-side"><h4 class="section-title">Information it returns</h4>
    <p class="section-note">Choose named outputs from this version. A step with several actions returns its final action’s output after the whole step completes. Required outputs must be present when the child finishes.</p>
    ${outputs}
    <button type="button" class="btn btn-secondary" ${attrs({ action: 'add-port', side: 'output' })}${draft.outputs.length >= maxPorts || disabled ? ' disabled' : ''}>Add output</button>
  </section>
  <label class="field"><span>Allowed website origins</span><textarea class="input" rows="3" ${attrs({ action: 'origins' })}${off}>${escapeHtml(draft.browserOrigins)}</textarea>
    <small class="field-help">One exact HTTP(S) origin per line, without paths or wildcards. Declaring a website does not approve an action.</small></label>
  ${permissionReview(draftPermissions(draft, context))}
</div>`;
}

function interfaceReview(ports) {
  const row = (port, side) =>
    `<li><strong>${escapeHtml(port.label)}</strong> · ${escapeHtml(port.name)} · ${escapeHtml(callableDataTypeLabel(port.dataType))} · ${port.required ? 'Required' : 'Optional'}${
      side === 'input' && port.default !== null && port.default !== undefined ? ` · Default ${escapeHtml(JSON.stringify(port.default))}` : ''
    }</li>`;
  const inputs = ports?.inputs?.length ? `<ul class="plain-list">${ports.inputs.map((p) => row(p, 'input')).join('')}</ul>` : '<p class="section-note">No inputs.</p>';
  const outputs = `<ul class="plain-list">${(ports?.outputs ?? []).map((p) => row(p, 'output')).join('')}</ul>`;
  return `<div class="callable-interface-review"><h4 class="section-title">Inputs</h4>${inputs}<h4 class="section-title">Outputs</h4>${outputs}</div>`;
}

// Where the values of `ports` connect, one line a port: an input's name, " → " and the
// action settings or step inputs it fills; an output's name, " ← " and the step output it
// returns. Steps and actions are named by their titles and labels where known.
function connectionLines(ports, steps, actions) {
  const named = (target) =>
    target?.kind === 'step_input'
      ? `${steps.get(target.stepId) ?? target.stepId} · ${target.inputKey}`
      : `${actions.get(target?.actionId) ?? target?.actionId ?? ''} · ${target?.pointer ?? ''}`;
  return [
    ...(ports?.inputs ?? []).map((port) => `${port.name} → ${(port.targets ?? []).map(named).join(', ')}`),
    ...(ports?.outputs ?? []).map((port) => `${port.name} ← ${steps.get(port.source?.stepId) ?? port.source?.stepId ?? ''} · ${port.source?.outputKey ?? ''}${port.source?.pointer ?? ''}`),
  ];
}

const lineList = (lines) => `<ul class="plain-list">${lines.map((line) => `<li>${escapeHtml(line)}</li>`).join('')}</ul>`;

// The titles of `steps` and the labels of actions by id: the actions given apart (a
// snapshot's), and those each step holds (a release review's, named by their portable ids).
function stepAndActionNames(steps, actions = []) {
  const list = Array.isArray(steps) ? steps : [];
  const titles = new Map(list.map((step) => [step.id, step.title]));
  const held = list.flatMap((step) => (Array.isArray(step.actions) ? step.actions : []));
  const labels = new Map(
    [...(Array.isArray(actions) ? actions : []), ...held].map((action) => [action.portableId ?? action.id, action.label ?? action.title]),
  );
  return { titles, labels };
}

// Where the snapshot's values connect, named by the step titles and action labels of the
// snapshot (its plan and actions) or of a release review (`steps` with their actions).
function connectionReview(snapshot) {
  const { titles, labels } = stepAndActionNames(snapshot?.plan?.steps ?? snapshot?.steps, snapshot?.actions);
  return `<h4 class="section-title">Explicit data connections</h4>${lineList(connectionLines(snapshot?.interface, titles, labels))}`;
}

const counted = (count, word) => `${count} ${word}${count === 1 ? '' : 's'}`;

// A release's reusable interface as its detail shows it: what installing it offers another
// task, the ports, and where each value connects among the release's steps (each with its
// actions, named by their portable ids).
export function renderLibraryInterface(ports, steps = []) {
  if (!ports) return '';
  const { titles, labels: actions } = stepAndActionNames(steps);
  const inputs = ports.inputs?.length ?? 0;
  const outputs = ports.outputs?.length ?? 0;
  return `<details class="disclose library-interface" data-library-interface>
  <summary>Use from another Worker · ${counted(inputs, 'input')}, ${counted(outputs, 'output')}</summary>
  <div class="disclose-body">
    <p class="section-note">Installing this release adds a reusable version to your task picker. A calling Worker can supply and receive the values below.</p>
    ${interfaceReview(ports)}
    <h4 class="section-title">Where the values connect</h4>${lineList(connectionLines(ports, titles, actions))}
  </div>
</details>`;
}

// The review of a saved or previewed snapshot: its interface, where its values connect,
// its permissions and the saved versions it depends on.
export function renderCallableSnapshotReview(snapshot) {
  const dependencies = snapshot?.dependencies ?? [];
  const depends = dependencies.length
    ? `<h4 class="section-title">Other saved versions this definition uses</h4><ul class="plain-list">${dependencies
        .map((dependency) => {
          const pin = dependency.target ?? dependency;
          return `<li>${escapeHtml(pin.taskId)} · ${escapeHtml(pin.versionId)} · Exact digest: ${escapeHtml(pin.digest)}</li>`;
        })
        .join('')}</ul><p class="section-note">Saving a dependency does not make it executable or approve its actions.</p>`
    : '';
  return `${interfaceReview(snapshot?.interface)}${connectionReview(snapshot)}${permissionReview(snapshot?.permissions)}${depends}`;
}

const busyTexts = {
  loading: 'Reading the applied task plan…',
  reviewing: 'Checking this exact definition for review…',
  publishing: 'Saving the reviewed version on this device…',
  loading_version: 'Loading the selected saved version…',
};

function readinessLine(readiness) {
  const text = !readiness?.definitionsAvailable
    ? 'This task cannot be saved as a reusable definition yet.'
    : readiness.executionAvailable
      ? 'Running a saved version from another task requires its execution checks and explicit input mappings.'
      : 'Definitions can be reviewed and saved. Running one from another task is not available yet.';
  return `${text} This does not publish to the marketplace.`;
}

function versionNumberOf(context, pin) {
  const key = canonicalJson(pin);
  return (context?.versions ?? []).find((version) => canonicalJson(version.pin) === key)?.versionNumber;
}

// Whether `preview` still holds for the draft as it is now.
export function reviewHolds(preview, context, draft) {
  if (!preview || !draft) return false;
  try {
    encodeCallablePublish(preview, context, draft);
    return true;
  } catch {
    return false;
  }
}

// The "Reusable versions" dialog for `context` (the inspection) and the dialog's state.
export function renderReusableVersions(context, { draft, preview, selectedVersion, accepted, saved, busy, error } = {}) {
  const anyBusy = Boolean(busy);
  const off = anyBusy ? ' disabled' : '';
  const body = [];
  if (busy) body.push(`<p class="section-note" role="status">${busyTexts[busy] ?? 'Working…'}</p>`);
  body.push('<p class="section-note">Save a fixed copy of the applied plan with named inputs and outputs. Later task edits will not change an existing version.</p>');
  if (context) body.push(`<p class="section-note">${readinessLine(context.readiness)}</p>`);
  if (saved) body.push(`<p class="notice-line" role="status">Reusable version ${escapeHtml(saved.versionNumber)} saved on this device.</p>`);
  if (context) {
    const versions = context.versions ?? [];
    const list = versions.length
      ? `<ul class="plain-list callable-versions">${versions
          .map((version) => `<li><strong>Version ${escapeHtml(version.versionNumber)}</strong> · ${escapeHtml(version.title)}
  <button type="button" class="btn btn-quiet" data-task-callable="view" data-version-pin="${escapeHtml(JSON.stringify(version.pin))}"${off}>Review saved version</button></li>`)
          .join('')}</ul>`
      : '<p class="section-note">No reusable versions saved.</p>';
    body.push(`<section class="callable-section" aria-labelledby="callable-saved-title"><h3 class="section-title" id="callable-saved-title">Saved versions</h3>${list}</section>`);
  }
  if (selectedVersion) {
    const number = versionNumberOf(context, selectedVersion.pin);
    body.push(`<section class="callable-section" data-callable-selected aria-labelledby="callable-selected-title">
  <h3 class="section-title" id="callable-selected-title">Saved version ${escapeHtml(number ?? '')}</h3>
  <button type="button" class="btn btn-secondary" data-task-callable="use-version"${off}>Use these inputs and outputs</button>
  <p class="field-help">Start a new version with this interface and the actions and permissions in your current applied plan.</p>
  ${renderCallableSnapshotReview(selectedVersion.snapshot)}
  <p class="section-note digest">Exact digest: ${escapeHtml(selectedVersion.pin.digest)}</p>
</section>`);
  }
  if (context && draft) {
    body.push(`<section class="callable-section" aria-labelledby="callable-new-title"><h3 class="section-title" id="callable-new-title">New reusable version</h3>
  ${renderCallableInterfaceEditor(context, draft, { disabled: anyBusy })}</section>`);
  }
  const holds = reviewHolds(preview, context, draft);
  if (preview) {
    body.push(`<section class="callable-section" data-callable-review aria-labelledby="callable-review-title">
  <h3 class="section-title" id="callable-review-title">Review this exact version</h3>
  ${renderCallableSnapshotReview(preview.snapshot)}
  <h4 class="section-title">Version identity</h4>
  <p class="section-note digest">Applied plan ${escapeHtml(preview.snapshot?.planVersionId ?? '')} · Content digest ${escapeHtml(preview.digest)}</p>
  ${holds ? '' : '<p class="form-error">The task or settings changed. Review again before saving.</p>'}
  <label class="check"><input type="checkbox" data-task-callable="accept"${accepted && holds ? ' checked' : ''}${holds && !anyBusy ? '' : ' disabled'}> I reviewed this version’s inputs, outputs, actions and permissions.</label>
</section>`);
  }
  if (error) {
    body.push(`<div class="callable-error" role="alert"><p class="form-error">${escapeHtml(error)}</p>
  <button type="button" class="btn btn-secondary" data-task-callable="reload"${busy === 'publishing' ? ' disabled' : ''}>Reload current task</button>
  <p class="field-help">Reloading starts fresh from the current applied plan and clears unsaved interface settings. Saved reusable versions stay available.</p></div>`);
  }
  const buttons = [`<button type="button" class="btn btn-secondary" data-task-callable="close"${busy === 'publishing' ? ' disabled' : ''}>Close</button>`];
  if (context && draft) {
    buttons.push(`<button type="button" class="btn btn-secondary" data-task-callable="review"${off}>${preview ? 'Review again' : 'Review version'}</button>`);
    buttons.push(`<button type="button" class="btn btn-primary" data-task-callable="publish"${holds && accepted && !anyBusy ? '' : ' disabled'}>Save reusable version</button>`);
  } else if (context?.readiness?.definitionsAvailable) {
    buttons.push(`<button type="button" class="btn btn-primary" data-task-callable="prepare"${off}>${selectedVersion ? 'Back to new version' : 'Prepare a version'}</button>`);
  }
  return `<div class="sheet-head">
  <div>
    <p class="eyebrow">Reusable versions · On this device</p>
    <h2 class="sheet-title" id="task-callable-title">${escapeHtml(context?.title || 'Task')}</h2>
  </div>
  <button type="button" class="btn btn-quiet sheet-close" data-task-callable="close" aria-label="Close"${busy === 'publishing' ? ' disabled' : ''}>×</button>
</div>
<div class="sheet-body" data-callable-body>${body.join('\n')}</div>
<div class="sheet-foot">${buttons.join('')}</div>`;
}
