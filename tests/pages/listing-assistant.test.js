// The buyer shortlist panel and a listing's price history: pages of listings best match
// first, saving, choosing listings to compare, searching, and the recorded price changes.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

let fixture;

function store(sql) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], { input: `PRAGMA foreign_keys=ON;\n${sql}` });
}

const q = (value) => `'${String(value).replaceAll("'", "''")}'`;

const search = 'https://www.craigslist.org/search/area/portland?cat=sss&query=table';

before(async () => {
  fixture = await pageFixture();
  const rows = [`INSERT INTO buyer_search_checks (worker_id, search_url, checked_at, step_row, run_id, cards_read)
    VALUES ('buyer', ${q(search)}, 5000, 1, 'later-run', 14);`];
  for (let i = 0; i < 14; i += 1) {
    const metadata = {
      resultKind: 'marketplace_match',
      match: { matchScore: 100 - i },
      item: { url: `https://www.craigslist.org/view/d/table/id${1000 + i}`, sourcePageUrl: search,
        craigslistCard: { price: '$150', location: 'Portland' }, ...(i === 2 ? { matchedCriteria: ['extendable'] } : {}) },
      visibleDetails: { money: { status: 'explicit_visible_text', currency: 'USD', minimum: 150 + i, maximum: 150 + i }, moneyCheck: i === 1 ? 'over_budget' : 'within_budget' },
    };
    const watch = i === 0
      ? { seenAt: 5000, stepRow: 1, url: metadata.item.url, visibleDetails: null, lastVerifiedPrice: null,
          priceChange: { at: 5000, direction: 'down', from: { status: 'explicit_visible_text', currency: 'USD', minimum: 180, maximum: 180 },
            to: { status: 'explicit_visible_text', currency: 'USD', minimum: 150, maximum: 150 } } }
      : null;
    rows.push(`INSERT INTO worker_results (id, worker_id, worker_run_id, title, metadata_json, buyer_watch_json, created_at)
      VALUES ('t${i}', 'buyer', 'buyer-run', ${q(`Oak table ${i}`)}, ${q(JSON.stringify(metadata))},
      ${watch ? q(JSON.stringify(watch)) : 'NULL'}, ${1000 + i});`);
  }
  for (let i = 1; i <= 13; i += 1)
    rows.push(`INSERT INTO buyer_price_changes (result_id, run_id, step_row, change_json) VALUES ('t0', 'buyer-run', ${i},
      ${q(JSON.stringify({ at: i * 1000, direction: 'down', from: { status: 'explicit_visible_text', currency: 'USD', minimum: 200 + i, maximum: 200 + i }, to: { status: 'explicit_visible_text', currency: 'USD', minimum: 199 + i, maximum: 199 + i } }))});`);
  store(`INSERT INTO workers (id, name, purpose, template_id, template_version, created_at, updated_at)
      VALUES ('buyer', 'Dining tables', 'Tables', 'marketplace-buyer', 1, 1, 1);

    INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at)
      VALUES ('buyer-run', 'buyer', 'completed', 1, 'manual', 'live', 1);
    ${rows.join('\n')}
    INSERT INTO message_drafts (id, worker_id, result_id, destination_type, destination_label, intent, status,
      grounding_status, source_summary, approved_input_json, created_at, updated_at)
      VALUES ('t3-draft', 'buyer', 't3', 'marketplace', 'Craigslist', 'initial_inquiry', 'ready_for_review', 'grounded',
      '', '{}', 1, 1);`);
});
after(async () => fixture.close());

async function shortlistPage() {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.evaluate(async () => {
    const { call } = await import(window.__tovikAssets['/src/bridge.js']);
    const { mountBuyerShortlist } = await import(window.__tovikAssets['/src/listings/buyer-shortlist.js']);
    const { openResultDetail } = await import(window.__tovikAssets['/src/updates/result-detail.js']);
    const container = document.createElement('div');
    container.id = 'shortlist-host';
    document.getElementById('page').append(container);
    mountBuyerShortlist(call, container, { workerId: 'buyer', onReview: (result, opener) => openResultDetail(call, result, { opener }) });
  });
  await page.waitForSelector('#shortlist-host .shortlist-row');
  return { page, problems };
}

const titles = (page) => page.$$eval('#shortlist-host .shortlist-row .update-title', (list) => list.map((t) => t.textContent));

