// What changed between an earlier release the user has (installed or collected) and the
// release under review, in the user's words: websites and permissions added or removed,
// a changed licence, a changed price, and for a verified update what it changes in the
// task. Pure; returns markup with every value escaped.

import { escapeHtml } from '../format.js';
import { marketplaceInstallationReview, marketplacePermissionLabel } from './marketplace-actions.js';
import { setupLabel } from '../library/release-detail.js';
import { releasePriceLabel } from './marketplace-catalog.js';

const listOf = (value) => (Array.isArray(value) ? value : []);
// A free distribution counts as 0; an unknown price is no price at all.
const amountOf = (price) => (price === undefined ? null : price === null ? 0 : Number.isInteger(price.amount) ? price.amount : null);

// The websites and capabilities that `after` adds to or drops from the scope `before`, in
// that order: each {key ("websites" or "capabilities"), added, value}.
export function scopeDifferences(before, after) {
  const differences = [];
  for (const key of ['websites', 'capabilities']) {
    const old = new Set(listOf(before?.[key]));
    const now = new Set(listOf(after?.[key]));
    for (const value of now) if (!old.has(value)) differences.push({ key, added: true, value });
    for (const value of old) if (!now.has(value)) differences.push({ key, added: false, value });
  }
  return differences;
}

// The change lines between `earlier` and `release`; the scopes are compared only when the
// earlier one is known.
export function releaseChanges(earlier, release) {
  const lines = [];
  if (earlier.scope) {
    for (const { key, added, value } of scopeDifferences(earlier.scope, release.scope)) {
      const [kind, label] = key === 'websites' ? ['Website', String] : ['Permission', marketplacePermissionLabel];
      lines.push(`${kind} ${added ? 'added' : 'removed'} · ${label(value)}`);
    }
  }
  if (earlier.licenseDigest && release.licenseDigest && earlier.licenseDigest !== release.licenseDigest) {
    lines.push('The creator changed the license.');
  }
  const before = amountOf(earlier.price);
  const after = amountOf(release.price);
  if (before !== null && after !== null && before !== after) {
    lines.push(`Price changed from ${releasePriceLabel(earlier.price)} to ${releasePriceLabel(release.price)}.`);
  }
  return lines;
}

const changeList = (lines, same) =>
  lines.length
    ? `<ul class="plain-list release-changes">${lines.map((line) => `<li>${escapeHtml(line)}</li>`).join('')}</ul>`
    : `<p>${escapeHtml(same)}</p>`;

const texts = (value) => listOf(value).filter((item) => typeof item === 'string');

// What the signed download of an update changes in the task itself ({changes, addedSetup,
// removedSetup}), read from the verified package against the installed one.
function taskChanges(review) {
  const lines = [
    ...texts(review.changes),
    ...texts(review.addedSetup).map((key) => `New setup · ${setupLabel(key)}`),
    ...texts(review.removedSetup).map((key) => `Removed setup · ${setupLabel(key)}`),
  ];
  return `<section class="release-section release-task-changes"><h4 class="subsection-title">Task and setup changes</h4>
  ${changeList(lines, 'The reviewed task steps, listing and setup match.')}</section>`;
}

// The permissions of one pack task, folded under `label`.
function taskPermissions(scope, label) {
  const lines = [
    ...texts(scope?.capabilities).map(marketplacePermissionLabel),
    ...texts(scope?.websites).map((website) => `Website · ${website}`),
  ];
  const body = lines.length ? `<ul class="plain-list">${lines.map((line) => `<li>${escapeHtml(line)}</li>`).join('')}</ul>` : '<p class="section-note">Nothing beyond processing on this device.</p>';
  return `<details class="pack-task-permissions"><summary>${escapeHtml(label)}</summary>${body}</details>`;
}

const instructionWords = (task) =>
  task.instructions === 'same'
    ? 'Same instructions and position'
    : task.instructions === 'moved'
      ? `Same instructions, previously task ${task.previousPosition}`
      : 'New or revised instructions';

// The tasks of the new pack version beside the installed one's, as the verified download
// of the update compared them ({version, tasks, earlier}).
function packContents(contents) {
  const tasks = listOf(contents.tasks).map(
    (task) => `<li class="pack-update-task">
  <p><strong>${escapeHtml(task.position)}. ${escapeHtml(task.name)}</strong> · Task version ${escapeHtml(task.version)}</p>
  <p class="section-note">${escapeHtml(instructionWords(task))}${Number.isInteger(task.previousVersion) ? ` · Previously version ${escapeHtml(task.previousVersion)}` : ''}</p>
  ${taskPermissions(task.scope, 'Review permissions')}
</li>`,
  );
  const earlier = listOf(contents.earlier).map(
    (task) => `<li class="pack-update-task"><p><strong>${escapeHtml(task.position)}. ${escapeHtml(task.name)}</strong> · Task version ${escapeHtml(task.version)}</p>
  ${taskPermissions(task.scope, 'Earlier permissions')}</li>`,
  );
  return `<section class="release-section pack-update-contents"><h4 class="subsection-title">Tasks in version ${escapeHtml(contents.version)}</h4>
  <ol class="plain-list">${tasks.join('')}</ol>
  ${earlier.length ? `<h4 class="subsection-title">Earlier instructions absent from this version</h4><ul class="plain-list">${earlier.join('')}</ul>` : ''}</section>`;
}

// The comparison of an update review with the installed release ({version, scope,
// licenseDigest, price}); `pack` for a pack listing. Once the update's signed download
// was verified, `upgrade` (its upgrade review) and `installationReview` (what the user
// changed on the installed task) say what the new version changes in the task itself,
// and for a pack `contents` (its pack contents) what it changes task by task.
export function updateComparison(installed, release, pack, { upgrade = null, installationReview = null, contents = null } = {}) {
  const changes = releaseChanges(installed, release);
  if (pack) {
    return `<section class="release-section release-comparison"><h3 class="subsection-title">Pack version ${escapeHtml(installed.version)} to ${escapeHtml(release.version)}</h3>
  ${changeList(changes, 'The overall pack permissions, license and price match.')}
  ${contents && typeof contents === 'object' ? packContents(contents) : '<p class="section-note">Download the signed release to compare the individual tasks.</p>'}
  <p class="section-note">Installing this version adds a separate set of manual drafts. Your current Workers keep their edits, connections and schedules.</p></section>`;
  }
  return `<section class="release-section release-comparison"><h3 class="subsection-title">From your version ${escapeHtml(installed.version)} to ${escapeHtml(release.version)}</h3>
  ${changeList(changes, 'The declared website access, permissions and license match your installed release.')}
  ${upgrade && typeof upgrade === 'object' ? taskChanges(upgrade) : ''}
  ${marketplaceInstallationReview(installationReview)}
  <p class="section-note">Try the creator’s version as a separate manual task. Your original task keeps its edits, connections and schedule.</p></section>`;
}

// The comparison of a newer release with the version in the user's collection
// ({version, scope (or null when it left the catalog), licenseDigest, price}).
export function collectionComparison(collected, release) {
  const changes = releaseChanges(collected, release);
  const missing = collected.scope
    ? ''
    : '<p class="section-note">The earlier release’s permissions are unavailable for comparison.</p>';
  return `<section class="release-section release-comparison"><h3 class="subsection-title">Compared with version ${escapeHtml(collected.version)} in your collection</h3>
  ${missing}${changeList(changes, collected.scope ? 'Published permissions, license and price match.' : 'License and price match.')}</section>`;
}
