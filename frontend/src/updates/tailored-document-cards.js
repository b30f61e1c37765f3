// The "Application documents" cards of a saved job: the tailored résumé and cover letter
// with their current version and status, a collapsed reading, how the version was
// prepared, and the review actions. Every review names the version shown, so a screen
// left open while a newer version was prepared is refused instead of approving it.

import { escapeHtml } from '../format.js';
import { jobDocumentView } from '../job-document-view.js';

const kinds = [
  { kind: 'resume', name: 'Résumé', get: 'get_tailored_resume', prepare: 'prepare_tailored_resume' },
  { kind: 'cover_letter', name: 'Cover letter', get: 'get_tailored_cover_letter', prepare: 'prepare_tailored_cover_letter' },
];

const statusLabels = {
  ready: 'Ready',
  review_required: 'Awaiting your review',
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
    usable ? '' : `<button type="button" class="btn btn-primary" data-document-action="approve" ${disabled}>Approve this version</button>`,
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
export async function showTailoredDocumentCards(container, call, { workerId, resultId }) {
  const state = { documents: {}, busy: {}, message: '', tone: 'success' };

  function render() {
    container.innerHTML = `<section class="job-documents" aria-labelledby="job-documents-title">
      <h2 id="job-documents-title">Application documents</h2>
      <p class="job-documents-status" role="status" data-tone="${state.tone}">${escapeHtml(state.message)}</p>
      <div class="job-document-cards">${kinds.map((spec) => cardHtml(spec, state.documents[spec.kind], state.busy[spec.kind])).join('')}</div></section>`;
    for (const spec of kinds) {
      const body = container.querySelector(`[data-kind="${spec.kind}"] .job-document-body`);
      if (body) body.append(jobDocumentView(state.documents[spec.kind].renderedHtml).content);
    }
  }

  async function load() {
    for (const spec of kinds) state.documents[spec.kind] = await call(spec.get, { workerId, resultId });
  }

  async function act(spec, action) {
    const shown = state.documents[spec.kind];
    state.busy[spec.kind] = action;
    render();
    try {
      if (action === 'prepare') {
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

  container.addEventListener('click', (event) => {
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
