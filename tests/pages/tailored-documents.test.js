// The application documents of a saved job: versions and statuses shown, the reading kept
// to document markup, reviews that name the version shown, and refusals shown in place.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { focusNow, openWorkspace, pageFixture } from './harness.js';

let fixture;
let page;

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
});
after(async () => fixture.close());

// Mounts the cards with a stand-in bridge that answers from `answers` (name -> value, or
// {error}, or {hold: value} answered once released, or a list of those answered in turn,
// the last one again and again) and records every call.
async function mount(answers) {
  await page.evaluate(async (given) => {
    const { showTailoredDocumentCards } = await import(window.__tovikAssets['/src/updates/tailored-document-cards.js']);
    window.__documentCalls = [];
    window.__release = undefined;
    const call = async (name, args) => {
      window.__documentCalls.push({ name, args });
      const listed = given[name];
      const answer = Array.isArray(listed) ? (listed.length > 1 ? listed.shift() : listed[0]) : listed;
      if (answer && answer.error) throw new Error(answer.error);
      // A held answer comes once the test calls window.__release().
      if (answer && answer.hold) return new Promise((resolve) => { window.__release = () => resolve(answer.hold); });
      return answer ?? null;
    };
    document.body.innerHTML = '<main id="cards" style="padding:24px"></main>'
      + '<dialog id="candidate-facts-dialog" class="sheet career-library-sheet" aria-labelledby="candidate-facts-title"></dialog>'
      + '<p id="notice" hidden></p>';
    await showTailoredDocumentCards(document.getElementById('cards'), call, { workerId: 'w1', resultId: 'job1' });
  }, answers);
}

const resume = {
  id: 'tr1', status: 'review_required', versionNumber: 2, sourceRefs: ['entry:a:identity', 'entry:a:skill:0'],
  providerId: 'openai', modelId: 'gpt-test', selectionNotes: ['Reporting matches the posting'],
  renderedHtml: '<article class="tailored-resume-document" style="color:red"><header><h1>Ada Baker</h1><h2>Data analyst</h2></header>'
    + '<script>window.__ran = 1</script><section class="resume-entry"><h3>Analyst</h3><p class="resume-meta">Hillside Bank · 2021</p>'
    + '<small>job</small><ul><li>Grew sales 40%</li></ul></section></article>',
};

// The job documents view of a saved job holding `resume` (and `letter`).
const view = (documentRecord, { status = 'available', letter = null, profile = true } = {}) => ({
  hasCandidateProfile: profile, applicationStatus: status, resume: documentRecord, cover_letter: letter,
});
const approved = { ...resume, status: 'approved' };

