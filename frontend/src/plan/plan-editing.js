// The rules by which the plan editor changes a plan before it is saved: the serial
// website-page connections between browser actions, the item connections, changing a
// custom action's function and the repeated groups. The functions work on the editor's
// plan record and answer new connections or throw the sentence the editor shows; the
// program validates the saved plan again.

import { itemInputActions, itemOperations, itemOutputActions, paneActions, repeatableActions, stepSettings } from '../step-forms.js';

const pageTypes = new Set(['search_collect']);
const pageFunctions = new Set(['open_page', 'wait', 'scroll', 'check_session', 'click', 'enter_text']);
const pageConsumerTypes = new Set(['extract', 'capture_record', 'website_action', 'submit_form']);
const pageConsumerFunctions = new Set([
  'wait',
  'scroll',
  'check_session',
  'click',
  'enter_text',
  'extract_text',
  'extract_links',
  'capture_screenshot',
]);

function functionOf(step) {
  return step.displayType === 'custom_action' ? step.configuration?.[stepSettings.custom_action_function_type.key] : null;
}

export function producesPage(step) {
  return pageTypes.has(step.displayType) || pageFunctions.has(functionOf(step));
}

export function consumesPage(step) {
  return pageConsumerTypes.has(step.displayType) || pageConsumerFunctions.has(functionOf(step));
}

function isPageConnection(connection) {
  return connection.outputKey === 'web_page' && connection.inputKey === 'web_page';
}

function workstreamOf(step) {
  return step.workstreamId ?? 'primary';
}

export function pageConnection(fromStepId, toStepId) {
  return {
    id: `connection:${fromStepId}:web_page:${toStepId}:web_page`,
    fromStepId,
    outputKey: 'web_page',
    toStepId,
    inputKey: 'web_page',
    dataType: 'web_page',
    connectionKind: 'artifact',
    required: true,
  };
}

// The nearest enabled page-producing step before position `index` of `steps`.
function latestPage(steps, index) {
  for (let i = index - 1; i >= 0; i -= 1) {
    if (steps[i].enabled && producesPage(steps[i])) return steps[i];
  }
  return null;
}

// Only explicit edits may change which page a browser action reads, so the page
// connections of the plan as it stands before an edit must already be sound: each from a
// page-producing step, of the page's keys and type, required, the only one into its step,
// with an identifier of its own; from the latest enabled page before an enabled step; and
// present for every enabled step that reads a page. Throws the sentence that says which
// does not hold. A plan given without its steps has nothing to check.
function checkSavedPageConnections(plan) {
  if (!Array.isArray(plan.steps)) return;
  const steps = [...plan.steps].sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
  const byId = new Map(steps.map((step) => [step.id, step]));
  const connections = plan.connections ?? [];
  const pageLinks = connections.filter((c) => c.outputKey === 'web_page' || c.inputKey === 'web_page' || c.dataType === 'web_page');
  const idCount = new Map();
  for (const connection of connections) idCount.set(connection.id, (idCount.get(connection.id) ?? 0) + 1);
  for (const connection of pageLinks) {
    const source = byId.get(connection.fromStepId);
    const sound =
      source &&
      byId.has(connection.toStepId) &&
      producesPage(source) &&
      isPageConnection(connection) &&
      connection.dataType === 'web_page' &&
      connection.required === true &&
      pageLinks.filter((other) => other.toStepId === connection.toStepId).length === 1 &&
      idCount.get(connection.id) === 1;
    if (!sound) {
      throw new Error('This plan has an incomplete or duplicate website connection. Review and apply its connections before changing browser actions.');
    }
  }
  steps.forEach((step, index) => {
    if (!step.enabled) return;
    const link = pageLinks.find((connection) => connection.toStepId === step.id);
    if (link) {
      const source = byId.get(link.fromStepId);
      if (!source.enabled || latestPage(steps, index) !== source) {
        throw new Error('This plan has an outdated website connection. Review and apply its connections before changing browser actions.');
      }
    } else if (consumesPage(step)) {
      throw new Error('Apply the current plan before changing browser actions; a website connection is missing.');
    }
  });
}

