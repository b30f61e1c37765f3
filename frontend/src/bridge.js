// The page's only road to the system: commands go out through the desktop shell's
// message handler, events come back through the dispatch function the shell evaluates.
// Nothing else in the page knows how the shell carries them.

const notInDesktopText = 'Tovik must be opened through the desktop application.';

function shellChannel() {
  return window.webkit?.messageHandlers?.tovik ?? null;
}

// Runs one command. Resolves with the command's JSON answer; rejects with the command's
// error value (its text, for every command of the system) so the caller can show the
// system's sentence unchanged. No retry, queue or time-out: a lost answer is the
// caller's to resolve.
export async function call(command, args = {}) {
  const channel = shellChannel();
  if (!channel) throw new Error(notInDesktopText);
  // The shell answers with the JSON text of its envelope, so that an answer written in
  // its record's field order keeps that order here.
  const reply = JSON.parse(await channel.postMessage({ cmd: command, args }));
  if (reply !== null && typeof reply === 'object' && Object.hasOwn(reply, 'error')) {
    throw reply.error;
  }
  return reply?.ok ?? null;
}

// What a failed call says, as plain text: the error's message, or the rejected value
// itself when it is text.
export function errorText(failure) {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  if (failure === undefined) return '';
  return JSON.stringify(failure);
}

const listeners = new Map();

// Whether the shell delivers events to this page at all.
export function eventsAvailable() {
  return shellChannel() !== null;
}

// Registers `handler` for the system's event `name`; answers a function that removes it.
// Outside the desktop shell nothing is ever delivered.
export function listen(name, handler) {
  if (!eventsAvailable()) return () => {};
  let handlers = listeners.get(name);
  if (!handlers) {
    handlers = new Set();
    listeners.set(name, handlers);
  }
  handlers.add(handler);
  return () => handlers.delete(handler);
}

// While the page is still loading the views that listen for them, events wait and are
// delivered in the order they came once `ready()` settles.
let waitForListeners = null;
const waitingEvents = [];

export function holdEventsUntil(ready) {
  waitForListeners = ready;
}

function dispatchEvent(name, payload) {
  if (waitForListeners) {
    waitingEvents.push([name, payload]);
    if (waitingEvents.length === 1) {
      Promise.resolve(waitForListeners()).finally(() => {
        waitForListeners = null;
        for (const [waitingName, waitingPayload] of waitingEvents.splice(0)) deliverEvent(waitingName, waitingPayload);
      });
    }
    return;
  }
  deliverEvent(name, payload);
}

function deliverEvent(name, payload) {
  for (const handler of [...(listeners.get(name) ?? [])]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`The handler of ${name} failed`, error);
    }
  }
}

// What must reach the system before the window closes. The window's close destroys the
// page together with its road to the system, so the shell first asks the page to finish
// this work and waits for it, for a few seconds at most.
const closingWork = new Set();

// Registers `work`, a function whose promise settles once its part is done, to run when the
// window closes; answers a function that removes it. Outside the desktop shell it never runs.
export function whenClosing(work) {
  if (!eventsAvailable()) return () => {};
  closingWork.add(work);
  return () => closingWork.delete(work);
}

async function finishClosing() {
  await Promise.allSettled([...closingWork].map(async (work) => work()));
}

if (eventsAvailable()) {
  Object.defineProperty(window, '__tovikDispatchEvent', {
    value: dispatchEvent,
    configurable: false,
    enumerable: false,
    writable: false,
  });
  Object.defineProperty(window, '__tovikFinishClosing', {
    value: finishClosing,
    configurable: false,
    enumerable: false,
    writable: false,
  });
}
