// Marketing handoff reminders: their stages, the dialog's view and the edits its controls
// make (the module alone), and the reminders in the Updates feed with the handoff dialog
// that copies, downloads, moves and replaces them (the page against the real commands).

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { handoffStage, handoffView, reminderEdit } from '../../frontend/src/marketing/handoff-reminders.js';
import { openUpdates, pageFixture, text } from './harness.js';

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-handoffs-home-'));
process.env.HOME = home;
process.env.XDG_CONFIG_HOME = path.join(home, '.config');
const downloads = path.join(home, 'Downloads');

const formatters = {
  escapeHtml: (value) => String(value ?? '').replaceAll('&', '&amp;').replaceAll('<', '&lt;'),
  formatDate: (value) => `at ${value}`,
  localDateTimeValue: (ms) => `local:${ms}`,
};

describe('handoff reminder module', () => {
  test('each status has its stage', () => {
    const rows = ['scheduled', 'ready', 'needs_review', 'completed', 'cancelled', 'replaced', 'lost'].map((status) => {
      const { label, state } = handoffStage(status);
      return `${status}:${label}:${state}`;
    });
    assert.deepEqual(rows, [
      'scheduled:Scheduled reminder:scheduled',
      'ready:Ready to share:needs',
      'needs_review:Review reminder:needs',
      'completed:Handoff finished:done',
      'cancelled:Reminder cancelled:archived',
      'replaced:Reminder replaced:archived',
      'lost:Reminder unavailable:archived',
    ]);
  });

  test('the view offers what each reminder allows', () => {
    const now = 1_000_000;
    const past = handoffView({ status: 'ready', scheduledFor: now - 10, content: 'Hi <b>\nthere' }, formatters, now);
    assert.equal(past.title, 'Ready to share');
    assert.deepEqual([past.deliver, past.finish], [true, true]);
    assert.match(past.body, /Hi &lt;b><br>there/);
    assert.match(past.body, new RegExp(`value="local:${now + 300000}"`), 'a time in the past offers five minutes from now');
    const later = handoffView({ status: 'scheduled', scheduledFor: now + 60000 }, formatters, now);
    assert.match(later.body, new RegExp(`value="local:${now + 60000}"`));
    assert.deepEqual([later.deliver, later.finish], [false, false]);
    const finished = handoffView({ status: 'completed', scheduledFor: 1, content: 'Done' }, formatters, now);
    assert.deepEqual([finished.deliver, finished.finish], [true, false], 'a finished handoff is not finished again');
    const review = handoffView({ status: 'needs_review', scheduledFor: 1 }, formatters, now);
    assert.match(review.body, /The original approvals have changed\./);
    assert.doesNotMatch(review.body, /Schedule replacement/);
  });

  test('the controls give the edit to send', () => {
    const at = new Date(5_000_000);
    const replacement = { versionId: 'dv2', media: [{ approvedVersionId: 'av1' }, { approvedVersionId: 'av3' }] };
    assert.deepEqual(reminderEdit({}, 'cancel', null), { action: 'cancel' });
    assert.deepEqual(reminderEdit({}, 'move', at), { action: 'move', scheduledFor: 5_000_000 });
    assert.deepEqual(reminderEdit({}, 'move', new Date('')), { error: 'Choose a reminder date and time.' });
    assert.deepEqual(reminderEdit({}, 'replace', at), { error: 'Reopen the reminder to review the latest approvals.' });
    assert.deepEqual(reminderEdit({ replacement }, 'replace', at), {
      action: 'replace',
      scheduledFor: 5_000_000,
      versions: { draftVersionId: 'dv2', mediaVersionIds: ['av1', 'av3'] },
    });
  });
});

let fixture;

function store(sql) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], {
    input: `PRAGMA foreign_keys=ON;\n${sql}`,
  });
}

function authorization(version) {
  return JSON.stringify({ approvedCreativeVersions: [], approvedDraftVersionId: version, authorizationType: 'explicit_handoff', mayPublishOnce: false });
}

function handoff(id, at, version = 'dv1', status = 'scheduled') {
  return `INSERT INTO marketing_handoffs (id, worker_id, draft_id, draft_version_id, scheduled_for, status,
    authorization_json, content, idempotency_key, created_at) VALUES ('${id}', 'w1', 'd1', '${version}', ${at}, '${status}',
    '${authorization(version)}', 'Fresh loaves at 7am.', 'key-${id}', 1);`;
}

