// The signed import of the task library: hidden while this build trusts no signing key
// (the build's real state), offered as "Import a task" once the availability says so,
// and its review worked by keyboard: the 3 MiB refusal before any call, the verified
// review with its licence consent, the import and the opened task; then, mounted on its
// own, the refusal of a download, a failed import with its retry, an existing
// installation and a pack.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { clickNow, focusNow, openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

let fixture;
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-import-'));
const signedFile = path.join(folder, 'watch-prices.json');
const oversizeFile = path.join(folder, 'too-big.json');
const signedText = '{"manifest":"bWFu","signature":"c2ln","payload":"{}","license":"Use it."}';
fs.writeFileSync(signedFile, signedText);
fs.writeFileSync(oversizeFile, 'x'.repeat(3 * 1024 * 1024 + 1));

const release = {
  packageId: 'pkg1', creatorId: 'creator1', version: 1, releaseId: 'rel1', digest: 'a'.repeat(64),
  licenseDigest: 'b'.repeat(64), policyVersion: 'tovik-package-v1', keyId: 'key1', distribution: 'free', price: null,
  scope: { websites: ['https://example.com'], capabilities: ['website.read'] }, license: 'Use it for <your> research.',
};
const taskReview = {
  name: 'Watch prices', purpose: 'Reads the price page.', category: 'research', releaseNotes: 'First release.',
  setupNotes: null, setupRequirements: ['website_session'], reusableInterface: null, evidence: {},
  steps: [{ title: 'Open the price page', enabled: true, approvalPolicy: 'automatic', actions: [{ type: 'open_page', label: 'Open prices', enabled: true, config: { url: 'https://example.com/prices' } }] }],
  bundledWorkers: [], repeatedActionTask: null, scope: { abilities: ['Read websites'], websites: ['example.com'], origins: ['https://example.com'] },
};
const review = { release, reviewDigest: 'c'.repeat(64), review: taskReview, upgrade: null, existingInstallation: null };

before(async () => {
  fixture = await pageFixture();
});
after(async () => {
  await fixture.close();
  fs.rmSync(folder, { recursive: true, force: true });
});

// A workspace page whose shell answers `answers` (a command to a value, or to {error})
// itself and passes every other command to the host.
async function configuredPage(answers) {
  const opened = await openWorkspace(fixture.browser, fixture.host, {
    beforeLoad: (page) =>
      page.evaluateOnNewDocument((table) => {
        const handler = window.webkit.messageHandlers.tovik;
        const real = handler.postMessage.bind(handler);
        window.__importCalls = [];
        handler.postMessage = (message) => {
          if (!Object.hasOwn(table, message.cmd)) return real(message);
          window.__importCalls.push({ command: message.cmd, args: message.args });
          const answer = table[message.cmd];
          return Promise.resolve(JSON.stringify(answer && answer.error ? answer : { ok: answer }));
        };
      }, answers),
  });
  await waitForBoot(opened.page);
  return opened.page;
}

const importCalls = (page, command) =>
  page.evaluate((name) => window.__importCalls.filter((c) => c.command === name), command);
const waitForText = (page, selector, wanted) =>
  page.waitForFunction((s, w) => document.querySelector(s)?.textContent.includes(w), {}, selector, wanted);

