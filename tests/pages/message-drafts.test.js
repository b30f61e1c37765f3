// A seller message draft's versions on the task page and in the feed's sheet: editing,
// revising and regenerating through a stand-in OpenAI provider on the loopback interface,
// the version history with each version's check findings, and the word comparison of two
// versions; keyboard use and the refusals of each dialog.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { clickNow, focusNow, openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

let provider;
let reply = 'Hi Sam, is the Trek bike still available?';
let fixture;
let worker;

function store(sql) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], {
    input: `PRAGMA foreign_keys=ON;\n${sql}`,
  }).toString().trim();
}

function envelope(body) {
  return {
    message_body: body, subject: null, intent: 'initial_inquiry', used_source_ids: [], claim_annotations: [],
    missing_information: [], requires_review: true, validation_notes: [], suggested_questions: [],
    generation_summary: 'Rewritten.',
  };
}

before(async () => {
  provider = http.createServer((request, response) => {
    request.resume();
    request.on('end', () => {
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end(JSON.stringify({
        id: 'resp_1',
        output: [{ type: 'message', content: [{ type: 'output_text', text: JSON.stringify(envelope(reply)) }] }],
        usage: { input_tokens: 100, output_tokens: 20, cost_usd: 0.0001 },
      }));
    });
  });
  await new Promise((resolve) => provider.listen(0, '127.0.0.1', resolve));
  fixture = await pageFixture({ providerOrigin: `http://127.0.0.1:${provider.address().port}` });
  const saved = await fixture.host.invoke('save_worker', {
    input: {
      name: 'Bike Deals', purpose: 'Bikes', scheduleType: 'manual',
      steps: [{ stepType: 'create_items', label: 'Make items', configJson: '{"items":[{"title":"A"}]}' }],
    },
  });
  worker = saved.ok.worker.id;
  const key = await fixture.host.invoke('save_openai_provider_configuration', { input: { apiKey: 'sk-drafts-page' } });
  assert.ok(!Object.hasOwn(key, 'error'), JSON.stringify(key));
  store(`UPDATE ai_provider_configurations SET status='ready';
    INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) VALUES
      ('run-1', '${worker}', 'completed', 1, 'manual', 'live', 1);
    INSERT INTO worker_results (id, worker_id, worker_run_id, title, content, source_url, metadata_json, created_at)
      VALUES ('bike', '${worker}', 'run-1', 'Trek bike', 'Blue Trek bike, 54 cm frame', 'https://market.example/item/1',
        '{}', ${Date.now() - 60000});`);
});
after(async () => {
  await fixture?.close();
  provider?.close();
});

// A fresh draft of the saved listing with one accepted version.
async function freshDraft() {
  store("DELETE FROM message_drafts;");
  const made = await fixture.host.invoke('create_deterministic_message_draft', {
    input: {
      draft: { workerId: worker, resultId: 'bike', intent: 'initial_inquiry', channel: 'Marketplace', recipientDisplayName: 'Sam' },
      strategy: 'fixed_message',
      message: 'Hi Sam, is the Trek bike still available?',
    },
  });
  assert.ok(made.ok, JSON.stringify(made));
  return made.ok;
}

async function taskPage() {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.evaluate(async (id) => {
    const shell = await import(window.__tovikAssets['/src/shell.js']);
    await shell.navigate('worker', { id, tab: 'task' });
  }, worker);
  await page.waitForSelector('.message-draft');
  return { page, problems };
}

const notice = (page, expected) =>
  page.waitForFunction((t) => document.getElementById('notice').textContent === t, {}, expected);

async function typeInto(page, selector, value) {
  await page.$eval(selector, (field) => {
    field.value = '';
  });
  await page.type(selector, value);
}

