// Creative images and videos in the update sheet: media imported through the real
// command, previewed through the real checks (an image decodes, a video loads from its
// blob address), reviewed with the sheet's actions, and a preview that the checks refuse
// shown with its own sentence and never offered for approval.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

const fixtures = path.join(path.dirname(new URL(import.meta.url).pathname), 'fixtures');

let fixture;
let studio;

function sql(statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], {
    input: `PRAGMA foreign_keys=ON;\n${statement}`,
  })
    .toString()
    .trim();
}

// Imports a fixture file as the user's own media for a step of the studio task; answers
// the artifact id.
async function importMedia(planStepId, stepType, file, mimeType, title) {
  const answer = await fixture.host.invoke('import_step_media_input', {
    input: {
      workerId: studio,
      planStepId,
      stepType,
      inputMode: 'user_supplied',
      title,
      originalFilename: file,
      mimeType,
      dataBase64: fs.readFileSync(path.join(fixtures, file)).toString('base64'),
    },
  });
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.ok.artifact.id;
}

let image;
let video;

before(async () => {
  fixture = await pageFixture();
  const saved = await fixture.host.invoke('save_worker', {
    input: {
      name: 'Launch Studio',
      purpose: 'Launch media',
      scheduleType: 'manual',
      steps: [{ stepType: 'create_items', label: 'Make items', configJson: '{"items":[{"title":"A"}]}' }],
    },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  studio = saved.ok.worker.id;
  image = await importMedia('image-1', 'image_generation', 'spring-banner.png', 'image/png', 'Spring banner');
  video = await importMedia('video-1', 'video_generation', 'launch-clip.webm', 'video/webm', 'Launch clip');
});
after(async () => {
  await fixture.close();
});

async function openSheet(artifactId) {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.click('.nav-item[data-route="updates"]');
  await page.waitForSelector(`[data-open-update="${artifactId}"]`);
  await page.click(`[data-open-update="${artifactId}"]`);
  await page.waitForSelector('#update-detail-dialog[open] [data-update-body] > *');
  return { page, problems };
}

const buttons = (page) =>
  page.$$eval('#update-detail-dialog .sheet-foot button', (list) => list.map((b) => [b.textContent.trim(), b.disabled]));

const rowStatus = (page, artifactId) =>
  page.$eval(`[data-open-update="${artifactId}"]`, (row) => row.closest('.update-row').querySelector('.update-status').textContent);

async function noticeIs(page, message) {
  await page.waitForFunction((m) => document.getElementById('notice').textContent === m, {}, message);
}

describe('creative media in the update sheet', () => {
  test('an image is shown decoded with its origin, size and date, and approving it settles it', async () => {
    const { page, problems } = await openSheet(image);
    assert.equal(await text(page, '#update-detail-title'), 'Spring banner');
    const shown = await page.$eval('#update-detail-dialog [data-creative-image]', async (img) => {
      await img.decode();
      return { source: img.src.slice(0, 22), width: img.naturalWidth, height: img.naturalHeight, alt: img.alt };
    });
    assert.deepEqual(shown, { source: 'data:image/png;base64,', width: 96, height: 72, alt: 'Spring banner' });
    assert.match(await text(page, '#update-detail-dialog [data-update-context]'), /^Your upload · 96 × 72 · saved \S/);
    assert.deepEqual(await buttons(page), [['Request changes', false], ['Approve image', false], ['Close', false]]);

    await page.click('#update-detail-dialog [data-creative-review="approve"]');
    await noticeIs(page, 'Image approved.');
    assert.equal(await page.$('#update-detail-dialog[open]'), null);
    await page.waitForFunction((id) => {
      const row = document.querySelector(`[data-open-update="${id}"]`)?.closest('.update-row');
      return row?.querySelector('.update-status').textContent === 'Approved';
    }, {}, image);
    assert.equal(sql(`SELECT status || ',' || (approved_version_id = current_version_id) FROM creative_artifacts WHERE id='${image}'`), 'approved,1');

    await page.click(`[data-open-update="${image}"]`);
    await page.waitForSelector('#update-detail-dialog[open] [data-creative-image]');
    assert.deepEqual(await buttons(page), [['Close', false]]);
    assert.deepEqual(problems, []);
  });

  test('a video plays from a blob address, and asking for changes offers a replacement on its task', async () => {
    const { page, problems } = await openSheet(video);
    assert.equal(await text(page, '#update-detail-title'), 'Launch clip');
    assert.match(await text(page, '#update-detail-dialog [data-update-context]'), /^Your upload · saved \S/);
    const loaded = await page.$eval('#update-detail-dialog [data-creative-video]', (element) =>
      new Promise((resolve) => {
        const report = () => resolve({ blob: element.src.startsWith('blob:'), controls: element.controls, error: element.error?.code ?? null, duration: element.duration });
        if (element.readyState >= 1) report();
        element.addEventListener('loadedmetadata', report, { once: true });
        element.addEventListener('error', report, { once: true });
      }),
    );
    assert.equal(loaded.blob, true);
    assert.equal(loaded.controls, true);
    assert.equal(loaded.error, null);
    assert.ok(loaded.duration > 3 && loaded.duration < 5, String(loaded.duration));
    // It plays from that address: started by a click on it, as a person starts it, its
    // time goes on until it is past its first half second, however long a busy machine
    // takes to get there.
    const shown = await page.$('#update-detail-dialog [data-creative-video]');
    await shown.click();
    await page.waitForFunction((element) => !element.paused && element.currentTime > 0.5, {}, shown);
    assert.equal(await shown.evaluate((element) => element.error), null);

    await page.click('#update-detail-dialog [data-creative-review="request_changes"]');
    await noticeIs(page, 'Changes requested.');
    // The sheet stopped its video as it closed: it neither plays on nor holds its address.
    assert.deepEqual(await shown.evaluate((element) => ({ shown: element.isConnected, paused: element.paused, source: element.getAttribute('src') })),
      { shown: false, paused: true, source: null });
    await page.waitForFunction((id) => {
      const row = document.querySelector(`[data-open-update="${id}"]`)?.closest('.update-row');
      return row?.querySelector('.update-status').textContent === 'Changes requested';
    }, {}, video);
    assert.equal(sql(`SELECT status || ',' || COALESCE(approved_version_id, 'none') FROM creative_artifacts WHERE id='${video}'`), 'changes_requested,none');
    // The closed sheet let go of the video it showed.
    assert.equal(await page.$('#update-detail-dialog [data-creative-video]'), null);

    await page.click(`[data-open-update="${video}"]`);
    await page.waitForSelector('#update-detail-dialog[open] [data-creative-video]');
    assert.deepEqual(await buttons(page), [['Replace image', false], ['Make another version', false], ['Close', false]]);
    await page.click('#update-detail-dialog [data-creative-regenerate]');
    await page.waitForFunction(() => document.querySelector('#page [data-view="worker"] h1')?.textContent === 'Launch Studio');
    assert.equal(await page.$('#update-detail-dialog[open]'), null);
    // The Campaigns tab is asked to open the image dialog for this step and artifact.
    const route = await page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions);
    assert.deepEqual(route, { id: studio, tab: 'campaigns', creativeAction: 'regenerate', planStepId: 'video-1', artifactId: video });
    assert.deepEqual(problems, []);
  });

  test('a preview the checks refuse is shown with its sentence and cannot be approved', async () => {
    const cases = [
      {
        name: 'a file changed after it was saved',
        spoil: (file) => fs.writeFileSync(file, Buffer.concat([fs.readFileSync(file), Buffer.from('tampered')])),
        sentence: "The saved media file no longer matches this version's recorded content",
      },
      { name: 'a file that is gone', spoil: (file) => fs.rmSync(file), sentence: 'The saved visual is missing' },
    ];
    for (const [index, c] of cases.entries()) {
      const artifact = await importMedia(`spoiled-${index}`, 'image_generation', 'spring-banner.png', 'image/png', c.name);
      // Each import of the same bytes for another step saves a file of its own.
      c.spoil(sql(`SELECT v.output_file_reference FROM creative_artifacts a JOIN creative_artifact_versions v ON v.id = a.current_version_id WHERE a.id = '${artifact}'`));
      const { page } = await openSheet(artifact);
      assert.equal(await text(page, '#update-detail-dialog [data-preview-failure]'),
        'The saved visual could not be read. Tovik has not treated it as approved.', c.name);
      assert.equal(await text(page, '#update-detail-dialog [data-preview-error]'), c.sentence, c.name);
      assert.equal(await page.$('#update-detail-dialog [data-creative-image]'), null, c.name);
      assert.deepEqual(await buttons(page), [['Request changes', false], ['Approve image', true], ['Close', false]], c.name);
      await page.close();
    }
  });

  test('a review the store refuses is written into the sheet, which stays open', async () => {
    const artifact = await importMedia('image-gone', 'image_generation', 'spring-banner.png', 'image/png', 'Gone banner');
    const { page } = await openSheet(artifact);
    sql(`UPDATE creative_artifacts SET current_version_id = NULL WHERE id = '${artifact}'`);
    await page.click('#update-detail-dialog [data-creative-review="approve"]');
    await page.waitForSelector('#update-detail-dialog [data-update-error]:not([hidden])');
    assert.equal(await text(page, '#update-detail-dialog [data-update-error]'), 'That creative is unavailable');
    assert.ok(await page.$('#update-detail-dialog[open]'));
    assert.deepEqual(await buttons(page), [['Request changes', false], ['Approve image', false], ['Close', false]]);
  });
});
