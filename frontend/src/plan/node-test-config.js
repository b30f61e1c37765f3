// The manual actions of the task editor: their default settings, merging the visible
// fields into the saved settings as a patch, comparing two action lists, and the checks
// a manual workflow passes before it is saved. Also the pinned source page of a reader.

import { validateProvidedItems } from './provided-items.js';
import { actionForms, entrySizeLimits, singleActionNodes, stepSettings, valuelessOperators } from '../step-forms.js';

const { expected_page_url: expectedPage, match_source_fragment: matchFragment } = stepSettings;

// A newly chosen source address pins the complete location, hash-routed views included;
// an empty one removes the pin; the same address changes nothing.
export function setReaderSource(settings, address) {
  const current = settings[expectedPage.key] ?? '';
  const next = address ?? '';
  if (next === current) return settings;
  const updated = { ...settings };
  if (next === '') {
    delete updated[expectedPage.key];
    delete updated[matchFragment.key];
  } else {
    updated[expectedPage.key] = next;
    updated[matchFragment.key] = true;
  }
  return updated;
}

// Merges the visible fields (`key`, `value`, `type`) into the saved settings text `raw`;
// answers the merged JSON text. The visible fields are a patch, never a replacement.
export function mergeManualActionConfig(raw, fields) {
  let settings;
  try {
    settings = JSON.parse(raw || '{}');
  } catch {
    settings = null;
  }
  if (!settings || typeof settings !== 'object' || Array.isArray(settings)) {
    throw new Error('This action has unreadable settings. Review it before saving.');
  }
  for (const { key, value, type } of fields) {
    const text = String(value ?? '');
    if (key === expectedPage.key) {
      settings = setReaderSource(settings, text.trim());
      continue;
    }
    if (type === 'lines') {
      const saved = Array.isArray(settings[key]) ? settings[key].join('\n') : '';
      if (text === saved || (text.trim() === '' && saved === '')) continue;
      settings[key] = text
        .split('\n')
        .map((line) => line.trim())
        .filter((line) => line !== '');
      continue;
    }
    if (text.trim() === '') {
      if (settings[key] !== '') delete settings[key];
      continue;
    }
    if (type === 'number') {
      const number = Number(text);
      if (!Number.isFinite(number)) throw new Error('Enter a valid number for this action.');
      settings[key] = number;
      continue;
    }
    settings[key] = text;
  }
  return JSON.stringify(settings);
}

// The settings a new action of the type starts with, in the order it saves them.
export function manualActionDefaults(type) {
  return structuredClone(actionForms[type]?.starting ?? {});
}

function sortedKeys(value) {
  if (Array.isArray(value)) return value.map(sortedKeys);
  if (value && typeof value === 'object') {
    return Object.fromEntries(
      Object.keys(value)
        .sort()
        .map((key) => [key, sortedKeys(value[key])]),
    );
  }
  return value;
}

function snapshot(action) {
  return JSON.stringify([action.id ?? null, action.stepType, action.label, action.isEnabled !== false, sortedKeys(JSON.parse(action.configJson || '{}'))]);
}

// True when the two lists differ as actions (JSON key order is not a change) or a
// setting text cannot be read.
export function manualActionsChanged(original, current) {
  try {
    const before = (original ?? []).map(snapshot);
    const after = (current ?? []).map(snapshot);
    return before.length !== after.length || before.some((entry, i) => entry !== after[i]);
  } catch {
    return true;
  }
}

const { question_text: questionText, answer_type: answerType, answer_choices: answerChoices } = stepSettings;
const answerTypes = new Set(answerType.options.map(([value]) => value));
// The answer types that offer choices: those the choices field shows for.
const choiceTypes = new Set(answerChoices.when.map(([, value]) => value));
const { filter_items_rules: filterRules, deduplicate_items_match_by: matchBy, open_page_url: pageUrl } = stepSettings;
const bytes = (text) => new TextEncoder().encode(text).length;

function checkAddress(label, address, page) {
  let url = null;
  try {
    url = new URL(String(address ?? ''));
  } catch {
    url = null;
  }
  if (!url || (url.protocol !== 'http:' && url.protocol !== 'https:') || url.hostname === '') {
    throw new Error(`${label}: enter the actual ${page}, including https:// or http://.`);
  }
  if (url.username || url.password) {
    throw new Error(`${label}: use a page address without a username or password. Sign in through a website connection instead.`);
  }
}

