// A child task published as a reusable version and a parent task that calls it, both saved
// through the commands of a page test host, for the page tests of task calls.

import { answered } from './harness.js';


// Saves task `name` with `steps` and applies its plan as the task editor does; answers its id.
async function savedTask(host, name, steps) {
  const saved = await answered(host, 'save_worker', { input: { name, purpose: 'Lists things', scheduleType: 'manual', steps } });
  const id = saved.worker.id;
  const draft = await answered(host, 'begin_plan_edit', { workerId: id });
  await answered(host, 'activate_plan_draft', { input: { workerId: id, draftVersionId: draft.id, steps: draft.plan.steps } });
  return id;
}

const listingList = (maxItems) => ({
  type: 'array',
  maxItems,
  items: { type: 'object', fields: { name: { dataType: { type: 'text', maxChars: 80 }, required: true } } },
});

// The child `childName` (it provides the listings it is given and keeps the first ten),
// published as a reusable version, and the parent `parentName`, whose call step "Ask the
// lister" passes it two listings and waits for them, with `failureBehavior` when the child
// cannot finish. With `returnsAtMost` the child promises to return at most that many
// listings, fewer than it is given, so that its run ends without a result the parent can take.
// Answers { child, parent, pin }.
export async function parentCallingChild(host, { childName = 'Lister', parentName = 'Asks the lister', failureBehavior = 'stop', returnsAtMost = 50 } = {}) {
  const child = await savedTask(host, childName, [
    { stepType: 'create_items', label: 'Provide listings', configJson: '{"items":[]}' },
    { stepType: 'limit_items', label: 'Keep the first', configJson: '{"maximum":10}' },
  ]);
  const view = await answered(host, 'inspect_task_callable', { taskId: child });
  const contract = {
    inputs: [{ name: 'seed', label: 'Seed listings', dataType: listingList(10), required: true, default: null, targets: [view.inputTargets[0].target] }],
    outputs: [{ name: 'listings', label: 'Listings', dataType: listingList(returnsAtMost), required: true, source: view.outputSources[1].source }],
  };
  const preview = await answered(host, 'preview_task_callable', { taskId: child, interface: contract, permissions: view.permissions });
  const published = await answered(host, 'publish_task_callable', {
    input: { taskId: child, expectedSnapshotDigest: preview.digest, interface: contract, permissions: view.permissions },
  });
  const call = {
    target: published.pin,
    inputBindings: [{ input: 'seed', source: { kind: 'literal', value: [{ name: 'Flat' }, { name: 'Loft' }] } }],
    waitForResult: true,
    failureBehavior,
  };
  const parent = await savedTask(host, parentName, [
    { stepType: 'create_items', label: 'Provide listings', configJson: '{"items":[{"name":"Old"}]}' },
    { stepType: 'call_task', label: 'Ask the lister', configJson: JSON.stringify(call) },
  ]);
  return { child, parent, pin: published.pin };
}
