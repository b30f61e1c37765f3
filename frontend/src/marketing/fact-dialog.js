// The fact dialog ("Tell Tovik this is true"): the user writes one business fact, Tovik
// analyses it shortly after typing stops, previews the exact statement it would record or
// lists the separate statements to confirm one at a time, and confirms the chosen one.
// Confirming answers the workspace, which the page adopts.

import { errorText } from '../bridge.js';
import { openModal } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { dialogSave } from './dialog-saving.js';

// Analysing waits this long after the last key so that typing is not analysed per letter.
const analysisDelay = 350;

function dialogElement() {
  return document.getElementById('marketing-fact-dialog');
}

function candidateList(analysis) {
  const candidates = Array.isArray(analysis?.candidates) ? analysis.candidates : [];
  if (analysis?.atomic && candidates.length === 1) {
    return `<div class="marketing-fact-preview" data-marketing-fact-preview>
  <p class="eyebrow">Tovik will record exactly this</p>
  <p>${escapeHtml(candidates[0].statement)}</p>
</div>`;
  }
  if (!candidates.length) return '';
  const rows = candidates
    .map((candidate, index) =>
      candidate.usable
        ? `<li class="list-row"><span>${escapeHtml(candidate.statement)}</span><button type="button" class="btn btn-secondary" data-marketing-fact-pick="${index}">Confirm this one</button></li>`
        : `<li class="list-row"><span>${escapeHtml(candidate.statement)}</span><span class="section-note">${escapeHtml(candidate.reason || 'Tovik cannot record this as a fact.')}</span></li>`,
    )
    .join('');
  // A single statement that cannot be recorded shows only with its reason.
  const several = candidates.length > 1 ? '<p class="section-note">This holds more than one statement. Confirm them one at a time.</p>' : '';
  return `<div data-marketing-fact-candidates>
  ${several}
  <ul class="list">${rows}</ul>
</div>`;
}

// Opens the dialog for the task `workerId` with `suggestion` written in. `hooks`:
// `confirmed(workspace)` after a confirmation, `notify(text)`.
export function openFactDialog(call, { workerId, suggestion = '', opener, confirmed, notify }) {
  const dialog = dialogElement();
  let analysis = null;
  let timer = 0;
  let asked = 0;

  dialog.innerHTML = `<form class="sheet-form" novalidate data-marketing-fact-form>
  <div class="sheet-head">
    <p class="eyebrow">Confirmed facts</p>
    <h2 class="sheet-title" id="marketing-fact-title">Tell Tovik this is true</h2>
  </div>
  <div class="sheet-body">
    <p class="section-note">Write one short fact about your business. Tovik treats a confirmed fact as approved information.</p>
    <label class="field"><span>The fact</span><textarea class="input" rows="3" maxlength="500" data-marketing-fact-text data-initial-focus>${escapeHtml(suggestion)}</textarea></label>
    <div data-marketing-fact-analysis aria-live="polite"></div>
    <p class="form-error" role="alert" data-marketing-fact-error></p>
  </div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-marketing-fact-close>Cancel</button>
    <button type="submit" class="btn btn-primary" data-marketing-fact-confirm>Confirm this fact</button>
  </div>
</form>`;
  const field = dialog.querySelector('[data-marketing-fact-text]');
  const shown = dialog.querySelector('[data-marketing-fact-analysis]');
  const error = dialog.querySelector('[data-marketing-fact-error]');

  async function analyse() {
    const statement = field.value.trim();
    const ticket = ++asked;
    if (!statement) {
      analysis = null;
      shown.innerHTML = '';
      return;
    }
    try {
      const answer = await call('analyze_marketing_fact', { statement });
      // A slower answer to an earlier text must not replace the newer one.
      if (ticket !== asked) return;
      analysis = answer;
      shown.innerHTML = candidateList(answer);
    } catch (failure) {
      if (ticket === asked) error.textContent = errorText(failure);
    }
  }

  const saving = dialogSave(dialog, dialog.querySelector('[data-marketing-fact-confirm]'), error);
  function confirm(statement) {
    error.textContent = '';
    if (!statement.trim()) {
      error.textContent = 'Write the fact you want to confirm.';
      field.focus();
      return;
    }
    saving(
      () => call('confirm_marketing_fact', { input: { workerId, statement: statement.trim() } }),
      (workspace) => {
        confirmed?.(workspace);
        notify?.('Confirmed. Tovik will treat that as approved information from now on.');
      },
    );
  }

  field.addEventListener('input', () => {
    error.textContent = '';
    clearTimeout(timer);
    timer = setTimeout(analyse, analysisDelay);
  });
  dialog.onsubmit = (event) => {
    event.preventDefault();
    const candidates = analysis?.candidates ?? [];
    // Several statements are confirmed one at a time from their own buttons.
    if (candidates.length > 1) {
      error.textContent = 'Confirm one statement at a time.';
      return;
    }
    confirm(field.value);
  };
  dialog.onclick = (event) => {
    const control = event.target instanceof Element ? event.target.closest('button') : null;
    if (!control || control.disabled) return;
    if (control.matches('[data-marketing-fact-close]')) dialog.close();
    if (control.matches('[data-marketing-fact-pick]')) {
      const candidate = analysis?.candidates?.[Number(control.dataset.marketingFactPick)];
      if (candidate) confirm(candidate.statement);
    }
  };
  dialog.addEventListener('close', () => clearTimeout(timer), { once: true });

  openModal(dialog, opener);
  if (suggestion) analyse();
  return dialog;
}
