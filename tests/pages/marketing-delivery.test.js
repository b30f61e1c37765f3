// The delivery dialog of a draft with a scheduled post, on a host where X can publish as a
// build with a publisher would: the post is scheduled through the real command, then
// cancelled from the dialog after its confirmation; a failed one is switched to manual
// sharing. A draft without such a post offers neither. A post of a campaign item with an
// approved image is scheduled from the dialog, for the exact approved copy and image.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { clickNow, openTaskPage, pageFixture, text } from './harness.js';
import { approvedImage, saveMarketingTask } from './marketing-tasks.js';

let fixture;

function sql(statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), statement], { encoding: 'utf8' });
}

// A marketing task with an approved X post "post-<id>" on a campaign item and a ready X
// account "account-<id>"; answers the task's id.
async function taskWithApprovedPost(name) {
  const id = await saveMarketingTask(fixture.host, name);
  sql(`INSERT INTO marketing_sources(id,worker_id,source_type,label,url,current_version_id,created_at,updated_at)
         VALUES('src-${id}','${id}','website','Shop','https://boots.example/','srcv-${id}',1,1);
       INSERT INTO marketing_source_versions(id,source_id,version_number,content,content_hash,provenance_json,created_at)
         VALUES('srcv-${id}','src-${id}',1,'Warm boots for winter hikes.','h','{}',1);
       INSERT INTO marketing_drafts(id,worker_id,format,title,status,current_version_id,approved_version_id,created_at,updated_at)
         VALUES('post-${id}','${id}','x_post','Warm boots','approved','postv-${id}','postv-${id}',4,4);
       INSERT INTO marketing_draft_versions(id,draft_id,version_number,origin,content,source_refs_json,created_at)
         VALUES('postv-${id}','post-${id}',1,'user_edit','Warm boots for winter hikes.','["srcv-${id}"]',4);
       INSERT INTO marketing_campaigns(id,worker_id,name,created_at,updated_at) VALUES('campaign-${id}','${id}','Winter',1,1);
       INSERT INTO marketing_workflow_executions(id,worker_id,trigger_type,status,current_stage,started_at,created_at,updated_at)
         VALUES('execution-${id}','${id}','manual','completed','marketing_drafts',5,5,5);
       INSERT INTO marketing_campaign_occurrences(id,campaign_id,workflow_execution_id,sequence_number,draft_id,created_at,updated_at)
         VALUES('item-${id}','campaign-${id}','execution-${id}',1,'post-${id}',5,5);
       INSERT INTO marketing_social_connections(id,provider_id,display_name,account_label,status,enabled,capabilities_json,created_at,updated_at)
         VALUES('account-${id}','x','Boot shop','@bootshop','ready',1,'["publish"]',1,1);`);
  return id;
}

async function schedulePost(id) {
  const scheduled = await fixture.host.invoke('schedule_marketing_publication', {
    input: { draftId: `post-${id}`, connectionId: `account-${id}`, scheduledFor: Date.now() + 3_600_000 },
  });
  assert.ok(scheduled.ok, JSON.stringify(scheduled));
  // Off its campaign item the draft is listed on the Task tab, which opens its review here;
  // the job keeps the item's authorization.
  sql(`UPDATE marketing_campaign_occurrences SET draft_id=NULL WHERE id='item-${id}'`);
}

async function openDelivery(id) {
  const opened = await openTaskPage(fixture, id, { ready: '[data-marketing-page] [data-marketing-status]' });
  const { page } = opened;
  await page.waitForNetworkIdle({ idleTime: 300 });
  await page.click('[data-marketing-tab="approved"]');
  await page.click(`[data-marketing-open-draft="post-${id}"]`);
  await page.waitForSelector('#marketing-review-dialog[open]');
  await shareFromReview(page);
  return opened;
}

// Sharing lives under the review sheet's "More".
async function shareFromReview(page) {
  await page.$eval('#marketing-review-dialog [data-marketing-more]', (more) => {
    more.open = true;
  });
  await page.click('#marketing-review-dialog [data-marketing-review="deliver"]');
  await page.waitForSelector('#marketing-delivery-dialog[open]');
}

const notice = (page, expected) =>
  page.waitForFunction((t) => document.getElementById('notice').textContent === t, {}, expected);

async function jobStatus(id) {
  const workspace = await fixture.host.invoke('get_marketing_workspace', { workerId: id });
  return workspace.ok.publication.jobs.map((job) => job.status);
}

before(async () => {
  fixture = await pageFixture({ publishingDestinations: ['x'] }, { watchRequests: true });
});
after(async () => fixture.close());

const cases = [
  {
    name: 'a scheduled post is cancelled after its confirmation',
    failed: false,
    line: 'Scheduled post',
    button: 'Cancel scheduled post',
    title: 'Cancel this scheduled post?',
    body: 'The approved draft stays available. Tovik will not publish this scheduled copy.',
    done: 'Scheduled post cancelled.',
  },
  {
    name: 'a failed post is switched to manual sharing',
    failed: true,
    line: 'Scheduled post failed',
    button: 'Use manually',
    title: 'Switch to manual sharing?',
    body: 'Tovik will cancel this failed schedule and keep the exact approved post ready for you to copy or share yourself.',
    done: 'The failed schedule was cancelled. Nothing was published.',
  },
];

