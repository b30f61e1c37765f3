// The review of one signed marketplace download before it is imported: the session owns
// the verified text, the installed task it updates (if any) and the user's consent, and
// publishes a new state record on every change. A download from the marketplace arrives
// with its receipt and counts its licence as accepted (the user accepted it before the
// download); a chosen file starts empty.
//
// States: "empty", "checking", "ready", "error", "importing", "complete", "retry".

import { errorText } from '../bridge.js';

export const signedImportLimit = 3 * 1024 * 1024;

const receiptFields = ['packageId', 'creatorId', 'version', 'releaseId', 'digest', 'licenseDigest'];

function matchesReceipt(release, receipt) {
  return receiptFields.every((field) => release?.[field] === receipt?.[field]);
}

// An update must keep the installed listing and publisher, be the selected latest version
// above the installed one and come from the installed version itself.
function matchesUpdate(review, update) {
  const release = review.release ?? {};
  return (
    release.packageId === update.packageId &&
    release.creatorId === update.creatorId &&
    release.version === update.latestVersion &&
    release.version > update.installedVersion &&
    release.releaseId === update.releaseId &&
    release.digest === update.digest &&
    release.licenseDigest === update.licenseDigest &&
    review.upgrade?.fromVersion === update.installedVersion
  );
}

// `download`: { raw, name, receipt } from the marketplace; `update`: { workerId,
// packageId, creatorId, installedVersion, latestVersion, releaseId, digest, licenseDigest }.
export function marketplaceImportSession(call, onChange, { download = null, update = null } = {}) {
  let state = {
    phase: 'empty',
    fileName: download?.name ?? null,
    fromFile: !download,
    signedJson: download?.raw ?? null,
    review: null,
    licenseAccepted: false,
    error: null,
    result: null,
  };
  let revision = 0;
  const publish = (changes) => {
    state = { ...state, ...changes };
    onChange(state);
  };

  async function verify(text) {
    const mine = ++revision;
    publish({ phase: 'checking', signedJson: text, review: null, error: null, result: null, licenseAccepted: false });
    const args = { signedJson: text };
    if (update) args.sourceWorkerId = update.workerId;
    let review;
    try {
      review = await call('review_signed_marketplace_download', args);
    } catch (failure) {
      if (mine === revision) publish({ phase: state.review ? 'retry' : 'error', error: errorText(failure) });
      return;
    }
    if (mine !== revision) return;
    if (download?.receipt && !matchesReceipt(review.release, download.receipt)) {
      publish({ phase: 'error', error: 'The verified download differs from the release you selected. Return to the release to download it again.' });
      return;
    }
    if (update && !matchesUpdate(review, update)) {
      publish({ phase: 'error', error: 'The signed download does not match the update you selected.' });
      return;
    }
    publish({ phase: 'ready', review, licenseAccepted: Boolean(download) });
  }

  return {
    get state() {
      return state;
    },
    // `file` is a File (or anything with `size`, `name` and `text()`).
    async select(file) {
      if (state.phase === 'importing' || download) return;
      revision += 1;
      if (file.size > signedImportLimit) {
        publish({ phase: 'error', fileName: file.name, review: null, signedJson: null, error: 'This signed task exceeds the 3 MiB import limit.' });
        return;
      }
      publish({ fileName: file.name });
      await verify(await file.text());
    },
    async reviewDownload() {
      if (download && state.phase !== 'importing') await verify(download.raw);
    },
    async refreshReview() {
      if (state.phase === 'retry' && state.signedJson !== null) await verify(state.signedJson);
    },
    acceptLicense(flag) {
      if (state.phase === 'ready' || state.phase === 'retry') publish({ licenseAccepted: Boolean(flag) });
    },
    async install() {
      const review = state.review;
      if (!review || !state.licenseAccepted || (state.phase !== 'ready' && state.phase !== 'retry')) return;
      const mine = ++revision;
      publish({ phase: 'importing', error: null });
      const args = {
        signedJson: state.signedJson,
        reviewedDigest: review.reviewDigest,
        acceptedLicenseDigest: review.release.licenseDigest,
      };
      if (update) args.sourceWorkerId = update.workerId;
      if (review.existingInstallation?.workerId) args.expectedWorkerId = review.existingInstallation.workerId;
      try {
        const result = await call('import_signed_marketplace_download', args);
        if (mine === revision) publish({ phase: 'complete', result });
      } catch (failure) {
        if (mine === revision) publish({ phase: 'retry', error: errorText(failure) });
      }
    },
    // Refused while importing; answers whether the review was closed.
    cancel() {
      if (state.phase === 'importing') return false;
      revision += 1;
      return true;
    },
  };
}
