// "Use your own content" of the step dialog against the real commands: which steps offer
// it, a media step's own image uploaded and saved, a text step's own text chosen by
// keyboard, and the refusal of a mode without content shown beside the choice.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { focusNow, openWorkspace, pageFixture, text, waitForBoot } from './harness.js';
import { png } from './media-files.js';

let fixture;
let page;
let folder;

function sql(statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), statement]).toString().trim();
}

before(async () => {
  fixture = await pageFixture();
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'content-input-'));
  sql("INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','Shop','p',1,1);");
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => {
  fs.rmSync(folder, { recursive: true, force: true });
  await fixture.close();
});

async function mount(step) {
  await page.evaluate(async (s) => {
    document.getElementById('content-under-test')?.remove();
    const host = document.createElement('div');
    host.id = 'content-under-test';
    document.body.append(host);
    const { call } = await import(window.__tovikAssets['/src/bridge.js']);
    const { mountStepContentInput } = await import(window.__tovikAssets['/src/creative/step-content-input.js']);
    window.__content = await mountStepContentInput(call, host, { workerId: 'w', step: s });
  }, step);
}
const save = () =>
  page.evaluate(async () => {
    try {
      await window.__content.save();
      return 'saved';
    } catch (failure) {
      return failure.message ?? String(failure);
    }
  });
const labels = () => page.$$eval('#content-under-test label.check', (items) => items.map((l) => l.textContent.trim()));

test('steps without content of their own show nothing', async () => {
  await mount({ id: 'open', stepType: 'open_page' });
  assert.equal(await page.$eval('#content-under-test', (host) => host.innerHTML), '');
});

test('a media step saves the user’s own image, and refuses the mode without one', async () => {
  await mount({ id: 'image-1', stepType: 'image_generation' });
  assert.deepEqual(await labels(), ['Create from scratch', 'Transform my image', 'Use my image exactly']);
  assert.equal(await page.$eval('#content-under-test [data-content-input-own]', (own) => own.hidden), true);

  await page.click('#content-under-test input[value="user_supplied"]');
  assert.equal(await page.$eval('#content-under-test [data-content-input-own]', (own) => own.hidden), false);
  assert.equal(await save(), 'Add your content before selecting this input mode');
  assert.equal(await text(page, '#content-under-test [data-content-input-error]'), 'Add your content before selecting this input mode');

  const file = path.join(folder, 'kettle.png');
  fs.writeFileSync(file, png(80, 64));
  const chooser = await page.$('#content-under-test [data-content-input-file]');
  await chooser.uploadFile(file);
  assert.match(await text(page, '#content-under-test [data-content-input-chosen]'), /^kettle\.png, \d+ KB$/);
  assert.equal(await save(), 'saved');
  assert.equal(await text(page, '#content-under-test [data-content-input-chosen]'), 'Saved: kettle.png, version 1.');
  assert.equal(sql("SELECT media_type||','||title||','||status FROM creative_artifacts WHERE plan_step_id='image-1'"), 'image,kettle,review_required');
  assert.equal(sql("SELECT input_mode FROM step_content_inputs WHERE plan_step_id='image-1'"), 'user_supplied');

  // An image too small to use is refused by the import, and the error stays beside the choice.
  fs.writeFileSync(file, png(10, 10));
  await (await page.$('#content-under-test [data-content-input-file]')).uploadFile(file);
  assert.equal(await save(), 'Choose an image at least 64 pixels wide and high');
});

test('a text step takes the user’s own text, chosen with the keyboard', async () => {
  await mount({ id: 'drafts-1', stepType: 'marketing_drafts' });
  assert.deepEqual(await labels(), ['Let Tovik prepare it', 'Use mine exactly', 'Start with mine']);
  await focusNow(page, '#content-under-test input[value="generated"]');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.$eval('#content-under-test input[value="user_supplied"]', (radio) => radio.checked), true);
  await page.keyboard.press('Tab');
  await page.keyboard.type('Our summer sale starts Friday.');
  assert.equal(await save(), 'saved');
  assert.equal(sql("SELECT v.content_text FROM creative_artifacts a JOIN creative_artifact_versions v ON v.id=a.current_version_id WHERE a.plan_step_id='drafts-1'"), 'Our summer sale starts Friday.');

  await page.click('#content-under-test input[value="generated"]');
  assert.equal(await save(), 'saved');
  assert.equal(sql("SELECT input_mode FROM step_content_inputs WHERE plan_step_id='drafts-1'"), 'generated');
});
