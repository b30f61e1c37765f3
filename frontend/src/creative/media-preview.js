// The in-app preview of a saved image or video: the answer of
// `get_creative_artifact_preview` (a base64 data address of the checked file) becomes an
// image or a video with controls. The page's policy lets media come only from the app,
// `data:` or `blob:` addresses, and only the media types Tovik saves are shown.

import { escapeHtml } from '../format.js';

const imageAddress = /^data:(image\/(?:png|jpeg|webp|gif));base64,/i;
const videoAddress = /^data:(video\/(?:mp4|quicktime|webm));base64,/i;

// The blob addresses made for each owner (a sheet or dialog), released together when the
// owner shows something else or closes, so a closed preview does not keep its video alive.
const madeAddresses = new Map();

// A video goes to its element as a blob address: a clip of tens of megabytes would
// otherwise sit in the document as a data address that the media player parses again on
// every seek, while a blob is one copy the player reads in ranges.
function videoBlobAddress(address, mimeType, owner) {
  const text = atob(address.slice(address.indexOf(',') + 1));
  const bytes = new Uint8Array(text.length);
  for (let at = 0; at < text.length; at += 1) bytes[at] = text.charCodeAt(at);
  const made = URL.createObjectURL(new Blob([bytes], { type: mimeType }));
  if (!madeAddresses.has(owner)) madeAddresses.set(owner, []);
  madeAddresses.get(owner).push(made);
  return made;
}

// The markup of the preview, or null when the answer is not an image or video Tovik
// shows (the caller then says the visual could not be read). `owner` names who releases
// the video's address later with `releaseMediaPreviews`.
export function mediaPreviewMarkup(preview, { title = '', owner = 'default' } = {}) {
  const address = typeof preview?.dataUrl === 'string' ? preview.dataUrl : '';
  const image = imageAddress.exec(address);
  if (image && preview.mediaType !== 'video') {
    return `<img class="creative-preview" data-creative-image src="${escapeHtml(address)}" alt="${escapeHtml(title)}">`;
  }
  const video = videoAddress.exec(address);
  if (!video || preview.mediaType === 'image') return null;
  let source;
  try {
    source = videoBlobAddress(address, video[1].toLowerCase(), owner);
  } catch {
    return null;
  }
  return `<video class="creative-preview" data-creative-video src="${escapeHtml(source)}" controls playsinline preload="metadata" aria-label="${escapeHtml(title)}"></video>`;
}

// Lets go of every video address made for `owner`.
export function releaseMediaPreviews(owner = 'default') {
  for (const made of madeAddresses.get(owner) ?? []) URL.revokeObjectURL(made);
  madeAddresses.delete(owner);
}