// The connections of the edited step list `steps` (in their new order): every enabled
// step that reads a page takes it from the latest page before it, inside its own
// workstream; other connections stay while both their ends exist. `plan` is the plan as it
// stood before the edit, whose page connections are checked first; `edited` are the
// connections after the edit (the item connections an insert, a move or a switch made),
// the plan's own when the edit changed none.
export function reconcilePlanBrowserContext(plan, steps, edited = plan.connections ?? []) {
  checkSavedPageConnections(plan);
  const ids = new Set(steps.map((step) => step.id));
  const saved = plan.connections ?? [];
  const kept = edited.filter((c) => !isPageConnection(c) && ids.has(c.fromStepId) && ids.has(c.toStepId));
  const pages = [];
  steps.forEach((step, index) => {
    if (!step.enabled || !consumesPage(step)) return;
    const source = latestPage(steps, index);
    if (!source) throw new Error(`Keep an enabled Open page action before “${step.title || 'this action'}”.`);
    const previous = saved.find((c) => isPageConnection(c) && c.toStepId === step.id);
    if (workstreamOf(source) !== workstreamOf(step) && previous?.fromStepId !== source.id) {
      throw new Error('This change would reconnect browser actions across workstreams. Keep their website connections explicit.');
    }
    pages.push(previous && previous.fromStepId === source.id ? previous : pageConnection(source.id, step.id));
  });
  return [...kept, ...pages];
}

// The address the step opens: a source step's `sourceUrl`, an "Open a page" action's `url`;
// null for any other step.
export function openedAddress(step) {
  const address =
    step.displayType === 'search_collect'
      ? step.configuration?.[stepSettings.search_collect_source_url.key]
      : functionOf(step) === 'open_page'
        ? step.configuration?.[stepSettings.custom_action_function_config.key]?.[stepSettings.open_page_url.key]
        : null;
  return typeof address === 'string' && address.trim() !== '' ? address : null;
}

// The steps that read the page `opener` opens, through the page connections and the steps
// that hand that page on, up to a step that opens a page of its own: the steps whose
// expected source page follows the opener's address when the plan is applied.
export function pageReaders(plan, opener) {
  const byId = new Map((plan.steps ?? []).map((step) => [step.id, step]));
  const readers = [];
  const pending = [opener.id];
  const seen = new Set(pending);
  while (pending.length > 0) {
    const from = pending.pop();
    for (const connection of plan.connections ?? []) {
      if (connection.fromStepId !== from || !isPageConnection(connection) || seen.has(connection.toStepId)) continue;
      seen.add(connection.toStepId);
      const reader = byId.get(connection.toStepId);
      if (!reader || openedAddress(reader)) continue;
      readers.push(reader);
      pending.push(reader.id);
    }
  }
  return readers;
}

// The source page `step` expects to read before it works (a custom action keeps it in its
// function's settings), or null.
function expectedPage(step) {
  const settings = functionOf(step) ? step.configuration?.[stepSettings.custom_action_function_config.key] : step.configuration;
  const page = settings?.[stepSettings.expected_page_url.key];
  return typeof page === 'string' && page !== '' ? page : null;
}

// Whether two addresses name the same page, the fragment left out.
function samePage(left, right) {
  const page = (address) => {
    try {
      return new URL(address).href.split('#')[0];
    } catch {
      return address;
    }
  };
  return left === right || page(left) === page(right);
}

// The steps of `plan` that read the page of `opener` (every opener when none is given) and
// whose expected source page follows it when the plan is applied over the plan whose steps
// are `appliedSteps`: those expecting a page one of those steps opened (their opener's old
// address, or another opener's before a switch bridged them) other than the page they read
// now. What the editor announces is what applying the plan saves.
export function pageFollowers(plan, appliedSteps, opener = null) {
  const openedBefore = appliedSteps.map(openedAddress).filter(Boolean);
  const openers = (plan.steps ?? []).filter((step) => openedAddress(step) && (!opener || step.id === opener.id));
  return openers.flatMap((source) =>
    pageReaders(plan, source).filter((reader) => {
      const expected = expectedPage(reader);
      return expected && !samePage(expected, openedAddress(source)) && openedBefore.some((page) => samePage(expected, page));
    }),
  );
}

// ---------- item connections ----------

// The item operations (each takes a list of items and gives one back) come from the step
// type table, through the generated step forms module.
const itemTransforms = new Set([
  ...itemOperations,
  'compare_items',
  'condition',
  'repeat_items',
]);
const itemProducers = new Set([...itemTransforms, 'extract', 'merge_items', 'create_items', 'ask_question']);