function checkAction(action, settings, saved) {
  const label = action.label.trim();
  switch (action.stepType) {
    case 'ask_question': {
      const question = String(settings[questionText.key] ?? '');
      if (question.trim() === '' || bytes(question) > questionText.sizeLimit || question.includes('\0')) {
        throw new Error(`${label}: enter a question of up to ${questionText.sizeLimit.toLocaleString('en-US')} bytes.`);
      }
      if (!answerTypes.has(settings[answerType.key])) throw new Error(`${label}: select a supported answer format.`);
      if (choiceTypes.has(settings[answerType.key])) {
        const choices = Array.isArray(settings[answerChoices.key]) ? settings[answerChoices.key] : [];
        const distinct = new Set(choices);
        if (
          choices.length < 1 ||
          choices.length > answerChoices.sizeLimit ||
          distinct.size !== choices.length ||
          choices.some((c) => typeof c !== 'string' || c.trim() === '' || bytes(c) > entrySizeLimits.answer_choices)
        ) {
          throw new Error(`${label}: enter between one and ${answerChoices.sizeLimit} distinct choices, one per line.`);
        }
      }
      break;
    }
    case 'create_items':
      validateProvidedItems(settings[stepSettings.create_items_items.key]);
      break;
    case 'filter_items': {
      if (saved && saved.stepType === action.stepType && saved.configJson === action.configJson) break;
      const rules = Array.isArray(settings[filterRules.key]) ? settings[filterRules.key] : [];
      const complete = (rule) =>
        typeof rule === 'string'
          ? rule.trim() !== ''
          : rule && String(rule.field ?? '').trim() !== '' && (valuelessOperators.has(rule.operator) || String(rule.value ?? '').trim() !== '');
      if (rules.length < 1 || rules.length > filterRules.sizeLimit || !rules.every(complete)) {
        throw new Error(`${label}: complete each filter rule and use between one and fifty rules.`);
      }
      break;
    }
    case 'deduplicate_items': {
      if (settings[matchBy.key] === undefined) break;
      const fields = Array.isArray(settings[matchBy.key]) ? settings[matchBy.key] : [];
      const longest = entrySizeLimits.deduplicate_items_match_by;
      if (fields.length < 1 || fields.length > matchBy.sizeLimit || fields.some((f) => typeof f !== 'string' || f.trim() === '' || bytes(f) > longest)) {
        throw new Error(`${label}: choose one to twenty matching fields, up to ${longest} bytes each.`);
      }
      break;
    }
    case 'open_page':
      checkAddress(label, settings[pageUrl.key], 'starting page');
      break;
    case 'extract_links':
    case 'extract_text':
      if (settings[expectedPage.key] || settings[matchFragment.key]) checkAddress(label, settings[expectedPage.key], 'source page');
      break;
    default:
      break;
  }
}

// Checks a manual workflow before it is saved; throws the sentence of the first problem.
// `originalSteps` are the saved actions (an unchanged saved filter is not checked again).
export function validateManualWorkflow(steps, originalSteps = []) {
  if (!steps || steps.length === 0) throw new Error('Add at least one action before saving this task.');
  steps.forEach((action, index) => {
    if (String(action.label ?? '').trim() === '') throw new Error(`Give action ${index + 1} a readable label.`);
    let settings;
    try {
      settings = JSON.parse(action.configJson || '{}');
    } catch {
      throw new Error('This action has unreadable settings. Review it before saving.');
    }
    const saved = action.id ? originalSteps.find((s) => s.id === action.id) : null;
    checkAction(action, settings ?? {}, saved);
  });
}

// The settings of an extract node's reader that a test run may use.
const readerKeys = ['extract_max_items', 'ready_selector', 'empty_state_selector', 'collection_timeout_ms', 'capture_context', 'context_selector'].map(
  (name) => stepSettings[name].key,
);

const { plan_browser_target: browserTarget, target_selector: selector, target_locators: locators } = stepSettings;

function targetOf(step) {
  const target = step.configuration?.[browserTarget.key];
  if (!target?.selector) return {};
  return { [selector.key]: target.selector, [locators.key]: target.locators ?? target };
}

const { search_collect_source_url: sourceUrl, merge_items_first_source_step_id: firstSource, merge_items_second_source_step_id: secondSource } = stepSettings;

// The settings a test run of this node may use: only those of the controls being tested.
// `savedStep` is the node as the saved plan holds it.
export function nodeRunOnlyOverride(step, savedStep) {
  const configuration = step.configuration ?? {};
  switch (step.displayType) {
    case 'custom_action':
      return { ...(configuration[stepSettings.custom_action_function_config.key] ?? {}) };
    case 'search_collect':
      return { [pageUrl.key]: configuration[sourceUrl.key] ?? configuration[pageUrl.key] };
    case 'website_action':
      return targetOf(step);
    case 'extract': {
      const override = targetOf(step);
      for (const key of readerKeys) if (configuration[key] !== undefined) override[key] = configuration[key];
      return override;
    }
    default:
      // A node that is one action of its own type is tested with its whole configuration.
      if (!singleActionNodes.has(step.displayType)) return {};
      if (
        step.displayType === 'merge_items' &&
        (configuration[firstSource.key] !== savedStep?.configuration?.[firstSource.key] ||
          configuration[secondSource.key] !== savedStep?.configuration?.[secondSource.key])
      ) {
        throw new Error('Save the changed source connections before testing this merge.');
      }
      return { ...configuration };
  }
}
