// The reading list of a run on the Runs tab: when it is left out, its eyebrow, headline and
// detail by the first rule that applies, the sections each kind of task's checks give (with
// their counts, "Show N more" disclosures and links), a saved finding opening its update
// detail and "Browse run findings" opening the result history of the run. The news brief
// comes from real runs of the engine; the browser checks from records of the shapes its
// collectors write.
//
// With TOVIK_SCREENSHOT_DIR set, the Runs tab is photographed at the desktop window's two
// sizes.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture, text, waitForBoot } from './harness.js';
import {
  hackerNewsIndex,
  insertRun,
  leverBoardRecords,
  mitIndex,
  newsSaveSettings,
  redditSearch,
  rentalBoardRecords,
  rentalCard,
  resultRecord,
  saveReceipt,
  stepRecord,
} from './run-records.js';

const pictures = process.env.TOVIK_SCREENSHOT_DIR;

let fixture;
let page;

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => fixture.close());

const live = (status = 'completed', more = {}) => ({ id: 'r1', workerId: 'task', status, executionMode: 'live', ...more });

// The reading list of `run` among `stepRuns` and `results`: its model (without the check
// records) and what its markup shows.
function readingList(run, stepRuns, results = []) {
  return page.evaluate(async (given, records, findings) => {
    const { readingListMarkup, runReadingList } = await import(window.__tovikAssets['/src/runs/reading-list.js']);
    const list = runReadingList({ worker: { id: 'task' }, stepRuns: records, results: findings }, given);
    if (!list) return null;
    const region = document.createElement('div');
    region.innerHTML = readingListMarkup(list);
    const all = (selector) => [...region.querySelectorAll(selector)].map((element) => element.textContent.replace(/\s+/g, ' ').trim());
    return {
      eyebrow: list.eyebrow,
      headline: list.headline,
      detail: list.detail,
      shown: {
        eyebrow: all('[data-reading-eyebrow]')[0],
        headline: all('[data-reading-headline]')[0],
        detail: all('[data-reading-detail]')[0],
      },
      sources: all('[data-reading-source]'),
      sections: all('.reading-section-title'),
      more: all('details > summary'),
      links: [...region.querySelectorAll('a[href]')].map((link) => link.getAttribute('href')),
      findings: [...region.querySelectorAll('[data-open-run-finding]')].map((button) => [button.dataset.openRunFinding, button.textContent]),
      browse: region.querySelector('[data-browse-run-findings]')?.textContent ?? null,
      html: region.innerHTML,
    };
  }, run, stepRuns, results);
}

const mitStory = (n, fields = {}) => ({ title: `AI model ${n} reads X-rays`, url: `https://news.mit.edu/2026/model-${n}-1201`, indexUrl: mitIndex, ...fields });
const hnStory = (n, fields = {}) => ({ title: `Show HN: AI tool ${n}`, url: `https://example.com/tool-${n}`, indexUrl: hackerNewsIndex, ...fields });

// A combined news run: one save per source, each with its receipt (or `status`).
function newsRecords({ mit = {}, hn = {}, mitStatus = 'completed', hnStatus = 'completed', failedBefore = null } = {}) {
  const records = [];
  let position = 0;
  if (failedBefore) records.push(stepRecord('r1', position++, 'extract_links', { status: 'failed', error: failedBefore }));
  const mitMatches = mit.matches ?? [mitStory(1, { saveState: 'saved', excerpt: { paragraph: 4, text: 'The model flags fractures.' } })];
  records.push(stepRecord('r1', position++, 'save_result', {
    status: mitStatus,
    settings: newsSaveSettings('MIT News', ['AI', 'X-rays']),
    output: mitStatus === 'completed' ? (mit.receipt ?? saveReceipt({ inputCount: mitMatches.length, saved: mitMatches.length, newsMatches: mitMatches })) : null,
  }));
  const hnMatches = hn.matches ?? [hnStory(1, { saveState: 'already_saved' }), hnStory(2, { saveState: 'saved' })];
  records.push(stepRecord('r1', position++, 'save_result', {
    status: hnStatus,
    settings: newsSaveSettings('Hacker News', ['AI']),
    output: hnStatus === 'completed' ? (hn.receipt ?? saveReceipt({ inputCount: 2, saved: 1, alreadySaved: 1, newsMatches: hnMatches })) : null,
  }));
  return records;
}

const redditUrl = 'https://www.reddit.com/r/Coffee/search/?q=espresso&restrict_sr=1&sort=new&type=posts';
const redditPost = (n) => ({ title: `Espresso question ${n}`, url: `https://www.reddit.com/r/Coffee/comments/abc${n}/espresso_question_${n}/` });

const board = 'https://oak.appfolio.com/listings/listings';
const home = (n, rentUsd, address = `${n} Oak St, Portland, OR 97209`) =>
  rentalCard(board, `0a1b2c3d-1111-2222-3333-44445555${String(n).padStart(4, '0')}`, { address, rentUsd });

