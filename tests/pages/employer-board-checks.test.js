// What a job task's run says of the Lever boards it read: each step state, the counts of a
// read whose records agree, the shortlist of the save that followed it, and the records
// whose disagreement hides the counts or the shortlist; and the run's reading list.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture, waitForBoot } from './harness.js';

let fixture;
let page;

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => fixture.close());

const board = 'https://jobs.lever.co/acme?team=Data';
const base = 'https://jobs.lever.co/acme';
const first = `${base}/0b6e6a4e-1c2d-4e5f-8a9b-0c1d2e3f4a5b`;
const second = `${base}/1c7f7b5f-2d3e-4f60-9bac-1d2e3f4a5b6c`;
const criteria = { role: 'analyst', minimumPay: '$70,000', location: 'Portland', workMode: 'remote' };

function opening(url, title, card, extra = {}) {
  return { url, title, content: title, sourcePageUrl: board, leverCard: { requestedRole: 'analyst', ...card }, ...extra };
}

const openings = [
  opening(first, 'Data analyst', { location: 'Portland', workplace: 'Remote', commitment: 'Full-time' }, {
    visibleDetails: {
      money: { raw: '$60k – $80k' }, moneyCheck: 'overlaps_minimum',
      location: { status: 'explicit_visible_match' }, workMode: { status: 'not_visible_in_summary' },
    },
  }),
  opening(second, 'Senior analyst', { location: 'Seattle', workplace: '', commitment: '' }),
];

// The step records of run r1: the board read, a limit and the save after it, each
// changed by `change` (step type -> fields to merge).
function records(change = {}) {
  const steps = [
    { stepType: 'open_page', status: 'completed', configJsonSnapshot: JSON.stringify({ url: board }) },
    {
      stepType: 'extract_links', status: 'completed',
      configJsonSnapshot: JSON.stringify({ expectedPageUrl: board, leverJobRole: 'analyst', maxItems: 200 }),
      outputJson: JSON.stringify({ items: openings, sourcePageUrl: `${board}#top`, jobCoverage: { cardsChecked: 3, matchingOpenings: 2 } }),
    },
    {
      stepType: 'limit_items', status: 'completed', planStepId: 'limit', configJsonSnapshot: '{"maximum":20}',
      outputJson: JSON.stringify({ items: openings, summary: { inputCount: 2, keptCount: 2, maximum: 20 } }),
    },
    {
      stepType: 'save_result', status: 'completed', configJsonSnapshot: JSON.stringify({ resultKind: 'job_match', criteria }),
      contractJsonSnapshot: JSON.stringify({ accepts: ['items'], incoming: [{ fromStepId: 'limit', outputKey: 'items', inputKey: 'items' }] }),
      outputJson: JSON.stringify({ receiptVersion: 1, inputCount: 2, alreadySaved: 1, repeatedInInput: 0, dryRun: false, saved: 1, resultIds: ['r'] }),
    },
  ];
  return steps.map((step, position) => ({ workerRunId: 'r1', position, ...step, ...(change[step.stepType] ?? {}) }));
}

const checks = (run, list) =>
  page.evaluate(async (given, steps) => {
    const { employerBoardChecks } = await import(window.__tovikAssets['/src/jobs/employer-board-checks.js']);
    return employerBoardChecks(given, steps);
  }, run, list);

const live = { id: 'r1', executionMode: 'live' };

