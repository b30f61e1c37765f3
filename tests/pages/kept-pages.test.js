// The pages one test leaves are lent to the next test of the file (kept_pages.js) as a new
// page would be: nothing the earlier test added to the page or its documents is there, a
// dialog it left open is answered, and a page that test changed for good is not lent again.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture, waitForBoot } from './harness.js';

let fixture;
before(async () => {
  fixture = await pageFixture({});
});
after(async () => fixture.close());

// What a test can see of a page it was given: its document, history, size, scripts and
// listeners.
async function looks(page) {
  const heard = [];
  const listener = (message) => heard.push(message.text());
  page.on('console', listener);
  await page.evaluate(() => console.log('heard'));
  page.off('console', listener);
  return {
    address: page.url(),
    closed: page.isClosed(),
    history: await page.evaluate(() => history.length),
    size: await page.evaluate(() => [innerWidth, innerHeight]),
    leftByEarlierTest: await page.evaluate(() => window.leftByEarlierTest ?? null),
    stored: await page.evaluate(() => {
      try {
        return sessionStorage.length;
      } catch {
        return null;
      }
    }),
    heard,
  };
}

describe('a kept page', () => {
  let used;
  const earlierHeard = [];

  test('a test changes its page and closes it', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host, {
      beforeLoad: (p) => p.evaluateOnNewDocument(() => { window.leftByEarlierTest = 'yes'; }),
    });
    await waitForBoot(page);
    page.on('console', (message) => earlierHeard.push(message.text()));
    await page.setViewport({ width: 1100, height: 760 });
    await page.evaluate(() => sessionStorage.setItem('left', 'yes'));
    await page.reload();
    await waitForBoot(page);
    assert.equal(await page.evaluate(() => window.leftByEarlierTest), 'yes');
    used = page;
    await page.close();
    assert.equal(page.isClosed(), true, 'a test sees its closed page as closed');
  });

  test('the next test is lent it blank, as a new page', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host, { shell: false });
    assert.equal(page, used, 'the page the earlier test closed is lent again');
    const heardBefore = earlierHeard.length;
    await page.goto('about:blank');
    const seen = await looks(page);
    assert.deepEqual(seen, {
      address: 'about:blank',
      closed: false,
      history: 2,
      size: [1280, 820],
      leftByEarlierTest: null,
      stored: null,
      heard: ['heard'],
    });
    assert.equal(earlierHeard.length, heardBefore, "the earlier test's listener hears nothing more");
    await page.goto(`${fixture.host.origin}/index.html`);
    assert.equal(await page.evaluate(() => sessionStorage.length), 0, "the earlier test's session storage is gone");
  });

  test('a test leaves a dialog of its page open', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host, { shell: false });
    const asked = new Promise((resolve) => page.once('dialog', resolve));
    await page.evaluate(() => setTimeout(() => alert('Left open'), 0));
    assert.equal((await asked).message(), 'Left open');
    used = page;
  });

  test('the page is answered and lent to the next test', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host, { shell: false });
    assert.equal(page, used);
    assert.equal(await page.evaluate(() => document.readyState), 'complete');
  });

  test('a page whose test changed it for good is closed, not lent', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host, { shell: false });
    await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
    used = page;
    await page.close();
    assert.equal(page.isClosed(), true);
  });

  test('and the next test gets a page of its own', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host, { shell: false });
    assert.notEqual(page, used);
    assert.equal(await page.evaluate(() => matchMedia('(prefers-reduced-motion: reduce)').matches), false);
  });
});
