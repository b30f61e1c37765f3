// A task's "Save or share a library version" page mounted on its own: the review of the
// `library-release-source` element that arms the save, the listing fields' refusals,
// "Saving version…", the request ID kept for a retried save, the save held without a review,
// the choice of a reusable version and of input records, a task that calls other tasks, the
// library child dialog, and the keyboard.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { answered, focusNow, openWorkspace, pageFixture, picture, waitForBoot } from './harness.js';

let fixture;
let page;

const review = {
  workerId: 'w1', digest: 'c'.repeat(64), planVersion: 3, inputRecordCount: 0, includeInputRecords: false,
  steps: [{ id: 's1', title: 'Open the <deals> page', enabled: true }, { id: 's2', title: 'Collect offers', enabled: false }],
  scope: { origins: ['https://example.com'] },
};

// Mounts the page for task w1 with commands answered from `answers` (a value, {error}, or
// {hold: true} to keep the call waiting until `window.__sourceRelease()`).
function mount(answers) {
  return page.evaluate(async (table) => {
    const { librarySourceSession, mountLibrarySource } = await import(window.__tovikAssets['/src/library/library-source.js']);
    window.__sourceCalls = [];
    window.__sourceOpened = [];
    window.__sourceAnswers = table;
    const call = async (command, args) => {
      window.__sourceCalls.push({ command, args: structuredClone(args) });
      const answer = window.__sourceAnswers[command];
      if (answer?.hold) await new Promise((resolve) => { window.__sourceRelease = resolve; });
      const value = Array.isArray(answer?.turns) ? answer.turns.shift() : answer;
      if (value && value.error) throw value.error;
      return structuredClone(value?.hold ? value.value : value);
    };
    const { registerLibraryReleaseSource } = await import(window.__tovikAssets['/src/library/library-release-source.js']);
    const { openLibraryChildDialog } = await import(window.__tovikAssets['/src/library/library-child-dialog.js']);
    window.__sourceCall = call;
    registerLibraryReleaseSource((command, args) => window.__sourceCall(command, args), (version, button) => openLibraryChildDialog((command, args) => window.__sourceCall(command, args), version, button));
    const host = document.createElement('div');
    host.id = 'source-host';
    document.getElementById('source-host')?.remove();
    document.body.append(host);
    const session = librarySourceSession(call, { id: 'w1', name: 'Watch deals', purpose: 'Reads the deals page.' });
    await session.load();
    mountLibrarySource(host, session, { onOpen: (release) => window.__sourceOpened.push(release) });
  }, answers);
}

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
  await page.evaluate((value) => { window.__reviewFixture = value; }, review);
});
after(async () => fixture.close());

const saveButton = '#source-host [data-marketplace-release]';
const armed = () => page.$eval(saveButton, (b) => [b.disabled, b.dataset.reviewedSource ?? null, b.dataset.sourcePin ?? null, b.dataset.includeInputRecords ?? null]);
const reviewed = (digest) => page.waitForFunction((selector, wanted) => document.querySelector(selector)?.dataset.reviewedSource === wanted, {}, saveButton, digest);
const hostText = () => page.$eval('#source-host', (host) => host.textContent.replace(/\s+/g, ' '));
const text = (selector) => page.$eval(selector, (element) => element.textContent.trim());
const calls = (command) => page.evaluate((name) => window.__sourceCalls.filter((c) => c.command === name), command);