describe('the signed import of the task library', () => {
  test('this build trusts no signing key, so the library offers no import', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await clickNow(page, '.nav-item[data-route="marketplace"]');
    await page.waitForSelector('[data-view="marketplace"] [data-library-section]');
    const answer = await page.evaluate(
      () => window.__tovikTest.calls.find((c) => c.cmd === 'marketplace_import_availability')?.reply,
    );
    assert.deepEqual(answer, { ok: { available: false } });
    assert.equal(await page.$('[data-library-section="import"]'), null);
    await page.close();
  });

  test('a chosen file is refused over 3 MiB, reviewed, accepted by keyboard and imported', async () => {
    const page = await configuredPage({
      marketplace_import_availability: { available: true },
      review_signed_marketplace_download: review,
      import_signed_marketplace_download: { alreadyImported: false, detail: { worker: { id: 'w-imported' } } },
    });
    await clickNow(page, '.nav-item[data-route="marketplace"]');
    await page.waitForSelector('[data-library-section="import"]');
    await clickNow(page, '[data-library-section="import"]');
    await waitForText(page, '.marketplace-import', 'Bring a task into Tovik.');
    assert.match(await text(page, '.marketplace-import'), /Have a signed marketplace download\?|Choose a downloaded task/);

    await (await page.$('[data-import-file]')).uploadFile(oversizeFile);
    await waitForText(page, '.marketplace-import [role="alert"]', 'This signed task exceeds the 3 MiB import limit.');
    assert.equal((await importCalls(page, 'review_signed_marketplace_download')).length, 0);

    await (await page.$('[data-import-file]')).uploadFile(signedFile);
    await waitForText(page, '.marketplace-import', 'Signature and contents verified');
    const [reviewCall] = await importCalls(page, 'review_signed_marketplace_download');
    assert.deepEqual(reviewCall.args, { signedJson: signedText });
    const shown = await text(page, '.marketplace-import');
    assert.match(shown, /Version 1 · The signing key is trusted by this Tovik build\./);
    assert.match(shown, /Approved website origins: https:\/\/example\.com\./);
    assert.match(shown, /Use it for <your> research\./);
    assert.match(shown, /You choose when it runs/);
    assert.match(shown, /Website sign-in/);
    assert.equal(await page.$eval('[data-import-action="install"]', (b) => b.disabled), true);
    assert.equal(await text(page, '[data-import-action="install"]'), 'Import as a draft');

    await focusNow(page, '[data-import-license]');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => !document.querySelector('[data-import-action="install"]').disabled);
    assert.equal(await page.evaluate(() => document.activeElement.matches('[data-import-license]')), true);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.importAction), 'install');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__importCalls.some((c) => c.command === 'import_signed_marketplace_download'));
    const [importCall] = await importCalls(page, 'import_signed_marketplace_download');
    assert.deepEqual(importCall.args, { signedJson: signedText, reviewedDigest: 'c'.repeat(64), acceptedLicenseDigest: 'b'.repeat(64) });
    await page.waitForFunction(() => document.body.textContent.includes('Version 1 added as a manual draft.'));
    await page.close();
  });
});

