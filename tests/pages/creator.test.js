// The task creator against the real dispatcher: an interview driven from the keyboard
// and the mouse, the review, and the saved task with its recipe, schedule and steps as
// the store holds them; the refusals of the interview and of saving; and every idea walked
// as a person would, saved and opened.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { across, answered, holdStoreElsewhere, openWorkspace, pageFixture, picture, runInPage, text, waitForBoot } from './harness.js';
import { answerInterview, openCreator as openCreatorOf, openCreatorAgain, savedId, typeSources, waitForQuestionChange } from './creator-pages.js';

// With TOVIK_SCREENSHOT_DIR set, the marketing review's plan is photographed at the desktop
// window's two sizes.
const pictures = process.env.TOVIK_SCREENSHOT_DIR;

let fixture;
before(async () => {
  fixture = await pageFixture();
});
after(async () => fixture.close());

const openCreator = () => openCreatorOf(fixture);

async function question(page) {
  await page.waitForSelector('#creator-question');
  return text(page, '#creator-question');
}

async function typeAnswer(page, value) {
  await page.type('#creator-answer', value);
}

async function pressAndWait(page, key, expectedQuestion) {
  await page.keyboard.press(key);
  if (expectedQuestion) await page.waitForFunction((t) => document.querySelector('#creator-question')?.textContent === t, {}, expectedQuestion);
}

async function clickAndWaitForQuestion(page, selector, expectedQuestion) {
  await page.click(selector);
  await page.waitForFunction((t) => document.querySelector('#creator-question')?.textContent === t, {}, expectedQuestion);
}

// Answers a research interview about permits on example.org up to its timing question.
async function researchUpToTiming(page) {
  await page.click('[data-creator-idea="research"]');
  await typeAnswer(page, 'Permits');
  await pressAndWait(page, 'Enter', 'Which words or phrases should a matching title contain?');
  await clickAndWaitForQuestion(page, '[data-creator-skip]', 'Which words or phrases should I exclude from titles?');
  await clickAndWaitForQuestion(page, '[data-creator-skip]', 'Where should I look?');
  await typeAnswer(page, 'example.org');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.chip-list li');
  await clickAndWaitForQuestion(page, '[data-creator-continue]', 'How often should I check?');
}

// Answers the interview of `idea` up to its chain or review: a short text for every text,
// `source` for the sources, `timing` for the timing, and for a choice the first of `prefer`
// it offers, else its first choice. Answers the chain's "Already configured" labels (null
// when the interview went straight to review); the chain must ask `chainTitle` when given.
async function walkInterview(page, { idea, source, timing = 'weekdays', prefer = [], chainTitle }) {
  await answerInterview(page, { idea, sources: [source], answer: 'A short answer', timing, prefer });
  if (!(await page.$('#creator-chain-title'))) return null;
  if (chainTitle) assert.equal(await text(page, '#creator-chain-title'), chainTitle, idea);
  const configured = await page.$$eval('[data-creator-follow-up]', (all) =>
    all.filter((b) => b.querySelector('span').textContent.startsWith('Already configured')).map((b) => b.querySelector('strong').textContent),
  );
  await page.click('[data-creator-finish-chain]');
  await page.waitForSelector('#creator-review-title');
  return configured;
}