export function producesItems(step) {
  const fn = functionOf(step);
  return itemProducers.has(step.displayType) || fn === 'extract_links' || fn === 'extract_text';
}

export function acceptsItemSource(step) {
  return itemTransforms.has(step.displayType) || step.displayType === 'save_findings' || functionOf(step) === 'save_result';
}

function isItemConnection(connection) {
  return connection.inputKey === 'items' && (connection.dataType === 'items' || connection.dataType === undefined);
}

// The enabled earlier steps that can feed `step` its items, each as one source with the
// output key "items".
export function planItemSources(plan, step) {
  const steps = plan.steps ?? [];
  const index = steps.findIndex((s) => s.id === step.id);
  return steps
    .slice(0, Math.max(index, 0))
    .filter((s) => s.enabled && producesItems(s))
    .map((s) => ({ stepId: s.id, outputKey: 'items', title: s.title, selectionKey: JSON.stringify([s.id, 'items']) }));
}

// The item source `step` takes now, as a step id, or null.
export function currentItemSource(plan, step) {
  return (plan.connections ?? []).find((c) => c.toStepId === step.id && isItemConnection(c))?.fromStepId ?? null;
}

// Connects `step` to the chosen earlier step's items, replacing its other item inputs.
export function setPlanItemSource(plan, step, selected) {
  const id = typeof selected === 'string' ? selected : selected?.stepId;
  if (!acceptsItemSource(step) || !planItemSources(plan, step).some((source) => source.stepId === id)) {
    throw new Error('Choose an enabled earlier step and its exact list output.');
  }
  plan.connections = [
    ...(plan.connections ?? []).filter((c) => !(c.toStepId === step.id && isItemConnection(c))),
    {
      id: `connection:${id}:items:${step.id}:items`,
      fromStepId: id,
      outputKey: 'items',
      toStepId: step.id,
      inputKey: 'items',
      dataType: 'items',
      connectionKind: 'artifact',
      required: true,
    },
  ];
  return plan.connections;
}

// ---------- changing a custom action's function ----------

// A list handed on: output key and data type "items", whichever input takes it.
function isItemOutput(connection) {
  return connection.outputKey === 'items' && (connection.dataType === 'items' || connection.dataType === undefined);
}

function bindsOutputOf(caller, stepId) {
  const bindings = caller.configuration?.inputBindings;
  return Array.isArray(bindings) && bindings.some((binding) => binding?.source?.kind === 'step_output' && binding.source.stepId === stepId);
}

// Puts the custom action `replacement` in the place of the plan's step of the same id and
// answers the new `steps` and `connections`. A change of function keeps only the
// connections the new function can still serve: item outputs of a list-producing action,
// item inputs of one that takes items, and no task call reading its typed output.
export function replacePlanCustomAction(plan, replacement) {
  const steps = plan.steps ?? [];
  const current = steps.find((step) => step.id === replacement?.id);
  if (current?.displayType !== 'custom_action' || replacement.displayType !== 'custom_action') {
    throw new Error('Open this custom action again before changing its type.');
  }
  const connections = plan.connections ?? [];
  if (functionOf(current) !== functionOf(replacement)) {
    for (const connection of connections) {
      if (isPageConnection(connection)) continue;
      if (connection.fromStepId === current.id && !(isItemOutput(connection) && producesItems(replacement))) {
        throw new Error('Another step uses this action’s output. Choose a different source for that step before changing this action.');
      }
      if (connection.toStepId === current.id && !(isItemConnection(connection) && acceptsItemSource(replacement))) {
        throw new Error('This action has a connected item input. Remove or change that connection before choosing an action that cannot use it.');
      }
    }
    const caller = steps.find((step) => step.displayType === 'call_task' && bindsOutputOf(step, current.id));
    if (caller) {
      throw new Error(`“${caller.title || 'Another task call'}” uses this action’s typed output. Review and change that input before changing this action.`);
    }
  }
  const edited = steps.map((step) => (step.id === current.id ? replacement : step));
  return { steps: edited, connections: reconcilePlanBrowserContext(plan, edited) };
}

// ---------- repeated groups ("For each item") ----------

// The step types a repeated group's body may hold, in the order the group editor lists
// them, and what each does with items: all from the step type table (step-forms.js).
export const LOOP_ACTION_TYPES = repeatableActions;
const repeatable = new Set(repeatableActions);
export const loopBrowserActions = new Set(repeatableActions.filter((type) => paneActions.has(type)));

