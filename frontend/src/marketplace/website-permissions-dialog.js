// The task page's "Website permissions" dialog: opened from the task options of an
// installed signed task, drawn by `src/website-permissions` on every change of its
// session, keeping focus, selection, scroll position and open sections across redraws.

import { errorText } from '../bridge.js';
import { atFirstFocus, openModal, takeFirstFocus } from '../dialogs.js';
import { showNotice } from '../notice.js';
import { openTask } from '../open-task.js';
import { navigate, onControl, openTaskId, state } from '../shell.js';
import { renderWebsitePermissions, websitePermissionSession } from './website-permissions.js';

const dialogId = 'website-permissions-dialog';

function dialogElement() {
  return document.getElementById(dialogId);
}

// What a redraw must give back: the focused control, the text selection, the body's
// scroll position and which disclosures were open.
function viewMemory(dialog) {
  const active = dialog.contains(document.activeElement) ? document.activeElement : null;
  const key = active
    ? ['data-website-permissions', 'data-website-permissions-text', 'data-website-permissions-consent', 'data-import-disclosure']
        .map((name) => (active.hasAttribute(name) ? `[${name}="${CSS.escape(active.getAttribute(name))}"]` : null))
        .find(Boolean)
    : null;
  const summaryOf = active?.tagName === 'SUMMARY' ? active.parentElement?.getAttribute('data-import-disclosure') : null;
  return {
    focus: summaryOf ? `[data-import-disclosure="${CSS.escape(summaryOf)}"] > summary` : key,
    selection: active instanceof HTMLTextAreaElement ? [active.selectionStart, active.selectionEnd] : null,
    scroll: dialog.querySelector('.sheet-body')?.scrollTop ?? 0,
    open: new Map([...dialog.querySelectorAll('details[data-import-disclosure]')].map((d) => [d.dataset.importDisclosure, d.open])),
  };
}

function restore(dialog, memory) {
  for (const details of dialog.querySelectorAll('details[data-import-disclosure]')) {
    const open = memory.open.get(details.dataset.importDisclosure);
    if (open !== undefined) details.open = open;
  }
  const body = dialog.querySelector('.sheet-body');
  if (body) body.scrollTop = memory.scroll;
  const target = memory.focus ? dialog.querySelector(memory.focus) : null;
  if (target && !target.disabled) {
    target.focus();
    if (memory.selection && target instanceof HTMLTextAreaElement) target.setSelectionRange(...memory.selection);
  } else if (memory.focus) {
    dialog.querySelector('[data-website-permissions-text]:not(:disabled), [data-website-permissions="close"]:not(:disabled)')?.focus();
  }
}

// Whether the dialog shows the saved workflow being read.
let drawnLoading = false;

function draw(sessionState) {
  const dialog = dialogElement();
  if (!dialog) return;
  if (!sessionState.open) {
    drawnLoading = false;
    if (dialog.open) dialog.close();
    return;
  }
  const memory = viewMemory(dialog);
  // The saved workflow arrives after the opening gave its first focus to "Close", the one
  // control of the loading view; a person who has not moved since then gets the first focus
  // of what arrived, the field of additional websites.
  const arrived = drawnLoading && sessionState.busy !== 'loading' && atFirstFocus(dialog);
  drawnLoading = sessionState.busy === 'loading';
  dialog.innerHTML = renderWebsitePermissions(sessionState);
  restore(dialog, arrived ? { ...memory, focus: null } : memory);
  if (arrived) takeFirstFocus(dialog);
}

// Registers the dialog's listeners and the task option that opens it. `call` (command,
// args) answers the command's value or rejects with its error; `editingTaskId()` answers
// the task whose plan is being edited, or null.
export function registerWebsitePermissionsDialog(call, { editingTaskId }) {
  const session = websitePermissionSession(call, draw);

  async function rereadTask(taskId) {
    try {
      await call('get_worker', { id: taskId });
    } catch {
      showNotice('Permissions saved. Reopen the task to refresh its readiness.', 'neutral');
      return;
    }
    if (openTaskId() === taskId) navigate(state.route, state.routeOptions);
  }

  function onDialogClick(event) {
    const control = event.target instanceof Element ? event.target.closest('[data-website-permissions]') : null;
    if (!control || control.disabled) return;
    const current = session.state;
    switch (control.dataset.websitePermissions) {
      case 'close':
        session.close();
        break;
      case 'reload':
        session.open(current.taskId);
        break;
      case 'review':
        session.review();
        break;
      case 'suggest': {
        const lines = current.text.split('\n').map((line) => line.trim()).filter(Boolean);
        const added = (current.inspection?.suggestedOrigins ?? []).filter((origin) => !lines.includes(origin));
        session.edit([...lines, ...added].join('\n'));
        break;
      }
      case 'clear':
        session.edit('');
        break;
      case 'save': {
        const taskId = current.taskId;
        session.save().then((receipt) => {
          if (receipt) rereadTask(taskId);
        });
        break;
      }
      default:
    }
  }

  function install() {
    const dialog = dialogElement();
    if (!dialog) return;
    dialog.addEventListener('click', onDialogClick);
    dialog.addEventListener('input', (event) => {
      if (event.target instanceof Element && event.target.matches('[data-website-permissions-text]')) {
        session.edit(event.target.value);
      }
    });
    dialog.addEventListener('change', (event) => {
      if (event.target instanceof Element && event.target.matches('[data-website-permissions-consent]')) {
        session.accept(event.target.checked);
      }
    });
    dialog.addEventListener('cancel', (event) => {
      if (session.state.busy === 'saving') event.preventDefault();
    });
    dialog.addEventListener('close', () => {
      if (session.state.open) session.close();
    });
  }

  onControl('data-website-permissions-open', (control) => {
    const taskId = control.dataset.websitePermissionsOpen;
    if (editingTaskId() === taskId || openTask.detail?.hasSavedPlanDraft) {
      showNotice('Apply or discard the open plan draft before reviewing website permissions.', 'error');
      return;
    }
    const dialog = dialogElement();
    if (!dialog) return;
    control.closest('details')?.removeAttribute('open');
    session.open(taskId).catch((failure) => showNotice(errorText(failure), 'error'));
    openModal(dialog, control.closest('details')?.querySelector('summary') ?? control);
  });

  install();
}
