// The task page's "Reusable versions" dialog: opened from the task options, drawn by
// `src/task-callable` on every change of its session.

import { openModal } from './dialogs.js';
import { onControl } from './shell.js';
import { renderTaskCallable, taskCallableSession } from './task-callable.js';

const dialogId = 'task-callable-dialog';

function dialogElement() {
  return document.getElementById(dialogId);
}

function draw(sessionState) {
  const dialog = dialogElement();
  if (!dialog) return;
  if (!sessionState.open) {
    if (dialog.open) dialog.close();
    return;
  }
  const focused = dialog.contains(document.activeElement) ? document.activeElement : null;
  const key = focused?.dataset.taskCallable
    ? `[data-task-callable="${focused.dataset.taskCallable}"]`
    : focused?.matches('[data-task-callable-choice]')
      ? `[data-task-callable-choice="${focused.dataset.taskCallableChoice}"][value="${CSS.escape(focused.value)}"]`
      : null;
  dialog.innerHTML = renderTaskCallable(sessionState);
  const target = key ? dialog.querySelector(key) : null;
  if (target && !target.disabled) target.focus();
  else if (key) dialog.querySelector('[data-task-callable]:not(:disabled)')?.focus();
}

// Registers the dialog's listeners and the task option that opens it. `call` (command,
// args) answers the command's value or rejects with its error.
export function registerTaskCallableDialog(call) {
  const session = taskCallableSession(call, draw);
  const dialog = dialogElement();
  if (!dialog) return;
  dialog.addEventListener('click', (event) => {
    const control = event.target instanceof Element ? event.target.closest('[data-task-callable]') : null;
    if (!control || control.disabled) return;
    const action = control.dataset.taskCallable;
    if (action === 'close') session.close();
    else if (action === 'preview') session.preview();
    else if (action === 'publish') session.publish();
  });
  dialog.addEventListener('change', (event) => {
    const box = event.target instanceof Element ? event.target.closest('[data-task-callable-choice]') : null;
    if (box) session.toggle(box.dataset.taskCallableChoice, box.value, box.checked);
  });
  dialog.addEventListener('cancel', (event) => {
    if (session.state.busy === 'publishing') event.preventDefault();
  });
  dialog.addEventListener('close', () => {
    if (session.state.open) session.close();
  });
  onControl('data-task-callable-open', (control) => {
    control.closest('details')?.removeAttribute('open');
    session.open(control.dataset.taskCallableOpen);
    openModal(dialog, control.closest('details')?.querySelector('summary') ?? control);
  });
}
