// The task library page: its section switch and search over the real commands, and the
// release detail mounted with answers of our own (review, install refused for a changed
// digest, a version trial, removal with its question), worked by keyboard where a user
// would, and the page following changes another process makes.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';

import { clickNow, focusNow, invokeElsewhere, openWorkspace, pageFixture, picture, text, waitForBoot } from './harness.js';
import { savedListTask, saveToLibrary as saveReleaseOf, valueOf } from './library-releases.js';

let fixture;
let page;

const digest = 'b'.repeat(64);
const entry = (version, extra = {}) => ({
  setupNotes: null,
  id: 'pkg',
  version,
  entryKind: 'private',
  visibility: 'private',
  category: 'research',
  name: 'Watch deals',
  summary: 'Reads the deals page.',
  author: 'You',
  status: 'active',
  stepCount: 2,
  setupRequirements: ['website_session'],
  credentialsIncluded: false,
  localFilesIncluded: false,
  sourceWorkerId: null,
  createdAt: 1,
  updatedAt: version,
  ...extra,
});
const entries = [
  entry(2),
  entry(1),
  entry(1, { id: 'broken', name: 'Old prices', status: 'incompatible', stepCount: 0, setupRequirements: [] }),
];
const review = {
  packageId: 'pkg',
  version: 2,
  digest,
  name: 'Watch deals',
  purpose: 'Reads the deals page.',
  scope: { abilities: ['Read websites'], websites: ['example.com'] },
  steps: [{ title: 'Open the deals page', enabled: true, actions: [{ label: 'Open deals' }] }],
  bundledWorkers: [],
  reusableInterface: null,
  setupNotes: null,
  releaseNotes: 'Reads today’s deals.',
  previousVersion: 1,
  comparisonError: null,
  changes: ['Updated Collect every offer'],
  scopeChanges: ['New setup requirement: website_session'],
  trialWorkerId: null,
};

before(async () => {
  fixture = await pageFixture();
  // The page follows changes made elsewhere as the window does (the last tests).
  ({ page } = await openWorkspace(fixture.browser, fixture.host, { events: true }));
  await waitForBoot(page);
});
after(async () => fixture.close());

// Mounts the "Your library" list (or, with `installed`, the detail of version 2 opened
// from an installed task) into a host of its own, with commands answered from `answers`
// (a name to a value, to {error}, or to a list of those used in turn).
function mount(answers, { installed = null } = {}) {
  return page.evaluate(
    async (answerTable, list, installedTask) => {
      const sections = await import(window.__tovikAssets['/src/library/library-sections.js']);
      const { openMarketplaceRelease } = await import(window.__tovikAssets['/src/library/release-detail.js']);
      document.getElementById('library-test-host')?.remove();
      const host = document.createElement('div');
      host.id = 'library-test-host';
      document.getElementById('page').replaceChildren(host);
      window.__libraryCalls = [];
      window.__libraryClosed = 0;
      const call = async (command, args) => {
        window.__libraryCalls.push({ command, args });
        let answer = answerTable[command];
        if (Array.isArray(answer)) answer = answer.shift();
        if (answer && answer.error) throw answer.error;
        return structuredClone(answer);
      };
      const onClose = () => {
        window.__libraryClosed += 1;
      };
      if (installedTask) {
        openMarketplaceRelease(host, { call, entry: list[0], entries: list, installed: installedTask, onClose });
      } else {
        const mine = sections.librarySections().find((section) => section.id === 'mine');
        mine.render(host, list, { call, refresh: onClose });
      }
    },
    answers,
    entries,
    installed,
  );
}

const calls = () => page.evaluate(() => window.__libraryCalls);
const waitForText = (selector, wanted) =>
  page.waitForFunction(
    (s, w) => document.querySelector(s)?.textContent.includes(w),
    {},
    selector,
    wanted,
  );

