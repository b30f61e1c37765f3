// The task library's "Packs" section, mounted on its own: the pack editor's checks and its
// stale state after another save, the installation and export reviews, the 1 MiB pack
// file refusal, the keyboard, and the export control of a private release.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { focusNow, openWorkspace, pageFixture, picture, waitForBoot } from './harness.js';
import { savedListTask, saveToLibrary, valueOf } from './library-releases.js';

// Exports land in the Downloads folder of a home of the test's own.
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-packs-home-'));
process.env.HOME = home;
process.env.XDG_CONFIG_HOME = path.join(home, '.config');

let fixture;
let page;

const packs = [
  {
    id: 'marketplace-pack_1_1', version: 2, name: 'Deal kit', summary: 'Two deal watchers.', category: 'research',
    status: 'draft', visibility: 'private', priceMinor: null, currency: 'USD', licenseType: 'business',
    items: [{ packageId: 'a', packageVersion: 1 }, { packageId: 'b', packageVersion: 3 }],
  },
  {
    id: 'marketplace-pack_2_1', version: 1, name: 'Old kit', summary: 'Pins a removed version.', category: 'research',
    status: 'draft', visibility: 'private', priceMinor: null, currency: 'USD', licenseType: 'business',
    items: [{ packageId: 'a', packageVersion: 1 }, { packageId: 'b', packageVersion: 2 }],
  },
];
const tasks = [
  { id: 'a', version: 1, name: 'Watch deals', visibility: 'private', author: 'You' },
  { id: 'b', version: 3, name: 'Watch <offers>', visibility: 'private', author: 'You' },
  { id: 'c', version: 1, name: 'Bought', visibility: 'downloaded', author: 'Marketplace' },
];

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
  await page.evaluate(async (packList, taskList) => {
    const { packSession, mountPacks } = await import(window.__tovikAssets['/src/library/packs-view.js']);
    window.__packCalls = [];
    window.__packAnswers = {
      list_marketplace_packs: packList,
      list_task_marketplace: taskList,
      review_private_pack: { digest: 'd'.repeat(64), members: [{ name: 'Watch deals', version: 1, purpose: 'Reads.' }] },
      install_private_pack: { installed: [{ name: 'Watch deals', workerId: 'w9' }, { name: 'Old', workerId: null }] },
      review_private_pack_export: { digest: 'e'.repeat(64), members: [] },
      export_private_pack: { error: 'This pack changed since you reviewed it.' },
    };
    const call = async (command, args) => {
      window.__packCalls.push({ command, args });
      const answer = window.__packAnswers[command];
      if (answer && answer.error) throw answer.error;
      return structuredClone(answer);
    };
    const session = packSession(call);
    await session.load();
    window.__packSession = session;
    const host = document.createElement('div');
    host.id = 'packs-host';
    document.body.replaceChildren(host);
    mountPacks(host, session, { confirmRemoval: () => true });
  }, packs, tasks);
});
after(async () => {
  await fixture.close();
  fs.rmSync(home, { recursive: true, force: true });
});

const hostText = () => page.$eval('#packs-host', (host) => host.textContent.replace(/\s+/g, ' '));
const calls = (command) => page.evaluate((name) => window.__packCalls.filter((c) => c.command === name), command);
const click = (selector) => page.$eval(selector, (button) => button.click());

