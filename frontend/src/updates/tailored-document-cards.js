// The "Application documents" cards of a saved job: the tailored résumé and cover letter
// with their current version and status, a collapsed reading, how the version was
// prepared, and the review actions. Every review names the version shown, so a screen
// left open while a newer version was prepared is refused instead of approving it. A
// reviewed version is saved as a Word file or copied as text, and a reviewed job is handed
// to guided apply with the versions shown pinned. A task without a career profile gets the
// shared career library and its editor from here, over the sheet.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { openCareerLibraryEditor } from '../jobs/career-library-editor.js';
import { jobDocumentText, jobDocumentView } from '../jobs/job-document-view.js';

const kinds = [
  { kind: 'resume', name: 'Résumé', get: 'get_tailored_resume', prepare: 'prepare_tailored_resume' },
  { kind: 'cover_letter', name: 'Cover letter', get: 'get_tailored_cover_letter', prepare: 'prepare_tailored_cover_letter' },
];

// The application states in which "Add to Guided Apply" or "View application queue" applies.
const preparable = new Set(['available', 'queued', 'detail_ready', 'resume_ready', 'failed']);
const queued = new Set(['application_ready', 'applying', 'needs_information', 'skipped', 'submitted']);

function isReviewed(documentRecord) {
  return documentRecord?.status === 'ready' || documentRecord?.status === 'approved';
}

const statusLabels = {
  ready: 'Ready',
  review_required: 'Awaiting review',
  approved: 'Approved',
  changes_requested: 'Changes requested',
};

function cardHtml(spec, documentRecord, busy) {
  const name = escapeHtml(spec.name);
  if (!documentRecord) {
    return `<article class="job-document-card" data-kind="${spec.kind}"><h3>${name}</h3>
      <p class="muted">Not prepared yet.</p>
      <div class="job-document-actions"><button type="button" class="btn btn-secondary" data-document-action="prepare" ${busy ? 'disabled' : ''}>${busy === 'prepare' ? 'Preparing…' : `Prepare ${escapeHtml(spec.name.toLowerCase())}`}</button></div></article>`;
  }
  const status = statusLabels[documentRecord.status] ?? documentRecord.status;
  const cited = (documentRecord.sourceRefs ?? []).length;
  const model = [documentRecord.providerId, documentRecord.modelId].filter(Boolean).join(' · ');
  const notes = (documentRecord.selectionNotes ?? []).map((note) => `<li>${escapeHtml(note)}</li>`).join('');
  const awaiting = documentRecord.status === 'review_required';
  const usable = documentRecord.status === 'ready' || documentRecord.status === 'approved';
  const disabled = busy ? 'disabled' : '';
  const actions = [
    usable
      ? `<button type="button" class="btn btn-primary" data-document-action="export" ${disabled}>Save Word file</button>
      <button type="button" class="btn btn-secondary" data-document-action="copy" ${disabled}>Copy text</button>`
      : `<button type="button" class="btn btn-primary" data-document-action="approve" ${disabled}>Approve this version</button>`,
    awaiting ? `<button type="button" class="btn btn-secondary" data-document-action="request_changes" ${disabled}>Request changes</button>` : '',
    `<button type="button" class="btn btn-secondary" data-document-action="prepare" ${disabled}>${busy === 'prepare' ? 'Preparing…' : 'Rebuild'}</button>`,
  ].join('');
  return `<article class="job-document-card" data-kind="${spec.kind}">
    <header><h3>${name}</h3><span class="job-document-version">Version ${Number(documentRecord.versionNumber)}</span>
      <span class="status-pill" data-status="${escapeHtml(documentRecord.status)}">${escapeHtml(status)}</span></header>
    <details class="job-document-reading"><summary>Read ${escapeHtml(spec.name.toLowerCase())}</summary><div class="job-document-body"></div></details>
    <details class="job-document-provenance"><summary>How this version was prepared</summary>
      <p>${cited} cited career fact${cited === 1 ? '' : 's'}${model ? ` · ${escapeHtml(model)}` : ''}</p>${notes ? `<ul>${notes}</ul>` : ''}</details>
    <div class="job-document-actions">${busy && busy !== 'prepare' ? '<span class="muted">Working…</span>' : ''}${actions}</div></article>`;
}