before(async () => {
  fixture = await pageFixture();
  const now = Date.now();
  store(`INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES ('w1', 'Bakery posts', 'Bakery', 1, 1);
    INSERT INTO marketing_drafts (id, worker_id, format, title, status, current_version_id, approved_version_id, created_at,
      updated_at) VALUES ('d1', 'w1', 'x_post', 'Morning loaves', 'approved', 'dv1', 'dv1', 1, 1);
    INSERT INTO marketing_draft_versions (id, draft_id, version_number, origin, content, created_at)
      VALUES ('dv0', 'd1', 1, 'ai_generated', 'Old loaves.', 1), ('dv1', 'd1', 2, 'ai_generated', 'Fresh loaves at 7am.', 1);
    ${handoff('h-ready', now - 60000)}
    ${handoff('h-later', now + 3600000)}
    ${handoff('h-review', now + 7200000, 'dv0')}`);
});
after(async () => {
  await fixture.close();
  fs.rmSync(home, { recursive: true, force: true });
});

const updatesPage = () => openUpdates(fixture);

async function openReminder(page, id) {
  const group = await page.$('[data-group="w1"]:not([open]) > summary');
  if (group) await group.click();
  await page.click(`[data-open-update="${id}"]`);
  await page.waitForSelector('#handoff-dialog[open] .sheet-title');
}

describe('handoff reminders in Updates', () => {
  test('the reminders appear with their stages and the ready one hands over its bundle', async () => {
    const { page, problems } = await updatesPage();
    const rows = await page.$$eval('[data-group="w1"] [data-open-update]', (list) =>
      list.map((row) => `${row.dataset.openUpdate}:${row.closest('[data-update-state]')?.dataset.updateState}`));
    assert.deepEqual(rows.sort(), ['h-later:scheduled', 'h-ready:needs', 'h-review:needs']);

    await openReminder(page, 'h-ready');
    assert.equal(await text(page, '#handoff-dialog .sheet-title'), 'Ready to share');
    assert.equal(await text(page, '#handoff-dialog [data-handoff-copy]'), 'Fresh loaves at 7am.');
    await page.click('#handoff-dialog [data-handoff-action="download"]');
    await page.waitForFunction(() => /^Saved Tovik-handoff_\d+_\d+\.zip to Downloads\.$/.test(
      document.querySelector('#handoff-dialog [data-handoff-status]')?.textContent ?? ''));
    const saved = fs.readdirSync(downloads);
    assert.equal(saved.length, 1);
    assert.match(saved[0], /^Tovik-handoff_\d+_\d+\.zip$/);
    assert.deepEqual(problems, []);
  });

  test('a reminder is moved once however often the same edit is retried', async () => {
    const { page, problems } = await updatesPage();
    await openReminder(page, 'h-later');
    assert.equal(await text(page, '#handoff-dialog .sheet-title'), 'Scheduled reminder');
    await page.click('#handoff-dialog [data-handoff-disclosure="move"] > summary');
    await page.$eval('#handoff-dialog [data-handoff-time]', (input) => {
      input.value = '2099-05-01T09:30';
    });
    await page.click('#handoff-dialog [data-handoff-action="move"]');
    await page.waitForFunction(() => document.querySelector('#handoff-dialog [data-handoff-status]')?.textContent === 'Reminder saved.');
    const sent = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'change_marketing_handoff').map((c) => c.args.input));
    assert.equal(sent.length, 1);
    assert.equal(sent[0].id, 'h-later');
    assert.equal(sent[0].edit.action, 'move');
    assert.equal(sent[0].edit.scheduledFor, new Date('2099-05-01T09:30').getTime());
    assert.match(sent[0].requestId, /^[0-9a-f-]{36}$/);
    // The dialog now shows the moved reminder, which keeps the approved copy.
    assert.equal(await text(page, '#handoff-dialog .sheet-title'), 'Scheduled reminder');
    // Sent again, the same edit is answered from the journal with the same reminder.
    const replay = await fixture.host.invoke('change_marketing_handoff', { input: sent[0] });
    const again = await fixture.host.invoke('change_marketing_handoff', { input: sent[0] });
    assert.equal(typeof replay.ok, 'string', JSON.stringify(replay));
    assert.equal(again.ok, replay.ok);
    assert.equal((await fixture.host.invoke('marketing_handoff_details', { id: 'h-later' })).ok.status, 'replaced');
    assert.equal((await fixture.host.invoke('marketing_handoff_details', { id: replay.ok })).ok.status, 'scheduled');
    assert.deepEqual(problems, []);
  });

  test('a reminder whose approval changed offers its replacement', async () => {
    const { page, problems } = await updatesPage();
    await openReminder(page, 'h-review');
    assert.equal(await text(page, '#handoff-dialog .sheet-title'), 'Review reminder');
    assert.equal(await text(page, '#handoff-dialog [data-handoff-replacement]'), 'Replacement copy and media');
    await page.click('#handoff-dialog [data-handoff-action="replace"]');
    await page.waitForFunction(() => document.querySelector('#handoff-dialog [data-handoff-status]')?.textContent === 'Reminder saved.');
    const sent = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'change_marketing_handoff').args.input);
    assert.deepEqual(sent.edit.versions, { draftVersionId: 'dv1', mediaVersionIds: [] });
    assert.deepEqual(problems, []);
  });
});
