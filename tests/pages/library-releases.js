// Tasks saved to the private library through the commands, as "Save first library version"
// saves them, for the page tests of the library and its packs.

import crypto from 'node:crypto';
import { answered } from './harness.js';

// Saves a manual task named `name` that provides one item, through `invoke` (a function of
// command and arguments that answers the command's value); answers its id.
export async function savedListTask(invoke, name) {
  const saved = await invoke('save_worker', {
    input: { name, purpose: `${name} lists prices`, scheduleType: 'manual', steps: [{ stepType: 'create_items', label: 'Provide prices', configJson: '{"items":[{"name":"A"}]}' }] },
  });
  return saved.worker.id;
}

// Reviews the applied plan of task `workerId` and saves it as a new library version named
// `name`, through `invoke` (as above); answers the saved entry ({ id, version, … }). With
// `includeInputRecords` the release carries the tasks it calls; `revision` ({ packageId,
// expectedVersion, releaseNotes }) saves the next version of an entry instead of a new one.
export async function saveToLibrary(invoke, workerId, name, { includeInputRecords = false, revision = {} } = {}) {
  const review = await invoke('review_library_release_source', { workerId, includeInputRecords });
  return invoke('publish_task_to_marketplace', {
    input: { workerId, name, summary: `${name} lists prices.`, setupNotes: null, category: null, ...revision },
    reviewedSource: review.digest,
    includeInputRecords,
    requestId: crypto.randomUUID(),
  });
}

// The value of a host's answer, failing the test on an error.
export function valueOf(host) {
  return (cmd, args) => answered(host, cmd, args);
}
