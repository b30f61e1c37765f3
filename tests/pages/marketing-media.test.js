// "Images and video" on a marketing task's Campaigns tab against the real commands, with
// OpenAI and Google played by a loopback stand-in: an uploaded reference image and a
// generated image refused by its limit and then approved; a picture of more than a
// mebibyte; an image and a video whose files cannot be read; an import made by another process, shown once a campaign choice is no longer
// being edited; the product-page chooser with
// nothing to look through and with a page it may not read; the video dialog's own refusal,
// the job that opens the section by itself and its progress check; choices made from the
// keyboard in both dialogs; visuals turned off for the campaign; the task head's spacing above the tabs; one campaign run's visuals in its
// review sheet and in its run view; and the task read again after an image review.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { clickNow, focusNow, openTaskPage, openWorkspace, pageFixture, picture, text, waitForBoot } from './harness.js';
import { approvedImage, readyMarketing, saveMarketingTask } from './marketing-tasks.js';
import { mp4, png } from './media-files.js';

let fixture;
let provider;
let folder;
let videoChecks = 0;
const requests = [];

function sql(statement) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), statement]);
}

function answer(response, body) {
  response.writeHead(200, { 'content-type': 'application/json' });
  response.end(JSON.stringify(body));
}

// The stand-in: an OpenAI image made from a reference, a Google video request that is accepted, still running
// at its first check and finished at the next.
function serve(request, response) {
  let body = '';
  request.on('data', (chunk) => {
    body += chunk;
  });
  request.on('end', () => {
    requests.push({ method: request.method, url: request.url, body });
    // A reference image goes to the edits address, a fresh image to the generations one.
    if (/\/images\/(generations|edits)$/.test(request.url)) {
      return answer(response, { data: [{ b64_json: png(96, 64).toString('base64') }] });
    }
    if (request.method === 'POST' && request.url.endsWith('/interactions')) return answer(response, { id: 'int-1' });
    if (request.url.endsWith('/interactions/int-1')) {
      videoChecks += 1;
      if (videoChecks === 1) return answer(response, { id: 'int-1', status: 'in_progress' });
      return answer(response, {
        id: 'int-1',
        status: 'completed',
        steps: [{ type: 'model_output', content: [{ type: 'video', mime_type: 'video/mp4', data: mp4(4096).toString('base64') }] }],
      });
    }
    response.writeHead(404);
    return response.end('{}');
  });
}

before(async () => {
  provider = http.createServer(serve);
  await new Promise((resolve) => provider.listen(0, '127.0.0.1', resolve));
  fixture = await pageFixture({ providerOrigin: `http://127.0.0.1:${provider.address().port}` }, { watchRequests: true });
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'marketing-media-'));
  const openai = await fixture.host.invoke('save_openai_provider_configuration', { input: { apiKey: 'sk-media-page-1234567890' } });
  assert.ok(openai.ok, JSON.stringify(openai));
  const google = await fixture.host.invoke('save_google_provider_configuration', { input: { apiKey: 'AIza-media-page-1234567890' } });
  assert.ok(google.ok, JSON.stringify(google));
  sql(`UPDATE ai_provider_configurations SET status='ready',
         capabilities_json=CASE provider_id WHEN 'openai' THEN '["image_generation"]' ELSE '["video_generation"]' END`);
});
after(async () => {
  await fixture?.close();
  provider?.close();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});


// A marketing task with one active campaign whose visual policy is `visual`; answers its id.
async function marketingTask(name, visual = '{}') {
  const id = await saveMarketingTask(fixture.host, name);
  sql(`INSERT INTO marketing_campaigns(id,worker_id,name,status,visual_policy_json,created_at,updated_at)
         VALUES('camp-${id}','${id}','Winter boots','active','${visual}',1,1)`);
  return id;
}

