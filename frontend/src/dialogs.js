// The one way a dialog opens, stacks, takes Escape and gives focus back, the sheet
// element a view draws its dialog into, and the confirmation built on it.

import { focusKey } from './focus-key.js';

const initialFocusDelay = 30;
const nativeShowModal = HTMLDialogElement.prototype.showModal;

// The dialogs opened through openModal and not yet closed, in opening order.
const openDialogs = [];
const watched = new WeakSet();
let currentRevision = () => 0;

// The element that gets the first focus of a dialog that names none of its own.
const declaredInitialFocus = {
  'confirm-dialog': '[data-confirm-cancel]',
  'worker-editor': '[data-editor-name]',
  'ai-provider-editor': '[name="apiKey"]',
  'update-detail-dialog': '[data-update-close]',
  'message-send-review': '[data-review-cancel]',
  'marketing-review-dialog': '.sheet-foot .btn-primary',
  'library-adoption-dialog': '[data-adoption-cancel]',
};

const controls = 'button, input, select, textarea, summary, a[href]';

// The first control of `dialog` a person can use: where a dialog that names no first focus
// of its own starts, so the focus is never left on the page's body or the dialog's box.
function firstControl(dialog) {
  return [...dialog.querySelectorAll(controls)].find((control) => !control.disabled && control.checkVisibility()) ?? null;
}

// Where `dialog` puts the focus first: its `data-initial-focus` element, else its declared
// target, else its first control.
export function initialFocusOf(dialog) {
  const declared = declaredInitialFocus[dialog.id];
  return (
    dialog.querySelector('[data-initial-focus]') ?? (declared ? dialog.querySelector(declared) : null) ?? firstControl(dialog)
  );
}

function pageRegion() {
  return document.getElementById('page');
}

function hideFromUse(dialog) {
  dialog.inert = true;
  dialog.setAttribute('aria-hidden', 'true');
}

function makeUsable(dialog) {
  dialog.inert = false;
  dialog.removeAttribute('aria-hidden');
}

function isOpenModal(dialog) {
  return dialog.open && dialog.matches(':modal');
}

// The opener of a closing dialog as the page now stands. A view drawn anew while the dialog
// was open (its run moved on, an event asked for it) replaced the opener: the control drawn
// in its place is known by its id and data attributes, and the disclosures the redraw closed
// around it open again so that it can take the focus. Null when no one control matches.
function openerNow(record) {
  const opener = record.opener;
  if (opener === null || opener.isConnected) return opener;
  if (!record.openerKey) return null;
  const matches = document.querySelectorAll(record.openerKey);
  if (matches.length !== 1) return null;
  const [found] = matches;
  for (let details = found.parentElement?.closest('details'); details; details = details.parentElement?.closest('details')) {
    if (!details.querySelector(':scope > summary')?.contains(found)) details.open = true;
  }
  return found;
}

// The topmost dialog still open. A dialog closed in the same turn as the one below it is
// still listed until its own close event runs, and it is no longer above anything.
function topOpenRecord() {
  return openDialogs.findLast((record) => record.dialog.open);
}

function onDialogClose(event) {
  const dialog = event.currentTarget;
  // A close event queued before the dialog opened again belongs to the earlier opening.
  if (dialog.open) return;
  const index = openDialogs.findLastIndex((record) => record.dialog === dialog);
  if (index < 0) return;
  const [record] = openDialogs.splice(index, 1);
  clearTimeout(record.focusTimer);
  hideFromUse(dialog);

  const top = topOpenRecord();
  if (top) makeUsable(top.dialog);

  // The close event runs a task after the dialog closed, and the browser may already have
  // given focus back to the element focused before the opening. A control the person has
  // focused in between is where they are now: it keeps the focus.
  const now = document.activeElement;
  if (now && now !== document.body && now !== record.focusedBefore && !dialog.contains(now)) return;

  const opener = openerNow(record);
  const openerReachable = opener !== null && (!top || top.dialog.contains(opener));
  if (openerReachable && record.revision === currentRevision()) {
    opener.focus();
  } else {
    pageRegion()?.focus();
  }
}

