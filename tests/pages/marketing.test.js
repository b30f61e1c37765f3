// The marketing task page against the real gate and dispatcher: the next action and the
// draft tabs from the keyboard, approving a draft in its review sheet and recording its
// handoff, a refused source read kept as an error, and Settings' social publishing.
//
// With TOVIK_SCREENSHOT_DIR set, the sources of a task whose page was never read are
// photographed at the desktop window's two sizes.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { focusNow, invokeElsewhere, openTaskPage, openWorkspace, pageFixture, picture, text, waitForBoot } from './harness.js';
import { readyMarketing as readyMarketingOf, saveMarketingTask } from './marketing-tasks.js';

const pictures = process.env.TOVIK_SCREENSHOT_DIR;

let fixture;

function sql(statement) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), statement]);
}

// A new marketing task; answers its id.
async function marketingTask(name) {
  return saveMarketingTask(fixture.host, name);
}

// A read website source, approved brand guidance and content ideas, and two drafts: one
// waiting for review and one approved.
const readyMarketing = (id) => readyMarketingOf(fixture.host, id);

async function taskPage(id) {
  const opened = await openTaskPage(fixture, id, { ready: '[data-marketing-page] [data-marketing-status]' });
  await opened.page.waitForNetworkIdle({ idleTime: 300 });
  return opened;
}

const notice = (page, expected) =>
  page.waitForFunction((t) => document.getElementById('notice').textContent === t, {}, expected);

const focused = (page, selector) => page.waitForFunction((s) => document.activeElement?.matches(s), {}, selector);

before(async () => {
  fixture = await pageFixture({}, { watchRequests: true });
});
after(async () => fixture.close());

test('the next action opens the waiting draft; it is approved from the keyboard and its handoff recorded', async () => {
  const id = await marketingTask('Boot marketing');
  readyMarketing(id);
  const { page, problems } = await taskPage(id);
  assert.equal(await text(page, '[data-marketing-status]'), 'One draft needs your review');
  assert.equal(await text(page, '[data-marketing-next]'), 'Review the draft');
  assert.match(await text(page, '[data-marketing-sources]'), /https:\/\/boots\.example\/\s*Read · version 1/);
  assert.equal(await text(page, '[data-marketing-sources] [data-marketing-refresh]'), 'Read again');

  await focusNow(page, '[data-marketing-next]');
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

  // Sharing lives under the sheet's "More".
  await page.click('#marketing-review-dialog [data-marketing-more] summary');
  await page.click('#marketing-review-dialog [data-marketing-review="deliver"]');
  await page.waitForSelector('#marketing-delivery-dialog[open]');
  assert.equal(await text(page, '[data-marketing-delivery-submit]'), 'Schedule handoff');
  // No destination publishes in this build: the draft's one is offered, disabled, with what it needs.
  const linkedin = '#marketing-delivery-dialog [data-marketing-choice][value="connector:linkedin_pages"]';
  assert.equal(await page.$eval(linkedin, (input) => input.disabled), true);
  assert.equal(
    await text(page, '#marketing-delivery-dialog label:has([value="connector:linkedin_pages"])'),
    'LinkedIn Page LinkedIn Page publishing requires an approved LinkedIn connection.',
  );
  assert.equal(await page.$('#marketing-delivery-dialog [data-marketing-choice][value^="post:"]'), null);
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
  await focusNow(page, '[data-marketing-tab="review"]');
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
  // A page never read is offered its first reading.
  assert.match(await text(page, '[data-marketing-sources]'), /http:\/\/10\.0\.0\.5\/\s*Not read yet/);
  assert.equal(await text(page, `[data-marketing-refresh="inside-${id}"]`), 'Read now');
  if (pictures) {
    for (const [width, height] of [[1440, 940], [1100, 760]]) {
      await page.setViewport({ width, height });
      await page.$eval('[data-marketing-sources]', (list) => list.scrollIntoView({ block: 'center' }));
      await page.screenshot({ path: path.join(pictures, `marketing-source-unread-${width}x${height}.png`) });
    }
  }
  await page.click('[data-marketing-next]');
  await page.waitForFunction(
    () => document.getElementById('notice').textContent === 'Local and private network sources are not supported by website ingestion',
  );
  assert.equal(await text(page, '[data-marketing-next]'), 'Read product page');

  const fresh = await marketingTask('Fresh marketing');
  const { page: second } = await taskPage(fresh);
  assert.equal(await text(second, '.marketing-next .btn-primary'), 'Add a source');
  assert.equal(await text(second, '[data-marketing-hint]'), 'Tovik will not write anything it cannot trace back to a source you approved.');

  // Brand guidance whose wording no approved source carries is shown but cannot be approved.
  const blocked = await marketingTask('Blocked marketing');
  readyMarketing(blocked);
  sql(`UPDATE marketing_artifact_versions SET content_json='{"positioning":"The oldest boot maker in Europe."}'
         WHERE id='briefv-${blocked}'`);
  sql(`UPDATE marketing_artifacts SET status='review_required',approved_version_id=NULL WHERE id='brief-${blocked}'`);
  const { page: third } = await taskPage(blocked);
  assert.equal(await text(third, '[data-marketing-status]'), 'Tovik needs one business detail');
  await third.click('[data-marketing-next]');
  await third.waitForSelector('#marketing-review-dialog[open] [data-marketing-blocked]');
  assert.match(await text(third, '[data-marketing-blocked]'), /It stays here so you can read it, but it cannot be approved\./);
  assert.equal(await third.$('#marketing-review-dialog [data-marketing-review="approve"]'), null);
});

