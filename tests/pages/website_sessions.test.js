// Settings › Websites against the real gate and dispatcher: the list of website sessions,
// connecting a new one, and signing out of one.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { openWorkspace, pageFixture, waitForBoot } from './harness.js';

let fixture;
let page;

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
  await page.evaluate(async () => {
    const { call } = await import(window.__tovikAssets['/src/bridge.js']);
    const { renderWebsiteSessions } = await import(window.__tovikAssets['/src/browser-sessions/website-sessions.js']);
    const container = document.createElement('div');
    container.id = 'sessions-under-test';
    document.body.append(container);
    await renderWebsiteSessions(call, container);
  });
});
after(async () => fixture.close());

const root = '#sessions-under-test';

function rows() {
  return page.$$eval(`${root} .session-row`, (items) =>
    items.map((item) => ({
      name: item.querySelector('.session-name').textContent,
      usage: item.querySelector('.session-usage').textContent,
      status: item.querySelector('.session-status').textContent,
    })),
  );
}

function callsOf(command) {
  return page.evaluate(
    (name) => window.__tovikTest.calls.filter((c) => c.cmd === name).map((c) => ({ args: c.args, reply: c.reply })),
    command,
  );
}

test('sessions are listed with their use and status, or none', async () => {
  assert.equal(await page.$eval(`${root} .session-empty`, (p) => p.textContent), 'No websites connected');
  assert.match(await page.$eval(`${root} .session-footnote`, (p) => p.textContent), /never sees or saves your passwords/);
});

const editor = '#session-editor';

async function openEditor() {
  await page.click(`${root} [data-session-action="connect"]`);
  await page.waitForSelector(`${editor}[open]`);
  await page.waitForFunction((selector) => document.activeElement?.matches(`${selector} input[name="siteName"]`), {}, editor);
}

test('connecting a website saves it, lists it and asks to open it', async () => {
  await openEditor();
  assert.equal(await page.$eval('#session-editor-title', (h) => h.textContent), 'Add a sign-in session');
  await page.type(`${editor} input[name="siteName"]`, 'Shop <b>&</b>');
  await page.type(`${editor} input[name="name"]`, 'Work');
  await page.type(`${editor} input[name="startUrl"]`, 'https://shop.example.com/login');
  await page.click(`${editor} button[type="submit"]`);
  await page.waitForFunction((selector) => !document.querySelector(selector).open, {}, editor);
  await page.waitForFunction((selector) => document.querySelectorAll(`${selector} .session-row`).length === 1, {}, root);
  assert.deepEqual(await rows(), [{ name: 'Work', usage: 'Shop <b>&</b> · used by 0 tasks', status: 'Ready' }]);
  const saves = await callsOf('save_browser_profile');
  assert.deepEqual(saves.at(-1).args, {
    input: { id: null, siteName: 'Shop <b>&</b>', name: 'Work', startUrl: 'https://shop.example.com/login' },
  });
  await page.waitForFunction(() => window.__tovikTest.calls.some((c) => c.cmd === 'open_browser_profile'));
  // The list that held "Connect a website" is drawn again: the new session's "Open" button has the focus.
  await page.waitForFunction((selector) => document.getElementById('session-editor').inert, {}, editor);
  assert.equal(
    await page.evaluate(() => document.activeElement.closest('.session-row')?.querySelector('.session-name').textContent),
    'Work',
  );
  assert.equal(await page.evaluate(() => document.activeElement.dataset.sessionAction), 'open');
});

test('cancelling or Escape closes the editor and gives the focus back to "Connect a website"', async () => {
  for (const close of [() => page.click(`${editor} [data-session-editor-cancel]`), () => page.keyboard.press('Escape')]) {
    await openEditor();
    await close();
    await page.waitForFunction((selector) => !document.querySelector(selector).open, {}, editor);
    await page.waitForFunction(() => document.activeElement?.dataset.sessionAction === 'connect');
  }
});

test('a refused address is said as the system says it, in the editor that keeps the values', async () => {
  await openEditor();
  await page.type(`${editor} input[name="siteName"]`, 'Mail');
  await page.type(`${editor} input[name="name"]`, 'Home');
  await page.type(`${editor} input[name="startUrl"]`, 'https://user:secret@mail.example.com/');
  await page.click(`${editor} button[type="submit"]`);
  await page.waitForSelector(`${editor} [data-session-editor-error]:not([hidden])`);
  assert.equal(
    await page.$eval(`${editor} [data-session-editor-error]`, (p) => p.textContent),
    'Choose an http or https page without credentials in its address.',
  );
  assert.equal(await page.$eval(`${editor} input[name="name"]`, (input) => input.value), 'Home');
  assert.equal((await rows()).length, 1);
  await page.keyboard.press('Escape');
  await page.waitForFunction((selector) => !document.querySelector(selector).open, {}, editor);
});

test('signing out asks first, clears the session and shows it needs a sign-in', async () => {
  await page.click(`${root} [data-session-action="sign-out"]`);
  await page.waitForSelector('#confirm-dialog[open]');
  assert.equal(await page.$eval('#confirm-dialog [data-confirm-title]', (h) => h.textContent), 'Sign out of “Work”?');
  await page.click('#confirm-dialog [data-confirm-accept]');
  await page.waitForFunction(() => document.getElementById('notice')?.textContent === 'Session data cleared.');
  await page.waitForFunction((selector) => document.querySelector(`${selector} .session-status`)?.textContent === 'Needs sign in', {}, root);
  const clears = await callsOf('clear_browser_profile');
  assert.equal(clears.length, 1);
  assert.deepEqual(clears[0].reply, { ok: null });
});
