// The in-app preview of a saved image or video: the answer of
// `get_creative_artifact_preview` (a base64 data address of the checked file) becomes an
// image or a video with controls. The page's policy lets media come only from the app,
// `data:` or `blob:` addresses, and only the media types Tovik saves are shown. The update
// sheet and the marketing task's "Images and video" section both draw their media here.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';

export const previewUnavailable = 'The saved preview is unavailable.';

const imageAddress = /^data:(image\/(?:png|jpeg|webp|gif));base64,/i;
const videoAddress = /^data:(video\/(?:mp4|quicktime|webm));base64,/i;

// The blob addresses made for each owner (a sheet or a section), by the data address they
// were made from, so a redraw reuses its video's address and the owner releases them all
// together when it shows something else or closes.
const madeAddresses = new Map();

// A video goes to its element as a blob address: a clip of tens of megabytes would
// otherwise sit in the document as a data address that the media player parses again on
// every seek, while a blob is one copy the player reads in ranges.
function videoBlobAddress(address, mimeType, owner) {
  if (!madeAddresses.has(owner)) madeAddresses.set(owner, new Map());
  const made = madeAddresses.get(owner);
  if (made.has(address)) return made.get(address);
  const text = atob(address.slice(address.indexOf(',') + 1));
  const bytes = new Uint8Array(text.length);
  for (let at = 0; at < text.length; at += 1) bytes[at] = text.charCodeAt(at);
  const blobAddress = URL.createObjectURL(new Blob([bytes], { type: mimeType }));
  made.set(address, blobAddress);
  return blobAddress;
}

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

// The markup of the preview, or null when the answer is not an image or video Tovik
// shows (the caller then says the visual could not be read). `owner` names who releases
// the video's address later with `releaseMediaPreviews`; `className` sizes the element
// for where it is shown.
export function mediaPreviewMarkup(preview, { title = '', owner = 'default', className = 'creative-preview' } = {}) {
  const address = typeof preview?.dataUrl === 'string' ? preview.dataUrl : '';
  const image = imageAddress.exec(address);
  if (image && preview.mediaType !== 'video') {
    return `<img class="${className}" data-creative-image data-media-preview src="${escapeHtml(address)}" alt="${escapeHtml(title)}">`;
  }
  const video = videoAddress.exec(address);
  if (!video || preview.mediaType === 'image') return null;
  let source;
  try {
    source = videoBlobAddress(address, video[1].toLowerCase(), owner);
  } catch {
    return null;
  }
  return `<video class="${className}" data-creative-video data-media-preview src="${escapeHtml(source)}" controls playsinline preload="metadata" aria-label="${escapeHtml(title)}"></video>`;
}

// The preview as a section shows it in place: a reading line while `preview` is still
// undefined, the unavailable line when it failed or holds no media Tovik shows, else the
// media itself.
export function mediaPreviewBlock(preview, title, owner) {
  if (!preview) return '<p class="section-note media-preview" aria-busy="true">Reading the preview…</p>';
  const markup = preview.failure ? null : mediaPreviewMarkup(preview, { title, owner, className: 'media-preview' });
  return markup ?? `<p class="section-note media-preview" data-media-preview-unavailable>${escapeHtml(previewUnavailable)}</p>`;
}

// Lets go of every video address made for `owner`. The videos of `within` (the sheet or
// dialog that showed them) are stopped and let go of their address first: a video that
// had not yet begun to read an address revoked under it would fail to load, with an
// error in the console, and a closed dialog would go on playing one that had.
export function releaseMediaPreviews(owner = 'default', within = null) {
  const made = madeAddresses.get(owner);
  if (!made) return;
  const addresses = new Set(made.values());
  for (const video of within?.querySelectorAll('video[data-creative-video]') ?? []) {
    if (!addresses.has(video.getAttribute('src'))) continue;
    video.pause();
    video.removeAttribute('src');
    video.load();
  }
  for (const address of addresses) URL.revokeObjectURL(address);
  madeAddresses.delete(owner);
}
