// Settings as the workspace shows it: its sections in their order, each panel drawn in
// its section and working through the real commands.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

let fixture;
let page;
let problems;

before(async () => {
  fixture = await pageFixture();
  ({ page, problems } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => fixture.close());

async function openSettings() {
  await page.click('.nav-item[data-route="home"]');
  await page.waitForSelector('#page [data-view="home"]');
  await page.click('.nav-item[data-route="settings"]');
  await page.waitForSelector('#page [data-view="settings"]');
}

const section = (id) => `#page [data-settings-section="${id}"]`;

const noticeIs = (message) =>
  page.waitForFunction((expected) => document.getElementById('notice')?.textContent === expected, {}, message);

function sectionText(id) {
  return page.$eval(section(id), (element) => element.textContent.replace(/\s+/g, ' '));
}

test('Settings shows websites, AI accounts and privacy in that order, each with one heading', async () => {
  await openSettings();
  await page.waitForSelector(`${section('ai')} .ai-account-empty`);
  await page.waitForFunction((selector) => document.querySelector(selector)?.textContent.includes('No saved backups yet'), {}, section('privacy'));
  const sections = await page.$$eval('#page [data-settings-section]', (elements) =>
    elements.map((element) => ({
      id: element.dataset.settingsSection,
      headings: [...element.querySelectorAll('h1, h2')].map((heading) => heading.textContent),
    })),
  );
  assert.deepEqual(sections, [
    { id: 'websites', headings: ['Websites'] },
    { id: 'ai', headings: ['AI accounts'] },
    { id: 'privacy', headings: ['Privacy and advanced'] },
  ]);
  assert.match(await sectionText('websites'), /No websites connected/);
  assert.equal(await text(page, `${section('ai')} .ai-account-empty`), 'No AI accounts are connected yet.');
  const reads = await page.evaluate(() => window.__tovikTest.calls.map((c) => c.cmd));
  // Each panel's list is read once when Settings opens, not again by the panel.
  assert.equal(reads.filter((cmd) => cmd === 'list_ai_provider_configurations').length, 1);
  assert.equal(reads.filter((cmd) => cmd === 'list_browser_profiles').length, 2); // start-up and Settings
  assert.deepEqual(problems, []);
});

test('a website connected in Settings is saved and listed there', async () => {
  await openSettings();
  await page.click(`${section('websites')} [data-session-action="connect"]`);
  await page.type(`${section('websites')} input[name="siteName"]`, 'Shop');
  await page.type(`${section('websites')} input[name="name"]`, 'Work');
  await page.type(`${section('websites')} input[name="startUrl"]`, 'https://shop.example.com/login');
  await page.click(`${section('websites')} button[type="submit"]`);
  // The session is saved and listed; the sign-in window that follows is the browser's.
  await page.waitForSelector(`${section('websites')} .session-row`);
  assert.equal(await text(page, `${section('websites')} .session-usage`), 'Shop · used by 0 tasks');
  const listed = await fixture.host.invoke('list_browser_profiles');
  assert.deepEqual(listed.ok.map((profile) => profile.name), ['Work']);

  // Opened again, Settings lists it from the system.
  await openSettings();
  await page.waitForSelector(`${section('websites')} .session-row`);
  assert.equal(await text(page, `${section('websites')} .session-name`), 'Work');
});

test('an AI account added in Settings is saved and listed there', async () => {
  await openSettings();
  await page.click(`${section('ai')} [data-ai-add]`);
  await page.waitForFunction(() => document.getElementById('ai-provider-editor')?.open);
  await page.type('#ai-provider-editor [name=apiKey]', 'sk-settings-test-1');
  await page.click('[data-ai-editor-save]');
  await noticeIs('Key saved for OpenAI. Test the connection before running a task.');
  assert.equal(await text(page, `${section('ai')} .ai-account-status`), 'Saved, not tested');
  const listed = await fixture.host.invoke('list_ai_provider_configurations');
  assert.deepEqual(listed.ok.map((account) => account.displayName), ['OpenAI']);

  await openSettings();
  await page.waitForSelector(`${section('ai')} .ai-account`);
  assert.equal(await text(page, `${section('ai')} .ai-account-name`), 'OpenAI');
});

test('a backup is created from the privacy section', async () => {
  await openSettings();
  await page.waitForFunction((selector) => document.querySelector(selector)?.textContent.includes('No saved backups yet'), {}, section('privacy'));
  await page.$eval(`${section('privacy')} [data-backup-action="create"]`, (button) => button.click());
  await page.waitForFunction(
    (selector) => document.querySelector(selector)?.textContent.includes('Backup created and verified.'),
    { timeout: 30000 },
    section('privacy'),
  );
  const listed = await fixture.host.invoke('list_local_backups');
  assert.equal(listed.ok.length, 1);
});

test('a recovery notice dismissed in Settings is gone from Home too', async () => {
  const noticeFile = path.join(fixture.host.dataDir, 'recovery-notice.txt');
  fs.writeFileSync(noticeFile, 'Restore finished.');
  try {
    await openSettings();
    await page.waitForSelector(`${section('privacy')} [data-recovery-notice-dismiss]`);
    assert.match(await sectionText('privacy'), /Recovery update\s*Restore finished\./);
    await page.click(`${section('privacy')} [data-recovery-notice-dismiss]`);
    await page.waitForFunction((selector) => !document.querySelector(`${selector} .recovery-notice`), {}, section('privacy'));
    assert.equal(fs.existsSync(noticeFile), false);
    await page.click('.nav-item[data-route="home"]');
    await page.waitForSelector('#page [data-view="home"]');
    assert.equal(await page.$('[data-recovery-notice]'), null);
  } finally {
    fs.rmSync(noticeFile, { force: true });
  }
});
