// Settings as the workspace shows it: its sections in their order, each panel drawn in
// its section and working through the real commands.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { clickNow, openWorkspace, pageFixture, picture, text, waitForBoot } from './harness.js';
import { awaitStepRun, reportRunPages } from './pane-reports.js';

let fixture;
let page;
let problems;

before(async () => {
  fixture = await pageFixture();
  ({ page, problems } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => fixture.close());

const section = (id) => `#page [data-settings-section="${id}"]`;

async function openLanding() {
  await page.click('.nav-item[data-route="home"]');
  await page.waitForSelector('#page [data-view="home"]');
  await page.click('.nav-item[data-route="settings"]');
  await page.waitForSelector('#page [data-view="settings"] [data-settings-open]');
}

// Opens the destination `id` from the Settings landing.
async function openSettings(id) {
  await openLanding();
  await page.click(`[data-settings-open="${id}"]`);
  await page.waitForSelector(section(id));
}

const noticeIs = (message) =>
  page.waitForFunction((expected) => document.getElementById('notice')?.textContent === expected, {}, message);

function sectionText(id) {
  return page.$eval(section(id), (element) => element.textContent.replace(/\s+/g, ' '));
}

test('Settings opens on its destinations with their summaries, and each opens a sub-page with its way back', async () => {
  await openLanding();
  assert.equal(await text(page, '#page .page-title'), 'Settings');
  assert.equal(await text(page, '#page .page-lede'), 'Choose what you want to manage.');
  const destinations = await page.$$eval('#page [data-settings-open]', (buttons) =>
    buttons.map((button) => [button.dataset.settingsOpen, button.querySelector('.settings-destination-title').textContent, button.querySelector('.section-note').textContent]),
  );
  assert.deepEqual(destinations, [
    ['websites', 'Websites', '0 connected'],
    ['ai', 'AI accounts', 'No API accounts'],
    ['publishing', 'Social publishing', 'Not connected'],
    ['marketplace', 'Marketplace account', 'Coming soon'],
    ['privacy', 'Privacy and advanced', 'Local on this device'],
  ]);

  await page.click('[data-settings-open="ai"]');
  await page.waitForSelector(`${section('ai')} .ai-account-empty`);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'settings-back');
  assert.equal(await text(page, '#settings-back'), '← Settings');
  assert.equal(await text(page, '#page h1'), 'AI accounts');
  assert.equal(await text(page, `${section('ai')} .ai-account-empty`), 'No AI accounts are connected yet.');
  const reads = await page.evaluate(() => window.__tovikTest.calls.map((c) => c.cmd));
  // The sub-page's list is read once when it opens, not again by the panel.
  assert.equal(reads.filter((cmd) => cmd === 'list_ai_provider_configurations').length, 2); // landing and sub-page

  await page.keyboard.press('Enter');
  await page.waitForSelector('#page [data-settings-open="ai"]');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.settingsOpen), 'ai');

  await page.click('[data-settings-open="websites"]');
  await page.waitForSelector(section('websites'));
  assert.match(await sectionText('websites'), /No websites connected/);
  assert.deepEqual(problems, []);
});

test('the privacy sub-page shows the developer information and switches developer mode', async () => {
  await openSettings('privacy');
  await page.waitForFunction((selector) => document.querySelector(selector)?.textContent.includes('No saved backups yet'), {}, section('privacy'));
  const headings = await page.$$eval(`${section('privacy')} h2`, (all) => all.map((h) => h.textContent));
  assert.deepEqual(headings.slice(0, 3), ['Private by default', 'Backups and recovery', 'Share a diagnostic summary']);
  assert.ok(headings.includes('Developer information'));
  const facts = await page.$$eval(`${section('privacy')} .facts dt`, (all) => all.map((dt) => dt.textContent));
  assert.deepEqual(facts, ['Local database', 'Browser', 'Scheduler']);
  assert.match(await page.$eval(`${section('privacy')} .facts dd`, (dd) => dd.textContent), /tovik\.sqlite$/);

  await page.click('[data-privacy-developer]');
  await noticeIs('Developer mode enabled.');
  assert.equal(await text(page, '[data-privacy-developer]'), 'Disable developer mode');
  assert.equal((await fixture.host.invoke('get_tovik_setting', { key: 'developer_ai_inspector_enabled' })).ok, true);
  assert.equal(await page.evaluate(() => document.activeElement.matches('[data-privacy-developer]')), true);
  await page.waitForSelector(`${section('privacy')} [data-route="ai-inspector"]`);
  await page.click('[data-privacy-developer]');
  await noticeIs('Developer mode disabled.');
  assert.equal(await page.$(`${section('privacy')} [data-route="ai-inspector"]`), null);
  assert.equal((await fixture.host.invoke('get_tovik_setting', { key: 'developer_ai_inspector_enabled' })).ok, false);
});

