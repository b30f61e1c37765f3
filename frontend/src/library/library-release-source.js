// The `library-release-source` element: inside a form that saves a task to the library, it
// lets the person choose which instructions go into the release (the applied plan or one
// of the task's reusable versions) and whether their input records go with it, shows the
// review of exactly that content, and arms the form's save button with the digest of that
// review, the chosen pin and the records choice. The button is enabled only after a review
// succeeded, so nothing unreviewed can be saved; refreshing replaces only this element, so
// the listing fields around it keep what the person typed.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { marketplaceActionReview } from '../marketplace/marketplace-actions.js';
import { releaseSettingsSummary } from '../marketplace/marketplace-evidence.js';
import { isValidPin, renderCallableSnapshotReview } from '../task-calls/task-callables.js';
import { renderLibraryBundle } from './release-detail.js';

const reviewAttributes = ['reviewedSource', 'sourcePin', 'includeInputRecords'];

const plural = (count, one) => `${count} ${one}${count === 1 ? '' : 's'}`;

function samePin(a, b) {
  if (!a || !b) return !a && !b;
  return a.taskId === b.taskId && a.versionId === b.versionId && a.digest === b.digest;
}

// A version of task `workerId` that can be chosen: its pin names this task exactly.
function usableVersion(version, workerId) {
  return isValidPin(version?.pin) && version.pin.taskId === workerId && Number.isSafeInteger(version.number);
}

function recordsLabel(review) {
  if (Array.isArray(review.bundledWorkers) && review.bundledWorkers.length) return 'Include the called Workers and their configured inputs';
  return review.inputDefaultCount > 0 ? 'Include my input records and reusable input defaults' : 'Include my input records in this version';
}

function recordsSummary(review, included) {
  if (Array.isArray(review.bundledWorkers) && review.bundledWorkers.length) {
    return 'This private release includes the parent’s fixed inputs, child records and defaults shown below.';
  }
  const count = review.inputRecordCount;
  const records = count
    ? included
      ? `People who receive this version can read its ${plural(count, 'input record')}. Review the values below before saving.`
      : `This version omits ${plural(count, 'input record')} from Provide items. Recipients supply their own records. Your original task keeps its list.`
    : '';
  const defaults = review.inputDefaultCount > 0
    ? included
      ? 'Recipients can read the default values shown below.'
      : 'Callers must supply inputs whose defaults you omit.'
    : '';
  return [records, defaults].filter(Boolean).join(' ');
}

function versionNote(review) {
  const note = review.requiresInputRecords ? 'To run this task on its own, add records in Provide items.' : 'This version installs as a manual task.';
  return review.reusableInterface ? `${note} Another Worker can call this version using the inputs and outputs below.` : note;
}

function childLine(child) {
  if (!child.version) return `<li>${escapeHtml(child.step)} · <span class="form-error">${escapeHtml(child.error ?? '')}</span></li>`;
  const { title, number } = child.version;
  const off = child.enabled === false ? ' · Step turned off' : '';
  return `<li>${escapeHtml(child.step)} · ${escapeHtml(title)} · Reusable version ${escapeHtml(number)}${off}
  <button type="button" class="btn btn-secondary" data-release-source-child="${escapeHtml(child.index)}" aria-label="${escapeHtml(`Review ${title}, version ${number}`)}">Review child version</button></li>`;
}

class LibraryReleaseSource extends HTMLElement {
  static call = null;
  static openChild = () => {};

  constructor() {
    super();
    // Set by the page before insertion to review one reusable version without a chooser.
    this.fixedVersion = null;
    this.versions = [];
    this.token = 0;
    this.review = null;
    this.started = false;
  }

  get workerId() {
    return this.getAttribute('worker-id') ?? '';
  }

  // The form's save button, the one this review arms.
  saveButton() {
    const tools = this.closest('.library-creator-tools, .marketplace-detail-card');
    return tools?.querySelector('[data-marketplace-release], [data-marketplace-publish-worker]') ?? null;
  }

  saving() {
    return this.saveButton()?.dataset.saving === 'true';
  }

  chosenPin() {
    if (this.fixedVersion) return this.fixedVersion.pin;
    const select = this.querySelector('[data-release-source-version]');
    const version = this.versions[Number(select?.value)];
    return select && select.value !== '' ? (version?.pin ?? null) : null;
  }

  part(name) {
    return this.querySelector(`[data-release-source-${name}]`);
  }