describe('seller message draft versions', () => {
  test('the card offers every action and the editor saves a new version', async () => {
    const draft = await freshDraft();
    const { page, problems } = await taskPage();
    const card = `[data-message-draft="${draft.id}"]`;
    const buttons = await page.$$eval(`${card} .section-actions button`, (list) => list.map((b) => b.textContent.trim()));
    assert.deepEqual(buttons, ['Review and copy', 'Edit', 'Regenerate', 'Dismiss', 'Revise with Tovik']);
    assert.equal(await text(page, `${card} [data-draft-grounding]`), 'Grounded · review required');

    // Keyboard: the editor opens on Enter, starts in the message field, and Escape gives
    // focus back to "Edit".
    await focusNow(page, `${card} [data-draft-edit]`);
    await page.keyboard.press('Enter');
    await page.waitForSelector('#message-draft-editor[open]');
    await page.waitForFunction(() => document.activeElement?.matches('#message-draft-editor [data-draft-text]'));
    assert.equal(await text(page, '#message-draft-editor-title'), 'Edit message');
    assert.equal(await page.$eval('#message-draft-editor [data-draft-text]', (f) => f.maxLength), 5000);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('#message-draft-editor[open]'));
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.draftEdit), draft.id);

    // A blank message is refused in the dialog; nothing is called.
    await page.click(`${card} [data-draft-edit]`);
    await page.waitForSelector('#message-draft-editor[open]');
    await typeInto(page, '#message-draft-editor [data-draft-text]', '   ');
    await page.click('#message-draft-editor [data-draft-submit]');
    await page.waitForSelector('#message-draft-editor [data-draft-form-error]:not([hidden])');
    assert.equal(await text(page, '#message-draft-editor [data-draft-form-error]'), 'The message cannot be empty');
    assert.equal(await page.evaluate(() => window.__tovikTest.calls.some((c) => c.cmd === 'edit_message_draft')), false);

    await typeInto(page, '#message-draft-editor [data-draft-text]', 'Hello Sam, is the Trek bike still for sale?');
    await page.click('#message-draft-editor [data-draft-submit]');
    await notice(page, 'Your edit was saved as a new version.');
    const call = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'edit_message_draft').args);
    assert.deepEqual(call, { input: { draftId: draft.id, messageBody: 'Hello Sam, is the Trek bike still for sale?', subject: null } });
    await page.waitForFunction((c) => document.querySelector(`${c} [data-draft-versions] summary`)?.textContent === '2 saved versions', {}, card);
    assert.equal(await text(page, `${card} [data-draft-body]`), 'Hello Sam, is the Trek bike still for sale?');
    assert.deepEqual(problems, []);
  });

  test('a run that prepared a draft counts it with its saved results', async () => {
    await freshDraft();
    store("UPDATE message_drafts SET worker_run_id='run-1';");
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.evaluate(async (id) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id, tab: 'runs', runId: 'run-1' }), worker);
    await page.waitForSelector('[data-run-detail="run-1"] [data-run-facts]');
    const facts = await page.$$eval('[data-run-facts] li', (all) => all.map((fact) => fact.textContent));
    assert.deepEqual(facts, ['Steps reached 0', 'Saved results & drafts 2']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an edit that breaks the checks stays in the history with its findings', async () => {
    const draft = await freshDraft();
    const { page, problems } = await taskPage();
    const card = `[data-message-draft="${draft.id}"]`;
    await page.click(`${card} [data-draft-edit]`);
    await page.waitForSelector('#message-draft-editor[open]');
    await typeInto(page, '#message-draft-editor [data-draft-text]', 'Hi Sam, I will buy it today.');
    await page.click('#message-draft-editor [data-draft-submit]');
    await notice(page, 'Tovik could not apply that change safely. Your last approved version is still active.');
    await page.waitForSelector(`${card} [data-draft-findings]`);
    // The current text is still the approved one and can still be copied.
    assert.equal(await text(page, `${card} [data-draft-body]`), 'Hi Sam, is the Trek bike still available?');
    assert.equal(await page.$eval(`${card} [data-draft-review]`, (b) => b.disabled), false);
    const lines = await page.$$eval(`${card} [data-draft-version]`, (list) => list.map((li) => li.textContent.replace(/\s+/g, ' ').trim()));
    assert.match(lines[0], /^Version 2 · manual edit .* · Unsupported claim detected/);
    assert.match(lines[1], /^Version 1 · fixed message · current/);
    assert.ok((await text(page, `${card} [data-draft-findings]`)).length > 0);
    assert.deepEqual(problems, []);
  });

  test('revising asks for an instruction, and regenerating adds a version', async () => {
    const draft = await freshDraft();
    const { page, problems } = await taskPage();
    const card = `[data-message-draft="${draft.id}"]`;
    await page.click(`${card} [data-draft-revise]`);
    await page.waitForSelector('#message-draft-revise[open]');
    assert.equal(await text(page, '#message-draft-revise-title'), 'Revise with Tovik');
    assert.equal(await page.$eval('#message-draft-revise [data-draft-text]', (f) => f.maxLength), 240);
    await page.click('#message-draft-revise [data-draft-submit]');
    await page.waitForSelector('#message-draft-revise [data-draft-form-error]:not([hidden])');
    assert.equal(await text(page, '#message-draft-revise [data-draft-form-error]'), 'Describe the change you want.');

    reply = 'Hi Sam, is the Trek bike still available? Thanks.';
    await page.type('#message-draft-revise [data-draft-text]', 'Say thanks');
    await page.keyboard.press('Enter');
    await notice(page, 'Revision ready for review.');
    const revise = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'revise_message_draft').args);
    assert.deepEqual(revise, { id: draft.id, instruction: 'Say thanks', providerKind: null, fixtureId: null });
    await page.waitForFunction((c) => document.querySelector(`${c} [data-draft-body]`)?.textContent.includes('Thanks.'), {}, card);

    // A revision whose text breaks the checks leaves the approved version active.
    await page.click(`${card} [data-draft-revise]`);
    await page.waitForSelector('#message-draft-revise[open]');
    reply = 'Hi Sam, I will buy it today.';
    await page.type('#message-draft-revise [data-draft-text]', 'Promise to buy');
    await page.click('#message-draft-revise [data-draft-submit]');
    await notice(page, 'Tovik could not apply that change safely. Your last approved version is still active.');

    reply = 'Hello Sam, is the Trek bike still for sale?';
    await clickNow(page, `${card} [data-draft-regenerate]`);
    await notice(page, 'A new draft version is ready.');
    const regenerate = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'revise_message_draft').at(-1).args);
    assert.equal(regenerate.instruction, null);
    await page.waitForFunction((c) => document.querySelector(`${c} [data-draft-versions] summary`)?.textContent === '4 saved versions', {}, card);
    assert.deepEqual(problems, []);
  });

  test('a failing revision shows the failure in the dialog', async () => {
    const draft = await freshDraft();
    const { page, problems } = await taskPage();
    store(`UPDATE message_drafts SET dismissed=1 WHERE id='${draft.id}'`);
    await page.click(`[data-message-draft="${draft.id}"] [data-draft-revise]`);
    await page.waitForSelector('#message-draft-revise[open]');
    await page.type('#message-draft-revise [data-draft-text]', 'Shorter');
    await page.click('#message-draft-revise [data-draft-submit]');
    await page.waitForSelector('#message-draft-revise [data-draft-form-error]:not([hidden])');
    assert.equal(await text(page, '#message-draft-revise [data-draft-form-error]'), 'Restore the dismissed draft before revising it');
    assert.ok(await page.$('#message-draft-revise[open]'));
    await page.keyboard.press('Escape');
    await page.waitForFunction((id) => document.activeElement?.dataset.draftRevise === id, {}, draft.id);
    assert.deepEqual(problems, []);
  });

  test('two versions are compared word by word', async () => {
    const draft = await freshDraft();
    await fixture.host.invoke('edit_message_draft', {
      input: { draftId: draft.id, messageBody: 'Hi Sam, is the blue Trek bike still available?', subject: null },
    });
    const { page, problems } = await taskPage();
    const card = `[data-message-draft="${draft.id}"]`;
    await page.click(`${card} [data-draft-versions] summary`);
    await page.click(`${card} [data-draft-compare]`);
    await page.waitForSelector('#message-draft-compare[open] [data-compare-side="right"]');
    assert.deepEqual(await page.$$eval('#message-draft-compare ins', (list) => list.map((e) => e.textContent)), ['blue']);
    assert.deepEqual(await page.$$eval('#message-draft-compare del', (list) => list.map((e) => e.textContent)), []);
    assert.match(await text(page, '[data-compare-side="left"] h3'), /^Before · Version 1 · fixed message/);
    assert.match(await text(page, '[data-compare-side="right"] h3'), /^After · Version 2 · manual edit/);

    // The same version on both sides compares as all equal; swapped sides show removals.
    await page.select('#message-draft-compare [data-compare-left]', draft.versions[0].id);
    await page.select('#message-draft-compare [data-compare-right]', draft.versions[0].id);
    await page.click('#message-draft-compare [data-compare-run]');
    await page.waitForFunction(() => document.querySelectorAll('#message-draft-compare ins, #message-draft-compare del').length === 0);
    store(`DELETE FROM message_draft_versions WHERE id='${draft.versions[0].id}'`);
    await page.click('#message-draft-compare [data-compare-run]');
    await page.waitForSelector('#message-draft-compare [data-draft-form-error]:not([hidden])');
    assert.equal(await text(page, '#message-draft-compare [data-draft-form-error]'), 'Draft version not found');
    await page.keyboard.press('Escape');
    await page.waitForFunction((id) => document.activeElement?.dataset.draftCompare === id, {}, draft.id);
    assert.deepEqual(problems, []);
  });

  // The task page is drawn anew while a sheet is open whenever the task's run moves on or an
  // event asks for it; the Compare button that opened the sheet is then a new element.
  test('Escape from the compare sheet gives the focus back to its Compare button, the page drawn anew or not', async () => {
    const draft = await freshDraft();
    await fixture.host.invoke('edit_message_draft', {
      input: { draftId: draft.id, messageBody: 'Hi Sam, is the red Trek bike still available?', subject: null },
    });
    for (const drawnAnew of [false, true]) {
      const { page, problems } = await taskPage();
      const card = `[data-message-draft="${draft.id}"]`;
      await page.click(`${card} [data-draft-versions] summary`);
      await page.click(`${card} [data-draft-compare]`);
      await page.waitForSelector('#message-draft-compare[open] [data-compare-side="right"]');
      await page.waitForFunction(() => document.activeElement?.matches('#message-draft-compare [data-compare-left]'));
      if (drawnAnew) {
        await page.evaluate(async () => {
          const { redraw } = await import(window.__tovikAssets['/src/shell.js']);
          const { shownTaskData } = await import(window.__tovikAssets['/src/open-task.js']);
          redraw(shownTaskData());
        });
        await page.waitForSelector(`${card} [data-draft-compare]`);
      }
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.getElementById('message-draft-compare').open);
      await page.waitForFunction((id) => document.activeElement?.dataset.draftCompare === id ||
        document.activeElement?.id === 'page', {}, draft.id);
      assert.equal(await page.evaluate(() => document.activeElement.dataset.draftCompare ?? `#${document.activeElement.id}`), draft.id,
        drawnAnew ? 'drawn anew' : 'as drawn');
      assert.deepEqual(problems, []);
      await page.close();
    }
  });

  test("the feed's sheet edits and asks Tovik to revise", async () => {
    const draft = await freshDraft();
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.evaluate(async () => {
      const shell = await import(window.__tovikAssets['/src/shell.js']);
      await shell.navigate('updates');
    });
    await page.waitForSelector(`[data-open-update="${draft.id}"]`);
    await page.click(`[data-open-update="${draft.id}"]`);
    await page.waitForSelector('#update-detail-dialog[open] [data-message-edit]');
    await page.click('#update-detail-dialog [data-message-edit]');
    await page.waitForSelector('#message-draft-editor[open]');
    assert.equal(await page.$eval('#message-draft-editor [data-draft-text]', (f) => f.value), 'Hi Sam, is the Trek bike still available?');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('#message-draft-editor[open]'));
    assert.ok(await page.$('#update-detail-dialog[open]'));

    await page.click('#update-detail-dialog [data-message-more] > summary');
    await page.click('#update-detail-dialog [data-message-revise]');
    await page.waitForSelector('#message-draft-revise[open]');
    reply = 'Hi Sam, is the Trek bike still available? Thank you.';
    await page.type('#message-draft-revise [data-draft-text]', 'Say thank you');
    await page.keyboard.press('Enter');
    await notice(page, 'Revision ready for review.');
    await page.waitForFunction(() => !document.querySelector('#update-detail-dialog[open]'));
    assert.deepEqual(problems, []);
  });
});