// Campaign item "occ-<id>" numbered `sequence`, carried out by execution "exec-<id>", with
// the Instagram draft "draft-<id>" waiting for review.
function campaignRun(id, sequence) {
  sql(`INSERT INTO marketing_workflow_executions(id,worker_id,trigger_type,status,current_stage,started_at,created_at,updated_at)
         VALUES('exec-${id}','${id}','schedule','completed','marketing_drafts',1,1,1);
       INSERT INTO marketing_drafts(id,worker_id,format,title,status,current_version_id,created_at,updated_at)
         VALUES('draft-${id}','${id}','instagram_post','First frost','review_required','draftv-${id}',5,5);
       INSERT INTO marketing_draft_versions(id,draft_id,version_number,origin,content,source_refs_json,created_at)
         VALUES('draftv-${id}','draft-${id}',1,'ai_generated','Warm boots for the first frost.','[]',5);
       INSERT INTO marketing_campaign_occurrences(id,campaign_id,workflow_execution_id,sequence_number,status,draft_id,created_at,updated_at)
         VALUES('occ-${id}','camp-${id}','exec-${id}',${sequence},'review_required','draft-${id}',5,5);`);
}

async function campaignsTab(id) {
  const opened = await openTaskPage(fixture, id, { ready: '[data-marketing-page] [data-marketing-status]' });
  await clickNow(opened.page, '[data-task-detail-tab="campaigns"]');
  await opened.page.waitForSelector('[data-media-section] [data-media-image]');
  return opened;
}

const notice = (page, expected) =>
  page.waitForFunction((t) => document.getElementById('notice').textContent === t, {}, expected);

async function openSection(page) {
  await page.$eval('[data-media-section]', (details) => {
    details.open = true;
  });
}

test('an uploaded reference image, a generated image refused by its limit and then approved', async () => {
  const id = await marketingTask('Image marketing');
  const { page, problems } = await campaignsTab(id);
  assert.equal(await text(page, '[data-campaign-visuals]'), 'Add visuals when a post needs them');
  await openSection(page);
  assert.match(await text(page, '[data-media-image]'), /^Start with a real product or brand image/);

  const file = path.join(folder, 'trail-boot.png');
  fs.writeFileSync(file, png(80, 64));
  const input = await page.$('input[data-media-upload="image"]');
  await input.uploadFile(file);
  await notice(page, 'Product image ready. Tovik will use it as the reference.');
  await page.waitForSelector('[data-media-image] img[data-media-preview]');
  assert.match(await text(page, '[data-media-image]'), /^trail-boot Your image · 80×64 · Needs review/);

  await clickNow(page, '[data-media-create-image]');
  await page.waitForSelector('#marketing-image-dialog [data-media-generate-image]');
  const prompt = await page.$eval('[data-media-image="prompt"]', (field) => field.value);
  assert.match(prompt, /^Use the supplied product image as the exact product reference\./);
  assert.match(prompt, /Do not render any words or typography inside the image\.$/);
  // Only OpenAI has a ready image account; a reference image adds $0.020 to each quality.
  assert.deepEqual(await page.$$eval('[data-media-image="provider"] option', (o) => o.map((x) => x.textContent)), ['OpenAI']);
  assert.deepEqual(
    await page.$$eval('[data-media-image-qualities] label', (labels) => labels.map((l) => l.textContent.trim())),
    ['Quick draft up to about $0.025', 'Balanced up to about $0.061', 'Highest detail up to about $0.185'],
  );

  await page.$eval('[data-media-limit="maxRequestCostUsd"] [data-media-limit-amount]', (field) => {
    field.value = '0.05';
  });
  await clickNow(page, '[data-media-generate-image]');
  await page.waitForFunction(
    (t) => document.querySelector('#marketing-image-dialog [data-media-dialog-error]').textContent === t,
    {},
    'This image is estimated at $0.061, above the $0.050 limit. Choose a lower quality or explicitly raise the limit.',
  );
  const budget = await fixture.host.invoke('get_media_node_budget', { input: { workerId: id, planStepId: 'marketing-image' } });
  assert.equal(budget.ok.maxRequestCostUsd, 0.05);

  // "No limit" sends 0 and keeps the amount for when it is turned off again.
  await page.click('[data-media-limit="maxRequestCostUsd"] [data-media-limit-none]');
  assert.equal(await page.$eval('[data-media-limit="maxRequestCostUsd"] [data-media-limit-amount]', (f) => f.disabled), true);
  await clickNow(page, '[data-media-generate-image]');
  await notice(page, 'Image ready for your review.');
  await page.waitForSelector('[data-media-image-facts]');
  assert.equal(await text(page, '[data-media-image-facts]'), 'Made with GPT Image 2 · 96×64 · about $0.061 · Needs review');
  const sent = requests.find((r) => r.url.endsWith('/images/edits'));
  assert.match(sent.body, /1536x1024/);
  assert.match(sent.body, /medium/);

  // The review re-reads the task too: what changed in it meanwhile shows.
  sql(`UPDATE workers SET name='Image marketing (renamed)' WHERE id='${id}'`);
  await clickNow(page, '[data-media-review="approve"][data-media-kind="image"]');
  await notice(page, 'Image approved.');
  await page.waitForFunction(() => document.querySelector('[data-campaign-visuals]').textContent === '1 approved visual');
  assert.equal(await text(page, '.task-head .page-title'), 'Image marketing (renamed)');
  assert.deepEqual(problems, []);
});