describe('the task library page', () => {
  test('cards of one row keep their names at the top and their status lines level', async () => {
    await page.setViewport({ width: 1440, height: 940 });
    await clickNow(page, '.nav-item[data-route="marketplace"]');
    await page.waitForSelector('[data-view="marketplace"] [data-library-entry]');
    const rows = await page.$$eval('[data-library-entry]', (cards) => {
      const byRow = new Map();
      for (const card of cards) {
        const top = Math.round(card.getBoundingClientRect().top);
        const place = (selector) => Math.round(card.querySelector(selector).getBoundingClientRect().top) - top;
        if (!byRow.has(top)) byRow.set(top, []);
        byRow.get(top).push({ name: place('.task-card-name'), status: place('.task-card-status') });
      }
      return [...byRow.values()].filter((row) => row.length > 1);
    });
    assert.ok(rows.length > 0);
    for (const row of rows) {
      assert.equal(new Set(row.map((card) => card.name)).size, 1, JSON.stringify(row));
      assert.equal(new Set(row.map((card) => card.status)).size, 1, JSON.stringify(row));
    }
  });

  test('the sections switch with their counts and the search narrows the cards', async () => {
    await clickNow(page, '.nav-item[data-route="marketplace"]');
    await page.waitForSelector('[data-view="marketplace"] [data-library-entry]');
    const switches = await page.$$eval('[data-library-section]', (buttons) =>
      buttons.map((b) => `${b.textContent.trim()}|${b.getAttribute('aria-pressed')}`),
    );
    assert.match(switches[0], /^Ready-made \d+\|true$/);
    assert.equal(switches[1], 'Your library 0|false');
    assert.match(switches[2], /^Packs \d+\|false$/);
    assert.equal(await text(page, '.callout-title'), 'Setup stays personal.');
    const starters = await page.$$eval('[data-library-entry]', (cards) => cards.length);

    await focusNow(page, '[data-library-search]');
    await page.keyboard.type('zzzz');
    assert.equal(await text(page, '[data-library-search-status]'), 'No matching tasks. Try another name or category.');
    assert.equal(await page.$$eval('[data-library-entry]:not([hidden])', (cards) => cards.length), 0);
    for (let i = 0; i < 4; i += 1) await page.keyboard.press('Backspace');
    assert.equal(await text(page, '[data-library-search-status]'), '');
    assert.equal(await page.$$eval('[data-library-entry]:not([hidden])', (cards) => cards.length), starters);
    await page.keyboard.type('built');
    assert.match(await text(page, '[data-library-search-status]'), /^No matching tasks|^\d+ matching tasks?$/);

    await clickNow(page, '[data-library-section="mine"]');
    await page.waitForSelector('[data-library-section="mine"][aria-pressed="true"]');
    assert.match(await text(page, '[data-view="marketplace"] .empty-title'), /Your library is empty/);
  });
});