describe('the packs section', () => {
  test('cards show the price, licence and the four actions', async () => {
    const shown = await hostText();
    assert.match(shown, /Deal kit/);
    assert.match(shown, /2 tasks · Version 2 · Price not set · One business/);
    for (const label of ['Review installation', 'Review export', 'Edit pack', 'Remove']) assert.ok(shown.includes(label), label);
  });

  test('the editor refuses a missing name and a single task, and goes stale after another save', async () => {
    await click('[data-pack-action="create"]');
    assert.match(await hostText(), /Create a pack/);
    assert.ok(!(await hostText()).includes('Bought'), 'only your own releases are offered');
    await click('[data-pack-action="save"]');
    assert.match(await hostText(), /Add a name and description\./);

    await page.type('[data-pack-field="name"]', 'Kit');
    await page.type('[data-pack-field="summary"]', 'Both watchers');
    await click('[data-pack-task="a"]');
    await click('[data-pack-action="save"]');
    assert.match(await hostText(), /Choose at least two tasks\./);
    await click('[data-pack-task="b"]');
    assert.match(await hostText(), /Task 2 · Watch <offers> · Version 3/);

    await page.evaluate(() => {
      window.__packAnswers.save_marketplace_pack = {
        error: { code: 'pack_changed', message: 'This pack has changed. Reopen the latest saved version before editing it.' },
      };
    });
    // Enter in a field submits the form.
    await focusNow(page, '[data-pack-field="name"]');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('[data-pack-action="discard"]'));
    assert.match(await hostText(), /This pack has changed\./);
    assert.equal(await page.$eval('[data-pack-action="save"]', (b) => b.disabled), true);
    const [saveCall] = await calls('save_marketplace_pack');
    assert.equal(saveCall.args.expectedVersion, null);
    assert.match(saveCall.args.requestId, /^[0-9a-f-]{36}$/);
    assert.deepEqual(saveCall.args.input.items.map((i) => i.packageId), ['a', 'b']);

    await click('[data-pack-action="discard"]');
    await page.waitForFunction(() => document.querySelector('[data-pack-action="create"]'));
    assert.equal((await calls('list_marketplace_packs')).length, 2);
  });

  test('a saved version is announced and an edit names its base version', async () => {
    await page.evaluate((list) => {
      window.__packAnswers.save_marketplace_pack = { ...list[0], version: 3 };
    }, packs);
    await click('[data-pack-open="edit"]');
    assert.match(await hostText(), /Editing version 2\. Saving creates a new private version\./);
    assert.equal(await page.$eval('[data-pack-action="save"]', (b) => b.textContent), 'Save version 3');
    await click('[data-pack-action="save"]');
    await page.waitForFunction(() => document.querySelector('#packs-host').textContent.includes('Saved pack version 3.'));
    const saves = await calls('save_marketplace_pack');
    assert.equal(saves.at(-1).args.expectedVersion, 2);
  });

  test('a pinned version that left the library blocks the save until another is chosen', async () => {
    await page.evaluate(() => {
      window.__packAnswers.save_marketplace_pack = { id: 'marketplace-pack_2_1', version: 2 };
    });
    await click('[data-pack-open="edit"][data-id="marketplace-pack_2_1"]');
    const options = await page.$$eval('[data-pack-version="1"] option', (list) => list.map((o) => [o.textContent, o.disabled]));
    assert.deepEqual(options, [['Version 2 · Unavailable', true], ['Version 3', false]]);
    assert.equal(await page.$('[data-pack-version="0"]'), null, 'a task with one available version has no chooser');
    const before = (await calls('save_marketplace_pack')).length;
    await click('[data-pack-action="save"]');
    assert.match(await hostText(), /Choose an available version or remove the unavailable task\./);
    await picture(page, 'library-pack-unavailable-version');
    assert.equal((await calls('save_marketplace_pack')).length, before);

    await page.select('[data-pack-version="1"]', '3');
    assert.ok(!(await hostText()).includes('Choose an available version'));
    assert.match(await hostText(), /Task 2 · Watch <offers> · Version 3/);
    await click('[data-pack-action="save"]');
    await page.waitForFunction(() => document.querySelector('#packs-host').textContent.includes('Saved pack version 2.'));
    const saved = (await calls('save_marketplace_pack')).at(-1);
    assert.deepEqual(saved.args.input.items, [{ packageId: 'a', packageVersion: 1 }, { packageId: 'b', packageVersion: 3 }]);
    assert.equal(saved.args.expectedVersion, 1);
  });

  test('installation and export reviews send the reviewed digest and show the outcome', async () => {
    await click('[data-pack-open="install"]');
    await page.waitForFunction(() => document.querySelector('[data-pack-action="confirm"]'));
    assert.match(await hostText(), /Watch deals · Version 1/);
    await click('[data-pack-action="confirm"]');
    await page.waitForFunction(() => document.querySelector('#packs-host').textContent.includes('Removed from Tasks'));
    assert.equal((await calls('install_private_pack'))[0].args.reviewedDigest, 'd'.repeat(64));
    // The notice of the save before it is not left standing above the installation's outcome.
    assert.doesNotMatch(await hostText(), /Saved pack version/);
    await click('[data-pack-action="close-review"]');

    await click('[data-pack-open="export"]');
    await page.waitForFunction(() => document.querySelector('[data-pack-action="confirm"]'));
    await click('[data-pack-action="confirm"]');
    await page.waitForFunction(() => document.querySelector('[data-pack-action="recheck"]'));
    assert.match(await hostText(), /This pack changed since you reviewed it\./);
    await click('[data-pack-action="close-review"]');
  });

  test('a pack file over 1 MiB is refused before any call, and a small one is inspected', async () => {
    const result = await page.evaluate(async () => {
      const session = window.__packSession;
      await session.inspectFile(new Uint8Array(1024 * 1024 + 1).buffer);
      const refused = session.state.inspection.error;
      const before = window.__packCalls.length;
      window.__packAnswers.inspect_portable_pack = { digest: 'f'.repeat(64), name: 'Given pack', members: [] };
      await session.inspectFile(new TextEncoder().encode('{"format":"tovik-task-pack-v1"}').buffer);
      return { refused, callsBetween: window.__packCalls.length - before, data: session.state.inspection.data };
    });
    assert.equal(result.refused, 'Choose a pack file of 1 MiB or less.');
    assert.equal(result.callsBetween, 1);
    assert.equal(result.data.digest, 'f'.repeat(64));
  });

  test('a private release offers its export and a download does not', async () => {
    const shown = await page.evaluate(async () => {
      const { exportReleaseButton, exportRelease } = await import(window.__tovikAssets['/src/library/release-export.js']);
      const done = await exportRelease(async () => ({ fileName: 'task-package_1_2.tovik-task.json' }), { id: 'a', version: 4 }, 'x');
      const refused = await exportRelease(async () => { throw 'This release changed during export. Review it again.'; }, { id: 'a', version: 4 }, 'x');
      return {
        own: exportReleaseButton({ id: 'a', version: 4, visibility: 'private' }),
        bought: exportReleaseButton({ id: 'c', version: 1, visibility: 'downloaded' }),
        done: done.text,
        refused: refused.text,
      };
    });
    assert.match(shown.own, />Export version 4</);
    assert.equal(shown.bought, '');
    assert.equal(shown.done, 'Saved task-package_1_2.tovik-task.json to Downloads.');
    assert.equal(shown.refused, 'This release changed during export. Review it again.');
  });

  test('over the real commands a missing pack offers a new check and a malformed file is refused', async () => {
    const shown = await page.evaluate(async () => {
      const { call } = await import(window.__tovikAssets['/src/bridge.js']);
      const { packSession } = await import(window.__tovikAssets['/src/library/packs-view.js']);
      const session = packSession(call);
      await session.load();
      await session.openReview('install', 'marketplace-pack_0_0', 1);
      const review = session.state.review.error;
      await session.inspectFile(new TextEncoder().encode('{"format":"tovik-task-pack-v1"}').buffer);
      const unreadable = session.state.inspection.error;
      await session.inspectFile(new Uint8Array([0x7b, 0xff, 0x7d]).buffer);
      return { packs: session.state.packs, review, unreadable, notText: session.state.inspection.error };
    });
    assert.deepEqual(shown.packs, []);
    assert.equal(shown.review, 'This pack was removed. Review its tasks before saving again.');
    assert.equal(shown.unreadable, 'The pack file is unreadable.');
    assert.equal(shown.notText, 'Choose a pack file saved as UTF-8 text.');
  });
});