test('a picture of more than a mebibyte is imported whole from the page', async () => {
  const id = await marketingTask('Large picture marketing');
  const { page, problems } = await campaignsTab(id);
  await openSection(page);
  const file = path.join(folder, 'large-boot.png');
  fs.writeFileSync(file, png(1200, 1000, { stored: true }));
  assert.ok(fs.statSync(file).size > 1024 * 1024);
  await (await page.$('input[data-media-upload="image"]')).uploadFile(file);
  await notice(page, 'Product image ready. Tovik will use it as the reference.');
  await page.waitForSelector('[data-media-image] img[data-media-preview]');
  assert.match(await text(page, '[data-media-image]'), /^large-boot Your image · 1200×1000 · Needs review/);
  assert.deepEqual(problems, []);
});

test('an image or video whose file cannot be read is refused with its sentence and nothing is imported', async () => {
  const id = await marketingTask('Unreadable upload marketing');
  const { page, problems } = await campaignsTab(id);
  await openSection(page);
  // The reader fails as it does for a file removed or locked after it was chosen.
  await page.evaluate(() => {
    FileReader.prototype.readAsDataURL = function fail() {
      setTimeout(() => this.onerror?.(new ProgressEvent('error')));
    };
  });
  const rows = [
    { kind: 'image', name: 'gone-boot.png', bytes: png(40, 30), sentence: 'The selected image could not be read.' },
    { kind: 'video', name: 'gone-clip.mp4', bytes: mp4(512), sentence: 'The selected video could not be read.' },
    // A file without an extension has no type: the control it was chosen from names it.
    { kind: 'video', name: 'gone-clip', bytes: mp4(512), sentence: 'The selected video could not be read.' },
  ];
  for (const row of rows) {
    const file = path.join(folder, row.name);
    fs.writeFileSync(file, row.bytes);
    await (await page.$(`input[data-media-upload="${row.kind}"]`)).uploadFile(file);
    await notice(page, row.sentence);
    await page.$eval('#notice', (n) => {
      n.textContent = '';
    });
  }
  const count = execFileSync('sqlite3', [path.join(fixture.host.dataDir, 'tovik.sqlite'),
    `SELECT count(*) FROM creative_artifacts WHERE worker_id='${id}'`]).toString().trim();
  assert.equal(count, '0');
  assert.deepEqual(problems, []);
});

