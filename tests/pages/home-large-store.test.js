// Home and the task list on a store of 20,000 tasks, saved by the save command's own code in
// one transaction of the page test host, of which three hundred ask a question: each draws
// only the cards of its long list near the screen, so the page starts about as soon as on an
// empty store, every card is met once as the list is scrolled, End reaches the last card at
// once, and a task saved by another process redraws the list with the focus on the card it
// was on. The boot times of both stores, the longest screen of cards at the start, middle and
// end of the list and the longest frame while the change is drawn are printed for the record.
//
// With TOVIK_SCREENSHOT_DIR set, Home on the large store and the end of the task list are
// photographed at the desktop window's two sizes.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { answered, invokeElsewhere, openWorkspace, pageFixture, picture, waitForBoot } from './harness.js';

// TOVIK_LARGE_STORE_TASKS makes a store of another size for figures by hand (100,000, say).
const taskCount = Number(process.env.TOVIK_LARGE_STORE_TASKS) || 20_000;
const askingCount = 300;

let large;
let empty;

// Saves tasks 0 to `taskCount - 1` through the save of `save_worker`, all in one commit, the
// first `askingCount` of them asking a question; those are then started, a few at a time,
// and each run stops at its question.
async function saveTasks(host) {
  const steps = (number) =>
    number < askingCount
      ? [{ stepType: 'ask_question', label: 'Ask a question', configJson: `{"question":"Which size for task ${number}?","answerType":"short_text"}` }]
      : [{ stepType: 'create_items', label: 'Provide items', configJson: '{"items":[{"title":"One"}]}' }];
  const ids = await host.saveWorkersAtOnce(
    Array.from({ length: taskCount }, (_, number) => ({
      input: { name: `Task ${number}`, purpose: 'Looks after one thing', scheduleType: 'manual', status: 'active', steps: steps(number) },
    })),
  );
  assert.equal(ids.length, taskCount);
  const batch = 32;
  for (let n = 0; n < askingCount; n += batch) {
    await Promise.all(ids.slice(n, Math.min(n + batch, askingCount)).map((id) => answered(host, 'start_live_worker', { id })));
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

// The cards of list `selector` drawn now, by the name each opens.
function drawnNames(page, selector) {
  return page.$$eval(selector, (cards) => cards.map((card) => card.querySelector('.attention-title, .task-card-name').textContent));
}

// Scrolls the page region to `top` and answers once the cards there are drawn (a frame has
// followed the scroll), with how long that took in the page.
function scrollTo(page, top) {
  return page.evaluate(
    (to) =>
      new Promise((resolve) => {
        const region = document.getElementById('page');
        const began = performance.now();
        region.scrollTop = to;
        requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - began)));
      }),
    top,
  );
}

const regionHeights = (page) =>
  page.evaluate(() => {
    const region = document.getElementById('page');
    return { scrollHeight: region.scrollHeight, clientHeight: region.clientHeight, scrollTop: region.scrollTop };
  });

before(async () => {
  [large, empty] = await Promise.all([pageFixture(), pageFixture()]);
  await saveTasks(large.host);
  await waitForQuestions(large.host, askingCount);
});
after(async () => Promise.all([large?.close(), empty?.close()]));

test('Home on a large store draws the first cards that need the person and the rest as they are scrolled to', async () => {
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
  // The list has its whole height at once: scrolled a screen at a time from top to end,
  // every card is met once and only the cards near the screen are drawn.
  const seen = new Set();
  let { scrollHeight, clientHeight } = await regionHeights(page);
  let mostDrawn = 0;
  for (let top = 0; top < scrollHeight; top += clientHeight) {
    await scrollTo(page, top);
    const names = await drawnNames(page, cards);
    assert.equal(new Set(names).size, names.length, 'no card is drawn twice');
    mostDrawn = Math.max(mostDrawn, names.length);
    for (const name of names) seen.add(name);
    ({ scrollHeight } = await regionHeights(page));
  }
  assert.equal(seen.size, askingCount);
  assert.ok([...seen].every((name) => /^Task \d+ needs your input\.$/.test(name)), [...seen].find((name) => !/needs your input/.test(name)));
  assert.ok(mostDrawn < askingCount, `at most ${mostDrawn} of ${askingCount} cards drawn at once`);

  assert.deepEqual(problems, []);
  await page.close();
});

