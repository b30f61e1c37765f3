// The rental and listing starters' knowledge as the pages use it: boards, locations,
// rents and budgets read from the user's answers, a region's search, the facts of a
// rental listing and the text of its latest board check.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { focusNow, openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

let fixture;
let page;

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
});
after(async () => fixture.close());

// Each row's answer as JSON text, or "error:" and the message it throws.
function run(module, name, rows) {
  return page.evaluate(
    async (modulePath, functionName, argumentLists) => {
      const helpers = await import(window.__tovikAssets[modulePath]);
      const { formatDate } = await import(window.__tovikAssets['/src/format.js']);
      return argumentLists.map((args) => {
        try {
          const stand = { '<formatDate>': formatDate, '<may1>': () => 'May 1' };
          const answer = helpers[functionName](...args.map((arg) => stand[arg] ?? arg));
          return JSON.stringify(answer);
        } catch (error) {
          return `error:${error.message}`;
        }
      });
    },
    module,
    name,
    rows.map((row) => row.args),
  );
}

async function checkRows(module, name, rows) {
  const answers = await run(module, name, rows);
  rows.forEach((row, index) => assert.equal(answers[index], row.expected, `${name}: ${row.name}`));
}

describe('rental starter', () => {
  test('boards, locations and rents are read as the starter asks', async () => {
    const eleven = Array.from({ length: 11 }, (_, i) => `https://board${i}.appfolio.com/listings`);
    await checkRows('/src/listings/apartment-hunter.js', 'apartmentBoards', [
      { name: 'one board twice', args: [['https://oak.appfolio.com/listings', 'https://oak.appfolio.com/listings/listings/']],
        expected: JSON.stringify([{ label: 'oak.appfolio.com', url: 'https://oak.appfolio.com/listings/listings', serviceId: null,
          resolutionState: 'resolved', connectionRequirement: 'discover_during_validation', executionProvider: 'browser' }]) },
      { name: 'eleven boards', args: [eleven], expected: 'error:Choose up to 10 boards for one task.' },
      { name: 'a filtered board', args: [['https://oak.appfolio.com/listings?beds=2']],
        expected: 'error:Use the public board address, such as https://example.appfolio.com/listings. Remove any filters or listing details from the address.' },
      { name: 'nothing', args: [[' ']], expected: 'error:Add a public AppFolio rental board to continue.' },
    ]);
    await checkRows('/src/listings/apartment-hunter.js', 'monthlyRent', [
      { name: 'grouped with cents', args: ['$1,800.5'], expected: '1800.5' },
      { name: 'three decimals', args: ['1800.505'], expected: 'error:Enter one monthly amount, such as 1800 or $1,800.50.' },
      { name: 'zero', args: ['0'], expected: 'error:Monthly rent must be greater than zero and at most $1,000,000.' },
    ]);
    await checkRows('/src/listings/apartment-hunter.js', 'apartmentLocation', [
      { name: 'a city', args: ['  Lake   Oswego '], expected: '"Lake Oswego"' },
      { name: 'a ZIP code', args: ['97209'], expected: '"97209"' },
      { name: 'two places', args: ['Portland, 97209'], expected: 'error:Enter one city name or a five-digit ZIP code.' },
    ]);
  });

  test('the answers become the steps of a rental task and its summary', async () => {
    const answers = { boards: ['https://oak.appfolio.com/listings'], location: '97209', rent: '$1,800', bedrooms: '2' };
    const [steps] = await run('/src/listings/apartment-hunter.js', 'apartmentSteps', [{ args: [answers] }]);
    const parsed = JSON.parse(steps);
    assert.deepEqual(parsed.map((s) => `${s.stepType}: ${s.label}`), [
      'open_page: Open rentals from oak.appfolio.com',
      'extract_links: Read listings from oak.appfolio.com',
      'filter_items: Keep available homes within your criteria',
      'sort_items: Show the lowest rents first',
      'save_result: Save matches from oak.appfolio.com',
    ]);
    assert.deepEqual(JSON.parse(parsed[2].configJson).rules[1], { field: 'zip', operator: 'equals', value: '97209' });
    assert.deepEqual(JSON.parse(parsed[4].configJson).criteria, { location: '97209', maximumRentUsd: 1800, minimumBedrooms: 2 });
    assert.equal(JSON.parse(parsed[1].configJson).appfolioBoard, 'https://oak.appfolio.com/listings/listings');
    await checkRows('/src/listings/apartment-hunter.js', 'apartmentSteps', [
      { name: 'no bedroom choice', args: [{ ...answers, bedrooms: '7' }], expected: 'error:Choose a minimum bedroom count.' },
    ]);
    await checkRows('/src/listings/apartment-hunter.js', 'rentalSearchSummary', [
      { name: 'studios', args: [{ location: 'Portland', rent: '$2,500', bedrooms: '0' }],
        expected: '"Check up to 200 rental cards on each selected board in Portland at $2,500 per month or less including studios. Save homes with a confirmed address, rent, bedroom count and advertised availability. Open the original listing to confirm fees."' },
    ]);
  });

  test('a reviewed rental alert is checked before it is kept', async () => {
    const zillowSearch = (filters) =>
      `https://zillow.com/portland-or/rentals/?searchQueryState=${encodeURIComponent(JSON.stringify({ filterState: filters }))}`;
    const forRent = zillowSearch({ isForRent: { value: true } });
    const home = 'https://www.zillow.com/homedetails/1-Oak-St-Portland-OR-97209/12345_zpid/';
    const alert = (changes) => ({
      searchUrl: forRent, url: home, address: '1 Oak St, Portland, OR 97209', rent: '$1,800', bedrooms: '2',
      confirmed: true, ...changes,
    });
    const listing = 'https://portland.craigslist.org/mlt/apa/d/portland-sunny-flat/7712345678.html';
    await checkRows('/src/listings/apartment-hunter.js', 'reviewedRental', [
      { name: 'a Zillow home', args: [alert({})], expected: JSON.stringify({
        source: 'Zillow', url: 'https://www.zillow.com/homedetails/1-Oak-St-Portland-OR-97209/12345_zpid',
        searchUrl: 'https://www.zillow.com/portland-or/rentals/', address: '1 Oak St, Portland, OR 97209',
        title: '1 Oak St, Portland, OR 97209', city: 'Portland', zip: '97209', rentUsd: 1800, bedrooms: 2,
        listedAvailable: true, reviewed: true,
        content: 'Zillow rental alert · $1,800 / month · 2 bedrooms · availability confirmed by you when added' }) },
      { name: 'for sale as well as for rent',
        args: [alert({ searchUrl: zillowSearch({ isForRent: { value: true }, isForSaleByAgent: { value: true } }) })],
        expected: 'error:Select For Rent on Zillow before copying the rental search.' },
      { name: 'another search mode', args: [alert({ searchUrl: `${forRent}&mapBounds=1` })],
        expected: 'error:Use a Zillow city rentals search without additional search modes.' },
      { name: 'a Craigslist apartment', args: [alert({ searchUrl: 'https://portland.craigslist.org/search/apa?max_price=1900', url: `${listing}?x=1` })],
        expected: JSON.stringify({
          source: 'Craigslist', url: listing, searchUrl: 'https://portland.craigslist.org/search/apa?max_price=1900',
          address: '1 Oak St, Portland, OR 97209', title: '1 Oak St, Portland, OR 97209', city: 'Portland', zip: '97209',
          rentUsd: 1800, bedrooms: 2, listedAvailable: true, reviewed: true,
          content: 'Craigslist rental alert · $1,800 / month · 2 bedrooms · availability confirmed by you when added' }) },
      { name: 'a Craigslist listing of another region', args: [alert({ searchUrl: 'https://seattle.craigslist.org/search/apa', url: listing })],
        expected: 'error:Use a Zillow city rentals search and home, or a Craigslist apartments / housing for rent search and its apartment listing.' },
      { name: 'a for-sale search', args: [alert({ searchUrl: 'https://portland.craigslist.org/search/sss', url: listing })],
        expected: 'error:Use a Zillow city rentals search and home, or a Craigslist apartments / housing for rent search and its apartment listing.' },
      { name: 'plain http', args: [alert({ url: home.replace('https:', 'http:') })],
        expected: 'error:Use a direct HTTPS rental search and listing link.' },
      { name: 'no listing address', args: [alert({ url: '' })],
        expected: 'error:Enter both the rental search URL and the listing URL.' },
      { name: 'no ZIP code', args: [alert({ address: '1 Oak St, Portland, OR' })],
        expected: 'error:Enter the listed street address, city, state and ZIP code.' },
      { name: 'a leading zero', args: [alert({ bedrooms: '02' })],
        expected: 'error:Enter the exact number of bedrooms, or 0 for a studio.' },
      { name: 'not confirmed', args: [alert({ confirmed: false })],
        expected: 'error:Confirm that this listing is currently offered for rent at the monthly price entered.' },
      { name: 'no rent', args: [alert({ rent: '0' })],
        expected: 'error:Monthly rent must be greater than zero and at most $1,000,000.' },
    ]);
  });

  test('a run reads back into board and alert receipts', async () => {
    const board = 'https://oak.appfolio.com/listings/listings';
    const page = 'https://oak.appfolio.com/listings';
    const home = (n, fields) => ({
      url: `https://oak.appfolio.com/listings/detail/0a1b2c3d-1111-2222-3333-44445555666${n}`, boardUrl: board, sourcePageUrl: page,
      city: 'Portland', rentUsd: 1400 + n, bedrooms: 1, listedAvailable: true, ...fields,
    });
    const read = (status, output, position = 1) => ({
      workerRunId: 'r', position, stepType: 'extract_links', status,
      configJsonSnapshot: JSON.stringify({ appfolioBoard: board, maxItems: 200 }), outputJson: JSON.stringify(output),
    });
    const screen = (items, kept) => ({
      workerRunId: 'r', position: 2, stepType: 'filter_items', status: 'completed',
      outputJson: JSON.stringify({ items: kept, summary: { inputCount: items.length, keptCount: kept.length, removedCount: items.length - kept.length } }),
    });
    const live = { id: 'r', executionMode: 'live' };
    const two = [home(1, { rentUsd: null }), home(2)];
    const coverage = (seen, checked, items) => ({ sourcePageUrl: page, items, rentalCoverage: { cardsSeen: seen, cardsChecked: checked } });
    const detail = (records, run = live) => [run, records];
    const answers = await run('/src/listings/rental-receipts.js', 'rentalBoardChecks', [
      { args: detail([read('completed', coverage(250, 200, two)), screen(two, [two[1]])]) },
      { args: detail([read('completed', coverage(2, 2, [home(1), home(2)]))]) },
      { args: detail([read('completed', coverage(0, 0, []))]) },
      { args: detail([read('failed', {})]) },
      { args: detail([read('completed', coverage(250, 250, two))]) },
      { args: detail([read('completed', coverage(2, 2, [home(1), home(1)]))]) },
      { args: detail([read('completed', coverage(2, 2, two))], { id: 'r', executionMode: 'validation' }) },
    ]);
    assert.deepEqual(answers.map((answer) => JSON.parse(answer).map((receipt) => receipt.detail)), [
      ['Checked 200 of 250 visible cards. 1 listing had unconfirmed rent. 1 home matched.'],
      ['Checked all 2 visible cards. Matching results unavailable.'],
      ['The board showed no visible vacancies.'],
      ['Board check failed.'],
      ['Board coverage could not be verified.'],
      ['Board coverage could not be verified.'],
      [],
    ]);
    assert.equal(JSON.parse(answers[0])[0].label, 'oak.appfolio.com');

    const alert = {
      source: 'Zillow', url: 'https://www.zillow.com/homedetails/1-Oak-St/12345_zpid',
      searchUrl: 'https://www.zillow.com/portland-or/rentals/', address: '1 Oak St, Portland, OR 97209', city: 'Portland',
      zip: '97209', rentUsd: 1800, bedrooms: 2, listedAvailable: true, reviewed: true,
    };
    const supplied = (items) => ({
      workerRunId: 'r', position: 1, stepType: 'create_items', status: 'completed',
      configJsonSnapshot: JSON.stringify({ rentalAlertInput: true, items }), outputJson: JSON.stringify({ items }),
    });
    const alertAnswers = await run('/src/listings/rental-receipts.js', 'rentalAlertChecks', [
      { args: detail([supplied([alert]), screen([alert], [alert])]) },
      { args: detail([supplied([{ ...alert, reviewed: false }]), screen([alert], [alert])]) },
      { args: detail([supplied([]), screen([], [])]) },
      { args: detail([supplied([alert])]) },
    ]);
    assert.deepEqual(alertAnswers.map((answer) => JSON.parse(answer).map((receipt) => receipt.detail)), [
      ['Screened 1 reviewed alert · 1 matched.'],
      ['Alert check unfinished.'],
      ['No rental alerts supplied.'],
      ['Alert check unfinished.'],
    ]);
  });

  test('listing facts and the latest board check read as sentences', async () => {
    await checkRows('/src/listings/apartment-hunter.js', 'rentalFacts', [
      { name: 'a listed home', args: [{ rentUsd: 1450.5, bedrooms: 0, listedAvailable: true, availability: 'June 1' }],
        expected: JSON.stringify(['$1,450.50 / month', 'Studio', 'Available June 1']) },
      { name: 'nothing known', args: [{}], expected: JSON.stringify(['Rent unconfirmed', 'Bedrooms unconfirmed', 'Availability unconfirmed']) },
    ]);
    const check = { checkedAt: 0, runStatus: 'completed', cardsSeen: 250, cardsChecked: 200, newerUnverified: false };
    await checkRows('/src/listings/apartment-hunter.js', 'rentalCheckText', [
      { name: 'no check', args: [null, '<formatDate>'], expected: '"A completed board check is needed to confirm this saved result."' },
      { name: 'absent', args: [{ ...check, terms: null, changed: false, newerUnverified: true }, '<may1>'],
        expected: '"Last checked May 1. This listing was absent from the checked cards. Only 200 of 250 visible cards were checked. A later board read could not be verified. Open the listing to confirm availability."' },
      { name: 'changed', args: [{ ...check, cardsSeen: 200, changed: true, matchesSavedCriteria: false,
        terms: { rentUsd: 1500, bedrooms: 2, listedAvailable: true, availability: 'Now', address: '1 Oak St' } }, '<may1>'],
        expected: '"Terms changed on the board as of May 1. $1,500 / month · 2 bedrooms · Available Now · 1 Oak St. The board no longer confirms a match for your saved criteria."' },
    ]);
  });
});