describe('the release detail', () => {
  beforeEach(async () => {
    await page.evaluate(() => document.querySelector('#confirm-dialog')?.open && document.querySelector('#confirm-dialog').close());
  });

  test('lists the latest version of each entry and shows its review with the digest', async () => {
    await mount({ get_marketplace_release: review });
    const cards = await page.$$eval('#library-test-host [data-library-entry]', (found) =>
      found.map((card) => card.querySelector('.task-card-status').textContent),
    );
    assert.deepEqual(cards, ['Private · Version 2', 'Needs repair']);
    // Enter on the focused card opens it, as a click would.
    await focusNow(page, '#library-test-host [data-library-entry="pkg"]');
    await page.keyboard.press('Enter');
    await waitForText('#library-test-host', digest);
    assert.deepEqual(await calls(), [{ command: 'get_marketplace_release', args: { packageId: 'pkg', version: 2 } }]);
    const detail = await text(page, '#library-test-host');
    assert.match(detail, /Release integrity/);
    assert.match(detail, /Changes since version 1/);
    assert.match(detail, /Additional access or setup/);
    assert.match(detail, /What you’ll connect/);
    assert.equal(await text(page, '[data-release-main]'), 'Install version 2');
    assert.match(await page.$eval('[data-release-version]', (select) => select.options[0].textContent), /Version 2 · Latest/);
    await picture(page, 'library-release-detail');
  });

  test('an install refused because the release changed keeps the detail open with the sentence', async () => {
    const changed = 'This release changed since you reviewed it. Open its details again before installing.';
    await mount({ get_marketplace_release: review, install_marketplace_task: { error: changed } });
    await clickNow(page, '#library-test-host [data-library-entry="pkg"]');
    await page.waitForSelector('[data-release-main]:not(:disabled)');
    await clickNow(page, '[data-release-main]');
    await waitForText('[data-release-error]', changed);
    assert.ok(await page.$('#library-test-host [data-release-detail="pkg"]'));
    const install = (await calls()).find((c) => c.command === 'install_marketplace_task');
    assert.deepEqual(install.args, { packageId: 'pkg', version: 2, reviewedDigest: digest });
  });

  test('a review that fails offers to try again', async () => {
    await mount({ get_marketplace_release: [{ error: 'This library release is no longer available.' }, review] });
    await clickNow(page, '#library-test-host [data-library-entry="pkg"]');
    await waitForText('#library-test-host .form-error', 'This library release is no longer available.');
    assert.ok(await page.$('[data-release-main]:disabled'));
    await clickNow(page, '[data-release-retry]');
    await waitForText('#library-test-host', digest);
  });

  test('opened from an installed task it offers a trial and sends the worker', async () => {
    await mount(
      { get_marketplace_release: review, stage_marketplace_version: { worker: { id: 'trial-1' } } },
      { installed: { workerId: 'w1', version: 1 } },
    );
    await page.waitForSelector('[data-release-main]:not(:disabled)');
    assert.equal(await text(page, '[data-release-main]'), 'Try version 2 as a draft');
    assert.match(await text(page, '#library-test-host'), /A version trial starts with the creator’s settings/);
    assert.deepEqual((await calls())[0].args, { packageId: 'pkg', version: 2, installedWorkerId: 'w1' });
  });

  test('opened from an installed task it shows what the user changed there', async () => {
    const changed = {
      available: true,
      steps: [
        { label: 'Open the deals page', change: 'edited', details: 'actions', alsoChanged: true, creatorDetails: 'step settings' },
        { label: 'Collect <b>offers</b>', change: 'removed', details: null, alsoChanged: true, creatorDetails: 'step removed' },
        { label: 'Save prices', change: 'added', details: null, alsoChanged: false, creatorDetails: null },
      ],
      settings: ['Task name changed', 'Schedule set on this computer'],
    };
    const cases = [
      [{ available: false }, ['Tovik could not compare your local plan. Open your installed task to inspect its settings.']],
      [{ available: true, steps: [], settings: [] }, ['Your active steps and the local settings checked here match the original installation.']],
      [
        changed,
        [
          'A trial starts with the creator’s setup. These changes belong to your installed task.',
          'Steps changed by both you and the creator',
          'Open the deals page · Edited locally (actions) · Creator changed step settings',
          'Collect <b>offers</b> · Removed locally · Creator removed this step',
          'Your step changes',
          'Save prices · Added locally',
          'Your task settings',
          'Task name changed',
        ],
      ],
    ];
    for (const [installationReview, expected] of cases) {
      await mount({ get_marketplace_release: { ...review, installationReview } }, { installed: { workerId: 'w1', version: 1 } });
      await page.waitForSelector('#library-test-host .installation-review');
      const shown = await text(page, '#library-test-host .installation-review');
      assert.match(shown, /^Your installed task/);
      for (const line of expected) assert.ok(shown.includes(line), `${line} in ${shown}`);
      assert.equal(await page.$('#library-test-host .installation-review b'), null);
    }
  });

  test('a private version exports with the reviewed digest and says where it went', async () => {
    const changed = 'This release changed since you reviewed it. Open its details again before exporting.';
    await mount({
      get_marketplace_release: review,
      export_marketplace_release: [{ error: changed }, { fileName: 'watch-deals_2.tovik-task.json' }],
    });
    await clickNow(page, '#library-test-host [data-library-entry="pkg"]');
    await page.waitForSelector('[data-release-export]');
    assert.equal(await text(page, '[data-release-export]'), 'Export version 2');
    await clickNow(page, '[data-release-export]');
    await waitForText('[data-release-export-result][role="alert"]', changed);
    await page.waitForSelector('[data-release-export]:not(:disabled)');
    await clickNow(page, '[data-release-export]');
    await waitForText('[data-release-export-result][role="status"]', 'Saved watch-deals_2.tovik-task.json to Downloads.');
    await page.waitForFunction(() => document.getElementById('notice')?.textContent === 'Task package saved to Downloads.');
    await picture(page, 'library-release-exported');
    const exports = (await calls()).filter((c) => c.command === 'export_marketplace_release');
    assert.deepEqual(exports.map((c) => c.args), Array(2).fill({ packageId: 'pkg', version: 2, reviewedDigest: digest }));
  });

  test('removing asks its question and only then removes', async () => {
    await mount({ get_marketplace_release: review, remove_marketplace_task: null });
    await clickNow(page, '#library-test-host [data-library-entry="pkg"]');
    await page.waitForSelector('[data-release-main]:not(:disabled)');
    await clickNow(page, '[data-release-remove]');
    await page.waitForSelector('#confirm-dialog[open]');
    assert.equal(await text(page, '#confirm-dialog-title'), 'Remove “Watch deals”?');
    assert.equal(await text(page, '#confirm-dialog-body'), 'Existing Tasks created from it will not be changed.');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#confirm-dialog:not([open])');
    assert.ok(!(await calls()).some((c) => c.command === 'remove_marketplace_task'));

    await clickNow(page, '[data-release-remove]');
    await page.waitForSelector('#confirm-dialog[open]');
    await clickNow(page, '#confirm-dialog [data-confirm-accept]');
    await page.waitForFunction(() => window.__libraryClosed === 1);
    const removal = (await calls()).find((c) => c.command === 'remove_marketplace_task');
    assert.deepEqual(removal.args, { id: 'pkg', version: 2 });
    assert.equal(await text(page, '#notice'), 'Removed from your private library.');
  });
});

