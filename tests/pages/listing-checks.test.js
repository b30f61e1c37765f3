// What the detail sheet of a listing match says it checked: a marketplace listing (also
// one saved before result kinds existed, and one a later search read again) and a job
// posting, with their context lines and technical summaries.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

let fixture;

function store(sql) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], { input: `PRAGMA foreign_keys=ON;\n${sql}` });
}

function quoted(value) {
  return `'${String(value).replaceAll("'", "''")}'`;
}

function result({ id, worker, title, content = '', metadata, at, source }) {
  return `INSERT INTO worker_results (id, worker_id, worker_run_id, title, content, metadata_json, is_new, created_at,
    source_url) VALUES (${quoted(id)}, ${quoted(worker)}, ${quoted(`${worker}-run`)}, ${quoted(title)}, ${quoted(content)},
    ${quoted(JSON.stringify(metadata))}, 0, ${at}, ${quoted(source)});`;
}

const search = 'https://www.craigslist.org/search/area/portland?cat=sss&query=bike';
const usd = (amount) => ({ status: 'explicit_visible_text', currency: 'USD', minimum: amount, maximum: amount, period: null, raw: `$${amount}` });

before(async () => {
  fixture = await pageFixture();
  const now = Date.now();
  const rows = [
    result({
      id: 'trek', worker: 'buyer', title: 'Trek Bike FX 3', content: 'Great commuter, carbon fork', at: now - 1000,
      source: 'https://portland.craigslist.org/mlt/bik/d/trek/7712345678.html',
      metadata: {
        resultKind: 'marketplace_match', executionMode: 'live', sourceLabel: 'Craigslist · portland',
        criteria: {
          requiredTerms: ['trek', 'bike'], excludedTerms: ['broken'], preferredTerms: ['carbon', 'disc brakes'],
          budget: '$500', location: 'Portland', distance: '10 miles',
          verification: { budget: 'applied_by_source_search' }, purchaseBoundary: 'approval_required',
        },
        item: {
          title: 'Trek Bike FX 3', content: 'Great commuter, carbon fork', matchScore: 50,
          matchedCriteria: ['carbon'], missingCriteria: ['disc brakes'],
          craigslistCard: { price: '$450', location: 'Portland', currency: 'USD' },
        },
        visibleDetails: { basis: 'visible_listing_text', kind: 'marketplace', money: usd(450), moneyCheck: 'within_budget',
          location: { requested: 'Portland', status: 'explicit_visible_match', shown: 'Portland' } },
      },
    }),
    result({
      id: 'older', worker: 'buyer', title: 'Bike frame', content: 'Frame, BROKEN rear wheel $80 or $120', at: now - 2000,
      source: 'https://market.example/item/9',
      metadata: {
        executionMode: 'live',
        criteria: { requiredTerms: 'trek', excludedTerms: 'broken', budget: '$300', location: 'Salem' },
        item: { title: 'Bike frame', content: 'Frame, BROKEN rear wheel $80 or $120' },
        visibleDetails: { money: { status: 'ambiguous_visible_text', reason: 'multiple_amounts' }, moneyCheck: 'unknown',
          location: { requested: 'Salem', status: 'not_visible_in_summary', shown: null } },
      },
    }),
    result({
      id: 'watched', worker: 'buyer', title: 'Giant bike', content: '', at: now - 3000,
      source: 'https://www.craigslist.org/view/d/giant/abc123',
      metadata: {
        resultKind: 'marketplace_match', executionMode: 'live',
        criteria: { budget: '$200', location: 'Portland' },
        item: { title: 'Giant bike', sourcePageUrl: search, craigslistCard: { price: '$250', location: '', currency: 'USD' } },
        visibleDetails: { money: usd(250), moneyCheck: 'over_budget',
          location: { requested: 'Portland', status: 'not_visible_in_summary', shown: null } },
      },
    }),
    result({
      id: 'job', worker: 'jobs', title: 'Backend engineer', content: 'Go and Postgres, $60k - $80k a year', at: now - 4000,
      source: 'https://jobs.lever.co/acme/1234',
      metadata: {
        resultKind: 'job_match', executionMode: 'live', sourceLabel: 'Lever',
        criteria: {
          role: 'Backend engineer', workMode: 'remote', location: 'Portland', minimumPay: '$70,000 per year',
          requiredTerms: ['go'], excludedTerms: ['senior'],
          verification: { requiredTerms: 'verified_from_visible_listing_card', excludedTerms: 'requires_listing_detail',
            minimumPay: 'requires_listing_detail' },
          applicationBoundary: 'review_required',
        },
        item: { title: 'Backend engineer', matchScore: 67, matchedCriteria: ['Go', 'Postgres'], missingCriteria: ['Kubernetes'],
          matchBasis: 'visible_listing_text' },
        visibleDetails: {
          money: { status: 'explicit_visible_text', currency: 'USD', minimum: 60000, maximum: 80000, period: 'year', raw: '$60k - $80k' },
          moneyCheck: 'overlaps_minimum',
          location: { requested: 'Portland', status: 'explicit_visible_match', shown: 'Portland, OR' },
          workMode: { requested: 'remote', status: 'not_visible_in_summary', shown: null },
        },
      },
    }),
    result({
      id: 'plain', worker: 'jobs', title: 'A note', content: 'Nothing to check', at: now - 5000, source: 'https://notes.example/1',
      metadata: { executionMode: 'live' },
    }),
  ];
  store(`INSERT INTO workers (id, name, purpose, template_id, template_version, created_at, updated_at) VALUES
      ('buyer', 'Bike Hunt', 'Bikes', 'marketplace-buyer', 1, 1, 1), ('jobs', 'Job Hunt', 'Jobs', NULL, NULL, 1, 1);
    INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) VALUES
      ('buyer-run', 'buyer', 'completed', 1, 'manual', 'live', 1), ('jobs-run', 'jobs', 'completed', 1, 'manual', 'live', 1),
      ('buyer-later', 'buyer', 'completed', 1, 'manual', 'live', 1);
    ${rows.join('\n')}
    INSERT INTO buyer_search_checks (worker_id, search_url, checked_at, step_row, run_id, cards_read)
      VALUES ('buyer', '${search}', ${now}, 7, 'buyer-later', 12);`);
});
after(async () => {
  await fixture.close();
});

