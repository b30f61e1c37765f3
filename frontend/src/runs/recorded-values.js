// Recorded settings of a step run as the run views show them: nested values flattened to
// dotted keys, secrets and page selectors left out, prompts set apart from the rest, and
// each setting that the step's form offers named and worded as that form words it.

import { groupSettingLabels } from '../plan/loop-editor.js';
import { actionForms, stepForms, stepSettings } from '../step-forms.js';

// The settings that a step's form edits outside its fields, labelled by that editor: a
// repeat step's group of actions.
const editorLabels = { repeat_items: groupSettingLabels };

const hiddenKey = /credential|token|secret|password|api[\s_-]*key|selector|request[\s_-]*key|session[\s_-]*id/i;
const promptKey = /prompt|instruction|brief|direction|message|caption/i;
const maximumDepth = 4;

// Whether a key is never shown: credentials, tokens, selectors and session ids.
export function isHiddenKey(key) {
  return hiddenKey.test(String(key));
}

// A label from a key: camel case split, underscores as spaces, first letter capital.
export function keyLabel(key) {
  const words = String(key)
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/[_-]+/g, ' ')
    .trim()
    .toLowerCase();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

function flatten(value, path, into) {
  if (value && typeof value === 'object' && !Array.isArray(value) && path.length < maximumDepth) {
    for (const [key, inner] of Object.entries(value)) {
      if (isHiddenKey(key)) continue;
      flatten(inner, [...path, key], into);
    }
    return;
  }
  if (path.length === 0) return;
  into.push({ path, value });
}

// The fields of the forms that set an action of type `stepType`, by key: the step's own
// form (the plan's, else the task editor's) and its editor's other settings, then what
// every step may be told about failing. Their labels and option words are defined once,
// in the step forms module and the editors.
function formFields(stepType) {
  const own = stepForms[stepType]?.fields ?? actionForms[stepType]?.fields ?? [];
  const fields = new Map([stepSettings.on_failure, stepSettings.retry_maximum_attempts].map((field) => [field.key, field]));
  for (const field of own) fields.set(field.key, field);
  for (const [key, label] of Object.entries(editorLabels[stepType] ?? {})) fields.set(key, { key, label });
  return fields;
}

// What a list of records holds, by what its entries are: actions of a group are steps;
// the rows of a rules, criteria or mappings field are rules, criteria or details.
const entryNouns = { rules: ['rule', 'rules'], criteria: ['criterion', 'criteria'], mappings: ['detail', 'details'], items: ['item', 'items'] };

function countOf(list, field) {
  const [one, many] = list.every((entry) => typeof entry?.stepType === 'string') ? ['step', 'steps'] : (entryNouns[field?.type] ?? ['entry', 'entries']);
  return `${list.length} ${list.length === 1 ? one : many}`;
}

// The labels of the steps that the snapshot's lists hold (a group's actions), by id: a
// setting that names one of them (the action whose output a group returns) shows its label.
function stepLabels(snapshot) {
  const labels = new Map();
  for (const list of Object.values(snapshot && typeof snapshot === 'object' ? snapshot : {})) {
    if (!Array.isArray(list)) continue;
    for (const entry of list) if (typeof entry?.id === 'string' && typeof entry.stepType === 'string' && entry.label) labels.set(entry.id, entry.label);
  }
  return labels;
}

function shown(value, field) {
  if (value === null || value === undefined) return '';
  const options = new Map((field?.options ?? []).filter(([, label]) => label !== ''));
  const word = (inner) => options.get(inner) ?? inner;
  if (typeof value === 'string') return word(value);
  if (Array.isArray(value)) {
    if (value.length === 0) return 'None';
    if (value.some((entry) => entry && typeof entry === 'object')) return countOf(value, field);
    return value.map((entry) => String(word(entry))).join(', ');
  }
  return JSON.stringify(value, (key, inner) => (key && isHiddenKey(key) ? undefined : inner));
}

// The snapshot's settings as { prompts, settings }: lists of { label, value } pairs. A
// setting of the form of `stepType` (the action type that recorded it) carries the form's
// label, and its stored choices the form's words for them; a list of records is told by
// what it holds ("3 steps"). `null` when the snapshot is missing or cannot be read.
export function recordedSettings(snapshotJson, stepType = null) {
  if (typeof snapshotJson !== 'string' || snapshotJson === '') return null;
  let snapshot;
  try {
    snapshot = JSON.parse(snapshotJson);
  } catch {
    return null;
  }
  const entries = [];
  flatten(snapshot, [], entries);
  const fields = formFields(stepType);
  const steps = stepLabels(snapshot);
  const prompts = [];
  const settings = [];
  for (const { path, value } of entries) {
    const field = path.length === 1 ? fields.get(path[0]) : undefined;
    const label = field?.label || path.map(keyLabel).join(' · ');
    const named = typeof value === 'string' && /StepId$/.test(path.at(-1)) ? steps.get(value) : undefined;
    const entry = { label, value: named ?? shown(value, field) };
    (promptKey.test(path.at(-1)) ? prompts : settings).push(entry);
  }
  return { prompts, settings };
}

// A copy of a recorded value with every hidden key removed, for technical details.
export function redacted(value, depth = 0) {
  if (Array.isArray(value)) return depth > 8 ? '…' : value.map((inner) => redacted(inner, depth + 1));
  if (value && typeof value === 'object') {
    if (depth > 8) return '…';
    return Object.fromEntries(
      Object.entries(value)
        .filter(([key]) => !isHiddenKey(key))
        .map(([key, inner]) => [key, redacted(inner, depth + 1)]),
    );
  }
  return value;
}
