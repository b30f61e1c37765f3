// The application queue panel of a jobs task: twelve jobs a page, newest first, the
// filters and the search, paging from the keyboard, each job's state and documents, the
// way to its saved job, and the failures of a read shown in place with a retry.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { focusNow, openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

let fixture;

function store(sql) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], { input: `PRAGMA foreign_keys=ON;\n${sql}` });
}

const q = (value) => (value === null ? 'NULL' : `'${String(value).replaceAll("'", "''")}'`);

// Sixteen jobs, job 15 the newest. Jobs 3 and 4 are finished, so the default view holds 14.
const statusOf = { 3: 'submitted', 4: 'skipped', 6: 'needs_information', 7: 'failed', 9: 'application_ready' };

before(async () => {
  fixture = await pageFixture();
  const rows = [];
  for (let i = 0; i < 16; i += 1) {
    const metadata = { resultKind: 'job_match' };
    rows.push(`INSERT INTO worker_results (id, worker_id, worker_run_id, title, source_url, metadata_json, created_at)
      VALUES ('job${i}', 'jobs', 'run1', ${q(`Data analyst ${i}`)}, 'https://jobs.example.com/${i}', ${q(JSON.stringify(metadata))}, ${1000 + i});`);
    rows.push(`INSERT INTO job_application_queue (id, worker_id, worker_run_id, result_id, canonical_job_url, status, position,
        job_title, company, last_error, information_note, created_at, updated_at)
      VALUES ('q${i}', 'jobs', 'run1', 'job${i}', 'https://jobs.example.com/${i}', ${q(statusOf[i] ?? 'queued')}, ${i},
        ${q(`Data analyst ${i}`)}, ${q(i === 15 ? null : i === 14 ? 'Hillside bank' : 'Orchard Labs')},
        ${q(i === 7 ? 'The posting could not be read.' : null)}, ${q(i === 6 ? 'Ask about the start date' : null)}, ${1000 + i}, ${1000 + i});`);
  }
  store(`INSERT INTO workers (id, name, purpose, template_id, template_version, created_at, updated_at)
      VALUES ('jobs', 'Analyst roles', 'Find analyst jobs', 'job-application-assistant', 1, 1, 1);
    INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at)
      VALUES ('run1', 'jobs', 'completed', 1, 'manual', 'live', 1);
    ${rows.join('\n')}
    INSERT INTO job_application_batches (id, worker_id, originating_run_id, status, total_count, completed_count,
        current_queue_item_id, created_at, updated_at)
      VALUES ('batch1', 'jobs', 'run1', 'paused', 3, 1, 'q6', 1, 1);
    INSERT INTO job_application_batch_items (id, batch_id, queue_item_id, position, status, created_at, updated_at)
      VALUES ('item6', 'batch1', 'q6', 0, 'needs_information', 1, 1);`);
});
after(async () => fixture.close());

// Mounts the panel with the real bridge, or with `failures` page reads refused first.
async function queuePage({ failures = 0 } = {}) {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.evaluate(async (refusals) => {
    const { call } = await import(window.__tovikAssets['/src/bridge.js']);
    const { mountJobQueue } = await import(window.__tovikAssets['/src/jobs/job-queue.js']);
    const { openResultDetail } = await import(window.__tovikAssets['/src/updates/result-detail.js']);
    let left = refusals;
    const guarded = (command, args) => {
      if (command === 'job_application_queue_page' && left > 0) {
        left -= 1;
        return Promise.reject(new Error('database is locked'));
      }
      return call(command, args);
    };
    const container = document.createElement('div');
    container.id = 'queue-host';
    document.getElementById('page').append(container);
    const detail = { jobApplicationBatches: [{ id: 'batch1', status: 'paused', currentQueueItemId: 'q6' }], jobApplicationQueue: [] };
    mountJobQueue(guarded, container, { workerId: 'jobs', detail, onReview: (result, opener) => openResultDetail(call, result, { opener }) });
  }, failures);
  return { page, problems };
}

const titles = (page) => page.$$eval('#queue-host .job-queue-row .update-title', (list) => list.map((t) => t.textContent));
const rowText = (page, id, selector) => text(page, `[data-queue-row="${id}"] ${selector}`);

