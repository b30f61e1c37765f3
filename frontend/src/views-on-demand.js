// Loading the views a page does not show at start. They load once the first view is drawn
// and the page is idle, so the first click costs what every later one does. A click that
// still comes before them waits: until they are loaded, the clicks, submissions and edits
// of the page are held and then handed on as they came, the system's events wait likewise
// (bridge.js), and a navigation to a view not yet registered waits (shell.js). The loading
// also starts at the first of these or at the user's first move, wheel turn or key press,
// whichever comes first.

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

// The longest the page waits for an idle moment before it loads the views all the same.
const idleWaitLimitMs = 1000;

// Loads the views at the page's first idle moment after the first view is drawn: the
// engine's idle callback where it has one, otherwise a timer once the next frame is painted.
export function loadViewsWhenIdle() {
  if (loading) return;
  if (typeof window.requestIdleCallback === 'function') {
    window.requestIdleCallback(() => loadViews(), { timeout: idleWaitLimitMs });
    return;
  }
  requestAnimationFrame(() => setTimeout(() => loadViews(), 0));
}
