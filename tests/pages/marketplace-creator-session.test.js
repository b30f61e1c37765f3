// The creator session alone, against scripted command answers: reconciling a saved draft
// with a listing's latest terms, the draft kept per destination, the listing choices, and
// a submission that another release overtook, which the user settles term by term while
// the destination stays locked.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

// The session reaches the page bridge only for its error texts; the bridge looks for the
// desktop shell when it loads, which a page without one answers with nothing.
globalThis.window ??= {};
const { creatorListingChoices, marketplaceCreatorSession, reconcileListingDraft } = await import(
  '../../frontend/src/marketplace/marketplace-creator.js'
);

const digest = 'a'.repeat(64);
const account = { accountId: 'acct-1', displayName: 'Ada', policyAccepted: true };
const workspace = {
  account,
  policy: { creatorPolicy: 'Share only what you made.', creatorPolicyDigest: digest, signedPacks: true },
  releases: [],
  releaseCursor: null,
  requests: [],
  requestCursor: null,
};
const source = { id: 'pkg', version: 2, name: 'Watch deals' };

function terms(packageId, version, license, priceMinor = null, licenseDigest = `${license}-digest`) {
  return { listing: { packageId, version }, license, licenseDigest, priceMinor };
}

// A session whose commands answer from `answers` (a value, a list taken in turn with the
// last repeating, or a function of the arguments); every call is recorded.
function scriptedSession(answers) {
  const calls = [];
  const call = async (command, args) => {
    calls.push({ command, args });
    let answer = answers[command];
    if (Array.isArray(answer)) answer = answer.length > 1 ? answer.shift() : answer[0];
    if (typeof answer === 'function') answer = answer(args);
    if (answer instanceof Error) throw answer;
    if (answer === undefined) throw new Error(`unscripted ${command}`);
    return structuredClone(answer);
  };
  return { session: marketplaceCreatorSession(call, () => {}, () => 'nonce'), calls };
}

describe('reconciling a draft with the latest listing terms', () => {
  const before = terms('L1', 3, 'MIT', 500);
  const cases = [
    ['no saved draft takes the listing', null, terms('L1', 4, 'Apache', 700), { license: 'Apache', price: '7.00' }, []],
    ['untouched terms follow the listing', { draft: { license: 'MIT', price: '5.00' }, terms: before, conflicts: [] },
      terms('L1', 4, 'Apache', 700), { license: 'Apache', price: '7.00' }, []],
    ['an edit the listing did not touch stays', { draft: { license: 'Mine', price: '5' }, terms: before, conflicts: [] },
      terms('L1', 4, 'MIT', 500, before.licenseDigest), { license: 'Mine', price: '5' }, []],
    ['both changed is a conflict', { draft: { license: 'Mine', price: '6.00' }, terms: before, conflicts: [] },
      terms('L1', 4, 'Apache', 700), { license: 'Mine', price: '6.00' }, ['license', 'price']],
    ['an edit equal to the latest is settled', { draft: { license: 'Apache', price: '7' }, terms: before, conflicts: ['price'] },
      terms('L1', 4, 'Apache', 700), { license: 'Apache', price: '7' }, []],
    ['an unresolved conflict stays one', { draft: { license: 'Mine', price: '5.00' }, terms: before, conflicts: ['license'] },
      terms('L1', 4, 'MIT', 500, before.licenseDigest), { license: 'Mine', price: '5.00' }, ['license']],
    ['an unchanged digest is no upstream change', { draft: { license: 'Mine', price: '' }, terms: before, conflicts: [] },
      { ...terms('L1', 4, null, 500), licenseDigest: before.licenseDigest }, { license: 'Mine', price: '' }, []],
  ];
  for (const [name, saved, latest, draft, conflicts] of cases)
    test(name, () => assert.deepEqual(reconcileListingDraft(saved, latest), { draft, conflicts }));
});

test('the listing choices keep one record per listing at its highest version', () => {
  const choices = creatorListingChoices(
    [
      { packageId: 'L1', version: 2, name: 'old', latestVersion: 5 },
      { packageId: 'L1', version: 3, name: 'newer' },
      { packageId: 'L1', version: 3, name: 'newest' },
      { packageId: 'L2', version: 1, name: 'other' },
      { version: 9, name: 'no listing' },
    ],
    { packageId: 'L2', version: 4, name: 'previous' },
  );
  assert.deepEqual(
    choices.map((choice) => `${choice.packageId}:${choice.name}:${choice.latestVersion}`),
    ['L1:newest:5', 'L2:previous:4'],
  );
});