// Opens the detail of `list[0]` directly, with the release source element answering from
// the same table.
function mountDetail(answers, list) {
  return page.evaluate(
    async (answerTable, entryList) => {
      const { openMarketplaceRelease } = await import(window.__tovikAssets['/src/library/release-detail.js']);
      const { registerLibraryReleaseSource } = await import(window.__tovikAssets['/src/library/library-release-source.js']);
      document.getElementById('library-test-host')?.remove();
      const host = document.createElement('div');
      host.id = 'library-test-host';
      document.getElementById('page').replaceChildren(host);
      window.__libraryCalls = [];
      window.__libraryClosed = 0;
      const call = async (command, args) => {
        window.__libraryCalls.push({ command, args: structuredClone(args) });
        let answer = answerTable[command];
        if (Array.isArray(answer)) answer = answer.shift();
        if (answer && answer.error) throw answer.error;
        return structuredClone(answer);
      };
      registerLibraryReleaseSource(call, () => {});
      openMarketplaceRelease(host, { call, entry: entryList[0], entries: entryList, onClose: () => { window.__libraryClosed += 1; } });
    },
    answers,
    list,
  );
}

const hostText = () => page.$eval('#library-test-host', (host) => host.textContent.replace(/\s+/g, ' '));

describe('the release detail of a private or downloaded version', () => {
  const signedSource = { kind: 'signed_marketplace', license: 'Use for <your> own research.', releaseId: 'rel-9', keyId: 'key-3' };
  const ports = {
    inputs: [{ name: 'seed', label: 'Seed', dataType: { type: 'text', maxChars: 100 }, required: true, targets: [{ kind: 'action_config', actionId: 'open', pointer: '/url' }] }],
    outputs: [{ name: 'offers', label: 'Offers', dataType: { type: 'text', maxChars: 100 }, required: true, source: { stepId: 'read', outputKey: 'items', pointer: '/0' } }],
  };
  const steps = [
    { id: 'visit', title: 'Open the deals page', enabled: true, actions: [{ portableId: 'open', label: 'Open deals' }] },
    { id: 'read', title: 'Collect <offers>', enabled: true, actions: [] },
  ];

  test('each kind of version shows its own notes and main action', async () => {
    // One row per kind: what the detail must say, and whether it offers installing.
    const rows = [
      { name: 'a private copy of a downloaded task', entry: entry(1, { status: 'publisher_restricted' }), review: null,
        says: ['Use the publisher’s original release', 'This private copy was saved from a downloaded Worker. Install the original marketplace release to keep its license and reviewed permissions.'],
        main: null },
      { name: 'a signed download', entry: entry(1, { visibility: 'downloaded', entryKind: 'downloaded' }), review: { ...review, version: 1, source: signedSource },
        says: ['Marketplace origin and license', 'This copy retains the signature and license of the downloaded release. Creator-provided execution evidence has not been independently certified.', 'Use for <your> own research.', 'Release rel-9 · Signing key key-3'],
        main: 'Install version 1' },
      { name: 'a reusable version', entry: entry(1), review: { ...review, version: 1, reusableInterface: ports, steps },
        says: ['Use from another Worker · 1 input, 1 output', 'Installing this release adds a reusable version to your task picker. A calling Worker can supply and receive the values below.',
          'Where the values connect', 'seed → Open deals · /url', 'offers ← Collect <offers> · items/0'],
        main: 'Install version 1' },
    ];
    for (const row of rows) {
      await mountDetail({ get_marketplace_release: row.review }, [row.entry]);
      if (row.review) await page.waitForSelector('#library-test-host [data-release-digest]');
      const shown = await hostText();
      for (const line of row.says) assert.ok(shown.includes(line), `${row.name}: ${line}`);
      const main = await page.$eval('#library-test-host', (host) => host.querySelector('[data-release-main]')?.textContent ?? null);
      assert.equal(main, row.main, row.name);
      if (!row.review) assert.ok(!(await calls()).some((c) => c.command === 'get_marketplace_release'), `${row.name}: no review to read`);
    }
  });

  test('a private version is exported with its explanation and released anew from its task', async () => {
    const list = [entry(2, { sourceWorkerId: 'w1' }), entry(1, { sourceWorkerId: 'w1' })];
    const sourceReview = { workerId: 'w1', digest: 'c'.repeat(64), planVersion: 4, inputRecordCount: 0, includeInputRecords: false, steps: [], scope: { origins: [] } };
    await mountDetail({
      get_marketplace_release: review,
      get_worker: { worker: { id: 'w1' } },
      review_library_release_source: sourceReview,
      publish_task_to_marketplace: [{ error: { code: 'invalid', message: 'The latest release has changed. Refresh the library before saving a new version.' } }, { id: 'pkg', version: 3 }],
    }, list);
    await page.waitForSelector('#library-test-host [data-release-update-form] [data-marketplace-release]:not(:disabled)');
    const shown = await hostText();
    for (const line of [
      'Export this task',
      'Save the reviewed version to Downloads as a portable task package. Check the exact action settings above and remove any personal information in your instructions before sharing.',
      'This exports a file for review. It does not publish a listing or certify that the task works on another person’s accounts.',
      'Release an updated version',
      'Save the original task’s current plan as a new version. People who installed an earlier version keep their copy.',
      'Open original task', 'What changed?', 'Save new version to your library',
    ]) assert.ok(shown.includes(line), line);

    // "What changed?" is required; Enter in the name field submits.
    await focusNow(page, '[data-release-update-field="name"]');
    await page.keyboard.press('Enter');
    await waitForText('[data-release-update-error="releaseNotes"]', 'Describe what changed in this release.');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.releaseUpdateField), 'releaseNotes');
    assert.ok(!(await calls()).some((c) => c.command === 'publish_task_to_marketplace'));

    await page.type('[data-release-update-field="releaseNotes"]', 'Reads the new deals page.');
    await clickNow(page, '[data-release-update-form] [data-marketplace-release]');
    await waitForText('[data-release-update-form] [data-library-save-error]', 'The latest release has changed.');
    await clickNow(page, '[data-release-update-form] [data-marketplace-release]');
    // The saved version opens in the library (a state made by the commands, tested below).
    await page.waitForFunction(async () => {
      const { state } = await import(window.__tovikAssets['/src/shell.js']);
      return state.route === 'marketplace' && !state.loading && document.querySelector('[data-view="marketplace"]');
    });
    const saves = (await calls()).filter((c) => c.command === 'publish_task_to_marketplace').map((c) => c.args);
    assert.deepEqual(saves[1].input, {
      workerId: 'w1', packageId: 'pkg', expectedVersion: 2, releaseNotes: 'Reads the new deals page.',
      name: 'Watch deals', summary: 'Reads the deals page.', setupNotes: null, category: null,
    });
    assert.equal(saves[1].reviewedSource, 'c'.repeat(64));
    assert.equal(saves[0].requestId, saves[1].requestId, 'a retried save keeps its request');

    // Without its task the version cannot be released anew.
    await mountDetail({ get_marketplace_release: review, get_worker: { error: 'This task no longer exists.' } }, list);
    await page.waitForSelector('#library-test-host [data-release-export]');
    await page.waitForFunction(() => window.__libraryCalls.some((c) => c.command === 'get_worker'));
    assert.ok(!(await hostText()).includes('Release an updated version'));
  });
});

