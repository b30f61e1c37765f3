// The task creator's answers at the bounds the save holds them to, against the real
// dispatcher: each answer refused on its own question with a sentence that counts as a
// person counts (emoji and letters written with a separate accent are one character each),
// and a review that raises nothing saves.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { answered, pageFixture, picture, runInPage, text } from './harness.js';
import { answerInterview, openCreator as openCreatorOf, savedId, typeSources, waitForQuestionChange } from './creator-pages.js';

let fixture;
before(async () => {
  fixture = await pageFixture({ publicWebsites: [] });
});
after(async () => fixture.close());

const chips = (page) => page.$$eval('.chip-list li span', (all) => all.map((s) => s.textContent));
const error = (page) => text(page, '[data-creator-error]');

// `count` characters of `unit`.
const times = (unit, count) => unit.repeat(count);
// An ASCII text of exactly `count` characters.
const ascii = (count) => 'Solid oak dining table with two leaves, seats six, no scratches, '.repeat(4).slice(0, count - 1).concat('x');

const decomposed = 'e\u0301';
const emoji = '🙂';
const flag = '🇨🇭';
const tooLong = (count) => `Keep this to 180 characters or fewer: it is saved as what the task does, which holds no more. This answer has ${count}.`;
const preferredTooLong =
  'Keep each brand or feature to 160 characters or fewer (an accented letter or an emoji counts as two to four): Tovik ranks listings by its name, which holds no more.';

// Replaces the answer field's text with `value`, as typing it would.
async function setAnswer(page, value) {
  await page.$eval(
    '#creator-answer',
    (input, typed) => {
      input.value = typed;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    },
    value,
  );
}

async function continueFrom(page) {
  const asked = await text(page, '#creator-question');
  await page.click('[data-creator-continue]');
  await waitForQuestionChange(page, asked);
}

async function refusedOnQuestion(page) {
  const asked = await text(page, '#creator-question');
  await page.click('[data-creator-continue]');
  await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
  assert.equal(await text(page, '#creator-question'), asked);
  return error(page);
}

// Adds `value` as a chip with Enter, answering the error line's sentence when it is refused.
async function addChip(page, value) {
  const count = (await chips(page)).length;
  await setAnswer(page, value);
  await page.keyboard.press('Enter');
  await page.waitForFunction(
    (before) => document.querySelectorAll('.chip-list li').length !== before || document.querySelector('[data-creator-error]')?.textContent !== '',
    {},
    count,
  );
  return error(page);
}