function watch(dialog) {
  if (watched.has(dialog)) return;
  watched.add(dialog);
  dialog.addEventListener('close', onDialogClose);
}

// The sheet dialog `id` of the document, made and appended to the body on first use,
// named by its element `labelledBy`; `className` is set only when it is made.
export function sheetDialog(id, labelledBy, className = 'sheet') {
  let dialog = document.getElementById(id);
  if (dialog) return dialog;
  dialog = document.createElement('dialog');
  dialog.id = id;
  dialog.className = className;
  dialog.setAttribute('aria-labelledby', labelledBy);
  document.body.append(dialog);
  return dialog;
}

// Opens `dialog` as a modal on top of any open one. The opener is `opener`, else the
// focused element (never the body); focus returns to it (or to the control a redraw put in
// its place) on close while the navigation revision is unchanged. After 30 ms the dialog's first focus goes to
// `initialFocus`, else its `data-initial-focus` element, else its declared target, else
// its first control.
export function openModal(dialog, opener, initialFocus) {
  if (!(dialog instanceof HTMLDialogElement) || isOpenModal(dialog)) return;
  watch(dialog);
  const active = document.activeElement;
  const openerElement =
    opener instanceof Element ? opener : active && active !== document.body ? active : null;

  const top = openDialogs.at(-1);
  if (top) {
    clearTimeout(top.focusTimer);
    top.focusTimer = 0;
  }
  for (const other of document.querySelectorAll('dialog')) hideFromUse(other);
  makeUsable(dialog);
  if (dialog.open) dialog.close();
  for (let i = openDialogs.length - 1; i >= 0; i -= 1) {
    if (openDialogs[i].dialog === dialog) openDialogs.splice(i, 1);
  }
  nativeShowModal.call(dialog);

  const record = {
    dialog,
    opener: openerElement,
    openerKey: focusKey(openerElement, /^(id|data-.+)$/),
    focusedBefore: active,
    revision: currentRevision(),
    focusTimer: 0,
    // The target the opening named, what the opening itself focused, then the first focus
    // the dialog was given.
    initialFocus: initialFocus ?? null,
    focusedAtOpen: null,
    firstFocus: null,
  };
  openDialogs.push(record);
  // A person who has already moved to a control of the dialog keeps their place: the
  // initial focus is only for a dialog nobody has touched yet.
  record.focusedAtOpen = document.activeElement;
  record.focusTimer = setTimeout(() => {
    record.focusTimer = 0;
    if (openDialogs.at(-1) !== record || !dialog.open) return;
    const now = document.activeElement;
    if (now !== record.focusedAtOpen && now !== document.body && dialog.contains(now)) return;
    record.firstFocus = initialFocus ?? initialFocusOf(dialog);
    record.firstFocus?.focus();
  }, initialFocusDelay);
}

// Whether the person is where the opening of `dialog` left them: on the control the opening
// focused or the first focus it then gave, or on no control of the dialog (its markup had
// none yet). False while another dialog stands above this one. A dialog that draws content
// it read after opening asks this before the new markup replaces the old, and then calls
// `takeFirstFocus`: so its first focus does not depend on whether the content came before
// or after the 30 ms.
export function atFirstFocus(dialog) {
  const record = openDialogs.at(-1);
  if (!record || record.dialog !== dialog || !dialog.open) return false;
  const now = document.activeElement;
  const given = record.focusTimer ? record.focusedAtOpen : record.firstFocus;
  if (given !== null && now === given) return true;
  return now === null || now === document.body || now === dialog || !dialog.contains(now);
}

