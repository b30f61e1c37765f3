// Campaign programs on the workspace page against the real dispatcher: the task list's
// Campaigns section, the builder's three ways in with their refusals, and the detail with
// "Run now", its busy guard and its error states, worked with the keyboard.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { clickNow, focusNow, openWorkspace, pageFixture, picture, text, waitForBoot } from './harness.js';

let fixture;
let workerId;

before(async () => {
  fixture = await pageFixture();
  const saved = await fixture.host.invoke('save_worker', {
    input: {
      name: 'Bike search',
      purpose: 'Find a used bike',
      scheduleType: 'manual',
      steps: [{ stepType: 'open_page', label: 'Open', configJson: JSON.stringify({ url: 'https://example.com/' }), isEnabled: true }],
    },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  workerId = saved.ok.worker.id;
});
after(async () => fixture.close());

async function taskList() {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('tasks'));
  await page.waitForSelector('#tasks-campaigns');
  return { page, problems };
}

// Presses the control with the keyboard: focus, then Enter.
async function press(page, selector) {
  await page.waitForSelector(selector);
  await focusNow(page, selector);
  await page.keyboard.press('Enter');
}

function builderError(page) {
  return text(page, '[data-campaign-builder-error]');
}

async function openBuilder(page) {
  await press(page, '[data-new-campaign]');
  await page.waitForSelector('#campaign-builder-dialog[open] [data-campaign-action="describe"]');
  // The first choice takes the focus once the dialog settles.
  await page.waitForFunction(() => document.activeElement?.dataset.campaignAction === 'describe');
}

describe('the campaign builder', () => {
  test('builds a draft by hand: Monday at 09:00 locally, a name required, saved and listed', async () => {
    const { page, problems } = await taskList();
    assert.equal(await text(page, '#tasks-campaigns ~ .empty-title'), 'No campaigns yet');
    await openBuilder(page);
    assert.equal(await text(page, '#campaign-builder-title'), 'Plan a campaign');
    await press(page, '[data-campaign-action="manual"]');
    const zone = await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC');
    const pressed = await page.$$eval('#campaign-builder-dialog [aria-pressed="true"]', (all) => all.map((b) => b.textContent));
    assert.deepEqual(pressed, ['Certain days', 'Mon']);
    assert.equal(await page.$eval('[data-campaign-field="slots.0.schedule.time"]', (input) => input.value), '09:00');
    assert.equal(await page.$eval('[data-campaign-field="slots.0.title"]', (input) => input.value), 'First scheduled work');

    await press(page, '[data-campaign-action="continue"]');
    assert.equal(await builderError(page), 'Give the campaign a short name.');
    await focusNow(page, '[data-campaign-field="name"]');
    await page.keyboard.type('Weekly bikes');
    // A second task waits for the first; a direction seeds the main field with its name.
    await press(page, '[data-campaign-action="add-assignment"]');
    assert.equal(await page.$eval('[data-campaign-wait="slots.0.assignments.1"]', (box) => box.checked), true);
    await press(page, '[data-campaign-action="add-variant"]');
    assert.equal(await page.$eval('[data-campaign-field$="decisionVariants.0.decisions.goal"]', (input) => input.value), 'Direction 1');
    await press(page, '[data-campaign-action="continue"]');
    assert.equal(await text(page, '#campaign-builder-title'), 'Review campaign');
    assert.equal(await text(page, '.campaign-review-slot span'), `Every Monday at 09:00 ${zone}`);
    assert.deepEqual(
      await page.$$eval('.campaign-review-slot li', (all) => all.map((li) => li.textContent)),
      ['Another task · rotates 1 directions', 'Another task'],
    );
    await press(page, '[data-campaign-action="save"]');
    await page.waitForSelector('[data-open-campaign]');
    assert.equal(await text(page, '#notice'), 'Campaign draft saved. Activate it when you’re ready.');
    assert.equal(await text(page, '.campaign-card-name'), 'Weekly bikes');
    assert.deepEqual(problems, []);
  });

  test('refuses a guided part on certain days without a day, and a description too short', async () => {
    const { page } = await taskList();
    await openBuilder(page);
    await press(page, '[data-campaign-action="guide"]');
    await page.keyboard.type('Spring push');
    await press(page, '[data-campaign-action="continue"]');
    await press(page, '[data-campaign-action="continue"]');
    assert.equal(await text(page, '.sheet-body .eyebrow'), 'Question 3 of 5');
    await press(page, '[data-campaign-day="slots.0"][data-day="1"]');
    await press(page, '[data-campaign-action="continue"]');
    assert.equal(await builderError(page), 'Choose at least one day.');
    // Back walks the questions, then to the opening screen.
    for (let i = 0; i < 3; i += 1) await press(page, '[data-campaign-action="back"]');
    await press(page, '[data-campaign-action="describe"]');
    await page.keyboard.type('Posts');
    await press(page, '[data-campaign-action="build"]');
    assert.equal(await builderError(page), 'Describe how the campaign should unfold.');
  });
});

describe('the campaign detail', () => {
  test('records one run for two quick presses of "Run now" and shows it selected', async () => {
    const saved = await fixture.host.invoke('save_campaign_blueprint', {
      input: {
        name: 'Manual bikes',
        status: 'draft',
        creationMode: 'manual',
        definition: {
          summary: 'Bikes when I ask.',
          slots: [
            {
              id: 'now',
              title: 'On demand',
              schedule: { kind: 'manual' },
              assignments: [{ id: 'a1', workerId, taskKind: 'custom', decisions: { goal: 'Find a bike', approvalPolicy: 'always_ask' }, dependsOn: [] }],
            },
          ],
        },
      },
    });
    assert.ok(saved.ok, JSON.stringify(saved));
    const { page } = await taskList();
    await press(page, `[data-open-campaign="${saved.ok.id}"]`);
    await page.waitForSelector('#campaign-detail-dialog [data-campaign-detail="run"]:not(:disabled)');
    assert.equal(await text(page, '#campaign-detail-title'), 'Manual bikes');
    assert.equal(await text(page, '.campaign-part span'), 'Only when you start it');
    assert.equal(await text(page, '.campaign-part .section-note'), 'Bike search');

    await page.evaluate(() => window.__tovikTest.hold('run_campaign_now'));
    await clickNow(page, '[data-campaign-detail="run"]');
    await clickNow(page, '[data-campaign-detail="run"]');
    await page.waitForFunction(() => window.__tovikTest.heldCount('run_campaign_now') === 1);
    await page.evaluate(() => window.__tovikTest.release('run_campaign_now'));
    await page.waitForSelector('.campaign-run-row[aria-pressed="true"]');
    const calls = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'run_campaign_now').length);
    assert.equal(calls, 1);
    assert.equal(await page.$$eval('.campaign-run-row', (rows) => rows.length), 1);
    assert.match(await text(page, '.campaign-run-row strong'), /^Run 1 · On demand$/);
    assert.match(await text(page, '#campaign-selected-title'), /^Run 1 · Campaign version 1$/);
    // The only run, selected, is the whole history: no pager offers other runs.
    assert.equal(await page.$('#campaign-detail-dialog .campaign-paging'), null);
    await clickNow(page, '.campaign-run-row');
    await page.waitForFunction(() => window.__tovikTest.calls.filter((c) => c.cmd === 'get_campaign_runtime' && c.args.occurrenceId && c.reply).length > 0);
    await page.waitForSelector('.campaign-run-row[aria-pressed="true"]');
    assert.equal(await page.$('#campaign-detail-dialog .campaign-paging'), null);
    await picture(page, 'campaign-detail-one-run');

    // Escape closes the dialog and its polling with it.
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('campaign-detail-dialog').open);
  });

  test('an opening that cannot be read is a notice and the dialog closes', async () => {
    const { page } = await taskList();
    await page.evaluate(() => {
      const card = document.createElement('button');
      card.dataset.openCampaign = 'campaign_gone';
      card.id = 'gone-card';
      document.getElementById('page').append(card);
    });
    await press(page, '#gone-card');
    await page.waitForFunction(() => !document.getElementById('campaign-detail-dialog').open && !document.getElementById('notice').hidden);
    assert.ok((await text(page, '#notice')).length > 0);
  });
});

