// The two ways a marketing draft is begun or changed. The format chooser ("What should
// Tovik write?") offers a few recommended formats first and the whole grouped list on
// request; it starts a grounded draft or opens the draft dialog for the user's own text.
// The draft dialog ("Edit this draft") creates, edits or asks for a revision of a draft,
// with a live character count against the format's limit.

import { errorText } from '../bridge.js';
import { openModal } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { dialogSave } from './dialog-saving.js';
import {
  defaultDraftTitle,
  draftCount,
  draftTextProblem,
  formatGroups,
  formatList,
  formatOf,
  recommendedFormats,
} from './marketing-model.js';

const recentKey = 'tovik.marketing.recentFormats';
const revisionLimit = 240;

function recentPicks() {
  try {
    const saved = JSON.parse(localStorage.getItem(recentKey) ?? '[]');
    return Array.isArray(saved) ? saved.filter((id) => typeof id === 'string') : [];
  } catch {
    return [];
  }
}

function rememberPick(id) {
  const picks = [id, ...recentPicks().filter((other) => other !== id)].slice(0, 4);
  try {
    localStorage.setItem(recentKey, JSON.stringify(picks));
  } catch {
    // A page without storage still writes; it only forgets the recent picks.
  }
}

function hintOf(id) {
  for (const [, entries] of formatGroups) {
    const found = entries.find(([formatId]) => formatId === id);
    if (found) return found[1];
  }
  return '';
}

function formatChoice(format, checked, chosenForTask) {
  const mark = chosenForTask ? ' <span class="badge">Chosen for this task</span>' : '';
  return `<label class="choice"><input type="radio" name="marketing-format" value="${escapeHtml(format.id)}"${checked ? ' checked' : ''} data-marketing-format-choice><span><strong>${escapeHtml(format.label)}</strong>${mark} <span class="section-note">${escapeHtml(hintOf(format.id))}</span></span></label>`;
}

// The grouped list of every format; formats the table does not group come last.
function groupedChoices(formats, profileFormats, checkedId) {
  const listed = formatList(formats);
  const grouped = new Set();
  const groups = formatGroups
    .map(([title, entries]) => {
      const members = entries.map(([id]) => listed.find((format) => format.id === id)).filter(Boolean);
      for (const format of members) grouped.add(format.id);
      if (!members.length) return '';
      return `<fieldset class="choices"><legend class="section-note">${escapeHtml(title)}</legend>${members
        .map((format) => formatChoice(format, format.id === checkedId, profileFormats.includes(format.id)))
        .join('')}</fieldset>`;
    })
    .join('');
  const rest = listed.filter((format) => !grouped.has(format.id));
  const other = rest.length
    ? `<fieldset class="choices"><legend class="section-note">Other</legend>${rest
        .map((format) => formatChoice(format, format.id === checkedId, profileFormats.includes(format.id)))
        .join('')}</fieldset>`
    : '';
  return groups + other;
}

// Opens the format chooser. `hooks`: `write(format)` starts a grounded draft (answers a
// promise; a rejection is shown in the chooser), `ownText(format, opener)` opens the
// draft dialog for the user's own text.
export function openFormatChooser({ formats, profile, opener, write, ownText }) {
  const dialog = document.getElementById('marketing-format-dialog');
  const profileFormats = Array.isArray(profile?.formats) ? profile.formats : [];
  const recommended = recommendedFormats(formats, profileFormats, recentPicks());
  let showingAll = false;
  let busy = false;

  function chosen() {
    return dialog.querySelector('[data-marketing-format-choice]:checked')?.value ?? '';
  }

  function draw(checkedId) {
    const total = formatList(formats).length;
    const list = showingAll
      ? groupedChoices(formats, profileFormats, checkedId)
      : `<fieldset class="choices"><legend class="section-note">Recommended</legend>${recommended
          .map((id) => formatChoice(formatOf(formats, id), id === checkedId, profileFormats.includes(id)))
          .join('')}</fieldset>`;
    const more = showingAll
      ? ''
      : `<button type="button" class="btn btn-quiet" data-marketing-format-all>Show all ${total} formats</button>`;
    dialog.innerHTML = `<form class="sheet-form" novalidate data-marketing-format-form>
  <div class="sheet-head"><h2 class="sheet-title" id="marketing-format-title">What should Tovik write?</h2></div>
  <div class="sheet-body">
    <div class="marketing-format-list" data-marketing-format-list>${list}</div>
    ${more}
    <p class="form-error" role="alert" data-marketing-format-error></p>
  </div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-quiet" data-marketing-format-close>Cancel</button>
    <button type="button" class="btn btn-secondary" data-marketing-format-own>Use your own text</button>
    <button type="submit" class="btn btn-primary" data-marketing-format-write${busy ? ' disabled' : ''}>Write the draft</button>
  </div>
</form>`;
  }

  function fail(text) {
    dialog.querySelector('[data-marketing-format-error]').textContent = text;
  }

  dialog.onclick = (event) => {
    const control = event.target instanceof Element ? event.target.closest('button') : null;
    if (!control || control.disabled) return;
    if (control.matches('[data-marketing-format-close]')) dialog.close();
    if (control.matches('[data-marketing-format-all]')) {
      const checked = chosen();
      showingAll = true;
      draw(checked);
      (dialog.querySelector('[data-marketing-format-choice]:checked') ?? dialog.querySelector('[data-marketing-format-choice]'))?.focus();
    }
    if (control.matches('[data-marketing-format-own]')) {
      const format = chosen();
      if (!format) return fail('Choose what Tovik should write.');
      rememberPick(format);
      dialog.close();
      ownText(format, opener);
    }
    return undefined;
  };
  dialog.onsubmit = async (event) => {
    event.preventDefault();
    const format = chosen();
    if (!format) return fail('Choose what Tovik should write.');
    if (busy) return undefined;
    rememberPick(format);
    busy = true;
    dialog.querySelector('[data-marketing-format-write]').disabled = true;
    try {
      await write(format);
      dialog.close();
    } catch (failure) {
      fail(errorText(failure));
    } finally {
      busy = false;
      const button = dialog.querySelector('[data-marketing-format-write]');
      if (button) button.disabled = false;
    }
    return undefined;
  };

  draw(recommended[0] ?? '');
  openModal(dialog, opener, dialog.querySelector('[data-marketing-format-choice]:checked') ?? undefined);
}

