// The employer board upgrade on the task map of a job task that still reads a Lever board
// with the older link reader and title filter: the review from the keyboard, the upgrade,
// and an offer that went stale while the confirmation was open.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { focusNow, openTaskPage, pageFixture, text } from './harness.js';

let fixture;

function store(sql) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], { input: sql });
}

const q = (value) => `'${String(value).replaceAll("'", "''")}'`;

// A job task reading one company's board with the four older steps, then saving.
function addJobTask(id, company) {
  const url = `https://jobs.lever.co/${company}`;
  const steps = [
    ['open', 'open_page', { url, source: { url } }],
    ['wait', 'wait', { seconds: 2 }],
    ['links', 'extract_links', { selector: 'a[href]', maxItems: 25, canonicalize: true, captureContext: true }],
    ['filter', 'filter_items', { rules: [{ field: 'title', operator: 'contains_phrase', value: 'Analyst' }], matchMode: 'all' }],
    ['save', 'save_result', {}],
  ];
  store(`INSERT INTO workers (id, name, purpose, template_id, template_version, created_at, updated_at)
      VALUES (${q(id)}, 'Analyst roles', 'Find analyst jobs', 'job-application-assistant', 1, 1, 1);
    ${steps
      .map(([name, type, config], position) => `INSERT INTO worker_steps (id, worker_id, position, step_type, label, config_json,
        is_enabled, created_at, updated_at) VALUES (${q(`${id}-${name}`)}, ${q(id)}, ${position}, ${q(type)}, 'Step',
        ${q(JSON.stringify(config))}, 1, 1, 1);`)
      .join('\n')}`);
}

before(async () => {
  fixture = await pageFixture();
  addJobTask('jobs', 'acme');
  addJobTask('stale', 'globex');
});
after(async () => fixture.close());

function openTask(id) {
  return openTaskPage(fixture, id, { ready: '[data-employer-board-upgrade]' });
}

const confirmShown = (page) => page.waitForSelector('#confirm-dialog[open]');

test('the offer is reviewed from the keyboard and upgrades the board reader', async () => {
  const { page, problems } = await openTask('jobs');
  await focusNow(page, '[data-employer-board-upgrade]');
  await page.keyboard.press('Enter');
  await confirmShown(page);
  assert.equal(await text(page, '[data-confirm-eyebrow]'), 'Job Assistant');
  assert.equal(await text(page, '[data-confirm-title]'), 'Check posting titles across the whole board?');
  assert.deepEqual(await page.$$eval('[data-confirm-change-list] li', (items) => items.map((item) => item.textContent)),
    ['https://jobs.lever.co/acme · “Analyst” · up to 25 matching openings']);
  assert.ok(await page.$eval('[data-confirm-changes]', (details) => details.open), 'the boards are listed open');
  assert.ok(await page.$eval('[data-employer-board-upgrade]', (button) => button.disabled));
  await page.click('[data-confirm-accept]');
  await page.waitForFunction(() => document.getElementById('notice')?.textContent.includes('Employer board reader updated.'));
  await page.waitForFunction(() => !document.querySelector('[data-employer-board-upgrade]'));
  assert.ok(await page.$('[data-plan-undo]'), 'the upgrade can be undone from the task map');
  const upgrade = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'upgrade_employer_boards'));
  const offer = (await fixture.host.invoke('get_worker', { id: 'jobs' })).ok;
  assert.equal(offer.employerBoardUpgrade, null);
  assert.equal(offer.plan.source, 'employer_board_upgrade');
  assert.equal(upgrade.args.workerId, 'jobs');
  assert.match(upgrade.args.reviewedDigest, /^[0-9a-f]{64}$/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('an offer that changed behind the open confirmation is refused and the button comes back', async () => {
  const { page } = await openTask('stale');
  await page.click('[data-employer-board-upgrade]');
  await confirmShown(page);
  store("UPDATE worker_steps SET updated_at=2 WHERE id='stale-wait'");
  await page.click('[data-confirm-accept]');
  await page.waitForFunction(() => document.getElementById('notice')?.textContent.includes('This task changed'));
  assert.equal(await text(page, '#notice'), 'This task changed. Reopen its plan to review the current employer boards.');
  assert.equal(await page.$eval('[data-employer-board-upgrade]', (button) => button.disabled), false);
  assert.equal((await fixture.host.invoke('get_worker', { id: 'stale' })).ok.plan.source, 'legacy_adapter');
  await page.close();
});
