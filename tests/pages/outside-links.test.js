// Outside links that the workspace page opens itself: the update detail's "Open the original"
// and a run reading list's links are not followed inside the page; the address is checked
// and handed to `open_external`, and a failure shows the command's text, "The source could
// not be opened." when it has none, or "This finding has no usable web address.".
//
// With TOVIK_SCREENSHOT_DIR set, the sheet showing a failure is photographed at the desktop
// window's two sizes.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { clickNow, openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

const pictures = process.env.TOVIK_SCREENSHOT_DIR;

let fixture;

before(async () => {
  fixture = await pageFixture();
  const metadata = JSON.stringify({ resultKind: 'website_monitor', item: { url: 'https://news.example/story', title: 'Council votes' } });
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], {
    input: `PRAGMA foreign_keys=ON;
INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES ('w1', 'News Scout', 'News', 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at)
  VALUES ('w1-run', 'w1', 'completed', 1, 'manual', 'live', 1);
INSERT INTO worker_results (id, worker_id, worker_run_id, title, content, metadata_json, is_new, is_dismissed, created_at, source_url)
  VALUES ('story', 'w1', 'w1-run', 'Council votes', 'The council voted.', '${metadata.replaceAll("'", "''")}', 1, 0, ${Date.now()},
  'https://news.example/story');`,
  });
});
after(async () => fixture.close());

// A booted workspace whose answers of `open_external` are `answer` (an error envelope)
// instead of the program's, when given, or the envelopes of a list one call after another
// (null: the program's own answer); the calls are recorded either way.
async function workspace(answer = null) {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  if (answer) {
    await page.evaluate((answers) => {
      const handler = window.webkit.messageHandlers.tovik;
      const send = handler.postMessage.bind(handler);
      handler.postMessage = (message) => {
        if (message.cmd !== 'open_external') return send(message);
        const envelope = Array.isArray(answers) ? answers.shift() : answers;
        if (envelope === null) return send(message);
        window.__tovikTest.calls.push({ cmd: message.cmd, args: message.args });
        return Promise.resolve(JSON.stringify(envelope));
      };
    }, answer);
  }
  return { page, problems };
}

async function openStory(page) {
  await page.click('.nav-item[data-route="updates"]');
  await page.waitForSelector('[data-open-update="story"]');
  await clickNow(page, '[data-open-update="story"]');
  await page.waitForSelector('#update-detail-dialog[open] [data-open-original]');
}

function openings(page) {
  return page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'open_external').map((c) => c.args));
}

// The page's own address and the browser's pages, which a link followed inside the page
// would change.
async function surroundings(page) {
  return { address: page.url(), pages: (await fixture.browser.pages()).length };
}

