// The run evidence a release carries, in plain text: how many recent live runs completed
// its actions, with which settings, and how its isolated checks went. Counts that do not
// add up are not shown as evidence at all. Pure; the caller escapes the text, except for
// the isolated checks of a task's own actions, which are drawn with the escaping given.

const largestDate = 8_640_000_000_000_000;

function count(value) {
  return Number.isSafeInteger(value) && value >= 0 ? value : null;
}

function runs(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
}

export function releaseSettingsSummary(value) {
  if (!Number.isInteger(value) || value < 0 || value > 20) return '';
  if (value === 0) return 'No recent live run confirms all actions in this order with the release settings.';
  return `${runs(value, 'recent live run completed', 'recent live runs completed')} all actions in this order with the release settings and no target repair.`;
}

export function isolatedCoverageSummary(coverage) {
  const fields = ['windowLimit', 'reviewedRuns', 'eligibleActions', 'passed', 'failed', 'previewed'];
  const values = fields.map((field) => count(coverage?.[field]));
  if (values.some((value) => value === null)) return '';
  const [windowLimit, reviewed, eligible, passed, failed, previewed] = values;
  const checked = passed + failed + previewed;
  if (windowLimit === 0 || reviewed > windowLimit || checked > eligible || (checked > 0 && reviewed === 0) || eligible === 0) return '';
  return `Of ${eligible} eligible actions, ${passed} passed an isolated test on saved settings, ${failed} failed, ${previewed} preview only, ${eligible - checked} without a matching check. Based on the latest ${runs(reviewed, 'test run', 'test runs')} for this version.`;
}

// { headline, detail } of a release's evidence; `external` for a release of someone else.
export function marketplaceEvidenceSummary(evidence, external, formatDate) {
  const fallback = {
    headline: 'No usable run evidence recorded for this release',
    detail: external
      ? 'The creator did not include usable execution evidence. Test this exact task independently before relying on it.'
      : 'Run the source task and save a new release to include execution evidence.',
  };
  if (!evidence || typeof evidence !== 'object') return fallback;
  if (evidence.source === 'reusable_version') {
    return {
      headline: releaseSettingsSummary(evidence.completedWithReleaseSettings),
      detail: external ? 'Run evidence supplied by the creator for this reusable version.' : 'Run evidence for the selected reusable version.',
    };
  }
  const live = count(evidence.liveRuns);
  const completed = count(evidence.completed);
  const failed = count(evidence.failed);
  const partial = count(evidence.partial);
  const cancelled = count(evidence.cancelled);
  const tests = count(evidence.completedTests);
  const repairs = count(evidence.completedWithTargetRepair);
  const settings = count(evidence.completedWithReleaseSettings);
  const windowLimit = count(evidence.windowLimit);
  const expected = count(evidence.expectedLiveActions);
  const finished = (completed ?? 0) + (failed ?? 0) + (partial ?? 0) + (cancelled ?? 0);
  if (
    live === null || completed === null || completed > live || finished > live || (repairs !== null && repairs > completed) ||
    (windowLimit !== null && live > windowLimit) || (settings !== null && (settings > 20 || (repairs !== null && settings + repairs > completed)))
  ) {
    return fallback;
  }
  const headline = live === 0
    ? 'No live runs recorded for this version'
    : `${completed} of ${live} recent live runs completed ${expected !== null && expected > 0 ? 'every saved action' : 'all recorded actions'}`;
  const at = evidence.recordedAt;
  const when = Number.isSafeInteger(at) && Math.abs(at) <= largestDate ? formatDate(at) : 'an unknown time';
  const known = (value) => (value === null ? 'unknown' : value);
  let detail = `Task version ${evidence.planVersion ?? 'unknown'}, recorded ${when}.`;
  const settingsText = releaseSettingsSummary(settings);
  if (settingsText) detail += ` ${settingsText}`;
  detail += ` ${known(failed)} failed, ${known(partial)} partial, ${known(cancelled)} stopped`;
  if (failed !== null && partial !== null && cancelled !== null && live > finished) detail += `, ${live - finished} unfinished`;
  detail += `. ${tests === null ? 'Unknown number of completed isolated test runs' : runs(tests, 'completed isolated test run', 'completed isolated test runs')}.`;
  detail += ` ${repairs === null ? 'Unknown number of completed live runs' : runs(repairs, 'completed live run', 'completed live runs')} needed a target repair.`;
  // A package's evidence carries the isolated test summary of its source task as `testCoverage`.
  const coverage = isolatedCoverageSummary(evidence.testCoverage);
  if (coverage) detail += ` ${coverage}`;
  return { headline, detail };
}

const checkOutcomes = { passed: 'Passed', failed: 'Failed', previewed: 'Preview only' };

// The isolated checks of a task's own actions (its readiness `isolatedTests`: `summary` and
// `checks`) as a closed disclosure, each check with the runs that decided it and a test of
// its saved settings. The only HTML of this module, so it takes the page's escaping; a
// summary whose counts do not add up shows nothing.
export function isolatedCheckDetails(evidence, workerId, escapeHtml) {
  const summary = evidence?.summary;
  const coverage = isolatedCoverageSummary(summary);
  if (!coverage || !Array.isArray(evidence.checks)) return '';
  const runButton = (runId, label) =>
    typeof runId === 'string' && runId
      ? `<button type="button" class="btn btn-link" data-task-detail-tab="runs" data-run-id="${escapeHtml(runId)}">${label}</button>`
      : '';
  const lines = evidence.checks.map(
    (check) => `<li class="isolated-check">
  <span>${escapeHtml(check?.label ?? '')}</span> · <strong>${checkOutcomes[check?.outcome] ?? 'No matching check'}</strong>
  ${runButton(check?.runId, 'View test')} ${runButton(check?.otherSettingsRunId, 'View different settings')}
  <button type="button" class="btn btn-secondary" data-test-saved-settings="${escapeHtml(check?.actionId ?? '')}" data-test-worker="${escapeHtml(workerId)}">Test saved settings</button>
</li>`,
  );
  return `<details class="isolated-checks">
  <summary>Isolated step checks · ${summary.passed} of ${summary.eligibleActions} passed</summary>
  <p class="section-note">${escapeHtml(coverage)} Each action shows its latest finished check on saved settings.</p>
  <ul class="plain-list">${lines.join('')}</ul>
</details>`;
}
