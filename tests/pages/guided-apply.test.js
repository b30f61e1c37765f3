// The guided-apply panel of a task's browser controls against the real gate and
// dispatcher: the current job with its details to copy, a detail that changed since it
// was shown, the outcome buttons from the keyboard, and a refused outcome.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { focusNow, openBrowserControls, pageFixture, picture, text } from './harness.js';

const profile = 'profile-jobs';
let fixture;
let worker;

function sql(statement) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), statement]);
}

before(async () => {
  fixture = await pageFixture({}, { watchRequests: true });
  const saved = await fixture.host.invoke('save_browser_profile', {
    input: { id: profile, name: 'Jobs', siteName: 'Boards', startUrl: 'https://jobs.example.com/' },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  assert.ok((await fixture.host.invoke('open_browser_profile', { id: profile })).ok);
  const task = await fixture.host.invoke('save_worker', {
    input: { name: 'Job finder', purpose: 'Finds analyst jobs', scheduleType: 'manual',
             steps: [{ stepType: 'open_page', label: 'Open jobs', configJson: '{"url":"https://jobs.example.com/"}' }] },
  });
  assert.ok(task.ok, JSON.stringify(task));
  worker = task.ok.worker.id;
  sql(`UPDATE workers SET browser_profile_id='${profile}' WHERE id='${worker}';
    INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, created_at) VALUES ('r1', '${worker}', 'completed', 1, 'manual', 1);
    INSERT INTO candidate_profiles (id, label, original_filename, mime_type, stored_path, content_hash, byte_size, status, created_at, updated_at)
      VALUES ('cp', 'Me', 'cv.pdf', 'application/pdf', 'x', 'h', 1, 'approved', 1, 1);
    INSERT INTO worker_candidate_profiles VALUES ('${worker}', 'cp', 1, 1, 1);
    INSERT INTO candidate_profile_facts (id, candidate_profile_id, fact_type, value, approved, created_at, updated_at) VALUES
      ('f1', 'cp', 'full_name', 'Ada Lane', 1, 1, 1), ('f2', 'cp', 'email', 'ada@example.com', 1, 1, 1),
      ('f3', 'cp', 'visa_note', 'No visa needed', 1, 1, 1), ('f4', 'cp', 'skill', 'SQL', 1, 1, 1);
    INSERT INTO job_application_batches (id, worker_id, originating_run_id, status, total_count, completed_count, created_at, updated_at)
      VALUES ('b1', '${worker}', 'r1', 'active', 2, 0, 1, 1);`);
  for (const [n, title] of [[1, 'Data Analyst'], [2, 'Reporting Analyst']]) {
    sql(`INSERT INTO worker_results (id, worker_id, worker_run_id, title, created_at) VALUES ('res${n}', '${worker}', 'r1', '${title}', 1);
      INSERT INTO tailored_resumes (id, worker_id, worker_run_id, result_id, candidate_profile_id, job_title, selected_entry_ids_json,
        selection_notes_json, rendered_html, created_at, updated_at) VALUES ('cv${n}', '${worker}', 'r1', 'res${n}', 'cp', '${title}', '[]', '[]',
        '<h1>Ada Lane</h1><p>Analyst with SQL.</p>', 1, 1);
      INSERT INTO job_application_queue (id, worker_id, worker_run_id, result_id, canonical_job_url, status, position, job_title, company,
        tailored_resume_id, created_at, updated_at) VALUES ('q${n}', '${worker}', 'r1', 'res${n}', 'https://jobs.example.com/${n}',
        '${n === 1 ? 'applying' : 'application_ready'}', ${n}, '${title}', 'Northwind', 'cv${n}', 1, 1);
      INSERT INTO job_application_attempts (id, queue_item_id, worker_run_id, tailored_resume_id, status, approved_profile_snapshot_json,
        created_at, updated_at) VALUES ('a${n}', 'q${n}', 'r1', 'cv${n}', 'ready_for_guided_apply', '{"candidateProfileId":"cp"}', 1, 1);
      INSERT INTO job_application_batch_items (id, batch_id, queue_item_id, position, status, created_at, updated_at)
        VALUES ('i${n}', 'b1', 'q${n}', ${n}, '${n === 1 ? 'applying' : 'ready'}', 1, 1);`);
  }
  sql("UPDATE job_application_batches SET current_queue_item_id='q1'");
});
after(async () => fixture.close());

test('the panel shows the current job, copies its details and records outcomes from the keyboard', async () => {
  const { page, problems } = await openBrowserControls(fixture.browser, fixture.host, {
    profile,
    worker,
    beforeLoad: (p) => p.evaluateOnNewDocument(() => {
      window.__copied = [];
      Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (value) => window.__copied.push(value) } });
    }),
  });
  await page.waitForSelector('#guided-apply:not([hidden]) .guided-fact');
  assert.equal(await text(page, '.guided-title'), 'Data Analyst');
  assert.equal(await text(page, '.guided-progress'), '0 of 2 finished · You review and submit');
  const labels = await page.$$eval('.guided-fact-label', (nodes) => nodes.map((node) => node.textContent));
  assert.deepEqual(labels, ['Full name', 'Email'], 'only application details, by value');
  const buttons = await page.$$eval('#guided-apply button', (nodes) => nodes.filter((b) => !b.closest('[hidden]') && !b.hidden && !b.classList.contains('guided-copy')).map((b) => [b.id, b.textContent]));
  assert.deepEqual(buttons, [
    ['guided-resume', 'Copy tailored résumé'],
    ['guided-submitted', 'I submitted it'],
    ['guided-skip', 'Skip'],
    ['guided-missing', 'I need information'],
    ['guided-pause', 'Stop for now'],
  ], 'no cover letter to copy, and the note form stays hidden');
  assert.equal(await page.$eval('#guided-missing', (b) => b.getAttribute('aria-expanded')), 'false');
  assert.equal(await page.$eval('#guided-reminder', (line) => line.hidden), true, 'no reminder before a note is saved');

  // A copy button works from the keyboard; the résumé is copied as plain text.
  await focusNow(page, '[data-guided-copy="fact"][data-index="1"]');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__copied.length === 1);
  await page.click('[data-guided-copy="resume"]');
  await page.waitForFunction(() => window.__copied.length === 2);
  assert.deepEqual(await page.evaluate(() => window.__copied), ['ada@example.com', 'Ada Lane\n\nAnalyst with SQL.']);

  // A detail that changed after it was shown is redrawn for review, not copied.
  sql("UPDATE candidate_profile_facts SET value='ada.lane@example.com' WHERE id='f2'");
  await page.click('[data-guided-copy="fact"][data-index="1"]');
  await page.waitForFunction(() => document.querySelector('.guided-message')?.textContent.includes('changed'));
  assert.equal(await text(page, '.guided-message'), 'This application information changed. Review it before copying.');
  assert.equal(await page.evaluate(() => window.__copied.length), 2);
  assert.ok((await page.$$eval('.guided-fact-value', (nodes) => nodes.map((n) => n.textContent))).includes('ada.lane@example.com'));

  // "I submitted it" records the outcome and moves to the next job.
  await focusNow(page, '[data-guided-outcome="submitted"]');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.guided-title')?.textContent === 'Reporting Analyst');
  const update = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'update_guided_application'));
  assert.deepEqual(update.args, { input: { workerId: worker, queueItemId: 'q1', action: 'submitted' } });
  assert.equal(await text(page, '.guided-progress'), '1 of 2 finished · You review and submit');

  // An outcome for a job that is no longer current is refused and the panel is redrawn.
  sql("UPDATE job_application_batches SET status='paused'");
  // The panel is drawn again when the reads that follow an outcome answer; the note is
  // typed once they have, so that no late redraw clears it.
  await page.waitForNetworkIdle({ idleTime: 300 });
  // "I need information" opens the note form from the keyboard; Cancel folds it back and
  // gives the focus to the button again.
  await focusNow(page, '#guided-missing');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#guided-note-form:not([hidden])');
  assert.equal(await page.$eval('#guided-missing', (b) => b.getAttribute('aria-expanded')), 'true');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'guided-note');
  const form = await page.$eval('#guided-note-form', (f) => ({
    label: f.querySelector('label').textContent.replace(/\s+/g, ' ').trim(),
    placeholder: f.querySelector('#guided-note').placeholder,
    rows: f.querySelector('#guided-note').rows,
    limit: f.querySelector('#guided-note').maxLength,
    line: f.querySelector('p').textContent,
    buttons: [...f.querySelectorAll('button')].map((b) => b.textContent),
  }));
  assert.deepEqual(form, {
    label: 'What do you need to check? (optional)',
    placeholder: 'For example, confirm the interview dates.',
    rows: 3,
    limit: 500,
    line: 'Saved with this job on this device.',
    buttons: ['Pause application', 'Cancel'],
  });
  await picture(page, 'guided-apply-note-form');
  await page.type('#guided-note', 'Need a portfolio link');
  await page.click('#guided-note-cancel');
  await page.waitForSelector('#guided-note-form[hidden]');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'guided-missing');
  assert.ok(!(await page.evaluate(() => window.__tovikTest.calls.some((c) => c.cmd === 'update_guided_application' && c.args.input.action === 'needs_information'))));
  await page.click('#guided-missing');
  await page.waitForSelector('#guided-note-form:not([hidden])');
  assert.equal(await page.$eval('#guided-note', (area) => area.value), 'Need a portfolio link', 'the typed note stays while the form is open for this job');
  await page.click('#guided-note-form [type="submit"]');
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes('no longer current'));
  const refused = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'update_guided_application').at(-1).args);
  assert.equal(refused.input.informationNote, 'Need a portfolio link');
  await page.waitForSelector('#guided-apply[hidden]');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a job paused for information shows the saved note as its reminder and in the hidden form', async () => {
  sql(`UPDATE job_application_batches SET status='active', current_queue_item_id='q2';
    UPDATE job_application_queue SET information_note='Ask about the <start> date' WHERE id='q2'`);
  const { page, problems } = await openBrowserControls(fixture.browser, fixture.host, { profile, worker });
  await page.waitForSelector('#guided-apply:not([hidden]) #guided-reminder:not([hidden])');
  assert.equal(await text(page, '#guided-reminder'), 'Your reminder · Ask about the <start> date');
  assert.equal(await page.$eval('#guided-note-form', (f) => f.hidden), true);
  assert.equal(await page.$eval('#guided-note', (area) => area.value), 'Ask about the <start> date');
  assert.deepEqual(problems, []);
  await page.close();
});
