// The detail sheet of a seller message draft, in the feed's one sheet
// (`update-detail-dialog`), with the sheet's frame that the creative sheet shares, and
// the send review of a message (`message-send-review`): nothing is sent; the reviewed
// text goes to the clipboard.

import { errorText } from '../bridge.js';
import { openModal } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { showNotice } from '../notice.js';
import { renderStructuredText, safeWebUrl } from '../text.js';
import {
  canReviewAndCopy,
  currentVersion,
  messageContext,
  messageTitle,
  noMessageText,
} from './draft-entries.js';
import { openDraftEditor, openReviseDialog } from './message-draft-editor.js';
import { detailHead } from './detail-head.js';
import { detailDialog, forgetShownResult } from './result-detail.js';

// The draft the sheet shows, what runs after its archive or restore, and the command
// function of the view that opened it.
let shownDraft = null;
let afterDraftChange = async () => {};
let draftCall = null;

export function technicalDetails(summary) {
  return `<details class="disclose" data-technical-details><summary>Technical details</summary>
  <pre class="disclose-body">${escapeHtml(JSON.stringify(summary, null, 2))}</pre></details>`;
}

// The sheet's frame: task, title and status, the body, the context line, the error line
// and the buttons by kind beside "Close". `body` and `buttons` are markup, the rest text.
export function detailSheet({ workerId = null, task, title, status, body, context, link, extra = '', buttons }) {
  return `${detailHead({ workerId, task, title, status })}
  <div class="sheet-body">
    <div class="update-body" data-update-body>${body}</div>
    <p class="section-note" data-update-context>${escapeHtml(context)}</p>
    ${extra}
    ${link ? `<a class="btn btn-secondary" href="${escapeHtml(link)}" target="_blank" rel="noopener noreferrer" data-open-original data-outside-link>Open the original</a>` : ''}
    <p class="form-error" role="alert" data-update-error hidden></p>
  </div>
  <div class="sheet-foot">${buttons}
    <button type="button" class="btn btn-secondary" data-update-close>Close</button></div>`;
}

export function showDetailError(text) {
  const error = detailDialog().querySelector('[data-update-error]');
  if (!error) return;
  error.textContent = text;
  error.hidden = false;
}

// The sheet no longer shows a draft, so its message controls do nothing.
export function forgetShownDraft() {
  shownDraft = null;
}

// Opens the sheet of a message draft entry; `onChange` runs after an archive or restore.
// `call` (command, args) answers the command's value or rejects with its error.
export function openMessageDetail(call, entry, { opener, onChange } = {}) {
  forgetShownResult();
  const draft = entry.raw;
  shownDraft = draft;
  draftCall = call;
  afterDraftChange = onChange ?? (async () => {});
  const version = currentVersion(draft);
  const buttons = draft.dismissed
    ? '<button type="button" class="btn btn-primary" data-message-restore>Restore</button>'
    : `<details class="options-menu" data-message-more>
  <summary class="btn btn-secondary">More</summary>
  <div class="menu-list" role="menu">
    <button type="button" role="menuitem" data-message-revise>Ask Tovik to revise</button>
    <button type="button" role="menuitem" data-message-archive>Archive</button></div></details>
  <button type="button" class="btn btn-secondary" data-message-edit>Edit</button>
  <button type="button" class="btn btn-primary" data-message-review${canReviewAndCopy(draft) ? '' : ' disabled'}>Review and copy</button>`;
  const dialog = detailDialog();
  dialog.innerHTML = detailSheet({
    workerId: entry.taskKey,
    task: entry.task,
    title: messageTitle(draft),
    status: entry.status,
    body: renderStructuredText(version ? version.messageBody : noMessageText),
    context: messageContext(draft),
    link: safeWebUrl(draft.listingUrl),
    extra: technicalDetails({
      grounding: draft.groundingStatus,
      sources: version?.sourceRefs ?? [],
      versions: Array.isArray(draft.versions) ? draft.versions.length : 0,
    }),
    buttons,
  });
  watchMessageControls(dialog);
  openModal(dialog, opener);
}

