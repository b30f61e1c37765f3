// A marketing task made in the task creator and turned on with "Activate task", run as it
// was saved: the websites it learns from are read when it is turned on, as its review
// promises, so that its first run prepares from them; a task none of whose sources can be
// read stays a draft and says why. The websites are a loopback server that the host lets
// stand for public names; OpenAI (the grounded writing) is a loopback stand-in.

import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, test } from 'node:test';

import { answered, picture, pageFixture, text } from './harness.js';
import { answerInterview, openCreator as openCreatorOf, savedId } from './creator-pages.js';
import { marketingSkillAnswer } from './marketing-tasks.js';
import { startProviderStandIn } from './provider-stand-in.js';

const fact = 'Ridge Boots makes waterproof leather boots for winter hikes.';

// The product pages: a readable page and a page that is not there.
const pages = {
  '/boots': [200, `<html><head><title>Ridge Boots</title></head><body><h1>Ridge Boots</h1><p>${fact}</p></body></html>`],
  '/gone': [404, '<html><body>Not found</body></html>'],
};

let website;
let provider;
let fixture;
// The source version the stand-in's grounded answers cite: the one the run reads.
let sourceVersion = null;

before(async () => {
  website = http.createServer((request, response) => {
    const [status, body] = pages[request.url] ?? [404, ''];
    response.writeHead(status, { 'content-type': 'text/html; charset=utf-8' });
    response.end(body);
  });
  await new Promise((resolve) => website.listen(0, '127.0.0.1', resolve));
  provider = await startProviderStandIn((body) => marketingSkillAnswer(body, { sourceVersion, fact }));
  fixture = await pageFixture({ providerOrigin: provider.origin, publicWebsites: ['boots.example'] });
  const account = await answered(fixture.host, 'save_openai_provider_configuration', { input: { apiKey: 'sk-first-runs-1234567890' } });
  assert.equal((await answered(fixture.host, 'test_ai_provider_configuration', { id: account.id })).status, 'ready');
});
after(async () => {
  await fixture?.close();
  await provider?.close();
  await new Promise((resolve) => website?.close(resolve));
});

const address = (pagePath) => `http://boots.example:${website.address().port}${pagePath}`;

// The marketing interview answered with `sources`, on weekdays, up to its review.
async function reviewMarketing(page, sources) {
  await answerInterview(page, { idea: 'marketing', sources, answer: 'Ridge Boots', timing: 'weekdays' });
  await page.waitForSelector('#creator-review-title');
}

// Each set of sources, what "Activate task" then says, and whether the task was turned on.
const rows = [
  {
    name: 'a readable product page',
    sources: () => [address('/boots')],
    notice: () => 'Tovik has your new task.',
    active: true,
  },
  {
    name: 'a description beside a product page that is not there',
    sources: () => [fact, address('/gone')],
    notice: () => `Tovik has your new task. Tovik could not read “boots.example:${website.address().port}” (The website returned HTTP 404).`,
    active: true,
  },
  {
    name: 'only a product page that is not there',
    sources: () => [address('/gone')],
    error: () =>
      `Tovik could not read “boots.example:${website.address().port}” (The website returned HTTP 404). The task is kept as a draft until one of its sources can be read.`,
    active: false,
  },
];

for (const row of rows) {
  test(`"Activate task" with ${row.name}`, async () => {
    const { page, problems } = await openCreatorOf(fixture);
    await reviewMarketing(page, row.sources());
    await page.click('[data-creator-finish="active"]');

    if (!row.active) {
      // The review stays, with its reason; the saved task is a draft, and nothing ran.
      await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent);
      assert.equal(await text(page, '[data-creator-error]'), row.error());
      await picture(page, 'creator-marketing-unread-source');
      const id = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'save_worker').reply.ok.worker.id);
      const stored = await answered(fixture.host, 'get_worker', { id });
      assert.equal(stored.worker.status, 'draft');
      assert.equal(stored.worker.nextRunAt ?? null, null);
      assert.deepEqual(stored.runs, []);
      assert.deepEqual(problems, []);
      await page.close();
      return;
    }

    await page.waitForSelector('#page [data-view="worker"] [data-marketing-sources]');
    assert.equal(await text(page, '#notice'), row.notice());
    const id = await savedId(page);
    const workspace = await answered(fixture.host, 'get_marketing_workspace', { workerId: id });
    const read = workspace.sources.filter((source) => source.currentVersionId);
    assert.equal(read.length, 1, JSON.stringify(workspace.sources));
    sourceVersion = read[0].currentVersionId;
    const stored = await answered(fixture.host, 'get_worker', { id });
    assert.equal(stored.worker.status, 'active');
    assert.ok(stored.worker.nextRunAt > Date.now(), 'a weekday run is due');
    assert.match(await text(page, '.task-head [data-edit-worker]'), /^Next run · /);

    // The first run prepares the brand brief from what was read, and waits for its review;
    // the schedule goes on.
    await page.click('[data-run-worker]');
    await page.waitForFunction(() => document.getElementById('notice').textContent === 'Marketing work is ready for review.');
    const ran = await answered(fixture.host, 'get_worker', { id });
    assert.equal(ran.runs[0].status, 'approval_required', ran.runs[0].errorSummary);
    assert.equal(ran.worker.status, 'active');
    assert.ok(ran.worker.nextRunAt > Date.now(), 'the next weekday run is still due');
    await picture(page, `creator-marketing-first-run-${row.sources().length}`);
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('a weekday task whose run failed says it waits for review, not its weekdays', async () => {
  // Saved as a draft, its website is not read; turned on from its page, its run fails
  // for want of a read source, and its schedule has no run due.
  const { page, problems } = await openCreatorOf(fixture);
  await reviewMarketing(page, [address('/boots')]);
  await page.click('[data-creator-finish="draft"]');
  await page.waitForSelector('#page [data-view="worker"] [data-marketing-sources]');
  const id = await savedId(page);
  await page.click('.task-head .options-menu > summary');
  await page.click('[data-toggle-worker][data-status="active"]');
  await page.waitForFunction(() => /^Next run · /.test(document.querySelector('.task-head [data-edit-worker]')?.textContent));
  await page.click('[data-run-worker]');
  await page.waitForFunction(() => /Review failed run/.test(document.querySelector('.task-head')?.textContent));
  const stored = await answered(fixture.host, 'get_worker', { id });
  assert.equal(stored.runs[0].errorSummary, 'Read at least one approved marketing source before Tovik prepares a brief');
  assert.equal(stored.worker.nextRunAt ?? null, null);
  assert.equal(await text(page, '.task-head [data-edit-worker]'), 'Waits for your review before its next run');
  await picture(page, 'task-failed-schedule-head');
  assert.deepEqual(problems, []);
  await page.close();
});
