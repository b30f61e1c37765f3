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
// {error}) and records every call.
async function mount(answers) {
  await page.evaluate(async (given) => {
    const { showTailoredDocumentCards } = await import(window.__tovikAssets['/src/updates/tailored-document-cards.js']);
    window.__documentCalls = [];
    const call = async (name, args) => {
      window.__documentCalls.push({ name, args });
      const answer = given[name];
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

describe('tailored document cards', () => {
  test('show the version, keep only document markup and review the version shown from the keyboard', async () => {
    await mount({ get_tailored_resume: resume, review_tailored_resume: { ...resume, status: 'approved' } });
    const card = await page.$eval('[data-kind="resume"]', (element) => ({
      text: element.innerText,
      script: element.querySelector('script') !== null,
      style: element.querySelector('[style]') !== null,
    }));
    assert.match(card.text, /Version 2/);
    assert.match(card.text, /Awaiting your review/);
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
    await mount({ get_tailored_resume: resume, review_tailored_resume: { error: changed } });
    await page.click('[data-kind="resume"] [data-document-action="request_changes"]');
    await page.waitForFunction((text) => document.querySelector('.job-documents-status').textContent === text, {}, changed);
    assert.equal(await page.$eval('.job-documents-status', (element) => element.dataset.tone), 'error');
    assert.match(await page.$eval('[data-kind="resume"]', (element) => element.innerText), /Awaiting your review/);
  });
});
