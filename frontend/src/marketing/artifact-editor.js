// The artifact editor ("Edit"): brand guidance or the content plan as fields. Saving makes
// a new version of the user's own editing, which clears the approval until it is reviewed;
// keys the editor does not show are kept as they were.

import { openModal } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { dialogSave } from './dialog-saving.js';

function currentNumber(artifact) {
  const current = (artifact.versions ?? []).find((version) => version.id === artifact.currentVersionId);
  return Number(current?.versionNumber ?? artifact.version ?? 1);
}

function ideaRow(idea = {}) {
  return `<li class="marketing-idea" data-marketing-idea>
  <label class="field"><span>Idea</span><input type="text" class="input" maxlength="200" value="${escapeHtml(idea.title ?? '')}" data-marketing-idea-title></label>
  <label class="field"><span>Why it helps</span><input type="text" class="input" maxlength="500" value="${escapeHtml(idea.purpose ?? '')}" data-marketing-idea-purpose></label>
  <button type="button" class="btn btn-quiet" data-marketing-idea-remove>Remove</button>
</li>`;
}

function planFields(content) {
  const ideas = Array.isArray(content.ideas) ? content.ideas : [];
  return `<label class="field"><span>Plan title</span><input type="text" class="input" maxlength="200" value="${escapeHtml(content.plan_title ?? '')}" data-marketing-artifact-field="plan_title" data-initial-focus></label>
    <label class="field"><span>Strategy</span><textarea class="input" rows="4" maxlength="4000" data-marketing-artifact-field="strategy">${escapeHtml(content.strategy ?? '')}</textarea></label>
    <h3 class="marketing-subtitle">Content ideas</h3>
    <ol class="marketing-ideas" data-marketing-ideas>${ideas.map(ideaRow).join('')}</ol>
    <button type="button" class="btn btn-secondary" data-marketing-idea-add>Add an idea</button>`;
}

function briefFields(content) {
  const offers = Array.isArray(content.offers) ? content.offers.join('\n') : '';
  return `<label class="field"><span>Brand name</span><input type="text" class="input" maxlength="120" value="${escapeHtml(content.brand_name ?? '')}" data-marketing-artifact-field="brand_name" data-initial-focus></label>
    <label class="field"><span>Positioning</span><textarea class="input" rows="4" maxlength="4000" data-marketing-artifact-field="positioning">${escapeHtml(content.positioning ?? '')}</textarea></label>
    <label class="field"><span>What you offer (one per line)</span><textarea class="input" rows="4" maxlength="4000" data-marketing-artifact-offers>${escapeHtml(offers)}</textarea></label>`;
}

// The edited content, or { problem } when a required field is empty.
function editedContent(dialog, artifact) {
  const content = { ...(artifact.content ?? {}) };
  for (const field of dialog.querySelectorAll('[data-marketing-artifact-field]')) {
    content[field.dataset.marketingArtifactField] = field.value.trim();
  }
  if (artifact.artifactType === 'content_plan') {
    if (!content.plan_title) return { problem: 'Give the plan a title.' };
    content.ideas = [...dialog.querySelectorAll('[data-marketing-idea]')]
      .map((row) => ({
        title: row.querySelector('[data-marketing-idea-title]').value.trim(),
        purpose: row.querySelector('[data-marketing-idea-purpose]').value.trim(),
      }))
      .filter((idea) => idea.title || idea.purpose);
    if (!content.ideas.length) return { problem: 'Keep at least one content idea, or use “Request changes” instead.' };
  } else {
    if (!content.positioning) return { problem: 'Describe how you want to be positioned.' };
    content.offers = dialog
      .querySelector('[data-marketing-artifact-offers]')
      .value.split('\n')
      .map((line) => line.trim())
      .filter(Boolean);
  }
  return { content };
}

// Opens the editor for `artifact`. `save(input)` sends `save_marketing_artifact`;
// `done(message)` follows a save.
export function openArtifactEditor({ artifact, opener, save, done }) {
  const dialog = document.getElementById('marketing-artifact-dialog');
  const number = currentNumber(artifact);
  const plan = artifact.artifactType === 'content_plan';
  dialog.innerHTML = `<form class="sheet-form" novalidate data-marketing-artifact-form>
  <div class="sheet-head">
    <p class="eyebrow">${plan ? 'Content ideas' : 'Brand guidance'}</p>
    <h2 class="sheet-title" id="marketing-artifact-title">Edit</h2>
  </div>
  <div class="sheet-body">
    <p class="section-note" data-marketing-artifact-intro>Saving creates version ${number + 1} and clears approval until you review it. Version ${number} stays in history.</p>
    ${plan ? planFields(artifact.content ?? {}) : briefFields(artifact.content ?? {})}
    <p class="form-error" role="alert" data-marketing-artifact-error></p>
  </div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-marketing-artifact-close>Cancel</button>
    <button type="submit" class="btn btn-primary" data-marketing-artifact-save>Save</button>
  </div>
</form>`;
  const error = dialog.querySelector('[data-marketing-artifact-error]');
  const saving = dialogSave(dialog, dialog.querySelector('[data-marketing-artifact-save]'), error);

  dialog.onclick = (event) => {
    const control = event.target instanceof Element ? event.target.closest('button') : null;
    if (!control) return;
    if (control.matches('[data-marketing-artifact-close]')) dialog.close();
    if (control.matches('[data-marketing-idea-add]')) {
      const list = dialog.querySelector('[data-marketing-ideas]');
      list.insertAdjacentHTML('beforeend', ideaRow());
      list.lastElementChild.querySelector('input')?.focus();
    }
    if (control.matches('[data-marketing-idea-remove]')) {
      const row = control.closest('[data-marketing-idea]');
      // Focus stays in the list rather than falling to the page behind the dialog.
      const next = row.nextElementSibling ?? row.previousElementSibling;
      row.remove();
      (next?.querySelector('input') ?? dialog.querySelector('[data-marketing-idea-add]'))?.focus();
    }
  };
  dialog.onsubmit = (event) => {
    event.preventDefault();
    const edited = editedContent(dialog, artifact);
    if (edited.problem) {
      error.textContent = edited.problem;
      return;
    }
    const input = {
      artifactType: artifact.artifactType,
      artifactId: artifact.id,
      content: edited.content,
      sourceRefs: artifact.sourceRefs ?? [],
      validation: { reviewRequired: true, manualEdit: true },
      origin: 'user_edit',
    };
    saving(() => save(input), () => done?.('Saved as a new version. Review and approve it when you are ready.'));
  };
  openModal(dialog, opener);
}