describe('the task page’s library origin drawn from a detail', () => {
  test('a signed library install links its website permissions from the origin and the readiness panels', async () => {
    const shown = await page.evaluate(async () => {
      const { taskPanelsOf } = await import(window.__tovikAssets['/src/shell.js']);
      const detail = {
        worker: { id: 'w7', name: 'Watch deals' },
        libraryOrigin: { packageId: 'hosted:deals', packageVersion: 3, latestVersion: 3, trialSourceWorkerId: null },
        signedPackOrigin: null,
        websitePermissions: { applicable: true },
        readiness: { planVersion: 3, issues: [], setupSteps: [] },
        plan: null,
      };
      const host = document.createElement('div');
      host.innerHTML = taskPanelsOf('task').map((panel) => panel.render(detail, {})).join('');
      const origin = host.querySelector('.library-origin');
      return {
        line: origin.querySelector('[data-library-origin-line]').textContent,
        origin: [...origin.querySelectorAll('button')].map((b) => [b.textContent, b.dataset.websitePermissionsOpen ?? null]),
        readiness: [...host.querySelectorAll('.readiness-panel [data-website-permissions-open]')].map((b) => [b.textContent, b.dataset.websitePermissionsOpen]),
      };
    });
    assert.equal(shown.line, 'This task is your own copy. Library releases do not change its settings automatically.');
    assert.deepEqual(shown.origin, [
      ['Check marketplace for updates', null],
      ['Website permissions', 'w7'],
      ['View library release', null],
    ]);
    assert.deepEqual(shown.readiness, [['Review website permissions', 'w7']]);
  });
});

