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
  rentalScreenRecords,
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
        run: [rentalBoardRecords('r1', 0, board, [home(1, 1500)], [home(1, 1500)], { label: 'Oak' }).slice(0, 2), 'completed'],
        expected: ['Your rental shortlist', 'Rental board checks', 'See each board for its recorded outcome.'],
      },
      {
        name: 'rental checks beside a save of another kind',
        records: [
          ...rentalBoardRecords('r1', 0, board, [home(1, 1500)], [home(1, 1500)], { label: 'Oak' }),
          stepRecord('r1', 5, 'save_result', { settings: { resultKind: 'finding' }, output: saveReceipt({ inputCount: 1, saved: 1 }) }),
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

// The answer of `name` in module `modulePath` for (run, records).
function readBack(modulePath, name, run, records) {
  return page.evaluate(async (module, fn, given, list) => (await import(window.__tovikAssets[module]))[fn](given, list), modulePath, name, run, records);
}

describe('what the reading list reads from a run’s records', () => {
  test('the save totals count only completed receipts that add up, and say what was verified', async () => {
    const save = (output, status = 'completed', position = 0) => stepRecord('r1', position, 'save_result', { status, output });
    const monitor = (fields) => saveReceipt({ inputCount: 3, saved: 2, alreadySaved: 1, monitor: { mode: 'changes', newLinks: 1, changedTitles: 1, unchangedTitles: 1 }, ...fields });
    const cases = [
      ['two completed saves', live(), [save(saveReceipt({ inputCount: 2, saved: 2 })), save(saveReceipt({ inputCount: 1, saved: 0, alreadySaved: 1 }), 'completed', 1)],
        { headline: '2 new items saved', detail: '2 save steps completed. Open a step for its collection and duplicate counts.', count: 2, dryRun: false, complete: true }],
      ['nothing new', live(), [save(saveReceipt({ inputCount: 1, saved: 0, alreadySaved: 1 }))],
        { headline: 'No new items this time', detail: '1 received · 1 already saved · 0 repeated in this input.', count: 0, dryRun: false, complete: true }],
      ['one of two saves verified', live(), [save(saveReceipt({ inputCount: 3, saved: 1 })), save(saveReceipt({ inputCount: 1, saved: 1 }), 'completed', 1)],
        { headline: '1 new item saved', detail: 'Verified 1 of 2 save steps. Only the verified counts are shown.', count: 1, dryRun: false, complete: false }],
      ['a stopped run', live('cancelled'), [save(saveReceipt({ inputCount: 1, saved: 0 , alreadySaved: 1})), save(null, 'skipped', 1)],
        { headline: 'No new items in verified saves', detail: 'Verified 1 of 2 save steps. The run was stopped.', count: 0, dryRun: false, complete: false }],
      ['a failed run', live('failed'), [save(saveReceipt({ inputCount: 1, saved: 1 }))],
        { headline: '1 new item saved', detail: 'Verified 1 of 1 save step. The run needs attention.', count: 1, dryRun: false, complete: false }],
      ['a run under way', live('running'), [save(saveReceipt({ inputCount: 1, saved: 1 })), save(null, 'running', 1)],
        { headline: '1 new item saved', detail: 'Verified 1 of 2 save steps. The run is unfinished.', count: 1, dryRun: false, complete: false }],
      ['a trial', live('completed', { executionMode: 'test_step' }), [save(saveReceipt({ inputCount: 2, saved: 2, dryRun: true }))],
        { headline: '2 items would be saved', detail: '2 received · 0 already saved · 0 repeated in this input.', count: 2, dryRun: true, complete: true }],
      ['one website monitor save', live(), [save(monitor({}))],
        { headline: '2 link observations saved', detail: '1 new · 1 changed · 1 unchanged.', count: 2, dryRun: false, complete: true }],
      ['a website monitor with an unverified save', live(), [save(monitor({})), save({}, 'completed', 1)],
        { headline: '2 items saved in verified steps', detail: 'Verified 1 of 2 save steps. Only the verified counts are shown.', count: 2, dryRun: false, complete: false }],
      ['trial and real saves mixed', live(), [save(saveReceipt({ inputCount: 1, saved: 1 })), save(saveReceipt({ inputCount: 1, saved: 1, dryRun: true }), 'completed', 1)], null],
      ['no verified save', live(), [save(saveReceipt({ inputCount: 2, saved: 1 }))], null],
      ['no save step', live(), [stepRecord('r1', 0, 'create_items')], null],
    ];
    for (const [name, run, records, expected] of cases) assert.deepEqual(await readBack('/src/news/news-scout.js', 'runSaveSummary', run, records), expected, name);
  });

  test('a combined news brief keeps only matches that hold up, merged by address', async () => {
    const offSite = { title: 'AI elsewhere', url: 'https://example.org/2026/ai-1201', indexUrl: mitIndex, saveState: 'saved' };
    const notArticle = { title: 'AI topic page', url: 'https://news.mit.edu/topic/robots', indexUrl: mitIndex, saveState: 'saved' };
    const wrongIndex = hnStory(9, { indexUrl: 'https://news.ycombinator.com/newest', saveState: 'saved' });
    const blankTitle = hnStory(8, { title: ' ', saveState: 'saved' });
    const withCredentials = hnStory(7, { url: 'https://user:secret@example.com/x', saveState: 'saved' });
    const longExcerpt = mitStory(2, { saveState: 'saved', excerpt: { paragraph: 2, text: 'x'.repeat(321) } });
    const farParagraph = mitStory(3, { saveState: 'already_saved', excerpt: { paragraph: 201, text: 'Too far in.' } });
    const sharedStory = { title: 'AI X-rays arrive', url: 'https://news.mit.edu/2026/x-rays-1203', indexUrl: mitIndex };
    const mitMatches = [offSite, notArticle, longExcerpt, farParagraph, { ...sharedStory, saveState: 'already_saved', excerpt: { paragraph: 1, text: 'First paragraph.' } }];
    const hnMatches = [wrongIndex, blankTitle, withCredentials, { ...sharedStory, indexUrl: `${hackerNewsIndex}#top`, saveState: 'saved' }];
    const receipt = (matches) => ({ receipt: saveReceipt({ inputCount: matches.length, saved: 2, alreadySaved: matches.length - 2, newsMatches: matches }) });
    const brief = await readBack('/src/news/news-scout.js', 'combinedNewsBrief', live(), newsRecords({ mit: receipt(mitMatches), hn: receipt(hnMatches) }));
    assert.deepEqual(brief.stories.map((story) => [story.url, story.sources, story.isNew, story.excerpt]), [
      [longExcerpt.url, ['MIT News'], true, null],
      [farParagraph.url, ['MIT News'], false, null],
      [sharedStory.url, ['MIT News', 'Hacker News'], true, { paragraph: 1, text: 'First paragraph.' }],
    ]);
    assert.deepEqual(brief.sharedStories.map((story) => story.url), [sharedStory.url]);
    assert.deepEqual(brief.sharedTopics, ['AI', 'X-rays']);
    assert.deepEqual(brief.sources.map((source) => [source.label, source.status, source.matched, source.saved, source.alreadySaved]), [
      ['MIT News', 'checked', 5, 2, 3],
      ['Hacker News', 'checked', 4, 2, 2],
    ]);
    assert.equal(brief.complete, true);
    // A receipt listing more matches than it received reads none of them; a trial run and
    // a run without a combined save have no brief.
    const crowded = newsRecords({ mit: { receipt: saveReceipt({ inputCount: 0, saved: 0, newsMatches: [mitStory(1, { saveState: 'saved' })] }) } });
    assert.deepEqual((await readBack('/src/news/news-scout.js', 'combinedNewsBrief', live(), crowded)).stories.map((story) => story.url), [hnStory(1).url, hnStory(2).url]);
    assert.equal(await readBack('/src/news/news-scout.js', 'combinedNewsBrief', live('completed', { executionMode: 'test_step' }), newsRecords()), null);
    assert.equal(await readBack('/src/news/news-scout.js', 'combinedNewsBrief', live(), [stepRecord('r1', 0, 'save_result', { settings: { resultKind: 'news_story', sourceLabel: 'Hacker News', criteria: {} }, output: saveReceipt({ inputCount: 0, saved: 0 }) })]), null);
  });

  test('a Reddit search says how it ended and counts only a collection that agrees with itself', async () => {
    const posts = [redditPost(1), redditPost(2)];
    const read = (search, fields = {}) => [stepRecord('r1', 0, 'extract_links', { ...search, ...fields })];
    const coverage = (more) => {
      const search = redditSearch(redditUrl, posts);
      return { ...search, output: { ...search.output, redditCoverage: { ...search.output.redditCoverage, ...more } } };
    };
    const cases = [
      ['failed', read(redditSearch(redditUrl, posts), { status: 'failed' }), 'Search failed before results could be verified.'],
      ['stopped', read(redditSearch(redditUrl, posts), { status: 'cancelled' }), 'Search stopped.'],
      ['skipped', read(redditSearch(redditUrl, posts), { status: 'skipped' }), 'Search skipped.'],
      ['reading', read(redditSearch(redditUrl, posts), { status: 'running' }), 'Reading search results.'],
      ['queued', read(redditSearch(redditUrl, posts), { status: 'queued' }), 'Search unfinished.'],
      ['two posts', read(redditSearch(redditUrl, posts)), '2 distinct discussions collected. Checked 2 of 2 visible title elements.'],
      ['the limit reached', read(redditSearch(redditUrl, posts, { seen: 5, checked: 3, repeats: 1, maxItems: 2 })),
        '2 distinct discussions collected. Checked 3 of 5 visible title elements. 1 repeat link. The collection limit was reached.'],
      ['the empty-results message', read(redditSearch(redditUrl, [])), 'Reddit showed the empty-results message for this search.'],
      ['another search', read(coverage({ searchUrl: 'https://www.reddit.com/search/?q=tea' })), 'This run has no verified search counts.'],
      ['fewer checked without the limit', read(coverage({ titlesSeen: 4, titlesChecked: 3 })), 'This run has no verified search counts.'],
      ['more posts than recorded', read(coverage({ postCount: 3, titlesChecked: 3, titlesSeen: 3 })), 'This run has no verified search counts.'],
      ['nothing, without an empty-results check', read({ ...redditSearch(redditUrl, []), settings: { redditSearchUrl: redditUrl } }), 'This run has no verified search counts.'],
      ['a post of another community', read(redditSearch(redditUrl, [{ title: 'Tea', url: 'https://www.reddit.com/r/tea/comments/t1/tea/' }])), 'This run has no verified search counts.'],
      ['a post twice', read(redditSearch(redditUrl, [posts[0], posts[0]], { seen: 2 })), 'This run has no verified search counts.'],
    ];
    for (const [name, records, detail] of cases) {
      const rows = await readBack('/src/reddit/reddit-researcher.js', 'redditSearchChecks', live(), records);
      assert.deepEqual(rows.map((row) => [row.label, row.detail]), [['r/Coffee · espresso', detail]], name);
    }
    const [row] = await readBack('/src/reddit/reddit-researcher.js', 'redditSearchChecks', live(), read(redditSearch(redditUrl, posts)));
    assert.deepEqual(row.posts[0], { id: 'abc1', community: 'Coffee', title: 'Espresso question 1', url: posts[0].url });
    // A site-wide search is labelled "Reddit"; a search address Reddit would not run gives no row.
    const everywhere = 'https://www.reddit.com/search/?q=espresso&sort=new&type=posts';
    const [site] = await readBack('/src/reddit/reddit-researcher.js', 'redditSearchChecks', live(), read(redditSearch(everywhere, posts)));
    assert.equal(site.label, 'Reddit · espresso');
    assert.deepEqual(await readBack('/src/reddit/reddit-researcher.js', 'redditSearchChecks', live(), read(redditSearch(`${everywhere.replace('sort=new', 'sort=hot')}`, posts))), []);
  });
  test('a rental screen counts only when it took its items from the read before it', async () => {
    const connected = (records, from, at) => records.map((record, index) => {
      if (index === at - 1) return { ...record, planStepId: 'read' };
      if (index === at) return { ...record, contractJsonSnapshot: JSON.stringify({ accepts: ['items'], incoming: [{ fromStepId: from, inputKey: 'items', outputKey: 'items' }] }) };
      return record;
    });
    const boardRun = rentalBoardRecords('r1', 0, board, [home(1, 1500)], [home(1, 1500)], { label: 'Oak' });
    const alert = {
      source: 'Craigslist', url: 'https://portland.craigslist.org/apa/d/portland-sunny-flat/7712345678.html',
      searchUrl: 'https://portland.craigslist.org/search/apa', address: '1 Oak St, Portland, OR 97209', city: 'Portland', zip: '97209',
      rentUsd: 1800, bedrooms: 2, listedAvailable: true, reviewed: true,
    };
    const alertRun = [
      stepRecord('r1', 0, 'create_items', { settings: { rentalAlertInput: true, items: [alert] }, output: { items: [alert] } }),
      ...rentalScreenRecords('r1', 1, [alert], [alert], { label: 'Reviewed rental alerts', resultKind: 'rental_alert' }),
    ];
    const cases = [
      ['a board read feeding its screen', 'rentalBoardChecks', connected(boardRun, 'read', 2), 'Checked all 1 visible card. 1 home matched.', true],
      ['a board screen fed by another step', 'rentalBoardChecks', connected(boardRun, 'elsewhere', 2), 'Checked all 1 visible card. Matching results unavailable.', false],
      ['a board screen that takes items without a recorded connection', 'rentalBoardChecks',
        boardRun.map((record, index) => (index === 2 ? { ...record, contractJsonSnapshot: JSON.stringify({ accepts: ['items'], incoming: [] }) } : record)),
        'Checked all 1 visible card. Matching results unavailable.', false],
      ['reviewed alerts feeding their screen', 'rentalAlertChecks', connected(alertRun, 'read', 1), 'Screened 1 reviewed alert · 1 matched.', true],
      ['an alert screen fed by another step', 'rentalAlertChecks', connected(alertRun, 'elsewhere', 1), 'Alert check unfinished.', false],
    ];
    for (const [name, fn, records, detail, screened] of cases) {
      const [receipt] = await readBack('/src/listings/rental-receipts.js', fn, live(), records);
      assert.deepEqual([receipt.detail, receipt.screened, receipt.matches.length], [detail, screened, screened ? 1 : 0], name);
    }
    // Without a trusted match list the run's headline names the checks, not a count.
    const list = await readingList(live(), connected(boardRun, 'elsewhere', 2));
    assert.equal(list.headline, 'Rental board checks');
  });
});

describe('the sections of a run’s reading list', () => {
  test('Reddit searches list their counts and the discussions observed, five at first', async () => {
    const posts = Array.from({ length: 7 }, (_, i) => redditPost(i + 1));
    const search = redditSearch(redditUrl, posts, { seen: 9, checked: 9, repeats: 1 });
    const saved = resultRecord('r1', 'result-3', { title: posts[2].title, url: posts[2].url, resultKind: 'reddit_post' });
    const extra = resultRecord('r1', 'result-9', { title: 'Grinder advice', url: 'https://www.reddit.com/r/Coffee/comments/zzz/grinder/', resultKind: 'reddit_post', sourceLabel: 'r/Coffee' });
    const list = await readingList(live(), [stepRecord('r1', 0, 'extract_links', search)], [saved, extra]);
    assert.deepEqual(list.sources, ['r/Coffee · espresso 7 distinct discussions collected. Checked 9 of 9 visible title elements. 1 repeat link.']);
    assert.deepEqual(list.sections, ['Discussions observed']);
    assert.deepEqual(list.more, ['2 more discussions']);
    // The discussion this run saved opens its finding; the others link to Reddit, each with
    // its community.
    assert.deepEqual(list.links, posts.filter((_, i) => i !== 2).map((post) => post.url));
    assert.deepEqual(list.findings, [['result-3', posts[2].title], ['result-9', 'Grinder advice']]);
    assert.match(list.html, /r\/Coffee<\/span>/);
    // A finding the sections do not show is listed after them.
    assert.match(list.html, /data-reading-findings[\s\S]*Grinder advice/);

    const one = await readingList(live(), [stepRecord('r1', 0, 'extract_links', redditSearch(redditUrl, posts.slice(0, 6)))]);
    assert.deepEqual(one.more, ['1 more discussion']);
  });

  test('employer boards list their counts and the shortlisted openings, five at first', async () => {
    const openings = Array.from({ length: 7 }, (_, i) => opening(i + 1));
    const saved = resultRecord('r1', 'job-1', { title: openings[0].title, url: openings[0].url, resultKind: 'job_match' });
    const list = await readingList(live(), leverBoardRecords('r1', 0, lever, 'analyst', openings, { saved: 3 }), [saved]);
    assert.deepEqual(list.more, ['Show 2 more openings']);
    assert.match(list.html, /Shortlisted openings \(7\)/);
    assert.match(list.html, /3 new · 4 previously saved · 0 beyond your limit/);
    assert.deepEqual(list.findings, [['job-1', openings[0].title]]);
    assert.deepEqual(list.links, openings.slice(1).map((each) => each.url));
    const six = await readingList(live(), leverBoardRecords('r1', 0, lever, 'analyst', openings.slice(0, 6)));
    assert.deepEqual(six.more, ['Show 1 more opening']);
  });

  test('news sources say how each check ended, with the error of a failed one', async () => {
    const list = await readingList(live('failed'), [
      ...newsRecords({ mitStatus: 'queued', hnStatus: 'queued', failedBefore: 'The topic page could not be read.' }),
    ]);
    assert.deepEqual(list.sources, ['MIT News Check failed The topic page could not be read.', 'Hacker News Check unfinished']);
    const states = [['skipped', 'Skipped'], ['cancelled', 'Stopped'], ['running', 'Saving stories']];
    for (const [status, shown] of states) {
      const each = await readingList(live('running'), newsRecords({ hnStatus: status }));
      assert.equal(each.sources[1], `Hacker News ${shown}`, status);
    }
    const unverified = await readingList(live(), newsRecords({ hn: { receipt: { receiptVersion: 1, inputCount: 1 } } }));
    assert.equal(unverified.sources[1], 'Hacker News Save receipt unavailable');
  });
});

// Saves a task (or a new version of `existing`) with `steps`; answers its detail.
async function saveTask(name, steps, existing = null) {
  const input = existing
    ? {
      id: existing.worker.id, name, purpose: existing.worker.purpose, status: existing.worker.status,
      scheduleType: existing.worker.scheduleType, scheduleConfig: existing.worker.scheduleConfig,
      steps: steps.map((step, index) => ({ ...step, id: existing.steps[index]?.id ?? null, isEnabled: true })),
    }
    : { name, purpose: 'Reads the news', scheduleType: 'manual', steps };
  const answer = await fixture.host.invoke('save_worker', { input });
  assert.ok(answer.ok, JSON.stringify(answer));
  return (await fixture.host.invoke('get_worker', { id: answer.ok.worker.id })).ok;
}

async function runToEnd(id) {
  const started = await fixture.host.invoke('start_live_worker', { id });
  assert.ok(started.ok, JSON.stringify(started));
  for (let i = 0; i < 400; i += 1) {
    const detail = (await fixture.host.invoke('get_worker', { id })).ok;
    if (['completed', 'failed'].includes(detail.runs[0]?.status)) return detail;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error('The run did not end.');
}

async function openRunsTab(id, runId) {
  const { page: tab, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(tab);
  await tab.evaluate(async (taskId, shown) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id: taskId, tab: 'runs', runId: shown }), id, runId);
  await tab.waitForSelector(`[data-run-reading-list="${runId}"]`);
  return { tab, problems };
}

async function photograph(tab, name) {
  if (!pictures) return;
  fs.mkdirSync(pictures, { recursive: true });
  for (const [width, height] of [[1440, 940], [1100, 760]]) {
    await tab.setViewport({ width, height });
    await tab.$eval('[data-run-detail]', (run) => run.scrollIntoView({ block: 'start' }));
    await tab.screenshot({ path: path.join(pictures, `${name}-${width}x${height}.png`) });
  }
}

const storyItem = (story, index, excerpt = null) => ({
  title: story.title, url: story.url, sourcePageUrl: index,
  ...(excerpt ? { articleBrief: { version: 1, excerpts: [{ paragraph: excerpt[0], text: excerpt[1] }] } } : {}),
});

// The combined edition's saves, each after the items its source gave.
function newsSteps(mitStories, hnStories) {
  return [
    { stepType: 'create_items', label: 'Collect the latest MIT News AI stories', configJson: JSON.stringify({ items: mitStories }) },
    { stepType: 'save_result', label: 'Save new article briefs', configJson: JSON.stringify(newsSaveSettings('MIT News', ['AI', 'robots'])) },
    { stepType: 'create_items', label: 'Collect front-page headlines', configJson: JSON.stringify({ items: hnStories }) },
    { stepType: 'save_result', label: 'Save only new stories', configJson: JSON.stringify(newsSaveSettings('Hacker News', ['AI', 'robots'])) },
  ];
}

describe('the reading list on the Runs tab', () => {
  test('a combined news run shows its brief, its stories and its findings, from the engine’s own records', async () => {
    const shared = { title: 'Robots that fold laundry, with AI', url: 'https://news.mit.edu/2026/robots-fold-laundry-1201' };
    const earlier = { title: 'AI model reads X-rays', url: 'https://news.mit.edu/2026/model-reads-x-rays-1130' };
    const fresh = { title: 'How AI chips are made', url: 'https://news.mit.edu/2026/ai-chips-1202' };
    const headline = { title: 'Show HN: an AI notebook', url: 'https://example.com/notebook' };
    const old = { title: 'Ask HN: robots at home?', url: 'https://example.com/robots-at-home' };
    let detail = await saveTask('AI news brief', newsSteps([storyItem(earlier, mitIndex)], [storyItem(old, hackerNewsIndex)]));
    await runToEnd(detail.worker.id);
    detail = await saveTask('AI news brief', newsSteps(
      [storyItem(earlier, mitIndex), storyItem(shared, mitIndex, [3, 'The robot learned from a few demonstrations.']), storyItem(fresh, mitIndex)],
      [storyItem(old, hackerNewsIndex), storyItem(headline, hackerNewsIndex), storyItem(shared, hackerNewsIndex)],
    ), detail);
    detail = await runToEnd(detail.worker.id);
    const run = detail.runs[0];
    assert.equal(run.status, 'completed');

    const { tab, problems } = await openRunsTab(detail.worker.id, run.id);
    const list = `[data-run-reading-list="${run.id}"]`;
    assert.equal(await text(tab, `${list} [data-reading-eyebrow]`), 'Your news brief');
    assert.equal(await text(tab, `${list} [data-reading-headline]`), '3 new stories');
    assert.equal(await text(tab, `${list} [data-reading-detail]`), 'Results from this check.');
    const sources = await tab.$$eval(`${list} [data-reading-source]`, (rows) => rows.map((row) => row.innerText.replace(/\s+/g, ' ').trim()));
    assert.deepEqual(sources, ['MIT News 3 matched · 2 new · 1 already saved', 'Hacker News 3 matched · 1 new · 2 already saved']);
    assert.equal(await text(tab, `${list} [data-shared-topics]`), 'Topics in matched titles from both sources: AI, robots');
    const stories = await tab.$$eval(`${list} [data-reading-story]`, (rows) => rows.map((row) => ({
      link: row.querySelector('a').getAttribute('href'),
      labels: row.querySelector('a + .update-summary').textContent,
      excerpt: row.querySelector('.reading-excerpt')?.textContent ?? null,
      saved: row.querySelector('[data-open-run-finding]')?.textContent ?? null,
    })));
    assert.deepEqual(stories, [
      { link: earlier.url, labels: 'MIT News · Previously saved', excerpt: null, saved: null },
      { link: shared.url, labels: 'MIT News · Hacker News · New this run', excerpt: 'MIT News · Paragraph 3 The robot learned from a few demonstrations.', saved: 'Saved finding' },
      { link: fresh.url, labels: 'MIT News · New this run', excerpt: null, saved: 'Saved finding' },
      { link: old.url, labels: 'Hacker News · Previously saved', excerpt: null, saved: null },
      { link: headline.url, labels: 'Hacker News · New this run', excerpt: null, saved: 'Saved finding' },
    ]);
    // Every finding of the run is among the stories, so none is listed again.
    assert.equal(await tab.$(`${list} [data-reading-findings]`), null);
    await photograph(tab, 'reading-list-news');

    // A saved finding opens its update detail.
    await tab.click(`${list} [data-reading-story]:nth-child(2) [data-open-run-finding]`);
    await tab.waitForSelector('#update-detail-dialog[open]');
    assert.equal(await text(tab, '#update-detail-title'), shared.title);
    await tab.click('#update-detail-dialog [data-update-close]');
    await tab.waitForFunction(() => !document.querySelector('#update-detail-dialog').open);

    // "Browse run findings" opens the result history of this run, and comes back to it.
    await tab.click(`${list} [data-browse-run-findings]`);
    await tab.waitForSelector('[data-history] [data-history-count]');
    assert.equal(await text(tab, '[data-history] .section-title'), 'Findings from this run');
    const searches = await tab.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'search_result_history').map((c) => c.args));
    assert.deepEqual(searches.at(-1), { query: '', scope: 'all', workerId: detail.worker.id, runId: run.id });
    assert.equal(await tab.$$eval('[data-history] [data-open-update]', (rows) => rows.length), 3);
    await tab.click('[data-history-close]');
    await tab.waitForSelector(`[data-run-reading-list="${run.id}"]`);
    assert.deepEqual(problems, []);
    await tab.close();
  });

  test('a rental run shows each board, its matching homes lowest rent first and the rest behind Show N more', async () => {
    const boards = await page.evaluate(async () => {
      const { apartmentSteps } = await import(window.__tovikAssets['/src/listings/apartment-hunter.js']);
      return apartmentSteps({
        boards: ['https://oak.appfolio.com/listings', 'https://elm.appfolio.com/listings'],
        location: 'Portland', rent: '2500', bedrooms: '1', rentalAlertInput: true,
      });
    });
    const detail = await saveTask('Portland rentals', boards);
    const oak = 'https://oak.appfolio.com/listings/listings';
    const elm = 'https://elm.appfolio.com/listings/listings';
    const card = (where, n, address, rentUsd) => rentalCard(where, `0a1b2c3d-1111-2222-3333-4444555500${String(n).padStart(2, '0')}`, { address, rentUsd });
    const oakCards = [card(oak, 1, '12 Oak St, Portland, OR 97209', 1900), card(oak, 2, '3 Alder St, Portland, OR 97209', 1450),
      card(oak, 3, '8 Birch St, Portland, OR 97209', 2100), card(oak, 4, '40 Pine St, Portland, OR 97209', 3100)];
    const elmCards = [card(elm, 5, '5 Elm St, Portland, OR 97210', 1450), card(elm, 6, '77 Fir St, Portland, OR 97210', 2400),
      card(elm, 7, '9 Ash St, Portland, OR 97210', null)];
    const alert = {
      source: 'Zillow', url: 'https://www.zillow.com/homedetails/2-Maple-St-Portland-OR-97209/12345_zpid',
      searchUrl: 'https://www.zillow.com/portland-or/rentals/', address: '2 Maple St, Portland, OR 97209', title: '2 Maple St, Portland, OR 97209',
      city: 'Portland', zip: '97209', rentUsd: 1700, bedrooms: 2, listedAvailable: true, reviewed: true,
    };
    const oakKept = oakCards.slice(0, 3);
    const elmKept = elmCards.slice(0, 2);
    const records = [
      ...rentalBoardRecords('run_rentals', 0, oak, oakCards, oakKept, { label: 'oak.appfolio.com', save: saveReceipt({ inputCount: 3, saved: 2, alreadySaved: 1 }) }),
      ...rentalBoardRecords('run_rentals', 5, elm, elmCards, elmKept, { label: 'elm.appfolio.com', save: saveReceipt({ inputCount: 2, saved: 2 }) }),
      stepRecord('run_rentals', 10, 'create_items', { settings: { rentalAlertInput: true, items: [alert] }, output: { items: [alert] } }),
      ...rentalScreenRecords('run_rentals', 11, [alert], [alert], { label: 'Reviewed rental alerts', resultKind: 'rental_alert', save: saveReceipt({ inputCount: 1, saved: 1 }) }),
    ];
    const finding = (id, item, resultKind = 'rental_listing') => resultRecord('run_rentals', id, { title: item.address, url: item.url, resultKind, item });
    insertRun(fixture.host.dataDir, detail.worker.id, detail.steps.map((step) => step.id), { id: 'run_rentals', status: 'completed' }, records,
      [finding('rental-oak-1', oakCards[0]), finding('rental-oak-3', oakCards[2]), finding('rental-elm-5', elmCards[0]), finding('rental-elm-6', elmCards[1]), finding('rental-alert', alert, 'rental_alert')]);

    const { tab, problems } = await openRunsTab(detail.worker.id, 'run_rentals');
    const list = '[data-run-reading-list="run_rentals"]';
    assert.equal(await text(tab, `${list} [data-reading-eyebrow]`), 'Your rental shortlist');
    assert.equal(await text(tab, `${list} [data-reading-headline]`), '6 rental matches');
    assert.equal(await text(tab, `${list} [data-reading-detail]`), '5 new findings saved on this run.');
    const sources = await tab.$$eval(`${list} [data-reading-source]`, (rows) => rows.map((row) => row.innerText.replace(/\s+/g, ' ').trim()));
    assert.deepEqual(sources, [
      'oak.appfolio.com Checked all 4 visible cards. 3 homes matched.',
      'elm.appfolio.com Checked all 3 visible cards. 1 listing had unconfirmed rent. 2 homes matched.',
      'Reviewed alerts Screened 1 reviewed alert · 1 matched.',
    ]);
    const homes = await tab.$$eval(`${list} [data-reading-home]`, (rows) => rows.map((row) => [
      row.querySelector('.reading-entry-title').textContent,
      row.querySelector('.update-summary').textContent,
      row.querySelector('a')?.getAttribute('href') ?? row.querySelector('[data-open-run-finding]').dataset.openRunFinding,
    ]));
    assert.deepEqual(homes, [
      ['3 Alder St, Portland, OR 97209', '$1,450 / month · 1 bedroom · Available Now · oak.appfolio.com', oakCards[1].url],
      ['5 Elm St, Portland, OR 97210', '$1,450 / month · 1 bedroom · Available Now · elm.appfolio.com', 'rental-elm-5'],
      ['2 Maple St, Portland, OR 97209', '$1,700 / month · 2 bedrooms · Reviewed alert · Zillow · reviewed alert', 'rental-alert'],
      ['12 Oak St, Portland, OR 97209', '$1,900 / month · 1 bedroom · Available Now · oak.appfolio.com', 'rental-oak-1'],
      ['8 Birch St, Portland, OR 97209', '$2,100 / month · 1 bedroom · Available Now · oak.appfolio.com', 'rental-oak-3'],
      ['77 Fir St, Portland, OR 97210', '$2,400 / month · 1 bedroom · Available Now · elm.appfolio.com', 'rental-elm-6'],
    ]);
    assert.equal(await text(tab, `${list} [data-reading-homes] > .reading-entries + details > summary`), 'Show 1 more');
    assert.equal(await tab.$eval(`${list} [data-reading-homes] details`, (more) => more.open), false);
    await tab.click(`${list} [data-reading-homes] details > summary`);
    await photograph(tab, 'reading-list-rentals');
    assert.deepEqual(problems, []);
    await tab.close();
  });
});