describe('the import review on its own', () => {
  let page;
  before(async () => {
    ({ page } = await openWorkspace(fixture.browser, fixture.host));
    await waitForBoot(page);
  });
  after(async () => page.close());

  // Mounts a review of `download` (or of a chosen file) with answers of our own: a command
  // to a value, to {error}, or to a list of those used in turn; `updating` ({update,
  // compared}) reviews it as the update of an installed task.
  const mount = (answers, download = null, updating = {}) =>
    page.evaluate(
      async (table, given, { update = null, compared = null }) => {
        const { mountImportReview } = await import(window.__tovikAssets['/src/marketplace/import-review.js']);
        const host = document.createElement('div');
        host.id = 'import-host';
        document.getElementById('page').replaceChildren(host);
        window.__calls = [];
        window.__opened = [];
        const call = async (command, args) => {
          window.__calls.push({ command, args });
          let answer = table[command];
          if (Array.isArray(answer)) answer = answer.shift();
          if (answer && answer.error) throw answer.error;
          return structuredClone(answer);
        };
        window.__session = mountImportReview(host, {
          call,
          download: given,
          hosted: Boolean(given),
          backLabel: given ? '← Release details' : undefined,
          onOpenTask: (workerId, message) => window.__opened.push({ workerId, message }),
          update,
          compared,
        });
      },
      answers,
      download,
      updating,
    );
  const calls = (command) => page.evaluate((name) => window.__calls.filter((c) => c.command === name), command);
  const download = { raw: signedText, name: 'Watch prices', receipt: { ...release } };

  test('a refused download shows its sentence and can be verified again', async () => {
    await mount({ review_signed_marketplace_download: [{ error: 'This release’s signing key was revoked. Download a newly reviewed version.' }, review] }, download);
    await waitForText(page, '#import-host [role="alert"]', 'This release’s signing key was revoked.');
    assert.match(await text(page, '#import-host'), /Download verification failed/);
    await clickNow(page, '[data-import-action="reverify"]');
    await waitForText(page, '#import-host', 'Signature and contents verified');
    // The licence of a download was accepted before it was downloaded.
    assert.equal(await page.$eval('[data-import-license]', (box) => box.checked), true);
  });

  test('a download that differs from the chosen release is refused before any import', async () => {
    await mount({ review_signed_marketplace_download: { ...review, release: { ...release, version: 2 } } }, download);
    await waitForText(page, '#import-host [role="alert"]', 'The verified download differs from the release you selected. Return to the release to download it again.');
    assert.equal(await page.$('[data-import-action="install"]'), null);
  });

  test('a failed import keeps the review, and the refreshed review imports the existing task', async () => {
    const installationReview = {
      available: true,
      steps: [
        { label: 'Open <prices>', change: 'edited', details: 'page address', alsoChanged: true, creatorDetails: 'step settings' },
        { label: 'Collect offers', change: 'added', details: null, alsoChanged: false, creatorDetails: null },
      ],
      settings: ['The task name changed to <Mine>.'],
    };
    const installed = { ...review, existingInstallation: { workerId: 'w1', name: 'Watch <prices>' }, installationReview };
    await mount(
      {
        review_signed_marketplace_download: [installed, installed],
        import_signed_marketplace_download: [{ error: 'This download changed since you reviewed it. Review it again before importing.' }, { alreadyImported: true, detail: { worker: { id: 'w1' } } }],
      },
      download,
    );
    await waitForText(page, '#import-host', 'Already installed');
    assert.match(await text(page, '#import-host'), /Open “Watch <prices>” to see your settings and run history for version 1\./);
    assert.equal(await text(page, '[data-import-action="install"]'), 'Open installed task');
    // What the user changed on the installed task is shown, creator-supplied labels as text.
    const changes = await page.$eval('#import-host .installation-review', (section) => ({ text: section.textContent, bold: section.querySelector('b, Mine') }));
    assert.match(changes.text, /Steps changed by both you and the creator.*Open <prices> · Edited locally \(page address\) · Creator changed step settings/s);
    assert.match(changes.text, /Your step changes.*Collect offers · Added locally/s);
    assert.match(changes.text, /Your task settings.*The task name changed to <Mine>\./s);
    assert.equal(changes.bold, null);
    await clickNow(page, '[data-import-action="install"]');
    await waitForText(page, '#import-host [role="alert"]', 'This download changed since you reviewed it.');
    assert.equal((await calls('import_signed_marketplace_download'))[0].args.expectedWorkerId, 'w1');
    await clickNow(page, '[data-import-action="refresh"]');
    await page.waitForFunction(() => window.__calls.filter((c) => c.command === 'review_signed_marketplace_download').length === 2);
    await page.waitForSelector('[data-import-action="install"]:not([disabled])');
    await clickNow(page, '[data-import-action="install"]');
    await page.waitForFunction(() => window.__opened.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__opened[0]), { workerId: 'w1', message: 'Opened your existing task for version 1.' });
  });

  test('a pack lists its tasks and, once added, which of them were already in Tasks', async () => {
    const member = (position, name) => ({ ...taskReview, name, position, version: 1, packageId: `p-pack1-${position}`, signedScope: release.scope, existingInstallation: null });
    await mount({
      review_signed_marketplace_download: { ...review, review: undefined, release: { ...release, policyVersion: 'tovik-package-pack-v1' }, packMembers: [member(1, 'First task'), member(2, 'Second task')] },
      import_signed_marketplace_download: { alreadyImported: false, pack: { name: 'Price pack', version: 1, tasks: [{ workerId: 'w1', name: 'First task', version: 1, alreadyInstalled: true }, { workerId: 'w2', name: 'Second task', version: 1, alreadyInstalled: false }] } },
    }, { ...download, receipt: null });
    await waitForText(page, '#import-host', '2 tasks in this pack');
    const preview = await text(page, '#import-host .workflow-preview');
    assert.match(preview, /Includes 2 individually runnable tasks under one license\./);
    assert.match(preview, /Setup for this release\s*Website sign-in/);
    assert.match(preview, /Workflow actions · 2 enabled\s*Open a page × 2/);
    assert.match(await text(page, '#import-host'), /Missing tasks will be added as manual drafts\./);
    assert.equal(await text(page, '[data-import-action="install"]'), 'Add pack to Tasks');
    await clickNow(page, '[data-import-action="install"]');
    await waitForText(page, '#import-host', 'Your pack is ready.');
    const shown = await text(page, '#import-host');
    assert.match(shown, /First task · Version 1 · Already in Tasks/);
    assert.match(shown, /Second task · Version 1 · New manual draft/);
    await clickNow(page, '[data-import-open="w2"]');
    assert.deepEqual(await page.evaluate(() => window.__opened[0]), { workerId: 'w2', message: null });
  });

  test('a single verified task opens with the preview of its whole workflow', async () => {
    await mount({ review_signed_marketplace_download: review }, download);
    await waitForText(page, '#import-host', 'Signature and contents verified');
    const preview = await text(page, '#import-host .workflow-preview');
    assert.match(preview, /Setup for this release\s*Website sign-in/);
    assert.match(preview, /Workflow actions · 1 enabled\s*Open a page/);
  });

  test('a newer pack for a pack task compares its tasks with the installed version and adds them as drafts', async () => {
    const packRelease = { ...release, packageId: 'pack1', version: 2, releaseId: 'rel2', policyVersion: 'tovik-package-pack-v1' };
    const member = (position, name) => ({ ...taskReview, name, position, version: 2, packageId: `p-rel2-${position}`, signedScope: release.scope, existingInstallation: null });
    const scope = { websites: ['https://example.com'], capabilities: ['website.read'] };
    const packContents = {
      version: 2,
      tasks: [
        { position: 1, name: 'Stock <watch>', version: 2, instructions: 'moved', previousPosition: 2, previousVersion: 1, scope },
        { position: 2, name: 'Watch prices', version: 1, instructions: 'same', previousPosition: null, previousVersion: null, scope },
        { position: 3, name: 'Watch news', version: 2, instructions: 'revised', previousPosition: null, previousVersion: null, scope },
      ],
      earlier: [{ position: 3, name: 'Old news', version: 1, scope: { websites: [], capabilities: ['data.local'] } }],
    };
    const packReview = { ...review, review: undefined, release: packRelease, packMembers: [member(1, 'Stock <watch>'), member(2, 'Watch prices'), member(3, 'Watch news')], upgrade: { fromVersion: 1, packContents } };
    const installed = { packageId: 'pack1', creatorId: 'creator1', version: 1, releaseId: 'rel1', digest: 'a'.repeat(64), licenseDigest: 'b'.repeat(64), scope: release.scope, price: null };
    const update = { workerId: 'w1', packageId: 'pack1', creatorId: 'creator1', installedVersion: 1, latestVersion: 2, releaseId: 'rel2', digest: 'a'.repeat(64), licenseDigest: 'b'.repeat(64) };
    await mount(
      {
        review_signed_marketplace_download: packReview,
        import_signed_marketplace_download: { alreadyImported: false, pack: { name: 'Price pack', version: 2, tasks: [{ workerId: 'w9', name: 'Stock watch', version: 2, alreadyInstalled: false }] } },
      },
      { ...download, receipt: null },
      { update, compared: { installed, release: { ...packRelease, creator: { id: 'creator1' } } } },
    );
    await waitForText(page, '#import-host', 'Signature and contents verified');
    assert.deepEqual((await calls('review_signed_marketplace_download'))[0].args, { signedJson: signedText, sourceWorkerId: 'w1' });
    const comparison = await text(page, '#import-host .release-comparison');
    assert.match(comparison, /Pack version 1 to 2/);
    assert.match(comparison, /Tasks in version 2/);
    assert.match(comparison, /1\. Stock <watch> · Task version 2\s*Same instructions, previously task 2 · Previously version 1/);
    assert.match(comparison, /2\. Watch prices · Task version 1\s*Same instructions and position\s/);
    assert.match(comparison, /3\. Watch news · Task version 2\s*New or revised instructions\s/);
    assert.match(comparison, /Earlier instructions absent from this version\s*3\. Old news · Task version 1\s*Earlier permissions/);
    assert.doesNotMatch(comparison, /Download the signed release to compare the individual tasks\./);
    assert.match(comparison, /Installing this version adds a separate set of manual drafts\./);
    assert.equal(await page.$$eval('#import-host .pack-update-task summary', (rows) => rows.map((row) => row.textContent)).then((labels) => labels.join('|')), 'Review permissions|Review permissions|Review permissions|Earlier permissions');
    await clickNow(page, '[data-import-action="install"]');
    await waitForText(page, '#import-host', 'Your pack is ready.');
    assert.equal((await calls('import_signed_marketplace_download'))[0].args.sourceWorkerId, 'w1');
  });

  test('a pack update whose download was made for another installed version is refused before any import', async () => {
    const packRelease = { ...release, packageId: 'pack1', version: 2, releaseId: 'rel2', policyVersion: 'tovik-package-pack-v1' };
    const update = { workerId: 'w1', packageId: 'pack1', creatorId: 'creator1', installedVersion: 1, latestVersion: 2, releaseId: 'rel2', digest: 'a'.repeat(64), licenseDigest: 'b'.repeat(64) };
    await mount(
      { review_signed_marketplace_download: { ...review, review: undefined, release: packRelease, packMembers: [], upgrade: { fromVersion: 3, packContents: { version: 2, tasks: [], earlier: [] } } } },
      { ...download, receipt: null },
      { update, compared: { installed: { version: 1 }, release: packRelease } },
    );
    await waitForText(page, '#import-host [role="alert"]', 'The signed download does not match the update you selected.');
    assert.equal(await page.$('[data-import-action="install"]'), null);
  });

  test('run evidence is shown only when its counts add up', async () => {
    const shown = await page.evaluate(async () => {
      const evidence = await import(window.__tovikAssets['/src/marketplace/marketplace-evidence.js']);
      const summary = (value) => evidence.marketplaceEvidenceSummary(value, true, () => 'Jan 2');
      const counts = { liveRuns: 3, completed: 2, failed: 1, partial: 0, cancelled: 0, completedTests: 1, completedWithTargetRepair: 0, completedWithReleaseSettings: 2, windowLimit: 20, expectedLiveActions: 4, planVersion: 3, recordedAt: 5 };
      return {
        none: summary(null),
        impossible: summary({ ...counts, liveRuns: 3, completed: 5 }),
        repairedBeyondCompleted: summary({ ...counts, completedWithTargetRepair: 3 }),
        counted: summary(counts),
        unfinished: summary({ ...counts, liveRuns: 4, completedTests: null, recordedAt: 9e18 }),
        withCoverage: summary({ ...counts, testCoverage: { windowLimit: 20, reviewedRuns: 1, eligibleActions: 2, passed: 2, failed: 0, previewed: 0 } }).detail,
        previewWithoutRuns: evidence.isolatedCoverageSummary({ windowLimit: 5, reviewedRuns: 0, eligibleActions: 2, passed: 0, failed: 0, previewed: 1 }),
        coverage: evidence.isolatedCoverageSummary({ windowLimit: 5, reviewedRuns: 2, eligibleActions: 3, passed: 1, failed: 1, previewed: 0 }),
      };
    });
    const fallback = { headline: 'No usable run evidence recorded for this release', detail: 'The creator did not include usable execution evidence. Test this exact task independently before relying on it.' };
    assert.deepEqual(shown.none, fallback);
    assert.deepEqual(shown.impossible, fallback);
    assert.deepEqual(shown.repairedBeyondCompleted, fallback);
    assert.deepEqual(shown.counted, {
      headline: '2 of 3 recent live runs completed every saved action',
      detail: 'Task version 3, recorded Jan 2. 2 recent live runs completed all actions in this order with the release settings and no target repair. 1 failed, 0 partial, 0 stopped. 1 completed isolated test run. 0 completed live runs needed a target repair.',
    });
    assert.equal(shown.unfinished.detail, 'Task version 3, recorded an unknown time. 2 recent live runs completed all actions in this order with the release settings and no target repair. 1 failed, 0 partial, 0 stopped, 1 unfinished. Unknown number of completed isolated test runs. 0 completed live runs needed a target repair.');
    assert.match(shown.withCoverage, /needed a target repair\. Of 2 eligible actions, 2 passed an isolated test on saved settings, 0 failed, 0 preview only, 0 without a matching check\. Based on the latest 1 test run for this version\.$/);
    assert.equal(shown.previewWithoutRuns, '');
    assert.equal(shown.coverage, 'Of 3 eligible actions, 1 passed an isolated test on saved settings, 1 failed, 0 preview only, 1 without a matching check. Based on the latest 2 test runs for this version.');
  });

  test('the isolated checks of a task show each outcome with its runs, and nothing when the counts do not add up', async () => {
    const shown = await page.evaluate(async () => {
      const evidence = await import(window.__tovikAssets['/src/marketplace/marketplace-evidence.js']);
      const { escapeHtml } = await import(window.__tovikAssets['/src/format.js']);
      const summary = { windowLimit: 20, reviewedRuns: 2, eligibleActions: 3, passed: 1, failed: 1, previewed: 0 };
      const checks = [
        { actionId: 'a1', label: 'Open <b>prices</b>', outcome: 'passed', runId: 'r1', otherSettingsRunId: null },
        { actionId: 'a2', label: 'Collect offers', outcome: 'failed', runId: 'r2', otherSettingsRunId: 'r3' },
        { actionId: 'a3', label: 'Save findings', outcome: 'unchecked', runId: null, otherSettingsRunId: null },
      ];
      const host = document.createElement('div');
      host.innerHTML = evidence.isolatedCheckDetails({ summary, checks }, 'w"1', escapeHtml);
      const lines = [...host.querySelectorAll('li')].map((line) => ({
        text: line.textContent.replace(/\s+/g, ' ').trim(),
        runs: [...line.querySelectorAll('[data-run-id]')].map((button) => button.dataset.runId),
        test: [line.querySelector('[data-test-saved-settings]').dataset.testSavedSettings, line.querySelector('[data-test-saved-settings]').dataset.testWorker],
      }));
      return {
        open: host.querySelector('details').open,
        summary: host.querySelector('summary').textContent,
        note: host.querySelector('.section-note').textContent,
        bold: host.querySelector('b'),
        lines,
        impossible: evidence.isolatedCheckDetails({ summary: { ...summary, passed: 4 }, checks }, 'w1', escapeHtml),
        withoutChecks: evidence.isolatedCheckDetails({ summary }, 'w1', escapeHtml),
      };
    });
    assert.equal(shown.open, false);
    assert.equal(shown.summary, 'Isolated step checks · 1 of 3 passed');
    assert.match(shown.note, /^Of 3 eligible actions, 1 passed .* Each action shows its latest finished check on saved settings\.$/);
    assert.equal(shown.bold, null);
    assert.deepEqual(shown.lines, [
      { text: 'Open <b>prices</b> · Passed View test Test saved settings', runs: ['r1'], test: ['a1', 'w"1'] },
      { text: 'Collect offers · Failed View test View different settings Test saved settings', runs: ['r2', 'r3'], test: ['a2', 'w"1'] },
      { text: 'Save findings · No matching check Test saved settings', runs: [], test: ['a3', 'w"1'] },
    ]);
    assert.equal(shown.impossible, '');
    assert.equal(shown.withoutChecks, '');
  });

  test('a workflow preview is shown whole or not at all', async () => {
    const shown = await page.evaluate(async () => {
      const { marketplaceWorkflowPreview } = await import(window.__tovikAssets['/src/marketplace/marketplace-actions.js']);
      const textOf = (html) => {
        const host = document.createElement('div');
        host.innerHTML = html;
        return [...host.querySelectorAll('h3, h4, p, summary, li')].map((part) => part.textContent.trim()).join(' ');
      };
      const preview = {
        actions: { open_page: 2, prepare_tailored_resumes: 1, made_up: 1 }, repeatedActions: { click: 3 }, disabledActions: 1,
        setup: ['website_session', 'private_thing'], additionalSetup: false, bundledWorkers: 2, reusable: { inputs: 1, outputs: 2 },
      };
      const manyTypes = Object.fromEntries(Array.from({ length: 65 }, (_, i) => [`type_${i}`, 1]));
      return {
        full: textOf(marketplaceWorkflowPreview(preview)),
        bare: textOf(marketplaceWorkflowPreview({ actions: { wait: 1 }, repeatedActions: {}, disabledActions: 0, setup: [], additionalSetup: false })),
        refused: [
          { ...preview, actions: manyTypes },
          { ...preview, repeatedActions: { click: 0 } },
          { ...preview, actions: { open_page: 10_001 } },
          { ...preview, disabledActions: -1 },
          { ...preview, setup: Array(101).fill('website_session') },
          { ...preview, additionalSetup: 'yes' },
          null,
        ].map(marketplaceWorkflowPreview),
      };
    });
    assert.equal(
      shown.full,
      'AI usage and billing Choose your own AI account after importing this task. When it generates a draft, your provider bills that account. Eligible API credits can cover usage. Any workflow price is separate from provider charges. ' +
        'Includes 2 reusable Workers. Review each Worker before installing. Call this task from another Worker · 1 input · 2 outputs ' +
        'Setup for this release Website sign-in · Additional setup instructions in the signed release · AI connection · Candidate profile ' +
        'Workflow actions · 4 enabled · 1 disabled Open a page × 2 Prepare tailored résumés Other action Actions inside repeated groups Click an element × 3',
    );
    assert.equal(shown.bare, 'Setup for this release No setup requirements listed. Workflow actions · 1 enabled Wait');
    assert.deepEqual(shown.refused, ['', '', '', '', '', '', '']);
  });
});
