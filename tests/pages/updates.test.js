// The Updates view: saved results grouped by task with their filters, the detail sheet of
// a result, and the result history search with its export.
//
// With TOVIK_SCREENSHOT_DIR set, the results of a provided list are photographed at the
// desktop window's two sizes.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openUpdates, pageFixture, picture, revision, text } from './harness.js';

// The export writes to the Downloads folder of the home the host runs in.
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-updates-home-'));
process.env.HOME = home;
process.env.XDG_CONFIG_HOME = path.join(home, '.config');

const pictures = process.env.TOVIK_SCREENSHOT_DIR;

let fixture;

function store(sql) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], { input: `PRAGMA foreign_keys=ON;\n${sql}` });
}

function quoted(value) {
  return `'${String(value).replaceAll("'", "''")}'`;
}

function result({ id, worker = 'w1', title, content = '', metadata = {}, isNew = 0, dismissed = 0, at, source = null }) {
  return `INSERT INTO worker_results (id, worker_id, worker_run_id, title, content, metadata_json, is_new, is_dismissed,
    created_at, source_url) VALUES (${quoted(id)}, ${quoted(worker)}, ${quoted(`${worker}-run`)}, ${quoted(title)},
    ${quoted(content)}, ${quoted(JSON.stringify(metadata))}, ${isNew}, ${dismissed}, ${at},
    ${source === null ? 'NULL' : quoted(source)});`;
}

before(async () => {
  fixture = await pageFixture();
  const now = Date.now();
  const rows = [];
  for (let i = 0; i < 6; i += 1)
    rows.push(result({ id: `bike-${i}`, title: `Bike ${i}`, content: `Frame size ${i}`, at: now - i * 60000, isNew: i === 0 ? 1 : 0 }));
  rows.push(result({ id: 'bike-old', title: 'Archived bike', at: now - 900000, dismissed: 1 }));
  rows.push(result({
    id: 'link',
    worker: 'w2',
    title: 'Spring sale',
    at: now - 30000,
    isNew: 1,
    source: 'https://shop.example/sale',
    metadata: {
      resultKind: 'website_monitor',
      monitorObservation: { state: 'changed', previousTitle: 'Winter sale', source: 'https://shop.example/news' },
      item: { url: 'https://shop.example/sale', title: 'Spring sale', badge: 'Hot' },
      itemProvenance: {
        complete: true, truncated: false, itemDigest: 'x',
        sources: [{ kind: 'observed_page', runId: 'r', stepRunId: 's', url: 'https://shop.example/news' }],
      },
    },
  }));
  rows.push(result({
    id: 'flat',
    worker: 'w2',
    title: 'Oak flat',
    at: now - 40000,
    source: 'https://oak.appfolio.com/listings/detail/0a1b2c3d-1111-2222-3333-444455556666',
    metadata: { resultKind: 'rental_listing', item: { rentUsd: 1450, bedrooms: 2, listedAvailable: true, availability: 'Now',
      address: '1 Oak St', boardUrl: 'https://oak.appfolio.com/listings' } },
  }));
  store(`INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES ('w1', 'Bike Deals', 'Bikes', 1, 1),
      ('w2', 'Shop Watch', 'Sales', 1, 1);
    INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) VALUES
      ('w1-run', 'w1', 'completed', 1, 'manual', 'live', 1), ('w2-run', 'w2', 'completed', 1, 'manual', 'live', 1);
    ${rows.join('\n')}`);
});
after(async () => {
  await fixture.close();
  fs.rmSync(home, { recursive: true, force: true });
});

const updatesPage = () => openUpdates(fixture);

function groups(page) {
  return page.$$eval('[data-view="updates"] .update-group', (list) =>
    list.map((group) => ({
      task: group.querySelector('.update-group-task').textContent,
      summary: group.querySelector('.update-group-summary').textContent,
      rows: [...group.querySelectorAll(':scope > ul .update-title')].map((title) => title.textContent),
      older: group.querySelector('.update-older summary')?.textContent ?? null,
    })),
  );
}

