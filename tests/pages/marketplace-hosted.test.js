// The hosted marketplace pages: in this build (no account connection) the library offers
// no Marketplace view and Settings says accounts are coming; with a configured connection
// answered by fixtures, the catalog and its search, a release review whose download
// waits for the licence, a priced release whose download stays hidden until payment, the
// download handed to the signed import review, the collection, and the account panel's
// sign-in superseded by a cancel.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { clickNow, openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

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
// {never: true} for an answer that does not come, or to {by, cases, otherwise}: the case
// named by the argument `by`) and passes every other command to the host.
async function configuredPage(table) {
  const opened = await openWorkspace(fixture.browser, fixture.host, {
    beforeLoad: (page) =>
      page.evaluateOnNewDocument((answerTable) => {
        const handler = window.webkit.messageHandlers.tovik;
        const real = handler.postMessage.bind(handler);
        window.__hostedCalls = [];
        handler.postMessage = (message) => {
          if (!Object.hasOwn(answerTable, message.cmd)) return real(message);
          window.__hostedCalls.push({ command: message.cmd, args: message.args });
          let answer = answerTable[message.cmd];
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
    assert.match(await text(page, '[data-settings-open="marketplace"]'), /Not available in this build/);
    await clickNow(page, '[data-settings-open="marketplace"]');
    await waitForText(page, '.marketplace-account', 'Marketplace accounts are coming');
    const shown = await text(page, '.marketplace-account');
    assert.match(shown, /Hosted accounts will appear when the marketplace is available\./);
    assert.equal(await page.$('.marketplace-account [data-account="signIn"]'), null);
    await page.close();
  });
});

describe('the hosted marketplace with a configured connection', () => {
  test('search, review, licence and download hand the signed text to the import review', async () => {
    const page = await configuredPage({
      marketplace_account_status: signedIn,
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
});