test('the next action is read afresh when the task is opened again after its work changed elsewhere', async () => {
  const id = await marketingTask('Reopened marketing');
  const { page, problems } = await taskPage(id);
  const next = () => text(page, '.marketing-next .btn-primary');
  assert.equal(await next(), 'Add a source');
  const open = (route, options) =>
    page.evaluate(async (r, o) => (await import(window.__tovikAssets['/src/main.js'])).navigate(r, o), route, options);
  await open('home', {});
  // Another process gives the task a product page while Home is shown.
  await invokeElsewhere(fixture.host, 'add_marketing_source', {
    input: { workerId: id, sourceType: 'website', label: 'Shop', url: 'https://boots.example/' },
  });
  await open('worker', { id });
  await page.waitForFunction(() => document.querySelector('.marketing-next .btn-primary')?.textContent.trim() === 'Read product page');
  assert.equal(await text(page, '[data-marketing-status]'), 'Your product page is ready to check');
  await picture(page, 'marketing-reopened-next-action');
  assert.deepEqual(problems, []);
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

test('the fact dialog says it holds several statements only when it does', async () => {
  const id = await marketingTask('Statement marketing');
  readyMarketing(id);
  const { page, problems } = await taskPage(id);
  await page.click('[data-marketing-add-fact]');
  await page.waitForSelector('#marketing-fact-dialog[open]');
  const shown = () =>
    page.$eval('[data-marketing-fact-candidates]', (list) => [
      list.querySelector('p.section-note')?.textContent ?? null,
      [...list.querySelectorAll('li')].map((row) => [...row.children].map((part) => part.textContent)),
    ]);
  await page.type('[data-marketing-fact-text]', 'Our products:');
  await page.waitForFunction(() => document.querySelector('[data-marketing-fact-candidates] li')?.textContent.includes('Our products:'));
  assert.deepEqual(await shown(), [null, [['Our products:', 'This is a heading, not a statement Tovik can check.']]]);

  await page.$eval('[data-marketing-fact-text]', (field) => { field.value = ''; });
  await page.type('[data-marketing-fact-text]', 'Our boots are waterproof. Our laces are red.');
  await page.waitForFunction(() => document.querySelectorAll('[data-marketing-fact-candidates] li').length === 2);
  assert.equal((await shown())[0], 'This holds more than one statement. Confirm them one at a time.');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a fact is confirmed from the keyboard; an empty one is refused; a blocked brief hands its passage to the fact dialog', async () => {
  const id = await marketingTask('Fact marketing');
  readyMarketing(id);
  const { page, problems } = await taskPage(id);
  await focusNow(page, '[data-marketing-add-fact]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#marketing-fact-dialog[open]');
  await focused(page, '[data-marketing-fact-text]');
  await page.click('[data-marketing-fact-confirm]');
  assert.equal(await text(page, '[data-marketing-fact-error]'), 'Write the fact you want to confirm.');

  await page.type('[data-marketing-fact-text]', 'Our boots are waterproof.');
  // The preview follows the typing as the page reads each version of the text.
  await page.waitForFunction(() => document.querySelector('[data-marketing-fact-preview]')?.textContent.includes('waterproof.'));
  assert.match(await text(page, '[data-marketing-fact-preview]'), /Tovik will record exactly this\s*Our boots are waterproof\./);
  await focusNow(page, '[data-marketing-fact-confirm]');
  await page.keyboard.press('Enter');
  await notice(page, 'Confirmed. Tovik will treat that as approved information from now on.');
  assert.match(await text(page, '[data-marketing-facts]'), /Our boots are waterproof\./);
  await focused(page, '[data-marketing-add-fact]');

  sql(`UPDATE marketing_artifact_versions SET content_json='{"positioning":"The oldest boot maker in Europe."}' WHERE id='briefv-${id}';
       UPDATE marketing_artifacts SET status='review_required',approved_version_id=NULL WHERE id='brief-${id}'`);
  const { page: second } = await taskPage(id);
  await second.click('[data-marketing-next]');
  await second.waitForSelector('#marketing-review-dialog[open] [data-marketing-review="recover-fact"]');
  assert.equal(await text(second, '[data-marketing-review="recover-fact"]'), 'Confirm this fact');
  await second.click('[data-marketing-review="recover-fact"]');
  await second.waitForSelector('#marketing-fact-dialog[open]');
  assert.equal(await second.$eval('[data-marketing-fact-text]', (field) => field.value), 'The oldest boot maker in Europe.');
  await second.keyboard.press('Escape');
  await focused(second, '[data-marketing-next]');
  assert.deepEqual(problems, []);
});

test('your own text is written in a chosen format: the count follows it, the limit holds to the character', async () => {
  const id = await marketingTask('Own text marketing');
  readyMarketing(id);
  sql(`UPDATE marketing_drafts SET dismissed=1,status='dismissed' WHERE id='waiting-${id}'`);
  const { page, problems } = await taskPage(id);
  assert.equal(await text(page, '[data-marketing-next]'), 'Write something new');
  await page.click('[data-marketing-next]');
  await page.waitForSelector('#marketing-format-dialog[open]');
  const recommended = await page.$$eval('[data-marketing-format-choice]', (inputs) => inputs.map((input) => input.value));
  assert.deepEqual(recommended, ['instagram_post', 'linkedin_post', 'x_post', 'newsletter']);
  await focused(page, '[data-marketing-format-choice][value="instagram_post"]');
  assert.match(await text(page, '[data-marketing-format-all]'), /^Show all \d+ formats$/);
  await page.click('[data-marketing-format-all]');
  const groups = await page.$$eval('[data-marketing-format-list] legend', (legends) => legends.map((legend) => legend.textContent));
  assert.deepEqual(groups.slice(0, 3), ['Social posts', 'Longer writing', 'Search and planning']);
  // Arrow keys move the choice within the one group of radio buttons.
  await focused(page, '[data-marketing-format-choice][value="instagram_post"]');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.$eval('[data-marketing-format-choice]:checked', (input) => input.value), 'x_post');
  await page.click('[data-marketing-format-own]');
  await page.waitForSelector('#marketing-draft-dialog[open]');
  assert.equal(await text(page, '#marketing-draft-title'), 'Use your own text');
  assert.equal(await text(page, '[data-marketing-draft-count]'), '0 of 280 characters for a X post');
  await page.click('[data-marketing-draft-save]');
  assert.equal(await text(page, '[data-marketing-draft-error]'), 'A draft needs some text.');

  const long = `Warm boots for winter hikes\n${'é'.repeat(253)}`;
  await page.$eval('[data-marketing-draft-content]', (field, value) => {
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }, long);
  assert.equal(await text(page, '[data-marketing-draft-count]'), '281 of 280 characters for a X post — 1 too many');
  await page.click('[data-marketing-draft-save]');
  assert.equal(await text(page, '[data-marketing-draft-error]'), 'This draft is 281 characters. The X post format allows up to 280');
  await focusNow(page, '[data-marketing-draft-content]');
  await page.keyboard.press('End');
  await page.keyboard.press('Backspace');
  assert.equal(await text(page, '[data-marketing-draft-count]'), '280 of 280 characters for a X post');
  await page.click('[data-marketing-draft-save]');
  await notice(page, 'Your text is saved and ready for review.');
  const saved = await fixture.host.invoke('get_marketing_workspace', { workerId: id });
  const mine = saved.ok.drafts.find((draft) => draft.format === 'x_post' && draft.id !== `ready-${id}`);
  assert.equal(mine.title, 'Warm boots for winter hikes');
  assert.equal([...mine.content].length, 280);
  assert.equal(mine.status, 'review_required');
  assert.deepEqual(problems, []);
});

test('an approved draft edited becomes a new version to review; Compare and a refused revision stay in their sheets', async () => {
  const id = await marketingTask('Edit marketing');
  readyMarketing(id);
  sql(`UPDATE marketing_drafts SET dismissed=1,status='dismissed' WHERE id='waiting-${id}'`);
  const { page, problems } = await taskPage(id);
  await page.click('[data-marketing-tab="approved"]');
  await page.click('[data-marketing-open-draft]');
  await page.waitForSelector('#marketing-review-dialog[open] [data-marketing-review="edit"]');
  assert.equal(await text(page, '#marketing-review-dialog [data-marketing-review="edit"]'), 'Edit as a new version');
  await page.click('#marketing-review-dialog [data-marketing-review="edit"]');
  await page.waitForSelector('#marketing-draft-dialog[open]');
  await focused(page, '[data-marketing-draft-content]');
  await page.keyboard.type(' Now in brown.');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await focused(page, '[data-marketing-draft-save]');
  await page.keyboard.press('Enter');
  await notice(page, 'Saved as a new version. Approval was cleared so you can review the change.');
  // The added words are in no source, so the new version also waits for changes.
  await page.waitForFunction(() => document.querySelector('[data-marketing-review-state]')?.textContent === 'Needs changes');
  assert.match(await text(page, '#marketing-review-dialog details summary'), /^1 earlier version$/);
  const older = (await fixture.host.invoke('get_marketing_workspace', { workerId: id })).ok.drafts
    .find((draft) => draft.id === `ready-${id}`)
    .versions.find((version) => version.versionNumber === 1);
  await page.click('#marketing-review-dialog details summary');
  await page.click(`[data-marketing-compare="${older.id}"] summary`);
  assert.match(await text(page, `[data-marketing-compare="${older.id}"]`), /Different text from the version showing now\.\s*Warm boots for winter hikes\./);
  assert.match(await text(page, '[data-marketing-technical]'), new RegExp(`"id": "ready-${id}"`));

  await page.click('#marketing-review-dialog [data-marketing-more] summary');
  await page.click('#marketing-review-dialog [data-marketing-more] [data-marketing-review="revise"]');
  await page.waitForSelector('#marketing-draft-dialog[open] [data-marketing-draft-instruction]');
  await page.click('[data-marketing-draft-save]');
  assert.equal(await text(page, '[data-marketing-draft-error]'), 'Describe the change you want.');
  // No AI account is set up, so the revision is refused and says why where it was asked.
  await page.type('[data-marketing-draft-instruction]', 'Shorter, please.');
  await page.click('[data-marketing-draft-save]');
  await page.waitForFunction(() => document.querySelector('[data-marketing-draft-error]')?.textContent.length > 0, { timeout: 20000 });
  assert.ok(await page.$('#marketing-draft-dialog[open]'));
  assert.deepEqual(problems, []);
});

test('brand guidance is edited as fields; an empty positioning is refused and a save clears the approval', async () => {
  const id = await marketingTask('Guidance marketing');
  readyMarketing(id);
  const { page, problems } = await taskPage(id);
  await page.click(`[data-marketing-open-artifact="brief-${id}"]`);
  await page.waitForSelector('#marketing-review-dialog[open] [data-marketing-review="edit"]');
  await page.click('#marketing-review-dialog [data-marketing-review="edit"]');
  await page.waitForSelector('#marketing-artifact-dialog[open]');
  assert.equal(
    await text(page, '[data-marketing-artifact-intro]'),
    'Saving creates version 2 and clears approval until you review it. Version 1 stays in history.',
  );
  await page.$eval('[data-marketing-artifact-field="positioning"]', (field) => {
    field.value = '  ';
  });
  await page.click('[data-marketing-artifact-save]');
  assert.equal(await text(page, '[data-marketing-artifact-error]'), 'Describe how you want to be positioned.');
  await page.type('[data-marketing-artifact-field="positioning"]', 'Warm boots for winter hikes.');
  await page.type('[data-marketing-artifact-offers]', 'Winter boots\nSpare laces');
  await page.click('[data-marketing-artifact-save]');
  await notice(page, 'Saved as a new version. Review and approve it when you are ready.');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.querySelector('[data-marketing-next]')?.textContent === 'Review brand guidance');
  const brief = (await fixture.host.invoke('get_marketing_workspace', { workerId: id })).ok.artifacts.find((a) => a.id === `brief-${id}`);
  assert.deepEqual(brief.content.offers, ['Winter boots', 'Spare laces']);
  assert.equal(brief.versions[0].origin, 'user_edit');
  assert.deepEqual(problems, []);
});

