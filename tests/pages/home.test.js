// Home with tasks of which none is running: the empty state of "What Tovik is doing" names
// the tasks that only wait on the user (drafts not yet turned on, paused tasks) and leads
// to them. "What’s new" titles results as Updates does.
//
// With TOVIK_SCREENSHOT_DIR set, Home with only draft tasks, and Home with the results of a
// provided list, are photographed at the desktop window's two sizes.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { clickNow, openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

const pictures = process.env.TOVIK_SCREENSHOT_DIR;

let fixture;

function store(sql) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], { input: sql });
}

before(async () => {
  fixture = await pageFixture();
});
after(async () => fixture.close());

test('with nothing running, Home names the draft and paused tasks and opens the task list', async () => {
  const cases = [
    { name: 'one draft', statuses: ['draft'], note: 'You have 1 draft task. Open it to finish setting it up and turn it on.' },
    { name: 'drafts and a paused task', statuses: ['draft', 'draft', 'paused'],
      note: 'You have 2 draft tasks and 1 paused task. Open one to finish setting it up and turn it on.' },
    { name: 'paused tasks only', statuses: ['paused', 'paused'], note: 'You have 2 paused tasks. Open one to turn it back on.' },
  ];
  for (const c of cases) {
    store(`DELETE FROM workers;
      ${c.statuses.map((status, n) => `INSERT INTO workers (id, name, purpose, status, created_at, updated_at)
        VALUES ('home-${n}', 'Task ${n}', 'Waits', '${status}', 1, 1);`).join('\n')}`);
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.waitForSelector('[data-view="home"] .empty-state');
    assert.equal(await text(page, '[data-view="home"] .empty-state .empty-title'), 'Nothing is running yet', c.name);
    assert.equal(await text(page, '[data-home-waiting-tasks]'), c.note, c.name);
    if (pictures && c.name === 'one draft') {
      for (const [width, height] of [[1440, 940], [1100, 760]]) {
        await page.setViewport({ width, height });
        await page.screenshot({ path: path.join(pictures, `home-draft-tasks-${width}x${height}.png`) });
      }
    }
    await clickNow(page, '[data-view="home"] .empty-state [data-route="tasks"]');
    await page.waitForSelector('#page [data-view="tasks"] [data-worker-filter]');
    assert.deepEqual(problems, [], c.name);
    await page.close();
  }
});

test('a running task leaves the empty state, and its note, out', async () => {
  store(`DELETE FROM workers;
    INSERT INTO workers (id, name, purpose, status, created_at, updated_at) VALUES
      ('home-a', 'Busy task', 'Runs', 'active', 1, 1), ('home-d', 'Draft task', 'Waits', 'draft', 1, 1);`);
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.waitForSelector('[data-view="home"] #home-doing');
  assert.equal(await page.$('[data-view="home"] .empty-state'), null);
  assert.equal(await page.$('[data-home-waiting-tasks]'), null);
  assert.deepEqual(problems, []);
  await page.close();
});

test('What’s new titles the results of a provided list by their own first line, as Updates does', async () => {
  const now = Date.now();
  // Saved from entries of a list the user provided: no page supplied them, so the saving
  // step's common title is the same on each.
  const provided = { itemProvenance: { complete: true, truncated: false, itemDigest: 'x', sources: [] } };
  const fromPage = {
    item: { url: 'https://shop.example/sale', title: 'Spring sale' },
    itemProvenance: { complete: true, truncated: false, itemDigest: 'y',
      sources: [{ kind: 'observed_page', runId: 'r', stepRunId: 's', url: 'https://shop.example/sale' }] },
  };
  const rows = [
    ['plumber', 'Extracted text', 'Call the plumber', provided, 0],
    ['paint', 'Extracted text', 'Buy paint for the hall, the landing and both bedrooms upstairs before the weekend sale ends\nPay by card', provided, 1],
    ['sale', 'Spring sale', 'Everything half price', fromPage, 2],
  ];
  store(`DELETE FROM worker_results; DELETE FROM worker_runs; DELETE FROM workers;
    INSERT INTO workers (id, name, purpose, status, created_at, updated_at) VALUES ('errands', 'Errands', 'Things to do', 'active', 1, 1);
    INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at)
      VALUES ('errands-run', 'errands', 'completed', 1, 'manual', 'live', 1);
    ${rows.map(([id, title, content, metadata, n]) => `INSERT INTO worker_results (id, worker_id, worker_run_id, title, content,
      metadata_json, is_new, created_at) VALUES ('${id}', 'errands', 'errands-run', '${title}', '${content}',
      '${JSON.stringify(metadata)}', 1, ${now - n * 60000});`).join('\n')}`);
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.waitForSelector('[data-view="home"] .recent-results');
  const titles = await page.$$eval('[data-view="home"] .recent-title', (list) => list.map((row) => row.textContent));
  assert.deepEqual(titles, [
    'Call the plumber',
    'Buy paint for the hall, the landing and both bedrooms upstairs before the…',
    'Spring sale',
  ]);
  if (pictures) {
    for (const [width, height] of [[1440, 940], [1100, 760]]) {
      await page.setViewport({ width, height });
      await page.screenshot({ path: path.join(pictures, `home-provided-list-results-${width}x${height}.png`) });
    }
  }
  assert.deepEqual(problems, []);
  await page.close();
});
