// Updates on more results than one read of the feed answers, a finding far longer than a
// row, and the findings of one run: every result is saved by running tasks through the
// commands (a provided list of items, then a save step).
//
// With TOVIK_SCREENSHOT_DIR set, the feed, the history and a run's findings are
// photographed at the desktop window's two sizes.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { answered, openUpdates, pageFixture, picture, text, waitForBoot, openWorkspace } from './harness.js';

let fixture;
before(async () => {
  fixture = await pageFixture();
});
after(async () => fixture?.close());

const invoke = (cmd, args) => answered(fixture.host, cmd, args);

// Saves a task that provides `items` and saves each as a finding, runs it once and waits
// for the run's end; answers the task's id and its run.
async function savedByRun(name, items) {
  const saved = await invoke('save_worker', {
    input: {
      name,
      purpose: `Findings of ${name}`,
      scheduleType: 'manual',
      steps: [
        { stepType: 'create_items', label: 'Provide the findings', configJson: JSON.stringify({ items }) },
        { stepType: 'save_result', label: 'Save the findings', configJson: JSON.stringify({ title: name }) },
      ],
    },
  });
  const id = saved.worker.id;
  const started = await invoke('start_live_worker', { id });
  for (let i = 0; i < 800; i += 1) {
    const detail = await invoke('get_worker', { id });
    const run = detail.runs.find((each) => each.id === started.runs[0].id);
    if (['completed', 'failed', 'paused'].includes(run?.status)) {
      assert.equal(run.status, 'completed', run.errorSummary);
      return { id, run };
    }
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error(`The run of ${name} did not end.`);
}

const findings = (task, count) =>
  Array.from({ length: count }, (_, i) => ({ title: `${task} ${i}`, url: `https://example.org/${task}/${i}`, content: `Finding ${i} of ${task}` }));

const groupTasks = (page) => page.$$eval('[data-view="updates"] .update-group-task', (all) => all.map((each) => each.textContent));
const filterCount = (page, key) => text(page, `[data-update-filter="${key}"] .nav-count`);

describe('a feed of more results than one read answers', () => {
  test('says that its counts and tasks are of the newest results, and where the rest are, once there are more', async () => {
    // 201 results in four tasks: all of them are read, and nothing is said.
    for (const [task, count] of [['Alder', 51], ['Birch', 50], ['Cedar', 50], ['Dogwood', 50]]) await savedByRun(task, findings(task, count));
    let { page, problems } = await openUpdates(fixture);
    assert.deepEqual((await groupTasks(page)).sort(), ['Alder', 'Birch', 'Cedar', 'Dogwood']);
    assert.equal(await filterCount(page, 'all'), '201');
    assert.equal(await page.$('[data-updates-newest]'), null);
    await page.close();

    // Exactly 250 in five: all of them are read, and there are no older ones to send the
    // person to.
    await savedByRun('Elm', findings('Elm', 49));
    ({ page, problems } = await openUpdates(fixture));
    assert.deepEqual((await groupTasks(page)).sort(), ['Alder', 'Birch', 'Cedar', 'Dogwood', 'Elm']);
    assert.equal(await filterCount(page, 'all'), '250');
    assert.equal(await page.$('[data-updates-newest]'), null);
    await page.close();

    // 301 in six: the feed holds the newest 250, the oldest task's results are not among
    // them, and the feed says so.
    await savedByRun('Fir', findings('Fir', 51));
    ({ page, problems } = await openUpdates(fixture));
    assert.deepEqual((await groupTasks(page)).sort(), ['Birch', 'Cedar', 'Dogwood', 'Elm', 'Fir']);
    assert.equal(await filterCount(page, 'all'), '250');
    assert.equal(
      await text(page, '[data-updates-newest]'),
      'Updates shows your newest 250 results, and these counts and tasks are of those. Browse result history for older results of every task.',
    );
    await picture(page, 'updates-newest-results');
    // The history counts every result.
    await page.click('[data-browse-history]');
    await page.waitForSelector('[data-history-count]');
    assert.match(await text(page, '[data-history-count]'), / of 301 findings on page 1$/);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('a finding far longer than a row', () => {
  // 300 × "İ" before the place, then a long description: "İ" lower-cases to two code units.
  const content = `${'İ'.repeat(300)} İstanbul daire, kat_2 numara 5, balkonlu ve ferah. ${'Sonra bir oda daha var. '.repeat(261)}`;

  test('shows a bounded preview in Updates and in the history, with the passage of the match', async () => {
    assert.ok(content.length > 6600);
    const { id, run } = await savedByRun('Flat notes', [{ title: 'Daire', url: 'https://example.org/daire', content }]);
    const { page, problems } = await openUpdates(fixture);
    const row = `[data-view="updates"] .update-group[data-group="${id}"]`;
    await page.waitForSelector(row);
    await page.$$eval('[data-view="updates"] .update-group', (groups) => {
      for (const group of groups) group.open = true;
    });
    const preview = await text(page, `${row} .update-summary`);
    assert.ok([...preview].length <= 241, preview);
    assert.ok(preview.endsWith('…'), preview);
    // The row is as tall as a short finding's, not the height of the whole text.
    const heights = await page.$$eval('[data-view="updates"] .update-group > .list > .update-row', (rows) =>
      rows.map((each) => each.getBoundingClientRect().height),
    );
    assert.ok(Math.max(...heights) < 3 * Math.min(...heights), JSON.stringify(heights));
    await page.$eval(row, (group) => group.scrollIntoView({ block: 'start' }));
    await picture(page, 'updates-long-finding');

    // Searched for a place far into it, its row shows the passage that holds the match.
    await page.click(`${row} [data-browse-task]`);
    // The task's findings are listed before the search is typed.
    await page.waitForSelector('[data-history-count]');
    await page.type('[data-history-query]', 'kat_2 numara');
    await page.click('[data-history-search]');
    await page.waitForFunction(() => document.querySelector('[data-history-results] .update-summary')?.textContent.includes('kat_2'));
    assert.equal(await text(page, '[data-history-count]'), '1 finding on a single page');
    const passage = await text(page, '[data-history-results] .update-summary');
    // 55 characters before the match and 90 after it.
    assert.equal(passage, `…${'İ'.repeat(38)} İstanbul daire, kat_2 numara 5, balkonlu ve ferah. Sonra bir oda daha var. Sonra bir oda daha var. Sonra bir oda daha…`);
    await picture(page, 'history-long-finding');
    assert.deepEqual(problems, []);
    await page.close();

    // A run's findings say whose they are: the task and the run's start.
    const task = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(task.page);
    await task.page.evaluate(async (taskId) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id: taskId, tab: 'runs' }), id);
    await task.page.waitForSelector(`[data-browse-run-findings="${run.id}"]`, { timeout: 10000 });
    await task.page.click(`[data-browse-run-findings="${run.id}"]`);
    await task.page.waitForSelector('[data-history-run-of]');
    assert.equal(await text(task.page, '[data-history] .section-title'), 'Findings from this run');
    const started = await task.page.evaluate((at) => new Date(at).toLocaleString(undefined, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' }), run.startedAt);
    assert.equal(await text(task.page, '[data-history-run-of]'), `Flat notes · Run started ${started}`);
    await task.page.waitForSelector('[data-history-count]');
    await picture(task.page, 'run-findings-of');
    assert.deepEqual(task.problems, []);
    await task.page.close();
  });
});

describe('a search typed while the history loads', () => {
  test('keeps what was typed before and after the page of results arrived', async () => {
    await savedByRun('Gorse', findings('Gorse', 1));
    const { page, problems } = await openUpdates(fixture);
    await page.evaluate(() => window.__tovikTest.hold('search_result_history'));
    await page.click('[data-browse-history]');
    await page.waitForSelector('[data-history-query]');
    await page.type('[data-history-query]', 'Gor');
    // The first page arrives while the field has the focus, and the page draws it again.
    await page.evaluate(() => window.__tovikTest.release('search_result_history'));
    await page.waitForSelector('[data-history-count]');
    await page.type('[data-history-query]', 'se 0');
    assert.equal(await page.$eval('[data-history-query]', (input) => input.value), 'Gorse 0');
    await page.click('[data-history-search]');
    await page.waitForFunction(() => document.querySelector('[data-history-count]')?.textContent === '1 finding on a single page');
    assert.equal(await text(page, '[data-history-results] .update-title'), 'Gorse 0');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