async function dismissDraft(dismissed) {
  try {
    await draftCall('dismiss_message_draft', { id: shownDraft.id, dismissed });
  } catch (failure) {
    showDetailError(errorText(failure));
    return;
  }
  detailDialog().close();
  showNotice(dismissed ? 'Archived.' : 'Restored.');
  await afterDraftChange();
}

function sendReviewDialog() {
  let dialog = document.getElementById('message-send-review');
  if (dialog) return dialog;
  dialog = document.createElement('dialog');
  dialog.id = 'message-send-review';
  dialog.className = 'sheet';
  dialog.setAttribute('aria-labelledby', 'message-send-review-title');
  dialog.addEventListener('click', onSendReviewClick);
  document.body.append(dialog);
  return dialog;
}

// The draft under review and the command function of the view that opened the review.
let reviewedDraft = null;
let reviewCall = null;

// The review before copying: the current version's text; nothing is sent. `call`
// (command, args) answers the command's value or rejects with its error.
export function openSendReview(call, draft, opener) {
  reviewedDraft = draft;
  reviewCall = call;
  const version = currentVersion(draft);
  const dialog = sendReviewDialog();
  dialog.innerHTML = `<div class="sheet-head">
    <p class="eyebrow">Nothing is sent automatically</p>
    <h2 class="sheet-title" id="message-send-review-title">Seller message</h2>
  </div>
  <div class="sheet-body">
    <p class="section-note" data-review-listing>${escapeHtml(messageTitle(draft))}</p>
    ${version ? `<div class="update-body" data-review-body>${renderStructuredText(version.messageBody)}</div>` : '<p data-review-body>The reviewed message is unavailable.</p>'}
    <p class="form-error" role="alert" data-review-error hidden></p>
  </div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-review-cancel>Cancel</button>
    <button type="button" class="btn btn-primary" data-review-copy${version ? '' : ' disabled'}>Copy reviewed message</button>
  </div>`;
  openModal(dialog, opener);
}

async function copyReviewed() {
  const dialog = sendReviewDialog();
  const error = dialog.querySelector('[data-review-error]');
  const button = dialog.querySelector('[data-review-copy]');
  button.disabled = true;
  try {
    const answer = await reviewCall('request_message_send', { id: reviewedDraft.id, userInitiated: true });
    if (answer?.mode === 'copy_required') await navigator.clipboard.writeText(answer.messageBody);
    dialog.close();
    showNotice(answer?.message ?? 'Copied.');
  } catch (failure) {
    error.textContent = errorText(failure);
    error.hidden = false;
    button.disabled = false;
  }
}

function onSendReviewClick(event) {
  const control = event.target instanceof Element ? event.target.closest('button') : null;
  if (!control || !reviewedDraft) return;
  if (control.hasAttribute('data-review-cancel')) sendReviewDialog().close();
  else if (control.hasAttribute('data-review-copy')) copyReviewed();
}

function onMessageClick(event) {
  const control = event.target instanceof Element ? event.target.closest('button') : null;
  if (!control || !shownDraft) return;
  if (control.hasAttribute('data-message-archive')) dismissDraft(true);
  else if (control.hasAttribute('data-message-restore')) dismissDraft(false);
  else if (control.hasAttribute('data-message-review')) openSendReview(draftCall, shownDraft, control);
  else if (control.hasAttribute('data-message-edit'))
    openDraftEditor(draftCall, shownDraft, { opener: control, onSaved: afterNewVersion });
  else if (control.hasAttribute('data-message-revise')) {
    control.closest('details')?.removeAttribute('open');
    openReviseDialog(draftCall, shownDraft, {
      opener: detailDialog().querySelector('[data-message-more] > summary'),
      onSaved: afterNewVersion,
    });
  }
}

// A new version changes what the sheet shows, so the sheet closes and the feed is read
// again.
async function afterNewVersion() {
  detailDialog().close();
  await afterDraftChange();
}

const watched = new WeakSet();

function watchMessageControls(dialog) {
  if (watched.has(dialog)) return;
  watched.add(dialog);
  dialog.addEventListener('click', onMessageClick);
}
