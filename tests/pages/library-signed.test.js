// A signed marketplace download imported through the commands: the host trusts a key the
// test made, the release is signed over a task package the engine wrote, and the library
// and the task page draw what the import recorded.
//
// With TOVIK_SCREENSHOT_DIR set, the release detail is photographed at the desktop
// window's two sizes.

import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture, picture, text, waitForBoot } from './harness.js';
import { saveToLibrary, valueOf } from './library-releases.js';
import { ReleaseSigner, importSignedDownload } from './signed-releases.js';

// The export of the task package writes to the Downloads folder of the home the host runs in.
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-signed-home-'));
process.env.HOME = home;
process.env.XDG_CONFIG_HOME = path.join(home, '.config');

const signer = new ReleaseSigner();
const license = 'Use it for your own research.';
let fixture;
let invoke;

before(async () => {
  fixture = await pageFixture({ trustDocument: signer.writeTrustDocument(home) });
  invoke = valueOf(fixture.host);
});
after(async () => {
  await fixture?.close();
  fs.rmSync(home, { recursive: true, force: true });
});

// The package text of a task that opens one page, as the library stores it: saved as a
// private version and exported byte for byte.
async function taskPackage() {
  const saved = await invoke('save_worker', {
    input: {
      name: 'Watch prices',
      purpose: 'Reads the price page.',
      scheduleType: 'manual',
      steps: [{ stepType: 'open_page', label: 'Open prices', configJson: JSON.stringify({ url: 'https://example.com/prices' }) }],
    },
  });
  const entry = await saveToLibrary(invoke, saved.worker.id, 'Watch prices');
  const review = await invoke('get_marketplace_release', { packageId: entry.id, version: entry.version });
  const exported = await invoke('export_marketplace_release', { packageId: entry.id, version: entry.version, reviewedDigest: review.digest });
  return fs.readFileSync(exported.path, 'utf8');
}