describe('task creator', () => {
  test('a research task made through the interview is saved with its recipe, schedule and steps', async () => {
    const { page, problems } = await openCreator();
    assert.equal(await text(page, '#page h1'), 'What could Tovik take off your plate?');
    assert.equal(await page.$$eval('[data-creator-idea]', (all) => all.length), 8);
    await page.click('[data-creator-more]');
    assert.equal(await page.$$eval('[data-creator-idea]', (all) => all.length), 13);

    await page.click('[data-creator-idea="research"]');
    assert.equal(await question(page), 'What should I research?');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'creator-answer');
    assert.equal(await page.$eval('[data-creator-continue]', (b) => b.disabled), true);
    await typeAnswer(page, 'City council <agenda> notes');
    assert.equal(await page.$eval('[data-creator-continue]', (b) => b.disabled), false);
    await pressAndWait(page, 'Enter', 'Which words or phrases should a matching title contain?');

    // The buttons stay where they stood as the answer fills in and Skip becomes "Clear and skip".
    const buttonsAt = () => Promise.all(['[data-creator-skip]', '[data-creator-continue]'].map((selector) => across(page, selector)));
    const emptyAt = await buttonsAt();
    await typeAnswer(page, 'budget');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.chip-list li');
    assert.equal(await text(page, '[data-creator-skip]'), 'Clear and skip');
    assert.deepEqual(await buttonsAt(), emptyAt);
    await clickAndWaitForQuestion(page, '[data-creator-continue]', 'Which words or phrases should I exclude from titles?');
    await clickAndWaitForQuestion(page, '[data-creator-skip]', 'Where should I look?');

    await typeAnswer(page, 'example.org/news');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.chip-list li').length === 1);
    // The same address is not listed twice.
    await typeAnswer(page, 'https://example.org/news');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('creator-answer')?.value === '');
    assert.equal(await page.$$eval('.chip-list li', (all) => all.length), 1);
    await clickAndWaitForQuestion(page, '[data-creator-continue]', 'How often should I check?');

    const timings = await page.$$eval('[data-creator-timing]', (all) => all.map((b) => b.querySelector('strong').textContent));
    assert.deepEqual(timings, ['Now', 'Once', 'Every day', 'Every weekday', 'Only when I start it', 'Choose another schedule']);
    await clickAndWaitForQuestion(page, '[data-creator-timing="weekdays"]', 'What should count as important?');
    await clickAndWaitForQuestion(page, '[data-creator-skip]', 'Which matching links should each check save?');
    await clickAndWaitForQuestion(page, '[data-creator-choice="yes"]', 'What should I prepare?');
    await clickAndWaitForQuestion(page, '[data-creator-choice="list"]', 'Where should I put the result?');
    await clickAndWaitForQuestion(page, '[data-creator-choice="updates"]', 'After the research is ready, what should happen next?');
    await page.click('[data-creator-choice="finish"]');
    await page.waitForSelector('#creator-review-title');

    assert.equal(await text(page, '#creator-review-title'), 'Does this sound right?');
    const summary = await text(page, '.creator-card [data-creator-summary]');
    assert.equal(
      summary,
      'Every weekday at 9:00 AM, Tovik will check example.org for City council <agenda> notes. It will read up to 25 links per page, keep up to 20 matches, and save new links and changes to previously seen titles.',
    );
    const commitments = await page.$$eval('.commitment', (all) => all.map((c) => c.children[1].textContent));
    assert.deepEqual(commitments, ['City council <agenda> notes', 'example.org', 'Every weekday at 9:00 AM', 'Only if it needs your help']);
    const phases = await page.$$eval('.phase-list strong', (all) => all.map((p) => p.textContent));
    assert.deepEqual(phases, ['Find useful information', 'Save and share the outcome']);

    await page.$eval('[data-creator-title]', (input) => {
      input.value = '';
    });
    await page.type('[data-creator-title]', 'Council watch');
    await page.click('[data-creator-finish="active"]');
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    assert.equal(await text(page, '#notice'), 'Tovik has your new task.');
    assert.equal(await text(page, '#page h1'), 'Council watch');

    const savedId = await page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions.id);
    const stored = (await fixture.host.invoke('get_worker', { id: savedId })).ok;
    assert.equal(stored.worker.status, 'active');
    assert.equal(stored.worker.purpose, 'City council <agenda> notes');
    assert.equal(stored.worker.scheduleType, 'recurrence');
    assert.deepEqual(JSON.parse(stored.worker.scheduleConfig).rules, [{ frequency: 'weekly', weekdays: [1, 2, 3, 4, 5], times: ['09:00'] }]);
    assert.equal(stored.worker.templateId, null);
    const recipe = JSON.parse(stored.recipeJson);
    assert.equal(recipe.startingPath, 'guided.research');
    assert.equal(recipe.approvalPolicy, 'never_automatic');
    assert.deepEqual(recipe.stages.map((s) => s.capabilityId), ['browser.open_page', 'browser.extract_information', 'local.save_results', 'local.capture_screenshot']);
    assert.deepEqual(stored.steps.map((s) => s.label), [
      'Open example.org',
      'wait for the page',
      'gather matching information',
      'keep titles matching your words',
      'remove repeated links',
      'keep the first 20 matches',
      'save new links and changed titles',
      'Save a visual record',
    ]);
    assert.deepEqual(JSON.parse(stored.steps[3].configJson).rules, [{ field: 'title', operator: 'contains_phrase', value: 'budget' }]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Back walks the answers and, from the first question, returns to the entry page', async () => {
    const { page } = await openCreator();
    await page.click('[data-creator-idea="report"]');
    assert.equal(await question(page), 'What should the report focus on?');
    await typeAnswer(page, 'Sales');
    await pressAndWait(page, 'Enter', 'Where should I collect the information?');
    await clickAndWaitForQuestion(page, '[data-creator-back]', 'What should the report focus on?');
    assert.equal(await page.$eval('#creator-answer', (input) => input.value), 'Sales');
    await page.click('[data-creator-back]');
    await page.waitForSelector('[data-creator-idea]');
    assert.equal(await text(page, '#page h1'), 'What could Tovik take off your plate?');
    await page.close();
  });

  test('the entry page offers the prepared workflows of Home, and the rental one opens its search', async () => {
    const { page, problems } = await openCreator();
    const cards = (selector) =>
      page.$$eval(selector, (all) =>
        all.map((card) => {
          const button = card.querySelector('button');
          const control = [...button.attributes].find((a) => a.name.startsWith('data-'));
          return [card.querySelector('h3').textContent, button.textContent, control.name, control.value];
        }),
      );
    const prepared = [
      ['Apartment Hunter', 'Review rental search', 'data-starter-idea', 'apartments'],
      ['Zerezedaved Arazi', 'Review buyer search', 'data-starter-idea', 'marketplace'],
      ['Custom Worker', 'Build a workflow', 'data-build-custom-task', ''],
    ];
    assert.deepEqual(await cards('[aria-labelledby="creator-prepared"] .starter-card'), prepared);
    await page.click('[aria-labelledby="creator-prepared"] [data-starter-idea="apartments"]');
    await page.waitForFunction(() => document.querySelector('.creator-card .eyebrow')?.textContent === 'Apartment Hunter');
    assert.equal(await text(page, '#creator-review-title'), 'Review your search');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a buyer search accepts only the supported marketplaces and asks which one was meant', async () => {
    const { page } = await openCreator();
    await page.click('[data-creator-idea="marketplace"]');
    await typeAnswer(page, 'Espresso machine');
    await pressAndWait(page, 'Enter', 'Where should I look?');
    await typeAnswer(page, 'example.com');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
    assert.equal(
      await text(page, '[data-creator-error]'),
      'Choose Craigslist, eBay or Facebook Marketplace. Use the custom builder for another store.',
    );
    assert.equal(await page.$eval('#creator-answer', (input) => input.value), 'example.com');
    assert.equal(await page.$$eval('.chip-list li', (all) => all.length), 0);

    await page.$eval('#creator-answer', (input) => {
      input.value = '';
    });
    await typeAnswer(page, 'marketplace');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-creator-service]');
    await page.click('[data-creator-service="eBay"]');
    await page.waitForFunction(() => document.querySelectorAll('.chip-list li').length === 1);
    assert.equal(await text(page, '.chip-list li span'), 'eBay');
    await page.close();
  });

  test('a buyer search keeps a Craigslist region and an eBay search, reads one budget, and saves their search steps', async () => {
    const { page, problems } = await openCreator();
    await page.click('[data-creator-idea="marketplace"]');
    await typeAnswer(page, 'Dining table');
    await pressAndWait(page, 'Enter', 'Where should I look?');
    const enter = async (entry) => {
      await page.$eval('#creator-answer', (input) => {
        input.value = '';
      });
      await typeAnswer(page, entry);
      await page.keyboard.press('Enter');
    };
    await enter('Craigslist');
    await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
    assert.equal(
      await text(page, '[data-creator-error]'),
      'Craigslist is searched one region at a time: enter the region’s address, such as https://portland.craigslist.org, or paste its for-sale search URL.',
    );
    assert.equal(await page.$eval('#creator-answer', (input) => input.value), 'Craigslist');
    await enter('https://www.ebay.com/itm/123');
    await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent === 'Choose the main service or its listing search page.');
    await enter('https://portland.craigslist.org');
    await page.waitForFunction(() => document.querySelectorAll('.chip-list li').length === 1);
    await enter('https://www.ebay.com/sch/i.html?LH_ItemCondition=3000');
    await page.waitForFunction(() => document.querySelectorAll('.chip-list li').length === 2);
    assert.deepEqual(await page.$$eval('.chip-list li span', (all) => all.map((s) => s.textContent)), ['Craigslist · portland', 'eBay']);
    await clickAndWaitForQuestion(page, '[data-creator-continue]', 'What is your maximum price in US dollars?');

    await typeAnswer(page, 'twelve dollars');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
    assert.equal(await text(page, '[data-creator-error]'), 'Enter a single maximum in US dollars, such as $250 or $1,200.50.');
    assert.equal(await question(page), 'What is your maximum price in US dollars?');
    await page.$eval('#creator-answer', (input) => {
      input.value = '';
    });
    await typeAnswer(page, '$1,200');
    await pressAndWait(page, 'Enter', 'Which location should I check for?');
    await clickAndWaitForQuestion(page, '[data-creator-skip]', 'Which words or phrases must appear in the listing title?');
    await clickAndWaitForQuestion(page, '[data-creator-skip]', 'Are there any brands or features you prefer?');
    await typeAnswer(page, 'oak');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.chip-list li');
    await clickAndWaitForQuestion(page, '[data-creator-continue]', 'Anything I should avoid?');
    await clickAndWaitForQuestion(page, '[data-creator-skip]', 'How often should I check?');
    await clickAndWaitForQuestion(page, '[data-creator-timing="manual"]', 'When I find a good option, what should I do?');
    await clickAndWaitForQuestion(page, '[data-creator-choice="message"]', 'What may I ask the seller?');
    await page.click('[data-creator-skip]');
    await page.waitForSelector('[data-creator-finish-chain]');
    await page.click('[data-creator-finish-chain]');
    await page.waitForSelector('#creator-review-title');
    await page.click('[data-creator-finish]');
    await page.waitForSelector('#page [data-view="worker"] .task-head');

    const savedId = await page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions.id);
    const stored = (await fixture.host.invoke('get_worker', { id: savedId })).ok;
    assert.deepEqual(stored.steps.map((s) => s.label), [
      'Open Craigslist · portland',
      'Craigslist · portland: wait for the page',
      'Craigslist · portland: gather matching information',
      'Craigslist · portland: check visible price and location details',
      'Craigslist · portland: remove options clearly above your maximum price',
      'Craigslist · portland: rank listings by your preferred features',
      'Craigslist · portland: remove repeated links',
      'Craigslist · portland: save only genuinely new updates',
      'Open eBay',
      'eBay: wait for the page',
      'eBay: gather matching information',
      'eBay: check visible price and location details',
      'eBay: remove options clearly above your maximum price',
      'eBay: rank listings by your preferred features',
      'eBay: remove repeated links',
      'eBay: keep the first 20 matches',
      'eBay: save only genuinely new updates',
      'Save a visual record',
      'Prepare grounded seller messages for review',
    ]);
    const settings = stored.steps.map((s) => JSON.parse(s.configJson));
    assert.equal(settings[0].url, 'https://www.craigslist.org/search/area/portland?cat=sss&query=Dining+table&sort=date');
    assert.equal(settings[2].craigslistSearch, settings[0].url);
    const ebay = new URL(settings[8].url);
    assert.deepEqual(Object.fromEntries(ebay.searchParams), { LH_ItemCondition: '3000', _nkw: 'Dining table', _sop: '10', _udhi: '1200' });
    assert.deepEqual(settings[3], { kind: 'marketplace', budget: '$1200', location: '' });
    assert.deepEqual(settings[5].criteria, [{ label: 'oak', terms: ['oak'], weight: 1 }]);
    assert.equal(settings[16].resultKind, 'marketplace_match');
    assert.equal(settings[16].criteria.verification.budget, 'applied_by_source_search');
    assert.equal(settings[7].criteria.verification.budget, 'checked_in_visible_listing');
    assert.deepEqual(settings[18], { onFailure: 'pause' });
    // The seller question is written by the grounded message composer, never sent by it.
    const seller = JSON.parse(stored.recipeJson).stages.find((stage) => stage.actionContractId === 'prepare_message');
    assert.equal(seller.messageStrategy.strategy, 'ai_generated');
    assert.equal(seller.messageStrategy.config.sendingAllowed, false);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a follow-up that is already a stage is not added twice', async () => {
    const { page } = await openCreator();
    await researchUpToTiming(page);
    await clickAndWaitForQuestion(page, '[data-creator-timing="manual"]', 'What should count as important?');
    await clickAndWaitForQuestion(page, '[data-creator-skip]', 'Which matching links should each check save?');
    await clickAndWaitForQuestion(page, '[data-creator-choice="no"]', 'What should I prepare?');
    await clickAndWaitForQuestion(page, '[data-creator-choice="summary"]', 'Where should I put the result?');
    await clickAndWaitForQuestion(page, '[data-creator-choice="save"]', 'After the research is ready, what should happen next?');
    await page.click('[data-creator-choice="notify"]');
    await page.waitForSelector('#creator-chain-title');
    assert.equal(await text(page, '#creator-chain-title'), 'What should happen after that?');
    const states = await page.$$eval('[data-creator-follow-up]', (all) => all.map((b) => [b.querySelector('strong').textContent, b.querySelector('span').textContent]));
    assert.deepEqual(states, [
      ['Show it in Updates', 'Already configured'],
      // The research task saves its new links itself, and the chain says which stage does.
      ['Save it', 'Already configured: Save only new updates'],
      ['Ask for approval', 'Ready'],
    ]);
    await picture(page, 'creator-chain-configured');
    await page.click('[data-creator-follow-up="1"]');
    await page.waitForFunction(() => document.querySelector('[data-creator-chain-note]').textContent === 'That part is already included.');
    await page.click('[data-creator-follow-up="2"]');
    await page.waitForFunction(() => document.querySelector('[data-creator-chain-note]').textContent === '');
    await page.click('[data-creator-follow-up="0"]');
    await page.waitForFunction(() => document.querySelector('[data-creator-chain-note]').textContent !== '');
    await page.click('[data-creator-finish-chain]');
    await page.waitForSelector('#creator-review-title');
    // The sentence leaves with the chain.
    assert.doesNotMatch(await page.$eval('body', (body) => body.innerText), /That part is already included/);
    const phases = await page.$$eval('.phase-list strong', (all) => all.map((p) => p.textContent));
    assert.deepEqual(phases, ['Find useful information', 'Ask before an important action', 'Save and share the outcome']);
    assert.equal((await page.$$eval('.commitment', (all) => all.map((c) => c.children[1].textContent)))[3], 'Before an important action');
    await page.close();
  });

  async function reviewAppointments(page, source) {
    await page.click('[data-creator-idea="appointments"]');
    await question(page);
    await typeAnswer(page, source);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.chip-list li');
    await clickAndWaitForQuestion(page, '[data-creator-continue]', 'Which calendar should I use?');
    const answers = [
      ['Work', 'Which days and times are available?'],
      ['Weekdays', 'How long is a typical appointment?'],
      ['30 minutes', 'How much time should I leave between appointments?'],
    ];
    for (const [value, next] of answers) {
      await typeAnswer(page, value);
      await pressAndWait(page, 'Enter', next);
    }
    await clickAndWaitForQuestion(page, '[data-creator-skip]', 'May I offer times automatically?');
    await clickAndWaitForQuestion(page, '[data-creator-choice="no"]', 'Should I ask before confirming?');
    await clickAndWaitForQuestion(page, '[data-creator-choice="conditional"]', 'When should reminders be sent?');
    await clickAndWaitForQuestion(page, '[data-creator-skip]', 'How often should I check for requests?');
    await clickAndWaitForQuestion(page, '[data-creator-timing="manual"]', 'After an appointment, what should I do?');
    await page.click('[data-creator-choice="finish"]');
    await page.waitForSelector('#creator-review-title');
  }

  test('a planned idea saves a draft, and a second press while saving saves once', async () => {
    const { page } = await openCreator();
    await reviewAppointments(page, 'calendar.example.com');
    assert.equal(await text(page, '.creator-card .alert strong'), 'Planned');
    assert.equal(await text(page, '[data-creator-finish="draft"]'), 'Save planned task');
    assert.equal(await page.$eval('[data-creator-finish="try"]', (b) => b.disabled), true);

    await page.evaluate(() => window.__tovikTest.hold('save_worker'));
    await page.click('[data-creator-finish="draft"]');
    await page.evaluate(() => {
      const again = document.querySelector('[data-creator-finish="draft"]');
      again.disabled = false;
      again.click();
    });
    await page.evaluate(() => window.__tovikTest.release('save_worker'));
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    assert.equal(await text(page, '#notice'), 'Draft saved.');
    const saves = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'save_worker').length);
    assert.equal(saves, 1);
    const id = await page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions.id);
    const stored = (await fixture.host.invoke('get_worker', { id })).ok;
    assert.equal(stored.worker.status, 'draft');
    assert.equal(JSON.parse(stored.recipeJson).availabilityState, 'planned');
    await page.close();
  });

  test('a save the program refuses shows its sentence and the buttons work again', async () => {
    const { page } = await openCreator();
    await researchUpToTiming(page);
    await clickAndWaitForQuestion(page, '[data-creator-timing="weekdays"]', 'What should count as important?');
    await clickAndWaitForQuestion(page, '[data-creator-skip]', 'Which matching links should each check save?');
    await clickAndWaitForQuestion(page, '[data-creator-choice="yes"]', 'What should I prepare?');
    await clickAndWaitForQuestion(page, '[data-creator-choice="list"]', 'Where should I put the result?');
    await clickAndWaitForQuestion(page, '[data-creator-choice="updates"]', 'After the research is ready, what should happen next?');
    await page.click('[data-creator-choice="finish"]');
    await page.waitForSelector('#creator-review-title');
    // Another process holds the store for longer than a save waits.
    const store = await holdStoreElsewhere(fixture.host);
    await page.click('[data-creator-finish="active"]');
    await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
    await store.release();
    const call = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'save_worker'));
    // The program's sentence, closed by a full stop where it has none.
    assert.equal(call.reply.error, 'database is locked');
    assert.equal(await text(page, '[data-creator-error]'), 'database is locked.');
    assert.equal(await page.$eval('[data-creator-finish="active"]', (b) => b.disabled), false);
    assert.equal(await page.$eval('#page [data-view]', (v) => v.dataset.view), 'create');
    // While the retry runs, the earlier failure's sentence is gone.
    await page.evaluate(() => window.__tovikTest.hold('save_worker'));
    await page.click('[data-creator-finish="active"]');
    await page.waitForFunction(() => window.__tovikTest.calls.filter((c) => c.cmd === 'save_worker').length === 2);
    assert.equal(await text(page, '[data-creator-error]'), '');
    await page.evaluate(() => window.__tovikTest.release('save_worker'));
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    assert.equal(await text(page, '#notice'), 'Tovik has your new task.');
    await page.close();
  });

  test('the custom schedule previews upcoming times from the program and saves an interval of 0 as 1', async () => {
    const { page } = await openCreator();
    await researchUpToTiming(page);
    await page.click('[data-creator-timing="custom"]');
    await page.waitForSelector('.recurrence-builder');
    await page.select('[data-recurrence-field="unit"]', 'days');
    await page.waitForSelector('[data-recurrence-field="time"]');
    await page.$eval('[data-recurrence-field="every"]', (input) => {
      input.value = '0';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    assert.match(await text(page, '[data-recurrence-summary]'), /^Every day at 9:00 AM$/);
    await page.click('[data-recurrence-preview]');
    await page.waitForFunction(() => document.querySelectorAll('[data-recurrence-preview-list] li').length > 0);
    assert.equal(await text(page, '[data-recurrence-preview-list] .eyebrow'), 'If enabled now');
    const preview = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'preview_worker_schedule'));
    assert.deepEqual(JSON.parse(preview.args.scheduleConfig).rules[0].every, 1);
    assert.equal(preview.reply.ok.length, 3);
    await page.close();
  });

  test('the headline reading list goes straight to review and saves the news steps', async () => {
    const { page } = await openCreator();
    await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('create', { firstReadingList: true }));
    await page.waitForSelector('#creator-review-title');
    assert.equal(await page.$eval('[data-creator-title]', (input) => input.value), 'Front-page reading list');
    assert.equal(
      await text(page, '.creator-card [data-creator-summary]'),
      'Only when you start it, Tovik will check up to 30 front-page headlines on Hacker News, keep all titles, and save only new stories with their links. This is a headline reading list; Tovik does not read or summarize the linked articles.',
    );
    // A reading list that runs once when started offers only that.
    assert.deepEqual(await page.$$eval('[data-creator-finish]', (all) => all.map((b) => b.textContent.trim())), ['Save and run once']);
    await page.click('[data-creator-finish="try"]');
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    const id = await page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions.id);
    const stored = (await fixture.host.invoke('get_worker', { id })).ok;
    assert.equal(stored.worker.templateId, 'ai-news-scout');
    assert.deepEqual(stored.steps.map((s) => s.label), ['Open Hacker News', 'Collect up to 30 front-page headlines', 'Save only new stories']);
    assert.equal(JSON.parse(stored.recipeJson).startingPath, 'first_run.news');

    const combined = await page.evaluate(async () => {
      const news = await import(window.__tovikAssets['/src/news/news-scout.js']);
      return news.newsScoutSteps({ newsEdition: 'combined', titleTerms: ['AI', ' ai', 'AI'] }).map((s) => [s.stepType, s.label, s.stepType === 'filter_items' ? JSON.parse(s.configJson).rules.map((r) => r.value) : null]);
    });
    assert.deepEqual(combined, [
      ['open_page', 'Open MIT News', null],
      ['extract_links', 'Collect the latest 10 MIT News AI stories', null],
      ['filter_items', 'Keep titles matching your topics', ['AI', 'ai']],
      ['repeat_items', 'Read each matching article', null],
      ['save_result', 'Save new article briefs', null],
      ['open_page', 'Open Hacker News', null],
      ['extract_links', 'Collect up to 30 front-page headlines', null],
      ['filter_items', 'Keep titles matching your topics', ['AI', 'ai']],
      ['save_result', 'Save only new stories', null],
    ]);
    await page.close();
  });
});

