// The private career library of a job task on its Task tab: connecting the shared career
// library to a task without one (`create_candidate_career_library`), the bound profile
// with its first entries, opening the editor, and uploading a source résumé that becomes
// the task's profile (`import_candidate_profile`, then `bind_worker_candidate_profile`,
// which brings the task's approved entries and details along to the new profile).
// The task page's setup action for a document setup issue comes from here as well.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { showNotice } from '../notice.js';
import { openTask, shownTaskData, withKnownRuns } from '../open-task.js';
import { navigate, onControl, openTaskId, redraw, registerTaskPanel } from '../shell.js';
import { taskTemplateKind } from '../task-identity.js';
import { openCareerLibraryEditor } from './career-library-editor.js';
import { importResume, resumeFileTypes } from './resume-upload.js';

const shownEntries = 8;

// The file name the program gives a library started without a résumé.
const enteredManually = 'Entered manually';

function isJobTask(detail) {
  return taskTemplateKind(detail?.worker) === 'jobs';
}

// The header's setup action when the readiness reports a document setup issue, else
// null: "Connect career library" without a profile, "Complete career profile" with one.
export function careerSetupAction(detail) {
  if (!detail?.readiness?.documentSetupIssue) return null;
  const id = escapeHtml(detail.worker.id);
  return detail.candidateProfile
    ? `<button type="button" class="btn btn-primary" data-career-library-edit="${id}">Complete career profile</button>`
    : `<button type="button" class="btn btn-primary" data-career-library-connect="${id}">Connect career library</button>`;
}

function resumeControl(detail) {
  const id = escapeHtml(detail.worker.id);
  const label = detail.candidateProfile.originalFilename === enteredManually ? 'Add source résumé' : 'Replace source résumé';
  return `<button type="button" class="btn btn-secondary" data-career-resume-choose="${id}">${label}</button>
  <input type="file" hidden accept="${resumeFileTypes}" data-career-resume-file="${id}" aria-label="${label}">`;
}

function careerLibraryPanel(detail) {
  if (!isJobTask(detail)) return '';
  const id = escapeHtml(detail.worker.id);
  const profile = detail.candidateProfile;
  if (!profile) {
    return `<section class="panel career-library" data-career-library aria-labelledby="career-library-title">
  <h2 class="section-title" id="career-library-title">Private career library</h2>
  <p class="section-note">Tovik prepares application documents only from experience you approve, kept on this device.</p>
  <div class="section-actions"><button type="button" class="btn btn-secondary" data-career-library-connect="${id}">Add career history</button></div>
</section>`;
  }
  const entries = (detail.candidateCareerEntries ?? []).slice(0, shownEntries);
  const list = entries.length
    ? `<ul class="career-library-entries">${entries.map((entry) => `<li>${escapeHtml(entry.title)}</li>`).join('')}</ul>`
    : '<p class="section-note">Add approved experience before preparing a tailored résumé.</p>';
  return `<section class="panel career-library" data-career-library aria-labelledby="career-library-title">
  <h2 class="section-title" id="career-library-title">Private career library</h2>
  <p class="career-library-source"><strong>${escapeHtml(profile.label)}</strong> <span class="section-note">${escapeHtml(profile.originalFilename)} · saved only on this device</span></p>
  ${list}
  <div class="section-actions"><button type="button" class="btn btn-secondary" data-career-library-edit="${id}">Edit career library</button>${resumeControl(detail)}</div>
</section>`;
}

// Registers the panel and its controls. `call` (command, args) answers the command's value
// or rejects with its error.
export function registerCareerLibrary(call) {
  // Draws the open task again from `detail` when the page still shows it, and gives the
  // focus to the panel's control `selector`.
  function showDetail(detail, selector) {
    const data = shownTaskData();
    if (!data || !detail?.worker || openTaskId() !== detail.worker.id) return;
    openTask.detail = withKnownRuns(detail);
    redraw({ ...data, detail: openTask.detail });
    if (selector) document.querySelector(selector)?.focus();
  }

  function openEditor(workerId, opener) {
    return openCareerLibraryEditor(call, workerId, {
      opener,
      saved: (detail) => showDetail(detail, '[data-career-library-edit]'),
    });
  }

  const busy = new Set();

  onControl('data-career-library-connect', async (control) => {
    const workerId = control.dataset.careerLibraryConnect;
    if (busy.has(workerId)) return;
    busy.add(workerId);
    control.disabled = true;
    let detail;
    try {
      detail = await call('create_candidate_career_library', { workerId });
    } catch (failure) {
      control.disabled = false;
      showNotice(errorText(failure), 'error');
      return;
    } finally {
      busy.delete(workerId);
    }
    showDetail(detail);
    if (openTaskId() === workerId) await openEditor(workerId, document.querySelector('[data-career-library-edit]'));
  });

  onControl('data-career-library-edit', (control) => openEditor(control.dataset.careerLibraryEdit, control));

  onControl('data-career-resume-choose', (control) => {
    const id = control.dataset.careerResumeChoose;
    document.querySelector(`[data-career-resume-file="${CSS.escape(id)}"]`)?.click();
  });

  // The upload saves the résumé, reads the saved profiles again and binds the new one to
  // the task, which then shows it.
  async function uploadResume(workerId, file) {
    if (busy.has(workerId)) return;
    busy.add(workerId);
    const chooser = document.querySelector(`[data-career-resume-choose="${CSS.escape(workerId)}"]`);
    if (chooser) chooser.disabled = true;
    try {
      const saved = await importResume(call, file);
      const profiles = await call('list_candidate_profiles', {});
      if (!(Array.isArray(profiles) ? profiles : []).some((profile) => profile.id === saved?.id)) {
        throw new Error('That candidate profile is no longer available');
      }
      await call('bind_worker_candidate_profile', { workerId, candidateProfileId: saved.id });
    } catch (failure) {
      if (chooser) chooser.disabled = false;
      showNotice(errorText(failure), 'error');
      return;
    } finally {
      busy.delete(workerId);
    }
    showNotice('Résumé saved privately on this device.');
    if (openTaskId() === workerId) await navigate('worker', { id: workerId, tab: 'task' });
    document.querySelector('[data-career-resume-choose]')?.focus();
  }

  document.addEventListener('change', (event) => {
    const input = event.target instanceof HTMLInputElement ? event.target : null;
    const workerId = input?.dataset.careerResumeFile;
    if (!workerId || !input.files?.[0]) return;
    const file = input.files[0];
    input.value = '';
    uploadResume(workerId, file);
  });

  registerTaskPanel('task', { id: 'career-library', order: 600, render: careerLibraryPanel });
}
