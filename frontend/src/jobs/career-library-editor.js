// The career library editor (`candidate-facts-dialog`): the approved career entries of a
// job task's private candidate profile as removable cards, its application information
// and its quick matching details, saved together with the library's revision
// (`save_candidate_library`). The program checks every limit; its refusal stays in the
// dialog beside the values entered.

import { errorText } from '../bridge.js';
import { openModal } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { showNotice } from '../notice.js';

export const entryTypes = [
  ['work', 'Work experience'],
  ['education', 'Education'],
  ['project', 'Project'],
  ['credential', 'Credential'],
  ['skill', 'Specialty'],
  ['other', 'Other experience'],
];

// One field per detail; each is one approved fact.
const applicationFacts = [
  ['full_name', 'Full name', 'text'],
  ['email', 'Email', 'email'],
  ['phone', 'Phone', 'tel'],
  ['location', 'Location', 'text'],
  ['linkedin', 'LinkedIn', 'url'],
  ['portfolio', 'Portfolio', 'url'],
  ['work_authorization', 'Work authorization', 'text'],
  ['sponsorship', 'Sponsorship', 'text'],
  ['desired_salary', 'Desired salary', 'text'],
];

// Comma-separated; each item is one approved fact.
const matchingFacts = [
  ['role', 'Roles'],
  ['skill', 'Skills'],
  ['certification', 'Certifications'],
];

// The longest text of each entry field, as the program keeps it.
const entryLimits = { title: 160, organization: 160, location: 160, startDate: 40, endDate: 40, summary: 2000 };
const factLimit = 160;

function dialogElement() {
  return document.getElementById('candidate-facts-dialog');
}

function textField(name, label, value, { type = 'text', limit, wide = false } = {}) {
  return `<label class="field${wide ? ' career-field-wide' : ''}"><span class="field-label">${escapeHtml(label)}</span>
  <input class="input" type="${type}" data-career-field="${name}"${limit ? ` maxlength="${limit}"` : ''} value="${escapeHtml(value ?? '')}"></label>`;
}

function areaField(name, label, value, { limit, hint } = {}) {
  const max = limit ? ` maxlength="${limit}"` : '';
  return `<label class="field career-field-wide"><span class="field-label">${escapeHtml(label)}</span>
  <textarea class="input career-textarea" rows="3" data-career-field="${name}"${max}>${escapeHtml(value ?? '')}</textarea>
  ${hint ? `<span class="field-hint">${escapeHtml(hint)}</span>` : ''}</label>`;
}

function entryCard(entry) {
  const type = entry.entryType ?? 'work';
  const options = entryTypes
    .map(([id, label]) => `<option value="${id}"${id === type ? ' selected' : ''}>${escapeHtml(label)}</option>`)
    .join('');
  return `<li class="career-entry" data-career-entry data-entry-id="${escapeHtml(entry.id ?? '')}">
  <fieldset class="career-entry-fields">
    <legend class="career-entry-legend" data-career-legend></legend>
    <label class="field"><span class="field-label">Kind</span>
      <select class="input" data-career-field="entryType">${options}</select></label>
    ${textField('title', 'Title', entry.title, { limit: entryLimits.title })}
    ${textField('organization', 'Organization', entry.organization, { limit: entryLimits.organization })}
    ${textField('location', 'Location', entry.location, { limit: entryLimits.location })}
    ${textField('startDate', 'Start date', entry.startDate, { limit: entryLimits.startDate })}
    ${textField('endDate', 'End date', entry.endDate, { limit: entryLimits.endDate })}
    ${areaField('summary', 'Summary', entry.summary, { limit: entryLimits.summary })}
    ${areaField('highlights', 'Achievements', (entry.highlights ?? []).join('\n'), { hint: 'One per line.' })}
    ${textField('skills', 'Skills used', (entry.skills ?? []).join(', '), { wide: true })}
    <button type="button" class="btn btn-secondary career-entry-remove" data-career-remove>Remove</button>
  </fieldset>
</li>`;
}

function factsValue(facts, type) {
  return facts.filter((fact) => fact.factType === type).map((fact) => fact.value);
}

function editorMarkup(detail) {
  const profile = detail.candidateProfile;
  const facts = detail.candidateProfileFacts ?? [];
  const application = applicationFacts
    .map(([type, label, inputType]) =>
      textField(`fact:${type}`, label, factsValue(facts, type)[0], { type: inputType, limit: factLimit }),
    )
    .join('');
  const matching = matchingFacts
    .map(([type, label]) =>
      areaField(`facts:${type}`, label, factsValue(facts, type).join(', '), { hint: 'Separate each with a comma.' }),
    )
    .join('');
  return `<form class="sheet-form" novalidate data-career-form>
  <div class="sheet-head">
    <h2 class="sheet-title" id="candidate-facts-title">Career library</h2>
    <p class="section-note">${escapeHtml(profile.label)} · ${escapeHtml(profile.originalFilename)} · saved only on this device</p>
  </div>
  <div class="sheet-body">
    <section class="career-entries" aria-label="Experience">
      <div class="career-empty" data-career-empty>
        <p class="career-empty-title">Add your first piece of experience</p>
        <p class="section-note">Tovik only uses entries you approve here.</p>
      </div>
      <ol class="career-entry-list" data-career-entries>${(detail.candidateCareerEntries ?? []).map(entryCard).join('')}</ol>
      <button type="button" class="btn btn-secondary" data-career-add>+ Add experience</button>
    </section>
    <details class="career-facts"><summary>Application information</summary><div class="career-facts-fields">${application}</div></details>
    <details class="career-facts"><summary>Quick matching details</summary><div class="career-facts-fields">${matching}</div></details>
  </div>
  <p class="form-error career-error" role="alert" data-career-error hidden></p>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-career-cancel>Cancel</button>
    <button type="submit" class="btn btn-primary" data-career-save>Save career library</button>
  </div>
</form>`;
}

