// Moving between the views: the navigation marks, the breadcrumb, the revision counter
// that drops answers for a view the user has left, the view failure with its retry, and
// the refresh event.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { isShown, openWorkspace, pageFixture, revision, text, waitForBoot } from './harness.js';

let fixture;

before(async () => {
  fixture = await pageFixture();
});
after(async () => fixture.close());

async function bootedPage() {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  return { page, problems };
}

function navigate(page, route, options = {}) {
  return page.evaluate(
    async (name, settings) => {
      const { navigate } = await import(window.__tovikAssets['/src/main.js']);
      await navigate(name, settings);
    },
    route,
    options,
  );
}

async function shownView(page) {
  return page.evaluate(() => ({
    view: document.querySelector('#page [data-view]')?.dataset.view ?? null,
    breadcrumb: document.getElementById('breadcrumb').textContent,
    marked: document.querySelector('.nav-item[aria-current="page"]')?.dataset.route ?? null,
    createShown: !document.getElementById('global-create').hidden,
  }));
}

describe('navigation', () => {
  test('each route marks its navigation item, names itself and raises the revision once', async () => {
    const { page, problems } = await bootedPage();
    const rows = [
      { via: 'tasks', expected: { view: 'tasks', breadcrumb: 'Tasks', marked: 'tasks', createShown: true } },
      { via: 'updates', expected: { view: 'updates', breadcrumb: 'Updates', marked: 'updates', createShown: true } },
      {
        via: 'marketplace',
        expected: { view: 'marketplace', breadcrumb: 'Task library', marked: 'marketplace', createShown: true },
      },
      { via: 'settings', expected: { view: 'settings', breadcrumb: 'Settings', marked: 'settings', createShown: false } },
      { via: 'home', expected: { view: 'home', breadcrumb: 'Home', marked: 'home', createShown: true } },
      { via: 'create', expected: { view: 'create', breadcrumb: 'New task', marked: 'tasks', createShown: false } },
      { via: 'workers', expected: { view: 'tasks', breadcrumb: 'Tasks', marked: 'tasks', createShown: true } },
      { via: 'results', expected: { view: 'updates', breadcrumb: 'Updates', marked: 'updates', createShown: true } },
      { via: 'worker', expected: { view: 'worker', breadcrumb: 'Tasks', marked: 'tasks', createShown: true } },
      { via: 'activity', expected: { view: 'activity', breadcrumb: 'Activity', marked: null, createShown: true } },
    ];
    for (const row of rows) {
      const before = await revision(page);
      const selector = `.nav-item[data-route="${row.via}"]`;
      if (await page.$(selector)) await page.click(selector);
      else if (row.via === 'create') await page.click('#global-create');
      else await navigate(page, row.via);
      await page.waitForFunction((view) => document.querySelector(`#page [data-view="${view}"]`), {}, row.expected.view);
      assert.deepEqual(await shownView(page), row.expected, row.via);
      assert.equal(await revision(page), before + 1, row.via);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'page', row.via);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('answers for a view the user has left are dropped', async () => {
    const { page } = await bootedPage();
    const noticeFile = path.join(fixture.host.dataDir, 'recovery-notice.txt');
    fs.writeFileSync(noticeFile, 'Restored the backup of Monday.');
    try {
      await page.evaluate(() => window.__tovikTest.hold('get_recovery_notice'));
      await page.click('.nav-item[data-route="settings"]');
      await page.waitForFunction(() => window.__tovikTest.heldCount('get_recovery_notice') === 1);
      assert.equal(await text(page, '#page [role="status"]'), 'Loading…');

      await page.click('.nav-item[data-route="home"]');
      await page.waitForSelector('#page [data-view="home"]');
      const revisionOnHome = await revision(page);
      await page.evaluate(() => window.__tovikTest.release('get_recovery_notice'));
      await page.waitForFunction(() =>
        window.__tovikTest.calls.every((c) => c.reply !== undefined),
      );
      assert.equal((await shownView(page)).view, 'home');
      assert.equal(await page.$('[data-recovery-notice]'), null);
      assert.equal(
        await page.evaluate(async () => (await import(window.__tovikAssets['/src/recovery/recovery-notice.js'])).recoveryNotice()),
        null,
      );
      assert.equal(await revision(page), revisionOnHome);

      // Read while Settings stays open, the notice is kept and Home shows it.
      await page.click('.nav-item[data-route="settings"]');
      await page.waitForSelector('#page [data-view="settings"]');
      await page.click('.nav-item[data-route="home"]');
      await page.waitForSelector('[data-recovery-notice]');
      assert.equal(await text(page, '.recovery-notice-text'), 'Restored the backup of Monday.');
    } finally {
      fs.rmSync(noticeFile, { force: true });
      await page.close();
    }
  });

  test('a view that cannot load says so and can be tried again', async () => {
    const { page } = await bootedPage();
    await navigate(page, 'ai-inspector');
    assert.deepEqual(await shownView(page), {
      view: 'ai-inspector',
      breadcrumb: 'Developer · AI Inspector',
      marked: 'settings',
      createShown: false,
    });
    const failure = () =>
      page.$eval('#page .view-failure', (element) => ({
        title: element.querySelector('.section-title').textContent,
        text: element.querySelector('.section-note').textContent,
        retry: element.querySelector('[data-retry]').textContent,
      }));
    const expected = {
      title: 'Tovik could not load this view',
      text: 'Enable developer mode in Settings → Advanced information first.',
      retry: 'Try again',
    };
    assert.deepEqual(await failure(), expected);

    // Developer mode is read at start-up, so the retry of this page fails the same way.
    const before = await revision(page);
    await page.click('[data-retry]');
    await page.waitForSelector('#page .view-failure');
    assert.equal(await revision(page), before + 1);
    assert.deepEqual(await failure(), expected);
    await page.close();
  });

  test('with developer mode on at start-up the inspector route opens', async () => {
    await fixture.host.invoke('set_tovik_setting', { key: 'developer_ai_inspector_enabled', value: true });
    try {
      const { page } = await bootedPage();
      await navigate(page, 'ai-inspector');
      assert.equal(await page.$('#page .view-failure'), null);
      assert.equal((await shownView(page)).view, 'ai-inspector');
      await page.close();
    } finally {
      await fixture.host.invoke('set_tovik_setting', { key: 'developer_ai_inspector_enabled', value: false });
    }
  });

  test('the refresh event repeats the current navigation or opens the named task', async () => {
    const { page } = await bootedPage();
    await page.click('.nav-item[data-route="updates"]');
    await page.waitForSelector('#page [data-view="updates"]');

    let before = await revision(page);
    await page.evaluate(() => window.__tovikDispatchEvent('tovik-refresh', {}));
    assert.equal(await revision(page), before + 1);
    // The Updates view reads its results before it draws.
    await page.waitForSelector('#page [data-view="updates"]');
    assert.equal((await shownView(page)).view, 'updates');

    before = await revision(page);
    await page.evaluate(() => window.dispatchEvent(new Event('tovik-refresh')));
    assert.equal(await revision(page), before + 1);
    await page.waitForSelector('#page [data-view="updates"]');
    assert.equal((await shownView(page)).view, 'updates');

    await page.evaluate(() => window.__tovikDispatchEvent('tovik-refresh', { workerId: 'worker-7' }));
    await page.waitForSelector('#page [data-view="worker"]');
    const opened = await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).state.routeOptions);
    assert.deepEqual(opened, { id: 'worker-7', tab: 'task' });

    // The open task itself is refreshed in place.
    before = await revision(page);
    await page.evaluate(() => window.__tovikDispatchEvent('tovik-refresh', { workerId: 'worker-7' }));
    assert.equal(await revision(page), before + 1);
    assert.deepEqual(
      await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).state.routeOptions),
      { id: 'worker-7', tab: 'task' },
    );
    assert.equal(await isShown(page, '#app-shell'), true);
    await page.close();
  });
});