for (const c of cases) {
  test(c.name, async () => {
    const id = await taskWithApprovedPost(c.name);
    await schedulePost(id);
    if (c.failed)
      sql(`UPDATE marketing_publication_jobs SET status='needs_attention',
             error_message='The connected publisher is not enabled in this build. Reconnect after the provider adapter is installed.'`);
    const { page, problems } = await openDelivery(id);
    assert.match(await text(page, '[data-marketing-post] p'), new RegExp(`^${c.line} @bootshop · `));
    const action = '#marketing-delivery-dialog [data-marketing-post-action]';
    assert.equal(await text(page, action), c.button);

    // Dismissing the confirmation changes nothing.
    await page.click(action);
    await page.waitForSelector('#confirm-dialog[open]');
    assert.equal(await text(page, '[data-confirm-title]'), c.title);
    assert.equal(await text(page, '[data-confirm-body]'), c.body);
    assert.equal(await text(page, '[data-confirm-accept]'), c.button);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#confirm-dialog:not([open])');
    assert.deepEqual(await jobStatus(id), [c.failed ? 'needs_attention' : 'scheduled']);

    await page.click(action);
    await page.waitForSelector('#confirm-dialog[open]');
    await page.click('[data-confirm-accept]');
    await notice(page, c.done);
    await page.waitForSelector('#marketing-delivery-dialog:not([open])');
    assert.deepEqual(await jobStatus(id), ['cancelled']);

    // Cancelled, the post no longer offers anything.
    await shareFromReview(page);
    assert.equal(await page.$('[data-marketing-post-action]'), null);
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('a post is scheduled from the dialog for the exact approved copy and image of its campaign item', async () => {
  const id = await taskWithApprovedPost('Scheduled from the dialog');
  const artifact = await approvedImage(fixture.host, id, { planStepId: 'marketing-image' });
  const attached = await fixture.host.invoke('set_campaign_occurrence_creative', {
    input: { occurrenceId: `item-${id}`, artifactId: artifact.id, mediaType: 'image' },
  });
  assert.ok(attached.ok, JSON.stringify(attached));

  // A campaign item's draft is opened from its card on the Campaigns tab.
  const { page, problems } = await openTaskPage(fixture, id, { ready: '[data-marketing-page] [data-marketing-status]' });
  await clickNow(page, '[data-task-detail-tab="campaigns"]');
  await clickNow(page, `[data-marketing-open-draft="post-${id}"]`);
  await page.waitForSelector('#marketing-review-dialog[open]');
  await shareFromReview(page);

  const choice = (value) => `#marketing-delivery-dialog [data-marketing-choice][value="${value}"]`;
  const label = (value) => `#marketing-delivery-dialog label:has([data-marketing-choice][value="${value}"])`;
  assert.equal(await page.$eval(choice('download'), (input) => input.disabled), false);
  assert.match(await text(page, label('download')), /Save copy\.txt and 1 media file together in a ZIP\.$/);
  await page.click(choice('download'));
  assert.equal(await text(page, '[data-marketing-safety-text]'), 'Approved copy · Trail boot');

  const post = choice(`post:account-${id}`);
  assert.equal(await page.$eval(post, (input) => input.disabled), false);
  assert.equal(await text(page, label(`post:account-${id}`)), 'Boot shop X · connected');
  await page.click(post);
  assert.equal(await text(page, '[data-marketing-delivery-submit]'), 'Schedule post');
  assert.equal(await text(page, '[data-marketing-safety-title]'), 'Exact approved version only');
  assert.equal(
    await text(page, '[data-marketing-safety-text]'),
    'One explicit schedule authorizes one publication. Retries use the same idempotency key.',
  );
  assert.equal(await page.$eval('[data-marketing-time-field]', (field) => field.hidden), false);

  // A post needs its time.
  await page.$eval('[data-marketing-time]', (field) => {
    field.value = '';
  });
  await page.click('[data-marketing-delivery-submit]');
  await page.waitForFunction(() => document.querySelector('[data-marketing-delivery-error]').textContent === 'Choose a date and time.');

  const at = new Date(Date.now() + 2 * 86_400_000);
  at.setSeconds(0, 0);
  await page.$eval('[data-marketing-time]', (field, value) => {
    field.value = value;
  }, `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, '0')}-${String(at.getDate()).padStart(2, '0')}T${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`);
  await page.click('[data-marketing-delivery-submit]');
  await notice(page, 'Post scheduled.');
  await page.waitForSelector('#marketing-delivery-dialog:not([open])');

  const workspace = (await fixture.host.invoke('get_marketing_workspace', { workerId: id })).ok;
  assert.deepEqual(
    workspace.publication.jobs.map((job) => [job.status, job.connectionId, job.draftVersionId, job.scheduledFor]),
    [['scheduled', `account-${id}`, `postv-${id}`, at.getTime()]],
  );
  const authorized = sql(`SELECT authorization_json FROM marketing_publication_jobs WHERE draft_id='post-${id}'`);
  assert.deepEqual(JSON.parse(authorized).approvedCreativeVersions.map((entry) => entry.approvedVersionId), [artifact.currentVersionId]);
  assert.match(await text(page, '[data-marketing-source-line]'), /Scheduled for .* using Boot shop\.$/);
  assert.deepEqual(problems, []);
  await page.close();
});
