// The library update dialog opened from a trial task: the review with its choices, the
// preview of the merged workflow after every answer, applying only the previewed answers,
// and the refusals the dialog shows. The dialog is first mounted with answers of our own,
// then worked end to end against the real commands on a store holding an installed
// release and its trial.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openTaskPage, openWorkspace, pageFixture, picture, text, waitForBoot } from './harness.js';
import { saveToLibrary, valueOf } from './library-releases.js';
import { parentCallingChild } from './task-calls.js';

let fixture;

const digest = 'c'.repeat(64);
const review = {
  digest,
  sourceId: 'w1',
  sourceName: 'Watch deals',
  trialName: 'Watch deals 2',
  schedule: 'manual',
  trialSchedule: 'manual',
  fromVersion: 1,
  toVersion: 2,
  signedRelease: {
    creatorId: 'creator-7',
    scope: { capabilities: ['website.read'], websites: ['https://example.com', 'https://deals.example.org'] },
    previousScope: { capabilities: ['website.read'], websites: ['https://example.com'] },
    license: 'Use it for your own research.',
    licenseDigest: 'd'.repeat(64),
    licenseChanged: false,
  },
  choices: [
    { key: 'node:read', label: 'Collect every offer', original: 'Original · Changed step name', trial: 'Trial · Changed action settings', suggested: null },
    { key: 'node:keep', label: 'Keep the offers', original: 'Original · Leave step out', trial: 'Trial · Added step', suggested: 'trial' },
  ],
};
const preview = {
  enabledActions: 1,
  steps: [{ title: 'Open the deals page', enabled: true, actions: [{ label: 'Open deals', enabled: true }] }],
};

// Mounts the dialog with commands answered from `answers` (a name to a value, to
// {error}, to 'hold' for an answer that never comes, or to a list of those used in turn)
// and opens it for trial "t1".
function mount(page, answers) {
  return page.evaluate(async (table) => {
    const { libraryAdoptionDialog } = await import(window.__tovikAssets['/src/marketplace/library-adoption.js']);
    document.getElementById('adoption-test-dialog')?.remove();
    const dialog = document.createElement('dialog');
    dialog.id = 'adoption-test-dialog';
    dialog.className = 'sheet';
    document.body.append(dialog);
    window.__adoptionCalls = [];
    const call = async (command, args) => {
      window.__adoptionCalls.push({ command, args });
      let answer = table[command];
      if (Array.isArray(answer)) answer = answer.shift();
      if (answer === 'hold') return new Promise(() => {});
      if (answer && answer.error) throw answer.error;
      return structuredClone(answer);
    };
    libraryAdoptionDialog(call, dialog).open('t1', document.body);
  }, answers);
}

const calls = (page) => page.evaluate(() => window.__adoptionCalls);
const waitForText = (page, selector, wanted) =>
  page.waitForFunction((s, w) => document.querySelector(s)?.textContent.includes(w), {}, selector, wanted);

before(async () => {
  fixture = await pageFixture();
});
after(async () => fixture.close());