describe('lengths as a person counts them', () => {
  test('the first answer is held to 180 characters, each emoji or accented letter one', async () => {
    const { page } = await openCreatorOf(fixture);
    // Each answer and whether it is refused, with the count its sentence gives.
    const rows = [
      ['180 letters', ascii(180), null],
      ['181 letters', ascii(181), 181],
      ['180 emoji', times(emoji, 180), null],
      ['181 emoji', times(emoji, 181), 181],
      ['91 emoji', times(emoji, 91), null],
      ['180 flags of two code points each', times(flag, 180), null],
      ['180 letters with a separate accent', times(decomposed, 180), null],
      ['181 letters with a separate accent', times(decomposed, 181), 181],
    ];
    const answers = await runInPage(
      page,
      '/src/tasks/creator-recipe.js',
      'purposeProblem',
      rows.map(([, topic]) => [{ ideaId: 'research', answers: { topic } }, [{ id: 'topic' }], 'topic']),
    );
    rows.forEach(([name, , count], index) => assert.equal(answers[index], count === null ? null : tooLong(count), name));
    await page.close();
  });

  test('an answer of 180 accented letters is taken on its question and saved as what the task does', async () => {
    const { page, problems } = await openCreatorOf(fixture);
    await page.click('[data-creator-idea="research"]');
    await page.waitForSelector('#creator-answer');
    await setAnswer(page, times(decomposed, 181));
    assert.equal(await refusedOnQuestion(page), tooLong(181));
    await picture(page, 'creator-purpose-graphemes');
    await setAnswer(page, times(decomposed, 180));
    await continueFrom(page);
    for (let skip = 0; skip < 2; skip += 1) {
      const asked = await text(page, '#creator-question');
      await page.click('[data-creator-skip]');
      await waitForQuestionChange(page, asked);
    }
    await typeSources(page, ['example.org/permits']);
    await continueFrom(page);
    await page.click('[data-creator-timing="manual"]');
    while (await page.$('#creator-question')) {
      const asked = await text(page, '#creator-question');
      if (await page.$('[data-creator-skip]')) await page.click('[data-creator-skip]');
      else if (await page.$('[data-creator-choice="finish"]')) await page.click('[data-creator-choice="finish"]');
      else await page.click('[data-creator-choice]');
      await waitForQuestionChange(page, asked);
    }
    await page.waitForSelector('#creator-review-title');
    await page.click('[data-creator-finish="active"]');
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    const stored = await answered(fixture.host, 'get_worker', { id: await savedId(page) });
    assert.equal(stored.worker.purpose, times(decomposed, 180));
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('a buyer search’s answers', () => {
  test('a preferred brand or feature is held to the bound of the criterion it names', async () => {
    const { page } = await openCreatorOf(fixture);
    const rows = [
      ['160 letters', ascii(160), null],
      ['161 letters', ascii(161), preferredTooLong],
      ['179 letters', ascii(179), preferredTooLong],
      ['80 accented letters of two bytes', times('é', 80), null],
      ['81 accented letters of two bytes', times('é', 81), preferredTooLong],
      ['40 emoji of four bytes', times(emoji, 40), null],
      ['41 emoji of four bytes', times(emoji, 41), preferredTooLong],
    ];
    const answers = await runInPage(page, '/src/tasks/creator-recipe.js', 'preferredTermProblem', rows.map(([, term]) => [term]));
    rows.forEach(([name, , sentence], index) => assert.equal(answers[index], sentence, name));
    await page.close();
  });

  test('each answer is refused on its own question, and the review that raises nothing saves', async () => {
    const { page, problems } = await openCreatorOf(fixture);
    const item = ascii(179);
    const distance = ascii(179);
    await page.click('[data-creator-idea="marketplace"]');
    await page.waitForSelector('#creator-answer');
    // What to buy is what the task does: 181 emoji are 181 characters.
    await setAnswer(page, times(emoji, 181));
    assert.equal(await refusedOnQuestion(page), tooLong(181));
    await setAnswer(page, item);
    await continueFrom(page);
    await typeSources(page, ['https://www.ebay.com/sch/i.html?_nkw=oak+table']);
    assert.deepEqual(await chips(page), ['eBay']);
    await continueFrom(page);
    for (const answer of ['4.99', 'Zürich', distance]) {
      await setAnswer(page, answer);
      await continueFrom(page);
    }
    assert.equal(await text(page, '#creator-question'), 'Which words or phrases must appear in the listing title?');
    for (const word of ['oak', 'table']) assert.equal(await addChip(page, word), '');
    await continueFrom(page);
    // The preferred term is refused where it is typed, and stays in the field.
    assert.equal(await addChip(page, item), preferredTooLong);
    assert.deepEqual(await chips(page), []);
    assert.equal(await page.$eval('#creator-answer', (input) => input.value), item);
    await picture(page, 'creator-preferred-too-long');
    const preferred = ascii(160);
    assert.equal(await addChip(page, preferred), '');
    assert.equal(await addChip(page, times('é', 80)), '');
    await continueFrom(page);
    assert.equal(await addChip(page, 'broken'), '');
    await continueFrom(page);
    // Yearly on 2/28 at 07:15.
    await page.click('[data-creator-timing="custom"]');
    await page.waitForSelector('[data-recurrence-field="pattern"]');
    await page.select('[data-recurrence-field="pattern"]', 'yearly');
    await page.waitForSelector('[data-recurrence-field="month"]');
    for (const [field, value] of [['month', '2'], ['day', '28'], ['time', '07:15']]) {
      await page.$eval(
        `[data-recurrence-field="${field}"]`,
        (input, typed) => {
          input.value = typed;
          input.dispatchEvent(new Event('input', { bubbles: true }));
        },
        value,
      );
    }
    await page.click('[data-recurrence-use]');
    await page.waitForSelector('[data-creator-choice="notify"]');
    await page.click('[data-creator-choice="notify"]');
    await page.waitForSelector('#creator-chain-title');
    await page.click('[data-creator-finish-chain]');
    await page.waitForSelector('#creator-review-title');
    // The review raises nothing, and reads the distance as typed.
    assert.equal(await error(page), '');
    assert.ok((await text(page, '[data-creator-summary]')).includes(`within ${distance}.`));
    await page.click('[data-creator-finish="active"]');
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    const stored = await answered(fixture.host, 'get_worker', { id: await savedId(page) });
    assert.equal(stored.worker.status, 'active');
    assert.equal(stored.worker.purpose, item);
    const config = (type) => stored.steps.filter((s) => s.stepType === type).map((s) => JSON.parse(s.configJson));
    assert.deepEqual(config('score_items')[0].criteria.map((c) => c.label), [preferred, times('é', 80)]);
    assert.equal(config('inspect_listing_details')[0].location, 'Zürich');
    assert.deepEqual(config('save_result')[0].criteria.distance, distance);
    assert.deepEqual(
      JSON.parse(stored.worker.scheduleConfig).rules.map((rule) => [rule.frequency, rule.month, rule.day, rule.times]),
      [['yearly', 2, 28, ['07:15']]],
    );
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('a list answer', () => {
  test('holds as many entries as the step it becomes holds rules, refused where the one past it is typed', async () => {
    const { page, problems } = await openCreatorOf(fixture);
    await answerInterview(page, { idea: 'marketplace', sources: ['eBay'], answer: 'Oak table', answers: { 'What is your maximum price in US dollars?': '$500' }, until: 'Anything I should avoid?' });
    // Each word to avoid is looked for in a listing's title and in its text: two rules of 50.
    for (let index = 1; index <= 25; index += 1) assert.equal(await addChip(page, `word ${index}`), '', `word ${index}`);
    assert.equal(await addChip(page, 'word 26'), 'Add at most 25 of these: Tovik checks each one as a rule of its own, and one check holds no more.');
    assert.equal((await chips(page)).length, 25);
    await picture(page, 'creator-too-many-words');
    await continueFrom(page);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('the summary of a task made from an idea without a sentence of its own', () => {
  test('reads an answer inside its sentence and lists the places as a sentence does', async () => {
    const { page } = await openCreatorOf(fixture);
    const sources = [{ label: 'bücher.de', url: 'https://xn--bcher-kva.de/' }, { label: 'shop.example', url: 'https://shop.example/' }, { label: 'Supplier portal', url: 'https://portal.example/' }];
    const rows = [
      [
        'an answer ending in an exclamation mark',
        { task: 'Download the statement for the harbour district!' },
        sources,
        'Only when you start it, Tovik will take care of Download the statement for the harbour district using bücher.de, shop.example and Supplier portal and pause wherever your approval is required.',
      ],
      [
        'an answer of two sentences',
        { task: 'Open the portal. Download the statement.' },
        sources.slice(0, 2),
        'Only when you start it, Tovik will take care of “Open the portal. Download the statement” using bücher.de and shop.example and pause wherever your approval is required.',
      ],
    ];
    const interview = [{ id: 'task' }, { id: 'sources' }, { id: 'timing' }];
    const answers = await runInPage(
      page,
      '/src/tasks/creator-recipe.js',
      'creatorSummary',
      rows.map(([, answered, listed]) => [{ ideaId: 'online', answers: answered, sources: listed, timing: 'manual' }, interview]),
    );
    rows.forEach(([name, , , sentence], index) => assert.equal(answers[index], sentence, name));
    await page.close();
  });
});
