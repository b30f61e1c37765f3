// The hosted marketplace pages: in this build (no account connection) the library offers
// no Marketplace view and Settings says accounts are coming; with a configured connection
// answered by fixtures, the catalog and its search, a release review whose download
// waits for the licence, a priced release whose download stays hidden until payment, the
// download handed to the signed import review, the collection, and the account panel's
// sign-in superseded by a cancel.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { clickNow, commandsCalled, focusNow, openTaskPage, openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

let fixture;
before(async () => {
  fixture = await pageFixture();
});
after(async () => {
  await fixture.close();
});

const digest = (c) => c.repeat(64);
const release = (over = {}) => ({
  id: 'rel-1', packageId: 'pkg-1', version: 2, name: 'Watch prices', purpose: 'Reads the price page.', category: 'Research',
  creator: { id: 'creator-1', name: 'Ada Creator' }, license: 'Use it for your own research.', digest: digest('a'),
  licenseDigest: digest('b'), status: 'approved', scope: { websites: ['https://example.com'], capabilities: ['website.read'] },
  price: { amount: 0, currency: null }, policyVersion: 'tovik-package-v1', ...over,
});
const priced = release({ id: 'rel-2', packageId: 'pkg-2', name: 'Rental alerts', price: { amount: 1250, currency: 'usd', mode: 'test' } });
const signedIn = {
  configured: true, phase: 'signed_in', message: null,
  account: { id: 'acct-1', displayName: 'Ada', creatorPolicyAccepted: true, moderator: false },
};

// A workspace page whose shell answers `table` (a command to a value, to {error}, to
// {never: true} for an answer that does not come, to {by, cases, otherwise}: the case
// named by the argument `by`, or to {sequence}: its answers in turn, the last repeating)
// and passes every other command to the host. A test may change `window.__hostedAnswers`.
async function configuredPage(table) {
  const opened = await openWorkspace(fixture.browser, fixture.host, {
    beforeLoad: (page) =>
      page.evaluateOnNewDocument((answerTable) => {
        const handler = window.webkit.messageHandlers.tovik;
        const real = handler.postMessage.bind(handler);
        window.__hostedCalls = [];
        window.__hostedAnswers = answerTable;
        handler.postMessage = (message) => {
          if (!Object.hasOwn(answerTable, message.cmd)) return real(message);
          window.__hostedCalls.push({ command: message.cmd, args: message.args });
          let answer = answerTable[message.cmd];
          if (answer && answer.sequence) answer = answer.sequence.length > 1 ? answer.sequence.shift() : answer.sequence[0];
          if (answer && answer.never) return new Promise(() => {});
          if (answer && answer.by) answer = answer.cases[message.args[answer.by]] ?? answer.otherwise;
          return Promise.resolve(JSON.stringify(answer && answer.error ? answer : { ok: answer }));
        };
      }, table),
  });
  await waitForBoot(opened.page);
  return opened.page;
}

const calls = (page, command) => page.evaluate((name) => window.__hostedCalls.filter((c) => c.command === name), command);
const waitForText = (page, selector, wanted) =>
  page.waitForFunction((s, w) => document.querySelector(s)?.textContent.includes(w), {}, selector, wanted);

const navigateTo = (page, route, options) =>
  page.evaluate(async (r, o) => (await import(window.__tovikAssets['/src/main.js'])).navigate(r, o), route, options);
const focusedWithin = (page, selector) => page.evaluate((s) => Boolean(document.activeElement?.closest(s)), selector);

const store = (sql) => execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], { input: sql });