describe('the library update dialog with answers of our own', () => {
  test('a choice both sides changed must be answered before the preview and the apply', async () => {
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await mount(page, { review_library_adoption: review, preview_library_update: preview, adopt_library_update: 'hold' });
    const dialog = '#adoption-test-dialog';
    await waitForText(page, dialog, 'Update “Watch deals”');
    assert.match(await text(page, dialog), /Publisher · creator-7/);
    assert.match(await text(page, dialog), /Added: https:\/\/deals\.example\.org/);
    assert.match(await text(page, dialog), /Permitted · https:\/\/example\.com · https:\/\/deals\.example\.org · Read websites/);
    assert.match(await text(page, dialog), /Both versions changed\. Choose one\./);
    assert.match(await text(page, dialog), /Choose a version for each step that changed on both sides\./);
    assert.ok(await page.$(`${dialog} [data-adoption-apply]:disabled`));
    assert.ok(await page.$eval(`${dialog} [data-adoption-choice="node:keep"][value="trial"]`, (input) => input.checked));
    assert.deepEqual((await calls(page)).map((c) => c.command), ['review_library_adoption']);

    await page.click(`${dialog} [data-adoption-choice="node:read"][value="original"]`);
    await waitForText(page, `${dialog} [data-adoption-summary]`, '1 step · 1 enabled action');
    const sent = (await calls(page)).at(-1);
    assert.deepEqual(sent, {
      command: 'preview_library_update',
      args: { trialWorkerId: 't1', reviewedDigest: digest, choices: { 'node:read': 'original', 'node:keep': 'trial' } },
    });
    assert.ok(await page.$(`${dialog} [data-adoption-apply]:not(:disabled)`));

    // While the update is applied, neither Escape nor Cancel closes the dialog.
    await page.click(`${dialog} [data-adoption-apply]`);
    await waitForText(page, `${dialog} [data-adoption-apply]`, 'Applying…');
    await page.keyboard.press('Escape');
    assert.ok(await page.$eval(dialog, (element) => element.open), 'Escape is refused while saving');
    assert.ok(await page.$(`${dialog} [data-adoption-cancel]:disabled`));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an unavailable combination and a refused adoption are shown with their sentences', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    const stale = 'The original task or the trial changed. Reopen the update review before applying it.';
    await mount(page, {
      review_library_adoption: { ...review, signedRelease: null, choices: [review.choices[1]] },
      preview_library_update: [{ error: 'These selected actions need permissions outside the new signed release. Review the affected steps.' }, preview],
      adopt_library_update: { error: stale },
    });
    const dialog = '#adoption-test-dialog';
    await waitForText(page, dialog, 'This combination is unavailable.');
    assert.match(await text(page, dialog), /outside the new signed release/);
    await page.click(`${dialog} [data-adoption-choice="node:keep"][value="original"]`);
    await waitForText(page, `${dialog} [data-adoption-summary]`, '1 step');
    await page.click(`${dialog} [data-adoption-apply]`);
    await waitForText(page, `${dialog} [role="alert"]`, stale);
    assert.ok(await page.$eval(dialog, (element) => element.open), 'the dialog stays open');
    const adopt = (await calls(page)).find((c) => c.command === 'adopt_library_update');
    assert.deepEqual(adopt.args.choices, { 'node:keep': 'original' });
    await page.close();
  });

  test('a call step shows each side’s called Worker settings', async () => {
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    const pin = (n) => ({ taskId: `child-${n}`, versionId: `cv${n}`, digest: String(n).repeat(64) });
    const child = (n, extra) => ({
      pin: pin(n), title: 'Lister', number: n, installed: true, workerName: 'Lister', profileId: null, profile: null, local: false,
      inputs: [], failureBehavior: 'pause', ...extra,
    });
    const snapshot = (n) => ({
      title: 'Lister',
      interface: { inputs: [{ name: 'seed', label: 'Seed <listings>', dataType: { type: 'text', maxChars: 100 }, required: true, targets: [] }], outputs: [] },
      permissions: { capabilityIds: [], browserOrigins: [], actionApprovalRequired: false },
      plan: { steps: [] },
      version: n,
    });
    // One row per place a called Worker can be in, each with what its step passes it.
    const rows = [
      { side: 'original', summary: child(1, { installed: false, workerName: null, failureBehavior: 'stop', inputs: [{ input: 'seed', source: { kind: 'literal', value: ['a <b>'] } }] }),
        place: 'This Worker is no longer installed.', failure: 'If the child cannot finish · Stop this run', inputs: ['seed · ["a <b>"]'] },
      { side: 'trial', summary: child(2, { local: true, failureBehavior: 'continue', inputs: [{ input: 'seed', source: { kind: 'step_output', stepId: 'visit', outputKey: 'items', pointer: '/0' } }] }),
        place: 'Runs on this device.', failure: 'If the child cannot finish · Continue without its result', inputs: ['seed · visit → items → /0'] },
      { side: 'original', summary: child(3, { profileId: 'p1', profile: 'Work “main”' }),
        place: 'Uses browser profile “Work “main””.', failure: 'If the child cannot finish · Pause and tell me', inputs: ['This step passes no inputs.'] },
      { side: 'trial', summary: child(4),
        place: 'Choose a browser profile on this Worker before running it.', failure: 'If the child cannot finish · Pause and tell me', inputs: ['This step passes no inputs.'] },
    ];
    const choices = [
      { key: 'node:ask', label: 'Ask the lister', original: 'Original · As installed', trial: 'Trial · Changed step settings', suggested: 'trial',
        calledWorkers: { original: rows[0].summary, trial: rows[1].summary } },
      { key: 'node:ask2', label: 'Ask again', original: 'Original · As installed', trial: 'Trial · Changed step settings', suggested: 'trial',
        calledWorkers: { original: rows[2].summary, trial: rows[3].summary } },
    ];
    const calledVersions = Object.fromEntries([1, 2, 3, 4].map((n) => [pin(n).digest, snapshot(n)]));
    await mount(page, { review_library_adoption: { ...review, signedRelease: null, choices, calledVersions }, preview_library_update: preview });
    await waitForText(page, '#adoption-test-dialog', 'Ask the lister');
    const shown = await page.$$eval('#adoption-test-dialog [data-adoption-child]', (list) => list.map((details) => ({
      summary: details.querySelector('summary').textContent,
      place: details.querySelector('.disclose-body > p').textContent,
      text: details.textContent.replace(/\s+/g, ' '),
    })));
    assert.equal(shown.length, rows.length);
    rows.forEach((row, index) => {
      const got = shown[index];
      assert.equal(got.summary, `${row.side === 'trial' ? 'Trial' : 'Original'} Worker settings`, `row ${index}`);
      assert.equal(got.place, row.place, `row ${index}`);
      assert.ok(got.text.includes(row.failure), `row ${index}: ${row.failure}`);
      assert.ok(got.text.includes('Inputs passed by this step'), `row ${index}`);
      for (const line of row.inputs) assert.ok(got.text.includes(line), `row ${index}: ${line}`);
      assert.ok(got.text.includes(`Saved version fingerprint · ${row.summary.pin.digest}`), `row ${index}`);
      assert.ok(got.text.includes('Seed <listings>'), `row ${index}: the saved version's review`);
    });
    await page.$$eval('#adoption-test-dialog [data-adoption-child]', (list) => list.forEach((details) => { details.open = true; }));
    await picture(page, 'library-update-called-workers');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a review that cannot be read says why', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await mount(page, { review_library_adoption: { error: 'Choose an installed version trial.' } });
    await waitForText(page, '#adoption-test-dialog .form-error', 'Choose an installed version trial.');
    await page.close();
  });
});