describe('a pack over the real commands', () => {
  test('made in the editor with a typed price, it is counted at once, reviewed member by member and installed as linked drafts', async () => {
    const value = valueOf(fixture.host);
    const names = ['Kit prices', 'Kit rents'];
    for (const name of names) await saveToLibrary(value, await savedListTask(value, name), name);
    const { page: shown, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(shown);
    await shown.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('marketplace', { view: 'packs' }));
    await shown.waitForSelector('[data-pack-action="create"]');
    const count = () => shown.$eval('[data-library-section="packs"] .library-count', (element) => Number(element.textContent));
    const before = await count();
    await shown.$eval('[data-pack-action="create"]', (button) => button.click());
    await shown.type('[data-pack-field="name"]', 'Home kit');
    await shown.type('[data-pack-field="summary"]', 'Prices and rents.');
    for (const name of names) {
      await shown.$$eval('[data-pack-task]', (boxes, wanted) => boxes.find((box) => box.parentElement.textContent.includes(wanted)).click(), name);
    }
    // The price is asked for as the amount a person writes, in the pack's currency.
    const priceLabel = await shown.$eval('[data-pack-field="price"]', (input) => input.closest('label').textContent.trim());
    assert.equal(priceLabel, 'Draft price in USD (optional)');
    for (const [typed, error] of [['12.5.0', 'Enter the price as an amount in USD, such as 12.50.'], ['12.50', null]]) {
      await shown.$eval('[data-pack-field="price"]', (input) => { input.value = ''; });
      await shown.type('[data-pack-field="price"]', typed);
      await shown.$eval('[data-pack-action="save"]', (button) => button.click());
      if (error) {
        await shown.waitForSelector('.pack-error');
        assert.equal(await shown.$eval('.pack-error', (element) => element.textContent), error, typed);
        await shown.$eval('.pack-error', (element) => element.scrollIntoView({ block: 'center' }));
        await picture(shown, 'library-pack-price');
      }
    }
    await shown.waitForFunction(() => document.querySelector('.library-packs [role="status"]')?.textContent === 'Saved pack version 1.');
    // The switch counts the new pack while the section stays open.
    assert.equal(await count(), before + 1);
    const pack = (await value('list_marketplace_packs', {})).find((entry) => entry.name === 'Home kit');
    assert.equal(pack.priceMinor, 1250);
    assert.match(await shown.$eval(`[data-pack-open="install"][data-id="${pack.id}"]`, (button) => button.closest('article').textContent), /\$12\.50/);

    // The installation review shows each member with its own release review.
    await shown.$eval(`[data-pack-open="install"][data-id="${pack.id}"]`, (button) => button.click());
    await shown.waitForSelector('[data-pack-review] [data-pack-member-review="2"]');
    const members = await shown.$$eval('.pack-members > li', (items) => items.map((item) => ({
      name: item.querySelector('strong').textContent,
      review: item.querySelector('[data-pack-member-review] > summary')?.textContent,
      digest: Boolean(item.querySelector('[data-pack-member-review] [data-release-digest]')?.textContent),
    })));
    assert.deepEqual(members, names.map((name, index) => ({ name, review: `Review task ${index + 1}`, digest: true })));
    await shown.$eval('[data-pack-member-review="1"] > summary', (summary) => summary.click());
    await picture(shown, 'library-pack-review');

    // Installed, each draft is named as it is in Tasks and opens there.
    await shown.$eval('[data-pack-action="confirm"]', (button) => button.click());
    await shown.waitForSelector('[data-pack-review] [role="status"] [data-open-worker]');
    const installed = await shown.$$eval('[data-pack-review] [role="status"] [data-open-worker]', (links) =>
      links.map((link) => ({ id: link.dataset.openWorker, name: link.textContent })));
    for (const task of installed) assert.equal(task.name, (await value('get_worker', { id: task.id })).worker.name);
    assert.equal(installed.length, 2);
    await picture(shown, 'library-pack-installed');
    await shown.$eval('[data-pack-review] [role="status"] [data-open-worker]', (link) => link.click());
    await shown.waitForSelector('#page [data-view="worker"]');
    assert.deepEqual(problems, []);
    await shown.close();
  });

  test('one task’s export chosen to inspect as a pack is named for what it is', async () => {
    const value = valueOf(fixture.host);
    const release = await saveToLibrary(value, await savedListTask(value, 'Exported prices'), 'Exported prices');
    // The file the task's export writes.
    const review = await value('get_marketplace_release', { packageId: release.id, version: release.version });
    const exported = await value('export_marketplace_release', { packageId: release.id, version: release.version, reviewedDigest: review.digest });
    const file = exported.path;

    const { page: shown, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(shown);
    await shown.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('marketplace', { view: 'packs' }));
    await shown.waitForSelector('[data-pack-file]');
    await (await shown.$('[data-pack-file]')).uploadFile(file);
    await shown.waitForSelector('.library-packs .pack-error');
    assert.equal(
      await shown.$eval('.library-packs .pack-error', (line) => line.textContent),
      'This file is a private task export, not a pack file. Private task exports are for creator review.',
    );
    await shown.$eval('.library-packs .pack-error', (line) => line.scrollIntoView({ block: 'center' }));
    await picture(shown, 'library-pack-task-export');
    assert.deepEqual(problems, []);
    await shown.close();
  });

  test('a task that left the library is named so and can be removed, and the pack saved again', async () => {
    const value = valueOf(fixture.host);
    const releases = [];
    for (const name of ['Pack prices', 'Pack rents', 'Pack offers']) releases.push(await saveToLibrary(value, await savedListTask(value, name), name));
    const pack = await value('save_marketplace_pack', {
      input: {
        id: null, name: 'Price kit', summary: 'Two price listers.', category: 'research', priceMinor: null, currency: 'USD', licenseType: 'single_account',
        items: releases.slice(0, 2).map((release) => ({ packageId: release.id, packageVersion: release.version })),
      },
      expectedVersion: null,
      requestId: crypto.randomUUID(),
    });
    // The second task leaves the library.
    await value('remove_marketplace_task', { id: releases[1].id, version: releases[1].version });

    const { page: shown, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(shown);
    await shown.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('marketplace', { view: 'packs' }));
    await shown.waitForSelector(`[data-pack-open="edit"][data-id="${pack.id}"]`);
    await shown.$eval(`[data-pack-open="edit"][data-id="${pack.id}"]`, (button) => button.click());
    await shown.waitForSelector('[data-pack-editor]');
    const rows = () => shown.$$eval('.pack-order li', (items) => items.map((item) => item.firstChild.textContent.trim().replace(/\s+/g, ' ')));
    assert.deepEqual(await rows(), ['Task 1 · Pack prices · Version 1', 'Task 2 · No longer in your library · Version 1']);
    assert.equal(await shown.$eval('[data-pack-remove-item="1"]', (button) => [button.textContent, button.getAttribute('aria-label')].join(' · ')), 'Remove · Remove task 2 from the pack');
    assert.equal(await shown.$('[data-pack-remove-item="0"]'), null, 'a task still in the library is cleared from its box');
    await picture(shown, 'library-pack-task-left');

    await shown.$eval('[data-pack-remove-item="1"]', (button) => button.click());
    assert.deepEqual(await rows(), ['Task 1 · Pack prices · Version 1']);
    await shown.$eval(`[data-pack-task="${releases[2].id}"]`, (box) => box.click());
    await shown.$eval('[data-pack-action="save"]', (button) => button.click());
    await shown.waitForFunction(() => document.querySelector('.library-packs [role="status"]')?.textContent === 'Saved pack version 2.');
    const saved = (await value('list_marketplace_packs', {})).find((entry) => entry.id === pack.id && entry.version === 2);
    assert.deepEqual(saved.items.map((item) => item.packageId), [releases[0].id, releases[2].id]);
    assert.deepEqual(problems, []);
  });
});
