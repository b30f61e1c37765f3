// The detail sheet of a creative image or video in the feed's one sheet
// (`update-detail-dialog`): the checked preview, where it came from and what it cost, and
// the user's review of the artifact's current version.

import { errorText } from '../bridge.js';
import { openModal } from '../dialogs.js';
import { mediaPreviewMarkup, releaseMediaPreviews } from '../creative/media-preview.js';
import { escapeHtml } from '../format.js';
import { showNotice } from '../notice.js';
import { creativeContext, creativeTitle } from './draft-entries.js';
import { detailSheet, forgetShownDraft, showDetailError, technicalDetails } from './draft-detail.js';
import { detailDialog, forgetShownResult } from './result-detail.js';

const unreadableVisual = 'The saved visual could not be read. Tovik has not treated it as approved.';
const previewOwner = 'update-detail';

// The artifact the sheet shows, the command function of the view that opened it, what
// runs after a review, and where "Replace image" and "Make another version" lead.
let shownArtifact = null;
let shownReadable = false;
let creativeCall = null;
let afterReview = async () => {};
let openCampaigns = () => {};

async function previewBody(call, update) {
  let failure = '';
  try {
    const preview = await call('get_creative_artifact_preview', { input: { artifactId: update.id } });
    const markup = mediaPreviewMarkup(preview, { title: creativeTitle(update), owner: previewOwner });
    if (markup) return { markup, readable: true };
  } catch (refusal) {
    failure = errorText(refusal).trim();
  }
  // The sheet's own sentence leads, so a refusal never reads as an approval; the
  // preview's reason (a changed or missing file, a type that no longer matches) follows.
  const reason = failure ? `<p class="section-note" data-preview-error>${escapeHtml(failure)}</p>` : '';
  return { markup: `<p data-preview-failure>${escapeHtml(unreadableVisual)}</p>${reason}`, readable: false };
}

// An approved artifact has nothing left to decide; one with changes requested is replaced
// or made again on its task's Campaigns tab. Approval needs a preview the user could see.
function reviewButtons(update, readable) {
  if (update.status === 'approved') return '';
  if (update.status === 'changes_requested') {
    return `<button type="button" class="btn btn-secondary" data-creative-replace>Replace image</button>
  <button type="button" class="btn btn-primary" data-creative-regenerate>Make another version</button>`;
  }
  return `<button type="button" class="btn btn-secondary" data-creative-review="request_changes">Request changes</button>
  <button type="button" class="btn btn-primary" data-creative-review="approve"${readable ? '' : ' disabled'}>Approve image</button>`;
}

// Opens the sheet of a creative artifact entry once its preview has been read. `call`
// (command, args) answers the command's value or rejects with its error; `onChange` runs
// after a review so the view can read its updates again; `onOpenCampaigns` receives the
// task, plan step, artifact and the action ("replace" or "regenerate") to open.
export async function openCreativeDetail(call, entry, { opener, onChange, onOpenCampaigns } = {}) {
  const update = entry.raw;
  releaseMediaPreviews(previewOwner, detailDialog());
  const { markup, readable } = await previewBody(call, update);
  forgetShownResult();
  forgetShownDraft();
  shownArtifact = update;
  shownReadable = readable;
  creativeCall = call;
  afterReview = onChange ?? (async () => {});
  openCampaigns = onOpenCampaigns ?? (() => {});
  const dialog = detailDialog();
  dialog.innerHTML = detailSheet({
    workerId: entry.taskKey,
    task: entry.task,
    title: creativeTitle(update),
    status: entry.status,
    body: markup,
    context: creativeContext(update),
    link: null,
    extra: technicalDetails({
      mediaType: update.mediaType,
      version: update.version,
      dimensions: update.dimensions ?? null,
      estimatedCostUsd: update.usage?.estimatedCostUsd ?? null,
    }),
    buttons: reviewButtons(update, readable),
  });
  watchCreativeControls(dialog);
  openModal(dialog, opener);
}

async function review(action, control) {
  const buttons = [...detailDialog().querySelectorAll('[data-creative-review]')];
  for (const button of buttons) button.disabled = true;
  try {
    await creativeCall('set_creative_artifact_review', { input: { artifactId: shownArtifact.id, action } });
  } catch (failure) {
    showDetailError(errorText(failure));
    for (const button of buttons) button.disabled = button.dataset.creativeReview === 'approve' && !shownReadable;
    control.focus();
    return;
  }
  closeSheet();
  showNotice(action === 'approve' ? 'Image approved.' : 'Changes requested.');
  await afterReview();
}

function onCreativeClick(event) {
  const control = event.target instanceof Element ? event.target.closest('button') : null;
  if (!control || !shownArtifact) return;
  if (control.dataset.creativeReview) {
    review(control.dataset.creativeReview, control);
  } else if (control.hasAttribute('data-creative-replace') || control.hasAttribute('data-creative-regenerate')) {
    const artifact = shownArtifact;
    closeSheet();
    openCampaigns({
      workerId: artifact.workerId,
      planStepId: artifact.planStepId,
      artifactId: artifact.id,
      action: control.hasAttribute('data-creative-replace') ? 'replace' : 'regenerate',
    });
  }
}

// A closed sheet stops and removes its video (a closed dialog would otherwise go on
// playing it) and lets go of the artifact, so the message and result sheets that reuse
// the dialog do not reach a stale review.
function letGoOfSheet(dialog) {
  releaseMediaPreviews(previewOwner, dialog);
  for (const video of dialog.querySelectorAll('video[data-creative-video]')) video.remove();
  shownArtifact = null;
}

// The sheet's own actions let go of it as they close it: the dialog's close event comes
// only with the next frame the window draws, which a busy or hidden window holds back.
function closeSheet() {
  const dialog = detailDialog();
  dialog.close();
  letGoOfSheet(dialog);
}

const watched = new WeakSet();

// One listener per dialog, for the closes the sheet does not make itself (Escape, Close).
// A close event that arrives once the dialog shows a sheet again belongs to the sheet
// before it, which has already been let go of.
function watchCreativeControls(dialog) {
  if (watched.has(dialog)) return;
  watched.add(dialog);
  dialog.addEventListener('click', onCreativeClick);
  dialog.addEventListener('close', () => {
    if (!dialog.open) letGoOfSheet(dialog);
  });
}