describe('a new version saved from a release over the real commands', () => {
  test('“Save new version to your library” opens the new release', async () => {
    const value = valueOf(fixture.host);
    const workerId = await savedListTask(value, 'Price lister');
    const first = await saveReleaseOf(value, workerId, 'Price lister');
    // A page of its own: the shared page's release source answers from the tables above.
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.evaluate(async (release) => (await import(window.__tovikAssets['/src/main.js'])).navigate('marketplace', { view: 'mine', release }), { packageId: first.id, version: first.version });
    await page.waitForSelector('[data-release-update-form] [data-marketplace-release]:not(:disabled)');
    await page.type('[data-release-update-field="releaseNotes"]', 'Lists one more price.');
    await clickNow(page, '[data-release-update-form] [data-marketplace-release]');
    await page.waitForFunction(() => document.getElementById('notice').textContent === 'Version 2 saved to your private task library.');
    await page.waitForSelector('[data-view="marketplace"] [data-release-detail] [data-release-version]');
    const picked = await page.$eval('[data-release-detail] [data-release-version]', (select) => [...select.options].map((option) => [option.textContent, option.selected]));
    assert.deepEqual(picked, [['Version 2 · Latest', true], ['Version 1', false]]);
    assert.equal(await text(page, '#release-title'), 'Price lister');
    await picture(page, 'library-new-version-opened');
    assert.deepEqual(problems, []);
    // The later tests count the library's entries from none.
    for (const version of [1, 2]) await value('remove_marketplace_task', { id: first.id, version });
  });
});