describe('employer board checks', () => {
  test('a read and save that agree give the counts and the shortlist with what each opening left to confirm', async () => {
    assert.deepEqual(await checks(live, records()), [{
      label: 'acme · team=Data',
      runId: 'r1',
      detail: '3 openings checked · 2 matched the role title',
      shortlist: {
        matches: [
          { url: first, title: 'Data analyst', facts: ['Portland', 'Remote', 'Full-time', '$60k – $80k', 'Pay range overlaps your minimum', 'Requested arrangement unconfirmed'] },
          { url: second, title: 'Senior analyst', facts: ['Seattle', 'Minimum pay unconfirmed', 'Requested location unconfirmed', 'Requested arrangement unconfirmed'] },
        ],
        newCount: 1,
        previousCount: 1,
        beyondLimit: 0,
      },
    }]);
    // A trial run, and a step that reads no Lever board, give no rows.
    assert.deepEqual(await checks({ id: 'r1', executionMode: 'test_step' }, records()), []);
    assert.deepEqual(await checks(live, records({ extract_links: { configJsonSnapshot: JSON.stringify({ expectedPageUrl: 'https://jobs.example.com/' , leverJobRole: 'analyst' }) } })), []);
  });

  test('each state of the read and each record that disagrees says what it can', async () => {
    const read = (output) => ({ extract_links: { outputJson: JSON.stringify(output) } });
    const coverage = (cardsChecked, matchingOpenings) => ({ cardsChecked, matchingOpenings });
    const cases = [
      ['failed', { extract_links: { status: 'failed' } }, 'Check failed'],
      ['stopped', { extract_links: { status: 'cancelled' } }, 'Check stopped'],
      ['skipped', { extract_links: { status: 'skipped' } }, 'Check skipped'],
      ['reading', { extract_links: { status: 'running' } }, 'Reading openings'],
      ['queued', { extract_links: { status: 'queued' } }, 'Check unfinished'],
      ['an empty board', read({ items: [], sourcePageUrl: board, jobCoverage: coverage(0, 0) }), 'The board confirmed there were no openings.'],
      ['one card', read({ items: [openings[0]], sourcePageUrl: board, jobCoverage: coverage(1, 1) }), '1 opening checked · 1 matched the role title'],
      ['a posting listed twice', read({ items: [openings[0], openings[0]], sourcePageUrl: board, jobCoverage: coverage(3, 2) }), 'Collection counts unavailable'],
      ['more matches than cards', read({ items: openings, sourcePageUrl: board, jobCoverage: coverage(1, 2) }), 'Collection counts unavailable'],
      ['another board page', read({ items: openings, sourcePageUrl: `${base}?team=Sales`, jobCoverage: coverage(3, 2) }), 'Collection counts unavailable'],
      ['another role', read({ items: [{ ...openings[0], leverCard: { requestedRole: 'chef' } }], sourcePageUrl: board, jobCoverage: coverage(1, 1) }), 'Collection counts unavailable'],
      ['a posting off the board', read({ items: [{ ...openings[0], url: 'https://jobs.lever.co/other/0b6e6a4e-1c2d-4e5f-8a9b-0c1d2e3f4a5b' }], sourcePageUrl: board, jobCoverage: coverage(1, 1) }), 'Collection counts unavailable'],
      ['a blank title', read({ items: [{ ...openings[0], title: ' ' }], sourcePageUrl: board, jobCoverage: coverage(1, 1) }), 'Collection counts unavailable'],
    ];
    for (const [name, change, detail] of cases) {
      const [row] = await checks(live, records(change));
      assert.equal(row.detail, detail, name);
      // The limit took two openings, more than any of these reads found.
      assert.equal(row.shortlist, null, name);
    }
  });

  test('a save that does not agree with the read keeps the counts and shows no shortlist', async () => {
    const receipt = (fields) => ({ save_result: { outputJson: JSON.stringify({ receiptVersion: 1, inputCount: 2, alreadySaved: 1, repeatedInInput: 0, dryRun: false, saved: 1, ...fields }) } });
    const cases = [
      ['a trial save', receipt({ dryRun: true })],
      ['repeats in the input', receipt({ repeatedInInput: 1 })],
      ['counts that do not add up', receipt({ saved: 2 })],
      ['another result kind', { save_result: { configJsonSnapshot: '{"resultKind":"finding"}' } }],
      ['items from another step', { save_result: { contractJsonSnapshot: JSON.stringify({ incoming: [{ fromStepId: 'other', inputKey: 'items' }] }) } }],
      ['no connection though it takes items', { save_result: { contractJsonSnapshot: JSON.stringify({ accepts: ['items'], incoming: [] }) } }],
      ['a limit whose counts disagree', { limit_items: { outputJson: JSON.stringify({ items: openings, summary: { inputCount: 2, keptCount: 1, maximum: 20 } }) } }],
      ['a kept opening retitled', { limit_items: { outputJson: JSON.stringify({ items: [openings[0], { ...openings[1], title: 'Chef' }], summary: { inputCount: 2, keptCount: 2, maximum: 20 } }) } }],
      ['an unfinished save', { save_result: { status: 'running' } }],
      ['no limit before the save', { limit_items: { stepType: 'filter_items' } }],
      ['another board read before the save', { limit_items: { stepType: 'extract_links', configJsonSnapshot: '{}' } }],
    ];
    for (const [name, change] of cases) {
      const [row] = await checks(live, records(change));
      assert.equal(row.detail, '3 openings checked · 2 matched the role title', name);
      assert.equal(row.shortlist, null, name);
    }
    // Without recorded connections a save that declares no items input still counts; so
    // does a run whose every kept opening was saved before.
    const [kept] = await checks(live, records({ save_result: { ...receipt({ saved: 0, alreadySaved: 2 }).save_result, contractJsonSnapshot: null } }));
    assert.deepEqual([kept.shortlist.newCount, kept.shortlist.previousCount, kept.shortlist.matches.length], [0, 2, 2]);
  });

  test('the run’s reading list lists the boards of the run shown', async () => {
    const shown = await page.evaluate(async (steps) => {
      const { readingListMarkup, runReadingList } = await import(window.__tovikAssets['/src/runs/reading-list.js']);
      const detail = { worker: { id: 'task' }, stepRuns: steps, results: [] };
      const region = document.createElement('div');
      region.innerHTML = readingListMarkup(runReadingList(detail, { id: 'r1', executionMode: 'live', status: 'completed' }));
      const empty = runReadingList(detail, { id: 'r2', executionMode: 'live', status: 'completed' });
      return {
        empty,
        title: region.querySelector('.section-title')?.textContent,
        lines: [...region.querySelectorAll('[data-board-check] .employer-board-head > span')].map((span) => span.textContent),
        heading: region.querySelector('[data-board-check] .section-note')?.textContent,
        links: [...region.querySelectorAll('[data-board-check] a')].map((link) => link.getAttribute('href')),
      };
    }, records());
    assert.equal(shown.empty, null);
    assert.equal(shown.title, 'Employer board checks');
    assert.deepEqual(shown.lines, ['acme · team=Data', '3 openings checked · 2 matched the role title', '1 new · 1 previously saved · 0 beyond your limit']);
    assert.equal(shown.heading, 'Shortlisted openings (2)');
    assert.deepEqual(shown.links, [first, second]);
  });
});