test('the images section follows an import made elsewhere, but not while a campaign choice is being edited', async () => {
  const id = await marketingTask('Followed marketing');
  const { page, problems } = await campaignsTab(id);
  await openSection(page);
  const field = '[data-campaign-choice="visualInstructions"]';
  await page.type(field, 'Snow on the trail');
  await approvedImage(fixture.host, id, { planStepId: 'marketing-image', title: 'Winter post' });
  await page.evaluate(() => window.__tovikDispatchEvent('store-changed', null));
  // A refresh would come within this while; this waits, it measures nothing.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.match(await text(page, '[data-media-image]'), /^Start with a real product or brand image/);
  assert.equal(await page.$eval(field, (area) => area.value), 'Snow on the trail');

  // Once the text is taken back and the field left, the section reads again by itself.
  await page.$eval(field, (area) => {
    area.value = '';
    area.blur();
  });
  await page.waitForFunction(() => document.querySelector('[data-media-image-facts]')?.textContent === 'Your image · 80×64 · Approved');
  assert.equal(await page.$eval('[data-media-section]', (details) => details.open), true);
  assert.deepEqual(problems, []);
});

test('the product-page chooser with no product page, and visuals turned off for the campaign', async () => {
  const id = await marketingTask('Quiet marketing', '{"mode":"none"}');
  const { page, problems } = await campaignsTab(id);
  await openSection(page);
  await clickNow(page, '[data-media-choose-source]');
  await page.waitForSelector('#marketing-source-image-dialog [data-media-source-empty]');
  assert.equal(
    await text(page, '[data-media-source-empty]'),
    'Add a product page to this task first, or upload an image from your device.',
  );
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('marketing-source-image-dialog').open);

  // A product page that cannot be read is said so, with the reason under "What happened".
  sql(`INSERT INTO marketing_sources(id,worker_id,source_type,label,url,status,created_at,updated_at)
         VALUES('inside-${id}','${id}','website','Intranet','http://10.0.0.5/','ready',1,1)`);
  await clickNow(page, '[data-media-choose-source]');
  await page.waitForSelector('#marketing-source-image-dialog [data-media-source-empty]');
  assert.equal(await text(page, '[data-media-source-empty]'), 'Tovik could not read the approved product pages. Nothing was selected.');
  assert.equal(
    await text(page, '#marketing-source-image-dialog details li'),
    'Intranet: Local and private network sources are not supported by website ingestion',
  );
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('marketing-source-image-dialog').open);

  await clickNow(page, '[data-media-create-image]');
  await notice(page, 'Visuals are turned off for this campaign. Change the campaign choices first.');
  assert.equal(await page.$('#marketing-image-dialog[open]'), null);
  assert.deepEqual(problems, []);
});

test('a video above its request limit is refused by the page; a started job opens the section and is checked', async () => {
  const id = await marketingTask('Video marketing');
  const { page, problems } = await campaignsTab(id);
  await openSection(page);
  await clickNow(page, '[data-media-create-video]');
  await page.waitForSelector('#marketing-video-dialog [data-media-video-pricing]');
  const foundation = (await fixture.host.invoke('get_creative_connector_foundation', {})).ok;
  const model = foundation.videoModels.find((m) => m.default);
  const reserve = (seconds) => (model.inputReservationMilliUsd + model.outputMilliUsdPerSecond['720p'] * seconds) / 1000;
  assert.equal(
    await text(page, '[data-media-video-pricing]'),
    `Tovik reserves $${reserve(4).toFixed(2)} for this request, including $${(model.inputReservationMilliUsd / 1000).toFixed(2)} for input. Google bills actual token usage.`,
  );
  assert.match(await page.$eval('[data-media-video="prompt"]', (f) => f.value), /^Create a polished short marketing video/);

  await page.click('[data-media-video="seconds"][value="8"]');
  await clickNow(page, '[data-media-generate-video]');
  await page.waitForFunction(
    (t) => document.querySelector('#marketing-video-dialog [data-media-dialog-error]').textContent === t,
    {},
    `This clip requires a $${reserve(8).toFixed(2)} reservation. Choose a shorter clip, lower the resolution, or change the $0.75 request limit.`,
  );
  assert.equal(requests.filter((r) => r.url.endsWith('/interactions')).length, 0);

  // With "No limit" the page leaves the reservation to the command.
  await page.click('[data-media-limit="maxRequestCostUsd"] [data-media-limit-none]');
  await clickNow(page, '[data-media-generate-video]');
  await page.waitForFunction(() => document.querySelector('[data-media-generate-video]')?.textContent === 'Video requested');
  assert.equal(await page.$eval('[data-media-generate-video]', (b) => b.disabled), true);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('marketing-video-dialog').open);
  assert.equal(await text(page, '[data-media-job] strong'), 'Google is preparing your video');

  // A fresh page of the task opens the section by itself while the job runs.
  const again = await campaignsTab(id);
  await again.page.waitForSelector('[data-media-section][open] [data-media-job="queued"]');
  await clickNow(again.page, '[data-media-check-video]');
  await again.page.waitForSelector('[data-media-job="running"]');
  await clickNow(again.page, '[data-media-check-video]');
  await again.page.waitForSelector('[data-media-job="completed"]');
  assert.match(await text(again.page, '[data-media-job]'), /^Video ready for review\s*Open the saved video in this task\.$/);
  await again.page.waitForSelector('[data-media-video] video[data-media-preview]');
  assert.match(await text(again.page, '[data-media-video-facts]'), /^Made with Gemini Omni 1\.2 Flash · about \$\d\.\d{3} · Needs review$/);
  assert.deepEqual(problems, []);
  assert.deepEqual(again.problems, []);
});

