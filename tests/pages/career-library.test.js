// The private career library of a job task against the real gate and dispatcher:
// connecting a library and filling it from the keyboard, a refused save that keeps the
// editor open, a library changed elsewhere, a task that lost its library, and the source
// résumé upload with its size refusal.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { clickNow, commandsCalled, focusNow, openWorkspace, pageFixture, text, waitForBoot } from './harness.js';
import { saveJobTask } from './job-tasks.js';

let fixture;

function sql(statement) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), statement]);
}

// A new job task that prepares résumés; answers its id.
const jobTask = (name) => saveJobTask(fixture.host, name);

async function taskPage(id) {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.evaluate(async (worker) => {
    const shell = await import(window.__tovikAssets['/src/shell.js']);
    await shell.navigate('worker', { id: worker, tab: 'task' });
  }, id);
  await page.waitForSelector('[data-task-actions]');
  // The page's later reads may draw the task again; the controls are used once they settle.
  await page.waitForNetworkIdle({ idleTime: 300 });
  return { page, problems };
}

const notice = (page, expected) =>
  page.waitForFunction((t) => document.getElementById('notice').textContent === t, {}, expected);

const focused = (page, selector) => page.waitForFunction((s) => document.activeElement?.matches(s), {}, selector);

async function detailOf(id) {
  const answer = await fixture.host.invoke('get_worker', { id });
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.ok;
}

before(async () => {
  fixture = await pageFixture({}, { watchRequests: true });
});
after(async () => fixture.close());

test('a job task connects a career library and fills it from the keyboard; a refused save keeps the editor', async () => {
  const id = await jobTask('Support applications');
  const { page, problems } = await taskPage(id);
  assert.equal(await text(page, '[data-task-actions] .btn-primary'), 'Connect career library');
  assert.equal(await text(page, '[data-career-library] .btn'), 'Add career history');

  await focusNow(page, '[data-career-library] [data-career-library-connect]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#candidate-facts-dialog[open]');
  assert.equal(await text(page, '[data-career-empty] .career-empty-title'), 'Add your first piece of experience');
  await focused(page, '[data-career-add]');

  // Two cards from the keyboard; removing the second gives the focus back to the first.
  await page.keyboard.press('Enter');
  await focused(page, '[data-career-entry]:nth-child(1) [data-career-field="entryType"]');
  await page.keyboard.press('Tab');
  await page.keyboard.type('Support lead');
  await page.type('[data-career-entry]:nth-child(1) [data-career-field="highlights"]', 'Cut response time by half\n\nLed a team of six');
  await page.type('[data-career-entry]:nth-child(1) [data-career-field="skills"]', 'Zendesk, SQL ,');
  await focusNow(page, '[data-career-add]');
  await page.keyboard.press('Enter');
  await focused(page, '[data-career-entry]:nth-child(2) [data-career-field="entryType"]');
  assert.equal(await text(page, '[data-career-entry]:nth-child(2) [data-career-legend]'), 'Experience 2');

  // The blank title of the second card is the program's refusal, shown in the dialog.
  await page.click('[data-career-save]');
  await page.waitForSelector('[data-career-error]:not([hidden])');
  assert.equal(await text(page, '[data-career-error]'), 'Give every career entry a title of 160 characters or fewer');
  assert.ok(await page.$('#candidate-facts-dialog[open]'));

  await focusNow(page, '[data-career-entry]:nth-child(2) [data-career-remove]');
  await page.keyboard.press('Enter');
  await focused(page, '[data-career-entry]:nth-child(1) [data-career-remove]');
  assert.equal((await page.$$('[data-career-entry]')).length, 1);

  await page.click('details.career-facts:nth-of-type(1) > summary');
  await page.type('[data-career-field="fact:full_name"]', '  Ada Lane ');
  await page.click('details.career-facts:nth-of-type(2) > summary');
  await page.type('[data-career-field="facts:role"]', 'Support lead, Success manager');
  await page.click('[data-career-save]');
  await notice(page, 'Career library saved. You can review the task before activating it.');
  await page.waitForSelector('#candidate-facts-dialog:not([open])');
  await focused(page, '[data-career-library-edit]');
  assert.deepEqual(await page.$$eval('.career-library-entries li', (items) => items.map((item) => item.textContent)), ['Support lead']);
  assert.equal(await text(page, '.career-library-source .section-note'), 'Entered manually · saved only on this device');
  assert.equal(await text(page, '[data-career-resume-choose]'), 'Add source résumé');
  assert.equal(await text(page, '[data-task-actions] .btn-primary'), 'Activate task');

  const detail = await detailOf(id);
  const [entry] = detail.candidateCareerEntries;
  assert.deepEqual([entry.entryType, entry.title, entry.highlights, entry.skills], ['work', 'Support lead', ['Cut response time by half', 'Led a team of six'], ['Zendesk', 'SQL']]);
  assert.ok(entry.id);
  assert.deepEqual(
    detail.candidateProfileFacts.map((fact) => [fact.factType, fact.value]),
    [['role', 'Success manager'], ['role', 'Support lead'], ['full_name', 'Ada Lane']],
  );
  const save = (await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'save_candidate_library')?.args));
  assert.equal(save.entries[0].id, null, 'a card added in the editor is sent as a new entry');
  assert.deepEqual(problems, []);
  await page.close();
});