  connectedCallback() {
    if (this.started) {
      // Drawn again in a redrawn form: the review still holds, so the new button carries it.
      if (this.review) this.arm(this.review);
      return;
    }
    this.innerHTML = `<label class="field" data-release-source-chooser hidden><span class="field-label">Instructions to include</span>
  <select class="input" data-release-source-version><option value="">Current applied plan</option></select></label>
<button type="button" class="btn btn-secondary" data-release-source-retry-versions hidden>Retry loading reusable versions</button>
<div class="release-source-records" data-release-source-records hidden>
  <label class="check"><input type="checkbox" data-release-source-include> <span data-release-source-records-label>Include my input records in this version</span></label>
  <p class="section-note" aria-live="polite" data-release-source-summary></p>
</div>
<div class="release-source-area" data-release-source-area></div>`;
    this.addEventListener('change', (event) => this.onChange(event));
    this.addEventListener('click', (event) => this.onClick(event));
    const disclosure = this.closest('details.library-creator-tools');
    if (disclosure && !disclosure.open) {
      const begin = () => {
        if (!disclosure.open) return;
        disclosure.removeEventListener('toggle', begin);
        this.start();
      };
      disclosure.addEventListener('toggle', begin);
    } else {
      this.start();
    }
  }

  disconnectedCallback() {
    // A review that has left the page can never be saved.
    this.disarm({ keepWhileSaving: true });
  }

  start() {
    this.started = true;
    if (!this.fixedVersion) this.loadVersions();
    this.loadReview();
  }

  disarm({ keepWhileSaving = false } = {}) {
    const button = this.saveButton();
    if (!button || (keepWhileSaving && button.dataset.saving === 'true')) return;
    button.disabled = true;
    for (const key of reviewAttributes) delete button.dataset[key];
  }

  // Gives the save button the review's digest, pin and records choice. A new review also
  // clears the form's save error, which belonged to the content reviewed before.
  arm(review, { fresh = false } = {}) {
    const button = this.saveButton();
    if (!button) return;
    const tools = button.closest('.library-creator-tools, .marketplace-detail-card');
    const error = fresh ? tools?.querySelector('[data-library-save-error]') : null;
    if (error) error.textContent = '';
    button.dataset.includeInputRecords = String(review.includeInputRecords === true);
    button.dataset.sourcePin = JSON.stringify(review.sourcePin ?? null);
    button.dataset.reviewedSource = review.digest;
    // A save under way keeps its button off until it ends.
    if (button.dataset.saving !== 'true') button.disabled = false;
  }

  async loadVersions() {
    const retry = this.part('retry-versions');
    retry.hidden = true;
    let answer;
    try {
      answer = await LibraryReleaseSource.call('list_library_source_versions', { workerId: this.workerId });
    } catch {
      retry.hidden = false;
      return;
    }
    const versions = Array.isArray(answer) ? answer : [];
    if (!versions.every((version) => usableVersion(version, this.workerId))) {
      retry.hidden = false;
      return;
    }
    const select = this.part('version');
    for (const version of versions) {
      if (this.versions.some((known) => samePin(known.pin, version.pin))) continue;
      this.versions.push(version);
      const option = document.createElement('option');
      option.value = String(this.versions.length - 1);
      option.textContent = `Reusable version ${version.number}`;
      select.append(option);
    }
    this.part('chooser').hidden = this.versions.length === 0;
  }

  onChange(event) {
    if (event.target.matches('[data-release-source-version]')) {
      if (this.saving()) {
        // The version being saved stays chosen until the save ends.
        const saving = this.review?.sourcePin ?? null;
        const index = this.versions.findIndex((version) => samePin(version.pin, saving));
        event.target.value = index < 0 ? '' : String(index);
        return;
      }
      this.part('include').checked = false;
      this.loadReview();
    } else if (event.target.matches('[data-release-source-include]')) {
      this.loadReview();
    }
  }

  onClick(event) {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    if (target.closest('[data-release-source-retry-versions]')) this.loadVersions();
    else if (target.closest('[data-release-source-refresh]')) this.loadReview();
    else {
      const child = target.closest('[data-release-source-child]');
      const entry = child ? this.childSteps?.[Number(child.dataset.releaseSourceChild)] : null;
      if (entry?.version) LibraryReleaseSource.openChild(entry.version, child);
    }
  }