test('a choice made from the keyboard in the image and video dialogs keeps the focus on that choice', async () => {
  const id = await marketingTask('Keyboard marketing');
  const { page, problems } = await campaignsTab(id);
  await openSection(page);
  // Each choice draws the dialog again; the person stays on the control they changed.
  const choose = async (dialog, field, key) => {
    await focusNow(page, `${dialog} ${field}`);
    await page.keyboard.press(key);
    await page.waitForFunction((d, f) => document.activeElement?.matches(`${d} ${f}`), {}, dialog, field);
  };
  await clickNow(page, '[data-media-create-image]');
  await page.waitForSelector('#marketing-image-dialog [data-media-image="size"]');
  await choose('#marketing-image-dialog', '[data-media-image="size"]', 'ArrowDown');
  await choose('#marketing-image-dialog', '[data-media-image="quality"]:checked', 'ArrowDown');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('marketing-image-dialog').open);
  await clickNow(page, '[data-media-create-video]');
  await page.waitForSelector('#marketing-video-dialog [data-media-video="seconds"]');
  await choose('#marketing-video-dialog', '[data-media-video="shape"]:checked', 'ArrowDown');
  assert.equal(await page.$eval('#marketing-video-dialog [data-media-video="shape"]:checked', (input) => input.value), '16:9');
  assert.deepEqual(problems, []);
});

test('the task head sits one gap above the tabs at both window sizes', async () => {
  const id = await marketingTask('Spacing marketing');
  const { page, problems } = await campaignsTab(id);
  for (const [width, height] of [[1440, 940], [1100, 760]]) {
    await page.setViewport({ width, height });
    const space = await page.evaluate(() => {
      const head = document.querySelector('.task-head').getBoundingClientRect();
      const tabs = document.querySelector('.task-head ~ .tabs').getBoundingClientRect();
      const gap = parseFloat(getComputedStyle(document.querySelector('.task-head').parentElement).rowGap);
      return { between: tabs.top - head.bottom, gap };
    });
    assert.ok(space.between <= space.gap + 1, `${width}×${height}: ${space.between}px between the head and the tabs`);
  }
  assert.deepEqual(problems, []);
});