// Gives `dialog` now the first focus its rule names in its markup as it stands (the target
// its opening named while that is still there, else its `data-initial-focus` element, else
// its declared target, else its first control), in place of the one the opening would give
// it later.
export function takeFirstFocus(dialog) {
  const record = openDialogs.at(-1);
  if (!record || record.dialog !== dialog) return;
  clearTimeout(record.focusTimer);
  record.focusTimer = 0;
  record.firstFocus = record.initialFocus?.isConnected && dialog.contains(record.initialFocus) ? record.initialFocus : initialFocusOf(dialog);
  record.firstFocus?.focus();
}

// Escape closes only the topmost dialog, and only when its cancel event is not
// prevented. It is caught before any field sees it, so no field handler acts on it, and
// the values entered stay as they are.
function onEscape(event) {
  if (event.key !== 'Escape') return;
  const top = topOpenRecord();
  if (!top) return;
  event.preventDefault();
  event.stopPropagation();
  if (top.dialog.dispatchEvent(new Event('cancel', { cancelable: true }))) top.dialog.close();
}

let pendingConfirmation = null;

function settleConfirmation(confirmed) {
  const resolve = pendingConfirmation;
  pendingConfirmation = null;
  resolve?.(confirmed);
}

function confirmElement(dialog, name) {
  return dialog.querySelector(`[data-confirm-${name}]`);
}

// Asks for a confirmation in `confirm-dialog`; its `changes`, under `changesLabel`, open
// at once with `showChanges`. Resolves true only when the confirm button is pressed; any other close, or another confirmation opened first, resolves
// false.
export function confirmDialog({
  eyebrow = 'Please confirm',
  title = 'Are you sure?',
  body = '',
  changes = [],
  showChanges = false,
  changesLabel = 'Action changes',
  confirmLabel = 'Confirm',
  tone = 'primary',
  opener,
} = {}) {
  const dialog = document.getElementById('confirm-dialog');
  settleConfirmation(false);
  confirmElement(dialog, 'eyebrow').textContent = eyebrow;
  confirmElement(dialog, 'title').textContent = title;
  confirmElement(dialog, 'body').textContent = body;
  const changeList = confirmElement(dialog, 'change-list');
  changeList.replaceChildren(
    ...changes.map((change) => {
      const item = document.createElement('li');
      item.textContent = String(change);
      return item;
    }),
  );
  const disclosure = confirmElement(dialog, 'changes');
  disclosure.hidden = changes.length === 0;
  disclosure.open = showChanges;
  disclosure.querySelector('summary').textContent = changesLabel;
  const accept = confirmElement(dialog, 'accept');
  accept.textContent = confirmLabel;
  accept.className = `btn btn-${tone}`;
  return new Promise((resolve) => {
    pendingConfirmation = resolve;
    openModal(dialog, opener);
  });
}

function onConfirmClick(event) {
  const dialog = event.currentTarget;
  const button = event.target instanceof Element ? event.target.closest('button') : null;
  if (!button) return;
  if (button.matches('[data-confirm-accept]')) {
    settleConfirmation(true);
    dialog.close();
  } else if (button.matches('[data-confirm-cancel]')) {
    settleConfirmation(false);
    dialog.close();
  }
}

// Puts every dialog of the page under the contract: all start inert, the native modal
// opening goes through openModal, Escape is handled here. `revision` answers the page's
// navigation revision. Call once, at load.
export function installDialogs({ revision }) {
  currentRevision = revision;
  HTMLDialogElement.prototype.showModal = function showModal() {
    openModal(this);
  };
  for (const dialog of document.querySelectorAll('dialog')) {
    hideFromUse(dialog);
    watch(dialog);
  }
  window.addEventListener('keydown', onEscape, true);
  const confirm = document.getElementById('confirm-dialog');
  confirm?.addEventListener('click', onConfirmClick);
  confirm?.addEventListener('close', () => {
    // A close queued before a newer confirmation reopened the dialog is not its answer.
    if (!confirm.open) settleConfirmation(false);
  });
}
