// "Images and video" on a marketing task's Campaigns tab: the task's reference product
// image, its generated marketing image and its short video, each a creative artifact that
// waits for the user's review; the video job Google is still preparing, checked every ten
// seconds while the user stays on the task; and the user's own image or video uploads.
// Nothing here publishes anything: every visual is saved locally and needs approval.

import { errorText } from '../bridge.js';
import { mediaPreviewBlock, readMediaPreview } from '../creative/media-preview.js';
import { readBase64, titleOf } from '../creative/step-content-input.js';
import { escapeHtml } from '../format.js';
import { showNotice } from '../notice.js';
import { openTask } from '../open-task.js';
import { onControl, openTaskId, state } from '../shell.js';
import { stepSettings } from '../step-forms.js';
import { openImageDialog, openSourceImageDialog, openVideoDialog } from './media-dialogs.js';
import { jobNotice } from './media-model.js';

// The fixed plan steps whose content the page shows.
const mediaSteps = {
  image: { planStepId: 'marketing-image', stepType: 'image_generation' },
  source: { planStepId: 'marketing-image-source', stepType: 'image_generation' },
  video: { planStepId: 'marketing-video', stepType: 'video_generation' },
};

const pollIntervalMs = 10_000;
const runningJob = new Set(['queued', 'running']);
// A job in one of these states opens the section by itself.
const openingJob = new Set(['queued', 'running', 'submission_unknown', 'failed']);

const statusLabels = { review_required: 'Needs review', changes_requested: 'Changes requested', approved: 'Approved' };
const modelNames = {
  'gemini-3.1-flash-image': 'Nano Banana 2',
  'gemini-3.1-flash-lite-image': 'Nano Banana 2 Lite',
  'gpt-image-2': 'GPT Image 2',
  'gemini-omni-1.2-flash': 'Gemini Omni 1.2 Flash',
};

// What the page holds of each task's media: { image, source, video } content inputs, the
// video `job`, `checkError`, `previews` by artifact id and the poll's timer.
const media = new Map();
const loadingMedia = new Set();

function isJobRunning(job) {
  return runningJob.has(job?.status);
}

let callCommand = null;
let hooks = { redraw: () => {}, reloadWorkspace: async () => {}, campaign: () => null, workspace: () => null };

// Reads the three content inputs and the pending video job of the task, then the previews,
// and starts the poll when a job is queued or running. A failed read leaves the section
// with its error; it never rejects.
export async function loadMedia(workerId) {
  if (loadingMedia.has(workerId)) return;
  loadingMedia.add(workerId);
  try {
    await readMedia(workerId);
  } finally {
    loadingMedia.delete(workerId);
  }
}

async function readMedia(workerId) {
  const ask = (step) => callCommand('get_step_content_input', { input: { workerId, ...mediaSteps[step] } });
  const held = media.get(workerId) ?? { previews: {}, checkError: '' };
  try {
    const [image, source, video, pending] = await Promise.all([
      ask('image'),
      ask('source'),
      ask('video'),
      callCommand('get_pending_step_video_generation', { input: { workerId, ...mediaSteps.video } }),
    ]);
    Object.assign(held, { image, source, video, job: pending?.job ?? null, failure: '' });
  } catch (failure) {
    held.failure = errorText(failure);
  }
  media.set(workerId, held);
  await loadPreviews(workerId);
  if (isJobRunning(held.job)) startPoll(workerId);
}

function artifactOf(held, step) {
  return held?.[step]?.artifact ?? null;
}

// The records the section shows of the task `workerId`, as text, to tell whether a read
// changed them; '' before the first read.
export function shownMedia(workerId) {
  const held = media.get(workerId);
  if (!held) return '';
  return JSON.stringify([held.image, held.source, held.video, held.job, held.failure]);
}

// Reads the preview of every shown artifact whose current version has none yet.
async function loadPreviews(workerId) {
  const held = media.get(workerId);
  if (!held) return;
  const wanted = ['image', 'source', 'video']
    .map((step) => artifactOf(held, step))
    .filter((artifact) => artifact && held.previews[artifact.id]?.versionId !== artifact.currentVersionId);
  await Promise.all(
    wanted.map(async (artifact) => {
      const preview = await readMediaPreview(callCommand, artifact.id);
      held.previews[artifact.id] = { ...preview, versionId: artifact.currentVersionId };
    }),
  );
}

async function rereadStep(workerId, step) {
  const held = media.get(workerId);
  if (!held) return;
  held[step] = await callCommand('get_step_content_input', { input: { workerId, ...mediaSteps[step] } });
  await loadPreviews(workerId);
}

// ---- The video poll ---------------------------------------------------------------------

function startPoll(workerId) {
  const held = media.get(workerId);
  if (!held || held.timer) return;
  held.timer = setInterval(() => {
    if (openTaskId() !== workerId) return stopPoll(workerId);
    return checkVideo(workerId);
  }, pollIntervalMs);
}