test('a website connected in Settings is saved and listed there', async () => {
  await openSettings('websites');
  await page.click(`${section('websites')} [data-session-action="connect"]`);
  await page.waitForSelector('#session-editor[open]');
  await page.type('#session-editor input[name="siteName"]', 'Shop');
  await page.type('#session-editor input[name="name"]', 'Work');
  await page.type('#session-editor input[name="startUrl"]', 'https://shop.example.com/login');
  await page.click('#session-editor button[type="submit"]');
  // The session is saved and listed; the sign-in window that follows is the browser's.
  await page.waitForSelector(`${section('websites')} .session-row`);
  assert.equal(await text(page, `${section('websites')} .session-usage`), 'Shop · used by 0 tasks');
  const listed = await fixture.host.invoke('list_browser_profiles');
  assert.deepEqual(listed.ok.map((profile) => profile.name), ['Work']);

  // Opened again, Settings lists it from the system.
  await openLanding();
  assert.equal(await text(page, '#settings-summary-websites'), '1 connected');
  await page.click('[data-settings-open="websites"]');
  await page.waitForSelector(`${section('websites')} .session-row`);
  assert.equal(await text(page, `${section('websites')} .session-name`), 'Work');
});

test('an AI account added in Settings is saved and listed there', async () => {
  await openSettings('ai');
  await page.click(`${section('ai')} [data-ai-add]`);
  await page.waitForFunction(() => document.getElementById('ai-provider-editor')?.open);
  await page.type('#ai-provider-editor [name=apiKey]', 'sk-settings-test-1');
  await page.click('[data-ai-editor-save]');
  await noticeIs('Key saved for OpenAI. Test the connection before running a task.');
  assert.equal(await text(page, `${section('ai')} .ai-account-status`), 'Saved, not tested');
  const listed = await fixture.host.invoke('list_ai_provider_configurations');
  assert.deepEqual(listed.ok.map((account) => account.displayName), ['OpenAI']);

  await openLanding();
  assert.equal(await text(page, '#settings-summary-ai'), '1 saved · none ready');
  await page.click('[data-settings-open="ai"]');
  await page.waitForSelector(`${section('ai')} .ai-account`);
  assert.equal(await text(page, `${section('ai')} .ai-account-name`), 'OpenAI');
});

test('websites saved by another process are listed in the sub-page and summed up on the landing without a navigation', async () => {
  const saveElsewhere = async (name) => {
    const saved = await fixture.host.invoke('save_browser_profile', {
      input: { id: null, siteName: 'Forum', name, startUrl: 'https://forum.example.org/login' },
    });
    assert.ok(saved.ok, JSON.stringify(saved));
    await page.evaluate(() => window.__tovikDispatchEvent('store-changed', null));
  };
  const names = () => page.$$eval(`${section('websites')} .session-name`, (all) => all.map((name) => name.textContent));

  await openSettings('websites');
  const before = await names();
  await saveElsewhere('Evenings');
  await page.waitForFunction(
    (selector) => [...document.querySelectorAll(selector)].some((name) => name.textContent === 'Evenings'),
    {},
    `${section('websites')} .session-name`,
  );
  assert.deepEqual((await names()).filter((name) => name !== 'Evenings'), before);
  assert.equal(await text(page, '#page h1'), 'Websites');
  await picture(page, 'settings-websites-followed');

  // The landing follows the sessions saved elsewhere too.
  await openLanding();
  const count = before.length + 1;
  assert.equal(await text(page, '#settings-summary-websites'), `${count} connected`);
  await saveElsewhere('Weekends');
  await page.waitForFunction((wanted) => document.getElementById('settings-summary-websites')?.textContent === wanted, {}, `${count + 1} connected`);
  assert.deepEqual(problems, []);
});