function store(sql) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], { input: sql });
}
const q = (value) => `'${String(value).replaceAll("'", "''")}'`;

// A release of the deals task; version 2 adds a step that keeps the offers.
function releaseText(version) {
  const step = (id, order, type, actions, title) => ({
    id, displayType: type, title, description: `Does ${id}`, configurationSummary: 'Summary', configuration: {},
    enabled: true, order, approvalPolicy: 'automatic', completionBehavior: '', safeFailureBehavior: '',
    optional: false, removalPermitted: false, reorderingPermitted: false, validationState: '', workerStepIds: actions,
  });
  const steps = [
    { portableId: 'open', position: 0, stepType: 'open_page', label: 'Open deals', config: { url: 'https://example.com/deals' }, enabled: true },
    { portableId: 'links', position: 1, stepType: 'extract_links', label: 'Collect offers', config: { selector: 'a.offer' }, enabled: true },
  ];
  const planSteps = [step('visit', 0, 'search_collect', ['open'], 'Open the deals page'), step('read', 1, 'extract', ['links'], 'Collect the offers')];
  if (version === 2) {
    steps.push({ portableId: 'save', position: 2, stepType: 'extract_text', label: 'Save offers', config: { selector: '.offer' }, enabled: true });
    planSteps.push(step('keep', 2, 'extract', ['save'], 'Keep the offers'));
  }
  return { schemaVersion: 1, name: 'Watch deals', purpose: 'Reads the deals page.', category: 'research', steps,
    releaseNotes: `Release ${version}.`, evidence: {}, setupRequirements: [],
    plan: { version: 1, workerId: 'portable', title: 'Watch deals', steps: planSteps, validationState: 'valid' } };
}