test('the task list on a large store draws the cards near the screen, reaches its end at once and keeps the focus through a change from elsewhere', async () => {
  const { page, problems } = await timedBoot(large);
  await page.click('.nav-item[data-route="tasks"]');
  await page.waitForSelector('[data-view="tasks"] .task-card').catch(async (failure) => {
    const shown = await page.evaluate(() => `${window.__tovikTest.calls.filter((c) => !c.reply && !c.error).map((c) => c.cmd)} | ${document.getElementById('page').textContent.replace(/\s+/g, ' ').slice(0, 300)}`);
    throw new Error(`${failure.message}; waiting: ${shown}`);
  });
  const first = await drawnCount(page, '[data-view="tasks"] .task-card');
  assert.ok(first > 0 && first <= 48, `${first} cards drawn at the start`);
  const listed = () =>
    page.evaluate(async () => (await import(window.__tovikAssets['/src/known-tasks.js'])).knownTasks.workers.map((worker) => worker.name));
  const names = await listed();
  const shownCards = () => drawnNames(page, '[data-view="tasks"] .task-card');

  // A screen of cards costs about the same wherever it is drawn: the time of each step of a
  // screen down, at the start, the middle and the end of the list, printed for the record.
  const { scrollHeight, clientHeight } = await regionHeights(page);
  const figures = [];
  for (const [where, from] of [
    ['start', 0],
    ['middle', Math.floor(scrollHeight / 2)],
    ['end', scrollHeight - 12 * clientHeight],
  ]) {
    const times = [];
    for (let step = 0; step < 10; step += 1) times.push(await scrollTo(page, from + step * clientHeight));
    figures.push(`${where} ${Math.max(...times).toFixed(1)} ms`);
  }
  console.log(`longest screen of cards drawn with ${taskCount} tasks: ${figures.join(', ')}`);

  // End reaches the last card at once, by the keyboard from a card and by the scroll bar.
  await page.focus('[data-view="tasks"] .task-card');
  await page.keyboard.press('End');
  await page.waitForFunction(
    (last) => [...document.querySelectorAll('[data-view="tasks"] .task-card-name')].some((name) => name.textContent === last),
    {},
    names.at(-1),
  );
  await scrollTo(page, 0);
  await scrollTo(page, (await regionHeights(page)).scrollHeight);
  const atEnd = await shownCards();
  assert.equal(atEnd.at(-1), names.at(-1));
  assert.ok(atEnd.length < 400, `${atEnd.length} cards drawn at the end`);
  await picture(page, 'task-list-large-store-end');

  // Halfway down, with a card focused, a task saved by another process redraws the list:
  // the focus stays on that card and the list where it was.
  await scrollTo(page, Math.floor((await regionHeights(page)).scrollHeight / 2));
  const focused = await page.evaluate(() => {
    const region = document.getElementById('page');
    const middle = region.getBoundingClientRect().top + region.clientHeight / 2;
    const card = [...document.querySelectorAll('[data-view="tasks"] .task-card')].find((each) => each.getBoundingClientRect().bottom > middle);
    card.focus({ preventScroll: true });
    return card.dataset.openWorker;
  });
  const before = await page.evaluate(() => {
    const card = document.activeElement;
    return { top: card.getBoundingClientRect().top, scrollTop: document.getElementById('page').scrollTop };
  });
  // The longest frame while the change is read and drawn, measured in the page.
  await page.evaluate(() => {
    window.__longestFrame = 0;
    let last = performance.now();
    const frame = (now) => {
      window.__longestFrame = Math.max(window.__longestFrame, now - last);
      last = now;
      if (!window.__stopFrames) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  await invokeElsewhere(large.host, 'save_worker', {
    input: { name: 'Arrived meanwhile', purpose: 'Saved by another process', scheduleType: 'manual', status: 'active', steps: [{ stepType: 'create_items', label: 'Provide items', configJson: '{"items":[{"title":"One"}]}' }] },
  });
  // The window's shell tells the page of a change to the store, as its watcher would.
  await page.evaluate(() => window.__tovikDispatchEvent('store-changed', null));
  for (let waited = 0; !(await listed()).includes('Arrived meanwhile'); waited += 1) {
    assert.ok(waited < 600, 'the list read the task saved elsewhere');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const longest = await page.evaluate(() => {
    window.__stopFrames = true;
    return window.__longestFrame;
  });
  console.log(`longest frame while a task saved elsewhere was read and drawn: ${longest.toFixed(0)} ms`);
  const after = await page.evaluate(() => {
    const card = document.activeElement;
    return { id: card.dataset?.openWorker ?? null, top: card.getBoundingClientRect().top, scrollTop: document.getElementById('page').scrollTop };
  });
  assert.equal(after.id, focused, 'the focus stays on its card');
  assert.ok(Math.abs(after.top - before.top) < 20, `the card moved from ${before.top} to ${after.top}`);

  // A filter starts from its first page again: three hundred tasks need the person.
  await page.click('[data-worker-filter="needs"]');
  await page.waitForSelector('[data-worker-filter="needs"][aria-pressed="true"]');
  const needs = await drawnCount(page, '[data-view="tasks"] .task-card');
  assert.ok(needs > 0 && needs <= 48, `${needs} cards drawn under Needs me`);
  assert.deepEqual(problems, []);
  await page.close();
});