// Numbers the cards and shows the empty text when there are none.
function renumber(dialog) {
  const cards = [...dialog.querySelectorAll('[data-career-entry]')];
  cards.forEach((card, index) => {
    card.querySelector('[data-career-legend]').textContent = `Experience ${index + 1}`;
    card.querySelector('[data-career-remove]').setAttribute('aria-label', `Remove experience ${index + 1}`);
  });
  dialog.querySelector('[data-career-empty]').hidden = cards.length > 0;
}

function trimmed(value) {
  const text = String(value ?? '').trim();
  return text === '' ? null : text;
}

function splitList(text, separator) {
  return String(text ?? '')
    .split(separator)
    .map((item) => item.trim())
    .filter(Boolean);
}

// The entries and facts as the editor shows them. A card added here has no id yet, so
// it is sent as a new entry.
export function readCareerLibrary(form) {
  const entries = [...form.querySelectorAll('[data-career-entry]')].map((card) => {
    const value = (name) => card.querySelector(`[data-career-field="${name}"]`).value;
    return {
      id: card.dataset.entryId || null,
      entryType: value('entryType'),
      title: value('title').trim(),
      organization: trimmed(value('organization')),
      location: trimmed(value('location')),
      startDate: trimmed(value('startDate')),
      endDate: trimmed(value('endDate')),
      summary: trimmed(value('summary')),
      highlights: splitList(value('highlights'), /\r?\n/),
      skills: splitList(value('skills'), ','),
    };
  });
  const facts = [];
  for (const [type] of applicationFacts) {
    const value = trimmed(form.querySelector(`[data-career-field="fact:${type}"]`).value);
    if (value) facts.push({ factType: type, value });
  }
  for (const [type] of matchingFacts) {
    for (const value of splitList(form.querySelector(`[data-career-field="facts:${type}"]`).value, ',')) {
      facts.push({ factType: type, value });
    }
  }
  return { entries, facts };
}

// The save of the open editor: the task, the profile and revision it was opened with, and
// what runs once the program has answered the saved task's detail.
let opened = null;

// Opens the editor for `workerId`. The task is read again first, and the editor opens
// only while the task still has a career profile; `saved(detail)` gets the task's detail
// after a save. Answers whether the editor opened.
export async function openCareerLibraryEditor(call, workerId, { opener, saved } = {}) {
  let detail;
  try {
    detail = await call('get_worker', { id: workerId });
  } catch (failure) {
    showNotice(errorText(failure), 'error');
    return false;
  }
  if (!detail?.candidateProfile) {
    showNotice('Connect a career library to this task before editing it.', 'error');
    return false;
  }
  opened = {
    call,
    workerId,
    candidateProfileId: detail.candidateProfile.id,
    revision: detail.candidateLibraryRevision ?? '',
    saved,
  };
  const dialog = dialogElement();
  dialog.innerHTML = editorMarkup(detail);
  renumber(dialog);
  const first = dialog.querySelector('[data-career-field="title"]') ?? dialog.querySelector('[data-career-add]');
  openModal(dialog, opener, first);
  return true;
}

async function saveLibrary(form) {
  const dialog = dialogElement();
  const save = opened;
  if (!save || save.pending) return;
  const button = dialog.querySelector('[data-career-save]');
  const error = dialog.querySelector('[data-career-error]');
  const { entries, facts } = readCareerLibrary(form);
  save.pending = true;
  button.disabled = true;
  button.setAttribute('aria-busy', 'true');
  error.hidden = true;
  let detail;
  try {
    detail = await save.call('save_candidate_library', {
      workerId: save.workerId,
      candidateProfileId: save.candidateProfileId,
      revision: save.revision,
      entries,
      facts,
    });
  } catch (failure) {
    save.pending = false;
    button.disabled = false;
    button.removeAttribute('aria-busy');
    error.textContent = errorText(failure);
    error.hidden = false;
    return;
  }
  opened = null;
  // The task page is drawn again once the dialog has given the focus back, so that the
  // focus can go to the redrawn page.
  dialog.addEventListener('close', () => save.saved?.(detail), { once: true });
  dialog.close();
  showNotice(
    detail?.worker?.status === 'draft'
      ? 'Career library saved. You can review the task before activating it.'
      : 'Private career library saved.',
  );
}

function addEntry(dialog) {
  const list = dialog.querySelector('[data-career-entries]');
  list.insertAdjacentHTML('beforeend', entryCard({ id: null, entryType: 'work' }));
  renumber(dialog);
  list.lastElementChild.querySelector('[data-career-field="entryType"]').focus();
}

// Removing a card moves the focus to the card that takes its place, else to the one
// before it, else to "+ Add experience".
function removeEntry(dialog, card) {
  const next = card.nextElementSibling ?? card.previousElementSibling;
  card.remove();
  renumber(dialog);
  (next?.querySelector('[data-career-remove]') ?? dialog.querySelector('[data-career-add]')).focus();
}

document.addEventListener('submit', (event) => {
  if (!(event.target instanceof Element) || !event.target.matches('[data-career-form]')) return;
  event.preventDefault();
  saveLibrary(event.target);
});

document.addEventListener('click', (event) => {
  const target = event.target instanceof Element ? event.target : null;
  const dialog = target?.closest('#candidate-facts-dialog');
  if (!dialog) return;
  if (target.closest('[data-career-cancel]')) {
    opened = null;
    dialog.close();
  } else if (target.closest('[data-career-add]')) {
    addEntry(dialog);
  } else if (target.closest('[data-career-remove]')) {
    removeEntry(dialog, target.closest('[data-career-entry]'));
  }
});