// Installs a one-step task from a private library package and answers the task. With
// `hosted`, the installation then reads as a signed import does for a hosted release
// ("hosted:" and the listing's id): this build trusts no signing key, so a real import
// cannot be made here.
async function installedTask(id, { hosted = false } = {}) {
  const packageText = JSON.stringify({
    schemaVersion: 1, name: 'Watch prices', purpose: 'Reads the price page.', category: 'research',
    steps: [{ portableId: 'open', position: 0, stepType: 'open_page', label: 'Open prices', config: { url: 'https://example.com/' }, enabled: true }],
    releaseNotes: 'First release.', evidence: {}, setupRequirements: [],
    plan: { version: 1, workerId: 'portable', title: 'Watch prices', validationState: 'valid', steps: [{
      id: 'visit', displayType: 'search_collect', title: 'Open the price page', description: 'Opens it', configurationSummary: 'Summary',
      configuration: {}, enabled: true, order: 0, approvalPolicy: 'automatic', completionBehavior: '', safeFailureBehavior: '',
      optional: false, removalPermitted: false, reorderingPermitted: false, validationState: '', workerStepIds: ['open'] }] },
  });
  store(`INSERT INTO task_marketplace_packages(id,version,visibility,category,name,summary,status,package_json,created_at,updated_at)
    VALUES('${id}',1,'private','research','Watch prices','Reads the price page.','active','${packageText.replaceAll("'", "''")}',1,1);`);
  const shown = await fixture.host.invoke('get_marketplace_release', { packageId: id, version: 1 });
  assert.ok(shown.ok, JSON.stringify(shown));
  const installed = await fixture.host.invoke('install_marketplace_task', { packageId: id, version: 1, reviewedDigest: shown.ok.digest });
  assert.ok(installed.ok, JSON.stringify(installed));
  const workerId = installed.ok.worker.id;
  if (hosted) store(`UPDATE task_library_installations SET package_id='hosted:${id}' WHERE worker_id='${workerId}';`);
  return workerId;
}

async function openHosted(page) {
  await clickNow(page, '.nav-item[data-route="marketplace"]');
  await page.waitForSelector('[data-library-section="hosted"]');
  await clickNow(page, '[data-library-section="hosted"]');
  await page.waitForSelector('.hosted-marketplace');
}

describe('the hosted marketplace in this build', () => {
  test('the library offers no Marketplace view and Settings says accounts are coming', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await clickNow(page, '.nav-item[data-route="marketplace"]');
    await page.waitForSelector('[data-view="marketplace"] [data-library-section]');
    assert.equal(await page.$('[data-library-section="hosted"]'), null);

    await clickNow(page, '.nav-item[data-route="settings"]');
    await page.waitForSelector('[data-settings-open="marketplace"]');
    assert.match(await text(page, '[data-settings-open="marketplace"]'), /Coming soon/);
    await clickNow(page, '[data-settings-open="marketplace"]');
    await waitForText(page, '.marketplace-account', 'Marketplace accounts are coming');
    const shown = await text(page, '.marketplace-account');
    assert.match(shown, /Hosted accounts will appear when the marketplace is available\./);
    assert.equal(await page.$('.marketplace-account [data-account="signIn"]'), null);
    await page.close();
  });
});

describe('the hosted marketplace view asked for by name in this build', () => {
  test('says the marketplace is not available yet and asks the service nothing', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await navigateTo(page, 'marketplace', { view: 'hosted' });
    await page.waitForSelector('.hosted-unavailable');
    assert.match(await text(page, '.library-host'), /^\s*Marketplace\s+Marketplace is not available yet\s+Your private library and ready-made tasks are available on this device\.\s*$/);
    assert.equal(await page.$('[data-hosted-search]'), null);
    const called = await commandsCalled(page);
    assert.ok(!called.includes('marketplace_hosted_catalog'));
    await page.close();
  });
});

describe('the update check of a task installed from the hosted marketplace', () => {
  let hostedTask;
  let libraryTask;
  before(async () => {
    hostedTask = await installedTask('pkg-1', { hosted: true });
    libraryTask = await installedTask('pkg-local');
  });

  test('only the hosted install offers it, and in this build it says the marketplace is not available', async () => {
    const own = await openTaskPage(fixture, libraryTask, { ready: '[data-library-origin]' });
    assert.equal(await own.page.$('[data-marketplace-update]'), null);
    await own.page.close();

    const { page } = await openTaskPage(fixture, hostedTask, { ready: '[data-marketplace-update]' });
    assert.equal(await text(page, '[data-marketplace-update]'), 'Check marketplace for updates');
    await clickNow(page, '[data-marketplace-update]');
    await page.waitForSelector('.hosted-unavailable');
    assert.ok(!(await commandsCalled(page)).includes('marketplace_check_installed_update'));
    await page.close();
  });

  test('configured, it checks that task and goes back to it', async () => {
    const installed = { packageId: 'pkg-1', creatorId: 'creator-1', version: 2, releaseId: 'rel-1', digest: digest('a'),
      licenseDigest: digest('b'), scope: { websites: ['https://example.com'], capabilities: ['website.read'] }, policyVersion: 'tovik-package-v1' };
    const page = await configuredPage({
      marketplace_account_status: signedIn,
      marketplace_check_installed_update: { installed, latest: release() },
    });
    await navigateTo(page, 'worker', { id: hostedTask });
    await page.waitForSelector('[data-marketplace-update]');
    await clickNow(page, '[data-marketplace-update]');
    await waitForText(page, '.hosted-update', 'You have the latest version');
    assert.deepEqual((await calls(page, 'marketplace_check_installed_update')).map((c) => c.args), [{ workerId: hostedTask }]);
    await clickNow(page, '[data-hosted="installed-task"]');
    await page.waitForSelector('[data-marketplace-update]');
    await page.close();
  });
});

