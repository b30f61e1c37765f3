// A signed marketplace download imported through the commands: the host trusts a key the
// test made, the release is signed over a task package the engine wrote, and the library
// and the task page draw what the import recorded.
//
// With TOVIK_SCREENSHOT_DIR set, the release detail is photographed at the desktop
// window's two sizes.

import assert from 'node:assert/strict';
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

    // A private library copy of the downloaded task is refused, so no private copy of a
    // download is ever made: the publisher's licence stays with the original release.
    const refused = await fixture.host.invoke('review_library_release_source', { workerId, includeInputRecords: false });
    assert.equal(refused.error, 'This Worker retains its publisher’s license. Open the original marketplace release to review or install it.');
    assert.ok(!(await invoke('list_task_marketplace', {})).some((entry) => entry.sourceWorkerId === workerId), 'no private copy was saved');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
