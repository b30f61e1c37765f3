// Loading the views a page does not show at start when they are first needed. Until they
// are loaded, the clicks, submissions and edits of the page wait for them and are then
// handed on as they came, the system's events wait likewise (bridge.js), and a navigation
// to a view not yet registered waits (shell.js). The loading starts at the first of these
// or at the user's first move, wheel turn or key press, so that it is mostly done before
// the click that needs it lands.

import { holdEventsUntil } from './bridge.js';
import { setViewLoader } from './shell.js';

// Events whose listeners may belong to a view not yet loaded.
const heldTypes = ['click', 'submit', 'input', 'change'];
// Signs that the user is about to act.
const earlySigns = ['pointermove', 'pointerdown', 'wheel', 'keydown', 'touchstart'];

let loaded = false;
let loading = null;
const held = [];

function handOnHeldEvents() {
  for (const type of heldTypes) window.removeEventListener(type, hold, true);
  for (const event of held.splice(0)) {
    // A form is submitted again, which also does what its submission does (a dialog's
    // form closes its dialog); any other event goes again, as it came, to its own target,
    // and a click on a button or a link does what the click would have done.
    if (event.type === 'submit' && event.target instanceof HTMLFormElement) {
      if (event.target.isConnected) event.target.requestSubmit(event.submitter ?? undefined);
    } else {
      event.target.dispatchEvent(new event.constructor(event.type, event));
    }
  }
}

function hold(event) {
  if (loaded) return;
  event.stopImmediatePropagation();
  if (event.cancelable && (event.type === 'click' || event.type === 'submit')) event.preventDefault();
  held.push(event);
  loadViews();
}

let loadAll = async () => {};

// Answers a promise that settles once the views are registered. A failed load is logged
// and the page goes on with the views it has, so nothing waits for ever.
export function loadViews() {
  loading ??= Promise.resolve()
    .then(() => loadAll())
    .catch((failure) => console.error('The views of the workspace could not be loaded.', failure))
    .finally(() => {
      loaded = true;
      handOnHeldEvents();
    });
  return loading;
}

// Runs `work` now when the views are loaded, otherwise once they are.
export function afterViewsLoad(work) {
  if (loaded) work();
  else loadViews().then(work);
}

// `load()` registers the views (it imports their modules); it runs once.
export function loadViewsOnDemand(load) {
  loadAll = load;
  for (const type of heldTypes) window.addEventListener(type, hold, true);
  for (const type of earlySigns) {
    window.addEventListener(type, () => loadViews(), { capture: true, once: true, passive: true });
  }
  holdEventsUntil(loadViews);
  setViewLoader(loadViews);
}