describe('the setup a released task needs, over the real commands', () => {
  // What a release asks for is what a copy installed from it needs, which starts with
  // nothing connected: a website task asks for the website's connection whether or not its
  // source had a browser profile (a sign-in only where a step asks for one), and a message step
  // names the AI connection for messages.
  const open = { stepType: 'open_page', label: 'Open deals', configJson: '{"url":"https://example.com/"}' };
  const read = { stepType: 'extract_text', label: 'Read deals', configJson: '{"selector":"main"}' };
  const cases = [
    { name: 'a website task without a browser profile', task: { steps: [open, read] }, connect: ['Website connection'], shot: 'library-release-website-setup' },
    { name: 'a website task whose source had a browser profile', task: { browserProfileId: 'deal-site', steps: [open, read] }, connect: ['Website connection'] },
    {
      name: 'a task with a message step',
      task: {
        steps: [
          open,
          { stepType: 'create_items', label: 'Provide the listing', configJson: '{"items":[{"title":"Bike"}]}' },
          { stepType: 'save_result', label: 'Save the listing', configJson: '{"title":"Listing","resultKind":"listing"}' },
          { stepType: 'prepare_marketplace_messages', label: 'Prepare seller messages', configJson: '{"maxDraftsPerRun":3}' },
        ],
      },
      connect: ['AI connection for messages', 'Website connection', 'Your own input records'],
      shot: 'library-release-message-setup',
    },
  ];
  for (const c of cases) {
    test(`${c.name} lists ${c.connect.join(', ')}`, async () => {
      const value = valueOf(fixture.host);
      if (c.task.browserProfileId) {
        await value('save_browser_profile', { input: { id: c.task.browserProfileId, name: 'Deal site', siteName: 'Deal site', startUrl: 'https://example.com/' } });
      }
      const saved = await value('save_worker', { input: { name: 'Deal reader', purpose: 'Reads the deals page', scheduleType: 'manual', ...c.task } });
      const release = await saveReleaseOf(value, saved.worker.id, 'Deal reader');
      const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
      await waitForBoot(page);
      await page.evaluate(async (wanted) => (await import(window.__tovikAssets['/src/main.js'])).navigate('marketplace', { view: 'mine', release: wanted }), { packageId: release.id, version: release.version });
      await page.waitForSelector('[data-release-detail] [data-release-digest]');
      const connect = await page.$$eval('[data-release-detail] .release-section', (sections) =>
        [...(sections.find((section) => section.querySelector('h3')?.textContent === 'What you’ll connect')?.querySelectorAll('li') ?? [])].map((item) => item.textContent.trim()));
      assert.deepEqual(connect, c.connect);
      // The facts count in words that agree with their numbers.
      const facts = await text(page, '[data-release-detail] .release-facts');
      const setup = c.connect.length === 1 ? '1 setup item' : `${c.connect.length} setup items`;
      assert.equal(facts, `${c.task.steps.length} connected parts · ${setup} · No private connections`);
      // Each step is named once among the actions: its one action is named as it is.
      const actions = await page.$$eval('[data-release-detail] .release-steps > li', (items) => items.map((item) => item.textContent));
      assert.deepEqual(actions, c.task.steps.map((each) => each.label));
      if (c.shot) await picture(page, c.shot);
      assert.deepEqual(problems, []);
      await page.close();
      await value('remove_marketplace_task', { id: release.id, version: release.version });
    });
  }
});