export function loopBodyProducesItems(step) {
  return repeatable.has(step.stepType) && itemOutputActions.has(step.stepType);
}

export function loopBodyAcceptsItems(step) {
  return repeatable.has(step.stepType) && itemInputActions.has(step.stepType);
}

// "Current item" followed by the body actions before `stepId` that produce items.
export function loopBodySources(steps, stepId) {
  const index = steps.findIndex((step) => step.id === stepId);
  const earlier = (index < 0 ? steps : steps.slice(0, index)).filter(loopBodyProducesItems);
  return [{ id: '$item', label: 'Current item' }, ...earlier.map((step) => ({ id: step.id, label: step.label || step.stepType }))];
}

// The settings of a repeated group and of its actions that these rules read.
const {
  repeat_items_maximum_items: itemLimit,
  repeat_items_body_steps: groupBody,
  repeat_items_output_from_step_id: groupOutput,
  allowed_website_origins: groupOrigins,
} = stepSettings;
const actionAddressKeys = [stepSettings.open_page_url.key, stepSettings.save_result_source_url.key, stepSettings.expected_page_url.key];

const exampleOrigin = 'https://example.com';
const localNames = ['localhost', 'local', 'internal', 'lan', 'home', 'localdomain'];

function ipv4Private(host) {
  const parts = host.split('.').map(Number);
  const [a, b, c] = parts;
  return (
    a === 0 || a === 10 || a === 127 || a >= 224 ||
    (a === 100 && b >= 64 && b <= 127) ||
    (a === 169 && b === 254) ||
    (a === 172 && b >= 16 && b <= 31) ||
    (a === 192 && b === 168) ||
    (a === 192 && b === 0 && (c === 0 || c === 2)) ||
    (a === 192 && b === 88 && c === 99) ||
    (a === 198 && (b === 18 || b === 19)) ||
    (a === 198 && b === 51 && c === 100) ||
    (a === 203 && b === 0 && c === 113)
  );
}

// Whether `host` names a public website (not a local name, a private or reserved address).
export function isPublicHost(hostname) {
  const host = String(hostname).toLowerCase().replace(/^\[|\]$/g, '').replace(/\.$/, '');
  if (host.includes('*') || (!host.includes('.') && !host.includes(':'))) return false;
  if (localNames.some((name) => host === name || host.endsWith(`.${name}`))) return false;
  if (/^\d{1,3}(\.\d{1,3}){3}$/.test(host)) return !ipv4Private(host);
  if (host.includes(':')) return /^[23][0-9a-f]{3}:/.test(host) && !host.startsWith('2001:db8:');
  return true;
}

// The declared website origins of a group: a list as it is, a text split at line breaks
// and commas. With `validate`, each must be an exact public http(s) origin, once.
export function parseLoopWebsiteOrigins(value, { validate = false } = {}) {
  const origins = Array.isArray(value)
    ? value
    : String(value ?? '')
        .split(/[\n,]/)
        .map((part) => part.trim())
        .filter((part) => part !== '');
  if (!validate) return origins;
  if (origins.length > groupOrigins.sizeLimit) throw new Error(`Declare at most ${groupOrigins.sizeLimit} allowed website origins.`);
  const seen = new Set();
  for (const origin of origins) {
    let url;
    try {
      url = new URL(origin);
    } catch {
      throw new Error(`Use a complete website origin such as ${exampleOrigin}: “${origin}” is invalid.`);
    }
    if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username || url.password || url.origin !== origin) {
      throw new Error(`Use an exact HTTP(S) origin without a path, trailing slash, query, or sign-in details: “${origin}”.`);
    }
    if (!isPublicHost(url.hostname)) {
      throw new Error(`“${origin}” is not a public website origin. Leave the list blank for a local-only task, or use a public website.`);
    }
    if (seen.has(origin)) throw new Error(`“${origin}” is listed twice. Keep each website origin once.`);
    seen.add(origin);
  }
  return origins;
}

const itemBinding = /^\{\{\s*item(\.[A-Za-z0-9_]+)*\s*\}\}$/;