describe('a signed download imported through the commands', () => {
  test('keeps its signature and licence, and its task cannot be saved as a private copy', async () => {
    const payload = await taskPackage();
    const download = signer.download(payload, license, {
      releaseId: 'rel1',
      packageId: 'pkg1',
      scope: { websites: ['https://example.com'], capabilities: ['website.read'] },
    });
    const imported = await importSignedDownload(invoke, download, license);
    const workerId = imported.detail.worker.id;
    assert.equal(imported.detail.libraryOrigin?.packageId, 'hosted:pkg1');

    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('marketplace', { view: 'mine', release: { packageId: 'hosted:pkg1', version: 1 } }));
    await page.waitForSelector('[data-release-detail] [data-release-origin]');
    const origin = await text(page, '[data-release-detail] [data-release-origin]');
    for (const line of [
      'Marketplace origin and license',
      'This copy retains the signature and license of the downloaded release. Creator-provided execution evidence has not been independently certified.',
      license,
      'Release rel1 · Signing key test-key',
    ]) assert.ok(origin.includes(line), line);
    await page.$eval('[data-release-detail] [data-release-origin]', (section) => section.scrollIntoView({ block: 'center' }));
    await picture(page, 'library-signed-download');

    // A private library copy of the downloaded task is neither offered on its page nor
    // accepted by the commands, so no private copy of a download is ever made: the
    // publisher's licence stays with the original release.
    await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id, tab: 'task' }), workerId);
    await page.waitForSelector('[data-view="worker"] .library-origin');
    assert.equal(await text(page, '.library-origin .library-origin-title'), 'Installed from library version 1');
    assert.ok(await page.$('[data-view="worker"] [role="menuitem"][data-toggle-worker]'), 'the task’s menu is drawn');
    assert.equal(await page.$('[data-library-source-open]'), null);
    const refused = await fixture.host.invoke('review_library_release_source', { workerId, includeInputRecords: false });
    assert.equal(refused.error, 'This Worker retains its publisher’s license. Open the original marketplace release to review or install it.');
    assert.ok(!(await invoke('list_task_marketplace', {})).some((entry) => entry.sourceWorkerId === workerId), 'no private copy was saved');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('a task installed with a signed bundle', () => {
  // A parent that calls a reusable price check, saved to the library with the Worker it
  // calls, exported, and signed as the marketplace signs a bundle: its own scope and that
  // of its one member, each with the member's digest and package format.
  async function signedBundle() {
    const saveTask = async (name, steps) => (await invoke('save_worker', { input: { name, purpose: `${name} for listings`, scheduleType: 'manual', steps } })).worker.id;
    const child = await saveTask('Price check', [
      { stepType: 'create_items', label: 'Provide listings', configJson: '{"items":[]}' },
      { stepType: 'limit_items', label: 'Keep the first', configJson: '{"maximum":10}' },
    ]);
    const view = await invoke('inspect_task_callable', { taskId: child });
    const listings = (most) => ({ type: 'array', maxItems: most, items: { type: 'object', fields: { name: { dataType: { type: 'text', maxChars: 80 }, required: true } } } });
    const callable = {
      inputs: [{ name: 'seed', label: 'Seed listings', dataType: listings(10), required: true, default: null, targets: [view.inputTargets[0].target] }],
      outputs: [{ name: 'listings', label: 'Priced listings', dataType: listings(50), required: true, source: view.outputSources.at(-1).source }],
    };
    const previewed = await invoke('preview_task_callable', { taskId: child, interface: callable, permissions: view.permissions });
    const published = await invoke('publish_task_callable', { input: { taskId: child, expectedSnapshotDigest: previewed.digest, interface: callable, permissions: view.permissions } });
    const call = { target: published.pin, inputBindings: [{ input: 'seed', source: { kind: 'literal', value: [{ name: 'Flat' }] } }], waitForResult: true, failureBehavior: 'pause' };
    const parent = await saveTask('Pricing', [{ stepType: 'call_task', label: 'Ask the price check', configJson: JSON.stringify(call) }]);
    const review = await invoke('review_library_release_source', { workerId: parent, includeInputRecords: true });
    const entry = await invoke('publish_task_to_marketplace', {
      input: { workerId: parent, name: 'Pricing bundle', summary: 'Prices listings with a price check.', setupNotes: null, category: null },
      reviewedSource: review.digest,
      includeInputRecords: true,
      requestId: crypto.randomUUID(),
    });
    const release = await invoke('get_marketplace_release', { packageId: entry.id, version: entry.version });
    const exported = await invoke('export_marketplace_release', { packageId: entry.id, version: entry.version, reviewedDigest: release.digest });
    const payload = fs.readFileSync(exported.path, 'utf8');
    const member = JSON.stringify(JSON.parse(payload).children[0]);
    const local = { websites: [], capabilities: ['data.local'] };
    const calling = { websites: [], capabilities: ['data.local', 'worker.call'] };
    return signer.download(payload, license, {
      releaseId: 'rel-bundle',
      packageId: 'pricing-bundle',
      policyVersion: 'tovik-package-bundle-v1',
      scope: calling,
      bundle: { direct: calling, members: [{ id: 'child-1', digest: crypto.createHash('sha256').update(member).digest('hex'), scope: local, policyVersion: 'tovik-package-local-v1' }] },
    });
  }

  test('names its bundle, version and licence on its page and leads to the Worker that calls it', async () => {
    const imported = await importSignedDownload(invoke, await signedBundle(), license);
    const parentId = imported.detail.worker.id;
    const tasks = await invoke('list_workers', { status: null });
    const member = tasks.find((task) => task.name !== 'Price check' && task.name.startsWith('Price check') && task.id !== parentId);
    assert.ok(member, JSON.stringify(tasks.map((task) => task.name)));
    const detail = await invoke('get_worker', { id: member.id });
    assert.deepEqual(detail.libraryOrigin, { packageVersion: 1, packageName: 'Pricing bundle', parentWorkerId: parentId, license });

    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id, tab: 'task' }), member.id);
    await page.waitForSelector('[data-view="worker"] .library-origin');
    assert.equal(await text(page, '.library-origin .library-origin-title'), 'Included in Pricing bundle · Version 1');
    assert.equal(await text(page, '.library-origin [data-library-origin-license]'), license);
    await picture(page, 'task-signed-bundle-origin');
    await page.click(`.library-origin [data-open-worker="${parentId}"]`);
    await page.waitForFunction((id) => document.querySelector('[data-view="worker"]')?.dataset.workerId === id || /Pricing/.test(document.querySelector('[data-view="worker"] h1')?.textContent ?? ''), {}, parentId);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