describe('updates feed', () => {
  test('results are grouped by task, newest first, with their filters and counts', async () => {
    const { page, problems } = await updatesPage();
    assert.deepEqual(await groups(page), [
      { task: 'Bike Deals', summary: '1 new', rows: ['Bike 0', 'Bike 1', 'Bike 2', 'Bike 3'], older: 'Show 2 older updates' },
      { task: 'Shop Watch', summary: '1 new', rows: ['Spring sale', 'Oak flat'], older: null },
    ]);
    const counts = await page.$$eval('[data-update-filter]', (buttons) =>
      buttons.map((button) => button.textContent.replace(/\s+/g, ' ').trim()));
    assert.deepEqual(counts, ['All 8', 'Needs me 0', 'New 2', 'Completed 6', 'Archived 1']);

    await page.click('[data-update-filter="archived"]');
    assert.deepEqual((await groups(page)).map((group) => group.rows), [['Archived bike']]);
    await page.click('[data-update-filter="needs"]');
    assert.equal(await text(page, '[data-updates-empty]'), 'Nothing is waiting on you.');
    assert.deepEqual(problems, []);
  });

  test('the detail sheet shows a monitored link and saves it', async () => {
    const { page, problems } = await updatesPage();
    await page.click('[data-group="w2"] > summary');
    await page.click('[data-open-update="link"]');
    await page.waitForSelector('#update-detail-dialog[open]');
    const body = await text(page, '#update-detail-dialog [data-update-body]');
    assert.match(body, /Previous title: Winter sale/);
    assert.match(await text(page, '#update-detail-dialog [data-collection-sources]'), /Collected on · 1 page/);
    assert.match(await text(page, '#update-detail-dialog [data-recorded-details] summary'), /Recorded details · 1/);
    assert.equal(await text(page, '#update-detail-dialog [data-open-original]'), 'Open the original');
    const technical = JSON.parse(await text(page, '#update-detail-dialog [data-technical-details] pre'));
    assert.deepEqual([technical.id, technical.task, technical.item.badge], ['link', 'Shop Watch', 'Hot']);
    assert.match(await text(page, '#update-detail-dialog [data-update-context]'), /^Saved by Shop Watch on /);
    // The head names the task with its icon, and the update's status as its row shows it.
    const head = () =>
      page.$eval('#update-detail-dialog .update-detail-head', (node) => ({
        task: node.querySelector('.update-detail-task').textContent.trim(),
        icon: Boolean(node.querySelector('.update-detail-icon svg[aria-hidden="true"]')),
        status: node.querySelector('[data-update-detail-status]').textContent,
      }));
    assert.deepEqual(await head(), { task: 'Shop Watch', icon: true, status: 'New' });
    await picture(page, 'update-detail-head');

    // The row drawn before saving is marked, so the row drawn after it can be told apart.
    await page.$eval('[data-open-update="link"]', (row) => row.setAttribute('data-drawn-before-saving', ''));
    await page.click('#update-detail-dialog [data-result-save]');
    await page.waitForFunction(() => document.getElementById('notice').textContent === 'Result saved.');
    const call = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'update_result_state'));
    assert.deepEqual(call.args, { id: 'link', isSaved: true });
    assert.equal(await page.$('#update-detail-dialog[open]'), null);
    // Once the feed is drawn again, the focus is on the same update's row.
    await page.waitForFunction(
      () => document.activeElement?.matches('[data-open-update="link"]:not([data-drawn-before-saving])'),
      { timeout: 10000 },
    );
    await page.click('[data-open-update="link"]');
    await page.waitForSelector('#update-detail-dialog[open]');
    assert.deepEqual(await head(), { task: 'Shop Watch', icon: true, status: 'Saved' });
    await page.click('#update-detail-dialog [data-update-close]');
    assert.deepEqual(problems, []);
  });
  test('a rental result reads its latest board check before it opens', async () => {
    const { page, problems } = await updatesPage();
    await page.click('[data-group="w2"] > summary');
    await page.click('[data-open-update="flat"]');
    await page.waitForSelector('#update-detail-dialog[open] [data-rental-check]');
    assert.equal(await text(page, '[data-rental-check] p'), 'A completed board check is needed to confirm this saved result.');
    assert.match(await text(page, '#update-detail-dialog [data-update-body]'), /\$1,450 \/ month · 2 bedrooms · Available Now/);
    const check = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'latest_rental_check'));
    assert.deepEqual(check.args, { resultId: 'flat' });
    assert.deepEqual(problems, []);
  });
});

describe('an update changed by another process', () => {
  test('leaves the feed in place, with its open group, and is shown once the store says it changed', async () => {
    const { page, problems } = await updatesPage();
    await page.click('[data-group="w2"] > summary');
    await page.waitForSelector('[data-group="w2"][open] [data-open-update="flat"]');
    const before = await revision(page);
    try {
      const dismissed = await fixture.host.invoke('update_result_state', { id: 'flat', isDismissed: true });
      assert.ok(!dismissed.error, JSON.stringify(dismissed));
      await page.evaluate(() => window.__tovikDispatchEvent('store-changed', null));
      await page.waitForFunction(() => document.querySelector('[data-update-filter="archived"] .nav-count')?.textContent === '2');
      assert.equal(await page.$('[data-open-update="flat"]'), null);
      // The group the user opened stays open, and the view was not opened anew.
      assert.deepEqual((await groups(page)).find((group) => group.task === 'Shop Watch')?.rows, ['Spring sale']);
      assert.equal(await page.$eval('[data-group="w2"]', (group) => group.open), true);
      assert.equal(await text(page, '[data-update-filter="all"] .nav-count'), '7');
      assert.equal(await revision(page), before);
      await picture(page, 'updates-followed');
      assert.deepEqual(problems, []);
    } finally {
      await fixture.host.invoke('update_result_state', { id: 'flat', isDismissed: false });
    }
  });
});

