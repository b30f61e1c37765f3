// The creator, moderation and reporting workspaces of the marketplace page: in this build,
// which configures no marketplace, each says so with the command's own sentence; with
// the marketplace commands answered by fixtures, each goes from its dashboard through
// review and confirmation to a receipt, and a lost answer leaves only the same request
// to retry.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

const unavailable = 'Marketplace accounts are not available in this build yet.';
const digest = 'a'.repeat(64);

let fixture;
before(async () => {
  fixture = await pageFixture();
});
after(async () => fixture.close());

async function openView(view, fixtures) {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  if (fixtures) {
    // The marketplace commands answer from the table, in turn (the last answer repeats);
    // every other command reaches the host.
    await page.evaluate((table) => {
      const handler = window.webkit.messageHandlers.tovik;
      const original = handler.postMessage.bind(handler);
      window.__marketplaceCalls = [];
      handler.postMessage = async (message) => {
        const answers = table[message.cmd];
        if (!answers) return original(message);
        window.__marketplaceCalls.push({ cmd: message.cmd, args: message.args });
        const answer = answers.length > 1 ? answers.shift() : answers[0];
        return JSON.stringify(answer);
      };
    }, fixtures);
  }
  await page.evaluate(async (chosen) => (await import(window.__tovikAssets['/src/main.js'])).navigate('marketplace', { view: chosen }), view);
  await page.waitForSelector(`[data-workspace="${view}"]`);
  return { page, problems };
}

function callsOf(page, cmd) {
  return page.evaluate((wanted) => window.__marketplaceCalls.filter((c) => c.cmd === wanted), cmd);
}

async function waitForText(page, selector, wanted) {
  await page.waitForFunction((s, t) => document.querySelector(s)?.textContent.includes(t), {}, selector, wanted);
}