test('a campaign run reuses an earlier approved visual and drops it; a visual no longer approved is refused', async () => {
  const id = await marketingTask('Run marketing');
  campaignRun(id, 1);
  const artifactId = (await approvedImage(fixture.host, id)).id;

  const { page, problems } = await campaignsTab(id);
  await clickNow(page, `[data-marketing-open-draft="draft-${id}"]`);
  await page.waitForSelector(`#marketing-review-dialog[open] [data-run-visuals="occ-${id}"]`);
  const visuals = `[data-run-visuals="occ-${id}"]`;
  assert.match(await text(page, visuals), /^Campaign run 1 image\s+No visual has been chosen\s*Create a visual for this exact Run, or deliberately reuse an earlier approved version\./);
  assert.equal(await text(page, `${visuals} [data-marketing-review="visual-create"]`), 'Create this run’s image');

  await clickNow(page, `${visuals} details summary`);
  assert.match(await text(page, `${visuals} details li`), /^Trail boot Earlier approved version/);
  await clickNow(page, `${visuals} [data-marketing-review="visual-attach"]`);
  await notice(page, 'Approved visual attached to this campaign item.');
  await page.waitForSelector(`${visuals} [data-run-visual="${artifactId}"]`);
  assert.match(await text(page, `${visuals} [data-run-visual]`), /^Trail boot\s+Approved/);
  assert.equal(await text(page, `${visuals} [data-marketing-review="visual-create"]`), 'Create another image');

  await clickNow(page, `${visuals} [data-marketing-review="visual-remove"]`);
  await notice(page, 'Visual removed from this campaign item.');
  await page.waitForFunction((s) => !document.querySelector(`${s} [data-run-visual]`), {}, visuals);

  // The visual stops being approved after the sheet listed it: the command refuses it.
  sql(`UPDATE creative_artifacts SET status='changes_requested' WHERE id='${artifactId}'`);
  await clickNow(page, `${visuals} [data-marketing-review="visual-attach"]`);
  await page.waitForFunction(
    (t) => document.getElementById('notice').textContent === t,
    {},
    'Approve that creative before attaching it to this campaign item',
  );
  assert.deepEqual(problems, []);
});

test('an image sent back from the update sheet opens its upload or its image dialog on the Campaigns tab', async () => {
  const id = await marketingTask('Sent back');
  const imported = await fixture.host.invoke('import_step_media_input', {
    input: {
      workerId: id,
      planStepId: 'marketing-image',
      stepType: 'image_generation',
      inputMode: 'user_supplied',
      title: 'Spring banner',
      originalFilename: 'spring-banner.png',
      mimeType: 'image/png',
      dataBase64: png(64, 64).toString('base64'),
    },
  });
  assert.ok(imported.ok, JSON.stringify(imported));
  const artifactId = imported.ok.artifact.id;
  const reviewed = await fixture.host.invoke('set_creative_artifact_review', { input: { artifactId, action: 'request_changes' } });
  assert.ok(reviewed.ok, JSON.stringify(reviewed));

  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  const fromSheet = async (control) => {
    await page.click('.nav-item[data-route="updates"]');
    await page.waitForSelector(`[data-open-update="${artifactId}"]`);
    await page.click(`[data-open-update="${artifactId}"]`);
    await page.waitForSelector(`#update-detail-dialog[open] ${control}`);
    await page.click(`#update-detail-dialog ${control}`);
  };
  await fromSheet('[data-creative-regenerate]');
  await page.waitForSelector('#marketing-image-dialog[open] [data-media-generate-image]');
  assert.equal(await page.$eval('[data-media-section]', (details) => details.open), true);
  await page.$eval('#marketing-image-dialog', (dialog) => dialog.close());

  const [chooser] = await Promise.all([page.waitForFileChooser(), fromSheet('[data-creative-replace]')]);
  assert.equal(chooser.isMultiple(), false);
  await chooser.cancel();
  // Each action is taken once: drawing the tab again opens nothing.
  assert.equal(await page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions.creativeAction), undefined);
  assert.deepEqual(problems, []);
});