describe('listing starter', () => {
  test('a region resolves to one for-sale search and budgets take one amount', async () => {
    const search = JSON.stringify({ label: 'Craigslist · portland', url: 'https://www.craigslist.org/search/area/portland?cat=sss' });
    await checkRows('/src/listings/craigslist.js', 'craigslistSource', [
      { name: 'a regional homepage', args: ['https://portland.craigslist.org/'], expected: search },
      { name: 'the area search', args: ['https://www.craigslist.org/search/area/portland?cat=sss'], expected: search },
      { name: 'another category', args: ['https://portland.craigslist.org/search/sss?cat=apa'],
        expected: 'error:Enter a regional Craigslist address, such as https://portland.craigslist.org, or paste its for-sale search URL.' },
    ]);
    const [target] = await run('/src/listings/craigslist.js', 'craigslistTarget', [
      { args: [{ url: 'https://www.craigslist.org/search/area/portland?cat=sss' }, '  dining table '] },
    ]);
    const collection = JSON.parse(target);
    assert.equal(collection.url, 'https://www.craigslist.org/search/area/portland?cat=sss&query=dining+table&sort=date');
    assert.equal(collection.collection.craigslistSearch, collection.url);
    assert.equal(collection.collection.collectionTimeoutMs, 10000);
    await checkRows('/src/listings/craigslist.js', 'buyerBudget', [
      { name: 'grouped with cents', args: ['$1,200.50'], expected: '"$1200.50"' },
      { name: 'blank', args: ['  '], expected: '""' },
      { name: 'a range', args: ['$200-$300'], expected: 'error:Enter a single maximum in US dollars, such as $250 or $1,200.50.' },
    ]);
  });
});

