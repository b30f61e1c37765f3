// The "Export version N" control of a private release's details: the release detail adds
// the button and hands its clicks here. Only the user's own releases are offered for
// export; a marketplace download keeps its signature and licence.

import { escapeHtml } from '../format.js';

export function exportReleaseButton(release) {
  if (release.visibility !== 'private') return '';
  return `<button type="button" class="btn btn-secondary" data-release-export="${escapeHtml(release.id)}" data-version="${release.version}">Export version ${release.version}</button>`;
}

// Sends the reviewed digest back; answers the sentence to show, success or refusal.
export async function exportRelease(call, release, reviewedDigest) {
  try {
    const saved = await call('export_marketplace_release', {
      packageId: release.id,
      version: release.version,
      reviewedDigest,
    });
    return { ok: true, text: `Saved ${saved.fileName} to Downloads.` };
  } catch (error) {
    return { ok: false, text: typeof error === 'string' ? error : String(error?.message ?? error) };
  }
}
