// The result history session and its wording, run in the page as the host serves them:
// the passage of a long finding, the task filter's labels, the count label, and paging
// that applies only the newest answer and retries exactly the load that failed.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture } from './harness.js';

let fixture;
let page;

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
});
after(async () => fixture.close());

const historyModule = '/src/updates/result-history.js';

describe('result history wording', () => {
  test('a long finding shows the passage around the query', async () => {
    const content = `${'a'.repeat(200)} Needle ${'b'.repeat(200)}`;
    const rows = await page.evaluate(async (modulePath, text) => {
      const history = await import(window.__tovikAssets[modulePath]);
      return [
        history.historyMatchSummary(text, 'needle', 'A summary'),
        history.historyMatchSummary(text, 'needle', 'The needle is here'),
        history.historyMatchSummary('', 'needle', 'A summary'),
        history.historyMatchSummary('short   text with\nnothing', 'absent', 'A summary'),
      ];
    }, historyModule, content);
    assert.equal(rows[0], `…${'a'.repeat(54)} Needle ${'b'.repeat(89)}…`);
    assert.equal(rows[1], 'The needle is here');
    assert.equal(rows[2], 'A summary');
    assert.equal(rows[3], 'A summary');
  });

  test('the passage holds the match whatever the text’s case mapping changes in length', async () => {
    // "İ" lower-cases to two code units, so a place found in the lower-cased text is not the
    // place in the finding itself.
    const match = 'kat_2 numara';
    const after = ' 5, balkonlu ve ferah' + ' sonra'.repeat(40);
    for (const count of [1, 60, 300]) {
      const lead = `${'İ'.repeat(count)}İstanbul daire, `;
      const content = `${lead}KAT_2 Numara${after}`;
      const shown = await page.evaluate(async (modulePath, text, query) => {
        const history = await import(window.__tovikAssets[modulePath]);
        return history.historyMatchSummary(text, query, 'İstanbul daire');
      }, historyModule, content, match);
      const leadCharacters = [...lead];
      const kept = leadCharacters.slice(Math.max(0, leadCharacters.length - 55)).join('');
      const expected = `${leadCharacters.length > 55 ? '…' : ''}${kept}KAT_2 Numara${after.slice(0, 90).trimEnd()}…`;
      assert.equal(shown, expected, `${count} × İ`);
    }
  });

  test('tasks with the same name are told apart and a vanished task stays selectable', async () => {
    const options = await page.evaluate(async (modulePath) => {
      const history = await import(window.__tovikAssets[modulePath]);
      return history.historyWorkerOptions([
        { id: 'b', name: 'Deals', purpose: 'Bikes', createdAt: 0 },
        { id: 'a', name: 'Deals', purpose: 'Tables', createdAt: 0 },
        { id: 'c', name: 'Alerts', purpose: 'Flats', createdAt: 0 },
        { id: 'd', name: 'Twin', purpose: 'Same', createdAt: 60000 },
        { id: 'e', name: 'Twin', purpose: 'Same', createdAt: 60000 },
      ], 'gone').map((option) => option.label);
    }, historyModule);
    assert.equal(options[0], 'Alerts');
    assert.deepEqual(options.slice(1, 3), ['Deals — Bikes', 'Deals — Tables']);
    assert.match(options[3], /^Twin — Same · Created .+ · d$/);
    assert.match(options[4], /^Twin — Same · Created .+ · e$/);
    assert.equal(options[5], 'Unavailable task');
  });

  test('the count label names the scope, the page and the total', async () => {
    const labels = await page.evaluate(async (modulePath) => {
      const history = await import(window.__tovikAssets[modulePath]);
      const items = (n) => Array.from({ length: n }, () => ({}));
      return [
        history.historyCountLabel({ items: items(40), summary: { total: 1200 }, scope: 'saved', pages: [null, 'x'], nextCursor: 'y' }),
        history.historyCountLabel({ items: items(1), summary: { total: 1 }, scope: 'all', pages: [null], nextCursor: null }),
        history.historyCountLabel({ items: items(3), summary: null, scope: 'archived', pages: [null], nextCursor: null }),
      ];
    }, historyModule);
    assert.deepEqual(labels, [
      '40 of 1,200 saved findings on page 2',
      '1 finding on a single page',
      '3 archived findings on page 1',
    ]);
  });
});

describe('result history session', () => {
  test('a failed next page keeps the pages and its retry loads that same page', async () => {
    const outcome = await page.evaluate(async (modulePath) => {
      const history = await import(window.__tovikAssets[modulePath]);
      const asked = [];
      let fail = false;
      const search = async (args) => {
        asked.push(args.before ?? null);
        if (fail) throw 'The store is busy.';
        return { items: [{ id: String(asked.length) }], summary: { total: 90 }, nextCursor: { createdAt: asked.length, id: 'c' } };
      };
      const session = history.resultHistorySession(search, () => {}, 'w1');
      session.draft = '  Bike ';
      await session.submit();
      fail = true;
      await session.next();
      const afterFailure = { pages: session.pages.length, error: session.error, query: session.query, workerId: session.workerId };
      fail = false;
      await session.retry();
      return { asked, afterFailure, pages: session.pages.length, error: session.error };
    }, historyModule);
    assert.deepEqual(outcome.afterFailure, { pages: 1, error: 'The store is busy.', query: 'Bike', workerId: 'w1' });
    assert.deepEqual(outcome.asked, [null, { createdAt: 1, id: 'c' }, { createdAt: 1, id: 'c' }]);
    assert.equal(outcome.pages, 2);
    assert.equal(outcome.error, null);
  });

  test('an answer that a newer search overtook is dropped', async () => {
    const shown = await page.evaluate(async (modulePath) => {
      const history = await import(window.__tovikAssets[modulePath]);
      const answers = [];
      const search = (args) =>
        new Promise((resolve) => answers.push(() => resolve({ items: [{ id: args.query }], summary: { total: 1 }, nextCursor: null })));
      const session = history.resultHistorySession(search, () => {});
      session.draft = 'first';
      const first = session.submit();
      session.draft = 'second';
      const second = session.submit();
      await new Promise((resolve) => setTimeout(resolve, 0));
      answers[1]();
      await second;
      answers[0]();
      await first;
      return { query: session.query, ids: session.items.map((item) => item.id) };
    }, historyModule);
    assert.deepEqual(shown, { query: 'second', ids: ['second'] });
  });
});
