// A task that calls another task, on its library pages: the source page lists its calls,
// reviews the complete task once the user includes the called Workers and their inputs, and
// saves with that choice; a release's detail shows the task it carries under "Included
// Workers", opened by keyboard.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { focusNow, openWorkspace, pageFixture, waitForBoot } from './harness.js';

let fixture;
let page;

const pin = { taskId: 'lister', versionId: 'callable:1', digest: 'a'.repeat(64) };
const carried = {
  id: 'child-1',
  title: 'Lister',
  purpose: 'Lists things',
  digest: 'd'.repeat(64),
  calls: [{ step: 'ask-lister', title: 'Ask the lister', enabled: true }],
  steps: [
    { title: 'Provide items', enabled: true, actions: [{ label: 'Provide listings', stepType: 'create_items', config: { items: [] }, enabled: true }] },
    { title: 'Keep a set number', enabled: true, actions: [{ label: 'Keep the first', stepType: 'limit_items', config: { maximum: 10 }, enabled: true }] },
  ],
  scope: { abilities: ['Process task data on this device'], origins: [], websites: [] },
  setupRequirements: ['provided_items'],
  reusableInterface: { inputs: [{ name: 'seed', label: 'Seed listings' }], outputs: [{ name: 'listings', label: 'Listings' }] },
};
const fullReview = {
  workerId: 'w1', digest: 'c'.repeat(64), planVersion: 2, inputRecordCount: 1, includeInputRecords: true,
  steps: [{ id: 'ask-lister', title: 'Ask the lister', enabled: true }, { id: 'keep', title: 'Keep one', enabled: true }],
  scope: { origins: [] },
  bundledWorkers: [carried],
};

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => fixture.close());

const hostText = () => page.$eval('#bundle-host', (host) => host.textContent.replace(/\s+/g, ' '));

// Mounts `what` ('source' or 'release') with commands answered in turn from `answers`.
function mount(what, answers) {
  return page.evaluate(async (kind, table) => {
    window.__bundleCalls = [];
    const call = async (command, args) => {
      window.__bundleCalls.push({ command, args: structuredClone(args) });
      const answer = Array.isArray(table[command]) ? table[command].shift() : table[command];
      if (answer && answer.error) throw answer.error;
      return structuredClone(answer);
    };
    const host = document.createElement('div');
    host.id = 'bundle-host';
    document.getElementById('page').replaceChildren(host);
    if (kind === 'source') {
      const { registerLibraryReleaseSource } = await import(window.__tovikAssets['/src/library/library-release-source.js']);
      registerLibraryReleaseSource(call, () => {});
      const { librarySourceSession, mountLibrarySource } = await import(window.__tovikAssets['/src/library/library-source.js']);
      const session = librarySourceSession(call, { id: 'w1', name: 'Parent', purpose: 'Keeps a listing.' });
      await session.load();
      mountLibrarySource(host, session);
    } else {
      const { openMarketplaceRelease } = await import(window.__tovikAssets['/src/library/release-detail.js']);
      const entry = { id: 'pkg', version: 1, entryKind: 'private', visibility: 'private', name: 'Parent', summary: 'Keeps a listing.', status: 'active', stepCount: 2, setupRequirements: [] };
      openMarketplaceRelease(host, { call, entry, entries: [entry], onClose: () => {} });
    }
  }, what, answers);
}

describe('a task that calls another task', () => {
  test('its source page lists the calls, then reviews and saves the complete task with its called Workers', async () => {
    await mount('source', {
      list_task_marketplace: [[], [{ id: 'pkg', version: 1, name: 'Parent', visibility: 'private', sourceWorkerId: 'w1' }]],
      list_library_source_versions: [],
      review_library_release_source: [
        { workerId: 'w1', sourcePin: null, childSteps: [
          { step: 'Ask the lister', enabled: true, version: { pin, number: 1, title: 'Lister' } },
        ] },
        fullReview,
      ],
      publish_task_to_marketplace: { id: 'pkg', version: 1, name: 'Parent' },
    });
    await page.click('[data-library-source="save"]');
    await page.waitForFunction(() => document.querySelector('library-release-source h3')?.textContent === 'Called Workers');
    assert.match(await hostText(), /Ask the lister · Lister · Reusable version 1/);
    assert.equal(await page.$eval('[data-marketplace-release]', (button) => button.disabled), true);
    assert.equal(await page.$eval('[data-release-source-records-label]', (label) => label.textContent), 'Include the called Workers and their configured inputs');
    assert.equal(
      await page.$eval('[data-release-source-summary]', (line) => line.textContent),
      'Review the parent’s fixed inputs, child records and defaults before saving a private bundle.',
    );

    await focusNow(page, '[data-release-source-include]');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.querySelector('[data-marketplace-release]')?.dataset.reviewedSource);
    const reviews = await page.evaluate(() => window.__bundleCalls.filter((c) => c.command === 'review_library_release_source'));
    assert.deepEqual(reviews.map((c) => c.args.includeInputRecords), [false, true]);
    assert.match(await hostText(), /Included Workers/);
    assert.match(await hostText(), /Lister · child-1/);
    assert.equal(
      await page.$eval('[data-release-source-summary]', (line) => line.textContent),
      'This private release includes the parent’s fixed inputs, child records and defaults shown below.',
    );

    await focusNow(page, '[data-library-field="name"]');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#bundle-host').textContent.includes('Version 1 saved'));
    const [saved] = await page.evaluate(() => window.__bundleCalls.filter((c) => c.command === 'publish_task_to_marketplace'));
    assert.equal(saved.args.includeInputRecords, true);
    assert.equal(saved.args.reviewedSource, 'c'.repeat(64));
  });

  test('a release detail shows the task it carries, opened by keyboard', async () => {
    await mount('release', {
      get_marketplace_release: { packageId: 'pkg', version: 1, digest: 'e'.repeat(64), steps: fullReview.steps, bundledWorkers: [carried], scope: { abilities: [], websites: [] }, changes: [], scopeChanges: [], previousVersion: null },
    });
    await page.waitForSelector('#bundle-host [data-bundle-worker="child-1"]');
    assert.match(await hostText(), /Installing this version creates a manual draft for each Worker and connects the parent to these exact instructions\./);
    assert.equal(await page.$eval('[data-bundle-worker="child-1"]', (d) => d.open), false);
    await focusNow(page, '[data-bundle-worker="child-1"] > summary');
    await page.keyboard.press('Enter');
    assert.equal(await page.$eval('[data-bundle-worker="child-1"]', (d) => d.open), true);
    const shown = await page.$eval('[data-bundle-worker="child-1"]', (d) => d.innerText.replace(/\s+/g, ' '));
    for (const line of ['Called by · Ask the lister', 'Process task data on this device', 'Setup required · Your own input records',
      'Use from another Worker · 1 input, 1 output', 'Inputs · Seed listings', 'Outputs · Listings', 'Review 2 task steps'])
      assert.ok(shown.includes(line), line);
  });
});