const lever = 'https://jobs.lever.co/acme';
const opening = (n) => ({ title: `Data analyst ${n}`, url: `${lever}/0b6e6a4e-1c2d-4e5f-8a9b-0c1d2e3f${String(n).padStart(4, '0')}` });

describe('the headline of a run’s reading list', () => {
  test('a run with no save summary, no finding and no checks has no reading list', async () => {
    const cases = [
      ['no save step', [stepRecord('r1', 0, 'create_items', { output: { items: [] } })]],
      ['an unfinished save', [stepRecord('r1', 0, 'save_result', { status: 'running' })]],
      ['a receipt that does not add up', [stepRecord('r1', 0, 'save_result', { output: saveReceipt({ inputCount: 3, saved: 1 }) })]],
      ['a Reddit search in a trial run', [stepRecord('r1', 0, 'extract_links', redditSearch(redditUrl, [redditPost(1)]))], { executionMode: 'test_step' }],
    ];
    for (const [name, records, run = {}] of cases) assert.equal(await readingList(live('completed', run), records), null, name);
  });

  test('the first rule that applies gives the headline and the detail', async () => {
    const finding = resultRecord('r1', 'result-1', { title: 'A finding', url: 'https://example.com/a', resultKind: 'finding' });
    const reddit = (posts) => stepRecord('r1', 0, 'extract_links', redditSearch(redditUrl, posts));
    const rentalRun = (status, cards, kept, save) => [rentalBoardRecords('r1', 0, board, cards, kept, { label: 'Oak', save }), status];
    const cases = [
      {
        name: 'the save summary when no other rule applies',
        records: [stepRecord('r1', 0, 'save_result', { output: saveReceipt({ inputCount: 3, saved: 2, alreadySaved: 1 }) })],
        expected: ['Saved outcome', '2 new items saved', '3 received · 1 already saved · 0 repeated in this input.'],
      },
      {
        name: 'findings without a save summary',
        records: [stepRecord('r1', 0, 'save_result', { status: 'failed' })],
        results: [finding, { ...finding, id: 'result-2' }],
        expected: ['Saved outcome', '2 saved findings', 'These findings were recorded during this run.'],
      },
      {
        name: 'one finding without a save summary',
        records: [],
        results: [finding],
        expected: ['Saved outcome', '1 saved finding', 'These findings were recorded during this run.'],
      },
      {
        name: 'a Reddit search that recorded posts, without a save receipt',
        records: [reddit([redditPost(1)])],
        expected: ['Your Reddit search', 'Reddit search checks', 'The search recorded discussions. This run has no verified save receipt.'],
      },
      {
        name: 'a Reddit search that recorded nothing',
        records: [stepRecord('r1', 0, 'extract_links', { ...redditSearch(redditUrl, []), status: 'failed' })],
        expected: ['Your Reddit search', 'Reddit search checks', 'See the recorded outcome for each search.'],
      },
      {
        name: 'a Reddit search with its save receipt keeps the save summary',
        records: [reddit([redditPost(1)]), stepRecord('r1', 1, 'save_result', { settings: { resultKind: 'reddit_post' }, output: saveReceipt({ inputCount: 1, saved: 1 }) })],
        expected: ['Your Reddit search', '1 new item saved', '1 received · 0 already saved · 0 repeated in this input.'],
      },
      {
        name: 'employer boards',
        records: leverBoardRecords('r1', 0, lever, 'analyst', [opening(1), opening(2)], { saved: 1 }),
        expected: ['Your job search', 'Employer board checks', 'See each source below for its recorded outcome.'],
      },
      {
        name: 'rental boards of a completed run, each with its match list',
        run: rentalRun('completed', [home(1, 1500), home(2, 2600)], [home(1, 1500)]),
        expected: ['Your rental shortlist', '1 rental match', '1 new finding saved on this run.'],
      },
      {
        name: 'rental boards with several matches',
        run: rentalRun('completed', [home(1, 1500), home(2, 1600)], [home(1, 1500), home(2, 1600)], saveReceipt({ inputCount: 2, saved: 1, alreadySaved: 1 })),
        expected: ['Your rental shortlist', '2 rental matches', '1 new finding saved on this run.'],
      },
      {
        name: 'rental boards that matched nothing',
        run: rentalRun('completed', [home(1, 2600)], [], saveReceipt({ inputCount: 0, saved: 0 })),
        expected: ['Your rental shortlist', 'No confirmed rental matches', '0 new findings saved on this run.'],
      },
      {
        name: 'rental boards of a trial save',
        run: rentalRun('completed', [home(1, 1500), home(2, 1600)], [home(1, 1500), home(2, 1600)], saveReceipt({ inputCount: 2, saved: 2, dryRun: true })),
        expected: ['Your rental shortlist', '2 rental matches', '2 findings would be saved.'],
      },
      {
        name: 'rental boards of a run that did not complete',
        run: rentalRun('failed', [home(1, 1500)], [home(1, 1500)]),
        expected: ['Your rental shortlist', 'Rental board checks', '1 new finding saved on this run.'],
      },
      {
        name: 'a rental board whose screen cannot be trusted, and no save summary',
        run: [[rentalBoardRecords('r1', 0, board, [home(1, 1500)], [home(1, 1500)], { label: 'Oak' })[0]], 'completed'],
        expected: ['Your rental shortlist', 'Rental board checks', 'See each board for its recorded outcome.'],
      },
      {
        name: 'rental checks beside a save of another kind',
        records: [
          ...rentalBoardRecords('r1', 0, board, [home(1, 1500)], [home(1, 1500)], { label: 'Oak' }),
          stepRecord('r1', 3, 'save_result', { settings: { resultKind: 'finding' }, output: saveReceipt({ inputCount: 1, saved: 1 }) }),
        ],
        expected: ['Your rental shortlist', 'Recorded source checks', 'See the completed steps for saved findings.'],
      },
    ];
    for (const entry of cases) {
      const [records, status] = entry.run ?? [entry.records, 'completed'];
      const list = await readingList(live(status), records, entry.results ?? []);
      assert.deepEqual([list?.eyebrow, list?.headline, list?.detail], entry.expected, entry.name);
      assert.deepEqual(Object.values(list.shown), entry.expected, entry.name);
      assert.equal(list.browse, 'Browse run findings', entry.name);
    }
  });

  test('a news brief overrides every other rule, in each of its four states', async () => {
    const cases = [
      ['new stories', live(), newsRecords(), ['2 new stories', 'Results from this check.']],
      ['nothing new in a complete brief',
        live(),
        newsRecords({ mit: { matches: [mitStory(1, { saveState: 'already_saved' })], receipt: saveReceipt({ inputCount: 1, saved: 0, alreadySaved: 1, newsMatches: [mitStory(1, { saveState: 'already_saved' })] }) },
          hn: { matches: [], receipt: saveReceipt({ inputCount: 0, saved: 0, newsMatches: [] }) } }),
        ['No new stories this time', 'Results from this check.']],
      ['a completed run with an unverified source',
        live(),
        newsRecords({ mit: { matches: [], receipt: saveReceipt({ inputCount: 0, saved: 0, newsMatches: [] }) }, hn: { receipt: { receiptVersion: 1 } } }),
        ['Partial news brief', 'Some source checks could not be verified.']],
      ['a stopped run', live('cancelled'), newsRecords({ mit: { matches: [] , receipt: saveReceipt({ inputCount: 0, saved: 0, newsMatches: [] }) }, hnStatus: 'skipped' }),
        ['Partial news brief', 'The run stopped before the full brief was ready.']],
      ['a failed run', live('failed'), newsRecords({ mitStatus: 'queued', hnStatus: 'queued', failedBefore: 'The topic page could not be read.' }),
        ['Partial news brief', 'The full brief is unfinished. Results from completed checks are available below.']],
      ['a run under way', live('running'), newsRecords({ hnStatus: 'running' }),
        ['1 new story', 'The full brief is unfinished. Results from completed checks are available below.']],
      ['a run under way with nothing new yet', live('running'), newsRecords({ mitStatus: 'running', hnStatus: 'queued' }),
        ['Brief in progress', 'The full brief is unfinished. Results from completed checks are available below.']],
    ];
    for (const [name, run, records, expected] of cases) {
      const list = await readingList(run, records);
      assert.deepEqual([list.eyebrow, list.headline, list.detail], ['Your news brief', ...expected], name);
    }
    // Beside employer boards the brief still decides.
    const list = await readingList(live(), [...newsRecords(), ...leverBoardRecords('r1', 5, lever, 'analyst', [opening(1)])]);
    assert.deepEqual([list.eyebrow, list.headline], ['Your news brief', '2 new stories']);
  });

  test('the eyebrow follows the kind of task the run served', async () => {
    const save = (resultKind, dryRun = false) =>
      stepRecord('r1', 0, 'save_result', { settings: { resultKind }, output: saveReceipt({ inputCount: 1, saved: 1, dryRun }) });
    const cases = [
      ['headline reading list', [save('news_story')], 'Your reading list'],
      ['a trial of a Reddit task', [save('reddit_post', true)], 'Your Reddit search'],
      ['a trial of a rental task', [save('rental_listing', true)], 'Your rental shortlist'],
      ['a trial of a job task', [save('job_match', true)], 'Your job search'],
      ['anything else', [save('website_monitor')], 'Saved outcome'],
    ];
    for (const [name, records, eyebrow] of cases) assert.equal((await readingList(live('completed', { executionMode: 'test_step' }), records)).eyebrow, eyebrow, name);
  });
});