test('an entry keeps its id, a library changed elsewhere is refused, and a task that lost its library opens no editor', async () => {
  const id = await jobTask('Analyst applications');
  assert.ok((await fixture.host.invoke('create_candidate_career_library', { workerId: id })).ok);
  const before = await detailOf(id);
  const kept = await fixture.host.invoke('save_candidate_library', {
    workerId: id,
    candidateProfileId: before.candidateProfile.id,
    revision: before.candidateLibraryRevision,
    entries: [{ id: null, entryType: 'education', title: 'BSc Statistics', highlights: [], skills: [] }],
    facts: [{ factType: 'full_name', value: 'Ada Lane' }],
  });
  assert.ok(kept.ok, JSON.stringify(kept));
  const entryId = kept.ok.candidateCareerEntries[0].id;

  const { page, problems } = await taskPage(id);
  await page.click('[data-career-library] [data-career-library-edit]');
  await focused(page, '[data-career-field="title"]');
  assert.equal(await page.$eval('[data-career-field="entryType"]', (select) => select.value), 'education');
  assert.equal(await page.$eval('[data-career-field="fact:full_name"]', (input) => input.value), 'Ada Lane');

  // Saved elsewhere while the editor is open.
  const current = await detailOf(id);
  assert.ok((await fixture.host.invoke('save_candidate_library', {
    workerId: id,
    candidateProfileId: current.candidateProfile.id,
    revision: current.candidateLibraryRevision,
    entries: current.candidateCareerEntries.map((e) => ({ ...e, summary: 'Elsewhere' })),
    facts: [{ factType: 'full_name', value: 'Ada Lane' }],
  })).ok);
  await page.click('[data-career-save]');
  await page.waitForSelector('[data-career-error]:not([hidden])');
  assert.equal(await text(page, '[data-career-error]'), 'This career profile was updated elsewhere. Reopen the editor to review those changes.');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#candidate-facts-dialog:not([open])');

  // Reopened, the same entry is sent with its id and the task is saved.
  await page.click('[data-career-library] [data-career-library-edit]');
  await focused(page, '[data-career-field="title"]');
  await page.type('[data-career-field="organization"]', 'State University');
  await page.click('[data-career-save]');
  await notice(page, 'Career library saved. You can review the task before activating it.');
  const [entry] = (await detailOf(id)).candidateCareerEntries;
  assert.deepEqual([entry.id, entry.organization, entry.summary], [entryId, 'State University', 'Elsewhere']);

  sql(`DELETE FROM worker_candidate_profiles WHERE worker_id='${id}'`);
  // The page draws the task again once it has read it back after the save.
  await clickNow(page, '[data-career-library] [data-career-library-edit]');
  await notice(page, 'Connect a career library to this task before editing it.');
  assert.equal(await page.$('#candidate-facts-dialog[open]'), null);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a source résumé is uploaded, bound to the task and shown with the library it had; one over 15 MB is refused before it is sent', async () => {
  const id = await jobTask('Résumé applications');
  assert.ok((await fixture.host.invoke('create_candidate_career_library', { workerId: id })).ok);
  // The library the person approved before choosing a source file.
  const library = await detailOf(id);
  const kept = await fixture.host.invoke('save_candidate_library', {
    workerId: id,
    candidateProfileId: library.candidateProfile.id,
    revision: library.candidateLibraryRevision,
    entries: [{ id: null, entryType: 'work', title: 'Support lead', organization: 'Northwind', highlights: ['Cut response time by half'], skills: ['SQL'] }],
    facts: [{ factType: 'full_name', value: 'Ada Lane' }, { factType: 'role', value: 'Support lead' }],
  });
  assert.ok(kept.ok, JSON.stringify(kept));
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-resume-'));
  const large = path.join(folder, 'large.pdf');
  fs.writeFileSync(large, '%PDF-1.4\n');
  fs.truncateSync(large, 15 * 1024 * 1024 + 1);
  const resume = path.join(folder, 'ada-lane.txt');
  fs.writeFileSync(resume, 'Ada Lane\nSupport lead at Northwind, 2019 to 2024.\n');
  try {
    const { page, problems } = await taskPage(id);
    await page.waitForSelector('[data-career-resume-choose]');
    const readyAction = await text(page, '[data-task-actions] .btn-primary');

    // The button opens the file chooser from the keyboard.
    const choose = async (file) => {
      // Asked for first, so that the chooser is caught from its first opening.
      const chooser = page.waitForFileChooser();
      await focusNow(page, '[data-career-resume-choose]');
      await page.keyboard.press('Enter');
      await (await chooser).accept([file]);
    };
    await choose(large);
    await notice(page, 'Choose a résumé smaller than 15 MB.');
    assert.ok(!(await commandsCalled(page)).includes('import_candidate_profile'));

    await choose(resume);
    await notice(page, 'Résumé saved privately on this device.');
    await page.waitForFunction(() => document.querySelector('[data-career-resume-choose]')?.textContent === 'Replace source résumé');
    assert.equal(await text(page, '.career-library-source'), 'ada-lane ada-lane.txt · saved only on this device');
    assert.deepEqual(await page.$$eval('.career-library-entries li', (items) => items.map((item) => item.textContent)), ['Support lead']);
    assert.equal(await text(page, '[data-task-actions] .btn-primary'), readyAction);
    const called = (await commandsCalled(page)).filter((cmd) => cmd.includes('candidate'));
    assert.deepEqual(called, ['import_candidate_profile', 'list_candidate_profiles', 'bind_worker_candidate_profile']);
    const after = await detailOf(id);
    assert.equal(after.candidateProfile.originalFilename, 'ada-lane.txt');
    assert.deepEqual(after.candidateProfileFacts.map((fact) => [fact.factType, fact.value]), [['role', 'Support lead'], ['full_name', 'Ada Lane']]);
    assert.deepEqual(after.readiness, kept.ok.readiness);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test('a draft job task offers “Activate task” only with an enabled résumé or cover-letter step', async () => {
  const board = [
    { stepType: 'open_page', label: 'Open the board', configJson: '{"url":"https://example.com/jobs"}' },
    { stepType: 'extract_links', label: 'Collect postings', configJson: '{"selector":"a.job"}' },
    { stepType: 'save_result', label: 'Save postings', configJson: '{"title":"Jobs"}' },
  ];
  const letters = { stepType: 'prepare_tailored_cover_letters', label: 'Prepare cover letters', configJson: '{"approvalPolicy":"ask_first","onFailure":"pause"}' };
  const rows = [
    { name: 'postings only', steps: board, action: 'Do this now' },
    { name: 'cover letters switched off', steps: [...board, { ...letters, isEnabled: false }], action: 'Do this now' },
  ];
  for (const row of rows) {
    const saved = await fixture.host.invoke('save_worker', {
      input: { name: `Jobs · ${row.name}`, purpose: 'Collects support roles', scheduleType: 'manual', templateId: 'job-application-assistant', templateVersion: 1, steps: row.steps },
    });
    assert.ok(saved.ok, JSON.stringify(saved));
    assert.equal(saved.ok.worker.status, 'draft');
    const { page, problems } = await taskPage(saved.ok.worker.id);
    assert.equal(await text(page, '[data-task-actions] .btn-primary'), row.action, row.name);
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('a task that is not a job task has no career library panel', async () => {
  const saved = await fixture.host.invoke('save_worker', {
    input: { name: 'Watch a page', purpose: 'Checks a page', scheduleType: 'manual',
             steps: [{ stepType: 'open_page', label: 'Open', configJson: '{"url":"https://example.com/"}' }] },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  const { page } = await taskPage(saved.ok.worker.id);
  await page.waitForSelector('.tab-panel');
  assert.equal(await page.$('[data-career-library]'), null);
  await page.close();
});