describe('Reddit and rental starters', () => {
  async function storedTask(page) {
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    const id = await page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions.id);
    return (await fixture.host.invoke('get_worker', { id })).ok;
  }

  test('a Reddit search refuses a bad topic and community, then saves its search steps with the starter identity', async () => {
    const { page, problems } = await openCreator();
    await page.click('[data-creator-more]');
    await page.click('[data-creator-idea="reddit"]');
    assert.equal(await question(page), 'What should Tovik search Reddit for?');
    await typeAnswer(page, '   ');
    // Blank text keeps Continue disabled; too long a search is refused with its sentence.
    assert.equal(await page.$eval('[data-creator-continue]', (b) => b.disabled), true);
    await page.$eval('#creator-answer', (input, value) => {
      input.value = value;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, 'x'.repeat(513));
    await page.click('[data-creator-continue]');
    await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
    assert.equal(await text(page, '[data-creator-error]'), 'Enter a search from 1 to 512 characters.');
    assert.equal(await question(page), 'What should Tovik search Reddit for?');
    await page.$eval('#creator-answer', (input) => {
      input.value = 'espresso grinder';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await clickAndWaitForQuestion(page, '[data-creator-continue]', 'Limit the search to one community?');

    await typeAnswer(page, 'r/' + 'c'.repeat(22));
    await page.click('[data-creator-continue]');
    await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
    assert.equal(await text(page, '[data-creator-error]'), 'Use the community name, such as r/Coffee.');
    await page.$eval('#creator-answer', (input) => {
      input.value = 'r/Coffee';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await clickAndWaitForQuestion(page, '[data-creator-continue]', 'Keep a screenshot of the search page with each run?');
    await clickAndWaitForQuestion(page, '[data-creator-choice="yes"]', 'When should Tovik look for new posts?');
    await page.click('[data-creator-timing="manual"]');
    await page.waitForSelector('.creator-card [data-creator-summary]');
    assert.equal(
      await text(page, '.creator-card [data-creator-summary]'),
      'Only when you start it, Tovik will search r/Coffee for “espresso grinder”, check up to 50 recent posts, and save new titles and links in Updates. Each run will also keep a screenshot of the search page. It will pause if the search results cannot be verified.',
    );
    await page.click('[data-creator-finish="draft"]');
    const stored = await storedTask(page);
    assert.equal(stored.worker.templateId, 'reddit-researcher');
    assert.deepEqual(stored.steps.map((s) => [s.stepType, s.label]), [
      ['open_page', 'Search r/Coffee for new posts'],
      ['check_session', 'Check the Reddit session'],
      ['extract_links', 'Collect up to 50 post titles and links'],
      ['save_result', 'Save new Reddit discussions'],
      ['capture_screenshot', 'Save the Reddit search page'],
    ]);
    const search = new URL(JSON.parse(stored.steps[0].configJson).url);
    assert.equal(search.origin + search.pathname, 'https://www.reddit.com/r/Coffee/search/');
    assert.deepEqual(Object.fromEntries(search.searchParams), { q: 'espresso grinder', type: 'posts', sort: 'new', restrict_sr: '1' });
    assert.deepEqual(JSON.parse(stored.steps[3].configJson).criteria, { query: 'espresso grinder', basis: 'reddit_post_search' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a rental search checks its boards, area and rent, and the first-run starter saves its board steps', async () => {
    const { page, problems } = await openCreator();
    await page.click('[data-creator-more]');
    await page.click('[data-creator-idea="apartments"]');
    assert.equal(await question(page), 'Which property managers should I check?');
    await typeAnswer(page, 'https://example.appfolio.com/listings?filters=1');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.chip-list li');
    await page.click('[data-creator-continue]');
    await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
    assert.equal(
      await text(page, '[data-creator-error]'),
      'Use the public board address, such as https://example.appfolio.com/listings. Remove any filters or listing details from the address.',
    );
    await page.click('[data-creator-remove-chip="0"]');
    await typeAnswer(page, 'https://oak.appfolio.com/listings');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.chip-list li');
    await clickAndWaitForQuestion(page, '[data-creator-continue]', 'Which US city or ZIP code should the address match?');
    await typeAnswer(page, 'Portland 97209');
    await page.click('[data-creator-continue]');
    await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
    assert.equal(await text(page, '[data-creator-error]'), 'Enter one city name or a five-digit ZIP code.');
    await page.$eval('#creator-answer', (input) => {
      input.value = '97209';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await clickAndWaitForQuestion(page, '[data-creator-continue]', 'What is your maximum monthly rent in US dollars?');
    assert.equal(await page.$eval('#creator-answer', (input) => input.inputMode), 'decimal');
    await typeAnswer(page, '1,800.555');
    await page.click('[data-creator-continue]');
    await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
    assert.equal(await text(page, '[data-creator-error]'), 'Enter one monthly amount, such as 1800 or $1,800.50.');
    await page.close();

    // Home's rental starter goes straight to review and saves the known boards' steps.
    const { page: home } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(home);
    await home.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('create', { starterIdea: 'apartments' }));
    await home.waitForSelector('[data-search-criteria]');
    assert.equal(await text(home, '#creator-review-title'), 'Review your search');
    assert.equal(await text(home, '.creator-card .eyebrow'), 'Apartment Hunter');
    assert.deepEqual(
      await home.$$eval('[data-search-criteria] .commitment', (rows) => rows.map((row) => [...row.children].slice(0, 2).map((c) => c.textContent))),
      [
        ['Search area', 'Portland'],
        ['Maximum monthly rent', '$2500'],
        ['Bedrooms', 'At least 1'],
        ['Property managers', 'ADI Properties, Rental Management Services'],
      ],
    );
    assert.match(await text(home, '.creator-card details summary'), /^View the \d+ actions$/);
    await home.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('create', { starterIdea: 'marketplace' }));
    await home.waitForFunction(() => document.querySelector('.creator-card .eyebrow')?.textContent === 'Zerezedaved Arazi');
    assert.deepEqual(
      await home.$$eval('[data-search-criteria] .commitment', (rows) => rows.map((row) => [...row.children].slice(0, 2).map((c) => c.textContent))),
      [
        ['Search for', 'dining table'],
        ['Title must contain', 'dining table'],
        ['Maximum price', '$500'],
        ['Preferred location', 'Portland'],
        ['Marketplaces', 'Craigslist'],
      ],
    );
    await home.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('create', { starterIdea: 'apartments' }));
    await home.waitForFunction(() => document.querySelector('.creator-card .eyebrow')?.textContent === 'Apartment Hunter');
    assert.deepEqual(await home.$$eval('[data-creator-finish]', (all) => all.map((b) => b.textContent.trim())), ['Save and run once', 'Save as draft']);
    await home.click('[data-creator-finish="draft"]');
    const stored = await storedTask(home);
    assert.equal(stored.worker.name, 'Portland rental shortlist');
    assert.equal(stored.worker.templateId, 'apartment-hunter');
    const labels = stored.steps.map((s) => s.label);
    assert.deepEqual(labels.slice(0, 5), [
      'Open rentals from ADI Properties',
      'Read listings from ADI Properties',
      'Keep available homes within your criteria',
      'Show the lowest rents first',
      'Save matches from ADI Properties',
    ]);
    assert.ok(labels.includes('Reviewed Zillow and Craigslist rental alerts'));
    assert.equal(JSON.parse(stored.recipeJson).inputs.answers.rentalAlerts, undefined);
    assert.deepEqual(problems, []);
    await home.close();
  });
});

describe('the marketing interview', () => {
  // Answers the marketing interview up to its review, with `sources` typed one by one (a
  // source the question refuses stays out of the list, with its sentence shown).
  async function reviewMarketing(page, sources) {
    await page.click('[data-creator-idea="marketing"]');
    assert.equal(await question(page), 'What are you marketing?');
    await typeAnswer(page, 'Trail boots <for> hikers');
    await pressAndWait(page, 'Enter', 'What should I learn from?');
    for (const source of sources) {
      const listed = await page.$$eval('.chip-list li', (all) => all.length);
      await page.$eval('#creator-answer', (input) => {
        input.value = '';
      });
      await typeAnswer(page, source);
      await page.keyboard.press('Enter');
      await page.waitForFunction(
        (count) => document.querySelectorAll('.chip-list li').length !== count || document.querySelector('[data-creator-error]')?.textContent !== '',
        {},
        listed,
      );
    }
    await clickAndWaitForQuestion(page, '[data-creator-continue]', 'What would you like the marketing to accomplish?');
    await typeAnswer(page, 'More weekend fittings');
    await pressAndWait(page, 'Enter', 'Who are you hoping to reach?');
    await typeAnswer(page, 'Day hikers near Portland');
    await pressAndWait(page, 'Enter', 'What should I prepare?');
    for (const [index, format] of ['Instagram posts', 'A weekly newsletter', 'Podcast', 'instagram stories'].entries()) {
      await typeAnswer(page, format);
      await page.keyboard.press('Enter');
      await page.waitForFunction((count) => document.querySelectorAll('.chip-list li').length === count, {}, index + 1);
    }
    await clickAndWaitForQuestion(page, '[data-creator-continue]', 'How often should I prepare new marketing work?');
    await page.click('[data-creator-timing="weekdays"]');
    await page.waitForSelector('#creator-review-title');
  }

  test('the answers become the profile and the sources of the saved draft, which the library can share', async () => {
    const { page, problems } = await openCreator();
    await reviewMarketing(page, ['example.com/boots', 'Hand-stitched leather, resoled for life']);
    await page.click('[data-creator-finish="draft"]');
    await page.waitForSelector('#page [data-view="worker"] [data-marketing-sources]');
    assert.equal(await text(page, '#notice'), 'Draft saved.');
    const commands = await page.evaluate(() =>
      window.__tovikTest.calls.map((c) => c.cmd).filter((cmd) => /^(save_worker|save_marketing_profile|add_marketing_source|set_worker_status)$/.test(cmd)),
    );
    assert.deepEqual(commands, ['save_worker', 'save_marketing_profile', 'add_marketing_source', 'add_marketing_source']);

    const id = await savedId(page);
    const workspace = (await fixture.host.invoke('get_marketing_workspace', { workerId: id })).ok;
    assert.equal(workspace.profile.goal, 'More weekend fittings');
    assert.equal(workspace.profile.audience, 'Day hikers near Portland');
    assert.deepEqual(workspace.profile.formats, ['instagram_post', 'newsletter']);
    assert.equal(workspace.profile.cadence.scheduleType, 'recurrence');
    assert.deepEqual(
      workspace.sources.map((s) => [s.sourceType, s.label, s.url ?? null, Boolean(s.currentVersionId)]),
      [
        ['website', 'example.com', 'https://example.com/boots', false],
        ['description', 'Hand-stitched leather, resoled for life', null, true],
      ],
    );
    assert.equal((await fixture.host.invoke('get_worker', { id })).ok.worker.status, 'draft');

    // The marketing page shows what the interview said.
    const facts = await page.$$eval('.marketing-facts-list div', (rows) =>
      Object.fromEntries(rows.map((row) => [row.querySelector('dt').textContent, row.querySelector('dd').textContent])),
    );
    assert.equal(facts.Audience, 'Day hikers near Portland');
    assert.equal(facts.Goal, 'More weekend fittings');
    assert.deepEqual(await page.$$eval('[data-marketing-sources] li > span:first-child', (all) => all.map((s) => s.textContent)), [
      'https://example.com/boots',
      'Hand-stitched leather, resoled for life',
    ]);

    // The task as the creator made it is consistent with its applied plan, which shows no
    // step: its placeholder is off, and the library finds no hidden enabled action.
    const stored = (await fixture.host.invoke('get_worker', { id })).ok;
    assert.deepEqual(stored.steps.map((s) => [s.stepType, s.label, JSON.parse(s.configJson), s.isEnabled]), [
      ['wait', 'Prepare the approved marketing responsibility', { milliseconds: 100 }, false],
    ]);
    await page.click('.options-menu > summary');
    await page.click('[data-library-source-open]');
    await page.waitForSelector('#library-source-dialog library-release-source');
    const review = await page.$eval('#library-source-dialog library-release-source', (el) => el.textContent);
    assert.doesNotMatch(review, /not shown in its applied plan/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('"Tovik will" lists each preparing stage once, in its place before the handoff and the saving', async () => {
    const { page, problems } = await openCreator();
    await reviewMarketing(page, ['example.com/boots']);
    const phases = await page.$$eval('.phase-list li', (all) =>
      all.map((item) => [item.querySelector('strong').textContent, item.textContent.slice(item.querySelector('strong').textContent.length).trim()]));
    assert.deepEqual(phases, [
      ['Find useful information', 'Tovik checks the selected sources and gathers matching information.'],
      ['Prepare a brand brief for review', ''],
      ['Prepare a content plan for review', ''],
      ['Prepare marketing drafts for approval', ''],
      ['Ask before an important action', 'Tovik pauses and asks before a consequential action.'],
      ['Save and share the outcome', 'Tovik saves new results and lets you know when useful work is ready.'],
    ]);
    if (pictures) {
      for (const [width, height] of [[1440, 940], [1100, 760]]) {
        await page.setViewport({ width, height });
        await page.$eval('.phase-list', (list) => list.scrollIntoView({ block: 'center' }));
        await page.screenshot({ path: path.join(pictures, `creator-marketing-review-${width}x${height}.png`) });
      }
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a written description given as a source is kept as a description, not a website', async () => {
    const { page, problems } = await openCreator();
    const description = 'Ridge Boots makes waterproof leather boots for winter hikes. Every pair is resoled free for two years.';
    await reviewMarketing(page, [description]);
    assert.equal(
      await text(page, '.creator-card [data-creator-summary]'),
      'Every weekday at 9:00 AM, Tovik will take care of Trail boots <for> hikers using your description and pause wherever your approval is required.',
    );
    // A description is no place: the review calls it what the summary calls it.
    const commitments = await page.$$eval('.commitment', (all) => all.map((c) => c.children[1].textContent));
    assert.equal(commitments[1], 'Your description');
    assert.equal(await page.$('#creator-websites'), null);
    for (const [width, height] of [[1440, 940], [1100, 760]]) {
      await page.setViewport({ width, height });
      const overflow = await page.$eval('.creator-card', (card) => card.scrollWidth - card.clientWidth);
      assert.equal(overflow, 0, `${width}x${height}`);
    }
    await picture(page, 'creator-marketing-description-review');
    await page.click('[data-creator-finish="active"]');
    await page.waitForSelector('#page [data-view="worker"] [data-marketing-sources]');
    assert.equal(await text(page, '#notice'), 'Tovik has your new task.');
    const added = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'add_marketing_source').map((c) => c.args.input));
    assert.deepEqual(added.map((input) => [input.sourceType, input.content, input.url]), [['description', description, undefined]]);
    const id = await savedId(page);
    assert.equal((await fixture.host.invoke('get_worker', { id })).ok.worker.status, 'active');
    const workspace = (await fixture.host.invoke('get_marketing_workspace', { workerId: id })).ok;
    assert.deepEqual(workspace.sources.map((s) => [s.sourceType, s.label]), [['description', description]]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a source the program would refuse is refused on its question, and the task is saved without it', async () => {
    const { page, problems } = await openCreator();
    await page.click('[data-creator-idea="marketing"]');
    await typeAnswer(page, 'Trail boots <for> hikers');
    await pressAndWait(page, 'Enter', 'What should I learn from?');
    await typeAnswer(page, 'Trail shop notes');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.chip-list li').length === 1);
    await typeAnswer(page, 'http://localhost:3000/');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
    assert.equal(await text(page, '[data-creator-error]'), 'Local and private network sources are not supported by website ingestion.');
    assert.equal(await page.$eval('#creator-answer', (input) => input.value), 'http://localhost:3000/');
    assert.deepEqual(await page.$$eval('.chip-list li span', (all) => all.map((s) => s.textContent)), ['Description: Trail shop notes']);
    assert.equal(await page.evaluate(() => window.__tovikTest.calls.some((c) => c.cmd === 'save_worker')), false);
    await page.close();

    // Finished with the other sources, the task is saved once and turned on.
    const again = await openCreator();
    await reviewMarketing(again.page, ['Trail shop notes', 'http://localhost:3000/']);
    await again.page.click('[data-creator-finish="active"]');
    await again.page.waitForSelector('#page [data-view="worker"] [data-marketing-sources]');
    const commands = await again.page.evaluate(() =>
      window.__tovikTest.calls
        .filter((c) => /^(save_worker|save_marketing_profile|add_marketing_source|set_worker_status|get_worker)$/.test(c.cmd))
        .map((c) => (c.cmd === 'add_marketing_source' ? `${c.cmd} ${c.args.input.label}` : c.cmd)),
    );
    assert.deepEqual(commands.slice(0, 5), ['save_worker', 'save_marketing_profile', 'add_marketing_source Trail shop notes', 'set_worker_status', 'get_worker']);
    const id = await savedId(again.page);
    assert.equal((await fixture.host.invoke('get_worker', { id })).ok.worker.status, 'active');
    const workspace = (await fixture.host.invoke('get_marketing_workspace', { workerId: id })).ok;
    assert.deepEqual(workspace.sources.map((s) => s.label), ['Trail shop notes']);
    assert.equal(await text(again.page, '#notice'), 'Tovik has your new task.');
    assert.deepEqual([...problems, ...again.problems], []);
    await again.page.close();
  });
});

describe('every idea of the creator', () => {
  // `configured`: the chain's follow-ups already in the task after "what next" (null: no
  // chain); `notices`: the summaries of the saved task's notifying stages.
  // The online idea with every approval and every next-action answer.
  const online = ['always', 'conditional', 'automatic'].flatMap((approval) =>
    ['notify', 'finish'].map((next) => ({
      idea: 'online',
      title: 'Online Task Assistant',
      source: 'example.org',
      prefer: [approval, next],
      primary: 'Save draft and finish setup',
      configured: next === 'notify' ? ['Let you know', 'Ask for approval'] : null,
      notices: next === 'notify' ? ['Notify me when it is ready'] : [],
    })),
  );
  const rows = [
    ...online,
    {
      idea: 'inquiries',
      title: 'Client Inquiry Coordinator',
      source: 'example.org',
      prefer: ['always', 'notify'],
      primary: 'Save planned task',
      configured: ['Let you know', 'Ask for approval'],
      notices: ['Notify me when a customer is ready'],
    },
    {
      idea: 'appointments',
      title: 'Appointment Assistant',
      source: 'example.org',
      prefer: ['always', 'notify'],
      primary: 'Save planned task',
      configured: ['Let you know', 'Ask for approval'],
      notices: ['Notify me when it is ready'],
    },
    {
      idea: 'social',
      title: 'Social Content Manager',
      source: 'Instagram',
      prefer: ['always', 'notify'],
      primary: 'Save planned task',
      configured: ['Ask for approval'],
      notices: ['Notify me when it is ready'],
    },
    {
      idea: 'social',
      title: 'Social Content Manager',
      source: 'Instagram',
      prefer: ['automatic', 'finish'],
      primary: 'Save planned task',
      configured: null,
      notices: [],
    },
    {
      idea: 'scheduled-message',
      title: 'Scheduled Message Helper',
      source: 'Slack',
      prefer: ['always', 'notify'],
      primary: 'Save draft and finish setup',
      configured: ['Let you know', 'Ask for approval'],
      notices: ['Notify me when it is ready'],
    },
    {
      idea: 'research',
      title: 'Research Assistant',
      source: 'example.org',
      prefer: ['notify'],
      primary: 'Activate task',
      configured: ['Show it in Updates', 'Save it'],
      notices: ['Show the result in Updates'],
    },
    {
      idea: 'research',
      title: 'Research Assistant',
      source: 'example.org',
      prefer: ['no', 'summary', 'save', 'finish'],
      primary: 'Activate task',
      press: 'try',
      configured: null,
      notices: [],
    },
    {
      idea: 'report',
      title: 'Weekly Business Report',
      source: 'example.org',
      prefer: ['notify'],
      primary: 'Save planned task',
      configured: ['Show it in Updates'],
      // Its interview has already asked where the report goes.
      chainTitle: 'What should happen after that?',
      notices: ['Let me know when the report is ready'],
    },
  ];

  test('each idea, with each kind of answer, is saved and opens as its task', async () => {
    // One page for the table: each row begins a new creator on it, the notice line of the
    // row before emptied, so that a row reads only its own notice and calls.
    const { page, problems } = await openCreator();
    for (const [index, row] of rows.entries()) {
      const name = `${row.idea} ${row.prefer.join(' ')}`;
      if (index > 0) await openCreatorAgain(page);
      await page.$eval('#notice', (notice) => {
        notice.textContent = '';
      });
      const callsBefore = await page.evaluate(() => window.__tovikTest.calls.length);
      const configured = await walkInterview(page, row);
      assert.deepEqual(configured, row.configured, name);
      const primary = await page.$('.creator-card .section-actions .btn-primary');
      assert.equal(await primary.evaluate((b) => b.textContent), row.primary, name);
      await (row.press ? await page.$(`[data-creator-finish="${row.press}"]`) : primary).click();
      await page.waitForSelector('#page [data-view="worker"] .task-head, [data-creator-error]:not(:empty)');
      assert.equal(await page.$eval('#page', (view) => view.querySelector('[data-creator-error]')?.textContent ?? ''), '', name);
      const active = row.primary === 'Activate task';
      assert.equal(await text(page, '#notice'), active ? 'Tovik has your new task.' : 'Draft saved.', name);
      assert.equal(await text(page, '#page h1'), row.title, name);

      const id = await savedId(page);
      // "Try it now" starts the saved task once.
      if (row.press === 'try') {
        await page.waitForFunction((from) => window.__tovikTest.calls.slice(from).some((c) => c.cmd === 'start_live_worker' && c.reply), {}, callsBefore);
        const { runs } = await answered(fixture.host, 'list_worker_run_history', { workerId: id, before: null });
        assert.equal(runs.length, 1, name);
      }
      const stored = await answered(fixture.host, 'get_worker', { id });
      assert.equal(stored.worker.status, row.press === 'try' ? 'running' : active ? 'active' : 'draft', name);
      const recipe = JSON.parse(stored.recipeJson);
      assert.equal(recipe.startingPath, `guided.${row.idea}`, name);
      const notices = recipe.stages.filter((s) => s.capabilityId === 'local.notify').map((s) => s.summary);
      assert.deepEqual(notices, row.notices, name);
      // An approval with no message to govern is kept in the plan, switched off.
      const approval = stored.plan.plan.steps.find((s) => s.displayType === 'wait_approval');
      if (recipe.stages.some((s) => s.capabilityId === 'approval.request')) assert.equal(approval?.enabled, false, name);
      const listed = await answered(fixture.host, 'list_workers', { status: null });
      assert.ok((Array.isArray(listed) ? listed : listed.workers).some((w) => w.id === id), name);
      assert.deepEqual(problems, [], name);
    }
    await page.close();
  });

  // A name with no address that no profile opens is asked for its address on its own
  // question, before the interview goes on (an email address, which names no page at all,
  // is refused where it is typed: see the refusals on the sources question).
  const unaddressed = [
    { idea: 'social', place: 'Café account', question: 'Which social account is this for?', address: 'instagram.com/cafe', url: 'https://instagram.com/cafe' },
    { idea: 'inquiries', place: 'Gmail', question: 'Where do customer inquiries arrive?', address: 'example.org/contact', url: 'https://example.org/contact' },
  ];
  for (const row of unaddressed) {
    test(`a place named without a website (${row.place}) is asked for its address on the sources question, then saves`, async () => {
      const { page, problems } = await openCreator();
      if (await page.$('[data-creator-more]')) await page.click('[data-creator-more]');
      await page.click(`[data-creator-idea="${row.idea}"]`);
      await page.waitForSelector('#creator-question');
      // The answers up to the sources question.
      await answerInterview(page, { sources: [], answer: 'A short answer', until: row.question });
      const asked = await text(page, '#creator-question');
      await typeSources(page, [row.place]);
      await page.click('[data-creator-continue]');
      await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
      assert.equal(await text(page, '#creator-question'), asked, row.idea);
      assert.equal(
        await text(page, '[data-creator-error]'),
        `Add the website address for “${row.place}”, such as example.org, so Tovik knows which page to open.`,
        row.idea,
      );
      if (row.idea === 'social') await picture(page, 'creator-address-question');
      await page.type('#creator-answer', row.address);
      await page.keyboard.press('Enter');
      // The address becomes the named place's: it is listed once, under its name.
      await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent === '');
      assert.deepEqual(await page.$$eval('.chip-list li span', (all) => all.map((s) => s.textContent)), [row.place]);
      await page.click('[data-creator-continue]');
      await waitForQuestionChange(page, asked);
      await answerInterview(page, { sources: [], answer: 'A short answer', prefer: ['always', 'finish'] });
      if (await page.$('#creator-chain-title')) {
        await page.click('[data-creator-finish-chain]');
        await page.waitForSelector('#creator-review-title');
      }
      await page.click('.creator-card .section-actions .btn-primary');
      await page.waitForSelector('#page [data-view="worker"] .task-head');
      const stored = await answered(fixture.host, 'get_worker', { id: await savedId(page) });
      assert.deepEqual(
        stored.steps.filter((s) => s.stepType === 'open_page').map((s) => JSON.parse(s.configJson).url),
        [row.url],
        row.idea,
      );
      assert.deepEqual(JSON.parse(stored.recipeJson).inputs.sources.map((s) => s.label), [row.place], row.idea);
      assert.deepEqual(problems, [], row.idea);
      await page.close();
    });
  }

  test('each answer to "what next" adds the follow-up it names', async () => {
    const { page } = await openCreator();
    const rows = [
      ['online', { id: 'notify', label: 'Let you know' }, ['local.notify', 'Notify me when it is ready']],
      ['inquiries', { id: 'notify', label: 'Let you know' }, ['local.notify', 'Notify me when it is ready']],
      ['social', { id: 'notify', label: 'Let you know' }, ['local.notify', 'Notify me when it is ready']],
      ['research', { id: 'notify', label: 'Let you know' }, ['local.notify', 'Show the result in Updates']],
      ['report', { id: 'notify', label: 'Let you know' }, ['local.notify', 'Show the report in Updates']],
      ['marketplace', { id: 'notify', label: 'Let you know' }, ['local.save_results', 'Show the best new options in Updates']],
      ['marketplace', { id: 'message', label: 'Ask the seller a question' }, ['content.prepare_message', 'Prepare a question for the seller']],
      ['online', { id: 'finish', label: 'Finish here' }, null],
    ];
    const answers = await runInPage(page, '/src/tasks/creator-ideas.js', 'followUpForAnswer', rows.map(([idea, choice]) => [idea, choice]));
    rows.forEach(([idea, choice, expected], index) =>
      assert.deepEqual(answers[index] && [answers[index].capabilityId, answers[index].summary], expected, `${idea} ${choice.id}`),
    );
    await page.close();
  });
});

describe('the review', () => {
  test('"Edit" changes one answer and returns to the review with the others kept', async () => {
    const { page, problems } = await openCreator();
    await walkInterview(page, { idea: 'research', source: 'example.org', prefer: ['notify'] });
    const rows = () => page.$$eval('.commitment', (all) => all.map((c) => c.children[1].textContent));
    const before = await rows();
    const phases = await page.$$eval('.phase-list strong', (all) => all.map((p) => p.textContent));
    // Each edit: the row's control, how the new answer is given, and the rows after it.
    const edits = [
      ['timing', () => page.click('[data-creator-timing="morning"]'), [before[0], before[1], 'Every day at 9:00 AM', before[3]]],
      [
        'topic',
        async () => {
          await page.focus('#creator-answer');
          await page.keyboard.press('End');
          await page.type('#creator-answer', ' nearby');
          await page.keyboard.press('Enter');
        },
        ['A short answer nearby', before[1], 'Every day at 9:00 AM', before[3]],
      ],
    ];
    for (const [id, answer, expected] of edits) {
      await page.click(`[data-creator-edit="${id}"]`);
      await page.waitForSelector('#creator-question');
      await answer();
      await page.waitForSelector('#creator-review-title');
      assert.deepEqual(await rows(), expected, id);
    }
    assert.deepEqual(await page.$$eval('.phase-list strong', (all) => all.map((p) => p.textContent)), phases);
    await picture(page, 'creator-review-after-edit');
    await page.click('[data-creator-finish="active"]');
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    const stored = await answered(fixture.host, 'get_worker', { id: await savedId(page) });
    assert.equal(stored.worker.purpose, 'A short answer nearby');
    const [rule] = JSON.parse(stored.worker.scheduleConfig).rules;
    assert.deepEqual([rule.frequency, rule.every, rule.unit, rule.times], ['interval', 1, 'days', ['09:00']]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('every commitment of the headline reading list but its pause opens its question from the review', async () => {
    const { page, problems } = await openCreator();
    await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('create', { firstReadingList: true }));
    await page.waitForSelector('#creator-review-title');
    const rows = () =>
      page.$$eval('.commitment', (all) => all.map((c) => [c.children[0].textContent, c.children[1].textContent, c.querySelector('[data-creator-edit]') !== null]));
    const before = await rows();
    assert.deepEqual(before.map(([title, , editable]) => [title, editable]), [
      ['What Tovik will take care of', true],
      ['Where it will work', true],
      ['When it starts', true],
      ['Where it will pause', false],
    ]);
    assert.match(before[1][1], /^Hacker News( · |$)/);
    await picture(page, 'creator-reading-list-review');
    // Each Edit opens its question; an answer given there comes back to the review.
    const edits = [
      ['Where it will work', 'What would you like to receive?', '[data-creator-choice="combined"]', /^MIT News and Hacker News( · |$)/],
      ['When it starts', 'When should I check for new stories?', '[data-creator-timing="morning"]', /^Every day at 9:00 AM$/],
      ['What Tovik will take care of', 'What would you like to receive?', '[data-creator-choice="articles"]', /MIT News/],
    ];
    for (const [title, asked, answer, shown] of edits) {
      await page.click(`[data-creator-edit][aria-label="Edit: ${title}"]`);
      await page.waitForSelector('#creator-question');
      assert.equal(await text(page, '#creator-question'), asked, title);
      await page.click(answer);
      await page.waitForSelector('#creator-review-title');
      assert.match((await rows()).find(([row]) => row === title)[1], shown, title);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('lists Back after its finishing buttons', async () => {
    const { page } = await openCreator();
    await walkInterview(page, { idea: 'online', source: 'example.org', prefer: ['always', 'notify'] });
    const buttons = await page.$$eval('.creator-card .section-actions button', (all) => all.map((b) => b.textContent));
    assert.deepEqual(buttons, ['Save draft and finish setup', 'Try it now', 'Back']);
    await page.$eval('.creator-card .section-actions', (actions) => actions.scrollIntoView({ block: 'end' }));
    await picture(page, 'creator-online-review');
    await page.close();
  });
});