describe('a task that came in a signed pack', () => {
  const packPolicy = 'tovik-package-pack-v1';
  const packRelease = (version) =>
    release({ id: `pack-rel-${version}`, packageId: 'pack1', version, name: 'Price pack', purpose: 'Two price tasks.', policyVersion: packPolicy });
  let member;
  before(async () => {
    // The first task of version 1 of the pack "Price pack", as a pack import leaves it.
    member = await installedTask('p-pack-rel-1-1', { hosted: true });
    store(`INSERT INTO marketplace_signed_pack_receipts(package_id,version,manifest,release_id,digest,name,signed_json)
      VALUES('hosted:pack1',1,'m','pack-rel-1','${digest('a')}','Price pack',NULL);
      INSERT INTO marketplace_signed_pack_tasks(member_package,member_version,pack,version) VALUES('hosted:p-pack-rel-1-1',1,'hosted:pack1',1);
      UPDATE task_marketplace_packages SET id='hosted:p-pack-rel-1-1',visibility='downloaded' WHERE id='p-pack-rel-1-1';`);
  });

  test('“View task and license” opens its library release with the licence it came with and the way to report it', async () => {
    // This build trusts no signing key, so the review of the signed copy is a fixture.
    const source = { kind: 'signed_marketplace', license: 'Use it <only> for your own research.\nNo resale.', releaseId: 'pack-rel-1-1', keyId: 'k1', scope: { websites: ['https://example.com'], capabilities: ['website.read'] } };
    const review = {
      digest: digest('c'), purpose: 'Reads the price page.', scope: { abilities: ['Read websites'], websites: ['https://example.com'] }, source,
      steps: [{ title: 'Open the price page', enabled: true, actions: [{ label: 'Open prices' }] }], setupNotes: null, releaseNotes: 'First release.',
      evidence: null, previousVersion: null, installedWorkerId: member, trialWorkerId: null, changes: [], scopeChanges: [],
    };
    const page = await configuredPage({ get_marketplace_release: review });
    await navigateTo(page, 'worker', { id: member });
    await page.waitForSelector('.library-origin [data-library-origin]');
    assert.equal(await text(page, '.library-origin [data-library-origin]'), 'View task and license');
    await clickNow(page, '.library-origin [data-library-origin]');
    await page.waitForSelector('[data-release-origin]');
    assert.equal(await text(page, '[data-release-origin] h3'), 'Marketplace origin and license');
    assert.equal(await page.$eval('[data-release-license]', (pre) => pre.textContent), source.license);
    assert.deepEqual((await calls(page, 'get_marketplace_release')).map((c) => c.args), [
      { packageId: 'hosted:p-pack-rel-1-1', version: 1, installedWorkerId: member },
    ]);
    assert.equal(await text(page, '[data-release-main]'), 'Return to installed task');
    await clickNow(page, '[data-release-report]');
    await page.waitForSelector('[data-workspace="reporting"]');
    assert.deepEqual(await page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions), {
      view: 'reporting',
      releaseId: 'pack-rel-1-1',
    });
    await page.close();
  });

  test('names its pack; in this build the pack listing is not offered and the check says the marketplace is not available', async () => {
    const { page, problems } = await openTaskPage(fixture, member, { ready: '.library-origin' });
    assert.match(await text(page, '.library-origin'), /From Price pack · Pack version 1/);
    const labels = () => page.$$eval('.library-origin button', (buttons) => buttons.map((b) => b.textContent));
    // Offered while the account status is awaited, gone once it says unconfigured.
    await page.waitForFunction(() => !document.querySelector('[data-marketplace-pack]'));
    assert.deepEqual(await labels(), ['Check for pack updates', 'View task and license']);
    await clickNow(page, '[data-marketplace-update]');
    await page.waitForSelector('.hosted-unavailable');
    assert.ok(!(await commandsCalled(page)).includes('marketplace_check_installed_update'));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('configured, it opens the pack listing and offers a newer pack as the update', async () => {
    const installed = { packageId: 'pack1', creatorId: 'creator-1', version: 1, releaseId: 'pack-rel-1', digest: digest('a'),
      licenseDigest: digest('b'), scope: { websites: ['https://example.com'], capabilities: ['website.read'] }, policyVersion: packPolicy };
    const page = await configuredPage({
      marketplace_account_status: signedIn,
      marketplace_hosted_release: { by: 'version', cases: { 1: packRelease(1), 2: packRelease(2) } },
      marketplace_check_installed_update: { installed, latest: packRelease(2) },
    });
    await navigateTo(page, 'worker', { id: member });
    await page.waitForSelector('[data-marketplace-pack]');
    await clickNow(page, '[data-marketplace-pack]');
    await waitForText(page, '.hosted-release', 'Download and review pack');
    assert.match(await text(page, '.hosted-release'), /Research · Version 1\s*Price pack/);
    assert.deepEqual((await calls(page, 'marketplace_hosted_release')).map((c) => c.args), [{ packageId: 'pack1', version: 1 }]);

    await navigateTo(page, 'worker', { id: member });
    await page.waitForSelector('[data-marketplace-update]');
    assert.equal(await text(page, '[data-marketplace-update]'), 'Check for pack updates');
    await clickNow(page, '[data-marketplace-update]');
    await waitForText(page, '.hosted-release', 'Pack version 1 to 2');
    const shown = await text(page, '.hosted-release');
    assert.match(shown, /Review marketplace update|← Installed task/);
    assert.match(shown, /The overall pack permissions, license and price match\./);
    assert.match(shown, /Download the signed release to compare the individual tasks\./);
    assert.deepEqual((await calls(page, 'marketplace_check_installed_update')).map((c) => c.args), [{ workerId: member }]);
    await page.close();
  });
});

describe('the hosted marketplace with a configured connection', () => {
  test('search, review, licence and download hand the signed text to the import review', async () => {
    const page = await configuredPage({
      marketplace_account_status: signedIn,
      marketplace_import_availability: { available: true },
      marketplace_hosted_catalog: {
        by: 'query', cases: { zzz: { query: 'zzz', items: [] } }, otherwise: { query: '', items: [release(), priced] },
      },
      marketplace_hosted_release: { by: 'packageId', cases: { 'pkg-2': priced }, otherwise: release() },
      marketplace_purchase: { state: 'open' },
      marketplace_acquire_download: '{"manifest":"bWFu","signature":"c2ln","payload":"{}","license":"Use it."}',
      review_signed_marketplace_download: { error: 'This download is signed by a key this build does not trust.' },
    });
    await openHosted(page);
    await waitForText(page, '.hosted-marketplace', 'Watch prices');
    const catalog = await text(page, '.hosted-marketplace');
    assert.match(catalog, /Research · Free/);
    assert.match(catalog, /By Ada Creator · v2/);
    assert.match(catalog, /\$12\.50 · test mode/);

    await page.type('#hosted-query', '  zzz ');
    await page.keyboard.press('Enter');
    await waitForText(page, '.hosted-marketplace', 'No matching tasks');
    assert.deepEqual((await calls(page, 'marketplace_hosted_catalog')).at(-1).args, { offset: 0, query: 'zzz' });
    await clickNow(page, '[data-hosted="clear"]');
    await waitForText(page, '.hosted-marketplace', 'Approved releases');

    // A priced release keeps its download hidden until the test payment is confirmed.
    await clickNow(page, '[data-hosted-open="pkg-2"]');
    await waitForText(page, '.hosted-release', 'Accept the license to check this purchase.');
    assert.equal(await page.$('[data-hosted="download"]'), null);
    await clickNow(page, '[data-hosted-license]');
    await page.waitForFunction(() => !document.querySelector('[data-hosted="checkout"]')?.disabled);
    await clickNow(page, '[data-hosted="checkout"]');
    await waitForText(page, '.hosted-release', 'Finish checkout in your browser.');
    assert.equal(await text(page, '[data-hosted="checkout"]'), 'Continue test checkout');
    assert.equal(await page.$('[data-hosted="download"]'), null);
    await clickNow(page, '[data-hosted="back"]');

    await waitForText(page, '.hosted-marketplace', 'Watch prices');
    await clickNow(page, '[data-hosted-open="pkg-1"]');
    await waitForText(page, '.hosted-release', 'Use it for your own research.');
    assert.equal(await page.$eval('[data-hosted="download"]', (b) => b.disabled), true);
    await clickNow(page, '[data-hosted-license]');
    await page.waitForFunction(() => !document.querySelector('[data-hosted="download"]').disabled);
    await clickNow(page, '[data-hosted="download"]');
    await waitForText(page, '.marketplace-import', 'This download is signed by a key this build does not trust.');
    const [acquired] = await calls(page, 'marketplace_acquire_download');
    assert.deepEqual(acquired.args.input, {
      accountId: 'acct-1', releaseId: 'rel-1', packageId: 'pkg-1', version: 2, digest: digest('a'), licenseDigest: digest('b'),
    });
    const [reviewed] = await calls(page, 'review_signed_marketplace_download');
    assert.equal(reviewed.args.signedJson, '{"manifest":"bWFu","signature":"c2ln","payload":"{}","license":"Use it."}');
    await clickNow(page, '[data-import-action="back"]');
    await page.waitForSelector('.hosted-release');
    await page.close();
  });

  test('refused answers: an oversized catalog page, a changed release and an unreadable collection', async () => {
    const page = await configuredPage({
      marketplace_account_status: signedIn,
      marketplace_hosted_catalog: {
        by: 'query',
        cases: { many: { query: 'many', items: Array.from({ length: 21 }, () => ({})) } },
        otherwise: { query: '', items: [{ ...release(), digest: 'c'.repeat(64) }] },
      },
      marketplace_hosted_release: release(),
      marketplace_history_page: { items: [{ id: 'bad id!' }], nextCursor: null },
    });
    await openHosted(page);
    await waitForText(page, '.hosted-marketplace', 'Watch prices');
    await clickNow(page, '[data-hosted-open="pkg-1"]');
    await waitForText(page, '.hosted-release [role="alert"]', 'This release’s contents changed. Reopen the listing before continuing.');
    assert.ok(await page.$('[data-hosted="recheck"]'));
    await clickNow(page, '[data-hosted="back"]');
    await page.type('#hosted-query', 'many');
    await page.keyboard.press('Enter');
    await waitForText(page, '.hosted-marketplace [role="alert"]', 'The marketplace returned an unreadable catalog.');
    await clickNow(page, '[data-hosted="collection"]');
    await waitForText(page, '.hosted-history [role="alert"]', 'Your collection could not be read. Refresh to try again.');
    assert.deepEqual((await calls(page, 'marketplace_history_page'))[0].args, { accountId: 'acct-1', kind: 'my_acquisitions' });
    await page.close();
  });

  test('the account panel: a sign-in in progress is cancelled and its late answer dropped', async () => {
    const page = await configuredPage({
      marketplace_account_status: { configured: true, phase: 'signed_out', account: null, message: null },
      marketplace_sign_in: { never: true },
      marketplace_cancel_sign_in: { configured: true, phase: 'signed_out', account: null, message: null },
    });
    await clickNow(page, '.nav-item[data-route="settings"]');
    await page.waitForSelector('[data-settings-open="marketplace"]');
    await clickNow(page, '[data-settings-open="marketplace"]');
    await waitForText(page, '.marketplace-account', 'Connect to the marketplace');
    await clickNow(page, '[data-account="signIn"]');
    await waitForText(page, '.marketplace-account', 'Finish signing in');
    assert.match(await text(page, '.marketplace-account'), /Waiting for your browser…/);
    await clickNow(page, '[data-account="cancel"]');
    await waitForText(page, '.marketplace-account', 'Connect to the marketplace');
    assert.equal((await calls(page, 'marketplace_cancel_sign_in')).length, 1);
    assert.equal(await page.$eval('[data-account="signIn"]', (b) => b.disabled), false);
    await page.close();
  });

  test('the header offers the collection, purchases and review queue only to the accounts they belong to', async () => {
    const cases = [
      { name: 'signed out', status: { configured: true, phase: 'signed_out', account: null, message: null }, buttons: ['Creator workspace', 'My reports', 'Sign in'] },
      { name: 'signed in', status: signedIn, buttons: ['Creator workspace', 'My collection', 'My purchases', 'My reports', 'Ada'] },
      {
        name: 'signed in as a moderator',
        status: { ...signedIn, account: { ...signedIn.account, moderator: true } },
        buttons: ['Creator workspace', 'My collection', 'My purchases', 'My reports', 'Review queue', 'Ada'],
      },
    ];
    for (const c of cases) {
      const page = await configuredPage({
        marketplace_account_status: c.status,
        marketplace_import_availability: { available: false },
        marketplace_hosted_catalog: { query: '', items: [release()] },
      });
      await openHosted(page);
      await waitForText(page, '.hosted-marketplace', 'Watch prices');
      assert.deepEqual(await page.$$eval('.hosted-head button', (all) => all.map((b) => b.textContent.trim())), c.buttons, c.name);
      await page.close();
    }
  });

  test('the header opens the workspaces, and a release shows its permissions, evidence and report link', async () => {
    const page = await configuredPage({
      marketplace_account_status: { ...signedIn, account: { ...signedIn.account, moderator: true } },
      marketplace_import_availability: { available: false },
      marketplace_hosted_catalog: { query: '', items: [release()] },
      marketplace_hosted_release: release(),
    });
    await openHosted(page);
    await waitForText(page, '.hosted-marketplace', 'Watch prices');
    assert.equal(await text(page, '.hosted-head .eyebrow'), 'Marketplace');
    assert.equal(await text(page, '.hosted-head .section-title'), 'Shared tasks');
    const buttons = await page.$$eval('.hosted-head button', (all) => all.map((b) => b.textContent.trim()));
    assert.deepEqual(buttons, ['Creator workspace', 'My collection', 'My purchases', 'My reports', 'Review queue', 'Ada']);

    await clickNow(page, '[data-hosted-open="pkg-1"]');
    await waitForText(page, '.hosted-release', 'Permissions to review');
    const review = await text(page, '.hosted-release');
    assert.match(review, /Read websites/);
    assert.match(review, /Approved website origins: https:\/\/example\.com\./);
    assert.match(review, /Creator’s run evidence\s*No usable run evidence recorded for this release/);
    assert.match(review, /Verified downloads are not enabled in this build yet\./);
    assert.equal(await text(page, '.hosted-head .section-title'), 'Review this release');
    await clickNow(page, '[data-hosted-license]');
    assert.equal(await page.$eval('[data-hosted="download"]', (b) => b.disabled), true);

    await clickNow(page, '[data-hosted="report"]');
    await page.waitForSelector('[data-workspace="reporting"]');
    await navigateTo(page, 'marketplace', { view: 'hosted' });
    await waitForText(page, '.hosted-marketplace', 'Watch prices');
    await clickNow(page, '[data-hosted-workspace="moderation"]');
    await page.waitForSelector('[data-workspace="moderation"]');
    await page.close();
  });

  test('the payment watch reads at once, keeps reading while the check fails and unlocks the download once paid', async () => {
    const page = await configuredPage({
      marketplace_account_status: signedIn,
      marketplace_import_availability: { available: true },
      marketplace_hosted_catalog: { query: '', items: [priced] },
      marketplace_hosted_release: priced,
      marketplace_purchase: { sequence: [{ state: 'no-such-state' }, { state: 'paid' }] },
    });
    await openHosted(page);
    await waitForText(page, '.hosted-marketplace', 'Rental alerts');
    await clickNow(page, '[data-hosted-open="pkg-2"]');
    await waitForText(page, '.hosted-release', 'Accept the license to check this purchase.');
    assert.equal((await calls(page, 'marketplace_purchase')).length, 0);
    await clickNow(page, '[data-hosted-license]');
    await waitForText(page, '[data-hosted-payment]', 'Payment status is temporarily unavailable. You can check again.');
    assert.equal(await page.$('[data-hosted="download"]'), null);
    await waitForText(page, '[data-hosted-payment]', 'Test payment confirmed.');
    await page.waitForFunction(() => document.querySelector('[data-hosted="download"]')?.disabled === false);
    const reads = await calls(page, 'marketplace_purchase');
    assert.equal(reads.length, 2);
    for (const read of reads) {
      assert.equal(read.args.refresh, true);
      assert.deepEqual(read.args.input.price, { amount: 1250, currency: 'usd', mode: 'test' });
    }
    await page.close();
  });

  test('keyboard focus: the first new card after Show more, and the row a collection review came from', async () => {
    const newer = release({ id: 'rel-3', version: 3, licenseDigest: digest('d'), price: { amount: 1250, currency: 'usd', mode: 'test' },
      scope: { websites: ['https://example.com', 'https://shop.example'], capabilities: ['website.read'] } });
    const collected = {
      id: 'rel-1', releaseId: 'rel-1', packageId: 'pkg-1', version: 2, name: 'Watch prices', licenseDigest: digest('b'),
      digest: digest('a'), creator: { id: 'creator-1', name: 'Ada Creator' }, price: { amount: 0, currency: null },
      availability: 'available', available: true, createdAt: '2026-01-02T10:00:00Z', newer: { id: 'rel-3', version: 3 },
    };
    const page = await configuredPage({
      marketplace_account_status: signedIn,
      marketplace_hosted_catalog: {
        by: 'offset',
        cases: { 1: { query: '', items: [priced], nextOffset: null } },
        otherwise: { query: '', items: [release()], nextOffset: 1 },
      },
      marketplace_hosted_release: { by: 'version', cases: { 3: newer }, otherwise: release() },
      marketplace_history_page: { items: [collected], nextCursor: null },
    });
    await openHosted(page);
    await waitForText(page, '.hosted-marketplace', 'Watch prices');
    await focusNow(page, '[data-hosted="more"]');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement?.dataset.hostedOpen === 'pkg-2');
    assert.equal(await page.$('[data-hosted="more"]'), null);

    await clickNow(page, '[data-hosted="collection"]');
    await waitForText(page, '.hosted-history', 'Review update to version 3');
    await focusNow(page, '[data-hosted-newer="rel-1"]');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement?.id === 'hosted-release-title');
    await waitForText(page, '.release-comparison', 'Compared with version 2 in your collection');
    const changes = await page.$$eval('.release-changes li', (all) => all.map((li) => li.textContent));
    assert.deepEqual(changes, [
      'Website added · https://shop.example', 'The creator changed the license.', 'Price changed from Free to $12.50 · test mode.',
    ]);
    await clickNow(page, '[data-hosted="back"]');
    await page.waitForSelector('.hosted-history');
    assert.ok(await focusedWithin(page, '[data-hosted-row="rel-1"]'));
    await page.close();
  });

  test('the installed update check: the latest version, a failed check, and a newer version opened as an update review', async () => {
    const installed = { packageId: 'pkg-1', creatorId: 'creator-1', version: 2, releaseId: 'rel-1', digest: digest('a'),
      licenseDigest: digest('b'), scope: { websites: ['https://example.com'], capabilities: [] }, policyVersion: 'tovik-package-v1' };
    const page = await configuredPage({
      marketplace_account_status: signedIn,
      marketplace_hosted_catalog: { query: '', items: [] },
      marketplace_check_installed_update: {
        by: 'workerId',
        cases: {
          'w-same': { installed, latest: release() },
          'w-gone': { error: 'Could not reach the marketplace. Check your connection and retry.' },
        },
        otherwise: { installed: { ...installed, version: 1, releaseId: 'rel-0' }, latest: release() },
      },
      marketplace_hosted_release: release(),
    });
    await navigateTo(page, 'marketplace', { view: 'hosted', marketplaceUpdateWorkerId: 'w-same' });
    await waitForText(page, '.hosted-update', 'You have the latest version');
    assert.match(await text(page, '.hosted-update'), /Installed version 2 · Latest published version 2\./);
    await navigateTo(page, 'marketplace', { view: 'hosted', marketplaceUpdateWorkerId: 'w-gone' });
    await waitForText(page, '.hosted-update', 'Update check failed');
    assert.match(await text(page, '.hosted-update [role="alert"]'), /Could not reach the marketplace/);
    assert.ok(await page.$('[data-hosted="check-again"]'));
    assert.equal((await calls(page, 'marketplace_hosted_catalog')).length, 0);

    await navigateTo(page, 'marketplace', { view: 'hosted', marketplaceUpdateWorkerId: 'w-older' });
    await waitForText(page, '.hosted-release', 'From your version 1 to 2');
    assert.equal(await text(page, '.hosted-head .section-title'), 'Review marketplace update');
    assert.match(await text(page, '.hosted-head'), /Check what changed before trying version 2\./);
    assert.deepEqual(await page.$$eval('.release-changes li', (all) => all.map((li) => li.textContent)), ['Permission added · Read websites']);
    assert.equal(await text(page, '[data-hosted="back"]'), '← Installed task');
    await page.close();
  });


  test('the download of an update is reviewed against the installed task, with what it changes in the task', async () => {
    const installed = { packageId: 'pkg-1', creatorId: 'creator-1', version: 1, releaseId: 'rel-0', digest: digest('c'),
      licenseDigest: digest('b'), scope: { websites: ['https://example.com'], capabilities: ['website.read'] }, policyVersion: 'tovik-package-v1' };
    const signed = { packageId: 'pkg-1', creatorId: 'creator-1', version: 2, releaseId: 'rel-1', digest: digest('a'), licenseDigest: digest('b'),
      scope: { websites: ['https://example.com'], capabilities: ['website.read'] }, license: 'Use it.', price: null };
    const cases = [
      {
        name: 'a changed task', upgrade: { changes: ['Updated Open the price page'], addedSetup: ['ai_provider'], removedSetup: ['local_file'] },
        lines: ['Updated Open the price page', 'New setup · AI connection', 'Removed setup · Your own file'],
      },
      { name: 'the same task', upgrade: { changes: [], addedSetup: [], removedSetup: [] }, lines: [] },
    ];
    for (const c of cases) {
      const page = await configuredPage({
        marketplace_account_status: signedIn,
        marketplace_import_availability: { available: true },
        marketplace_check_installed_update: { installed, latest: release() },
        marketplace_hosted_release: release(),
        marketplace_acquire_download: '{"manifest":"bWFu"}',
        review_signed_marketplace_download: {
          release: signed, reviewDigest: digest('e'), existingInstallation: null, review: { steps: [] },
          upgrade: { fromVersion: 1, review: c.upgrade }, installationReview: { available: true, steps: [], settings: ['Purpose changed'] },
        },
      });
      await navigateTo(page, 'marketplace', { view: 'hosted', marketplaceUpdateWorkerId: 'w-1' });
      await page.waitForSelector('[data-hosted-license]:not([disabled])');
      // Before the download only the published facts can be compared.
      assert.equal(await page.$('.release-task-changes'), null, c.name);
      await clickNow(page, '[data-hosted-license]');
      await page.waitForFunction(() => document.querySelector('[data-hosted="download"]')?.disabled === false);
      await clickNow(page, '[data-hosted="download"]');
      await waitForText(page, '.marketplace-import', 'Signature and contents verified');
      assert.equal((await calls(page, 'review_signed_marketplace_download'))[0].args.sourceWorkerId, 'w-1', c.name);
      const shown = await text(page, '.marketplace-import .release-comparison');
      assert.match(shown, /^From your version 1 to 2/, c.name);
      const lines = await page.$$eval('.release-task-changes li', (all) => all.map((li) => li.textContent));
      assert.deepEqual(lines, c.lines, c.name);
      if (!c.lines.length) assert.match(shown, /The reviewed task steps, listing and setup match\./, c.name);
      // The installed copy's own changes are shown once, inside the comparison.
      assert.equal(await page.$$eval('.marketplace-import .installation-review', (all) => all.length), 1, c.name);
      assert.match(await text(page, '.marketplace-import .release-comparison .installation-review'), /Purpose changed/, c.name);
      assert.equal(await text(page, '[data-import-action="back"]'), '← Update review', c.name);
      assert.equal(await text(page, '[data-import-action="install"]'), 'Try version 2 as a draft', c.name);
      await page.close();
    }
  });

  test('another account signing in while a download is under import review closes that review', async () => {
    const page = await configuredPage({
      marketplace_account_status: signedIn,
      marketplace_import_availability: { available: true },
      marketplace_hosted_catalog: { query: '', items: [release()] },
      marketplace_hosted_release: release(),
      marketplace_acquire_download: '{"manifest":"bWFu"}',
      review_signed_marketplace_download: { never: true },
    });
    await openHosted(page);
    await waitForText(page, '.hosted-marketplace', 'Watch prices');
    await clickNow(page, '[data-hosted-open="pkg-1"]');
    await page.waitForSelector('[data-hosted-license]:not([disabled])');
    await clickNow(page, '[data-hosted-license]');
    await page.waitForFunction(() => document.querySelector('[data-hosted="download"]')?.disabled === false);
    await clickNow(page, '[data-hosted="download"]');
    await page.waitForSelector('.marketplace-import');

    // Back from the browser, where another account signed in.
    await page.evaluate(() => {
      window.__hostedAnswers.marketplace_account_status = {
        configured: true, phase: 'signed_in', message: null,
        account: { id: 'acct-2', displayName: 'Bo', creatorPolicyAccepted: false, moderator: false },
      };
      window.dispatchEvent(new Event('focus'));
    });
    await page.waitForSelector('.hosted-release');
    assert.equal(await page.$('.marketplace-import'), null);
    assert.equal(await page.$eval('[data-hosted-license]', (box) => box.checked), false);
    assert.equal(await page.$eval('[data-hosted="download"]', (b) => b.disabled), true);
    assert.match(await text(page, '.hosted-head'), /Bo/);
    await page.close();
  });

});
