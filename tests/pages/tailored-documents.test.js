// The application documents of a saved job: versions and statuses shown, the reading kept
// to document markup, reviews that name the version shown, and refusals shown in place.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture } from './harness.js';

let fixture;
let page;

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
});
after(async () => fixture.close());

// Mounts the cards with a stand-in bridge that answers from `answers` (name -> value, or
// {error}, or a list of those answered in turn, the last one again and again) and records
// every call.
async function mount(answers) {
  await page.evaluate(async (given) => {
    const { showTailoredDocumentCards } = await import(window.__tovikAssets['/src/updates/tailored-document-cards.js']);
    window.__documentCalls = [];
    const call = async (name, args) => {
      window.__documentCalls.push({ name, args });
      const listed = given[name];
      const answer = Array.isArray(listed) ? (listed.length > 1 ? listed.shift() : listed[0]) : listed;
      if (answer && answer.error) throw new Error(answer.error);
      return answer ?? null;
    };
    document.body.innerHTML = '<main id="cards" style="padding:24px"></main>';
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

    await page.focus('[data-kind="resume"] [data-document-action="approve"]');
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
});