test('the run view shows the visuals of the campaign run it shows; its image starts from both visual directions', async () => {
  const id = await marketingTask('Run view marketing', '{"instructions":"Warm morning light"}');
  // The campaign item of run 3 was carried out by an older task run; a newer run is no
  // campaign's. The task's campaign image step has instructions of its own.
  campaignRun(id, 3);
  sql(`INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,workflow_execution_id,created_at)
         VALUES('camprun-${id}','${id}','completed',5,'schedule','live','exec-${id}',5),
               ('plainrun-${id}','${id}','completed',9,'manual','live',NULL,9);
       UPDATE responsibility_plan_versions SET plan_json=(
         SELECT json_set(plan_json,'$.steps['||s.key||'].configuration.visualInstructions','Frosted pine forest')
           FROM json_each(plan_json,'$.steps') s WHERE json_extract(s.value,'$.id')='campaign-image')
         WHERE worker_id='${id}' AND status='active';`);
  const artifactId = (await approvedImage(fixture.host, id)).id;

  const { page, problems } = await openTaskPage(fixture, id, { ready: '[data-marketing-page] [data-marketing-status]' });
  await clickNow(page, '[data-task-detail-tab="runs"]');
  await page.waitForSelector(`[data-select-run="camprun-${id}"]`);
  await page.waitForNetworkIdle({ idleTime: 300 });
  assert.equal(await page.$('[data-marketing-run]'), null);

  await clickNow(page, `[data-select-run="camprun-${id}"]`);
  const visuals = `[data-marketing-run="occ-${id}"]`;
  await page.waitForSelector(visuals);
  assert.match(await text(page, visuals), /^Campaign run 3 image\s+No visual has been chosen/);
  await clickNow(page, `${visuals} details summary`);
  await clickNow(page, `${visuals} [data-marketing-review="visual-attach"]`);
  await notice(page, 'Approved visual attached to this campaign item.');
  await page.waitForSelector(`${visuals} [data-run-visual="${artifactId}"]`);
  assert.match(await text(page, `${visuals} [data-run-visual]`), /^Trail boot\s+Approved/);
  await page.waitForFunction(
    (s) => document.activeElement === document.querySelector(`${s} [data-marketing-review="visual-create"]`),
    {},
    visuals,
  );

  await clickNow(page, `${visuals} [data-marketing-review="visual-create"]`);
  await page.waitForSelector('#marketing-image-dialog [data-media-generate-image]');
  const prompt = await page.$eval('[data-media-image="prompt"]', (field) => field.value);
  assert.match(prompt, /\n\nVisual direction: Warm morning light\. Frosted pine forest\n\n/);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('marketing-image-dialog').open);

  // The same run is named in its draft's review sheet.
  await clickNow(page, '[data-task-detail-tab="campaigns"]');
  await clickNow(page, `[data-marketing-open-draft="draft-${id}"]`);
  await page.waitForSelector('#marketing-review-dialog[open]');
  assert.equal(await text(page, '#marketing-review-dialog .sheet-head .eyebrow'), 'Instagram caption · Campaign run 3');
  assert.match(await text(page, '[data-marketing-source-line]'), /^Campaign run 3\. Written using your approved information\. /);
  assert.deepEqual(problems, []);
});