describe('the creator session', () => {
  test('each destination keeps its own draft and conflicts', async () => {
    const listingOne = [terms('L1', 3, 'MIT', 500), terms('L1', 4, 'Apache', 700)];
    const { session } = scriptedSession({
      marketplace_creator_workspace: workspace,
      marketplace_creator_release_context: { localReview: { digest }, publishingLimits: [] },
      marketplace_creator_listing_terms: ({ packageId }) =>
        packageId === 'L1' ? (listingOne.length > 1 ? listingOne.shift() : listingOne[0]) : terms('L2', 1, 'BSD'),
    });
    await session.load();
    await session.open(source);
    assert.equal(session.state.draft.target, 'new');
    await session.chooseDestination('L1');
    assert.deepEqual(session.state.draft, { target: 'L1', license: 'MIT', price: '5.00' });
    session.updateDraft({ license: 'Mine', price: '6' });
    await session.chooseDestination('L2');
    assert.deepEqual(session.state.draft, { target: 'L2', license: 'BSD', price: '' });
    session.updateDraft({ price: '1.50' });

    // L1 moved on meanwhile: both terms were changed on both sides.
    await session.chooseDestination('L1');
    assert.deepEqual(session.state.draft, { target: 'L1', license: 'Mine', price: '6' });
    assert.deepEqual(session.state.conflicts, ['license', 'price']);
    assert.equal(session.state.notice, 'This listing has a newer release. Review its current license and price.');
    session.updateDraft({ license: 'typed while in conflict' });
    assert.equal(session.state.draft.license, 'Mine');
    assert.equal(await session.prepare(), false);
    assert.equal(session.state.error, 'Choose which listing terms to use before reviewing this submission.');
    session.resolveTerm('license', 'latest');
    session.resolveTerm('price', 'mine');
    assert.deepEqual(session.state.draft, { target: 'L1', license: 'Apache', price: '6' });
    assert.deepEqual(session.state.conflicts, []);

    await session.chooseDestination('L2');
    assert.deepEqual(session.state.draft, { target: 'L2', license: 'BSD', price: '1.50' });
    session.reset();
    await session.load();
    await session.open(source);
    await session.chooseDestination('L2');
    assert.equal(session.state.draft.price, '', 'a reset forgets the drafts of every destination');
  });

  test('a licence the marketplace leaves out keeps the reviewed text while its digest is unchanged', async () => {
    const { session } = scriptedSession({
      marketplace_creator_workspace: workspace,
      marketplace_creator_release_context: [
        { localReview: { digest }, publishingLimits: [] },
        { localReview: { digest }, publishingLimits: ['“Watch deals” calls another Worker.'] },
      ],
      marketplace_creator_listing_terms: [terms('L1', 3, 'Full MIT text', 0, 'f'.repeat(64)), { ...terms('L1', 3, null), licenseDigest: 'f'.repeat(64) }],
    });
    await session.load();
    await session.open(source);
    await session.chooseDestination('L1');
    await session.retrySource();
    assert.equal(session.state.destinationTerms.license, 'Full MIT text');
    assert.deepEqual(session.state.draft, { target: 'L1', license: 'Full MIT text', price: '' });
  });

  test('a submission another release overtook is settled term by term on a locked listing', async () => {
    const input = {
      accountId: 'acct-1',
      localPackageId: 'pkg',
      localVersion: 2,
      localDigest: digest,
      license: 'MIT',
      remotePackageId: 'L1',
      expectedRemoteVersion: 3,
      priceMinor: 500,
    };
    const superseded = { state: 'superseded', input, latest: terms('L1', 4, 'Apache', 500) };
    const { session, calls } = scriptedSession({
      marketplace_creator_workspace: workspace,
      marketplace_creator_release_context: { localReview: { digest }, publishingLimits: [] },
      marketplace_creator_listing_terms: terms('L1', 3, 'MIT', 500),
      marketplace_prepare_submission: { requestKey: 'k'.repeat(64), reviewDigest: 'r'.repeat(64) },
      marketplace_submit_release: new Error('The request was interrupted.'),
      marketplace_check_submission: [superseded, { ...superseded, latest: terms('L1', 5, 'GPL', 900) }],
    });
    await session.load();
    await session.open(source);
    await session.chooseDestination('L1');
    assert.equal(await session.prepare(), true);
    session.confirmRights(true);
    await session.submit();

    assert.equal(session.state.view, 'compose');
    assert.equal(session.state.revisingListing, 'L1');
    assert.deepEqual(session.state.draft, { target: 'L1', license: 'MIT', price: '5.00' });
    assert.deepEqual(session.state.conflicts, ['license']);
    assert.equal(session.state.notice, 'Another release reached this listing first. Review its license and price before submitting this version again.');
    await session.chooseDestination('new');
    assert.equal(session.state.draft.target, 'L1', 'the revised listing cannot be swapped for another');

    // A second overtaking keeps what the user settled and edited since.
    session.resolveTerm('license', 'mine');
    session.updateDraft({ price: '6.00' });
    assert.equal(await session.prepare(), true);
    session.confirmRights(true);
    await session.submit();
    assert.deepEqual(session.state.draft, { target: 'L1', license: 'MIT', price: '6.00' });
    assert.deepEqual(session.state.conflicts, ['license', 'price']);
    const sent = calls.filter((c) => c.command === 'marketplace_submit_release').map((c) => c.args.input.expectedRemoteVersion);
    assert.deepEqual(sent, [3, 4], 'the revision expects the listing version that overtook the first try');
  });

  test('an overtaken request checked from the dashboard reopens its version with the newer listing to settle', async () => {
    const input = { accountId: 'acct-1', localPackageId: 'pkg', localVersion: 2, localDigest: digest, license: 'MIT', remotePackageId: 'L1', expectedRemoteVersion: 3, priceMinor: 500 };
    const saved = { requestKey: 'k'.repeat(64), name: 'Watch deals', input, response: null };
    const cases = [
      ['the same listing version the request expected', 3, 'compose'],
      // Another listing version than the check answered for: prepared again as saved.
      ['a request for another listing version', 2, 'review'],
    ];
    for (const [name, expected, view] of cases) {
      const { session, calls } = scriptedSession({
        marketplace_creator_workspace: { ...workspace, requests: [saved] },
        marketplace_creator_release_context: { localReview: { digest }, publishingLimits: [], exactRequest: { ...saved, input: { ...input, expectedRemoteVersion: expected } } },
        marketplace_check_submission: { state: 'superseded', input, latest: terms('L1', 4, 'Apache', 500) },
        marketplace_prepare_submission: { requestKey: 'k'.repeat(64), reviewDigest: 'r'.repeat(64) },
      });
      await session.load();
      await session.check('k'.repeat(64));
      assert.equal(session.state.view, view, name);
      assert.ok(!session.state.error, name);
      const opened = calls.find((c) => c.command === 'marketplace_creator_release_context');
      assert.deepEqual(opened?.args, { accountId: 'acct-1', packageId: 'pkg', version: 2 }, name);
      if (view !== 'compose') continue;
      // The saved request's terms stand against the listing that overtook it.
      assert.equal(session.state.revisingListing, 'L1', name);
      assert.deepEqual(session.state.draft, { target: 'L1', license: 'MIT', price: '5.00' }, name);
      assert.deepEqual(session.state.conflicts, ['license'], name);
      assert.equal(session.state.frozenInput, null, name);
      assert.match(session.state.notice, /^Another release reached this listing first\./, name);
    }
  });

  test('an overtaken request that does not belong to this version asks for a reopen', async () => {
    const { session } = scriptedSession({
      marketplace_creator_workspace: workspace,
      marketplace_creator_release_context: {
        localReview: { digest },
        publishingLimits: [],
        exactRequest: {
          requestKey: 'k'.repeat(64),
          input: { accountId: 'acct-1', localPackageId: 'pkg', localVersion: 2, localDigest: digest, license: 'MIT', remotePackageId: 'L1', expectedRemoteVersion: 3 },
          response: null,
        },
      },
      marketplace_prepare_submission: { requestKey: 'k'.repeat(64), reviewDigest: 'r'.repeat(64) },
      marketplace_check_submission: {
        state: 'superseded',
        input: { accountId: 'acct-1', localPackageId: 'pkg', localVersion: 2, localDigest: digest, license: 'MIT', remotePackageId: 'L1', expectedRemoteVersion: 3 },
        latest: terms('L2', 4, 'MIT'),
      },
    });
    await session.load();
    await session.open(source);
    assert.equal(session.state.view, 'review', 'a saved request without receipt is prepared at once');
    await session.check('k'.repeat(64));
    assert.equal(session.state.error, 'Reopen the library version to verify its listing and submission.');
    assert.equal(session.state.revisingListing, null);
  });
});
