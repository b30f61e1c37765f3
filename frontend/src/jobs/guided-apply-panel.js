// The guided-apply panel of the browser-controls page: the job being applied to in this
// task's browser, the candidate's confirmed details and tailored documents to copy into
// the employer's form, and the outcome buttons. Tovik fills in and submits nothing here:
// the user does both on the website and then says what happened.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { jobDocumentText } from './job-document-view.js';

const factLabels = {
  full_name: 'Full name',
  email: 'Email',
  phone: 'Phone',
  location: 'Location',
  linkedin: 'LinkedIn',
  portfolio: 'Portfolio',
  work_authorization: 'Work authorization',
  sponsorship: 'Sponsorship',
  desired_salary: 'Desired salary',
};

const changedNotice = 'This application information changed. Review it before copying.';

// The job the worker's active batch is applying to, with its batch; none otherwise.
export function currentGuidedJob(detail) {
  const batch = (detail?.jobApplicationBatches ?? []).find(
    (candidate) => candidate.status === 'active' && candidate.currentQueueItemId,
  );
  if (!batch) return null;
  const item = (detail.jobApplicationQueue ?? []).find((job) => job.id === batch.currentQueueItemId);
  return item ? { batch, item } : null;
}

function sameDocument(shown, fresh) {
  if (!shown || !fresh) return !shown && !fresh;
  return shown.id === fresh.id && shown.versionNumber === fresh.versionNumber && shown.renderedHtml === fresh.renderedHtml;
}

// `call` is the bridge's command function; `root` the panel's section; `onChanged` is
// asked to reload the worker after an outcome (successful or not); `notify` shows a
// message.
export function createGuidedApplyPanel(call, { workerId, root, onChanged, notify }) {
  let shown = null; // { job, materials }

  function render(job, materials, message = '') {
    if (!job) {
      shown = null;
      root.hidden = true;
      root.innerHTML = '';
      return;
    }
    shown = { job, materials };
    const { batch, item } = job;
    const facts = materials?.facts ?? [];
    const rows = facts
      .map(
        (fact, index) => `<li class="guided-fact">
          <span class="guided-fact-label">${escapeHtml(factLabels[fact.factType] ?? 'Answer')}</span>
          <span class="guided-fact-value">${escapeHtml(fact.value)}</span>
          <button type="button" class="secondary guided-copy" data-guided-copy="fact" data-index="${index}"
            aria-label="Copy ${escapeHtml(factLabels[fact.factType] ?? 'Answer')}">Copy</button>
        </li>`,
      )
      .join('');
    const documents = materials?.resume
      ? `<div class="guided-documents">
          <button type="button" class="secondary" data-guided-copy="resume">Copy résumé</button>
          ${materials.cover_letter ? '<button type="button" class="secondary" data-guided-copy="cover_letter">Copy cover letter</button>' : ''}
        </div>`
      : '<p class="note">Review the résumé in Updates to make it available here.</p>';
    root.hidden = false;
    root.innerHTML = `
      <p class="caption">GUIDED APPLY</p>
      <h2 class="box-title guided-title">${escapeHtml(item.jobTitle)}</h2>
      ${item.company ? `<p class="note">${escapeHtml(item.company)}</p>` : ''}
      <p class="note guided-progress">${escapeHtml(batch.completedCount)} of ${escapeHtml(batch.totalCount)} finished · You review and submit</p>
      <p class="guided-message" role="status">${escapeHtml(message)}</p>
      ${materials ? `<ul class="guided-facts">${rows}</ul>${documents}` : '<p class="note">Loading application details…</p>'}
      <label class="guided-note-label" for="guided-note">Missing information</label>
      <textarea id="guided-note" class="guided-note" rows="2" maxlength="500"
        placeholder="What do you need before applying?"></textarea>
      <div class="guided-outcomes">
        <button type="button" class="primary" data-guided-outcome="submitted">I submitted it</button>
        <button type="button" class="secondary" data-guided-outcome="skipped">Skip this job</button>
        <button type="button" class="secondary" data-guided-outcome="needs_information">Needs information</button>
        <button type="button" class="secondary" data-guided-outcome="pause">Stop for now</button>
      </div>`;
  }

  async function loadMaterials(job) {
    return call('get_guided_application_materials', { workerId, queueItemId: job.item.id });
  }

  // Shows the worker's current job (or hides the panel) from a freshly loaded detail.
  async function show(detail) {
    const job = currentGuidedJob(detail);
    if (!job) return render(null);
    render(job, shown?.job.item.id === job.item.id ? shown.materials : null);
    try {
      render(job, await loadMaterials(job));
    } catch (failure) {
      render(job, { facts: [], resume: null, cover_letter: null }, errorText(failure));
    }
  }

  // What the button copies, read again first: a value that changed since it was shown is
  // redrawn for review instead of copied.
  async function copy(kind, index) {
    const before = shown;
    const fresh = await loadMaterials(before.job);
    let text = null;
    if (kind === 'fact') {
      const old = before.materials.facts[index];
      const now = fresh.facts.find((fact) => fact.id === old?.id);
      if (now && now.value === old.value && now.factType === old.factType) text = now.value;
    } else if (sameDocument(before.materials[kind], fresh[kind]) && fresh[kind]) {
      text = jobDocumentText(fresh[kind].renderedHtml);
    }
    if (text === null) {
      render(before.job, fresh, changedNotice);
      return;
    }
    await navigator.clipboard.writeText(text);
    notify('Copied.');
  }

  async function report(action) {
    const input = { workerId, queueItemId: shown.job.item.id, action };
    if (action === 'needs_information') input.informationNote = root.querySelector('#guided-note')?.value ?? '';
    let message = '';
    let failed = false;
    try {
      await call('update_guided_application', { input });
      if (action === 'submitted') message = 'Application marked as submitted.';
      if (action === 'needs_information') message = 'Paused. Resume in Tovik when you have the information.';
    } catch (failure) {
      failed = true;
      message = errorText(failure);
    }
    await onChanged();
    if (message) notify(message, failed);
  }

  root.addEventListener('click', (event) => {
    const target = event.target.closest('button');
    if (!target || !shown) return;
    if (target.dataset.guidedCopy) {
      copy(target.dataset.guidedCopy, Number(target.dataset.index)).catch((failure) => notify(errorText(failure), true));
    } else if (target.dataset.guidedOutcome) {
      for (const button of root.querySelectorAll('button')) button.disabled = true;
      report(target.dataset.guidedOutcome);
    }
  });

  return { show };
}