// Shows the cards of job `resultId` of task `workerId` in `container`; `call` is the
// command bridge. Answers once the first reading is shown.
// `onViewQueue` opens the task's application queue.
export async function showTailoredDocumentCards(container, call, { workerId, resultId, onViewQueue = () => {} }) {
  const state = { documents: {}, busy: {}, message: '', tone: 'success', view: null, queueing: false, connecting: false };

  function guidedApplyMarkup() {
    const status = state.view?.applicationStatus;
    const { resume, cover_letter: letter } = state.documents;
    if (preparable.has(status) && isReviewed(resume) && (!letter || isReviewed(letter)))
      return `<div class="job-document-actions"><button type="button" class="btn btn-primary" data-documents-guided${state.queueing ? ' disabled' : ''}>${state.queueing ? 'Working…' : 'Add to Guided Apply'}</button></div>`;
    if (queued.has(status))
      return '<div class="job-document-actions"><button type="button" class="btn btn-secondary" data-documents-queue>View application queue</button></div>';
    return '';
  }

  function render() {
    const noProfile = state.view && !state.view.hasCandidateProfile;
    const body = noProfile
      ? `<p class="section-note">Tovik prepares tailored documents only from a career history you approve.</p>
      <div class="job-document-actions"><button type="button" class="btn btn-primary" data-documents-career${state.connecting ? ' disabled' : ''}>Add career history</button></div>`
      : `<div class="job-document-cards">${kinds.map((spec) => cardHtml(spec, state.documents[spec.kind], state.busy[spec.kind])).join('')}</div>${guidedApplyMarkup()}`;
    container.innerHTML = `<section class="job-documents" aria-labelledby="job-documents-title">
      <h2 id="job-documents-title">Application documents</h2>
      <p class="job-documents-status" role="status" data-tone="${state.tone}">${escapeHtml(state.message)}</p>
      ${body}</section>`;
    if (noProfile) return;
    for (const spec of kinds) {
      const body = container.querySelector(`[data-kind="${spec.kind}"] .job-document-body`);
      if (body) body.append(jobDocumentView(state.documents[spec.kind].renderedHtml).content);
    }
  }

  // One read of the job's documents and application state.
  async function load() {
    state.view = await call('get_job_documents', { workerId, resultId });
    state.documents = { resume: state.view.resume, cover_letter: state.view.cover_letter };
  }

  const referenceOf = (spec, shown) => ({ kind: spec.kind, id: shown.id, workerId, resultId, versionNumber: shown.versionNumber });

  // Copies the version on screen only while it is still the current reviewed version.
  async function copyText(spec, shown) {
    const current = await call(spec.get, { workerId, resultId });
    if (!current || current.id !== shown.id || current.versionNumber !== shown.versionNumber || !isReviewed(current))
      throw new Error('This document changed. Reopen the job before copying.');
    await navigator.clipboard.writeText(jobDocumentText(current.renderedHtml));
  }

  async function act(spec, action) {
    const shown = state.documents[spec.kind];
    state.busy[spec.kind] = action;
    render();
    try {
      if (action === 'export') {
        const fileName = await call('export_job_document', { document: referenceOf(spec, shown) });
        state.message = `Saved ${fileName} to Downloads.`;
      } else if (action === 'copy') {
        await copyText(spec, shown);
        state.message = 'Document text copied.';
      } else if (action === 'prepare') {
        state.documents[spec.kind] = await call(spec.prepare, { input: { workerId, resultId } });
        state.message = 'Document prepared.';
      } else if (spec.kind === 'resume') {
        state.documents.resume = await call('review_tailored_resume', {
          input: { id: shown.id, versionNumber: shown.versionNumber, action },
        });
        state.message = action === 'approve' ? 'Version approved.' : 'Changes requested.';
      } else {
        state.documents.cover_letter = await call('review_tailored_cover_letter', {
          document: { kind: 'cover_letter', id: shown.id, workerId, resultId, versionNumber: shown.versionNumber },
          action,
        });
        state.message = action === 'approve' ? 'Version approved.' : 'Changes requested.';
      }
      // An approval may have completed the job's documents and moved it on to guided apply.
      if (action === 'approve') {
        await load();
        if (state.view.applicationStatus === 'application_ready') state.message = 'Version approved. This job is ready in Guided Apply.';
      }
      state.tone = 'success';
    } catch (error) {
      state.message = String(error?.message ?? error);
      state.tone = 'error';
    } finally {
      delete state.busy[spec.kind];
      render();
      container.querySelector(`[data-kind="${spec.kind}"] button:not([disabled])`)?.focus();
    }
  }

  async function addToGuidedApply() {
    const { resume, cover_letter: letter } = state.documents;
    state.queueing = true;
    render();
    try {
      await call('prepare_reviewed_job', {
        workerId,
        resultId,
        resume: { id: resume.id, versionNumber: resume.versionNumber },
        coverLetter: letter ? { id: letter.id, versionNumber: letter.versionNumber } : null,
      });
      await load();
      state.message = 'Application queue updated.';
      state.tone = 'success';
    } catch (error) {
      state.message = String(error?.message ?? error);
      state.tone = 'error';
    }
    state.queueing = false;
    render();
    container.querySelector('[data-documents-queue], [data-documents-guided]')?.focus();
  }

  // Connects the shared career library to the task, as its Task tab does, and opens the
  // editor over the sheet; once the library is saved the job's documents are read again,
  // and the focus goes to the first document action. Cancelling keeps the connection, so a
  // second press opens the same library.
  async function addCareerHistory(opener) {
    state.connecting = true;
    opener.disabled = true;
    try {
      await call('create_candidate_career_library', { workerId });
    } catch (error) {
      state.message = errorText(error);
      state.tone = 'error';
      state.connecting = false;
      render();
      container.querySelector('[data-documents-career]')?.focus();
      return;
    }
    state.connecting = false;
    opener.disabled = false;
    await openCareerLibraryEditor(call, workerId, {
      opener,
      saved: async () => {
        try {
          await load();
          state.message = '';
        } catch (error) {
          state.message = errorText(error);
          state.tone = 'error';
        }
        render();
        container.querySelector('[data-document-action], [data-documents-career]')?.focus();
      },
    });
  }

  container.addEventListener('click', (event) => {
    if (event.target.closest('[data-documents-guided]:not([disabled])')) return addToGuidedApply();
    if (event.target.closest('[data-documents-queue]')) return onViewQueue();
    const career = event.target.closest('[data-documents-career]:not([disabled])');
    if (career) return addCareerHistory(career);
    const button = event.target.closest('[data-document-action]');
    if (!button || button.disabled) return;
    const spec = kinds.find((candidate) => candidate.kind === button.closest('[data-kind]').dataset.kind);
    act(spec, button.dataset.documentAction);
  });

  try {
    await load();
  } catch (error) {
    state.message = String(error?.message ?? error);
    state.tone = 'error';
  }
  render();
}
