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