describe('the library update dialog on the real commands', () => {
  test('a trial task offers the update, which moves the original to the new version', async () => {
    const digests = {};
    for (const version of [1, 2]) {
      const textOf = JSON.stringify(releaseText(version));
      store(`INSERT INTO task_marketplace_packages(id,version,visibility,category,name,summary,status,package_json,created_at,updated_at)
        VALUES('pkg',${version},'private','research','Watch deals','Reads the deals page.','active',${q(textOf)},1,${version});`);
      const shown = await fixture.host.invoke('get_marketplace_release', { packageId: 'pkg', version });
      assert.ok(shown.ok, JSON.stringify(shown));
      digests[version] = shown.ok.digest;
    }
    const original = (await fixture.host.invoke('install_marketplace_task', { packageId: 'pkg', version: 1, reviewedDigest: digests[1] })).ok;
    assert.ok(original, 'version 1 installs');
    const trial = (await fixture.host.invoke('stage_marketplace_version',
      { workerId: original.worker.id, packageId: 'pkg', version: 2, reviewedDigest: digests[2] })).ok;
    assert.ok(trial, 'version 2 is staged');

    const { page, problems } = await openTaskPage(fixture, trial.worker.id, { ready: '[data-library-adoption-open]' });
    assert.equal(await text(page, '[data-library-adoption-open]'), 'Review update for original task');
    await page.click('[data-library-adoption-open]');
    await waitForText(page, '#library-adoption-dialog', 'Update “Watch deals”');
    await waitForText(page, '#library-adoption-dialog [data-adoption-summary]', '3 steps · 3 enabled actions');
    await page.click('#library-adoption-dialog [data-adoption-apply]');
    await page.waitForFunction(() => document.getElementById('notice')?.textContent.includes('Updated to library version 2.'));
    const detail = (await fixture.host.invoke('get_worker', { id: original.worker.id })).ok;
    assert.equal(detail.plan.source, 'library_update');
    assert.equal(detail.libraryOrigin.packageVersion, 2);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an original whose called Worker was deleted still opens the update, its side saying so', async () => {
    const invoke = valueOf(fixture.host);
    // A parent that calls a child, saved to the library twice with the child it carries,
    // installed at version 1 and tried at version 2: each installation made its own child.
    const { parent } = await parentCallingChild(fixture.host, { childName: 'Lister', parentName: 'Shortlist' });
    const first = await saveToLibrary(invoke, parent, 'Shortlist', { includeInputRecords: true });
    await saveToLibrary(invoke, parent, 'Shortlist', {
      includeInputRecords: true,
      revision: { packageId: first.id, expectedVersion: 1, releaseNotes: 'Keeps a shorter list.' },
    });
    const digestOf = async (version) => (await invoke('get_marketplace_release', { packageId: first.id, version })).digest;
    const original = await invoke('install_marketplace_task', { packageId: first.id, version: 1, reviewedDigest: await digestOf(1) });
    const trial = await invoke('stage_marketplace_version',
      { workerId: original.worker.id, packageId: first.id, version: 2, reviewedDigest: await digestOf(2) });
    const callStep = async (id) => (await invoke('get_worker', { id })).plan.plan.steps.find((step) => step.displayType === 'call_task');
    const originalChild = (await callStep(original.worker.id)).configuration.target.taskId;
    const trialCall = await callStep(trial.worker.id);
    assert.notEqual(originalChild, trialCall.configuration.target.taskId);
    await invoke('delete_worker', { id: originalChild });

    const { page, problems } = await openTaskPage(fixture, trial.worker.id, { ready: '[data-library-adoption-open]' });
    await page.click('[data-library-adoption-open]');
    const dialog = '#library-adoption-dialog';
    await waitForText(page, dialog, `Update “${original.worker.name}”`);
    await page.waitForSelector(`${dialog} [data-adoption-child]`);
    const sides = await page.$$eval(`${dialog} [data-adoption-child]`, (list) => list.map((details) => ({
      summary: details.querySelector('summary').textContent,
      place: details.querySelector('.disclose-body > p').textContent,
    })));
    assert.deepEqual(sides, [
      { summary: 'Original Worker settings', place: 'This Worker is no longer installed.' },
      { summary: 'Trial Worker settings', place: 'Runs on this device.' },
    ]);
    // The suggested answer keeps the original's call, whose child is gone: only that
    // combination is refused, and taking the trial's call can be applied.
    await waitForText(page, dialog, 'This combination is unavailable.');
    assert.match(await text(page, dialog), /This task is not installed locally\. Restore or install it before using its callable versions\./);
    assert.ok(await page.$(`${dialog} [data-adoption-apply]:disabled`));
    await picture(page, 'library-update-deleted-child-refused');
    await page.$$eval(`${dialog} [data-adoption-child]`, (list) => list.forEach((details) => { details.open = true; }));
    await page.$eval(`${dialog} [data-adoption-child]`, (details) => details.scrollIntoView({ block: 'start' }));
    await picture(page, 'library-update-deleted-child');
    await page.click(`${dialog} [data-adoption-choice="node:${trialCall.id}"][value="trial"]`);
    await waitForText(page, `${dialog} [data-adoption-summary]`, 'enabled action');
    assert.ok(await page.$(`${dialog} [data-adoption-apply]:not(:disabled)`));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the origin panel names the installed version, a newer one, and comes before the readiness panel', async () => {
    const digests = {};
    for (const version of [1, 2]) {
      store(`INSERT INTO task_marketplace_packages(id,version,visibility,category,name,summary,status,package_json,created_at,updated_at)
        VALUES('origin-pkg',${version},'private','research','Watch deals','Reads the deals page.','active',${q(JSON.stringify(releaseText(version)))},1,${version});`);
      digests[version] = (await fixture.host.invoke('get_marketplace_release', { packageId: 'origin-pkg', version })).ok.digest;
    }
    const installed = (await fixture.host.invoke('install_marketplace_task', { packageId: 'origin-pkg', version: 1, reviewedDigest: digests[1] })).ok;
    const trial = (await fixture.host.invoke('stage_marketplace_version',
      { workerId: installed.worker.id, packageId: 'origin-pkg', version: 2, reviewedDigest: digests[2] })).ok;
    const rows = [
      { task: installed.worker.id, title: 'Installed from library version 1',
        line: 'Version 2 is available. Review its changes and install a separate draft when you’re ready.',
        buttons: ['Review new version'], release: '2' },
      { task: trial.worker.id, title: 'Installed from library version 2',
        line: 'This task is your own copy. Library releases do not change its settings automatically.',
        buttons: ['Review update for original task', 'Open original task', 'View library release'], release: '2' },
    ];
    for (const row of rows) {
      const { page, problems } = await openTaskPage(fixture, row.task, { ready: '.library-origin' });
      const panel = await page.$eval('.library-origin', (section) => ({
        title: section.querySelector('.library-origin-title').textContent,
        line: section.querySelector('[data-library-origin-line]').textContent,
        buttons: [...section.querySelectorAll('button')].map((b) => b.textContent),
        release: section.querySelector('[data-library-origin]').dataset.version,
      }));
      assert.deepEqual(panel, { title: row.title, line: row.line, buttons: row.buttons, release: row.release });
      const order = await page.$$eval('#task-tab-panel > *', (list) => list.map((element) => element.className.split(' ').find((name) => ['library-origin', 'readiness-panel', 'plan-map'].includes(name))).filter(Boolean));
      assert.deepEqual(order.slice(0, 2), ['library-origin', 'readiness-panel']);
      await picture(page, `library-origin-${rows.indexOf(row) + 1}`);
      if (row.buttons.includes('Open original task')) {
        await page.click('.library-origin [data-open-worker]');
        await page.waitForFunction((id) => document.querySelector('[data-edit-worker]')?.dataset.editWorker === id, {}, installed.worker.id);
      }
      assert.deepEqual(problems, []);
      await page.close();
    }
  });
});
