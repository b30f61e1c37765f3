// The visuals of one campaign run: the images and videos attached to that campaign item
// with their review state, making the run's own image, and deliberately reusing an earlier
// approved visual. Attaching and removing go through `set_campaign_occurrence_creative`,
// which accepts only a visual whose approved version is its current one.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';

// The number a campaign run is known by: its run number, else its sequence number.
export function runNumber(occurrence) {
  return occurrence.runNumber ?? occurrence.sequenceNumber ?? '•';
}

function occurrencesOf(workspace) {
  return (workspace?.campaigns ?? []).flatMap((campaign) => campaign.occurrences ?? []);
}

// The campaign item whose draft is `draftId`, or null. A draft reused by a later item
// belongs to the most recently updated one, as its delivery does.
export function occurrenceOfDraft(workspace, draftId) {
  const mine = occurrencesOf(workspace).filter((occurrence) => occurrence.draftId === draftId);
  mine.sort((a, b) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0) || String(b.id).localeCompare(String(a.id)));
  return mine[0] ?? null;
}

// The campaign item that task run `run` carried out, or null: both name the same
// marketing execution.
export function occurrenceOfRun(workspace, run) {
  const execution = run?.workflowExecutionId;
  if (!execution) return null;
  return occurrencesOf(workspace).find((occurrence) => occurrence.workflowExecutionId === execution) ?? null;
}

// The task run that carried out `occurrence` among the task's runs `runs`, or null.
export function runOfOccurrence(runs, occurrence) {
  const execution = occurrence?.workflowExecutionId;
  if (!execution) return null;
  return (runs ?? []).find((run) => run.workflowExecutionId === execution) ?? null;
}

function button(action, label, occurrence, extra = '', primary = false) {
  return `<button type="button" class="btn ${primary ? 'btn-primary' : 'btn-secondary'}" data-marketing-review="${action}" data-run-occurrence="${escapeHtml(occurrence.id)}"${extra}>${escapeHtml(label)}</button>`;
}

// The markup of the visuals of `occurrence` in `workspace`.
export function runVisuals(workspace, occurrence) {
  const number = runNumber(occurrence);
  const attached = occurrence.creatives ?? [];
  const chips = attached
    .map((creative) => {
      const approved = creative.status === 'approved';
      const what = ` data-run-artifact="${escapeHtml(creative.artifactId)}" data-run-media-type="${escapeHtml(creative.mediaType)}"`;
      return `<li class="list-row" data-run-visual="${escapeHtml(creative.artifactId)}"><span>${escapeHtml(creative.title || (creative.mediaType === 'video' ? 'Video' : 'Image'))}</span>
  <span class="section-note">${approved ? 'Approved' : 'Needs review'}</span>
  <span class="section-actions">${approved ? '' : button('visual-review', 'Review', occurrence, what)}<button type="button" class="btn btn-quiet" data-marketing-review="visual-remove" data-run-occurrence="${escapeHtml(occurrence.id)}"${what} aria-label="Remove ${escapeHtml(creative.title || 'this visual')}">Remove</button></span></li>`;
    })
    .join('');
  const attachedIds = new Set(attached.map((creative) => creative.artifactId));
  const earlier = (workspace.availableCreatives ?? []).filter((creative) => !attachedIds.has(creative.artifactId));
  const reuse = earlier.length
    ? `<details class="disclose"><summary>Use an earlier approved visual</summary><ul class="list disclose-body">${earlier
        .map(
          (creative) => `<li class="list-row"><span>${escapeHtml(creative.title || (creative.mediaType === 'video' ? 'Video' : 'Image'))} <span class="section-note">Earlier approved version</span></span>
  ${button('visual-attach', 'Use this', occurrence, ` data-run-artifact="${escapeHtml(creative.artifactId)}" data-run-media-type="${escapeHtml(creative.mediaType)}"`)}</li>`,
        )
        .join('')}</ul></details>`
    : '';
  const none = !attached.length
    ? `<p><strong>No visual has been chosen</strong></p><p class="section-note">Create a visual for this exact Run, or deliberately reuse an earlier approved version.</p>`
    : '';
  const nothingMade = !attached.length && !earlier.length ? '<p class="section-note">No visual has been created for this run.</p>' : '';
  return `<section class="marketing-block media-run-visuals" data-run-visuals="${escapeHtml(occurrence.id)}" aria-labelledby="run-visuals-${escapeHtml(occurrence.id)}">
  <h3 class="section-title" id="run-visuals-${escapeHtml(occurrence.id)}">Campaign run ${escapeHtml(number)} image</h3>
  ${none}
  ${chips ? `<ul class="list">${chips}</ul>` : ''}
  ${nothingMade}
  <div class="section-actions">${button('visual-create', attached.some((creative) => creative.mediaType === 'image') ? 'Create another image' : 'Create this run’s image', occurrence)}</div>
  ${reuse}
</section>`;
}

// Runs the visual action of `control` (a `data-marketing-review` control of the markup
// above). `hooks`: `adopt(workspace)`, `notify(text, tone)`, `createImage(occurrenceId,
// opener)` and `review(artifactId)`. Answers false for a control that is not a visual's.
export async function runVisualAction(call, control, hooks) {
  const action = control.dataset.marketingReview;
  const occurrenceId = control.dataset.runOccurrence;
  if (action === 'visual-create') {
    hooks.createImage(occurrenceId, control);
    return true;
  }
  if (action === 'visual-review') {
    hooks.review(control.dataset.runArtifact);
    return true;
  }
  if (action !== 'visual-attach' && action !== 'visual-remove') return false;
  const input = {
    occurrenceId,
    artifactId: action === 'visual-attach' ? control.dataset.runArtifact : null,
    mediaType: control.dataset.runMediaType,
  };
  try {
    hooks.adopt(await call('set_campaign_occurrence_creative', { input }));
    hooks.notify(action === 'visual-attach' ? 'Approved visual attached to this campaign item.' : 'Visual removed from this campaign item.');
  } catch (failure) {
    hooks.notify(errorText(failure), 'error');
  }
  return true;
}
