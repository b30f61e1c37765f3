// The Activity view: each event is one row of its mark, its message with the task beneath
// it, and its time at the row's end, at both window sizes, a long message included; an
// event another process records is listed without a navigation.
//
// With TOVIK_SCREENSHOT_DIR set, the view is photographed at the desktop window's two sizes.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openWorkspace, pageFixture, picture, revision, waitForBoot } from './harness.js';

const pictures = process.env.TOVIK_SCREENSHOT_DIR;

let fixture;

before(async () => {
  fixture = await pageFixture();
  const now = Date.now();
  const events = [
    ['e1', 'worker_run_failed', 'The run stopped: the page did not load.'],
    ['e2', 'result_saved', 'Saved 3 new results.'],
    ['e3', 'worker_paused', 'Paused by you.'],
    ['e4', 'worker_run_completed',
      'The run finished after reading every listing on the board, comparing each against your budget, your area and the move-in date you gave, and saving the ones that matched.'],
  ];
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], {
    input: `INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES ('w1', 'Flat finder', 'Flats', 1, 1);
      ${events.map(([id, type, message], n) => `INSERT INTO activity_events (id, worker_id, event_type, message, metadata_json, created_at)
        VALUES ('${id}', 'w1', '${type}', '${message}', '{}', ${now - n * 60000});`).join('\n')}`,
  });
});
after(async () => fixture.close());

test('each event reads on one row: mark, message over its task, and the time at the end', async () => {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  for (const [width, height] of [[1440, 940], [1100, 760]]) {
    await page.setViewport({ width, height });
    await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('activity', {}));
    await page.waitForSelector('[data-activity-list] [data-activity-event="e4"]');
    const wrong = await page.$$eval('[data-activity-list] .activity-row', (rows) =>
      rows.flatMap((row) => {
        const box = (selector) => row.querySelector(selector).getBoundingClientRect();
        const [mark, message, task, time] = ['.activity-icon', '.activity-message', '.activity-task', '.activity-time'].map(box);
        const id = row.dataset.activityEvent;
        const faults = [];
        if (time.left < message.right) faults.push(`${id}: the time is not beside the message`);
        if (time.top > message.bottom || time.bottom < message.top) faults.push(`${id}: the time is not on the message's line`);
        if (mark.right > message.left) faults.push(`${id}: the mark is not before the message`);
        if (Math.abs(task.left - message.left) > 1 || task.top < message.bottom - 1) faults.push(`${id}: the task is not beneath the message`);
        return faults;
      }),
    );
    assert.deepEqual(wrong, [], `${width}x${height}`);
    if (pictures) await page.screenshot({ path: path.join(pictures, `activity-${width}x${height}.png`) });
  }
  assert.deepEqual(problems, []);
});

// Waits until the page has called `command` more than `before` times.
function calledMore(page, command, before) {
  return page.waitForFunction(
    (name, count) => window.__tovikTest.calls.filter((c) => c.cmd === name).length > count,
    {},
    command,
    before,
  );
}

const readsOf = (page, command) =>
  page.evaluate((name) => window.__tovikTest.calls.filter((c) => c.cmd === name).length, command);

test('an event another process records is listed without a navigation, and a change that adds none redraws nothing', async () => {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('activity', {}));
  await page.waitForSelector('[data-activity-list] [data-activity-event="e4"]');
  const revisionBefore = await revision(page);

  // The list drawn first is marked, so a list drawn again can be told apart.
  await page.$eval('[data-activity-list]', (list) => list.setAttribute('data-drawn-first', ''));
  let reads = await readsOf(page, 'list_activity_events');
  await page.evaluate(() => window.__tovikDispatchEvent('store-changed', null));
  await calledMore(page, 'list_activity_events', reads);
  // The answer is applied within this while; this waits, it measures nothing.
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.notEqual(await page.$('[data-activity-list][data-drawn-first]'), null);

  const paused = await fixture.host.invoke('set_worker_status', { id: 'w1', status: 'paused' });
  assert.ok(paused.ok, JSON.stringify(paused));
  reads = await readsOf(page, 'list_activity_events');
  await page.evaluate(() => window.__tovikDispatchEvent('store-changed', null));
  await page.waitForFunction(() => document.querySelector('[data-activity-list] .activity-message')?.textContent === 'Flat finder was paused.');
  assert.equal(await readsOf(page, 'list_activity_events'), reads + 1);
  assert.equal(await page.$$eval('[data-activity-list] .activity-row', (rows) => rows.length), 5);
  // The view was drawn again in place, not opened anew.
  assert.equal(await revision(page), revisionBefore);
  await picture(page, 'activity-followed');
  assert.deepEqual(problems, []);
});