  async loadReview() {
    const include = this.part('include');
    const summary = this.part('summary');
    const area = this.part('area');
    if (this.saving()) {
      // While a save runs, the box shows what is being saved.
      include.checked = this.saveButton().dataset.includeInputRecords === 'true';
      return;
    }
    const focusInside = area.contains(document.activeElement);
    const included = include.checked;
    const pin = this.chosenPin();
    const mine = ++this.token;
    this.review = null;
    this.childSteps = null;
    summary.textContent = 'Checking release contents…';
    area.innerHTML = '<p class="section-note" role="status">Reading task instructions…</p>';
    this.disarm();
    this.setAttribute('aria-busy', 'true');
    const args = { workerId: this.workerId, includeInputRecords: included };
    if (pin) args.sourcePin = pin;
    let review;
    let failure = null;
    try {
      review = await LibraryReleaseSource.call('review_library_release_source', args);
      if (!samePin(review?.sourcePin ?? null, pin)) failure = 'The selected version could not be verified.';
    } catch (error) {
      failure = errorText(error);
    }
    if (mine !== this.token || !this.isConnected) return;
    this.removeAttribute('aria-busy');
    if (!failure && Array.isArray(review.childSteps) && !review.digest) this.showCalls(review);
    else if (!failure && !this.verified(review, included)) failure = 'The applied plan could not be verified.';
    else if (!failure) this.showReview(review, pin);
    if (failure) this.showFailure(failure, included);
    if (focusInside) this.querySelector('[data-release-source-refresh]')?.focus();
  }

  verified(review, included) {
    return (
      review?.workerId === this.workerId &&
      typeof review.digest === 'string' && review.digest !== '' &&
      Array.isArray(review.steps) &&
      review.includeInputRecords === included &&
      Number.isInteger(review.inputRecordCount) && review.inputRecordCount >= 0
    );
  }

  // A task that calls other tasks: its calls, each reviewable on its own; its records go
  // with the release only when every call has a saved version.
  showCalls(review) {
    const children = review.childSteps.map((child, index) => ({ ...child, index }));
    this.childSteps = children;
    const everyVersion = children.every((child) => child.version);
    this.part('records').hidden = !everyVersion;
    this.part('records-label').textContent = 'Include the called Workers and their configured inputs';
    this.part('summary').textContent = everyVersion ? 'Review the parent’s fixed inputs, child records and defaults before saving a private bundle.' : '';
    this.part('area').innerHTML = `<h3 class="section-title">Called Workers</h3>
<button type="button" class="btn btn-secondary" data-release-source-refresh>Refresh plan</button>
<p class="section-note">Each call uses the saved version shown below. You can also review a child on its own.</p>
<ul class="plain-list release-source-children">${children.map(childLine).join('')}</ul>`;
    // The calls are not a reviewed release: the save button stays off.
  }

  showReview(review, pin) {
    const included = review.includeInputRecords;
    const records = this.part('records');
    records.hidden = review.inputRecordCount === 0 && !(review.inputDefaultCount > 0) && !included;
    this.part('records-label').textContent = recordsLabel(review);
    this.part('summary').textContent = recordsSummary(review, included);
    const number = pin ? (this.fixedVersion ?? this.versions.find((version) => samePin(version.pin, pin)))?.number : null;
    const heading = pin ? `Reusable version ${number ?? ''}` : `Applied plan · Version ${review.planVersion ?? ''}`;
    const origins = review.scope?.origins ?? [];
    const evidence = releaseSettingsSummary(review.completedWithReleaseSettings);
    this.part('area').innerHTML = `<div class="release-source-head"><h3 class="section-title">${escapeHtml(heading)}</h3>
  <button type="button" class="btn btn-secondary" data-release-source-refresh>Refresh plan</button></div>
${pin ? `<p class="section-note">${escapeHtml(versionNote(review))}</p>` : ''}
${renderLibraryBundle(review.bundledWorkers)}
${review.reusableInterface ? renderCallableSnapshotReview({ interface: review.reusableInterface, steps: review.steps }) : ''}
${evidence ? `<p class="section-note">${escapeHtml(evidence)}</p>` : ''}
${origins.length ? `<p>Configured websites: ${escapeHtml(origins.join(', '))}</p>` : ''}
${marketplaceActionReview(review.steps, { disclosurePrefix: 'release-source' })}
${review.hasSavedDraft ? '<p class="section-note">This task has a saved draft. Apply its changes in the task to include them in a release.</p>' : ''}`;
    this.review = review;
    this.arm(review, { fresh: true });
  }

  showFailure(text, included) {
    this.part('summary').textContent = included ? 'Clear the checkbox to review a version without your input records.' : '';
    this.part('area').innerHTML = `<p class="form-error" role="alert">${escapeHtml(text)}</p>
<button type="button" class="btn btn-secondary" data-release-source-refresh>Retry loading plan</button>`;
  }
}

// Defines the element once. `call` (command, args) answers the command's value or rejects
// with its error; `openChild(version, button)` opens a called task's version for review.
export function registerLibraryReleaseSource(call, openChild) {
  LibraryReleaseSource.call = call;
  LibraryReleaseSource.openChild = openChild;
  if (!customElements.get('library-release-source')) customElements.define('library-release-source', LibraryReleaseSource);
}