describe('rental alerts of a saved task', () => {
  test('an alert is checked, added to the task and replaced for the same listing', async () => {
    const saved = await fixture.host.invoke('save_worker', {
      input: {
        name: 'Portland rentals',
        purpose: 'Rentals',
        scheduleType: 'manual',
        steps: [{ stepType: 'create_items', label: 'Reviewed Zillow and Craigslist rental alerts', configJson: JSON.stringify({ rentalAlertInput: true, items: [] }) }],
      },
    });
    assert.ok(saved.ok, JSON.stringify(saved));
    const id = saved.ok.worker.id;
    const { page: taskPage, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(taskPage);
    await taskPage.evaluate(async (taskId) => (await import(window.__tovikAssets['/src/shell.js'])).navigate('worker', { id: taskId, tab: 'task' }), id);
    await taskPage.waitForSelector('[data-rental-alerts] [data-add-rental-alert]');

    const fill = async ({ rent, confirmed }) => {
      await taskPage.click('[data-add-rental-alert]');
      await taskPage.waitForSelector('#rental-alert-dialog[open]');
      const set = async (name, value) => {
        await taskPage.$eval(`[data-rental-alert-field="${name}"]`, (input, v) => { input.value = v; }, value);
      };
      await set('searchUrl', 'https://portland.craigslist.org/search/apa');
      await set('url', 'https://portland.craigslist.org/apa/d/portland-sunny-flat/7712345678.html');
      await set('address', '1 Oak St, Portland, OR 97209');
      await set('rent', rent);
      await set('bedrooms', '1');
      if (confirmed) await taskPage.click('[data-rental-alert-field="confirmed"]');
      await taskPage.click('[data-rental-alert-save]');
    };
    await fill({ rent: '1500', confirmed: false });
    await taskPage.waitForSelector('[data-rental-alert-error]:not([hidden])');
    assert.equal(await text(taskPage, '[data-rental-alert-error]'),
      'Confirm that this listing is currently offered for rent at the monthly price entered.');
    await taskPage.click('[data-rental-alert-field="confirmed"]');
    await taskPage.click('[data-rental-alert-save]');
    await taskPage.waitForFunction(() => document.getElementById('notice').textContent === 'Rental alert added.');
    await taskPage.waitForSelector('[data-rental-alerts] [data-rental-alert]');

    await fill({ rent: '1450', confirmed: true });
    await taskPage.waitForFunction(() => document.getElementById('notice').textContent === 'Rental alert updated.');
    const detail = await fixture.host.invoke('get_worker', { id });
    const items = JSON.parse(detail.ok.steps[0].configJson).items;
    assert.deepEqual(items.map((item) => [item.source, item.rentUsd, item.bedrooms]), [['Craigslist', 1450, 1]]);
    assert.deepEqual(problems, []);
  });
});

describe('rental alerts of the apartment starter', () => {
  test('the review adds alerts that the saved task screens, and the task shows them from its header', async () => {
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('create', { starterIdea: 'apartments' }));
    await page.waitForSelector('[data-creator-add-rental-alert]');
    assert.equal(await text(page, '#creator-rental-alerts-title'), 'Rental alerts');
    assert.equal(await text(page, '[data-creator-rental-alert-list]'), 'No reviewed rental alerts yet.');
    await focusNow(page, '[data-creator-add-rental-alert]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#rental-alert-dialog[open]');
    const set = (name, value) => page.$eval(`[data-rental-alert-field="${name}"]`, (input, v) => { input.value = v; }, value);
    await set('searchUrl', 'https://portland.craigslist.org/search/apa');
    await set('url', 'https://portland.craigslist.org/apa/d/portland-sunny-flat/7712345678.html');
    await set('address', '1 Oak St, Portland, OR 97209');
    await set('rent', '1500');
    await set('bedrooms', '1');
    await page.click('[data-rental-alert-field="confirmed"]');
    await page.click('[data-rental-alert-save]');
    await page.waitForFunction(() => document.getElementById('notice').textContent === 'Rental alert added.');
    await page.waitForFunction(() => document.activeElement?.matches('[data-creator-add-rental-alert]'));
    assert.equal(await text(page, '[data-creator-rental-alert-list] .update-title'), '1 Oak St, Portland, OR 97209');

    await page.click('[data-creator-finish="draft"]');
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    const id = await page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions.id);
    const stored = (await fixture.host.invoke('get_worker', { id })).ok;
    const alertStep = stored.steps.find((s) => s.label === 'Reviewed Zillow and Craigslist rental alerts');
    assert.deepEqual(JSON.parse(alertStep.configJson).items.map((item) => [item.source, item.rentUsd]), [['Craigslist', 1500]]);
    // The task reads as a sentence, and its map names each of its 14 steps as the starter does.
    assert.equal(stored.worker.purpose, 'Find rental homes in Portland within my monthly budget.');
    assert.equal(await text(page, '.task-head .page-lede'), 'Find rental homes in Portland within my monthly budget.');
    const titles = await page.$$eval('.plan-map .plan-card-title', (all) => all.map((title) => title.textContent));
    assert.equal(titles.length, 14);
    assert.deepEqual(titles, stored.steps.map((s) => s.label));

    // The header's "Rental alerts" brings the Task tab's list, ready to add another.
    await page.click('[data-task-detail-tab="runs"]');
    await page.click('[data-task-actions] [data-show-rental-alerts]');
    await page.waitForFunction(() => document.activeElement?.matches('[data-rental-alerts] [data-add-rental-alert]'));
    assert.equal(await text(page, '[data-task-actions] [data-show-rental-alerts]'), 'Rental alerts');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