function stopPoll(workerId) {
  const held = media.get(workerId);
  if (!held?.timer) return;
  clearInterval(held.timer);
  held.timer = 0;
}

// Asks the provider once about the task's job. A completed job brings its saved video and
// preview; a failed check stops the poll and keeps its error on the section.
export async function checkVideo(workerId) {
  const held = media.get(workerId);
  if (!held?.job || held.checking) return;
  held.checking = true;
  try {
    const answer = await callCommand('refresh_step_video_generation', { input: { jobId: held.job.id } });
    held.job = answer.job;
    held.checkError = '';
    if (answer.job?.status === 'completed') {
      if (answer.content) held.video = answer.content;
      else await rereadStep(workerId, 'video');
      await loadPreviews(workerId);
      await hooks.reloadWorkspace(workerId);
    }
    if (!isJobRunning(held.job)) stopPoll(workerId);
  } catch (failure) {
    held.checkError = errorText(failure);
    stopPoll(workerId);
  } finally {
    held.checking = false;
  }
  hooks.redraw(workerId);
}

// ---- Markup -----------------------------------------------------------------------------

function money3(amount) {
  return Number(amount ?? 0).toFixed(3);
}

function originLine(artifact, ownWord) {
  if (artifact.provenanceType === 'user_supplied') return ownWord;
  return `Made with ${modelNames[artifact.modelId] ?? artifact.modelId ?? 'Tovik'}`;
}

function facts(artifact, ownWord) {
  const parts = [originLine(artifact, ownWord)];
  const size = artifact.dimensions;
  if (size?.width && size?.height) parts.push(`${size.width}×${size.height}`);
  const cost = artifact.usage?.estimatedCostUsd;
  if (typeof cost === 'number' && artifact.provenanceType !== 'user_supplied') parts.push(`about $${money3(cost)}`);
  parts.push(statusLabels[artifact.status] ?? artifact.status);
  return parts.map(escapeHtml).join(' · ');
}

function uploadControl(kind, label) {
  const accept = kind === 'video' ? 'video/mp4,video/quicktime,video/webm' : 'image/png,image/jpeg,image/webp';
  return `<label class="btn btn-secondary media-upload">${escapeHtml(label)}<input type="file" class="visually-hidden" accept="${accept}" data-media-upload="${kind}"></label>`;
}

function reviewButtons(artifact, kind) {
  const approve = artifact.status === 'approved'
    ? ''
    : `<button type="button" class="btn btn-primary" data-media-review="approve" data-media-artifact="${escapeHtml(artifact.id)}" data-media-kind="${kind}">${kind === 'video' ? 'Approve video' : 'Approve image'}</button>`;
  const change = artifact.status === 'changes_requested'
    ? ''
    : `<button type="button" class="btn btn-quiet" data-media-review="request_changes" data-media-artifact="${escapeHtml(artifact.id)}" data-media-kind="${kind}">Request changes</button>`;
  return { approve, change };
}

function imageBlock(held) {
  const image = artifactOf(held, 'image');
  const source = artifactOf(held, 'source');
  if (!image && !source) {
    return `<div class="media-block" data-media-image>
  <p><strong>Start with a real product or brand image</strong></p>
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-media-choose-source>Choose from a product page</button>
    ${uploadControl('image', 'Upload an image')}
    <button type="button" class="btn btn-secondary" data-media-create-image>Create without a source image</button>
  </div>
</div>`;
  }
  if (!image) {
    return `<div class="media-block" data-media-image>
  <p><strong>${escapeHtml(source.title || 'Product image')}</strong> <span class="section-note">${facts(source, 'Your image')}</span></p>
  ${mediaPreviewBlock(held.previews[source.id], source.title || 'Product image', 'marketing-media')}
  <div class="section-actions">
    <button type="button" class="btn btn-primary" data-media-create-image>Create marketing image</button>
    <button type="button" class="btn btn-secondary" data-media-choose-source>Replace</button>
  </div>
</div>`;
  }
  const { approve, change } = reviewButtons(image, 'image');
  const again = image.status === 'changes_requested' ? 'Try again' : 'Make another version';
  return `<div class="media-block" data-media-image>
  <p><strong>${escapeHtml(image.title || 'Marketing image')}</strong> <span class="section-note" data-media-image-facts>${facts(image, 'Your image')}</span></p>
  ${mediaPreviewBlock(held.previews[image.id], image.title || 'Marketing image', 'marketing-media')}
  <div class="section-actions">
    ${approve}
    <button type="button" class="btn btn-secondary" data-media-create-image>${again}</button>
    ${uploadControl('image', 'Use your own')}
    ${change}
  </div>
  <p class="section-note">Every replacement remains in local version history. Publishing is not enabled.</p>
</div>`;
}

