// The preview of one saved creative artifact: its image or video read through
// `get_creative_artifact_preview` as a data address, drawn as an <img> or a <video> with
// its controls. A preview that cannot be read says so in place of the media, so a missing
// file never hides the review buttons beside it.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';

export const previewUnavailable = 'The saved preview is unavailable.';

// Reads the preview of `artifactId` (its current version, or `versionId`). Answers
// { dataUrl, mediaType, dimensions, durationMs } or { failure } with the command's sentence;
// it never rejects.
export async function readMediaPreview(call, artifactId, versionId = null) {
  const input = versionId ? { artifactId, versionId } : { artifactId };
  try {
    return await call('get_creative_artifact_preview', { input });
  } catch (failure) {
    return { failure: errorText(failure) };
  }
}

// The markup of `preview` (an answer of readMediaPreview, or undefined while it is read),
// labelled by `title`.
export function mediaPreviewMarkup(preview, title) {
  if (!preview) return '<p class="section-note media-preview" aria-busy="true">Reading the preview…</p>';
  const url = typeof preview.dataUrl === 'string' && preview.dataUrl.startsWith('data:') ? preview.dataUrl : '';
  if (preview.failure || !url) {
    return `<p class="section-note media-preview" data-media-preview-unavailable>${escapeHtml(previewUnavailable)}</p>`;
  }
  if (preview.mediaType === 'video') {
    return `<video class="media-preview" controls preload="metadata" src="${escapeHtml(url)}" aria-label="${escapeHtml(title)}" data-media-preview></video>`;
  }
  return `<img class="media-preview" src="${escapeHtml(url)}" alt="${escapeHtml(title)}" data-media-preview>`;
}
