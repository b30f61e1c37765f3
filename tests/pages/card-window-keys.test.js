// The long lists that draw only their cards near the screen (the task list at 400 and 5,000
// tasks, Home with 200 questions) keep the focus on a drawn card whatever the keys do:
// PageDown after PageDown goes on scrolling, End reaches the end and Home the top again with
// the focus still on a card of the list. A grid whose number of columns changes while it is
// scrolled draws every card as it comes into view again.
//
// With TOVIK_SCREENSHOT_DIR set, the task list after End and Home after End are
// photographed at the desktop window's two sizes.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { answered, openWorkspace, pageFixture, picture, waitForBoot } from './harness.js';

const askingCount = 200;
let small;
let large;

// Saves `count` tasks through the save command's own code, the first `asking` of which ask a
// question; those are started and each run stops at its question.
async function saveTasks(host, count, asking) {
  const steps = (number) =>
    number < asking
      ? [{ stepType: 'ask_question', label: 'Ask a question', configJson: `{"question":"Which size for task ${number}?","answerType":"short_text"}` }]
      : [{ stepType: 'create_items', label: 'Provide items', configJson: '{"items":[{"title":"One"}]}' }];
  const ids = await host.saveWorkersAtOnce(
    Array.from({ length: count }, (_, number) => ({
      input: { name: `Task ${number}`, purpose: 'Looks after one thing', scheduleType: 'manual', status: 'active', steps: steps(number) },
    })),
  );
  assert.equal(ids.length, count);
  for (let n = 0; n < asking; n += 32) {
    await Promise.all(ids.slice(n, Math.min(n + 32, asking)).map((id) => answered(host, 'start_live_worker', { id })));
  }
  for (let waited = 0; asking > 0; waited += 1) {
    const questions = await answered(host, 'list_question_updates', {});
    if (questions.length >= asking) break;
    assert.ok(waited < 1200, `only ${questions.length} of ${asking} runs asked their question`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

before(async () => {
  [small, large] = await Promise.all([pageFixture(), pageFixture()]);
  await Promise.all([saveTasks(small.host, 400, askingCount), saveTasks(large.host, 5000, 0)]);
});
after(async () => Promise.all([small?.close(), large?.close()]));

async function openTaskList(fixture) {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page, { views: false });
  await page.click('.nav-item[data-route="tasks"]');
  await page.waitForSelector('[data-view="tasks"] .task-card');
  return { page, problems };
}

// Two frames: the lists have followed the scroll that the last key made.
const settled = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

// Where the page region is scrolled and what holds the focus: the card of list `cards` it
// is in (its place among the drawn cards and the name it shows) or nothing.
function where(page, cards, name) {
  return page.evaluate(
    (selector, nameSelector) => {
      const region = document.getElementById('page');
      const card = document.activeElement?.closest?.(selector) ?? null;
      const top = region.getBoundingClientRect().top;
      return {
        scrollTop: Math.round(region.scrollTop),
        end: Math.round(region.scrollHeight - region.clientHeight),
        focused: card ? card.querySelector(nameSelector).textContent : null,
        focusOn: document.activeElement?.tagName ?? null,
        // The focused card stands within the drawn cards near the screen.
        near: card ? Math.abs(card.getBoundingClientRect().top - top) < 3 * region.clientHeight : false,
      };
    },
    cards,
    name,
  );
}

// Presses `key` and answers where the page then stands, once the lists have followed. A
// key's scroll may be smooth, and on a loaded machine it may begin many frames after the
// key: the wait goes on until the page stands where `arrived` says the key takes it and
// the scroll has held still there for 8 frames, or, where it never gets there, until it has
// held still for 5 seconds (or, where it never holds still, for a minute).
async function press(page, key, cards, name, arrived) {
  await page.keyboard.press(key);
  const pressed = Date.now();
  let last = null;
  let still = 0;
  let stillSince = Date.now();
  for (;;) {
    await settled(page);
    const now = await where(page, cards, name);
    const moved = !last || now.scrollTop !== last.scrollTop || now.end !== last.end;
    still = moved ? 0 : still + 1;
    if (moved) stillSince = Date.now();
    last = now;
    if (still >= 8 && (arrived(now) || Date.now() - stillSince > 5000)) return now;
    if (Date.now() - pressed > 60000) return now;
  }
}

// Where each key takes the page region: past where it stood, to its end, back up from
// there, to its top. The engine's own anchoring of the scroll, as the cards it passes are
// drawn at their own heights, may leave an edge a pixel off.
const pastThat = (previous) => (now) => now.scrollTop > previous.scrollTop;
const atItsEnd = (now) => now.end - now.scrollTop < 2;
const upFrom = (previous) => (now) => now.scrollTop < previous.scrollTop;
const atItsTop = (now) => now.scrollTop < 2;

// From the first card, PageDown after PageDown scrolls the list down with the focus on a
// card each time, End reaches the end, PageUp goes up from there and Home reaches the top,
// all with the focus on a card of the list.
async function walkWithKeys(page, cards, name, focusable) {
  await page.focus(focusable);
  const walk = [];
  let previous = await where(page, cards, name);
  for (let n = 0; n < 6; n += 1) {
    const now = await press(page, 'PageDown', cards, name, pastThat(previous));
    walk.push(['PageDown', now]);
    assert.ok(now.focused, `PageDown ${n + 1} left the focus on ${now.focusOn}`);
    assert.ok(now.scrollTop > previous.scrollTop, `PageDown ${n + 1} stayed at ${now.scrollTop} of ${now.end}`);
    previous = now;
  }
  const atEnd = await press(page, 'End', cards, name, atItsEnd);
  assert.ok(atEnd.focused, `End left the focus on ${atEnd.focusOn}`);
  assert.ok(atItsEnd(atEnd), `End stopped at ${atEnd.scrollTop} of ${atEnd.end}`);
  assert.ok(atEnd.near, 'after End the focus is on a card near the screen');
  const up = await press(page, 'PageUp', cards, name, upFrom(atEnd));
  assert.ok(up.focused && up.scrollTop < atEnd.scrollTop, `PageUp from the end: ${JSON.stringify(up)}`);
  const atTop = await press(page, 'Home', cards, name, atItsTop);
  assert.ok(atTop.focused, `Home left the focus on ${atTop.focusOn}`);
  assert.ok(atItsTop(atTop), `Home stopped at ${atTop.scrollTop}`);
  assert.ok(atTop.near, 'after Home the focus is on a card near the screen');
  // And again: the keys go on working from there.
  const again = await press(page, 'End', cards, name, atItsEnd);
  assert.ok(again.focused && atItsEnd(again), `End a second time: ${JSON.stringify(again)}`);
  return walk;
}

for (const [size, fixture] of [
  [400, () => small],
  [5000, () => large],
]) {
  test(`PageDown, End, PageUp and Home keep the focus on a card of the task list at ${size} tasks`, async () => {
    const { page, problems } = await openTaskList(fixture());
    await walkWithKeys(page, '[data-view="tasks"] .task-card', '.task-card-name', '[data-view="tasks"] .task-card');
    await picture(page, `task-list-keys-${size}`);
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('PageDown, End, PageUp and Home keep the focus on a card of Home with 200 questions', async () => {
  const { page, problems } = await openWorkspace(small.browser, small.host);
  await waitForBoot(page, { views: false });
  const cards = '[data-view="home"] [data-attention="questions"]';
  await page.waitForSelector(cards);
  await walkWithKeys(page, cards, '.attention-title', `${cards} button`);
  // A card's button holds the focus, as Tab left it.
  assert.equal(await page.evaluate(() => document.activeElement.tagName), 'BUTTON');
  await picture(page, 'home-questions-keys');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a grid widened across columns while scrolled draws every card as it is scrolled back up', async () => {
  const { page, problems } = await openTaskList(small);
  const names = await page.evaluate(async () =>
    (await import(window.__tovikAssets['/src/known-tasks.js'])).knownTasks.workers.map((worker) => worker.name),
  );
  const columns = () =>
    page.$eval('[data-view="tasks"] .card-grid', (grid) => getComputedStyle(grid).gridTemplateColumns.split(' ').filter(Boolean).length);
  // A narrow view holds fewer columns of cards of at least 240 pixels than the window's.
  await page.setViewport({ width: 700, height: 760 });
  await settled(page);
  const narrow = await columns();
  await page.evaluate(() => {
    const region = document.getElementById('page');
    region.scrollTop = region.scrollHeight / 2;
  });
  await settled(page);
  await page.setViewport({ width: 1440, height: 760 });
  await settled(page);
  await settled(page);
  const wide = await columns();
  assert.ok(wide > narrow, `${narrow} columns, then ${wide}`);

  // Scrolled back up a screen at a time, every card above is met, each in its place in the
  // list's order, and the cards of a screen are the list's cards one after another.
  const seen = new Set();
  for (;;) {
    await settled(page);
    const shown = await page.$$eval('[data-view="tasks"] .task-card-name', (cards) => cards.map((card) => card.textContent));
    const indices = shown.map((name) => names.indexOf(name));
    assert.ok(
      indices.every((index, n) => n === 0 || index === indices[n - 1] + 1),
      `the drawn cards run ${indices.join(',')}`,
    );
    for (const name of shown) seen.add(name);
    const top = await page.evaluate(() => {
      const region = document.getElementById('page');
      region.scrollTop = Math.max(0, region.scrollTop - region.clientHeight / 2);
      return region.scrollTop;
    });
    if (top === 0 && seen.has(names[0])) break;
  }
  await settled(page);
  const lowest = Math.max(...[...seen].map((name) => names.indexOf(name)));
  const missing = names.slice(0, lowest).filter((name) => !seen.has(name));
  assert.deepEqual(missing, []);
  assert.deepEqual(problems, []);
  await page.close();
});
