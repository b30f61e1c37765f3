// A task's "Save or share a library version" page mounted on its own: the release source
// it carries into the save, the listing fields' refusals, "Saving version…", the request
// ID kept for a retried save, the refusal without a reviewed source, and the keyboard.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture, waitForBoot } from './harness.js';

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
    const host = document.createElement('div');
    host.id = 'source-host';
    document.body.replaceChildren(host);
    const session = librarySourceSession(call, { id: 'w1', name: 'Watch deals', purpose: 'Reads the deals page.' });
    await session.load();
    mountLibrarySource(host, session, { onOpen: (release) => window.__sourceOpened.push(release) });
  }, answers);
}

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => fixture.close());

const hostText = () => page.$eval('#source-host', (host) => host.textContent.replace(/\s+/g, ' '));
const calls = (command) => page.evaluate((name) => window.__sourceCalls.filter((c) => c.command === name), command);

describe('the library source page', () => {
  test('a first save carries the reviewed source, refuses empty fields and keeps its request ID on retry', async () => {
    await mount({
      list_task_marketplace: [{ id: 'other', version: 1, name: 'Else', visibility: 'private', sourceWorkerId: 'w2' }],
      review_library_release_source: review,
      publish_task_to_marketplace: { turns: [{ error: 'Tovik could not save the release. Try again.' }] },
    });
    assert.match(await hostText(), /This task has no library versions yet\./);
    assert.match(await hostText(), /Open the <deals> page/);
    assert.equal(await page.$eval('library-release-source', (el) => el.dataset.reviewedSource), 'c'.repeat(64));

    // Keyboard: the button takes Enter, the name field gets the focus.
    await page.focus('[data-library-source="save"]');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.libraryField), 'name');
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
    await page.focus('[data-library-field="name"]');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#source-host [role="alert"]'));
    assert.match(await hostText(), /Tovik could not save the release\. Try again\./);

    await page.evaluate(() => {
      window.__sourceAnswers.publish_task_to_marketplace = { hold: true, value: { id: 'pkg', version: 1, name: 'Deal watcher' } };
      window.__sourceAnswers.list_task_marketplace = [{ id: 'pkg', version: 1, name: 'Deal watcher', visibility: 'private', sourceWorkerId: 'w1' }];
    });
    await page.click('button[type="submit"]');
    await page.waitForFunction(() => document.querySelector('#source-host button[type="submit"]').textContent === 'Saving version…');
    assert.equal(await page.$eval('button[type="submit"]', (b) => b.disabled), true);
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

  test('without a reviewed source the save is refused, and a refresh reviews again', async () => {
    await mount({
      list_task_marketplace: [],
      review_library_release_source: { turns: [{ error: 'Add at least one working step before publishing this task.' }, review] },
    });
    assert.match(await hostText(), /Add at least one working step before publishing this task\./);
    assert.equal(await page.$eval('library-release-source', (el) => el.dataset.reviewedSource), '');
    await page.click('[data-library-source="save"]');
    await page.keyboard.press('Enter');
    assert.match(await hostText(), /Refresh the applied plan before saving this version\./);
    assert.equal((await calls('publish_task_to_marketplace')).length, 0);

    await page.click('[data-library-source="refresh"]');
    await page.waitForFunction(() => document.querySelector('library-release-source')?.dataset.reviewedSource);
    assert.match(await hostText(), /Release fingerprint/);
  });
});