export function validateLoopWebsiteConfiguration(config) {
  if (config[groupOrigins.key] !== undefined && !Array.isArray(config[groupOrigins.key])) {
    throw new Error('Allowed websites must be a list of exact website origins.');
  }
  const origins = parseLoopWebsiteOrigins(config[groupOrigins.key] ?? [], { validate: true });
  if (origins.length === 0) return;
  for (const action of config[groupBody.key] ?? []) {
    const name = action.label || action.stepType;
    for (const key of actionAddressKeys) {
      const address = action.config?.[key];
      if (address === undefined || address === null || address === '') continue;
      const text = String(address).trim();
      if (itemBinding.test(text)) continue;
      const authority = /^https?:\/\/([^/?#]*)/i.exec(text)?.[1];
      if (authority === undefined || authority.includes('{{')) {
        throw new Error(`“${name}” needs a complete item URL binding or a fixed allowed website origin.`);
      }
      let url;
      try {
        url = new URL(text.replace(/\{\{[^}]*\}\}/g, 'tovik-binding'));
      } catch {
        throw new Error(`Check the website URL in “${name}”.`);
      }
      if (!origins.includes(url.origin) || url.username || url.password) {
        throw new Error(`“${name}” uses ${url.origin}, which is not in Allowed websites. Add that exact origin or change the action’s URL.`);
      }
    }
  }
}

export function loopWebsiteReadiness(config) {
  try {
    validateLoopWebsiteConfiguration(config);
  } catch (failure) {
    return { state: 'invalid', message: failure.message };
  }
  const origins = parseLoopWebsiteOrigins(config[groupOrigins.key] ?? []);
  const browser = (config[groupBody.key] ?? []).some((action) => loopBrowserActions.has(action.stepType));
  if (origins.length > 0) {
    return {
      state: 'declared',
      message: `${origins.length} website ${origins.length === 1 ? 'origin is' : 'origins are'} declared. Each repeated browser action must use an allowed origin. Save a new library version before submitting changed permissions for review.`,
    };
  }
  if (browser) {
    return {
      state: 'needs_declaration',
      message:
        'Before saving to the library or sharing this repeated group, list the public websites its browser actions may use. You can leave this blank when editing and running a local task, including local test pages.',
    };
  }
  return {
    state: 'not_needed',
    message: 'This group only processes or saves items. Website declarations are optional; add them if you add browser actions before saving to the library or sharing.',
  };
}

// Checks a group's structure; answers the configuration or throws the sentence.
export function validateLoopStructure(configuration) {
  validateLoopWebsiteConfiguration(configuration);
  const limit = configuration[itemLimit.key] ?? itemLimit.default;
  if (!Number.isInteger(limit) || limit < itemLimit.min || limit > itemLimit.max) {
    throw new Error(`Choose a whole-number item limit from ${itemLimit.min} to ${itemLimit.max}. A larger input list stops before any item runs.`);
  }
  const body = configuration[groupBody.key] ?? [];
  if (body.length < 1 || body.length > groupBody.sizeLimit) throw new Error(`Use between 1 and ${groupBody.sizeLimit} actions for each item.`);
  const ids = new Set();
  body.forEach((action, index) => {
    const name = action.label || action.stepType;
    if (!action.id || action.id === '$item' || ids.has(action.id)) throw new Error('Each repeated action needs a unique identity.');
    ids.add(action.id);
    if (!LOOP_ACTION_TYPES.includes(action.stepType)) throw new Error(`“${name}” cannot run inside a repeat step yet.`);
    const incoming = action.incoming ?? [];
    if (incoming.length > 1) throw new Error(`Choose one item source for “${name}”.`);
    if (loopBodyAcceptsItems(action)) {
      if (incoming.length === 0) throw new Error(`Choose the item source for “${name}”.`);
      const [input] = incoming;
      const earlier = body.slice(0, index).find((other) => other.id === input.fromStepId);
      const fromItem = input.fromStepId === '$item';
      if (input.outputKey !== 'items' || input.inputKey !== 'items' || !(fromItem || (earlier && loopBodyProducesItems(earlier)))) {
        throw new Error(`“${name}” must use the current item or an earlier action that produces items.`);
      }
    } else if (incoming.length > 0) {
      throw new Error(`“${name}” does not accept an item source.`);
    }
  });
  const output = configuration[groupOutput.key];
  if (output !== undefined && output !== null && !ids.has(output)) {
    throw new Error('Choose an action whose output the repeat step should return.');
  }
  return configuration;
}

export function moveLoopBodyStep(configuration, stepId, offset) {
  const body = [...(configuration[groupBody.key] ?? [])];
  const from = body.findIndex((action) => action.id === stepId);
  const to = from + offset;
  if (from < 0 || to < 0 || to >= body.length) return configuration;
  const [action] = body.splice(from, 1);
  body.splice(to, 0, action);
  return validateLoopStructure({ ...configuration, [groupBody.key]: body });
}

export function removeLoopBodyStep(configuration, stepId) {
  const body = configuration[groupBody.key] ?? [];
  const user = body.find((action) => (action.incoming ?? []).some((input) => input.fromStepId === stepId));
  if (user) throw new Error(`Choose a different item source for “${user.label || user.stepType}” before removing this action.`);
  if (configuration[groupOutput.key] === stepId) throw new Error('Choose a different returned output before removing this action.');
  return validateLoopStructure({ ...configuration, [groupBody.key]: body.filter((action) => action.id !== stepId) });
}

function itemConnection(fromStepId, outputKey, toStepId) {
  return {
    id: `connection:${fromStepId}:${outputKey}:${toStepId}:items`,
    fromStepId,
    outputKey,
    toStepId,
    inputKey: 'items',
    dataType: 'items',
    connectionKind: 'artifact',
    required: true,
  };
}

// An item connection that carries items around switched-off steps names them in its
// `aroundStepIds`. Switching one of them on again gives it back every step that took its
// items, also after the plan was saved and applied (the list is stored with the plan),
// while a step that took the same items directly stays where it was.

// The identity of a connection between its ends, as the program gives it.
function endsId(connection) {
  return `connection:${connection.fromStepId}:${connection.outputKey}:${connection.toStepId}:${connection.inputKey}`;
}

// Plans saved before the list had a field of its own named the steps in the connection's
// identity, after its ends' identity and " around ", as a JSON list; they read as now.
const olderAroundMark = ' around ';

// The switched-off steps the connection goes around, by id.
export function bridgedSteps(connection) {
  if (Array.isArray(connection.aroundStepIds)) return connection.aroundStepIds.filter((entry) => typeof entry === 'string');
  const id = String(connection.id ?? '');
  const prefix = `${endsId(connection)}${olderAroundMark}`;
  if (!id.startsWith(prefix)) return [];
  try {
    const ids = JSON.parse(id.slice(prefix.length));
    return Array.isArray(ids) ? ids.filter((entry) => typeof entry === 'string') : [];
  } catch {
    return [];
  }
}

// The connection `connection` going round the steps `around`: the list in its field, and
// no field when it goes round none, so that a connection given back its steps is the one it
// was. One of the older form takes the identity of its ends.
function goingRound(connection, around) {
  const { aroundStepIds, ...rest } = connection;
  const ids = [...new Set(around)];
  const older = aroundStepIds === undefined && bridgedSteps(connection).length > 0;
  const result = older ? { ...rest, id: endsId(rest) } : rest;
  return ids.length > 0 ? { ...result, aroundStepIds: ids } : result;
}

// The connection `connection` rebuilt to start at `fromStepId`'s output `outputKey`, its
// target and input kept, with the identity of its new ends, going round the switched-off
// steps `around`.
function startingAt(connection, fromStepId, outputKey, around = []) {
  const moved = { ...connection, fromStepId, outputKey };
  delete moved.aroundStepIds;
  return goingRound({ ...moved, id: endsId(moved) }, around);
}

// The connections with the steps `ids` no longer named as gone round (they were removed).
function forgetBridged(connections, ids) {
  return connections.map((c) => {
    const around = bridgedSteps(c);
    if (!around.some((id) => ids.includes(id))) return c;
    return goingRound(c, around.filter((id) => !ids.includes(id)));
  });
}

// The item connections after `added` was inserted right after `before` in `steps` (the
// new order): a new step that takes items is fed by the step before it, and a new step that
// makes items (an item transform, or a step such as a question whose answer becomes one
// item) takes over the edge from that step into the next enabled step of its workstream
// when that edge was the next step's only item input, so that the next step works on what
// the new one hands on, as the map shows them one after the other.
export function insertItemEdges(connections, steps, before, added) {
  const takesItems = acceptsItemSource(added);
  if (!before?.enabled || !added.enabled || !(takesItems || producesItems(added))) return connections;
  const index = steps.findIndex((step) => step.id === added.id);
  const next = steps.slice(index + 1).find((step) => step.enabled && workstreamOf(step) === workstreamOf(added));
  const inputs = next ? connections.filter((c) => c.toStepId === next.id && isItemConnection(c)) : [];
  const adjacent = inputs.length === 1 && inputs[0].fromStepId === before.id ? inputs[0] : null;
  const outputKey = before.displayType === 'call_task' ? adjacent?.outputKey : producesItems(before) ? 'items' : null;
  if (!outputKey) return connections;
  let result = connections;
  if (adjacent && adjacent.outputKey === outputKey && producesItems(added)) {
    // The switched-off steps the edge went round now lie between the new step and the next.
    result = result.map((c) => (c === adjacent ? { ...startingAt(adjacent, added.id, 'items', bridgedSteps(adjacent)), required: true } : c));
  }
  return takesItems ? [...result, itemConnection(before.id, outputKey, added.id)] : result;
}

// The one item input of the step `stepId`, or null when it has none or several.
function soleItemInput(connections, stepId) {
  const inputs = connections.filter((c) => c.toStepId === stepId && isItemConnection(c));
  return inputs.length === 1 ? inputs[0] : null;
}

// The item connections after the item transform `step` left the chain: the steps that took
// its items take them from the step's own source instead, as the browser actions after a
// switched-off page step take the page before it. The step keeps its own input, so that
// switching it on again can put it back into the chain. With `remember` (a step switched
// off) the new connections name the step as gone round; a removed or moved step is not.
export function bridgeItemEdges(connections, step, { remember = true } = {}) {
  const input = itemTransforms.has(step.displayType) ? soleItemInput(connections, step.id) : null;
  if (!input) return connections;
  const carried = bridgedSteps(input);
  return connections.map((c) =>
    c.fromStepId === step.id && isItemOutput(c)
      ? startingAt(c, input.fromStepId, input.outputKey, [...carried, ...(remember ? [step.id] : []), ...bridgedSteps(c)])
      : c,
  );
}

// The item connections after the item transform `step` was switched on again in `steps`
// (in order): every later step whose items were bridged round it takes them from the step
// again, whichever steps are still switched off around it. No other connection changes: a
// step that takes the same items as the switched-on step's source without naming it as
// gone round was connected there by the person (or never read the step's items), and
// keeps that source.
export function restoreItemEdges(connections, steps, step) {
  const input = itemTransforms.has(step.displayType) ? soleItemInput(connections, step.id) : null;
  if (!input) return connections;
  const position = new Map(steps.map((s, i) => [s.id, i]));
  const here = position.get(step.id);
  const marked = connections.filter(
    (c) =>
      c !== input &&
      c.fromStepId === input.fromStepId &&
      c.outputKey === input.outputKey &&
      bridgedSteps(c).includes(step.id) &&
      position.get(c.toStepId) > here,
  );
  if (marked.length === 0) return connections;
  // What the step's own input goes round lies before it, so only the steps between it and
  // each consumer stay named.
  const behind = new Set([...bridgedSteps(input), step.id]);
  return connections.map((c) => (marked.includes(c) ? startingAt(c, step.id, 'items', bridgedSteps(c).filter((id) => !behind.has(id))) : c));
}

// The item connections after the steps `ids` were removed from `steps`: an item transform
// among them is bridged as a switched-off one is, so that what took its items takes them
// from its source; then their own connections go, and no connection names them as gone
// round any more.
export function removeItemEdges(connections, steps, ids) {
  let result = connections;
  for (const step of steps) if (ids.includes(step.id)) result = bridgeItemEdges(result, step, { remember: false });
  return forgetBridged(
    result.filter((c) => !ids.includes(c.fromStepId) && !ids.includes(c.toStepId)),
    ids,
  );
}

// The item connections after the step `moved` took its new place in `steps` (in order).
// While its item connections still run forwards they stay. Otherwise a step that took its
// items from one source leaves the chain where it was (what took its items takes them from
// that source) and joins it where it now stands, as an inserted step does, from the
// nearest enabled step before it in its workstream.
export function moveItemEdges(connections, steps, moved) {
  const input = moved.enabled && acceptsItemSource(moved) ? soleItemInput(connections, moved.id) : null;
  if (!input) return connections;
  const position = new Map(steps.map((s, i) => [s.id, i]));
  const backwards = connections.some(
    (c) => isItemConnection(c) && (c.toStepId === moved.id || c.fromStepId === moved.id) && position.get(c.fromStepId) > position.get(c.toStepId),
  );
  if (!backwards) return connections;
  const detached = bridgeItemEdges(connections, moved, { remember: false }).filter((c) => c !== input);
  const index = steps.findIndex((s) => s.id === moved.id);
  const before = steps
    .slice(0, index)
    .reverse()
    .find((s) => s.enabled && workstreamOf(s) === workstreamOf(moved));
  const joined = insertItemEdges(detached, steps, before, moved);
  // Where nothing before it can hand on items, the step keeps the input it had.
  return joined === detached ? connections : joined;
}

// Why the plan's enabled steps, `steps` in their order, could not get their items from the
// `connections`, in the words the program's plan check uses, or null: a step that needs
// items with no enabled earlier step that makes them, an item input from a step that is
// off or comes later, a combining step whose named source is off, comes later or is gone, a
// task call input bound to such a step, or a step that needs items and has no connection
// for them.
// `contractOf` answers a step type's node contract (what it `accepts` and `produces`).
export function itemChainProblem(steps, connections, contractOf) {
  const needsItems = (step) => (contractOf(step)?.accepts ?? []).includes('items');
  const makesItems = (step) => producesItems(step) || step.displayType === 'call_task' || (contractOf(step)?.produces ?? []).includes('items');
  let made = false;
  for (const step of steps) {
    if (!step.enabled) continue;
    if (needsItems(step) && !made) return `“${step.title}” needs items from an earlier step. Add or restore that step first.`;
    if (makesItems(step)) made = true;
  }
  const position = new Map(steps.map((s, i) => [s.id, i]));
  const byId = new Map(steps.map((s) => [s.id, s]));
  for (const step of steps) {
    if (!step.enabled) continue;
    for (const c of connections) {
      if (c.toStepId !== step.id || !isItemConnection(c) || c.required === false) continue;
      const source = byId.get(c.fromStepId);
      if (source && (!source.enabled || position.get(source.id) >= position.get(step.id))) {
        return `“${step.title}” needs items from the enabled earlier step “${source.title}”. Turn that step on or reconnect this input before running.`;
      }
    }
  }
  // A merge names its two sources in its settings, and the plan check holds each to an
  // enabled earlier step as it holds the connections above; a source that was removed is no
  // such step either.
  const mergeGroups = [
    [stepSettings.merge_items_first_source_step_id.key, 'first item group'],
    [stepSettings.merge_items_second_source_step_id.key, 'second item group'],
  ];
  for (const merge of steps) {
    if (!merge.enabled || merge.displayType !== 'merge_items') continue;
    for (const [key, label] of mergeGroups) {
      const named = merge.configuration?.[key];
      if (typeof named !== 'string' || named === '') continue;
      const source = byId.get(named);
      if (!source || !source.enabled || position.get(source.id) >= position.get(merge.id)) {
        return `The ${label} for “${merge.title}” must come from an enabled earlier node.`;
      }
    }
  }
  // A task call reads each input bound to an earlier step's output from that step, which
  // the plan check holds to an enabled earlier step too.
  for (const call of steps) {
    if (!call.enabled || call.displayType !== 'call_task') continue;
    const bindings = call.configuration?.inputBindings;
    for (const binding of Array.isArray(bindings) ? bindings : []) {
      if (binding?.source?.kind !== 'step_output') continue;
      const source = byId.get(binding.source.stepId);
      if (!source || !source.enabled || position.get(source.id) >= position.get(call.id)) {
        return 'Call inputs must come from an enabled earlier node, never the call itself or a future result.';
      }
    }
  }
  if (connections.length === 0) return null;
  // A step with no item connection is given one by the plan check when exactly one enabled
  // earlier step makes items; a merge names its own sources.
  const missing = steps.find(
    (step, index) =>
      step.enabled &&
      step.displayType !== 'merge_items' &&
      needsItems(step) &&
      !connections.some((c) => c.toStepId === step.id && c.inputKey === 'items') &&
      steps.slice(0, index).filter((s) => s.enabled && makesItems(s)).length !== 1,
  );
  return missing ? `“${missing.title}” needs an explicit items connection before it can run.` : null;
}