describe('the task runs of a campaign run', () => {
  // A run that made a post package reads as the package and links to the post; any other
  // run reads as its status and links to its task run, whatever its wording says.
  test('read as a post package and link to the post exactly when they made one', async () => {
    const { page, problems } = await taskList();
    const rows = await page.evaluate(async () => {
      const words = await import(window.__tovikAssets['/src/campaigns/campaign-words.js']);
      const cases = [
        ['marketing run with two visuals', { status: 'completed', taskKind: 'marketing', result: { visuals: [{}, {}] } }],
        ['marketing run without visuals', { status: 'completed', taskKind: 'marketing', result: {} }],
        ['marketing run without a result', { status: 'completed', taskKind: 'marketing', result: null }],
        ['failed marketing run', { status: 'failed', taskKind: 'marketing', result: { visuals: [] } }],
        ['other completed run', { status: 'completed', taskKind: 'custom', result: { visuals: [{}] } }],
      ];
      return cases.map(([name, run]) => [name, words.taskRunResultWording(run), words.madePostPackage(run)]);
    });
    assert.deepEqual(rows, [
      ['marketing run with two visuals', 'Post package ready · Approved copy + 2 visuals · Not published', true],
      ['marketing run without visuals', 'Post package ready · Approved copy · Not published', true],
      ['marketing run without a result', 'Completed', false],
      ['failed marketing run', 'Needs attention', false],
      ['other completed run', 'Completed', false],
    ]);
    assert.deepEqual(problems, []);
  });
});