describe('result history', () => {
  test('searches, pages and exports only the filters it applied', async () => {
    const { page, problems } = await updatesPage();
    await page.click('[data-browse-history]');
    await page.waitForSelector('[data-history-results] .update-row');
    assert.equal(await text(page, '.result-history .section-title'), 'Result history');
    assert.equal(await page.$eval('[data-history-export]', (button) => button.disabled), false);

    await page.type('[data-history-query]', 'frame');
    assert.equal(await page.$eval('[data-history-export]', (button) => button.disabled), true);
    assert.equal(await text(page, '[data-history-hint]'), 'Choose Search to apply your changes before exporting.');
    await page.click('[data-history-search]');
    await page.waitForFunction(() => document.querySelectorAll('[data-history-results] .update-row').length === 6);
    const search = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'search_result_history').at(-1));
    assert.deepEqual(search.args, { query: 'frame', scope: 'all' });

    await page.click('[data-history-export]');
    await page.waitForSelector('[data-history-export-message]');
    const message = await text(page, '[data-history-export-message]');
    assert.match(message, /^Saved 6 findings to Downloads as .+\.csv\.$/);
    const file = message.replace(/^Saved 6 findings to Downloads as /, '').replace(/\.$/, '');
    assert.ok(fs.existsSync(path.join(home, 'Downloads', file)));

    await page.select('[data-history-scope]', 'archived');
    await page.click('[data-history-search]');
    await page.waitForSelector('[data-history-results] .empty-state');
    assert.equal(await text(page, '[data-history-results] .empty-state'), 'No matching results on this page.');
    assert.equal(await page.$eval('[data-history-export]', (button) => button.disabled), true);
    await page.click('[data-history-close]');
    await page.waitForSelector('[data-view="updates"] .update-group');
    assert.deepEqual(problems, []);
  });
});