async function openDetail(id) {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  await page.click('.nav-item[data-route="updates"]');
  await page.waitForSelector('[data-view="updates"] .update-group');
  await page.$$eval('[data-view="updates"] details', (list) => list.forEach((details) => { details.open = true; }));
  await page.click(`[data-open-update="${id}"]`);
  await page.waitForSelector('#update-detail-dialog[open]');
  return { page, problems };
}

function checks(page) {
  return page.$$eval('#update-detail-dialog [data-listing-checks] li', (rows) =>
    rows.map((row) => `${row.querySelector('.check-mark').textContent} ${row.querySelector('strong').textContent}: ${row.querySelector('strong + span').textContent}`));
}

function notes(page) {
  return page.$$eval('#update-detail-dialog [data-listing-checks] .section-note', (list) => list.map((note) => note.textContent));
}

async function technical(page) {
  return JSON.parse(await text(page, '#update-detail-dialog [data-technical-details] pre'));
}

const purchaseLine =
  'This is a possible match, not a purchase recommendation. Tovik cannot make an offer or buy it without your approval.';

describe('what Tovik checked on a listing', () => {
  test('a marketplace match marks each check it verified', async () => {
    const { page, problems } = await openDetail('trek');
    assert.equal(await text(page, '#update-detail-dialog [data-listing-checks] h3'), 'What Tovik checked');
    assert.deepEqual(await checks(page), [
      '✓ Required title words: trek, bike',
      '✓ Things to avoid: None of your excluded terms appear in the recorded listing summary.',
      '✓ Preferences mentioned: carbon',
      '○ Preferences to confirm: disc brakes',
      '✓ Price shown: $450 · Within your maximum',
      '✓ Listed location: Portland',
      '○ Travel distance: Open the listing to verify it is within 10 miles',
    ]);
    assert.deepEqual(await notes(page), [purchaseLine]);
    assert.equal(await text(page, '#update-detail-dialog [data-update-context]'),
      'Found on Craigslist · portland. Tovik will never make an offer or purchase without your approval.');
    const summary = await technical(page);
    assert.deepEqual(
      [summary.id, summary.task, summary.source, summary.preferredTerms, summary.excludedTerms, summary.purchaseBoundary, summary.item.matchScore],
      ['trek', 'Bike Hunt', 'Craigslist · portland', ['carbon', 'disc brakes'], ['broken'], 'approval_required', 50]);
    assert.deepEqual(summary.verification, { budget: 'applied_by_source_search' });
    assert.deepEqual(problems, []);
  });

  test('an older buyer result leaves unverified what its summary does not show', async () => {
    const { page, problems } = await openDetail('older');
    assert.deepEqual(await checks(page), [
      '○ Required title words: trek · check the recorded title',
      '○ Things to avoid: Review the listing for broken',
      '○ Maximum price: Several amounts are visible, so Tovik did not guess the purchase price',
      '○ Location: Open the listing to verify Salem',
    ]);
    assert.equal(await text(page, '#update-detail-dialog [data-update-context]'), 'Found on this marketplace.');
    assert.equal((await technical(page)).purchaseBoundary, 'unspecified');
    assert.deepEqual(problems, []);
  });

  test('a listing that a later search read again tells what was first found', async () => {
    const { page, problems } = await openDetail('watched');
    assert.match(await text(page, '#update-detail-dialog [data-listing-check]'), /Outside the 12 listings read in the latest search/);
    assert.equal(await text(page, '#update-detail-dialog [data-listing-checks] h3'), 'When Tovik first found this listing');
    assert.deepEqual(await checks(page), [
      '○ Price shown: $250 · Above your maximum',
      '○ Location: Open the listing to verify Portland',
    ]);
    assert.deepEqual(problems, []);
  });

  test('a job match shows its checks, what the summary lacked and where it was found', async () => {
    const { page, problems } = await openDetail('job');
    assert.deepEqual(await checks(page), [
      '✓ Profile comparison: 67% of your confirmed details appeared in the visible listing summary: Go, Postgres',
      '✓ Required words: Matched in the visible listing summary',
      '○ Excluded words: Needs review',
      '○ Work arrangement: Open the posting to verify the work arrangement',
      '✓ Location: Portland, OR',
      '○ Pay shown: $60k - $80k per year · Pay range overlaps your minimum',
    ]);
    assert.deepEqual(await notes(page), [
      'Not visible in this summary: Kubernetes. This does not prove the full listing lacks them.',
      'Tovik saves possible matches. It does not claim unshown details are verified, and it cannot submit an application.',
    ]);
    assert.equal(await text(page, '#update-detail-dialog [data-update-context]'),
      'Found on Lever · Remote · Portland · Minimum pay to verify: $70,000 per year. Tovik will never submit an application without your approval.');
    const summary = await technical(page);
    assert.deepEqual([summary.role, summary.requiredTerms, summary.excludedTerms, summary.applicationBoundary],
      ['Backend engineer', ['go'], ['senior'], 'review_required']);
    assert.equal(summary.item, undefined);
    assert.deepEqual(problems, []);
  });

  test('each visible detail of a job posting reads as checked or left to confirm', async () => {
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    // The amount is shown as the posting wrote it, whatever the locale would make of the number.
    const explicitPay = { status: 'explicit_visible_text', currency: 'USD', minimum: 95000, maximum: 95000, period: 'year', raw: '$95,000' };
    const cases = [
      {
        name: 'verified excluded words, an arrangement shown without its text, no location shown',
        criteria: { excludedTerms: ['senior'], workMode: 'onsite', location: 'Portland', verification: { excludedTerms: 'verified_from_visible_listing_card' } },
        details: { workMode: { status: 'explicit_visible_match', shown: null }, location: { status: 'not_visible_in_summary', shown: null } },
        rows: ['✓ Excluded words: Not present in the visible listing summary', '✓ Work arrangement: Shown in the listing summary',
          '○ Location: Open the posting to verify the location'],
        context: ['the selected job site', ['On-site', 'Portland']],
      },
      {
        name: 'pay that meets the minimum',
        criteria: { minimumPay: '$80,000', verification: { minimumPay: 'requires_listing_detail' } },
        details: { money: explicitPay, moneyCheck: 'meets_minimum' },
        rows: ['✓ Pay shown: $95,000 per year · Meets your minimum'],
        context: ['the selected job site', ['Minimum pay to verify: $80,000']],
      },
      {
        name: 'pay below the minimum',
        criteria: { minimumPay: '$100,000' },
        details: { money: explicitPay, moneyCheck: 'below_minimum' },
        rows: ['○ Pay shown: $95,000 per year · Below your minimum'],
        context: ['the selected job site', ['Minimum pay to verify: $100,000']],
      },
      {
        name: 'several amounts',
        criteria: { minimumPay: '$80,000' },
        details: { money: { status: 'ambiguous_visible_text' }, moneyCheck: 'unknown' },
        rows: ['○ Minimum pay: Several amounts are visible, so Tovik did not guess which is pay'],
        context: ['the selected job site', ['Minimum pay to verify: $80,000']],
      },
      {
        name: 'no amount, from a named source',
        source: 'Hillside careers',
        criteria: { minimumPay: '$80,000', workMode: 'hybrid' },
        details: {},
        rows: ['○ Minimum pay: Open the listing to verify before deciding'],
        context: ['Hillside careers', ['Hybrid', 'Minimum pay to verify: $80,000']],
      },
      {
        name: 'pay checked by the search itself',
        criteria: { minimumPay: '$80,000', verification: { minimumPay: 'applied_by_source_search' } },
        details: { money: explicitPay, moneyCheck: 'meets_minimum' },
        rows: [],
        context: ['the selected job site', ['Minimum pay to verify: $80,000']],
      },
    ];
    const shown = await page.evaluate(async (list) => {
      const { jobChecks, jobResultContext } = await import(window.__tovikAssets['/src/updates/listing-checks.js']);
      return list.map((c) => {
        const metadata = { resultKind: 'job_match', sourceLabel: c.source, criteria: c.criteria, visibleDetails: c.details };
        const context = jobResultContext({ metadataJson: JSON.stringify(metadata) });
        return {
          rows: jobChecks(context).map((check) => `${check.verified ? '✓' : '○'} ${check.label}: ${check.text}`),
          context: [context.source, context.details],
        };
      });
    }, cases);
    cases.forEach((c, index) => {
      assert.deepEqual(shown[index], { rows: c.rows, context: c.context }, c.name);
    });
    assert.deepEqual(problems, []);
  });

  test('a result of another kind has no checks, keeps its own context and is archived from "More"', async () => {
    const { page, problems } = await openDetail('plain');
    assert.equal(await page.$('#update-detail-dialog [data-listing-checks]'), null);
    assert.match(await text(page, '#update-detail-dialog [data-update-context]'), /^Saved by Job Hunt on /);
    assert.deepEqual(await page.$$eval('#update-detail-dialog .sheet-foot button', (list) => list.map((button) => button.textContent.trim())),
      ['View source run', 'Archive', 'Copy', 'Save result', 'Close']);
    await page.click('#update-detail-dialog [data-result-more] > summary');
    await page.click('#update-detail-dialog [data-result-archive]');
    await page.waitForFunction(() => document.getElementById('notice').textContent === 'Archived.');
    const call = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'update_result_state'));
    assert.deepEqual(call.args, { id: 'plain', isDismissed: true });
    assert.deepEqual(problems, []);
  });
});
