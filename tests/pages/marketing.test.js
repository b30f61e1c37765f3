// The marketing task page against the real gate and dispatcher: the next action and the
// draft tabs from the keyboard, approving a draft in its review sheet and recording its
// handoff, a refused source read kept as an error, and Settings' social publishing.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

let fixture;

function sql(statement) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), statement]);
}

// A new marketing task; answers its id.
async function marketingTask(name) {
  const saved = await fixture.host.invoke('save_worker', {
    input: {
      name,
      purpose: 'Boots for hikers',
      scheduleType: 'manual',
      templateId: 'marketing-assistant',
      templateVersion: 1,
      steps: [{ stepType: 'open_page', label: 'Open the shop', configJson: '{"url":"https://example.com/"}' }],
    },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  return saved.ok.worker.id;
}

// A read website source, approved brand guidance and content ideas, and two drafts: one
// waiting for review and one approved.
function readyMarketing(id) {
  sql(`INSERT INTO marketing_sources(id,worker_id,source_type,label,url,current_version_id,created_at,updated_at)
         VALUES('src-${id}','${id}','website','Shop','https://boots.example/','srcv-${id}',1,1);
       INSERT INTO marketing_source_versions(id,source_id,version_number,content,content_hash,provenance_json,created_at)
         VALUES('srcv-${id}','src-${id}',1,'Warm boots for winter hikes.','h','{}',1);
       INSERT INTO marketing_artifacts(id,worker_id,artifact_type,status,current_version_id,approved_version_id,created_at,updated_at)
         VALUES('brief-${id}','${id}','brand_brief','approved','briefv-${id}','briefv-${id}',2,2),
               ('plan-${id}','${id}','content_plan','approved','planv-${id}','planv-${id}',3,3);
       INSERT INTO marketing_artifact_versions(id,artifact_id,version_number,origin,content_json,source_refs_json,created_at)
         VALUES('briefv-${id}','brief-${id}',1,'ai_generated','{"positioning":"Warm boots"}','["src-${id}"]',2),
               ('planv-${id}','plan-${id}',1,'ai_generated','{"strategy":"Winter posts"}','["src-${id}"]',3);
       INSERT INTO marketing_drafts(id,worker_id,format,title,status,current_version_id,approved_version_id,created_at,updated_at)
         VALUES('waiting-${id}','${id}','linkedin_post','Winter hikes','review_required','waitingv-${id}',NULL,5,5),
               ('ready-${id}','${id}','x_post','Warm boots','approved','readyv-${id}','readyv-${id}',4,4);
       INSERT INTO marketing_draft_versions(id,draft_id,version_number,origin,content,source_refs_json,created_at)
         VALUES('waitingv-${id}','waiting-${id}',1,'ai_generated','Warm boots for winter hikes.','["srcv-${id}"]',5),
               ('readyv-${id}','ready-${id}',1,'ai_generated','Warm boots for winter hikes.','["srcv-${id}"]',4);`);
}

async function taskPage(id) {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.evaluate(async (worker) => {
    const shell = await import(window.__tovikAssets['/src/shell.js']);
    await shell.navigate('worker', { id: worker, tab: 'task' });
  }, id);
  await page.waitForSelector('[data-marketing-page] [data-marketing-status]');
  await page.waitForNetworkIdle({ idleTime: 300 });
  return { page, problems };
}

const notice = (page, expected) =>
  page.waitForFunction((t) => document.getElementById('notice').textContent === t, {}, expected);

const focused = (page, selector) => page.waitForFunction((s) => document.activeElement?.matches(s), {}, selector);

before(async () => {
  fixture = await pageFixture();
});
after(async () => fixture.close());

test('the next action opens the waiting draft; it is approved from the keyboard and its handoff recorded', async () => {
  const id = await marketingTask('Boot marketing');
  readyMarketing(id);
  const { page, problems } = await taskPage(id);
  assert.equal(await text(page, '[data-marketing-status]'), 'One draft needs your review');
  assert.equal(await text(page, '[data-marketing-next]'), 'Review the draft');
  assert.match(await text(page, '[data-marketing-sources]'), /https:\/\/boots\.example\/\s*Read · version 1/);

  await page.focus('[data-marketing-next]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#marketing-review-dialog[open]');
  assert.equal(await text(page, '#marketing-review-title'), 'Winter hikes');
  assert.equal(await text(page, '[data-marketing-review-state]'), 'Needs your review');
  assert.equal(
    await text(page, '[data-marketing-source-line]'),
    'Written from https://boots.example/. Nothing has been published or scheduled.',
  );
  await focused(page, '#marketing-review-dialog [data-marketing-review="approve"]');
  await page.keyboard.press('Enter');
  await notice(page, 'Approved. This exact version is the one you approved.');
  assert.equal(await text(page, '[data-marketing-review-state]'), 'Ready to use');

  await page.click('#marketing-review-dialog [data-marketing-review="deliver"]');
  await page.waitForSelector('#marketing-delivery-dialog[open]');
  assert.equal(await text(page, '[data-marketing-delivery-submit]'), 'Schedule handoff');
  await page.click('#marketing-delivery-dialog [data-marketing-choice][value="manual"]');
  assert.equal(await text(page, '[data-marketing-delivery-submit]'), 'Save handoff');
  await page.click('[data-marketing-delivery-submit]');
  await notice(page, 'Handoff saved.');
  const draft = await fixture.host.invoke('get_marketing_workspace', { workerId: id });
  assert.equal(draft.ok.drafts.find((d) => d.id === `waiting-${id}`).intendedDestination, 'Manual handoff');
  assert.deepEqual(problems, []);
});

test('arrow keys move between the draft tabs, and an archived draft is restored', async () => {
  const id = await marketingTask('Archive marketing');
  readyMarketing(id);
  sql(`UPDATE marketing_drafts SET dismissed=1,status='dismissed' WHERE id='waiting-${id}'`);
  const { page, problems } = await taskPage(id);
  assert.equal(await text(page, '[data-marketing-status]'), 'Your latest draft is ready to use');
  await page.focus('[data-marketing-tab="review"]');
  for (let i = 0; i < 3; i += 1) await page.keyboard.press('ArrowRight');
  await focused(page, '[data-marketing-tab="archived"]');
  assert.equal(await page.$eval('[data-marketing-tab="archived"]', (tab) => tab.getAttribute('aria-selected')), 'true');
  await page.keyboard.press('Tab');
  await focused(page, '[data-marketing-open-draft]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#marketing-review-dialog[open] [data-marketing-review="restore"]');
  await focused(page, '#marketing-review-dialog [data-marketing-review="restore"]');
  await page.keyboard.press('Enter');
  await notice(page, 'Restored for review.');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('marketing-review-dialog').open);
  assert.equal(await text(page, '[data-marketing-status]'), 'One draft needs your review');
  assert.deepEqual(problems, []);
});

test('a refused source read keeps the page and says why; a fresh task asks for a source', async () => {
  const id = await marketingTask('Private marketing');
  sql(`INSERT INTO marketing_sources(id,worker_id,source_type,label,url,created_at,updated_at)
         VALUES('inside-${id}','${id}','website','Intranet','http://10.0.0.5/',1,1)`);
  const { page } = await taskPage(id);
  assert.equal(await text(page, '[data-marketing-next]'), 'Read product page');
  assert.equal(await text(page, '[data-marketing-status]'), 'Your product page is ready to check');
  await page.click('[data-marketing-next]');
  await page.waitForFunction(
    () => document.getElementById('notice').textContent === 'Local and private network sources are not supported by website ingestion',
  );
  assert.equal(await text(page, '[data-marketing-next]'), 'Read product page');

  const fresh = await marketingTask('Fresh marketing');
  const { page: second } = await taskPage(fresh);
  assert.equal(await text(second, '.marketing-next .btn-primary'), 'Add a source');
  assert.equal(await text(second, '[data-marketing-hint]'), 'Tovik will not write anything it cannot trace back to a source you approved.');
});

test('Settings lists every publishing destination as not available in this build', async () => {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.evaluate(async () => {
    const shell = await import(window.__tovikAssets['/src/shell.js']);
    await shell.navigate('settings', { section: 'publishing', focusTarget: 'settings-back' });
  });
  await page.waitForSelector('[data-publishing-connectors]');
  const rows = await page.$$eval('[data-publishing-connector]', (items) =>
    items.map((item) => [item.querySelector('strong').textContent, item.querySelector('[data-publishing-state]').textContent, item.querySelector('button')?.disabled]),
  );
  assert.equal(rows.length, 6);
  assert.deepEqual(rows[0], ['Instagram', 'Not available in this build', true]);
  assert.equal(
    await text(page, '[data-publishing-footnote]'),
    'A browser login never grants permission to publish. Each scheduled post authorizes one exact approved version.',
  );
  assert.deepEqual(problems, []);
});
