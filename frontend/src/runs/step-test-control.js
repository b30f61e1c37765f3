// The control that tests one step of a task on its saved settings, alone or with the steps
// after it (`start_live_test` with `fromHere`); the run history starts the test for every
// such control (`data-start-step-test`), wherever it is drawn.

import { escapeHtml } from '../format.js';

// The button for plan step `step` of task `workerId`: `fromHere` tests the step and the
// steps after it. A step without an action of its own still gets the button, which then
// says why it cannot be tested.
export function stepTestButton(workerId, step, { fromHere, label }) {
  return `<button type="button" class="btn btn-secondary" data-start-step-test="${escapeHtml(step.workerStepIds?.[0] ?? '')}" data-worker-id="${escapeHtml(workerId)}" data-step-type="${escapeHtml(step.displayType ?? '')}" data-from-here="${fromHere ? 'true' : 'false'}">${escapeHtml(label)}</button>`;
}

// The controls of the run-step dialog that the run history answers (a dialog hears its
// own clicks): attribute -> handler(control). The run history fills it once.
export const runDialogControls = new Map();