function videoBlock(held) {
  const video = artifactOf(held, 'video');
  const notice = jobNotice(held.job, held.checkError);
  const noticeMarkup = notice
    ? `<div class="${notice.tone === 'error' ? 'alert' : 'media-job'}" role="status" data-media-job="${escapeHtml(held.job.status)}">
  <p><strong>${escapeHtml(notice.title)}</strong></p><p>${escapeHtml(notice.text)}</p>
  ${isJobRunning(held.job) ? '<div class="section-actions"><button type="button" class="btn btn-secondary" data-media-check-video>Check progress</button></div>' : ''}
</div>`
    : '';
  const running = isJobRunning(held.job);
  const create = `<button type="button" class="btn btn-secondary" data-media-create-video${running ? ' disabled' : ''}>${running ? 'Video requested' : video ? 'Make another version' : 'Create a short video'}</button>`;
  if (!video) {
    return `<div class="media-block" data-media-video>
  <p><strong>Short video</strong></p>
  ${noticeMarkup}
  <div class="section-actions">${create}${uploadControl('video', 'Upload a video')}</div>
</div>`;
  }
  const { approve, change } = reviewButtons(video, 'video');
  return `<div class="media-block" data-media-video>
  <p><strong>${escapeHtml(video.title || 'Short marketing video')}</strong> <span class="section-note" data-media-video-facts>${facts(video, 'Your video')}</span></p>
  ${noticeMarkup}
  ${mediaPreviewBlock(held.previews[video.id], video.title || 'Short marketing video', 'marketing-media')}
  <div class="section-actions">${approve}${create}${uploadControl('video', 'Use your own')}${change}</div>
</div>`;
}

// The section for the task `workerId` of `workspace`.
export function mediaSection(workspace) {
  const workerId = workspace.workerId;
  const held = media.get(workerId);
  if (!held && !loadingMedia.has(workerId)) {
    queueMicrotask(() =>
      loadMedia(workerId).then(() => {
        hooks.redraw(workerId);
        takeCreativeAction(workerId);
      }),
    );
  } else if (held && state.routeOptions.creativeAction) {
    queueMicrotask(() => takeCreativeAction(workerId));
  }
  const count = (workspace.availableCreatives ?? []).length;
  const line = count ? `${count} approved visual${count === 1 ? '' : 's'}` : 'Add visuals when a post needs them';
  // The section keeps the state the user gave it across redraws; a job that needs a look
  // opens it until the user closes it again.
  const open = (held?.open ?? openingJob.has(held?.job?.status)) ? ' open' : '';
  let body = '<p class="section-note" aria-busy="true">Reading your images and video…</p>';
  if (held?.failure) body = `<p class="form-error" role="alert">${escapeHtml(held.failure)}</p>`;
  else if (held?.image !== undefined) body = `${imageBlock(held)}${videoBlock(held)}`;
  return `<section class="marketing-block" aria-labelledby="campaign-visuals-title">
  <details class="disclose media-section" data-media-section${open}>
    <summary><h3 class="section-title" id="campaign-visuals-title">Images and video</h3> <span class="section-note" data-campaign-visuals>${escapeHtml(line)}</span></summary>
    <div class="disclose-body">${body}</div>
  </details>
</section>`;
}

// ---- Controls ---------------------------------------------------------------------------

async function upload(workerId, kind, file) {
  const step = kind === 'video' ? 'video' : 'source';
  try {
    const dataBase64 = await readBase64(file, kind);
    const answer = await callCommand('import_step_media_input', {
      input: {
        workerId,
        ...mediaSteps[step],
        inputMode: 'user_supplied',
        title: titleOf(file.name),
        originalFilename: file.name,
        mimeType: file.type,
        dataBase64,
      },
    });
    media.get(workerId)[step] = answer;
    await loadPreviews(workerId);
    await hooks.reloadWorkspace(workerId);
    showNotice(kind === 'video' ? 'Video saved locally and ready for review.' : 'Product image ready. Tovik will use it as the reference.');
  } catch (failure) {
    showNotice(errorText(failure), 'error');
  }
  hooks.redraw(workerId);
}

// Opens the image dialog for the campaign item `occurrenceId` of the task `workerId`, whose
// image becomes that item's own; `done()` follows a generated image.
export let openRunImage = () => {};

// The update sheet sends a creative whose changes were requested here, with
// `creativeAction` "replace" (the upload of that step) or "regenerate" (its image or video
// dialog) among the route options. The action is taken once, when the section has read the
// task's media, and the section opens for it. The action goes through the section's own
// control, so it does exactly what the user's click there does.

