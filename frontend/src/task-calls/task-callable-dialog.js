// The task page's "Reusable versions" dialog (`task-callable-dialog`): opened from the task
// options, it holds the interface draft being prepared, follows the dialog's controls and
// draws `renderReusableVersions` after every change of the draft or of its session,
// keeping focus, scroll position and open sections across redraws.

import { errorText } from '../bridge.js';
import { confirmDialog, openModal } from '../dialogs.js';
import { focusKey } from '../focus-key.js';
import { onControl } from '../shell.js';
import { taskCallableSession } from './task-callable-session.js';
import {
  callableFormEdit,
  callableInterfaceDraft,
  encodeCallablePreview,
  encodeCallablePublish,
  renderReusableVersions,
  selectCallableVersion,
  updateCallableDraft,
} from './task-callables.js';

const dialogId = 'task-callable-dialog';
// The attributes that find a control of the dialog again after a redraw.
const keyAttributes = /^data-(callable-|task-callable$|version-pin$)/;

// Where focus goes when a list control of a default value is gone or disabled after a
// redraw: the list's "Add item" once its last entry is removed, else its last "Remove item"
// once it is full, so that the keyboard stays in the list being edited.
function listFallbacks(element) {
  const action = element?.dataset.callableAction;
  if (action !== 'add-value' && action !== 'remove-value') return [];
  const path = `[data-callable-path="${CSS.escape(element.dataset.callablePath)}"]`;
  return [`[data-callable-action="add-value"]${path}`, `[data-callable-action="remove-value"]${path}`];
}

