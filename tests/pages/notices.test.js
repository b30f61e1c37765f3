// The status line of short notices.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { openWorkspace, pageFixture, picture, waitForBoot } from './harness.js';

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

test('a notice takes no room from the page and lets clicks through to what it floats over', async () => {
  const controls = () =>
    page.$$eval('#page button', (buttons) => buttons.slice(0, 4).map((button) => JSON.parse(JSON.stringify(button.getBoundingClientRect()))));
  for (const [width, height] of [[1440, 940], [1100, 760]]) {
    await page.setViewport({ width, height });
    await page.waitForSelector('#notice[hidden]', { timeout: 15000 });
    const before = await controls();
    await showNotice('Task updated. Its next run uses the new settings, and the saved history stays as it was.');
    assert.deepEqual(await controls(), before, `${width}×${height}: nothing moved while the notice shows`);
    const hit = await page.$eval('#notice', (notice) => {
      const box = notice.getBoundingClientRect();
      return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) === notice;
    });
    assert.equal(hit, false, `${width}×${height}: a click on the notice reaches the page`);
  }
  await picture(page, 'notice-floating');
  await page.setViewport({ width: 1280, height: 820 });
});

test('a notice of work under way goes once the work is shown, and never takes a later notice with it', async () => {
  const marks = await page.evaluate(async () => {
    const { clearNotice, showNotice: show } = await import(window.__tovikAssets['/src/notice.js']);
    const starting = show('Starting the task…', 'neutral');
    clearNotice(starting);
    const hidden = document.getElementById('notice').hidden;
    const again = show('Starting the task…', 'neutral');
    show('Saved pack version 1.');
    clearNotice(again);
    return { hidden, later: document.getElementById('notice').textContent, laterShown: !document.getElementById('notice').hidden };
  });
  assert.deepEqual(marks, { hidden: true, later: 'Saved pack version 1.', laterShown: true });
});
