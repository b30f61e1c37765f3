// Home and the task list on a store of 20,000 tasks, made through the commands, of which
// three hundred ask a question: each draws the first cards of its long list with the view and
// the rest as the person scrolls to them, so the page starts about as soon as on an empty
// store. The boot times of both stores are printed for the record.
//
// With TOVIK_SCREENSHOT_DIR set, Home on the large store is photographed at the desktop
// window's two sizes.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { answered, openWorkspace, pageFixture, picture, waitForBoot } from './harness.js';

const taskCount = 20_000;
const askingCount = 300;

let large;
let empty;

// Saves tasks `first` to `last - 1` a few at a time; the asking ones are started, and each
// run stops at its question.
async function saveTasks(host, first, last, asking) {
  const batch = 32;
  for (let n = first; n < last; n += batch) {
    const numbers = Array.from({ length: Math.min(batch, last - n) }, (_, k) => n + k);
    await Promise.all(
      numbers.map(async (number) => {
        const steps = asking
          ? [{ stepType: 'ask_question', label: 'Ask a question', configJson: `{"question":"Which size for task ${number}?","answerType":"short_text"}` }]
          : [{ stepType: 'create_items', label: 'Provide items', configJson: '{"items":[{"title":"One"}]}' }];
        const saved = await answered(host, 'save_worker', {
          input: { name: `Task ${number}`, purpose: 'Looks after one thing', scheduleType: 'manual', status: 'active', steps },
        });
        if (asking) await answered(host, 'start_live_worker', { id: saved.worker.id });
      }),
    );
  }
}

async function waitForQuestions(host, count) {
  for (let waited = 0; ; waited += 1) {
    const questions = await answered(host, 'list_question_updates', {});
    if (questions.length >= count) return;
    // A long limit spares a busy machine a false failure; the wait ends when the runs asked.
    assert.ok(waited < 1200, `only ${questions.length} of ${count} runs asked their question`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The time from opening the workspace to its boot line, and the booted page.
async function timedBoot(fixture) {
  const began = performance.now();
  const opened = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(opened.page, { views: false });
  return { ...opened, seconds: (performance.now() - began) / 1000 };
}

function drawnCount(page, selector) {
  return page.$$eval(selector, (cards) => cards.length);
}

// Scrolls the page region to its end until list `name` is drawn whole; answers how many
// scrolls that took.
async function scrollToTheEnd(page, name) {
  for (let scrolls = 1; ; scrolls += 1) {
    await page.evaluate(() => {
      const region = document.getElementById('page');
      region.scrollTop = region.scrollHeight;
    });
    const ended = await page
      .waitForFunction((list) => !document.querySelector(`[data-card-window="${list}"]`), { timeout: 100 }, name)
      .then(() => true, () => false);
    if (ended) return scrolls;
  }
}

before(async () => {
  [large, empty] = await Promise.all([pageFixture(), pageFixture()]);
  await saveTasks(large.host, 0, askingCount, true);
  await saveTasks(large.host, askingCount, taskCount, false);
  await waitForQuestions(large.host, askingCount);
});
after(async () => Promise.all([large?.close(), empty?.close()]));

test('Home on 20,000 tasks draws the first cards that need the person and the rest as they are scrolled to', async () => {
  const alone = await timedBoot(empty);
  await alone.page.close();
  const { page, problems, seconds } = await timedBoot(large);
  console.log(`boot complete: ${seconds.toFixed(2)} s with ${taskCount} tasks, ${alone.seconds.toFixed(2)} s with none`);
  // Far more than the page's own work: the program reads and sends every task either way.
  assert.ok(seconds < 10 * alone.seconds + 5, `the large store booted in ${seconds} s, the empty one in ${alone.seconds} s`);

  const cards = '[data-view="home"] [data-attention="questions"]';
  const first = await drawnCount(page, cards);
  assert.ok(first > 0 && first <= 48, `${first} cards drawn at the start`);
  await picture(page, 'home-large-store');
  const scrolls = await scrollToTheEnd(page, 'home-needs');
  assert.ok(scrolls > 1, 'the cards were drawn over several scrolls');
  const names = await page.$$eval(cards, (drawn) => drawn.map((card) => card.querySelector('.attention-title').textContent));
  assert.equal(names.length, askingCount);
  assert.equal(new Set(names).size, askingCount, 'no card is drawn twice');
  assert.ok(names.every((name) => /^Task \d+ needs your input\.$/.test(name)), names.find((name) => !/needs your input/.test(name)));

  assert.deepEqual(problems, []);
  await page.close();
});

test('the task list on 20,000 tasks draws a page of cards and the next as it is scrolled', async () => {
  const { page, problems } = await timedBoot(large);
  await page.click('.nav-item[data-route="tasks"]');
  await page.waitForSelector('[data-view="tasks"] .task-card').catch(async (failure) => {
    const shown = await page.evaluate(() => `${window.__tovikTest.calls.filter((c) => !c.reply && !c.error).map((c) => c.cmd)} | ${document.getElementById('page').textContent.replace(/\s+/g, ' ').slice(0, 300)}`);
    throw new Error(`${failure.message}; waiting: ${shown}`);
  });
  const first = await drawnCount(page, '[data-view="tasks"] .task-card');
  assert.ok(first > 0 && first <= 48, `${first} cards drawn at the start`);
  await page.evaluate(() => {
    const region = document.getElementById('page');
    region.scrollTop = region.scrollHeight;
  });
  await page.waitForFunction((before) => document.querySelectorAll('[data-view="tasks"] .task-card').length > before, {}, first);

  // A filter starts from its first page again: three hundred tasks need the person.
  await page.click('[data-worker-filter="needs"]');
  await page.waitForSelector('[data-worker-filter="needs"][aria-pressed="true"]');
  const needs = await drawnCount(page, '[data-view="tasks"] .task-card');
  assert.ok(needs > 0 && needs <= 48, `${needs} cards drawn under Needs me`);
  assert.deepEqual(problems, []);
  await page.close();
});