describe('the update detail', () => {
  const cases = [
    { name: 'the command opens the address', answer: null, error: null },
    { name: 'the command fails with its text', answer: { error: 'No program handles web addresses.' }, error: 'No program handles web addresses.' },
    { name: 'the command fails without a text', answer: { error: '' }, error: 'The source could not be opened.' },
  ];
  for (const c of cases) {
    test(`"Open the original" asks the system to open the story: ${c.name}`, async () => {
      const { page, problems } = await workspace(c.answer);
      await openStory(page);
      const around = await surroundings(page);
      await page.click('#update-detail-dialog [data-open-original]');
      await page.waitForFunction(() => window.__tovikTest.calls.some((call) => call.cmd === 'open_external'));
      assert.deepEqual(await openings(page), [{ url: 'https://news.example/story' }]);
      if (c.error) {
        await page.waitForFunction(() => !document.querySelector('#update-detail-dialog [data-update-error]').hidden);
        assert.equal(await text(page, '#update-detail-dialog [data-update-error]'), c.error);
        if (pictures && c.answer?.error === '') {
          for (const [width, height] of [[1440, 940], [1100, 760]]) {
            await page.setViewport({ width, height });
            await page.screenshot({ path: path.join(pictures, `outside-link-failure-${width}.png`) });
          }
        }
      } else {
        await page.waitForFunction(() => window.__tovikTest.calls.find((call) => call.cmd === 'open_external')?.reply !== undefined);
        assert.deepEqual((await page.evaluate(() => window.__tovikTest.calls.find((call) => call.cmd === 'open_external').reply)), { ok: null });
        assert.equal(await page.$eval('#update-detail-dialog [data-update-error]', (line) => line.hidden), true);
      }
      assert.deepEqual(await surroundings(page), around);
      assert.ok(await page.$('#update-detail-dialog[open]'));
      assert.deepEqual(problems, []);
    });
  }

  test('a failure stands until the next click, and goes once a click opens the address', async () => {
    const refusal = 'No web browser is set up to open this link. Choose a default web browser in your system settings and try again.';
    const { page, problems } = await workspace([{ error: refusal }, null]);
    await openStory(page);
    const line = '#update-detail-dialog [data-update-error]';
    await page.click('#update-detail-dialog [data-open-original]');
    await page.waitForFunction((l) => !document.querySelector(l).hidden, {}, line);
    assert.equal(await text(page, line), refusal);
    if (pictures) {
      for (const [width, height] of [[1440, 940], [1100, 760]]) {
        await page.setViewport({ width, height });
        await page.screenshot({ path: path.join(pictures, `outside-link-refusal-${width}.png`) });
      }
    }
    await page.click('#update-detail-dialog [data-open-original]');
    await page.waitForFunction(() => window.__tovikTest.calls.filter((c) => c.cmd === 'open_external').length === 2 &&
      window.__tovikTest.calls.filter((c) => c.cmd === 'open_external')[1].reply !== undefined);
    assert.deepEqual(await page.$eval(line, (error) => [error.hidden, error.textContent]), [true, '']);
    assert.ok(await page.$('#update-detail-dialog[open]'));
    assert.deepEqual(problems, []);
  });

  test('an address with white space around it opens as the address parser writes it', async () => {
    const { page, problems } = await workspace();
    await openStory(page);
    await page.$eval('#update-detail-dialog [data-open-original]', (link) => link.setAttribute('href', ' \thttps://news.example/story \n'));
    await page.click('#update-detail-dialog [data-open-original]');
    await page.waitForFunction(() => window.__tovikTest.calls.some((call) => call.cmd === 'open_external'));
    assert.deepEqual(await openings(page), [{ url: 'https://news.example/story' }]);
    assert.deepEqual(problems, []);
  });

  test('an address that is no usable web address is not opened', async () => {
    const { page, problems } = await workspace();
    await openStory(page);
    for (const address of ['file:///etc/passwd', ' file:///etc/passwd', '\tjavascript:void(0)', 'javascript:void(0)', 'https://someone:secret@news.example/story']) {
      await page.$eval('#update-detail-dialog [data-open-original]', (link, href) => link.setAttribute('href', href), address);
      const around = await surroundings(page);
      await page.click('#update-detail-dialog [data-open-original]');
      await page.waitForFunction(() => !document.querySelector('#update-detail-dialog [data-update-error]').hidden);
      assert.equal(await text(page, '#update-detail-dialog [data-update-error]'), 'This finding has no usable web address.');
      assert.deepEqual(await surroundings(page), around);
      await page.$eval('#update-detail-dialog [data-update-error]', (line) => {
        line.hidden = true;
      });
    }
    assert.deepEqual(await openings(page), []);
    assert.deepEqual(problems, []);
  });
});

describe('a run reading list', () => {
  // A reading list with one rental home whose run saved no finding for it: its title links
  // to the listing.
  async function drawReadingList(page) {
    await page.evaluate(async () => {
      const { readingListMarkup } = await import(window.__tovikAssets['/src/runs/reading-list.js']);
      const region = document.createElement('div');
      region.id = 'reading-list-region';
      region.innerHTML = readingListMarkup({
        runId: 'r1', workerId: null, results: [], news: null, boards: [], reddit: [],
        rentals: [{ label: 'Oak Rentals', detail: 'Checked 3 homes', matches: [{ url: 'https://homes.example/1', address: '1 Oak St', rentUsd: 1400 }] }],
        eyebrow: 'Your rental shortlist', headline: '1 rental match', detail: 'See each board for its recorded outcome.',
      });
      document.getElementById('page').append(region);
    });
  }

  test('a link opens its page through the system, and a failure is the page’s notice', async () => {
    for (const c of [
      { answer: null, notice: null },
      { answer: { error: '' }, notice: 'The source could not be opened.' },
    ]) {
      const { page, problems } = await workspace(c.answer);
      await drawReadingList(page);
      const around = await surroundings(page);
      await page.click('#reading-list-region a.reading-entry-title');
      await page.waitForFunction(() => window.__tovikTest.calls.some((call) => call.cmd === 'open_external'));
      assert.deepEqual(await openings(page), [{ url: 'https://homes.example/1' }]);
      if (c.notice) {
        await page.waitForFunction(() => !document.getElementById('notice').hidden);
        assert.equal(await text(page, '#notice'), c.notice);
        assert.equal(await page.$eval('#notice', (notice) => notice.dataset.tone), 'error');
      }
      assert.deepEqual(await surroundings(page), around);
      assert.deepEqual(problems, []);
    }
  });
});