// A list the user provided, saved by a run: each entry is known by its own text, not by a
// title every entry shares; one saved from a page keeps the title it was saved with.
describe('results of a provided list', () => {
  test('are titled by their own first line, clipped at a word, and not said twice', async () => {
    const long = 'Buy paint for the hall, the landing and both bedrooms upstairs before the weekend sale ends on Sunday';
    const saved = await fixture.host.invoke('save_worker', {
      input: {
        name: 'Errands',
        purpose: 'Things to do',
        scheduleType: 'manual',
        steps: [
          { stepType: 'create_items', label: 'My list', configJson: JSON.stringify({ items: ['Call the plumber', `${long}\nPay by card`] }) },
          { stepType: 'save_result', label: 'Save the list', configJson: '{}' },
        ],
      },
    });
    assert.ok(saved.ok, JSON.stringify(saved));
    const id = saved.ok.worker.id;
    assert.ok((await fixture.host.invoke('start_live_worker', { id })).ok);
    for (let waited = 0; ; waited += 1) {
      const { ok } = await fixture.host.invoke('list_worker_run_history', { workerId: id });
      if (ok?.runs?.[0]?.status === 'completed') break;
      assert.ok(waited < 450, 'The run did not complete.');
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    const { page, problems } = await updatesPage();
    await page.waitForSelector(`[data-group="${id}"]`);
    const rows = await page.$$eval(`[data-group="${id}"] [data-open-update]`, (list) =>
      list.map((row) => ({
        title: row.querySelector('.update-title').textContent,
        summary: row.querySelector('.update-summary').textContent,
      })),
    );
    assert.deepEqual(rows.sort((a, b) => a.title.localeCompare(b.title)), [
      { title: 'Buy paint for the hall, the landing and both bedrooms upstairs before the…', summary: `${long} Pay by card` },
      { title: 'Call the plumber', summary: 'Tovik saved this for you.' },
    ]);
    if (pictures) {
      await page.$eval(`[data-group="${id}"]`, (group) => { group.open = true; });
      for (const [width, height] of [[1440, 940], [1100, 760]]) {
        await page.setViewport({ width, height });
        await page.screenshot({ path: path.join(pictures, `provided-list-results-${width}x${height}.png`) });
      }
    }
    // A result read from a page keeps its own title.
    assert.ok((await groups(page)).some((group) => group.rows.includes('Spring sale')));
    assert.deepEqual(problems, []);
  });
});

describe('the detail sheet of a combined news story and a marketplace match', () => {
  test('each offers its own way on', async () => {
    const news = await fixture.host.invoke('save_worker', {
      input: { name: 'News <scout>', purpose: 'News', scheduleType: 'manual', steps: [{ stepType: 'create_items', label: 'Stories', configJson: '{"items":["A"]}' }] },
    });
    assert.ok(news.ok, JSON.stringify(news));
    const w3 = news.ok.worker.id;
    const now = Date.now();
    store(`INSERT INTO workers (id, name, purpose, template_id, template_version, created_at, updated_at)
        VALUES ('w4', 'Table hunt', 'Tables', 'marketplace-buyer', 1, 1, 1);
      INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) VALUES
        ('${w3}-run', '${w3}', 'completed', 1, 'manual', 'live', 1), ('w4-run', 'w4', 'completed', 1, 'manual', 'live', 1);
      ${result({ id: 'story', worker: w3, title: 'A new robot hand', at: now - 3000, source: 'https://news.mit.edu/2026/robot-hand',
        metadata: { resultKind: 'news_story', sourceLabel: 'MIT News', criteria: { edition: 'combined' }, item: { title: 'A new robot hand', url: 'https://news.mit.edu/2026/robot-hand' } } })}
      ${result({ id: 'story-alone', worker: w3, title: 'Chips news', at: now - 4000, source: 'https://news.ycombinator.com/item?id=1',
        metadata: { resultKind: 'news_story', sourceLabel: 'Hacker News', criteria: { edition: 'hacker_news' }, item: { title: 'Chips news' } } })}
      ${result({ id: 'table', worker: 'w4', title: 'Oak table', at: now - 5000, source: 'https://www.craigslist.org/view/d/table/id9',
        metadata: { resultKind: 'marketplace_match', item: { title: 'Oak table', url: 'https://www.craigslist.org/view/d/table/id9' } } })}`);
    const { page, problems } = await updatesPage();
    const openDetail = async (id) => {
      await page.$eval(`[data-open-update="${id}"]`, (row) => { row.closest('details').open = true; });
      await page.click(`[data-open-update="${id}"]`);
      await page.waitForSelector('#update-detail-dialog[open]');
    };
    const sheet = (selector) => page.$$eval(`#update-detail-dialog ${selector}`, (all) => all.map((element) => element.textContent.trim()));
    const rows = [
      { id: 'story', buttons: ['Copy', 'Save result', 'Close'], brief: ['View this run’s news brief'], prepare: [] },
      { id: 'story-alone', buttons: ['Copy', 'Save result', 'Close'], brief: [], prepare: [] },
      { id: 'table', buttons: ['Copy', 'Save result', 'Close'], brief: [], prepare: ['Prepare seller message'] },
    ];
    for (const row of rows) {
      await openDetail(row.id);
      assert.deepEqual(await sheet('.sheet-foot > button'), row.buttons, row.id);
      assert.deepEqual(await sheet('[data-result-news-brief]'), row.brief, row.id);
      assert.deepEqual(await sheet('[data-result-compose-message]'), row.prepare, row.id);
      await page.keyboard.press('Escape');
    }
    // The combined story leads to its run, where the brief is read.
    await openDetail('story');
    await page.click('#update-detail-dialog [data-result-news-brief]');
    await page.waitForSelector('[data-view="worker"] [data-run-history]');
    assert.equal(await page.evaluate(async () => (await import(window.__tovikAssets['/src/open-task.js'])).openTask.selectedRunId), `${w3}-run`);

    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a seller message is prepared from a marketplace match through the grounded composer', async () => {
    const { page, problems } = await updatesPage();
    await page.$eval('[data-open-update="table"]', (row) => { row.closest('details').open = true; });
    await page.click('[data-open-update="table"]');
    await page.waitForSelector('#update-detail-dialog[open]');
    await page.click('#update-detail-dialog [data-result-more] > summary');
    await page.click('#update-detail-dialog [data-result-compose-message]');
    await page.waitForFunction(() => window.__tovikTest.calls.some((c) => c.cmd === 'compose_grounded_message_draft' && c.reply));
    const call = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'compose_grounded_message_draft'));
    assert.deepEqual(
      [call.args.input.workerId, call.args.input.resultId, call.args.input.workerRunId, call.args.input.intent, call.args.input.channel,
        call.args.input.userApprovedQuestions, call.args.input.tonePreference, call.args.input.lengthPreference, call.args.input.maximumOutputLength],
      ['w4', 'table', null, 'initial_inquiry', 'Marketplace', ['Is this still available?'], 'polite, concise, natural, direct', 'brief', 1200],
    );
    // Without an AI connection the draft is saved for setup; either way it waits for review.
    await page.waitForFunction(() => document.getElementById('notice').textContent === 'Seller message prepared for review.');
    assert.equal(await page.$('#update-detail-dialog[open]'), null);
    const drafts = (await fixture.host.invoke('list_message_drafts', { workerId: 'w4' })).ok;
    assert.deepEqual(drafts.map((draft) => draft.resultId), ['table']);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