describe('the library source page', () => {
  test('a first save carries the reviewed source, refuses empty fields and keeps its request ID on retry', async () => {
    await mount({
      list_task_marketplace: [{ id: 'other', version: 1, name: 'Else', visibility: 'private', sourceWorkerId: 'w2' }],
      review_library_release_source: review,
      publish_task_to_marketplace: { turns: [{ error: 'Tovik could not save the release. Try again.' }] },
    });
    assert.match(await hostText(), /This task has no library versions yet\./);
    await page.waitForFunction(() => document.querySelector('library-release-source [data-release-source-area]')?.textContent.includes('Applied plan · Version 3'));
    assert.match(await hostText(), /Open the <deals> page/);
    assert.match(await hostText(), /Configured websites: https:\/\/example\.com/);

    // Keyboard: the button takes Enter, the name field gets the focus, and the form's save
    // button carries the review already made.
    await focusNow(page, '[data-library-source="save"]');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.libraryField), 'name');
    assert.deepEqual(await armed(), [false, 'c'.repeat(64), 'null', 'false']);
    assert.equal((await calls('review_library_release_source')).length, 1);
    for (const label of ['Listing name', 'What will this task do for someone?', 'Installation notes (optional)', 'Up to 10,000 characters'])
      assert.ok((await hostText()).includes(label), label);
    assert.equal(await page.$eval('[data-library-field="summary"]', (el) => el.maxLength), 2000);

    await page.$eval('[data-library-field="name"]', (el) => { el.value = ''; });
    await page.type('[data-library-field="name"]', ' ');
    await page.keyboard.press('Enter');
    assert.match(await hostText(), /Enter a value for this listing\./);
    assert.equal((await calls('publish_task_to_marketplace')).length, 0);

    await page.type('[data-library-field="name"]', 'Deal watcher');
    await page.select('[data-library-field="category"]', 'research');
    await focusNow(page, '[data-library-field="name"]');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#source-host [data-library-save-error]')?.textContent);
    assert.match(await hostText(), /Tovik could not save the release\. Try again\./);

    await page.evaluate(() => {
      window.__sourceAnswers.publish_task_to_marketplace = { hold: true, value: { id: 'pkg', version: 1, name: 'Deal watcher' } };
      window.__sourceAnswers.list_task_marketplace = [{ id: 'pkg', version: 1, name: 'Deal watcher', visibility: 'private', sourceWorkerId: 'w1' }];
    });
    await page.click('#source-host button[type="submit"]');
    await page.waitForFunction(() => document.querySelector('#source-host button[type="submit"]').textContent === 'Saving version…');
    assert.equal(await page.$eval('#source-host button[type="submit"]', (b) => b.disabled), true);
    await page.evaluate(() => window.__sourceRelease());
    await page.waitForFunction(() => document.querySelector('#source-host').textContent.includes('Version 1 saved to your private task library.'));

    const [first, retry] = await calls('publish_task_to_marketplace');
    assert.equal(first.args.reviewedSource, 'c'.repeat(64));
    assert.equal(first.args.requestId, retry.args.requestId, 'a retried save keeps its request ID');
    assert.match(first.args.requestId, /^[0-9a-f-]{36}$/);
    assert.deepEqual(first.args.input, { workerId: 'w1', name: ' Deal watcher', summary: 'Reads the deals page.', setupNotes: null, category: 'research' });

    // Saved versions are listed and open by their button; a second entry hides behind its disclosure.
    assert.match(await hostText(), /Deal watcher · Private · Version 1/);
    assert.match(await hostText(), /Create a separate library entry/);
    await page.click('[data-library-source="open"]');
    assert.deepEqual(await page.evaluate(() => window.__sourceOpened), [{ packageId: 'pkg', version: 1 }]);
  });

  test('without a review the save stays off, and Retry loading plan reviews again', async () => {
    await mount({
      list_task_marketplace: [],
      list_library_source_versions: [],
      review_library_release_source: { turns: [{ error: 'Add at least one working step before publishing this task.' }, review] },
    });
    await page.click('[data-library-source="save"]');
    await page.waitForFunction(() => document.querySelector('library-release-source [role="alert"]'));
    assert.match(await hostText(), /Add at least one working step before publishing this task\./);
    assert.deepEqual(await armed(), [true, null, null, null]);
    await focusNow(page, '[data-library-field="name"]');
    await page.keyboard.press('Enter');
    assert.equal((await calls('publish_task_to_marketplace')).length, 0);

    await focusNow(page, '[data-release-source-refresh]');
    assert.equal(await text('[data-release-source-refresh]'), 'Retry loading plan');
    await page.keyboard.press('Enter');
    await reviewed('c'.repeat(64));
    // Focus was in the review: it goes back to its button.
    assert.equal(await text('library-release-source :focus'), 'Refresh plan');
  });

  test('a chosen version, and the records choice, are reviewed before the save carries them', async () => {
    const pin = { taskId: 'w1', versionId: 'v2', digest: 'd'.repeat(64) };
    await mount({
      list_task_marketplace: [],
      list_library_source_versions: [{ pin, number: 2 }],
      review_library_release_source: { ...review, inputRecordCount: 3 },
    });
    await page.click('[data-library-source="save"]');
    await reviewed('c'.repeat(64));
    assert.equal(await page.$eval('[data-release-source-chooser]', (c) => c.hidden), false);
    assert.deepEqual(await page.$$eval('[data-release-source-version] option', (all) => all.map((o) => o.textContent)), ['Current applied plan', 'Reusable version 2']);
    assert.equal(await text('[data-release-source-summary]'), 'This version omits 3 input records from Provide items. Recipients supply their own records. Your original task keeps its list.');

    // Ticking the records choice holds the save until the new review arrives.
    await page.evaluate(() => {
      window.__sourceAnswers.review_library_release_source = { hold: true, value: { ...window.__sourceAnswers.review_library_release_source, includeInputRecords: true, digest: 'e'.repeat(64) } };
    });
    await page.click('[data-release-source-include]');
    assert.deepEqual(await armed(), [true, null, null, null]);
    assert.equal(await text('[data-release-source-summary]'), 'Checking release contents…');
    await page.evaluate(() => window.__sourceRelease());
    await reviewed('e'.repeat(64));
    assert.deepEqual(await armed(), [false, 'e'.repeat(64), 'null', 'true']);
    assert.equal(await text('[data-release-source-summary]'), 'People who receive this version can read its 3 input records. Review the values below before saving.');

    // An answer naming another version than the one chosen is not a review of it.
    await page.evaluate(() => {
      window.__sourceAnswers.review_library_release_source = { ...window.__sourceAnswers.review_library_release_source.value, includeInputRecords: false, sourcePin: null };
    });
    await page.select('[data-release-source-version]', '0');
    await page.waitForFunction(() => document.querySelector('library-release-source [role="alert"]'));
    assert.equal(await text('library-release-source [role="alert"]'), 'The selected version could not be verified.');
    assert.equal(await page.$eval('[data-release-source-include]', (box) => box.checked), false);
    assert.deepEqual(await armed(), [true, null, null, null]);
    const last = (await calls('review_library_release_source')).at(-1);
    assert.deepEqual(last.args, { workerId: 'w1', includeInputRecords: false, sourcePin: pin });

    await page.evaluate((chosen) => {
      window.__sourceAnswers.review_library_release_source.sourcePin = chosen;
      window.__sourceAnswers.review_library_release_source.digest = 'f'.repeat(64);
    }, pin);
    await page.click('[data-release-source-refresh]');
    await reviewed('f'.repeat(64));
    assert.equal(await text('library-release-source h3'), 'Reusable version 2');
    assert.deepEqual(await armed(), [false, 'f'.repeat(64), JSON.stringify(pin), 'false']);
    await page.type('[data-library-field="name"]', ' v2');
    await page.click(saveButton);
    await page.waitForFunction(() => window.__sourceCalls.some((c) => c.command === 'publish_task_to_marketplace'));
    const [saved] = await calls('publish_task_to_marketplace');
    assert.deepEqual([saved.args.reviewedSource, saved.args.sourcePin, saved.args.includeInputRecords], ['f'.repeat(64), pin, false]);
  });

  test('a task that calls others lists its calls, keeps the save off, and reviews a child version in its own dialog', async () => {
    const childPin = { taskId: 'w9', versionId: 'cv1', digest: '9'.repeat(64) };
    await mount({
      list_task_marketplace: [],
      list_library_source_versions: [],
      review_library_release_source: {
        workerId: 'w1', sourcePin: null,
        childSteps: [
          { step: 'Check prices', enabled: true, version: { title: 'Price checker', number: 4, pin: childPin } },
          { step: 'Tell me', enabled: false, error: 'This call has no saved version.' },
        ],
      },
    });
    await page.click('[data-library-source="save"]');
    await page.waitForFunction(() => document.querySelector('library-release-source h3')?.textContent === 'Called Workers');
    assert.equal(await page.$eval('[data-release-source-records]', (records) => records.hidden), true);
    assert.deepEqual(await armed(), [true, null, null, null]);
    assert.deepEqual(
      await page.$$eval('.release-source-children li', (rows) => rows.map((row) => row.textContent.replace(/\s+/g, ' ').trim())),
      ['Check prices · Price checker · Reusable version 4 Review child version', 'Tell me · This call has no saved version.'],
    );
    assert.equal(await page.$eval('[data-release-source-child]', (b) => b.getAttribute('aria-label')), 'Review Price checker, version 4');

    await page.evaluate((pinOfChild) => {
      window.__sourceAnswers.review_library_release_source = { ...structuredClone(window.__reviewFixture), workerId: 'w9', sourcePin: pinOfChild, digest: '8'.repeat(64) };
      window.__sourceAnswers.publish_task_to_marketplace = { id: 'pkg-child', version: 1, name: 'Price checker' };
    }, childPin);
    await page.click('[data-release-source-child]');
    await page.waitForSelector('#library-child-dialog[open]');
    assert.equal(await text('#library-child-title'), 'Price checker · Reusable version 4');
    assert.match(await text('#library-child-dialog .sheet-body'), /^Save reusable version 4 as a separate library task\./);
    await page.waitForFunction(() => document.querySelector('#library-child-dialog [data-marketplace-release]')?.dataset.reviewedSource === '8'.repeat(64));
    assert.equal(await page.$eval('#library-child-dialog [data-release-source-chooser]', (c) => c.hidden), true);
    assert.equal(await text('#library-child-dialog [data-marketplace-release]'), 'Save child version');
    await page.click('#library-child-dialog [data-marketplace-release]');
    assert.equal(await text('[data-library-child-error="summary"]'), 'Enter a value for this listing.');
    await page.type('[data-library-child-field="summary"]', 'Checks prices.');
    await page.click('#library-child-dialog [data-marketplace-release]');
    await page.waitForFunction(() => !document.getElementById('library-child-dialog').open);
    await page.waitForFunction(() => document.getElementById('notice').textContent === 'Saved “Price checker” to your private library.');
    const [saved] = await calls('publish_task_to_marketplace');
    assert.deepEqual(saved.args.input, { workerId: 'w9', name: 'Price checker', summary: 'Checks prices.', setupNotes: null, category: null });
    assert.deepEqual([saved.args.reviewedSource, saved.args.sourcePin, saved.args.includeInputRecords], ['8'.repeat(64), childPin, false]);
    await page.waitForFunction(() => document.activeElement?.matches('[data-release-source-child]'));
  });
});