test('the Campaigns tab shows the campaign; its setup dialog checks what it needs; copy turned off refuses a written draft', async () => {
  const id = await marketingTask('Campaign marketing');
  readyMarketing(id);
  sql(`UPDATE marketing_drafts SET dismissed=1,status='dismissed' WHERE id='waiting-${id}'`);
  const { page, problems } = await taskPage(id);
  await page.click('[data-task-detail-tab="campaigns"]');
  await page.waitForSelector('[data-marketing-campaigns] [data-campaign-overview]');
  assert.match(await text(page, '[data-campaign-summary]'), / · Tovik chooses for each post$/);
  assert.match(await text(page, '[data-marketing-campaigns]'), /The first post will appear here/);
  assert.match(await text(page, '[data-marketing-campaigns]'), /No post has a publishing time yet\./);
  assert.equal(await page.$eval('[data-campaign-show-runs]', (button) => button.disabled), true);

  await page.click('[data-marketing-campaigns] .marketing-next [data-campaign-strategy]');
  await page.waitForSelector('#campaign-strategy-dialog[open]');
  assert.match(await text(page, '[data-strategy-intro]'), /\. Nothing publishes without approval\.$/);
  for (const summary of await page.$$('#campaign-strategy-dialog details:not([open]) summary')) await summary.click();
  const save = () => page.click('[data-strategy-save]');
  const refusal = () => text(page, '[data-strategy-error]');
  await page.$eval('[data-strategy-field="goal"]', (field) => {
    field.value = '';
  });
  await save();
  assert.equal(await refusal(), 'Add a campaign goal and audience.');
  await page.type('[data-strategy-field="goal"]', 'Sell winter boots');
  await page.$eval('[data-strategy-field="audience"]', (field) => {
    field.value = 'Winter hikers';
  });
  await page.$$eval('[data-strategy-format]', (boxes) => boxes.forEach((box) => (box.checked = false)));
  await save();
  assert.equal(await refusal(), 'Choose at least one kind of content to prepare.');
  await page.click('[data-strategy-format][value="x_post"]');
  await page.select('[data-strategy-field="ctaMode"]', 'custom');
  await save();
  assert.equal(await refusal(), 'Add the custom call to action.');
  await page.type('[data-strategy-field="ctaText"]', 'Try a pair');
  await page.type('[data-list-editor="voiceTraits"] [data-list-input]', 'warm');
  await page.keyboard.press('Enter');
  assert.equal(await page.$eval('#campaign-strategy-dialog', (dialog) => dialog.open), true);
  await save();
  await notice(page, 'Campaign foundation saved. Every marketing step can now use the same approved context.');
  await page.waitForFunction(() => /Try a pair$/.test(document.querySelector('[data-campaign-summary]')?.textContent ?? ''));
  const stored = (await fixture.host.invoke('get_marketing_workspace', { workerId: id })).ok;
  assert.deepEqual(stored.profile.formats, ['x_post']);
  assert.deepEqual(stored.profile.brandContext.voiceTraits, ['warm']);

  await page.select('[data-campaign-choice="copyMode"]', 'none');
  await page.click('[data-campaign-save-choices]');
  await notice(page, 'Campaign choices saved. Copy and visuals will stay independent.');
  await page.click('[data-task-detail-tab="task"]');
  await page.waitForSelector('[data-marketing-next]');
  await page.click('[data-marketing-next]');
  await page.waitForSelector('#marketing-format-dialog[open]');
  // The task's own format leads the recommendations.
  assert.equal(await page.$eval('[data-marketing-format-choice]:checked', (input) => input.value), 'x_post');
  await page.click('[data-marketing-format-write]');
  await page.waitForFunction(
    () => document.querySelector('[data-marketing-format-error]')?.textContent === 'Written copy is turned off for this campaign. Change the campaign choices first.',
  );
  assert.deepEqual(problems, []);
});

