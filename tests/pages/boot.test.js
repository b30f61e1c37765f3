// Start-up of the workspace page against the real gate and dispatcher: the calls it
// makes, the frame it shows, the start-up error card, and the recovery notice on Home.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  bootCompleteMessage,
  clickNow,
  isShown,
  openWorkspace,
  pageFixture,
  text,
  waitForBoot,
} from './harness.js';

const refusalText = 'This page cannot use that Tovik command. Use the local Tovik controls.';

async function waitForStartupError(page) {
  await page.waitForFunction(
    () => document.querySelector('#boot-fallback .boot-title').textContent === 'Tovik could not open',
  );
}

async function startupCard(page) {
  return page.$eval('#boot-fallback .boot-card', (card) => ({
    mark: card.querySelector('.brand-mark').textContent,
    eyebrow: card.querySelector('.eyebrow').textContent,
    title: card.querySelector('.boot-title').textContent,
    text: card.querySelector('.boot-text').textContent,
    role: card.getAttribute('role'),
  }));
}

describe('workspace start-up', () => {
  let fixture;
  before(async () => {
    fixture = await pageFixture({}, { watchRequests: true });
  });
  after(async () => fixture.close());

  test('boots against the real dispatcher and shows Home', async () => {
    const responses = new Map();
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host, {
      beforeLoad: (p) =>
        p.on('response', (response) => responses.set(new URL(response.url()).pathname, response)),
    });
    await waitForBoot(page);

    const calls = await page.evaluate(() => window.__tovikTest.calls);
    const bootCalls = calls.map(({ cmd, args }) => ({ cmd, args }));
    assert.deepEqual(
      bootCalls.slice(0, 8).sort((a, b) => JSON.stringify(a).localeCompare(JSON.stringify(b))),
      [
        { cmd: 'bootstrap_tovik', args: {} },
        { cmd: 'get_tovik_setting', args: { key: 'developer_ai_inspector_enabled' } },
        { cmd: 'get_tovik_setting', args: { key: 'introduction_completed' } },
        { cmd: 'list_action_contracts', args: {} },
        { cmd: 'list_browser_profiles', args: {} },
        { cmd: 'list_node_catalog', args: {} },
        { cmd: 'list_plan_step_types', args: {} },
        { cmd: 'list_task_capabilities', args: {} },
      ],
    );
    // Home reuses the overview that start-up read.
    assert.deepEqual(bootCalls.slice(8), [
      { cmd: 'get_recovery_notice', args: {} },
      { cmd: 'list_message_drafts', args: { workerId: null } },
      { cmd: 'list_creative_updates', args: {} },
      { cmd: 'list_worker_results', args: { workerId: null } },
      { cmd: 'list_marketing_handoffs', args: {} },
      { cmd: 'list_question_updates', args: {} },
      { cmd: 'debug_log', args: { message: bootCompleteMessage } },
    ]);
    await page.waitForFunction(() => window.__tovikTest.calls.every((c) => c.reply !== undefined));
    for (const call of await page.evaluate(() => window.__tovikTest.calls)) {
      assert.ok(Object.hasOwn(call.reply, 'ok'), `${call.cmd} answered ${JSON.stringify(call.reply)}`);
    }

    assert.equal(await isShown(page, '#app-shell'), true);
    assert.equal(await isShown(page, '#boot-fallback'), false);
    assert.equal(await text(page, '#breadcrumb'), 'Home');
    assert.equal(
      await page.$eval('.nav-item[aria-current="page"]', (item) => item.dataset.route),
      'home',
    );
    assert.equal(await page.$eval('#page [data-view]', (view) => view.dataset.view), 'home');
    assert.equal(await page.$$eval('.nav-icon svg', (icons) => icons.length), 5);
    assert.deepEqual(problems, []);

    const pageResponse = responses.get('/index.html');
    const policy = pageResponse.headers()['content-security-policy'];
    assert.match(policy, /^default-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+/=]+')+; /);
    const modulePath = fixture.host.assets['/src/main.js'];
    assert.match(modulePath, /^\/src\/main\.[0-9a-f]{12}\.js$/);
    assert.equal(responses.get(modulePath).headers()['content-security-policy'], undefined);
    // The page names the modules that start-up imports, so they are fetched at once; the
    // views that load on demand are not among them.
    const pageText = await pageResponse.text();
    const preload = (module) => `<link rel="modulepreload" href="${fixture.host.assets[module].slice(1)}">`;
    assert.ok(pageText.includes(preload('/src/bridge.js')), pageText);
    assert.ok(pageText.includes(preload('/src/home/home-view.js')), pageText);
    assert.equal(pageText.includes(fixture.host.assets['/src/workspace-views.js']), false);
    await page.close();
  });

  test('the start-up card stays until Home can be drawn, and the frame then shows with Home', async () => {
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host, {
      beforeLoad: (p) => p.evaluateOnNewDocument(() => window.__tovikTest.hold('list_question_updates')),
    });
    await page.waitForFunction(() => window.__tovikTest.heldCount('list_question_updates') === 1);
    assert.equal(await isShown(page, '#boot-fallback'), true);
    assert.equal(await isShown(page, '#app-shell'), false);

    await page.evaluate(() => window.__tovikTest.release('list_question_updates'));
    await waitForBoot(page);
    assert.equal(await isShown(page, '#app-shell'), true);
    assert.equal(await isShown(page, '#boot-fallback'), false);
    assert.equal(await page.$eval('#page [data-view]', (view) => view.dataset.view), 'home');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the other views load once Home is drawn and the page is idle, with no move of the user', async () => {
    const requested = new Set();
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host, {
      beforeLoad: (p) => p.on('request', (request) => requested.add(new URL(request.url()).pathname)),
    });
    await waitForBoot(page, { views: false });
    await page.waitForFunction(async () => (await import(window.__tovikAssets['/src/main.js'])).planEditor !== null);
    assert.equal(requested.has(fixture.host.assets['/src/workspace-views.js']), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a click, a submission and an event that come before the views are loaded wait for them', async () => {
    const requested = new Set();
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host, {
      beforeLoad: async (p) => {
        p.on('request', (request) => requested.add(new URL(request.url()).pathname));
        // The page never finds an idle moment, so nothing but what comes below loads the views.
        await p.evaluateOnNewDocument(() => {
          window.requestIdleCallback = () => 0;
        });
      },
    });
    await waitForBoot(page, { views: false });
    const viewsModule = fixture.host.assets['/src/workspace-views.js'];
    assert.equal(requested.has(viewsModule), false);

    // An event of the system reaches its listener only once the views are loaded.
    await page.evaluate(async () => {
      const { listen } = await import(window.__tovikAssets['/src/bridge.js']);
      window.__heard = [];
      listen('tovik-test-event', (payload) => window.__heard.push(payload));
      window.__tovikDispatchEvent('tovik-test-event', 'first');
      window.__heardAtOnce = window.__heard.length;
      // A dialog's form submitted meanwhile (Enter in a field) is submitted once they are.
      const dialog = document.createElement('dialog');
      dialog.innerHTML = '<form method="dialog"><input name="note"><button>Done</button></form>';
      document.body.append(dialog);
      dialog.showModal();
      dialog.querySelector('form').requestSubmit();
      window.__dialogOpenAtOnce = dialog.open;
      window.__testDialog = dialog;
    });
    // A click on the navigation before any move of the pointer opens its view all the same.
    await clickNow(page, '.nav-item[data-route="tasks"]');
    await page.waitForSelector('#page [data-view="tasks"]');
    assert.equal(await text(page, '#breadcrumb'), 'Tasks');
    assert.deepEqual(await page.evaluate(() => [window.__heardAtOnce, window.__heard]), [0, ['first']]);
    assert.deepEqual(await page.evaluate(() => [window.__dialogOpenAtOnce, window.__testDialog.open]), [true, false]);
    assert.equal(requested.has(viewsModule), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a press on a drag region, and only there, asks to move the window', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    const drags = () =>
      page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'start_root_dragging').length);
    const rows = [
      { name: 'brand', selector: '.brand-name', drags: 1 },
      { name: 'top bar', selector: '#breadcrumb', drags: 1 },
      { name: 'the button in the top bar', selector: '#global-create', drags: 0 },
      { name: 'a navigation item', selector: '.nav-item[data-route="tasks"]', drags: 0 },
      { name: 'the view region', selector: '#page', drags: 0 },
    ];
    for (const row of rows) {
      const before = await drags();
      await page.click(row.selector);
      assert.equal((await drags()) - before, row.drags, row.name);
    }
    await page.close();
  });

  test('outside the desktop program the start-up card says why Tovik could not open', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host, { shell: false });
    await waitForStartupError(page);
    assert.deepEqual(await startupCard(page), {
      mark: '!',
      eyebrow: 'Startup error',
      title: 'Tovik could not open',
      text: 'Tovik must be opened through the desktop application.',
      role: 'alert',
    });
    assert.equal(await isShown(page, '#app-shell'), false);
    await page.close();
  });
});

