// The status line of short notices.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { openWorkspace, pageFixture, waitForBoot } from './harness.js';

let fixture;
let page;

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => fixture.close());

function showNotice(...args) {
  return page.evaluate(async (noticeArgs) => {
    const { showNotice } = await import(window.__tovikAssets['/src/notice.js']);
    showNotice(...noticeArgs);
  }, args);
}

function readNotice() {
  return page.$eval('#notice', (notice) => ({
    text: notice.textContent,
    tone: notice.dataset.tone,
    role: notice.getAttribute('role'),
    shown: notice.checkVisibility(),
    children: notice.children.length,
  }));
}

test('a notice shows its message as plain text with its tone', async () => {
  const cases = [
    { name: 'default tone', args: ['Session saved.'], tone: 'success' },
    { name: 'neutral', args: ['Finishing your task changes…', 'neutral'], tone: 'neutral' },
    { name: 'error', args: ['<b>Disk</b> & "full"', 'error'], tone: 'error' },
    { name: 'unknown tone', args: ['Saved.', 'loud'], tone: 'success' },
  ];
  for (const row of cases) {
    await showNotice(...row.args);
    assert.deepEqual(
      await readNotice(),
      { text: row.args[0], tone: row.tone, role: 'status', shown: true, children: 0 },
      row.name,
    );
  }
});

test('a notice goes away by itself', async () => {
  await showNotice('Diagnostic summary copied.');
  assert.equal((await readNotice()).shown, true);
  await page.waitForSelector('#notice[hidden]', { timeout: 15000 });
});