describe('buyer shortlist', () => {
  test('pages best match first, saves a listing and compares the chosen ones', async () => {
    const { page, problems } = await shortlistPage();
    assert.equal(await text(page, '[data-shortlist-summary]'), '0 saved · 14 listings');
    assert.equal((await titles(page)).length, 12);
    assert.equal((await titles(page))[0], 'Oak table 0');
    assert.match(await text(page, '[data-listing="t1"] [data-listing-status]'), /^Above your maximum/);

    await page.click('[data-shortlist-next]');
    await page.waitForFunction(() => document.querySelector('[data-shortlist-page]')?.textContent === 'Page 2');
    assert.deepEqual(await titles(page), ['Oak table 12', 'Oak table 13']);
    await page.click('[data-shortlist-previous]');
    await page.waitForFunction(() => document.querySelector('[data-shortlist-page]')?.textContent === 'Page 1');

    for (const id of ['t2', 't3', 't4', 't5']) await page.click(`[data-compare="${id}"]`);
    assert.equal(await page.$eval('[data-compare="t6"]', (box) => box.disabled), true);
    assert.equal(await text(page, '[data-shortlist-hint]'), 'Select two to four listings to compare. 4 selected.');
    assert.equal(await text(page, '[data-comparison] caption'), 'Listing comparison');
    await page.click('[data-uncompare="t5"]');
    assert.equal(await page.$$eval('[data-comparison] thead th', (cells) => cells.length), 4);
    const comparison = await page.$$eval('[data-comparison] tbody tr', (rows) =>
      Object.fromEntries(rows.map((row) => [row.querySelector('th').textContent, [...row.querySelectorAll('td')].map((cell) => cell.textContent)])));
    assert.deepEqual(comparison['Preferences mentioned'], ['extendable', 'None recorded', 'None recorded']);
    assert.deepEqual(comparison['Seller message'], ['No current draft', 'Draft available for review', 'No current draft']);
    assert.match(await text(page, '[data-listing="t2"] [data-listing-facts]'), / · Mentions extendable$/);

    await page.click('[data-shortlist-save="t2"]');
    await page.waitForFunction(() => document.querySelector('[data-shortlist-save="t2"]')?.textContent === 'Saved');
    assert.equal(await text(page, '[data-shortlist-summary]'), '1 saved · 14 listings');
    const shortlistCall = await page.evaluate(() =>
      window.__tovikTest.calls.filter((c) => c.cmd === 'buyer_shortlist_page').at(-1).args);
    assert.deepEqual(shortlistCall.selectedIds, ['t2', 't3', 't4'], 'the selection survives the reload');

    await page.type('[data-shortlist-query]', 'walnut');
    await page.click('[data-shortlist-form] button[type="submit"]');
    await page.waitForSelector('[data-shortlist-empty]');
    assert.equal(await text(page, '[data-shortlist-empty]'), 'No listings match “walnut”.');
    assert.deepEqual(problems, []);
  });

  test('the Task tab of a buyer task, and only of one, holds its shortlist', async () => {
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    const other = await page.evaluate(async () => {
      const { taskPanelsOf } = await import(window.__tovikAssets['/src/shell.js']);
      const panel = taskPanelsOf('task').find((entry) => entry.id === 'buyer-shortlist');
      const region = document.createElement('div');
      region.innerHTML = panel.render({ worker: { id: 'buyer', templateId: 'marketplace-buyer', templateVersion: 1 } });
      document.getElementById('page').append(region);
      return panel.render({ worker: { id: 'plain', templateId: null, templateVersion: null } });
    });
    assert.equal(other, '');
    await page.waitForSelector('[data-buyer-shortlist="buyer"] .shortlist-row');
    assert.equal(await text(page, '[data-buyer-shortlist] [data-shortlist-summary]'), '1 saved · 14 listings');
    assert.deepEqual(problems, []);
  });

  test('a listing whose price changed shows its latest check and its price history', async () => {
    const { page, problems } = await shortlistPage();
    await page.click('[data-shortlist-review="t0"]');
    await page.waitForSelector('#update-detail-dialog[open] [data-listing-check]');
    const check = await text(page, '[data-listing-check]');
    assert.match(check, /Seen in the latest search/);
    assert.match(check, /Price dropped from \$180 to \$150/);
    await page.click('[data-price-history-open]');
    await page.waitForFunction(() => document.querySelectorAll('[data-price-history] li').length === 12);
    assert.match(await text(page, '[data-price-history] li'), /\$213 → \$212$/);
    await page.click('[data-price-history-more]');
    await page.waitForFunction(() => document.querySelectorAll('[data-price-history] li').length === 13);
    assert.equal(await page.$('[data-price-history-more]'), null);
    assert.deepEqual(problems, []);
  });

  test('a price change that is not the price shown now reads as the last verified change', async () => {
    const watch = (to) => JSON.stringify({
      seenAt: 5000, stepRow: 1, url: 'https://www.craigslist.org/view/d/table/id1000', visibleDetails: null, lastVerifiedPrice: null,
      priceChange: { at: 5000, direction: 'down', from: { status: 'explicit_visible_text', currency: 'USD', minimum: 180, maximum: 180 },
        to: { status: 'explicit_visible_text', currency: 'USD', minimum: to, maximum: to } },
    });
    const cases = [
      [150, /Price dropped from \$180 to \$150/],
      [170, /Last verified change · \$180 to \$170/],
    ];
    for (const [to, line] of cases) {
      store(`UPDATE worker_results SET buyer_watch_json=${q(watch(to))} WHERE id='t0';`);
      const { page, problems } = await shortlistPage();
      await page.click('[data-shortlist-review="t0"]');
      await page.waitForSelector('#update-detail-dialog[open] [data-listing-check]');
      const check = await text(page, '[data-listing-check]');
      assert.match(check, line);
      assert.equal(/Price dropped/.test(check) && /Last verified change/.test(check), false);
      assert.deepEqual(problems, []);
      await page.close();
    }
  });
});