describe('workspace start-up refused by the origin gate', () => {
  let fixture;
  before(async () => {
    fixture = await pageFixture({ window: 'focused-site-news', url: 'https://example.com/' });
  });
  after(async () => fixture.close());

  test('a refused start-up call shows the refusal text unchanged', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForStartupError(page);
    const card = await startupCard(page);
    assert.equal(card.title, 'Tovik could not open');
    assert.equal(card.text, refusalText);
    assert.equal(await isShown(page, '#app-shell'), false);
    await page.close();
  });
});

describe('the recovery notice on Home', () => {
  let fixture;
  before(async () => {
    fixture = await pageFixture();
  });
  after(async () => fixture.close());

  const noticeFile = () => path.join(fixture.host.dataDir, 'recovery-notice.txt');
  // Markup, quotes and a line break, all of which must reach the reader as plain text.
  const notice =
    'Restored the backup <img src=x onerror="window.__injected = true"> & kept "old" data\n' +
    "Review 'recovery' before starting new work.\n";

  test('is shown as plain text and dismissed by acknowledging the text shown', async () => {
    fs.writeFileSync(noticeFile(), notice);
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);

    await page.waitForSelector('[data-recovery-notice]');
    assert.equal(await text(page, '[data-recovery-notice] .section-title'), 'Recovery update');
    assert.equal(
      await page.$eval('.recovery-notice-text', (element) => element.textContent),
      notice,
    );
    assert.equal(await page.$$eval('#page img', (images) => images.length), 0);
    assert.equal(await page.evaluate(() => window.__injected), undefined);

    await page.click('[data-dismiss-recovery-notice]');
    await page.waitForFunction(() => !document.querySelector('[data-recovery-notice]'));
    const acknowledgement = await page.evaluate(() =>
      window.__tovikTest.calls.find((c) => c.cmd === 'acknowledge_recovery_notice'),
    );
    assert.deepEqual(acknowledgement.args, { expected: notice });
    assert.equal(fs.existsSync(noticeFile()), false);
    await page.close();
  });

  test('a notice replaced meanwhile stays, with the system sentence as an error notice', async () => {
    fs.writeFileSync(noticeFile(), notice);
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.waitForSelector('[data-recovery-notice]');

    fs.writeFileSync(noticeFile(), 'A later start restored another backup.');
    await page.click('[data-dismiss-recovery-notice]');
    await page.waitForSelector('#notice:not([hidden])');
    assert.equal(
      await text(page, '#notice'),
      'Recovery information changed. Reopen Settings to review the current notice.',
    );
    assert.equal(await page.$eval('#notice', (element) => element.dataset.tone), 'error');
    assert.equal(await isShown(page, '[data-recovery-notice]'), true);
    assert.equal(
      await page.$eval('[data-dismiss-recovery-notice]', (button) => button.disabled),
      false,
    );
    assert.equal(fs.readFileSync(noticeFile(), 'utf8'), 'A later start restored another backup.');
    await page.close();
  });

  test('Review recovery opens the privacy settings, whose backups panel shows the notice too', async () => {
    fs.writeFileSync(noticeFile(), notice);
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.waitForSelector('[data-recovery-notice]');
    await page.click('[data-recovery-notice] [data-settings-open="privacy"]');
    await page.waitForSelector('[data-settings-section="privacy"] .recovery-notice');
    assert.equal(
      await page.$eval('[data-settings-section="privacy"] .recovery-notice p', (element) => element.textContent),
      notice,
    );
    await page.close();
  });
});