test('the landing counts the websites its sub-page shows as ready, and a run after a sign-out makes its session ready again', async () => {
  const start = 'https://news.example.org/';
  const saved = await fixture.host.invoke('save_worker', {
    input: { name: 'Morning news', purpose: 'Reads the news', scheduleType: 'manual', steps: [{ stepType: 'open_page', label: 'Open the news', configJson: JSON.stringify({ url: start }) }] },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  const id = saved.ok.worker.id;
  // One run of the task to its end, its pages reported as a browser would; answers its profile.
  const runOnce = async () => {
    const started = (await fixture.host.invoke('start_live_worker', { id })).ok;
    const { browserProfileId } = (await fixture.host.invoke('get_worker', { id })).ok.worker;
    await reportRunPages(fixture.host, started, browserProfileId, start, start);
    for (let tries = 0; tries < 400; tries += 1) {
      const run = (await fixture.host.invoke('get_worker', { id })).ok.runs[0];
      if (run.status === 'completed') return browserProfileId;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    throw new Error('the run did not complete');
  };
  const profileId = await runOnce();
  const row = `${section('websites')} [data-session-id="${profileId}"]`;
  // What the sub-page shows, and what the landing says of it.
  const looked = async () => {
    await openSettings('websites');
    await page.waitForSelector(row);
    const statuses = await page.$$eval(`${section('websites')} .session-status`, (all) => all.map((status) => status.textContent));
    const own = await text(page, `${row} .session-status`);
    await openLanding();
    return { own, ready: statuses.filter((status) => status === 'Ready').length, summary: await text(page, '#settings-summary-websites') };
  };
  const first = await looked();
  assert.equal(first.own, 'Ready', 'the task browser the run made is listed as ready');
  assert.equal(first.summary, `${first.ready} connected`);

  await openSettings('websites');
  await page.click(`${row} [data-session-action="sign-out"]`);
  await page.waitForSelector('#confirm-dialog[open]');
  await page.click('#confirm-dialog [data-confirm-accept]');
  await noticeIs('Session data cleared.');
  await page.waitForFunction((selector) => document.querySelector(`${selector} .session-status`)?.textContent === 'Needs sign in', {}, row);
  await picture(page, 'settings-websites-signed-out');
  const signedOut = await looked();
  assert.deepEqual(signedOut, { own: 'Needs sign in', ready: first.ready - 1, summary: `${first.ready - 1} connected` });

  // The next run shows the session's browser, where the person signs in again.
  await runOnce();
  const again = await looked();
  assert.deepEqual(again, { own: 'Ready', ready: first.ready, summary: `${first.ready} connected` });
  assert.deepEqual(problems, []);
});

test('a backup is created from the privacy section', async () => {
  await openSettings('privacy');
  await page.waitForFunction((selector) => document.querySelector(selector)?.textContent.includes('No saved backups yet'), {}, section('privacy'));
  await clickNow(page, `${section('privacy')} [data-backup-action="create"]`);
  await page.waitForFunction(
    (selector) => document.querySelector(selector)?.textContent.includes('Backup created and verified.'),
    { timeout: 30000 },
    section('privacy'),
  );
  const listed = await fixture.host.invoke('list_local_backups');
  assert.equal(listed.ok.length, 1);
});

test('Copy diagnostics copies indented JSON, and shows the store error while a counted table is missing', async () => {
  await openSettings('privacy');
  await page.evaluate(() => {
    window.__copied = null;
    navigator.clipboard.writeText = async (value) => {
      window.__copied = value;
    };
  });
  const copy = () => page.click(`${section('privacy')} [data-privacy-diagnostics]`);
  // The store counts its marketing hand-offs like every other counted table.
  const expected = await fixture.host.invoke('get_safe_diagnostics');
  assert.equal(expected.ok.counts.marketing_handoffs, 0);
  await copy();
  await noticeIs('Diagnostic summary copied.');
  assert.equal(await page.evaluate(() => window.__copied), JSON.stringify(expected.ok, null, 2));
  assert.equal(expected.ok.includesPrivateContent, false);
  assert.equal(await page.$eval('[data-privacy-diagnostics]', (button) => button.disabled), false);

  await page.evaluate(() => {
    window.__copied = null;
  });
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], {
    input: 'DROP TABLE marketing_handoff_requests; DROP TABLE marketing_handoffs;',
  });
  await copy();
  await noticeIs('no such table: marketing_handoffs');
  assert.equal(await page.evaluate(() => window.__copied), null);
});

test('a recovery notice dismissed in Settings is gone from Home too', async () => {
  const noticeFile = path.join(fixture.host.dataDir, 'recovery-notice.txt');
  fs.writeFileSync(noticeFile, 'Restore finished.');
  try {
    await openSettings('privacy');
    await page.waitForSelector(`${section('privacy')} [data-recovery-notice-dismiss]`);
    assert.match(await sectionText('privacy'), /Recovery update\s*Restore finished\./);
    await clickNow(page, `${section('privacy')} [data-recovery-notice-dismiss]`);
    await page.waitForFunction((selector) => !document.querySelector(`${selector} .recovery-notice`), {}, section('privacy'));
    assert.equal(fs.existsSync(noticeFile), false);
    await page.click('.nav-item[data-route="home"]');
    await page.waitForSelector('#page [data-view="home"]');
    assert.equal(await page.$('[data-recovery-notice]'), null);
  } finally {
    fs.rmSync(noticeFile, { force: true });
  }
});

// A task's run that uses a website session holds it: Settings › Websites names the task, and
// "Sign out" is refused with a sentence before anything is asked or cleared, as the program
// itself refuses it; a second task on the session is refused naming the first.
test('a website session a running task uses names the task, and signing out of it is refused', async () => {
  const profile = 'profile-orders';
  const shop = 'https://shop.example.com/';
  const item = 'https://shop.example.com/lamp';
  assert.ok((await fixture.host.invoke('save_browser_profile', { input: { id: profile, name: 'Orders', siteName: 'Shop', startUrl: shop } })).ok);
  assert.ok((await fixture.host.invoke('open_browser_profile', { id: profile })).ok);
  const task = await fixture.host.invoke('save_worker', {
    input: {
      name: 'Lamp <buyer>', purpose: 'Buys the green lamp', scheduleType: 'manual', browserProfileId: profile,
      steps: [
        { stepType: 'open_page', label: 'Open the lamp', configJson: JSON.stringify({ url: item }) },
        { stepType: 'click', label: 'Put it in the basket', configJson: JSON.stringify({ selector: '#buy' }) },
      ],
    },
  });
  assert.ok(task.ok, JSON.stringify(task));
  const started = await fixture.host.invoke('start_live_worker', { id: task.ok.worker.id });
  assert.ok(started.ok, JSON.stringify(started));
  await reportRunPages(fixture.host, started.ok, profile, shop, item);
  await awaitStepRun(fixture.host, task.ok.worker.id, (stepRun) => stepRun.stepType === 'click' && stepRun.status === 'approval_required');

  await openSettings('websites');
  const row = `${section('websites')} [data-session-id="${profile}"]`;
  await page.waitForSelector(row);
  assert.equal(await text(page, `${row} .session-status`), 'In use by “Lamp <buyer>”');
  await picture(page, 'settings-websites-in-use');
  const clears = () => page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'clear_browser_profile').length);
  const clearsBefore = await clears();
  await page.click(`${row} [data-session-action="sign-out"]`);
  const sentence = 'The task “Lamp <buyer>” is using this website session now. Sign out once its run has ended.';
  await noticeIs(sentence);
  assert.equal(await page.$eval('#confirm-dialog', (dialog) => dialog.open).catch(() => false), false, 'nothing is asked');
  assert.equal(await clears(), clearsBefore, 'nothing is cleared');
  assert.equal(await text(page, `${row} .session-status`), 'In use by “Lamp <buyer>”');
  // The program refuses it the same way, whoever asks.
  assert.deepEqual(await fixture.host.invoke('clear_browser_profile', { id: profile }), { error: sentence });
  const other = await fixture.host.invoke('save_worker', {
    input: {
      name: 'Lamp watcher', purpose: 'Watches the lamp', scheduleType: 'manual', browserProfileId: profile,
      steps: [{ stepType: 'open_page', label: 'Open the lamp', configJson: JSON.stringify({ url: item }) }],
    },
  });
  assert.ok(other.ok, JSON.stringify(other));
  assert.deepEqual(await fixture.host.invoke('start_live_worker', { id: other.ok.worker.id }), {
    error: 'This website session is already being used by another worker. The task “Lamp <buyer>” is using it.',
  });
  assert.deepEqual(problems, []);
});