describe('the library source page over the real commands', () => {
  // A task with a saved reusable version, made through the commands: the review of that
  // version names where its values connect by the steps' titles and the actions' labels,
  // never by the ids the release gives them.
  test('a reusable version’s data connections name its steps and actions', async () => {
    const invoke = (command, args) => answered(fixture.host, command, args);
    const saved = await invoke('save_worker', {
      input: {
        name: 'Price check', purpose: 'Price check for listings', scheduleType: 'manual',
        steps: [
          { stepType: 'create_items', label: 'Provide listings', configJson: '{"items":[]}' },
          { stepType: 'limit_items', label: 'Keep the first', configJson: '{"maximum":10}' },
        ],
      },
    });
    const task = saved.worker.id;
    const view = await invoke('inspect_task_callable', { taskId: task });
    const listings = { type: 'array', maxItems: 10, items: { type: 'text', maxChars: 80 } };
    const callable = {
      inputs: [{ name: 'tools', label: 'Listings to check', dataType: listings, required: true, default: null, targets: [view.inputTargets[0].target] }],
      outputs: [{ name: 'kept', label: 'Kept listings', dataType: { ...listings, maxItems: 50 }, required: true, source: view.outputSources.at(-1).source }],
    };
    const previewed = await invoke('preview_task_callable', { taskId: task, interface: callable, permissions: view.permissions });
    await invoke('publish_task_callable', { input: { taskId: task, expectedSnapshotDigest: previewed.digest, interface: callable, permissions: view.permissions } });

    const { page: own, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(own);
    await own.evaluate(async (taskId) => {
      const { call } = await import(window.__tovikAssets['/src/bridge.js']);
      const { librarySourceSession, mountLibrarySource } = await import(window.__tovikAssets['/src/library/library-source.js']);
      const { registerLibraryReleaseSource } = await import(window.__tovikAssets['/src/library/library-release-source.js']);
      const { openLibraryChildDialog } = await import(window.__tovikAssets['/src/library/library-child-dialog.js']);
      registerLibraryReleaseSource(call, (version, button) => openLibraryChildDialog(call, version, button));
      const host = document.createElement('div');
      host.id = 'source-host';
      document.getElementById('page').replaceChildren(host);
      const session = librarySourceSession(call, { id: taskId, name: 'Price check', purpose: 'Price check for listings' });
      await session.load();
      mountLibrarySource(host, session, { onOpen: () => {} });
    }, task);
    await own.click('[data-library-source="save"]');
    await own.waitForSelector('[data-release-source-version] option[value="0"]');
    await own.select('[data-release-source-version]', '0');
    await own.waitForFunction(() => document.querySelector('library-release-source h3')?.textContent === 'Reusable version 1');
    const connections = await own.$$eval('library-release-source h4', (headings) => {
      const heading = headings.find((h) => h.textContent === 'Explicit data connections');
      return [...(heading?.nextElementSibling?.querySelectorAll('li') ?? [])].map((item) => item.textContent);
    });
    assert.deepEqual(connections, ['tools → Provide listings · /items', 'kept ← Keep the first · items']);
    await picture(own, 'library-source-data-connections');
    assert.deepEqual(problems, []);
    await own.close();
  });
});
