// The website permissions of an installed signed workflow: the session that inspects
// them, reviews the user's additional websites and saves the approved review, and the
// dialog that shows it. The release's own websites never change here; additions apply to
// future runs of the exact saved workflow that was reviewed.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { marketplaceActionReview } from './marketplace-actions.js';

const notApplicable = 'This task has no signed website permissions to review.';
const workflowChanged = 'The saved workflow changed. Reload its website permissions and review again.';
const receiptUnverified = 'The saved receipt could not be verified. Reload website permissions before trying again.';

function closedState() {
  return {
    open: false,
    taskId: null,
    inspection: null,
    text: '',
    preview: null,
    accepted: false,
    busy: null,
    error: null,
    saved: null,
  };
}

// The text's trimmed, non-empty lines.
function originsOf(text) {
  return String(text)
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line);
}

// `invoke(command, args)` answers a promise of the command's result; `changed(state)` is
// called with a copy of the state after every change. Answers that arrive after the
// dialog was closed or opened again are dropped.
export function websitePermissionSession(invoke, changed = () => {}) {
  let state = closedState();
  let generation = 0;
  const update = (fields) => {
    state = { ...state, ...fields };
    changed({ ...state });
  };

  return {
    get state() {
      return { ...state };
    },

    async open(taskId) {
      generation += 1;
      const mine = generation;
      state = { ...closedState(), open: true, taskId, busy: 'loading' };
      changed({ ...state });
      try {
        const answer = await invoke('inspect_task_website_permissions', { taskId });
        if (mine !== generation) return;
        if (answer?.taskId !== taskId || answer?.applicable !== true) {
          update({ busy: null, error: answer?.message || notApplicable });
          return;
        }
        const additional = Array.isArray(answer.additionalOrigins) ? answer.additionalOrigins : [];
        update({ busy: null, inspection: answer, text: additional.join('\n') });
      } catch (failure) {
        if (mine === generation) update({ busy: null, error: errorText(failure) });
      }
    },

    close() {
      generation += 1;
      state = closedState();
      changed({ ...state });
    },

    edit(text) {
      if (state.busy === 'saving') return;
      update({ text: String(text), preview: null, accepted: false, saved: null });
    },

    accept(value) {
      if (!state.preview || state.busy) return;
      update({ accepted: value === true });
    },

    async review() {
      if (!state.inspection || state.busy) return;
      const mine = generation;
      const { taskId, inspection } = state;
      update({ busy: 'reviewing', error: null, preview: null, accepted: false, saved: null });
      try {
        const preview = await invoke('preview_task_website_permissions', {
          taskId,
          additionalOrigins: originsOf(state.text),
        });
        if (mine !== generation) return;
        const digestOk = typeof preview?.reviewDigest === 'string' && /^[0-9a-f]{64}$/.test(preview.reviewDigest);
        if (preview?.taskId !== taskId || !digestOk || preview.planVersionId !== inspection.planVersionId) {
          update({ busy: null, error: workflowChanged });
          return;
        }
        update({ busy: null, preview });
      } catch (failure) {
        if (mine === generation) update({ busy: null, error: errorText(failure) });
      }
    },

    // Answers the verified receipt, or null when nothing was saved.
    async save() {
      if (!state.preview || !state.accepted || state.busy) return null;
      const mine = generation;
      const { taskId, preview } = state;
      update({ busy: 'saving', error: null });
      try {
        const receipt = await invoke('approve_task_website_permissions', {
          input: {
            taskId,
            additionalOrigins: preview.additionalOrigins,
            expectedReviewDigest: preview.reviewDigest,
            confirmed: true,
          },
        });
        if (mine !== generation) return null;
        if (receipt?.taskId !== taskId || receipt?.reviewDigest !== preview.reviewDigest || !receipt?.receiptId) {
          update({ busy: null, error: receiptUnverified, preview: null, accepted: false });
          return null;
        }
        update({ busy: null, saved: receipt });
        return receipt;
      } catch (failure) {
        if (mine === generation) update({ busy: null, error: errorText(failure), preview: null, accepted: false });
        return null;
      }
    },
  };
}

function originList(origins) {
  if (!origins.length) return '<p class="section-note">None</p>';
  return `<ul class="origin-list">${origins.map((origin) => `<li><code>${escapeHtml(origin)}</code></li>`).join('')}</ul>`;
}