describe('tailored document cards', () => {
  test('show the version, keep only document markup and review the version shown from the keyboard', async () => {
    await mount({ get_job_documents: [view(resume), view(approved)], review_tailored_resume: approved });
    const card = await page.$eval('[data-kind="resume"]', (element) => ({
      text: element.innerText,
      script: element.querySelector('script') !== null,
      style: element.querySelector('[style]') !== null,
    }));
    assert.match(card.text, /Version 2/);
    assert.match(card.text, /Awaiting review/);
    assert.equal(card.script, false);
    assert.equal(card.style, false);
    assert.match(await page.$eval('[data-kind="cover_letter"]', (element) => element.innerText), /Prepare cover letter/);

    await focusNow(page, '[data-kind="resume"] [data-document-action="approve"]');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('.job-documents-status').textContent === 'Version approved.');
    const calls = await page.evaluate(() => window.__documentCalls.filter((entry) => entry.name.startsWith('review')));
    assert.deepEqual(calls, [{ name: 'review_tailored_resume', args: { input: { id: 'tr1', versionNumber: 2, action: 'approve' } } }]);
    assert.match(await page.$eval('[data-kind="resume"]', (element) => element.innerText), /Approved/);
  });

  test('show a refused review in place and keep the version', async () => {
    const changed = 'This document has changed. Reopen the job to review its current version.';
    await mount({ get_job_documents: view(resume), review_tailored_resume: { error: changed } });
    await page.click('[data-kind="resume"] [data-document-action="request_changes"]');
    await page.waitForFunction((text) => document.querySelector('.job-documents-status').textContent === text, {}, changed);
    assert.equal(await page.$eval('.job-documents-status', (element) => element.dataset.tone), 'error');
    assert.match(await page.$eval('[data-kind="resume"]', (element) => element.innerText), /Awaiting review/);
  });

  test('save a reviewed version as a Word file and refuse to copy one that changed', async () => {
    await mount({
      get_job_documents: view(approved),
      export_job_document: 'Resume Data analyst v2.docx',
      get_tailored_resume: { ...approved, versionNumber: 3 },
    });
    await page.click('[data-kind="resume"] [data-document-action="export"]');
    await page.waitForFunction(() => document.querySelector('.job-documents-status').textContent === 'Saved Resume Data analyst v2.docx to Downloads.');
    const exported = await page.evaluate(() => window.__documentCalls.find((entry) => entry.name === 'export_job_document').args);
    assert.deepEqual(exported, { document: { kind: 'resume', id: 'tr1', workerId: 'w1', resultId: 'job1', versionNumber: 2 } });
    await page.click('[data-kind="resume"] [data-document-action="copy"]');
    await page.waitForFunction(() => document.querySelector('.job-documents-status').textContent === 'This document changed. Reopen the job before copying.');
    // An unreviewed version offers neither.
    await mount({ get_job_documents: view(resume) });
    assert.equal(await page.$('[data-document-action="export"], [data-document-action="copy"]'), null);
  });

  test('hand a reviewed job to guided apply with the versions shown, then point to the queue', async () => {
    await mount({ get_job_documents: [view(approved), view(approved, { status: 'application_ready' })], prepare_reviewed_job: 'application_ready' });
    await page.click('[data-documents-guided]');
    await page.waitForFunction(() => document.querySelector('.job-documents-status').textContent === 'Application queue updated.');
    const sent = await page.evaluate(() => window.__documentCalls.find((entry) => entry.name === 'prepare_reviewed_job').args);
    assert.deepEqual(sent, { workerId: 'w1', resultId: 'job1', resume: { id: 'tr1', versionNumber: 2 }, coverLetter: null });
    assert.equal(await page.evaluate(() => document.activeElement?.hasAttribute('data-documents-queue')), true);
    assert.equal(await page.$('[data-documents-guided]'), null);
    // A cover letter awaiting review holds the job back; without a career profile no documents show.
    await mount({ get_job_documents: view(approved, { letter: { ...resume, id: 'cl1' } }) });
    assert.equal(await page.$('[data-documents-guided]'), null);
    await mount({ get_job_documents: view(null, { profile: false }) });
    assert.equal(await page.$eval('[data-documents-career]', (button) => button.textContent), 'Add career history');
    assert.equal(await page.$('[data-kind]'), null);
  });

  test('each state offers its actions and each action says what it did', async () => {
    const buttons = (kind) => page.$$eval(`[data-kind="${kind}"] button`, (list) => list.map((button) => button.textContent.trim()));
    const status = () => page.$eval('.job-documents-status', (element) => element.textContent);
    const states = [
      { name: 'not prepared', record: null, pill: null, actions: ['Prepare résumé'] },
      { name: 'awaiting review', record: resume, pill: 'Awaiting review', actions: ['Approve this version', 'Request changes', 'Rebuild'] },
      { name: 'changes requested', record: { ...resume, status: 'changes_requested' }, pill: 'Changes requested', actions: ['Approve this version', 'Rebuild'] },
      { name: 'ready', record: { ...resume, status: 'ready' }, pill: 'Ready', actions: ['Save Word file', 'Copy text', 'Rebuild'] },
      { name: 'approved', record: approved, pill: 'Approved', actions: ['Save Word file', 'Copy text', 'Rebuild'] },
    ];
    for (const state of states) {
      await mount({ get_job_documents: view(state.record) });
      assert.equal(await page.$eval('#job-documents-title', (element) => element.textContent), 'Application documents', state.name);
      assert.deepEqual(await buttons('resume'), state.actions, state.name);
      assert.deepEqual(await buttons('cover_letter'), ['Prepare cover letter'], state.name);
      if (state.pill) {
        assert.equal(await page.$eval('[data-kind="resume"] .status-pill', (element) => element.textContent), state.pill, state.name);
        assert.deepEqual(
          await page.$$eval('[data-kind="resume"] summary', (list) => list.map((summary) => summary.textContent)),
          ['Read résumé', 'How this version was prepared'],
          state.name,
        );
      }
    }

    // Each action, held while it works, then its notice.
    const actions = [
      { name: 'prepare', start: view(null), answers: { prepare_tailored_resume: { hold: resume } }, press: 'prepare', busy: 'Preparing…', notice: 'Document prepared.' },
      { name: 'request changes', start: view(resume), answers: { review_tailored_resume: { hold: { ...resume, status: 'changes_requested' } } }, press: 'request_changes', busy: 'Working…', notice: 'Changes requested.' },
      {
        name: 'approve into guided apply',
        start: [view(resume), view(approved, { status: 'application_ready' })],
        answers: { review_tailored_resume: { hold: approved } },
        press: 'approve',
        busy: 'Working…',
        notice: 'Version approved. This job is ready in Guided Apply.',
      },
      { name: 'copy', start: view(approved), answers: { get_tailored_resume: { hold: approved } }, press: 'copy', busy: 'Working…', notice: 'Document text copied.' },
    ];
    for (const action of actions) {
      await mount({ get_job_documents: action.start, ...action.answers });
      await page.evaluate(() => {
        Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (copied) => { window.__copied = copied; } } });
      });
      await page.click(`[data-kind="resume"] [data-document-action="${action.press}"]`);
      await page.waitForFunction(() => typeof window.__release === 'function');
      const busy = await page.$$eval('[data-kind="resume"] .job-document-actions :is(button, .muted)', (list) => list.map((element) => element.textContent.trim()));
      assert.ok(busy.includes(action.busy), `${action.name}: ${busy}`);
      await page.evaluate(() => window.__release());
      await page.waitForFunction((expected) => document.querySelector('.job-documents-status').textContent === expected, {}, action.notice);
      assert.equal(await status(), action.notice, action.name);
    }
    assert.match(await page.evaluate(() => window.__copied), /Ada Baker/);

    // A reviewed job offers guided apply; a queued one points to the queue.
    await mount({ get_job_documents: view(approved) });
    assert.equal(await page.$eval('[data-documents-guided]', (button) => button.textContent), 'Add to Guided Apply');
    await mount({ get_job_documents: view(approved, { status: 'applying' }) });
    assert.equal(await page.$eval('[data-documents-queue]', (button) => button.textContent), 'View application queue');
  });

  test('add career history connects a library, edits it over the sheet and then shows the documents', async () => {
    const library = {
      worker: { id: 'w1', status: 'active' },
      candidateProfile: { id: 'cp1', label: 'Career library', originalFilename: 'Entered manually' },
      candidateCareerEntries: [],
      candidateProfileFacts: [],
      candidateLibraryRevision: 'rev-1',
    };
    await mount({
      get_job_documents: [view(null, { profile: false }), view(null)],
      create_candidate_career_library: library,
      get_worker: library,
      save_candidate_library: library,
    });
    await focusNow(page, '[data-documents-career]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#candidate-facts-dialog[open]');
    const editor = await page.$eval('#candidate-facts-dialog', (dialog) => ({
      title: dialog.querySelector('#candidate-facts-title').textContent,
      empty: [...dialog.querySelectorAll('[data-career-empty] p')].map((p) => p.textContent),
      summaries: [...dialog.querySelectorAll('summary')].map((summary) => summary.textContent),
      buttons: [...dialog.querySelectorAll('button')].map((button) => button.textContent.trim()),
    }));
    assert.deepEqual(editor, {
      title: 'Career library',
      empty: ['Add your first piece of experience', 'Tovik only uses entries you approve here.'],
      summaries: ['Application information', 'Quick matching details'],
      buttons: ['+ Add experience', 'Cancel', 'Save career library'],
    });
    await page.click('[data-career-add]');
    assert.deepEqual(
      await page.$$eval('[data-career-entry] [data-career-field="entryType"] option', (list) => list.map((option) => option.textContent)),
      ['Work experience', 'Education', 'Project', 'Credential', 'Specialty', 'Other experience'],
    );
    await page.type('[data-career-entry] [data-career-field="title"]', 'Analyst');
    await page.click('[data-career-save]');
    await page.waitForSelector('#candidate-facts-dialog:not([open])');
    assert.equal(await page.$eval('#notice', (notice) => notice.textContent), 'Private career library saved.');
    await page.waitForSelector('[data-kind="resume"]');
    await page.waitForFunction(() => document.activeElement?.matches('[data-kind="resume"] [data-document-action="prepare"]'));
    const calls = await page.evaluate(() => window.__documentCalls.map((entry) => entry.name));
    assert.deepEqual(calls, ['get_job_documents', 'create_candidate_career_library', 'get_worker', 'save_candidate_library', 'get_job_documents']);
    const saved = await page.evaluate(() => window.__documentCalls.find((entry) => entry.name === 'save_candidate_library').args);
    assert.equal(saved.workerId, 'w1');
    assert.equal(saved.candidateProfileId, 'cp1');
    assert.equal(saved.revision, 'rev-1');
    assert.deepEqual(saved.entries.map((entry) => entry.title), ['Analyst']);

    // A refused connection is said in place and opens no editor.
    await mount({ get_job_documents: view(null, { profile: false }), create_candidate_career_library: { error: 'That task is no longer available' } });
    await page.click('[data-documents-career]');
    await page.waitForFunction(() => document.querySelector('.job-documents-status').textContent === 'That task is no longer available');
    assert.equal(await page.$('#candidate-facts-dialog[open]'), null);
    assert.equal(await page.evaluate(() => document.activeElement?.hasAttribute('data-documents-career')), true);
  });
});
