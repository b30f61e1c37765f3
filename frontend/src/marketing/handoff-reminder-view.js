// The handoff dialog: one reminder as `src/handoff-reminders` draws it, with copying the
// approved text, downloading the ZIP, marking the handoff finished and editing the
// reminder. A retried edit keeps its request id, so a change whose answer was lost is
// answered from the journal instead of being made twice. The page passes `call`.

import { openModal } from '../dialogs.js';
import { escapeHtml, formatDate } from '../format.js';
import { handoffView, reminderEdit } from './handoff-reminders.js';

const dialogId = 'handoff-dialog';

function localDateTimeValue(ms) {
  const at = new Date(Number(ms));
  const pad = (n) => String(n).padStart(2, '0');
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}T${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

function dialogElement() {
  let dialog = document.getElementById(dialogId);
  if (!dialog) {
    dialog = document.createElement('dialog');
    dialog.id = dialogId;
    dialog.className = 'sheet';
    dialog.setAttribute('aria-labelledby', 'handoff-title');
    document.body.append(dialog);
  }
  return dialog;
}

function failureText(failure) {
  if (typeof failure === 'string') return failure;
  return failure?.message || String(failure ?? 'Something went wrong.');
}

function newRequestId() {
  return globalThis.crypto?.randomUUID?.() ?? `handoff-${Date.now()}-${Math.random().toString(36).slice(2, 12)}`;
}

// Opens the reminder `id`. `hooks`: `notify(text, tone)`, `openTask(workerId)`,
// `viewAsset(artifactId, versionId)`, `changed()` after any change, `now()` for tests.
export async function openHandoffReminder(call, id, hooks = {}) {
  const dialog = dialogElement();
  const notify = hooks.notify ?? (() => {});
  const now = hooks.now ?? (() => Date.now());
  let detail = null;
  let busy = false;
  let lastEdit = null; // { key, requestId }: the id is kept while the same edit is retried

  function draw(message = '', tone = 'neutral') {
    const view = handoffView(detail, { escapeHtml, formatDate, localDateTimeValue }, now());
    const actions = [];
    if (view.deliver) {
      actions.push('<button type="button" class="btn btn-secondary" data-handoff-action="copy">Copy text</button>');
      actions.push('<button type="button" class="btn btn-secondary" data-handoff-action="download">Download ZIP</button>');
    }
    if (view.finish) actions.push('<button type="button" class="btn btn-primary" data-handoff-action="finish">Mark finished</button>');
    actions.push('<button type="button" class="btn btn-secondary" data-handoff-action="close">Close</button>');
    dialog.innerHTML = `<div class="sheet-head"><p class="eyebrow">Handoff reminder</p><h2 class="sheet-title" id="handoff-title">${escapeHtml(
      view.title,
    )}</h2></div>
<div class="sheet-body">${view.body}<p class="section-note" role="status" data-handoff-status data-tone="${tone}">${escapeHtml(
      message,
    )}</p></div>
<div class="sheet-foot">${actions.join('')}</div>`;
    for (const button of dialog.querySelectorAll('button')) button.disabled = busy && button.dataset.handoffAction !== 'close';
  }

  async function load(reminderId) {
    detail = await call('marketing_handoff_details', { id: reminderId });
    lastEdit = null;
  }

  async function work(pending, task) {
    if (busy) return;
    busy = true;
    draw(pending);
    try {
      const done = await task();
      busy = false;
      draw(done ?? '', 'success');
    } catch (failure) {
      busy = false;
      draw(failureText(failure), 'error');
    }
  }

  async function edit(action) {
    const input = dialog.querySelector('[data-handoff-time]');
    const change = reminderEdit(detail, action, input ? new Date(input.value) : null);
    if (change.error) {
      draw(change.error, 'error');
      return;
    }
    const key = JSON.stringify(change);
    if (!lastEdit || lastEdit.key !== key) lastEdit = { key, requestId: newRequestId() };
    await work('Saving reminder…', async () => {
      const result = await call('change_marketing_handoff', { input: { id: detail.id, requestId: lastEdit.requestId, edit: change } });
      await load(result);
      hooks.changed?.();
      return 'Reminder saved.';
    });
  }

  const actions = {
    close: () => dialog.close(),
    copy: () =>
      work('Copying…', async () => {
        const handoff = await call('get_marketing_handoff', { id: detail.id });
        await navigator.clipboard.writeText(handoff.content);
        notify('Approved text copied.');
        return 'Approved text copied.';
      }),
    download: () =>
      work('Preparing your ZIP…', async () => {
        const saved = await call('export_marketing_handoff', { source: { kind: 'handoff', id: detail.id } });
        const text = `Saved ${saved.fileName} to Downloads.`;
        notify(text);
        return text;
      }),
    finish: () =>
      work('Saving…', async () => {
        await call('finish_marketing_handoff', { id: detail.id });
        await load(detail.id);
        hooks.changed?.();
        notify('Handoff finished. No external publication is claimed.');
        return 'Handoff finished. No external publication is claimed.';
      }),
    move: () => edit('move'),
    replace: () => edit('replace'),
    cancel: () => edit('cancel'),
    'open-task': () => hooks.openTask?.(detail.workerId),
    'open-replacement': () => work('Opening…', async () => load(detail.replacementId)),
    'view-asset': (button) => hooks.viewAsset?.(button.dataset.artifactId, button.dataset.versionId),
  };

  dialog.onclick = (event) => {
    const button = event.target.closest('[data-handoff-action]');
    if (!button || button.disabled || !dialog.contains(button)) return;
    actions[button.dataset.handoffAction]?.(button);
  };

  try {
    await load(id);
  } catch (failure) {
    detail = { id, status: 'unavailable' };
    draw(failureText(failure), 'error');
    openModal(dialog);
    return dialog;
  }
  draw();
  openModal(dialog);
  return dialog;
}
