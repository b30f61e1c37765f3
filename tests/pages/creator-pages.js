// What the page tests of the task creator share: the workspace opened on the creator's
// entry page, an interview answered up to its review, and the id of the task a finished
// creator opened.

import { openWorkspace, waitForBoot } from './harness.js';

// A booted workspace page of `fixture` showing the creator's ideas.
export async function openCreator(fixture) {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.click('#global-create');
  await page.waitForSelector('#page [data-view="create"] [data-creator-idea]');
  return { page, problems };
}

// A creator made afresh on `page`, a booted workspace page that does not show the creator's
// ideas now, as the Create button makes one (the creator's own page hides that button): for
// the cases of a table that each need a new creator but not a new page, which costs the
// page's whole start again.
export async function openCreatorAgain(page) {
  await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('create'));
  await page.waitForFunction(() => document.querySelector('#page [data-view="create"] [data-creator-idea]') && !document.querySelector('#creator-question'));
}

// The id of the task the page shows.
export function savedId(page) {
  return page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions.id);
}

// Waits until the question shown is no longer `previous` (or no question is shown).
export async function waitForQuestionChange(page, previous) {
  await page.waitForFunction((before) => document.querySelector('#creator-question')?.textContent !== before, {}, previous);
}

// Types each entry into the sources question and presses Enter, waiting for the list or
// the error line to change.
export async function typeSources(page, entries) {
  for (const entry of entries) {
    const before = await page.evaluate(() => [document.querySelectorAll('.chip-list li').length, document.querySelector('[data-creator-error]')?.textContent]);
    await page.$eval('#creator-answer', (input) => {
      input.value = '';
    });
    await page.type('#creator-answer', entry);
    await page.keyboard.press('Enter');
    await page.waitForFunction(
      ([count, error]) => document.querySelectorAll('.chip-list li').length !== count || document.querySelector('[data-creator-error]')?.textContent !== error,
      {},
      before,
    );
  }
}

// The questions that ask for words whose listings or titles are removed.
const exclusionQuestions = new Set(['Which words or phrases should I exclude from titles?', 'Anything I should avoid?', 'Anything I should exclude?']);

// Answers the interview of `idea` from the entry page up to its chain or review: `answer`
// for every text, `sources` typed one by one, `timing` for the timing, and for a choice the
// first of `prefer` it offers, else its first choice. Without `idea` it goes on from the
// question shown; with `until` it stops before answering the question of that text, and
// `answers` gives the answers of particular texts by their question, and `addresses` the
// address of each place the sources question asks one for. Answers the places asked for,
// in order, each with the sentence that asked.
export async function answerInterview(page, { idea, sources, answer, answers = {}, addresses = {}, timing = 'weekdays', prefer = [], until = null }) {
  const askedFor = [];
  if (idea) {
    if (await page.$('[data-creator-more]')) await page.click('[data-creator-more]');
    await page.click(`[data-creator-idea="${idea}"]`);
    await page.waitForSelector('#creator-question');
  }
  while (await page.$('#creator-question')) {
    const before = await page.$eval('#creator-question', (heading) => heading.textContent);
    if (before === until) return askedFor;
    if (await page.$('[data-creator-timing]')) {
      await page.click(`[data-creator-timing="${timing}"]`);
    } else if (await page.$('[data-creator-choice]')) {
      const offered = await page.$$eval('[data-creator-choice]', (all) => all.map((b) => b.dataset.creatorChoice));
      await page.click(`[data-creator-choice="${prefer.find((id) => offered.includes(id)) ?? offered[0]}"]`);
    } else if (await page.$('[data-creator-source-input]')) {
      await typeSources(page, sources);
      await page.click('[data-creator-continue]');
      // A place the task could not open is asked for its address on this question: the
      // address `addresses` gives it is typed, and Continue pressed again.
      for (;;) {
        const asked = await page.waitForFunction(
          (question) =>
            document.querySelector('#creator-question')?.textContent !== question
              ? { moved: true }
              : document.querySelector('[data-creator-error]')?.textContent || null,
          {},
          before,
        );
        const error = await asked.jsonValue();
        if (typeof error !== 'string') break;
        const place = Object.keys(addresses).find((name) => error.includes(`“${name}”`));
        if (!place) throw new Error(`The sources question asked: ${error}`);
        askedFor.push([place, error]);
        await typeSources(page, [addresses[place]]);
        await page.click('[data-creator-continue]');
      }
    } else {
      const chipInput = await page.$('[data-creator-chip-input]');
      // A word both required and excluded makes no task: a question of words to exclude is
      // answered with other words unless `answers` names its answer.
      const fallback = exclusionQuestions.has(before) ? `Not ${answer}` : answer;
      await page.type('#creator-answer', answers[before] ?? fallback);
      if (chipInput) {
        await page.keyboard.press('Enter');
        await page.waitForSelector('.chip-list li');
      }
      await page.click('[data-creator-continue]');
    }
    await waitForQuestionChange(page, before);
  }
  await page.waitForSelector('#creator-review-title, #creator-chain-title');
  return askedFor;
}