describe('marketplace workspaces in a build without a marketplace', () => {
  for (const [view, heading] of [
    ['creator', 'Connect your marketplace account'],
    ['moderation', 'Moderator access required'],
    ['reporting', 'Sign in to report a marketplace task'],
  ]) {
    test(`the ${view} workspace shows the command's sentence`, async () => {
      const { page, problems } = await openView(view);
      await waitForText(page, '[data-workspace-error]', unavailable);
      assert.equal(await text(page, `[data-workspace="${view}"] .home-section h2`), heading);
      await page.click('[data-workspace-leave]');
      await page.waitForSelector('[data-view="marketplace"] .library-switch');
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  // The workspaces are opened from the hosted marketplace's header, which a build without a
  // marketplace connection does not show.
  test('the library page offers none of the workspaces', async () => {
    const { page } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('marketplace'));
    await page.waitForSelector('[data-view="marketplace"] .library-switch');
    const buttons = await page.$$eval('[data-view="marketplace"] button', (all) => all.map((b) => b.textContent.trim()));
    for (const label of ['Creator workspace', 'Moderation', 'Review queue', 'My reports']) {
      assert.equal(buttons.includes(label), false, label);
    }
    await page.close();
  });
});

const moderator = { accountId: 'mod-1', displayName: 'Mo', moderator: true, policyAccepted: false, connectionId: 'c' };
const pendingRelease = {
  id: 'rel-1',
  name: 'Watch deals',
  version: 2,
  purpose: 'Reads the deals page.',
  status: 'pending',
  digest,
  price: { amount: 0, currency: null },
  creator: { id: 'creator-9', displayName: 'Cy' },
  compatible: true,
  compatibilityMessage: 'Native package validation passed. This does not prove execution quality or distribution rights.',
  canReview: true,
  creatorActive: true,
  license: 'MIT',
  packageJson: '{"name":"Watch deals"}',
};
const moderationWorkspace = {
  account: moderator,
  queue: [pendingRelease],
  queueCursor: null,
  reports: [],
  reportCursor: null,
  requests: [],
  requestCursor: null,
};

describe('the moderation workspace with a marketplace', () => {
  test('a release is reviewed, decided once and its receipt shown', async () => {
    const { page, problems } = await openView('moderation', {
      marketplace_moderation_workspace: [{ ok: moderationWorkspace }],
      marketplace_moderation_review: [{ ok: { account: moderator, kind: 'release', item: pendingRelease, reviewDigest: 'b'.repeat(64) } }],
      marketplace_moderation_decide: [{ ok: { id: 'rel-1', status: 'approved', digest } }],
    });
    await page.waitForSelector('[data-moderation-open="release"]');
    await page.click('[data-moderation-open="release"]');
    await page.waitForSelector('[data-moderation-decision="approve"]');
    await page.click('[data-moderation-decision="approve"]');
    await page.type('[data-moderation-reason]', 'Ran it once.');
    await page.click('[data-moderation-prepare]');
    await waitForText(page, '[data-workspace-error]', 'Complete the content, rights, and exact-release execution checks before approving.');
    for (const check of ['contentReviewed', 'rightsReviewed', 'tested']) await page.click(`[data-moderation-check="${check}"]`);
    await page.click('[data-moderation-prepare]');
    await page.waitForSelector('[data-moderation-confirm]');
    assert.equal(await page.$eval('[data-moderation-decide]', (b) => b.disabled), true);
    await page.click('[data-moderation-confirmed]');
    await page.click('[data-moderation-decide]');
    await page.waitForSelector('[data-moderation-receipt]');
    const [sent] = await callsOf(page, 'marketplace_moderation_decide');
    assert.equal(sent.args.input.reviewedDigest, 'b'.repeat(64));
    assert.equal(sent.args.input.expectedStatus, 'pending');
    assert.equal(sent.args.input.reason, 'Ran it once.');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a release shows its changes from the last published version and its previous submission', async () => {
    const withHistory = {
      ...pendingRelease,
      scope: { websites: ['https://example.com', 'https://example.org'], capabilities: ['browser.open_page'] },
      publishedBaseline: {
        version: 1,
        removed: true,
        name: 'Watch deals',
        purpose: 'Reads the deals page.',
        license: 'MIT',
        scope: { websites: ['https://example.com'], capabilities: ['browser.open_page', 'local.save_results'] },
      },
      previousSubmission: { version: 2, status: 'rejected', feedback: null },
    };
    const { page, problems } = await openView('moderation', {
      marketplace_moderation_workspace: [{ ok: moderationWorkspace }],
      marketplace_moderation_review: [
        { ok: { account: moderator, kind: 'release', item: withHistory, reviewDigest: 'b'.repeat(64) } },
        { ok: { account: moderator, kind: 'release', item: pendingRelease, reviewDigest: 'b'.repeat(64) } },
      ],
    });
    await page.waitForSelector('[data-moderation-open="release"]');
    await page.click('[data-moderation-open="release"]');
    await page.waitForSelector('[data-moderation-baseline]');
    assert.match(await text(page, '[data-moderation-baseline]'), /Compared with version 1 · Removed from the catalog\. This is a historical baseline, not an available release\./);
    assert.deepEqual(await page.$$eval('[data-moderation-scope-changes] li', (items) => items.map((item) => item.textContent)), [
      'Added website: https://example.org',
      'Removed capability: local.save_results',
    ]);
    const previous = await text(page, '[data-moderation-previous-submission]');
    assert.match(previous, /Previous submission · Version 2/);
    assert.match(previous, /No decision feedback was recorded for this submission\./);

    await page.click('[data-workspace-back]');
    await page.waitForSelector('[data-moderation-open="release"]');
    await page.click('[data-moderation-open="release"]');
    await waitForText(page, '[data-moderation-baseline]', 'No previously published version; review all actions and permissions.');
    assert.equal(await page.$('[data-moderation-previous-submission]'), null);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a lost answer whose request was saved leaves only the original decision to retry', async () => {
    const saved = { requestKey: 'c'.repeat(64), input: { kind: 'release', targetId: 'rel-1', expectedStatus: 'pending', decision: 'reject' }, response: null, createdAt: 1 };
    const { page } = await openView('moderation', {
      marketplace_moderation_workspace: [{ ok: moderationWorkspace }, { ok: { ...moderationWorkspace, requests: [saved] } }],
      marketplace_moderation_review: [{ ok: { account: moderator, kind: 'release', item: pendingRelease, reviewDigest: 'b'.repeat(64) } }],
      marketplace_moderation_decide: [{ error: 'The request was interrupted. Retry to check the same request without creating a duplicate.' }],
    });
    await page.waitForSelector('[data-moderation-open="release"]');
    await page.click('[data-moderation-open="release"]');
    await page.waitForSelector('[data-moderation-decision="reject"]');
    await page.click('[data-moderation-decision="reject"]');
    await page.type('[data-moderation-reason]', 'Needs changes.');
    await page.click('[data-moderation-prepare]');
    await page.waitForSelector('[data-moderation-confirmed]');
    await page.click('[data-moderation-confirmed]');
    await page.click('[data-moderation-decide]');
    await waitForText(page, '[data-workspace-error]', 'The request was interrupted.');
    await waitForText(page, '[data-moderation-decide]', 'Retry original decision');
    assert.equal(await page.$('[data-moderation-edit]'), null);
    await page.close();
  });

  test('a saved decision another decision overtook is checked: the dashboard says so and lists it as superseded', async () => {
    const saved = { requestKey: 'c'.repeat(64), input: { kind: 'release', targetId: 'rel-1', expectedStatus: 'pending', decision: 'approve' }, response: null, createdAt: 1 };
    const settled = { ...saved, response: { id: 'rel-1', state: 'superseded', status: 'rejected' } };
    const { page, problems } = await openView('moderation', {
      marketplace_moderation_workspace: [{ ok: { ...moderationWorkspace, requests: [saved] } }, { ok: { ...moderationWorkspace, requests: [settled] } }],
      marketplace_moderation_check: [{ ok: { state: 'superseded' } }],
    });
    await page.waitForSelector(`[data-request-check="${saved.requestKey}"]`);
    await page.click(`[data-request-check="${saved.requestKey}"]`);
    await waitForText(page, '[data-workspace-notice]', 'Another decision changed this item. The original request can no longer execute.');
    await page.waitForFunction(() => !document.querySelector('[data-pending-requests]'));
    assert.deepEqual((await callsOf(page, 'marketplace_moderation_check')).map((c) => c.args), [{ requestKey: saved.requestKey }]);
    assert.equal((await callsOf(page, 'marketplace_moderation_workspace')).length, 2);
    const receipts = await page.$eval('[data-workspace="moderation"]', (host) => {
      const heading = [...host.querySelectorAll('h2')].find((h) => h.textContent.startsWith('Recent local decision receipts'));
      return [heading?.textContent, ...[...(heading?.parentElement.querySelectorAll('li') ?? [])].map((li) => li.textContent.replace(/\s+/g, ' ').trim())];
    });
    assert.deepEqual(receipts, [
      'Recent local decision receipts · 1',
      'Approve release · rel-1 · Superseded Another decision changed this item; this request did not receive a completion receipt.',
    ]);
    assert.match(await text(page, '[data-workspace="moderation"] .workspace-step'), /Keep shared work dependable\./);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('more submissions and more reports are appended until the marketplace has no further page', async () => {
    const report = { id: 'rep-1', reason: 'Broken link' };
    const { page, problems } = await openView('moderation', {
      marketplace_moderation_workspace: [{ ok: { ...moderationWorkspace, queueCursor: 'q2', reports: [report], reportCursor: 'r2' } }],
      marketplace_history_page: [
        { ok: { items: [{ ...pendingRelease, id: 'rel-2', name: 'Watch rents' }], nextCursor: null } },
        { ok: { items: [{ id: 'rep-2', reason: 'Wrong price' }], nextCursor: null } },
      ],
    });
    for (const [kind, wanted] of [['queue', 'Oldest first · 2 loaded.'], ['reports', '2 loaded. Closing a report']]) {
      await page.waitForSelector(`[data-moderation-more="${kind}"]`);
      await page.click(`[data-moderation-more="${kind}"]`);
      await page.waitForFunction((k) => !document.querySelector(`[data-moderation-more="${k}"]`), {}, kind);
      await waitForText(page, '[data-workspace="moderation"]', wanted);
    }
    assert.deepEqual(
      (await callsOf(page, 'marketplace_history_page')).map((c) => [c.args.kind, c.args.cursor]),
      [['moderation_releases', 'q2'], ['moderation_reports', 'r2']],
    );
    assert.match(await text(page, '[data-workspace="moderation"]'), /Watch rents[\s\S]*Wrong price/);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

const creatorAccount = { accountId: 'acct-1', displayName: 'Ada', policyAccepted: true, moderator: false, connectionId: 'c' };
const creatorWorkspace = {
  account: creatorAccount,
  policy: { creatorPolicy: 'Share only what you made.', creatorPolicyDigest: digest, signedPacks: true, sandboxCheckout: true },
  releases: [],
  releaseCursor: null,
  requests: [],
  requestCursor: null,
};
const libraryEntry = { id: 'pkg', version: 1, name: 'Watch deals', visibility: 'private', entryKind: 'saved', status: 'active' };

describe('the creator workspace with a marketplace', () => {
  test('a library version is prepared, reviewed and submitted', async () => {
    const prepared = {
      input: {},
      account: creatorAccount,
      request: { packageJson: '{"name":"Watch deals"}', license: 'MIT' },
      requestKey: 'd'.repeat(64),
      contentDigest: 'e'.repeat(64),
      reviewDigest: 'f'.repeat(64),
      localReview: { digest, name: 'Watch deals', purpose: 'Reads the deals page.' },
      comparison: null,
    };
    const { page, problems } = await openView('creator', {
      list_task_marketplace: [{ ok: [libraryEntry] }],
      marketplace_creator_workspace: [{ ok: creatorWorkspace }],
      marketplace_creator_release_context: [{ ok: { localReview: { digest, name: 'Watch deals' }, publishingLimits: [] } }],
      marketplace_prepare_submission: [{ ok: prepared }],
      marketplace_submit_release: [{ ok: { requestKey: 'd'.repeat(64), release: { id: 'rel-7', version: 1, status: 'pending', digest } } }],
    });
    await page.waitForSelector('[data-creator-open-source]:not([disabled])');
    await page.click('[data-creator-open-source]');
    await page.waitForSelector('[data-creator-license]');
    await page.type('[data-creator-price]', '0.49');
    await page.type('[data-creator-license]', 'MIT');
    await page.click('[data-creator-prepare]');
    await waitForText(page, '[data-workspace-error]', 'Enter at least $0.50 or leave the price blank for a free release.');
    await page.$eval('[data-creator-price]', (field) => {
      field.value = '';
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await page.click('[data-creator-prepare]');
    await page.waitForSelector('[data-creator-review]');
    await page.click('[data-creator-rights]');
    await page.click('[data-creator-submit]');
    await page.waitForSelector('[data-creator-receipt]');
    assert.match(await text(page, '[data-creator-receipt]'), /Release rel-7/);
    const [sent] = await callsOf(page, 'marketplace_submit_release');
    assert.deepEqual(sent.args.input, {
      accountId: 'acct-1',
      localPackageId: 'pkg',
      localVersion: 1,
      localDigest: digest,
      license: 'MIT',
      remotePackageId: null,
      expectedRemoteVersion: 0,
    });
    assert.equal(sent.args.reviewedDigest, 'f'.repeat(64));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the review offers the listing license it replaces only when the text changes', async () => {
    const cases = [
      ['a changed license', { version: 3, priceMinor: null, licenseChanged: true, license: 'Old terms: personal use only.' }, 'Old terms: personal use only.'],
      ['the same license', { version: 3, priceMinor: null, licenseChanged: false, license: 'MIT' }, null],
    ];
    for (const [name, comparison, previous] of cases) {
      const prepared = {
        input: { localVersion: 1, remotePackageId: 'L1', expectedRemoteVersion: 3 },
        account: creatorAccount,
        request: { packageJson: '{}', license: 'MIT' },
        requestKey: 'd'.repeat(64),
        reviewDigest: 'f'.repeat(64),
        localReview: { digest, name: 'Watch deals' },
        comparison,
      };
      const { page, problems } = await openView('creator', {
        list_task_marketplace: [{ ok: [libraryEntry] }],
        marketplace_creator_workspace: [{ ok: creatorWorkspace }],
        marketplace_creator_release_context: [{ ok: { localReview: { digest, name: 'Watch deals' }, publishingLimits: [] } }],
        marketplace_prepare_submission: [{ ok: prepared }],
      });
      await page.waitForSelector('[data-creator-open-source]:not([disabled])');
      await page.click('[data-creator-open-source]');
      await page.waitForSelector('[data-creator-license]');
      await page.type('[data-creator-license]', 'MIT');
      await page.click('[data-creator-prepare]');
      await page.waitForSelector('[data-creator-review]');
      const link = await page.$('[data-creator-previous-license] summary');
      if (previous === null) {
        assert.equal(link, null, name);
        assert.match(await text(page, '[data-creator-review]'), /The license text stays the same\./, name);
      } else {
        assert.equal(await text(page, '[data-creator-previous-license] summary'), 'Read the previous license', name);
        await link.click();
        assert.equal(await text(page, '[data-creator-previous-license] pre'), previous, name);
      }
      assert.deepEqual(problems, [], name);
      await page.close();
    }
  });

  test('a creator without a profile must set it up before preparing', async () => {
    const { page } = await openView('creator', {
      list_task_marketplace: [{ ok: [libraryEntry] }],
      marketplace_creator_workspace: [{ ok: { ...creatorWorkspace, account: { ...creatorAccount, policyAccepted: false } } }],
      marketplace_save_creator_setup: [{ ok: creatorWorkspace }],
    });
    await page.waitForSelector('[data-creator-save-setup]');
    assert.equal(await page.$eval('[data-creator-open-source]', (b) => b.disabled), true);
    await page.click('[data-creator-save-setup]');
    await waitForText(page, '[data-workspace-error]', 'Enter your public creator name and accept the creator terms.');
    await page.click('[data-creator-accept]');
    await page.click('[data-creator-save-setup]');
    await waitForText(page, '[data-workspace-notice]', 'Creator profile saved.');
    const [saved] = await callsOf(page, 'marketplace_save_creator_setup');
    assert.equal(saved.args.policyDigest, digest);
    assert.equal(saved.args.displayName, 'Ada');
    await page.waitForSelector('[data-creator-open-source]:not([disabled])');
    await page.close();
  });
});

describe('the creator compose view with a marketplace', () => {
  const input = {
    accountId: 'acct-1',
    localPackageId: 'pkg',
    localVersion: 1,
    localDigest: digest,
    license: 'MIT',
    remotePackageId: 'L1',
    expectedRemoteVersion: 3,
  };
  const listing = (version, license, priceMinor = null) => ({
    listing: { packageId: 'L1', version, name: 'Deals listing' },
    license,
    licenseDigest: `${license}-digest`,
    priceMinor,
  });

  test('a submission another release overtook is settled term by term on its locked listing', async () => {
    const { page, problems } = await openView('creator', {
      list_task_marketplace: [{ ok: [libraryEntry] }],
      marketplace_creator_workspace: [{ ok: { ...creatorWorkspace, releases: [{ packageId: 'L1', version: 3, name: 'Deals listing' }] } }],
      marketplace_creator_release_context: [{ ok: { localReview: { digest, name: 'Watch deals' }, publishingLimits: [] } }],
      marketplace_creator_listing_terms: [{ ok: listing(3, 'MIT') }],
      marketplace_prepare_submission: [{ ok: { input, requestKey: 'd'.repeat(64), reviewDigest: 'f'.repeat(64), request: { license: 'MIT', packageJson: '{}' }, comparison: null } }],
      marketplace_submit_release: [{ error: 'The request was interrupted.' }],
      marketplace_check_submission: [{ ok: { state: 'superseded', input, latest: listing(4, 'Apache 2.0') } }],
    });
    await page.waitForSelector('[data-creator-open-source]:not([disabled])');
    await page.click('[data-creator-open-source]');
    await page.waitForSelector('[data-creator-destination]');
    await page.select('[data-creator-destination]', 'L1');
    await waitForText(page, '[data-creator-terms]', 'Terms from marketplace version 3');
    await page.click('[data-creator-prepare]');
    await page.waitForSelector('[data-creator-rights]');
    await page.click('[data-creator-rights]');
    await page.click('[data-creator-submit]');

    await page.waitForSelector('[data-creator-conflict="license"]');
    await waitForText(page, '[data-workspace-notice]', 'Another release reached this listing first.');
    const conflict = await text(page, '[data-creator-conflict="license"]');
    assert.match(conflict, /Choose the license for this release/);
    assert.match(conflict, /Your submission and the latest listing use different values\./);
    assert.match(conflict, /Listing version 4/);
    assert.equal(await page.$eval('[data-creator-destination]', (select) => select.disabled), true);
    assert.equal(await page.$eval('[data-creator-prepare]', (button) => button.disabled), true);
    await page.click('[data-creator-resolve="license|latest"]');
    await page.waitForSelector('[data-creator-license]');
    assert.equal(await page.$eval('[data-creator-license]', (field) => field.value), 'Apache 2.0');
    assert.equal(await page.$eval('[data-creator-prepare]', (button) => button.disabled), false);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an unavailable previous listing is retried, more listings load, and a priced pack names its private price', async () => {
    const { page, problems } = await openView('creator', {
      list_task_marketplace: [{ ok: [libraryEntry] }],
      marketplace_creator_workspace: [{ ok: { ...creatorWorkspace, releases: [], releaseCursor: 'next' } }],
      marketplace_creator_release_context: [
        {
          ok: {
            localReview: { digest, name: 'Deal pack', packMembers: [{ name: 'Watch deals' }], currency: 'usd', priceMinor: 1250 },
            publishingLimits: [],
            unavailableListing: { packageId: 'L1', message: 'The listing could not be read.' },
          },
        },
      ],
      marketplace_creator_listing_terms: [{ ok: listing(3, 'MIT', 900) }],
      marketplace_history_page: [{ ok: { items: [{ id: 'rel-9', packageId: 'L2', version: 6, name: 'Older listing' }], nextCursor: null } }],
    });
    await page.waitForSelector('[data-creator-open-source]:not([disabled])');
    await page.click('[data-creator-open-source]');
    await page.waitForSelector('[data-creator-unavailable]');
    assert.match(await text(page, '[data-creator-unavailable]'), /The previous listing could not be loaded\. The listing could not be read\. Retry it or choose another destination\./);
    assert.equal(
      await text(page, '[data-creator-pack-price]'),
      'Private pack price · USD 12.50. Confirm the marketplace price and full license for this release below.',
    );
    await page.click('[data-creator-more-releases]');
    await page.waitForSelector('[data-creator-destination] option[value="L2"]');
    assert.equal(await text(page, '[data-creator-destination] option[value="L2"]'), 'Older listing · Next version 7');
    assert.equal(await page.$('[data-creator-more-releases]'), null);

    await page.click('[data-creator-retry-listing]');
    await waitForText(page, '[data-creator-terms]', 'Terms from marketplace version 3');
    assert.equal(await page.$('[data-creator-unavailable]'), null);
    assert.equal(await page.$eval('[data-creator-destination]', (select) => select.value), 'L1');
    assert.equal(await page.$eval('[data-creator-price]', (field) => field.value), '9.00');
    const [asked] = await callsOf(page, 'marketplace_creator_listing_terms');
    assert.deepEqual(asked.args, { accountId: 'acct-1', packageId: 'L1' });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('the reporting workspace with a marketplace', () => {
  test('a report about an exact release is reviewed and sent', async () => {
    const { page, problems } = await openView('reporting', {
      marketplace_reporting_workspace: [{ ok: { account: creatorAccount, items: [], nextCursor: null, requests: [], requestCursor: null } }],
      marketplace_report_context: [{ ok: { account: creatorAccount, release: { id: 'rel-1', name: 'Watch deals', version: 2, digest } } }],
      marketplace_prepare_report: [{ ok: { input: { accountId: 'acct-1', requestId: 'r', releaseId: 'rel-1', digest, reason: 'It opens other pages.' }, reviewDigest: 'b'.repeat(64), requestKey: 'c'.repeat(64) } }],
      marketplace_send_report: [{ ok: { id: 'rep-1', status: 'received' } }],
    });
    await page.waitForSelector('[data-reporting-release-id]');
    await page.type('[data-reporting-release-id]', 'rel-1');
    await page.click('[data-reporting-open]');
    await page.waitForSelector('[data-reporting-reason]');
    await page.click('[data-reporting-prepare]');
    await waitForText(page, '[data-workspace-error]', 'Describe the problem using 1–4000 characters.');
    await page.type('[data-reporting-reason]', 'It opens other pages.');
    await page.click('[data-reporting-prepare]');
    await page.waitForSelector('[data-reporting-confirm]');
    await page.click('[data-reporting-confirmed]');
    await page.click('[data-reporting-send]');
    await page.waitForSelector('[data-reporting-receipt]');
    const [sent] = await callsOf(page, 'marketplace_send_report');
    assert.equal(sent.args.reviewedDigest, 'b'.repeat(64));
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('saved requests needing a receipt, page by page', () => {
  const waiting = (key, input) => ({ requestKey: key, input, response: null, createdAt: 1_700_000_000_000 });
  const views = [
    {
      view: 'moderation',
      command: 'marketplace_moderation_workspace',
      kind: 'decisions',
      workspace: (requests, requestCursor) => ({ ...moderationWorkspace, queue: [], requests, requestCursor }),
      input: (target) => ({ decision: 'approve', targetId: target }),
      label: (target) => `${target}`,
    },
    {
      view: 'reporting',
      command: 'marketplace_reporting_workspace',
      kind: 'reports',
      workspace: (requests, requestCursor) => ({ account: creatorAccount, items: [], nextCursor: null, requests, requestCursor }),
      input: (target) => ({ releaseId: target }),
      label: (target) => `Report for ${target}`,
    },
  ];
  for (const { view, command, kind, workspace, input, label } of views) {
    test(`the ${view} workspace pages its saved requests and keeps the later copy of each`, async () => {
      const first = waiting('a'.repeat(64), input('rel-1'));
      const { page, problems } = await openView(view, {
        [command]: [{ ok: workspace([first], 'cursor-1') }],
        marketplace_request_page: [
          // The first request was answered meanwhile and comes again with its receipt.
          { ok: { items: [{ ...first, response: { id: 'done' } }, waiting('b'.repeat(64), input('rel-2'))], nextCursor: 'cursor-2' } },
          // A cursor the list has already had would page in circles.
          { ok: { items: [], nextCursor: 'cursor-2' } },
        ],
      });
      await page.waitForSelector('[data-marketplace-requests-more]');
      assert.match(await text(page, '[data-pending-requests]'), new RegExp(label('rel-1')));
      await page.click('[data-marketplace-requests-more]');
      await page.waitForSelector('[data-request="' + 'b'.repeat(64) + '"]');
      const pending = await text(page, '[data-pending-requests]');
      assert.match(pending, new RegExp(label('rel-2')));
      assert.doesNotMatch(pending, new RegExp(label('rel-1')), 'the answered request no longer waits');
      await page.click('[data-marketplace-requests-more]');
      await waitForText(page, '[data-workspace-error]', 'The marketplace returned an unreadable history page. Refresh to try again.');
      assert.deepEqual(
        (await callsOf(page, 'marketplace_request_page')).map((c) => c.args),
        [
          { accountId: view === 'moderation' ? 'mod-1' : 'acct-1', kind, cursor: 'cursor-1' },
          { accountId: view === 'moderation' ? 'mod-1' : 'acct-1', kind, cursor: 'cursor-2' },
        ],
      );
      assert.equal(await page.$$eval('[data-pending-requests] li', (rows) => rows.length), 1);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
});

describe('the review queue, open reports and report history, page by page', () => {
  const report = (id, reason) => ({ id, reason, name: 'Watch deals', version: 2, status: 'open' });
  const cases = [
    {
      name: 'submissions awaiting review',
      view: 'moderation',
      workspace: { marketplace_moderation_workspace: { ...moderationWorkspace, queueCursor: 'q2' } },
      more: '[data-moderation-more="queue"]',
      kind: 'moderation_releases',
      first: 'q2',
      // The release on the first page comes again, renamed: its later copy replaces it.
      items: [{ ...pendingRelease, name: 'Watch deals again' }, { ...pendingRelease, id: 'rel-2', name: 'Watch rents' }],
      shown: ['Watch deals again', 'Watch rents'],
      rows: '[data-workspace="moderation"] [data-moderation-open="release"]',
    },
    {
      name: 'open reports',
      view: 'moderation',
      workspace: { marketplace_moderation_workspace: { ...moderationWorkspace, queue: [], reports: [report('rep-1', 'Broken link')], reportCursor: 'r2' } },
      more: '[data-moderation-more="reports"]',
      kind: 'moderation_reports',
      first: 'r2',
      items: [report('rep-1', 'Broken link, still'), report('rep-2', 'Wrong price')],
      shown: ['Broken link, still', 'Wrong price'],
      rows: '[data-workspace="moderation"] [data-moderation-open="report"]',
    },
    {
      name: 'submitted reports',
      view: 'reporting',
      workspace: { marketplace_reporting_workspace: { account: creatorAccount, items: [report('rep-1', 'Broken link')], nextCursor: 'h2', requests: [], requestCursor: null } },
      more: '[data-reporting-more]',
      kind: 'my_reports',
      first: 'h2',
      items: [report('rep-1', 'Broken link, still'), report('rep-2', 'Wrong price')],
      shown: ['Broken link, still', 'Wrong price'],
      rows: '[data-workspace="reporting"] .workspace-list li',
    },
  ];
  for (const c of cases) {
    test(`${c.name} keep the later copy of an entry and refuse a cursor they have had`, async () => {
      const [[command, workspace]] = Object.entries(c.workspace);
      const { page, problems } = await openView(c.view, {
        [command]: [{ ok: workspace }],
        marketplace_history_page: [
          { ok: { items: c.items, nextCursor: 'next-1' } },
          // A cursor the list has already had would page in circles.
          { ok: { items: [], nextCursor: c.first } },
        ],
      });
      await page.waitForSelector(c.more);
      await page.click(c.more);
      await waitForText(page, `[data-workspace="${c.view}"]`, c.shown[1]);
      const shown = await text(page, `[data-workspace="${c.view}"]`);
      for (const wanted of c.shown) assert.ok(shown.includes(wanted), wanted);
      assert.equal(await page.$$eval(c.rows, (rows) => rows.length), 2);
      await page.click(c.more);
      await waitForText(page, '[data-workspace-error]', 'The marketplace returned an unreadable history page. Refresh to try again.');
      assert.equal(await page.$$eval(c.rows, (rows) => rows.length), 2);
      const account = c.view === 'moderation' ? 'mod-1' : 'acct-1';
      assert.deepEqual(
        (await callsOf(page, 'marketplace_history_page')).map((call) => call.args),
        [
          { accountId: account, kind: c.kind, cursor: c.first },
          { accountId: account, kind: c.kind, cursor: 'next-1' },
        ],
      );
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
});