describe('application queue', () => {
  test('shows twelve waiting jobs a page, newest first, and pages from the keyboard', async () => {
    const { page, problems } = await queuePage();
    await page.waitForSelector('#queue-host .job-queue-row');
    const first = await titles(page);
    assert.equal(first.length, 12);
    assert.equal(first[0], 'Data analyst 15');
    assert.ok(!first.includes('Data analyst 3') && !first.includes('Data analyst 4'));
    assert.equal(await text(page, '[data-queue-page]'), 'Page 1');

    await focusNow(page, '[data-queue-next]');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('[data-queue-page]')?.textContent === 'Page 2');
    assert.deepEqual(await titles(page), ['Data analyst 1', 'Data analyst 0']);
    // The last page disables "Next page", so the focus moves to "Previous page".
    assert.equal(await page.evaluate(() => document.activeElement?.hasAttribute('data-queue-previous')), true);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('[data-queue-page]')?.textContent === 'Page 1');

    await page.click('[data-queue-scope="all"]');
    await page.waitForFunction(() => document.querySelector('[data-queue-scope="all"]')?.getAttribute('aria-pressed') === 'true');
    // The scope is marked at once; the paging row comes back when its first page has loaded.
    await page.waitForSelector('[data-queue-next]:not([disabled])');
    await page.click('[data-queue-next]');
    await page.waitForFunction(() => document.querySelector('[data-queue-page]')?.textContent === 'Page 2');
    assert.deepEqual(await titles(page), ['Data analyst 3', 'Data analyst 2', 'Data analyst 1', 'Data analyst 0']);
    assert.equal(await rowText(page, 'q3', '[data-queue-status]'), 'Submission reported by you');
    assert.deepEqual(problems, []);
  });

  test('each row tells the job, its employer, its state, its documents and what it waits for', async () => {
    const { page, problems } = await queuePage();
    await page.waitForSelector('[data-queue-row="q6"]');
    assert.equal(await rowText(page, 'q15', '[data-queue-employer]'), 'Employer not recorded');
    assert.equal(await rowText(page, 'q14', '[data-queue-employer]'), 'Hillside bank');
    assert.equal(await rowText(page, 'q6', '[data-queue-status]'), 'Needs information');
    assert.equal(await rowText(page, 'q6', '[data-queue-note]'), 'Ask about the start date');
    assert.equal(await rowText(page, 'q7', '[data-queue-status]'), 'Needs repair');
    assert.equal(await rowText(page, 'q7', '[data-queue-error]'), 'The posting could not be read.');
    assert.equal(await rowText(page, 'q9', '[data-queue-documents]'), 'Résumé not prepared · No cover letter');
    // Only the job waiting in its run's paused batch can be resumed.
    assert.deepEqual(await page.$$eval('[data-queue-resume]', (list) => list.map((b) => b.dataset.queueResume)), ['q6']);
    assert.equal(await text(page, '[data-queue-current]'), 'Currently applying to Data analyst 6');
    assert.equal(await text(page, '[data-queue-continue]'), 'Resume Guided Apply');
    assert.equal(await page.$eval('[data-queue-row="q6"] [data-run-id]', (b) => b.dataset.runId), 'run1');

    await page.click('[data-queue-review="q14"]');
    await page.waitForSelector('#update-detail-dialog[open]');
    assert.equal(await text(page, '#update-detail-title'), 'Data analyst 14');
    assert.deepEqual(problems, []);
  });

  test('the search keeps the field and its caret, and says when nothing matches', async () => {
    const { page, problems } = await queuePage();
    await page.waitForSelector('#queue-host .job-queue-row');
    await focusNow(page, '[data-queue-query]');
    await page.keyboard.type('  HILLSIDE ');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('#queue-host .job-queue-row').length === 1);
    assert.deepEqual(await titles(page), ['Data analyst 14']);
    assert.equal(await page.evaluate(() => document.activeElement?.hasAttribute('data-queue-query')), true);
    assert.equal(await page.evaluate(() => document.activeElement.selectionStart), '  HILLSIDE '.length);
    const sent = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'job_application_queue_page').at(-1).args);
    assert.equal(sent.query, 'HILLSIDE');

    await page.keyboard.type('x');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-queue-empty]');
    assert.equal(await text(page, '[data-queue-empty]'), 'No applications match this search.');
    assert.deepEqual(problems, []);
  });

  test('a failed read shows its sentence with "Try again"; a failed continue shows a notice', async () => {
    const { page, problems } = await queuePage({ failures: 1 });
    await page.waitForSelector('[data-queue-failure]');
    assert.equal(await text(page, '[data-queue-failure]'), 'database is locked');
    await page.click('[data-queue-retry]');
    await page.waitForSelector('#queue-host .job-queue-row');

    await page.click('[data-queue-resume="q6"]');
    await page.waitForFunction(() => document.querySelector('[data-queue-continue]')?.textContent === 'Resume Guided Apply');
    const sent = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'continue_guided_applications').at(-1).args);
    assert.deepEqual(sent, { workerId: 'jobs', queueItemId: 'q6' });
    assert.deepEqual(problems, []);
  });

  test('every state of a job and of its batch reads as the person is told', async () => {
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    const statuses = [
      ['queued', 'Waiting to read'],
      ['reading_posting', 'Reading the posting'],
      ['detail_ready', 'Ready for a résumé'],
      ['resume_ready', 'Résumé ready'],
      ['application_ready', 'Ready to apply'],
      ['applying', 'Application in progress'],
      ['submitted', 'Submission reported by you'],
      ['skipped', 'Skipped'],
      ['needs_information', 'Needs information'],
      ['failed', 'Needs repair'],
      // A job whose posting could not be read is held for attention by its run.
      ['needs_attention', 'Needs attention'],
    ];
    // One panel per batch state over a stand-in bridge whose one page holds a job in each state,
    // and one whose pages are empty.
    const shown = await page.evaluate(async (rows) => {
      const { mountJobQueue } = await import(window.__tovikAssets['/src/jobs/job-queue.js']);
      const items = rows.map(([status], i) => ({
        id: `s${i}`, jobTitle: `Job ${i}`, company: 'Globex', status, informationNote: null, lastError: null,
        tailoredResumeId: i % 2 ? 'tr' : null, tailoredCoverLetterId: i % 2 ? 'cl' : null, canResume: false, workerRunId: 'run1',
        createdAt: 1, position: i,
      }));
      const mount = async (batch, answer) => {
        const host = document.createElement('div');
        document.getElementById('page').append(host);
        const call = async (command) => (command === 'job_application_queue_page' ? answer : null);
        const detail = { jobApplicationBatches: batch ? [{ id: 'b1', status: batch, currentQueueItemId: null }] : [], jobApplicationQueue: [] };
        mountJobQueue(call, host, { workerId: 'jobs', detail, onReview: () => {} });
        await new Promise((resolve) => {
          const check = () => (host.querySelector('[data-queue-body][aria-busy="false"]') ? resolve() : setTimeout(check, 20));
          check();
        });
        return host;
      };
      const full = await mount('active', { items, nextCursor: null });
      const ready = await mount('ready', { items, nextCursor: null });
      const empty = await mount(null, { items: [], nextCursor: null });
      const read = (host, selector) => [...host.querySelectorAll(selector)].map((element) => element.textContent.trim());
      const emptyActive = read(empty, '[data-queue-empty]')[0];
      empty.querySelector('[data-queue-scope="all"]').click();
      for (let tries = 0; tries < 100 && read(empty, '[data-queue-empty]')[0] === emptyActive; tries += 1) {
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return {
        heading: read(full, '#job-queue-title')[0],
        search: full.querySelector('[data-queue-query]').getAttribute('placeholder'),
        scopes: read(full, '[data-queue-scope]'),
        statuses: read(full, '[data-queue-status]'),
        documents: read(full, '[data-queue-documents]').slice(0, 2),
        buttons: read(full.querySelector('[data-queue-row="s0"]'), 'button'),
        continueActive: read(full, '[data-queue-continue]')[0],
        continueReady: read(ready, '[data-queue-continue]')[0],
        emptyActive,
        emptyAll: read(empty, '[data-queue-empty]')[0],
      };
    }, statuses);
    assert.equal(shown.heading, 'Applications');
    assert.equal(shown.search, 'Find by job title or employer');
    assert.deepEqual(shown.scopes, ['Waiting and in progress', 'All applications']);
    assert.deepEqual(shown.statuses, statuses.map(([, wording]) => wording));
    assert.deepEqual(shown.documents, ['Résumé not prepared · No cover letter', 'Tailored résumé prepared · Cover letter prepared']);
    assert.deepEqual(shown.buttons, ['Review job', 'View run']);
    assert.equal(shown.continueActive, 'Continue applying');
    assert.equal(shown.continueReady, 'Start Guided Apply');
    assert.equal(shown.emptyActive, 'No applications are waiting or in progress.');
    assert.equal(shown.emptyAll, 'No applications in this view.');
    assert.deepEqual(problems, []);
  });

  test('the Task tab of a jobs task, and only of one, holds the queue', async () => {
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    const others = await page.evaluate(async () => {
      const { taskPanelsOf } = await import(window.__tovikAssets['/src/shell.js']);
      const panel = taskPanelsOf('task').find((entry) => entry.id === 'job-queue');
      const jobs = { id: 'jobs', templateId: 'job-application-assistant', templateVersion: 1 };
      const region = document.createElement('div');
      region.innerHTML = panel.render({ worker: jobs, jobApplicationQueue: [{ id: 'q1' }] });
      document.getElementById('page').append(region);
      return [
        panel.render({ worker: { id: 'plain', templateId: null, templateVersion: null }, jobApplicationQueue: [{ id: 'q1' }] }),
        panel.render({ worker: jobs, jobApplicationQueue: [], steps: [{ stepType: 'queue_job_matches', isEnabled: false }] }),
      ];
    });
    assert.deepEqual(others, ['', '']);
    await page.waitForSelector('[data-job-queue-host="jobs"] .job-queue-row');
    assert.deepEqual(problems, []);
  });
});