function inspectionBody(state) {
  const inspection = state.inspection;
  const saving = state.busy === 'saving';
  const original = Array.isArray(inspection.originalOrigins) ? inspection.originalOrigins : [];
  const suggested = Array.isArray(inspection.suggestedOrigins) ? inspection.suggestedOrigins : [];
  const parts = [
    '<p class="section-note">Choose where this saved workflow may browse. Website access does not approve clicks, typing, purchases or other actions.</p>',
    `<section class="permission-group" aria-labelledby="website-permissions-original">
  <h3 class="section-title" id="website-permissions-original">Included with release ${escapeHtml(inspection.packageVersion ?? '')}</h3>
  <p class="section-note">These original permissions stay unchanged.</p>
  ${originList(original)}
</section>`,
  ];
  if (inspection.state === 'stale') {
    parts.push('<p class="alert" role="status">The workflow changed since its last website review. Its local additions are inactive until you review this saved version.</p>');
  }
  parts.push(`<label class="field"><span>Additional websites</span><textarea class="input" rows="4" spellcheck="false" placeholder="https://www.example.com" data-website-permissions-text data-initial-focus${saving ? ' disabled' : ''}>${escapeHtml(state.text)}</textarea></label>
<p class="section-note">One exact origin per line, including https:// and any non-default port. No paths, wildcards or private network addresses.</p>`);
  const tools = [];
  if (suggested.length) {
    parts.push(`<p class="section-note">Found in this workflow’s settings: ${escapeHtml(suggested.join(', '))}. These are suggestions, not permissions.</p>`);
    tools.push(`<button type="button" class="btn btn-secondary" data-website-permissions="suggest"${saving ? ' disabled' : ''}>Add suggested websites</button>`);
  }
  if (originsOf(state.text).length) {
    tools.push(`<button type="button" class="btn btn-secondary" data-website-permissions="clear"${saving ? ' disabled' : ''}>Remove local additions</button>`);
  }
  if (tools.length) parts.push(`<div class="section-actions">${tools.join('')}</div>`);
  parts.push('<p class="section-note">Applies to future manual and scheduled runs of this exact saved workflow. Existing runs keep their frozen permissions. Saving does not start or resume a run.</p>');
  if (Number(inspection.activeRuns) > 0) {
    parts.push('<p class="alert" role="status">An existing run is active or paused. Stop it and start a new run if you want to use newly approved websites.</p>');
  }
  if (state.preview) parts.push(previewBody(state));
  return parts.join('\n');
}

function previewBody(state) {
  const preview = state.preview;
  const effective = Array.isArray(preview.effectiveOrigins) ? preview.effectiveOrigins : [];
  const issues = Array.isArray(preview.issues) ? preview.issues : [];
  const issueList = issues.length
    ? `<p class="section-note">The workflow will still need these setup changes:</p><ul>${issues.map((issue) => `<li>${escapeHtml(issue)}</li>`).join('')}</ul>`
    : '';
  return `<section class="permission-group" aria-labelledby="website-permissions-review">
  <h3 class="section-title" id="website-permissions-review">Review the allowed websites</h3>
  ${originList(effective)}
  ${marketplaceActionReview(preview.steps, { disclosurePrefix: 'website-permissions' })}
  ${issueList}
  <label class="check"><input type="checkbox" data-website-permissions-consent${state.accepted ? ' checked' : ''}${state.busy ? ' disabled' : ''}> I allow these websites for future manual and scheduled runs of this saved workflow.</label>
</section>`;
}

function footer(state) {
  const busy = Boolean(state.busy);
  const buttons = [
    `<button type="button" class="btn btn-secondary" data-website-permissions="reload"${busy ? ' disabled' : ''}>Reload saved workflow</button>`,
    `<button type="button" class="btn btn-secondary" data-website-permissions="close"${state.busy === 'saving' ? ' disabled' : ''}>Cancel</button>`,
  ];
  if (!state.saved && state.inspection) {
    if (state.preview) {
      const label = state.busy === 'saving' ? 'Saving…' : 'Save website permissions';
      buttons.push(`<button type="button" class="btn btn-primary" data-website-permissions="save"${!state.accepted || busy ? ' disabled' : ''}>${label}</button>`);
    } else {
      const label = state.busy === 'reviewing' ? 'Checking…' : 'Review permissions';
      buttons.push(`<button type="button" class="btn btn-primary" data-website-permissions="review"${busy ? ' disabled' : ''}>${label}</button>`);
    }
  }
  return `<div class="sheet-foot">${buttons.join('')}</div>`;
}

// The dialog's content for the session state.
export function renderWebsitePermissions(state) {
  const body = [];
  if (state.busy === 'loading') body.push('<p class="section-note" role="status">Reading the saved workflow and its original release…</p>');
  if (state.inspection) body.push(inspectionBody(state));
  if (state.saved) {
    body.push('<p class="section-note" role="status">Website permissions saved. Existing runs and the original signed release are unchanged.</p>');
  }
  if (state.error) body.push(`<p class="form-error" role="alert">${escapeHtml(state.error)}</p>`);
  return `<div class="sheet-head">
  <div>
    <p class="eyebrow">Installed workflow</p>
    <h2 class="sheet-title" id="website-permissions-title">Website permissions</h2>
  </div>
  <button type="button" class="btn btn-secondary" data-website-permissions="close"${state.busy === 'saving' ? ' disabled' : ''}>Close</button>
</div>
<div class="sheet-body">${body.join('\n')}</div>
${footer(state)}`;
}