// The dialog controller for `dialog`. `invoke` (command, args) answers the command's value
// or rejects with its error; `confirm` asks a question and resolves true on its confirm
// button (the page's confirmation dialog by default).
export function taskCallableDialog(invoke, dialog, { confirm = confirmDialog } = {}) {
  let draft = null;
  let baseline = null;
  let localError = null;
  let drawTimer = 0;
  const session = taskCallableSession(invoke, () => scheduleDraw());

  const draftChanged = () => draft !== null && JSON.stringify(draft) !== baseline;

  function setDraft(next, { fresh = false } = {}) {
    draft = next;
    if (fresh) baseline = next === null ? null : JSON.stringify(next);
    localError = null;
    // The review and consent were of the draft before this one.
    session.edit(null);
  }

  function draw() {
    drawTimer = 0;
    const state = session.state;
    if (!state.open) {
      if (dialog.open) dialog.close();
      return;
    }
    const active = dialog.contains(document.activeElement) ? document.activeElement : null;
    const key = focusKey(active, keyAttributes);
    const fallbackKeys = listFallbacks(active);
    const scroll = dialog.querySelector('[data-callable-body]')?.scrollTop ?? 0;
    dialog.innerHTML = renderReusableVersions(state.inspection, {
      draft: state.inspection ? draft : null,
      preview: state.preview,
      selectedVersion: state.selectedVersion,
      accepted: state.accepted,
      saved: state.saved,
      busy: state.busy,
      error: localError ?? state.error,
    });
    const body = dialog.querySelector('[data-callable-body]');
    if (body) body.scrollTop = scroll;
    if (!key) return;
    const enabled = (selector) => [...dialog.querySelectorAll(`${selector}:not(:disabled)`)];
    const target =
      enabled(key)[0] ?? fallbackKeys.map((selector) => enabled(selector).at(-1)).find(Boolean) ?? enabled('[data-task-callable="close"]')[0];
    target?.focus({ preventScroll: true });
  }

  // Draws after the event that caused the change has finished, so that a field left with
  // Tab has already passed focus to the next one, which the redraw then finds again.
  function scheduleDraw() {
    if (!drawTimer) drawTimer = setTimeout(draw, 0);
  }

  // Whether the draft may go: unchanged, or the person confirmed dropping its edits.
  async function mayDiscard(confirmLabel, opener) {
    if (!draftChanged()) return true;
    return confirm({
      title: 'Discard the reusable interface draft?',
      body: 'Your edits to the inputs, outputs and website permissions have not been saved.',
      confirmLabel,
      tone: 'danger',
      opener,
    });
  }

  async function leave(opener) {
    if (session.state.busy === 'publishing') return;
    if (!(await mayDiscard('Discard draft', opener))) return;
    draft = null;
    session.close();
  }

  async function reload(opener) {
    if (!(await mayDiscard('Discard and reload', opener))) return;
    setDraft(null, { fresh: true });
    await session.open(session.state.taskId);
  }

  async function useVersion(opener) {
    const selected = session.state.selectedVersion;
    if (!selected) return;
    if (draftChanged()) {
      const replace = await confirm({
        title: 'Replace the interface draft?',
        body: 'The new draft will use the inputs and outputs from the saved version you selected.',
        confirmLabel: 'Replace draft',
        opener,
      });
      if (!replace) return;
    }
    const next = callableInterfaceDraft(session.state.inspection, { interface: selected.snapshot.interface, permissions: selected.snapshot.permissions });
    setDraft(next, { fresh: true });
    session.clearSelection();
  }

  async function review() {
    try {
      const input = encodeCallablePreview(session.state.inspection, draft);
      session.edit({ interface: input.interface, permissions: input.permissions });
    } catch (failure) {
      localError = errorText(failure);
      scheduleDraw();
      return;
    }
    localError = null;
    await session.review();
  }

  async function publish() {
    try {
      encodeCallablePublish(session.state.preview, session.state.inspection, draft);
    } catch (failure) {
      localError = errorText(failure);
      session.edit(null);
      return;
    }
    const saved = await session.publish();
    // The saved interface becomes the new starting point: further edits are a new version.
    if (saved) baseline = JSON.stringify(draft);
  }

  function view(control) {
    try {
      const version = selectCallableVersion(session.state.inspection?.versions, JSON.parse(control.dataset.versionPin));
      session.view(version.pin);
    } catch (failure) {
      localError = errorText(failure);
      scheduleDraw();
    }
  }

  function applyEdit(element) {
    const edit = callableFormEdit(element);
    if (!edit || !draft) return;
    try {
      setDraft(updateCallableDraft(draft, edit, session.state.inspection));
    } catch (failure) {
      localError = errorText(failure);
      scheduleDraw();
    }
  }

  dialog.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const control = target?.closest('button[data-task-callable]');
    if (control && !control.disabled) {
      const action = control.dataset.taskCallable;
      if (action === 'close') leave(control);
      else if (action === 'prepare') {
        session.clearSelection();
        if (!draft) setDraft(callableInterfaceDraft(session.state.inspection, null), { fresh: true });
      } else if (action === 'review') review();
      else if (action === 'publish') publish();
      else if (action === 'view') view(control);
      else if (action === 'use-version') useVersion(control);
      else if (action === 'reload') reload(control);
      return;
    }
    const button = target?.closest('button[data-callable-action]');
    if (button && !button.disabled) applyEdit(button);
  });
  dialog.addEventListener('change', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    if (target.matches('[data-task-callable="accept"]')) session.accept(target.checked);
    else if (target.matches('[data-callable-action]')) applyEdit(target);
  });
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    leave(null);
  });
  dialog.addEventListener('close', () => {
    if (session.state.open) {
      draft = null;
      session.close();
    }
  });

  return {
    session,
    get draft() {
      return draft;
    },
    open(taskId, opener) {
      draft = null;
      baseline = null;
      localError = null;
      const opened = session.open(taskId);
      openModal(dialog, opener);
      return opened;
    },
  };
}

// Registers the dialog and the task option that opens it.
export function registerTaskCallableDialog(call) {
  const dialog = document.getElementById(dialogId);
  if (!dialog) return;
  const controller = taskCallableDialog(call, dialog);
  onControl('data-task-callable-open', (control) => {
    const menu = control.closest('details');
    menu?.removeAttribute('open');
    controller.open(control.dataset.taskCallableOpen, menu?.querySelector('summary') ?? control);
  });
}