test('“New campaign” on the Campaigns tab plans a campaign whose first part this marketing task handles', async () => {
  const id = await marketingTask('Boots campaign task');
  const { page, problems } = await taskPage(id);
  await page.click('[data-task-detail-tab="campaigns"]');
  await page.waitForSelector('[data-marketing-campaigns] [data-new-campaign]');
  assert.equal(await page.$eval('[data-marketing-campaigns] [data-new-campaign]', (button) => button.disabled), false);
  await page.click('[data-marketing-campaigns] [data-new-campaign]');
  await page.waitForSelector('#campaign-builder-dialog[open] [data-campaign-action="manual"]');
  assert.equal(await text(page, '#campaign-builder-title'), 'Plan a campaign');
  await page.click('[data-campaign-action="manual"]');
  await page.waitForSelector('[data-campaign-task="slots.0.assignments.0"]');
  assert.equal(await page.$eval('[data-campaign-task="slots.0.assignments.0"]', (select) => select.value), id);
  await page.type('[data-campaign-field="name"]', 'Winter boots');
  await page.click('[data-campaign-action="continue"]');
  await page.waitForSelector('[data-campaign-action="save"]');
  assert.deepEqual(await page.$$eval('.campaign-review-slot li', (all) => all.map((li) => li.textContent)), ['Boots campaign task']);
  await page.click('[data-campaign-action="save"]');
  await notice(page, 'Campaign draft saved. Activate it when you’re ready.');
  const saved = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'save_campaign_blueprint'));
  assert.equal(saved.args.input.status, 'draft');
  assert.deepEqual(
    saved.args.input.definition.slots[0].assignments.map((a) => [a.workerId, a.taskKind, a.decisions.approvalPolicy]),
    [[id, 'marketing', 'always_ask']],
  );
  const programs = (await fixture.host.invoke('list_campaign_blueprints', { workerId: id })).ok;
  assert.ok(programs.some((program) => program.name === 'Winter boots'), JSON.stringify(programs));
  assert.deepEqual(problems, []);
});

test("a scheduled handoff opens in the reminder's own dialog from the task page", async () => {
  const id = await marketingTask('Handoff marketing');
  readyMarketing(id);
  const scheduled = await fixture.host.invoke('schedule_marketing_handoff', {
    input: { draftId: `ready-${id}`, scheduledFor: Date.now() + 3_600_000, versions: { draftVersionId: `readyv-${id}`, mediaVersionIds: [] }, requestId: `handoff-${id}` },
  });
  assert.ok(scheduled.ok, JSON.stringify(scheduled));
  const { page, problems } = await taskPage(id);
  await page.waitForSelector('[data-marketing-handoffs] [data-marketing-open-handoff]');
  await focusNow(page, '[data-marketing-handoffs] [data-marketing-open-handoff]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#handoff-dialog[open]');
  assert.equal(await text(page, '#handoff-title'), 'Scheduled reminder');
  await page.keyboard.press('Escape');
  await focused(page, '[data-marketing-open-handoff]');
  assert.deepEqual(problems, []);
});