function takeCreativeAction(workerId) {
  const { creativeAction: action, planStepId } = state.routeOptions;
  const held = media.get(workerId);
  if (!action || openTaskId() !== workerId || !held) return;
  delete state.routeOptions.creativeAction;
  const kind = planStepId === mediaSteps.video.planStepId ? 'video' : 'image';
  held.open = true;
  hooks.redraw(workerId);
  const control = action === 'regenerate' ? `[data-media-create-${kind}]` : `[data-media-upload="${kind}"]`;
  document.querySelector(control)?.click();
}

// The task's own marketing image as the page last read it, else null. The first ask reads
// the task's media and draws the task again once they are in.
export function heldImage(workerId) {
  const held = media.get(workerId);
  if (!held && !loadingMedia.has(workerId)) queueMicrotask(() => loadMedia(workerId).then(() => hooks.redraw(workerId)));
  return artifactOf(held, 'image');
}

// Opens the section of the task by itself the next time it is drawn.
export function showMediaSection(workerId) {
  const held = media.get(workerId);
  if (held) held.open = true;
}

// The visual instructions of the task's campaign image step, which an image description
// carries after the campaign's own; '' when the open task is another or has none.
function imageStepInstructions(workerId) {
  const detail = openTask.detail;
  if (detail?.worker?.id !== workerId) return '';
  const step = (detail.plan?.plan?.steps ?? []).find((entry) => entry.displayType === 'campaign_image');
  const value = step?.configuration?.[stepSettings.campaign_image_visual_instructions.key];
  return typeof value === 'string' ? value.trim() : '';
}

// Registers the section's controls. `call` runs a command; `given` has `redraw(workerId)`,
// `reloadWorkspace(workerId)` (re-reads the workspace and the task), `workspace(workerId)`
// and `campaign(workerId)` (the campaign the tab shows).
export function registerMediaSection(call, given) {
  callCommand = call;
  hooks = given;

  const context = (workerId) => ({
    call,
    workerId,
    workspace: hooks.workspace(workerId),
    campaign: hooks.campaign(workerId),
    media: media.get(workerId),
    imageStepInstructions: imageStepInstructions(workerId),
  });

  onControl('data-media-choose-source', (control) => {
    const workerId = openTaskId();
    openSourceImageDialog(context(workerId), {
      opener: control,
      chosen: async (answer) => {
        media.get(workerId).source = answer;
        await loadPreviews(workerId);
        hooks.redraw(workerId);
        showNotice('Product image ready. Tovik will preserve it in the marketing creative.');
      },
    });
  });

  onControl('data-media-create-image', (control) => {
    const workerId = openTaskId();
    const refusal = openImageDialog(context(workerId), {
      opener: control,
      made: async (answer, message) => {
        media.get(workerId).image = answer;
        await loadPreviews(workerId);
        await hooks.reloadWorkspace(workerId);
        showNotice(message);
      },
    });
    if (refusal) showNotice(refusal, 'error');
  });

  openRunImage = (workerId, occurrenceId, opener, done) => {
    const refusal = openImageDialog(context(workerId), {
      opener,
      occurrenceId,
      made: async (answer, message) => {
        media.get(workerId).image = answer;
        await loadPreviews(workerId);
        await hooks.reloadWorkspace(workerId);
        showNotice(message);
        done?.();
      },
    });
    if (refusal) showNotice(refusal, 'error');
  };

  onControl('data-media-create-video', (control) => {
    const workerId = openTaskId();
    openVideoDialog(context(workerId), {
      opener: control,
      started: (job) => {
        const held = media.get(workerId);
        held.job = job;
        held.checkError = '';
        if (isJobRunning(job)) startPoll(workerId);
        hooks.redraw(workerId);
      },
    });
  });

  onControl('data-media-check-video', () => checkVideo(openTaskId()));

  onControl('data-media-review', async (control) => {
    const workerId = openTaskId();
    const kind = control.dataset.mediaKind;
    const action = control.dataset.mediaReview;
    try {
      await call('set_creative_artifact_review', { input: { artifactId: control.dataset.mediaArtifact, action } });
      await rereadStep(workerId, kind === 'video' ? 'video' : 'image');
      await hooks.reloadWorkspace(workerId);
      showNotice(action === 'approve' ? (kind === 'video' ? 'Video approved.' : 'Image approved.') : 'Marked for changes.');
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    }
    hooks.redraw(workerId);
  });

  // A toggle event does not bubble, so it is caught on its way down.
  document.addEventListener(
    'toggle',
    (event) => {
      const details = event.target;
      if (!(details instanceof HTMLDetailsElement) || !details.matches('[data-media-section]')) return;
      const held = media.get(openTaskId());
      if (held) held.open = details.open;
    },
    true,
  );

  document.addEventListener('change', (event) => {
    const input = event.target;
    if (!(input instanceof HTMLInputElement) || !input.matches('[data-media-upload]')) return;
    const file = input.files?.[0];
    if (file) upload(openTaskId(), input.dataset.mediaUpload, file);
  });
}