// Changes another process makes: the page is told the store changed and reads its sections
// again, redrawing only what changed and nothing while the user types a search.
describe('the task library following changes made elsewhere', () => {
  const saveToLibrary = (id, name) =>
    execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], {
      input: `INSERT INTO task_marketplace_packages(id,version,visibility,category,name,summary,author,status,package_json,created_at,updated_at)
        VALUES('${id}',1,'private','research','${name}','Reads a page.','You','active','{}',1,1);`,
    });
  const removeElsewhere = async (id) => {
    const removed = await fixture.host.invoke('remove_marketplace_task', { id, version: 1 });
    assert.ok(!removed.error, JSON.stringify(removed));
    await page.evaluate(() => window.__tovikDispatchEvent('store-changed', null));
  };
  const switchOf = (id) => text(page, `[data-library-section="${id}"]`);
  async function openSection(id) {
    await clickNow(page, '.nav-item[data-route="marketplace"]');
    await page.waitForSelector('[data-view="marketplace"] [data-library-section]');
    await clickNow(page, `[data-library-section="${id}"]`);
    await page.waitForSelector(`[data-library-section="${id}"][aria-pressed="true"]`);
  }

  test('a task removed elsewhere stays listed while a search is typed, and leaves once it is cleared', async () => {
    saveToLibrary('follow-a', 'Follow prices');
    await openSection('mine');
    await page.waitForSelector('[data-library-entry="follow-a"]');
    assert.equal(await switchOf('mine'), 'Your library 1');

    await focusNow(page, '[data-library-search]');
    await page.keyboard.type('prices');
    await removeElsewhere('follow-a');
    // A refresh would come within this while; this waits, it measures nothing.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.notEqual(await page.$('[data-library-entry="follow-a"]:not([hidden])'), null);
    assert.equal(await switchOf('mine'), 'Your library 1');
    assert.equal(await page.$eval('[data-library-search]', (field) => field.value), 'prices');

    await page.$eval('[data-library-search]', (field) => {
      field.value = '';
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.blur();
    });
    await page.waitForFunction(() => !document.querySelector('[data-library-entry="follow-a"]'));
    assert.match(await text(page, '[data-view="marketplace"] .empty-title'), /Your library is empty/);
    assert.equal(await switchOf('mine'), 'Your library 0');
    assert.equal(await page.$eval('[data-library-section="mine"]', (button) => button.getAttribute('aria-pressed')), 'true');
  });

  test('text left in the search box keeps the list searched while it follows another process', async () => {
    const value = valueOf(fixture.host);
    const elsewhere = (cmd, args) => invokeElsewhere(fixture.host, cmd, args);
    const first = await saveReleaseOf(value, await savedListTask(value, 'Search kept'), 'Search kept');
    await openSection('mine');
    await page.waitForSelector(`[data-library-entry="${first.id}"]`);
    await focusNow(page, '[data-library-search]');
    await page.keyboard.type('kept');
    await page.$eval('[data-library-search]', (field) => field.blur());
    // Another process saves two tasks to the library: the search finds one of them.
    const found = await saveReleaseOf(elsewhere, await savedListTask(elsewhere, 'Also kept'), 'Also kept');
    const other = await saveReleaseOf(elsewhere, await savedListTask(elsewhere, 'Rent watch'), 'Rent watch');
    // Each save may be drawn by a refresh of its own.
    await page.waitForSelector(`[data-library-entry="${found.id}"]:not([hidden])`);
    await page.waitForSelector(`[data-library-entry="${other.id}"][hidden]`);
    assert.notEqual(await page.$(`[data-library-entry="${first.id}"]:not([hidden])`), null);
    assert.equal(await page.$eval('[data-library-search]', (field) => field.value), 'kept');
    assert.equal(await text(page, '[data-library-search-status]'), '2 matching tasks');
    await picture(page, 'library-search-followed');
    for (const entry of [first, found, other]) await value('remove_marketplace_task', { id: entry.id, version: entry.version });
  });

  test('an open pack editor stays open while the tasks it offers change elsewhere', async () => {
    saveToLibrary('follow-b', 'Follow offers');
    saveToLibrary('follow-c', 'Follow rents');
    await openSection('packs');
    await clickNow(page, '[data-pack-action="create"]');
    await page.waitForSelector('[data-pack-editor] [data-pack-task="follow-b"]');
    assert.equal(await switchOf('mine'), 'Your library 2');

    await removeElsewhere('follow-b');
    await page.waitForFunction(() => !document.querySelector('[data-pack-task="follow-b"]'));
    assert.notEqual(await page.$('[data-pack-editor] [data-pack-task="follow-c"]'), null);
    // The section's count is drawn with the library's next read, which may come after the card went.
    await page.waitForFunction(() => document.querySelector('[data-library-section="mine"]')?.textContent.trim() === 'Your library 1');
    await picture(page, 'library-packs-followed');
    await clickNow(page, '[data-pack-action="cancel"]');
    await removeElsewhere('follow-c');
    await page.waitForFunction(() => document.querySelector('[data-library-section="mine"]')?.textContent.trim() === 'Your library 0');
  });
});
