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
  // The note form belongs to one queue item: it opens from "I need information" and keeps
  // what was typed across redraws; for another item it starts hidden with that item's note.
  const note = { itemId: null, open: false, text: '' };

  function bindNote(item) {
    if (note.itemId === item?.id) {
      if (!note.open) note.text = item?.informationNote ?? '';
      return;
    }
    note.itemId = item?.id ?? null;
    note.open = false;
    note.text = item?.informationNote ?? '';
  }

  function render(job, materials, message = '') {
    bindNote(job?.item ?? null);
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
    const status = message || (materials && !materials.resume ? 'Review the résumé in Updates to make it available here.' : '');
    const reminder = item.informationNote ? `Your reminder · ${item.informationNote}` : '';
    root.hidden = false;
    root.innerHTML = `
      <p class="caption">GUIDED APPLY</p>
      <h2 class="box-title guided-title" id="guided-title">${escapeHtml(item.jobTitle || 'Application')}</h2>
      ${item.company ? `<p class="note">${escapeHtml(item.company)}</p>` : ''}
      <p class="note guided-progress" id="guided-progress">${escapeHtml(batch.completedCount)} of ${escapeHtml(batch.totalCount)} finished · You review and submit</p>
      <p class="note guided-reminder" id="guided-reminder"${reminder ? '' : ' hidden'}>${escapeHtml(reminder)}</p>
      <p class="guided-message" id="guided-material-status" role="status">${escapeHtml(status)}</p>
      <div id="guided-values">${materials ? `<ul class="guided-facts">${rows}</ul>` : '<p class="note">Loading application details…</p>'}</div>
      <div class="guided-documents">
        <button type="button" class="secondary" id="guided-resume" data-guided-copy="resume"${materials?.resume ? '' : ' hidden'}>Copy tailored résumé</button>
        <button type="button" class="secondary" id="guided-cover-letter" data-guided-copy="cover_letter"${materials?.resume && materials.cover_letter ? '' : ' hidden'}>Copy cover letter</button>
      </div>
      <div class="guided-outcomes">
        <button type="button" class="primary" id="guided-submitted" data-guided-outcome="submitted">I submitted it</button>
        <button type="button" class="secondary" id="guided-skip" data-guided-outcome="skipped">Skip</button>
        <button type="button" class="secondary" id="guided-missing" data-guided-note-toggle aria-controls="guided-note-form" aria-expanded="${note.open}">I need information</button>
        <button type="button" class="secondary" id="guided-pause" data-guided-outcome="pause">Stop for now</button>
      </div>
      <form id="guided-note-form" class="guided-note-form"${note.open ? '' : ' hidden'}>
        <label class="guided-note-label" for="guided-note">What do you need to check? <span class="note">(optional)</span></label>
        <textarea id="guided-note" class="guided-note" rows="3" maxlength="500"
          placeholder="For example, confirm the interview dates.">${escapeHtml(note.text)}</textarea>
        <p class="note">Saved with this job on this device.</p>
        <div class="guided-note-actions">
          <button type="submit" class="primary" data-guided-outcome="needs_information">Pause application</button>
          <button type="button" class="secondary" id="guided-note-cancel">Cancel</button>
        </div>
      </form>`;
  }

  function setNoteOpen(open) {
    note.open = open;
    const form = root.querySelector('#guided-note-form');
    const toggle = root.querySelector('#guided-missing');
    if (form) form.hidden = !open;
    toggle?.setAttribute('aria-expanded', String(open));
    if (open) root.querySelector('#guided-note')?.focus();
    else toggle?.focus();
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
    if (action === 'needs_information') input.informationNote = note.text;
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

  function settle(action) {
    for (const button of root.querySelectorAll('button')) button.disabled = true;
    report(action);
  }

  root.addEventListener('click', (event) => {
    const target = event.target.closest('button');
    if (!target || !shown) return;
    if (target.dataset.guidedCopy) {
      copy(target.dataset.guidedCopy, Number(target.dataset.index)).catch((failure) => notify(errorText(failure), true));
    } else if (target.id === 'guided-missing') {
      setNoteOpen(!note.open);
    } else if (target.id === 'guided-note-cancel') {
      setNoteOpen(false);
    } else if (target.dataset.guidedOutcome && target.type !== 'submit') {
      settle(target.dataset.guidedOutcome);
    }
  });
  root.addEventListener('input', (event) => {
    if (event.target.id === 'guided-note') note.text = event.target.value;
  });
  root.addEventListener('submit', (event) => {
    event.preventDefault();
    if (shown && note.open) settle('needs_information');
  });

  return { show };
}
