// Choosing a page element for a field of the open step dialog (a target selector, or the
// signed-out or signed-in element of a sign-in check): the task's browser opens, its
// picker starts in "node" mode, and the element picked there fills the field. One pick at
// a time; events of another profile, mode or request are not ours.

import { errorText, listen } from '../bridge.js';
import { showNotice } from '../notice.js';
import { stepSettings } from '../step-forms.js';

const sessionFields = new Set([stepSettings.check_session_signed_out_selector.key, stepSettings.check_session_signed_in_selector.key]);

function fieldInput(root, key) {
  return root.querySelector(`[data-node-field="${CSS.escape(key)}"] input, [data-node-field="${CSS.escape(key)}"] textarea`);
}

// Keeps the request of the newest picker generation only: an older one never replaces it.
function adopt(pick, started) {
  if (!started || typeof started.generation !== 'number' || typeof started.requestId !== 'string') return;
  if (started.generation < pick.generation) return;
  pick.generation = started.generation;
  pick.requestId = started.requestId;
}

function webOrigin(text) {
  try {
    const url = new URL(String(text ?? ''));
    return url.protocol === 'https:' || url.protocol === 'http:' ? url.origin : null;
  } catch {
    return null;
  }
}

function lines(text) {
  return String(text ?? '')
    .split('\n')
    .map((line) => line.trim())
    .filter(Boolean);
}

// Puts the picked element into its field; answers the sentence that refuses it, if any.
function applyPick(pick, locator) {
  const selector = String(locator?.selector ?? '').trim();
  if (!selector) return 'Tovik could not remember that element. Choose it again.';
  const input = fieldInput(pick.root, pick.field);
  if (!input) return 'Tovik could not remember that element. Choose it again.';
  if (sessionFields.has(pick.field)) {
    const origin = webOrigin(locator.pageOrigin);
    if (!origin) return 'Choose the session element on its website.';
    const expected = fieldInput(pick.root, stepSettings.check_session_origins.key);
    const listed = lines(expected?.value);
    if (listed.length > 0 && !listed.includes(origin)) {
      return 'The selected element is on another website. Review the expected websites before choosing it.';
    }
    if (expected && listed.length === 0) expected.value = origin;
  } else {
    // A target keeps the whole locator, so a run can tell the picked element from a look-alike.
    input.closest('[data-node-field]').dataset.locator = JSON.stringify(locator);
  }
  input.value = selector;
  return null;
}

// Registers the picker: it listens for the picker events of the task's browser and answers
// the function that starts a pick, which main.js hands to the plan editor. `call`
// (command, args) answers the command's value or rejects with its error.
export function registerElementPick(call) {
  // The pick in progress: the field, its dialog form, the choose button, whether the
  // dialog still shows the same step of the same editor, and the picker's request.
  let pending = null;

  function release(pick, { focus = false } = {}) {
    if (pending === pick) pending = null;
    if (pick.button.isConnected) {
      pick.button.disabled = false;
      if (focus) pick.button.focus();
    }
    if (pick.profileId) call('return_to_tovik', { profileId: pick.profileId, refresh: false }).catch(() => {});
  }

  // Starts picking an element for field `field` of the dialog form `root`. `isCurrent()`
  // answers whether the dialog still edits the same step of the same task.
  async function pickPageElement({ workerId, field, root, button, isCurrent }) {
    if (pending) release(pending);
    const pick = { field, root, button, isCurrent, profileId: null, requestId: null, generation: -1 };
    pending = pick;
    button.disabled = true;
    try {
      const profile = await call('open_worker_browser', { id: workerId });
      if (pending !== pick) return;
      pick.profileId = profile?.id ?? null;
      adopt(pick, await call('begin_element_selection', { profileId: pick.profileId, mode: 'node' }));
    } catch (failure) {
      if (pending !== pick) return;
      release(pick, { focus: true });
      showNotice(errorText(failure), 'error');
    }
  }

  listen('focused-picker-started', (payload) => {
    const pick = pending;
    if (!pick || !pick.profileId || payload?.profileId !== pick.profileId || payload.mode !== 'node') return;
    adopt(pick, payload);
  });

  listen('focused-element-selected', (payload) => {
    const pick = pending;
    if (!pick || payload?.profileId !== pick.profileId || payload.selectionMode !== 'node' || payload.requestId !== pick.requestId) return;
    if (!pick.isCurrent()) {
      pending = null;
      return;
    }
    const refusal = applyPick(pick, payload.locator);
    release(pick, { focus: true });
    if (refusal) {
      showNotice(refusal, 'error');
      return;
    }
    const locator = payload.locator;
    showNotice(sessionFields.has(pick.field) ? 'Session element selected.' : `Selected ${locator.name || locator.text || 'the page element'}`);
  });

  listen('focused-element-selection-cancelled', (payload) => {
    const pick = pending;
    if (!pick || payload?.profileId !== pick.profileId || payload.requestId !== pick.requestId) return;
    if (!pick.isCurrent()) {
      pending = null;
      return;
    }
    release(pick, { focus: true });
    if (payload.reason) showNotice(payload.reason, 'error');
  });

  return pickPageElement;
}
