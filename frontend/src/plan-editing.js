// The rules by which the plan editor changes a plan before it is saved: the serial
// website-page connections between browser actions. The functions work on the editor's
// plan record and answer new connections or throw the sentence the editor shows; the
// program validates the saved plan again.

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
  return step.displayType === 'custom_action' ? step.configuration?.functionType : null;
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

// The connections of the edited step list `steps` (in their new order): every enabled
// step that reads a page takes it from the latest page before it, inside its own
// workstream; other connections stay while both their ends exist.
export function reconcilePlanBrowserContext(plan, steps) {
  const ids = new Set(steps.map((step) => step.id));
  const saved = plan.connections ?? [];
  const kept = saved.filter((c) => !isPageConnection(c) && ids.has(c.fromStepId) && ids.has(c.toStepId));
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

// ---------- item connections ----------

const itemTransforms = new Set([
  'filter_items',
  'score_items',
  'inspect_listing_details',
  'sort_items',
  'limit_items',
  'deduplicate_items',
  'edit_fields',
  'aggregate_items',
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