test('a campaign card and Show runs open the Runs tab at the run of their campaign item', async () => {
  const id = await marketingTask('Card marketing');
  // Item 2 was carried out by a task run; item 5's execution has no task run yet; a newer
  // run is no campaign's.
  campaignRun(id, 2);
  sql(`INSERT INTO marketing_workflow_executions(id,worker_id,trigger_type,status,current_stage,started_at,created_at,updated_at)
         VALUES('exec5-${id}','${id}','schedule','running','marketing_drafts',8,8,8);
       INSERT INTO marketing_campaign_occurrences(id,campaign_id,workflow_execution_id,sequence_number,status,created_at,updated_at)
         VALUES('occ5-${id}','camp-${id}','exec5-${id}',5,'running',8,8);
       INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,workflow_execution_id,created_at)
         VALUES('camprun-${id}','${id}','completed',5,'schedule','live','exec-${id}',5),
               ('plainrun-${id}','${id}','completed',9,'manual','live',NULL,9);`);
  const { page, problems } = await campaignsTab(id);
  const shownRunIs = (runId) =>
    page.waitForFunction((r) => document.querySelector(`[data-select-run="${r}"]`)?.getAttribute('aria-pressed') === 'true', {}, runId);

  await clickNow(page, `[data-campaign-occurrence="occ5-${id}"] strong`);
  await notice(page, 'This Campaign execution does not have a Task run yet.');
  await clickNow(page, `[data-campaign-occurrence="occ-${id}"] strong`);
  await shownRunIs(`camprun-${id}`);

  await clickNow(page, `[data-select-run="plainrun-${id}"]`);
  await shownRunIs(`plainrun-${id}`);
  await clickNow(page, '[data-task-detail-tab="campaigns"]');
  await clickNow(page, '[data-campaign-show-runs]');
  await shownRunIs(`camprun-${id}`);
  // The card's own Open still opens the draft's review sheet.
  await clickNow(page, '[data-task-detail-tab="campaigns"]');
  await clickNow(page, `[data-marketing-open-draft="draft-${id}"]`);
  await page.waitForSelector('#marketing-review-dialog[open]');
  assert.deepEqual(problems, []);
});

test('the header asks for the task’s image, and the Runs tab lists the campaign’s run under its campaign', async () => {
  const id = await marketingTask('Next action marketing');
  readyMarketing(fixture.host, id);
  campaignRun(id, 2);
  sql(`UPDATE marketing_campaign_occurrences SET status='waiting_for_approval' WHERE id='occ-${id}';
       INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,workflow_execution_id,created_at)
         VALUES('camprun-${id}','${id}','approval_required',5,'schedule','live','exec-${id}',5),
               ('plainrun-${id}','${id}','completed',9,'manual','live',NULL,9);`);
  const imported = await fixture.host.invoke('import_step_media_input', {
    input: { workerId: id, planStepId: 'marketing-image', stepType: 'image_generation', inputMode: 'user_supplied',
      title: 'Trail boot', originalFilename: 'trail-boot.png', mimeType: 'image/png', dataBase64: png(80, 64).toString('base64') },
  });
  assert.ok(imported.ok, JSON.stringify(imported));
  const { page, problems } = await openTaskPage(fixture, id, { ready: '[data-marketing-page] [data-marketing-status]' });
  const header = () => page.$eval('.marketing-next', (next) => [
    next.querySelector('[data-marketing-status]').textContent, next.querySelector('[data-marketing-hint]').textContent, next.querySelector('button').textContent,
  ]);
  await page.waitForFunction(() => document.querySelector('[data-marketing-next]')?.textContent === 'Review image');
  assert.deepEqual(await header(), ['Your image is ready to review', 'See the image, then approve it or request a change.', 'Review image']);
  await picture(page, 'marketing-next-image');
  await clickNow(page, '[data-marketing-next="review-image"]');
  await page.waitForSelector('[role=tab][data-task-detail-tab="campaigns"][aria-selected="true"]');
  await page.waitForFunction(() => document.querySelector('[data-media-section]')?.open === true);

  // The Runs tab groups the campaign's run under its campaign and the other run apart; the
  // campaign's run reads as its marketing execution stands, not as the task run does.
  await clickNow(page, '[role=tab][data-task-detail-tab="runs"]');
  await page.waitForSelector('[data-run-history] .run-group');
  const groups = await page.$$eval('[data-run-history] .run-group', (all) => all.map((group) => [
    group.querySelector('.run-group-title').textContent, [...group.querySelectorAll('.run-item-title')].map((title) => title.textContent),
  ]));
  assert.deepEqual(groups, [['Winter boots', ['Campaign run 2 · Completed']], ['Other task runs', ['Live run · Completed']]]);
  await clickNow(page, `[data-select-run="camprun-${id}"]`);
  await page.waitForFunction(() => document.getElementById('run-detail-title')?.textContent === 'Campaign run 2 · Completed');
  await picture(page, 'runs-by-campaign');
  assert.deepEqual(problems, []);
});