const dialogTitles = { create: 'Use your own text', edit: 'Edit this draft', revise: 'Ask Tovik to revise' };
const submitLabels = { create: 'Save for review', edit: 'Save as a new version', revise: 'Revise the draft' };

// Opens the draft dialog in `mode` 'create' (with `format`), 'edit' or 'revise' (with
// `draft`). `hooks`: `save(input)` sends `save_marketing_draft` and answers a promise,
// `revise(draft, instruction)` starts the grounded revision, `done(message)` after success.
export function openDraftDialog({ mode, formats, format, draft, sources, opener, save, revise, done }) {
  const dialog = document.getElementById('marketing-draft-dialog');
  const shape = formatOf(formats, draft?.format ?? format);
  const content = draft?.content ?? '';
  const text =
    mode === 'revise'
      ? `<label class="field"><span>What should change?</span><textarea class="input" rows="4" maxlength="${revisionLimit}" data-marketing-draft-instruction data-initial-focus></textarea></label>
    <div class="marketing-copy" data-marketing-draft-current>${escapeHtml(content).replaceAll('\n', '<br>')}</div>`
      : `<label class="field"><span>Title</span><input type="text" class="input" maxlength="200" value="${escapeHtml(draft?.title ?? '')}" data-marketing-draft-title></label>
    <label class="field"><span>Text</span><textarea class="input" rows="10" data-marketing-draft-content data-initial-focus>${escapeHtml(content)}</textarea></label>
    <p class="section-note" aria-live="polite" data-marketing-draft-count></p>
    <label class="field"><span>Call to action (optional)</span><input type="text" class="input" maxlength="200" value="${escapeHtml(draft?.callToAction ?? '')}" data-marketing-draft-cta></label>`;
  dialog.innerHTML = `<form class="sheet-form" novalidate data-marketing-draft-form>
  <div class="sheet-head">
    <p class="eyebrow">${escapeHtml(shape.label)}</p>
    <h2 class="sheet-title" id="marketing-draft-title">${escapeHtml(dialogTitles[mode])}</h2>
  </div>
  <div class="sheet-body">
    ${text}
    <p class="form-error" role="alert" data-marketing-draft-error></p>
  </div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-marketing-draft-close>Cancel</button>
    <button type="submit" class="btn btn-primary" data-marketing-draft-save>${escapeHtml(submitLabels[mode])}</button>
  </div>
</form>`;
  const error = dialog.querySelector('[data-marketing-draft-error]');
  const field = dialog.querySelector('[data-marketing-draft-content]');
  const count = dialog.querySelector('[data-marketing-draft-count]');
  const showCount = () => {
    if (!count) return;
    count.textContent = draftCount(field.value, shape);
    count.classList.toggle('is-over', draftTextProblem(field.value, shape) !== null && field.value.trim() !== '');
  };
  showCount();
  field?.addEventListener('input', showCount);

  const saving = dialogSave(dialog, dialog.querySelector('[data-marketing-draft-save]'), error);
  function submit() {
    error.textContent = '';
    let work;
    if (mode === 'revise') {
      const instruction = dialog.querySelector('[data-marketing-draft-instruction]').value.trim();
      if (!instruction) {
        error.textContent = 'Describe the change you want.';
        return;
      }
      work = () => revise(draft, instruction).then(() => 'A grounded revision is ready for your review.');
    } else {
      const problem = draftTextProblem(field.value, shape);
      if (problem) {
        error.textContent = problem;
        field.focus();
        return;
      }
      const title = dialog.querySelector('[data-marketing-draft-title]').value.trim() || defaultDraftTitle(field.value);
      const callToAction = dialog.querySelector('[data-marketing-draft-cta]').value.trim();
      const input = {
        format: shape.id,
        title,
        content: field.value,
        callToAction: callToAction || null,
        // Text the user wrote is traced to everything Tovik read for the task.
        sourceRefs: draft?.sourceRefs?.length ? draft.sourceRefs : (sources ?? []).map((source) => source.currentVersionId).filter(Boolean),
        claimAnnotations: [],
        validation: mode === 'edit' ? { reviewRequired: true, manualEdit: true } : { reviewRequired: true, userSupplied: true },
        origin: mode === 'edit' ? 'user_edit' : 'user_supplied',
      };
      if (mode === 'edit') input.draftId = draft.id;
      if (draft?.intendedDestination) input.intendedDestination = draft.intendedDestination;
      if (draft?.intendedTime) input.intendedTime = draft.intendedTime;
      work = () =>
        save(input).then(() =>
          mode === 'edit'
            ? 'Saved as a new version. Approval was cleared so you can review the change.'
            : 'Your text is saved and ready for review.',
        );
    }
    saving(work, (message) => done?.(message));
  }

  dialog.onsubmit = (event) => {
    event.preventDefault();
    submit();
  };
  dialog.onclick = (event) => {
    if (event.target instanceof Element && event.target.closest('[data-marketing-draft-close]')) dialog.close();
  };
  openModal(dialog, opener);
}
