// What the marketing page reads from a workspace without drawing it: the retried request
// after a failure, the Compare line between versions, the refusal of a campaign's copy
// mode, the recommended formats, the fact a recovery passage suggests and a draft's limit.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  compareVersions,
  copyRefusal,
  draftTextProblem,
  nextAction,
  recommendedFormats,
  retryInput,
  suggestedFact,
} from '../../frontend/src/marketing/marketing-model.js';

test('a failed attempt is retried as it was asked, else by its stage', () => {
  const cases = [
    [{ request: { draftId: 'd1', revisionInstruction: 'Shorter', format: 'x_post' } }, { kind: 'draft', format: 'x_post', draftId: 'd1', revisionInstruction: 'Shorter' }],
    [{ request: { draftId: 'd1' } }, { error: 'Open the draft and describe the revision again.' }],
    [{ request: { revisionInstruction: 'Shorter' } }, { error: 'Open the draft and describe the revision again.' }],
    [{ request: { kind: 'plan' }, stage: 'brand_brief' }, { kind: 'plan', format: undefined }],
    [{ request: {}, stage: 'brand_brief' }, { kind: 'brief' }],
    [{ request: null, stage: 'content_plan' }, { kind: 'plan' }],
    [{ stage: 'something_else' }, { kind: 'draft' }],
  ];
  for (const [lastExecution, expected] of cases) {
    assert.deepEqual(retryInput({ lastExecution }), expected, JSON.stringify(lastExecution));
  }
});

test('Compare names what differs from the version showing now', () => {
  const now = { id: 'v2', content: { plan_title: 'Winter', ideas: [1, 2], strategy: 'Warm' } };
  const cases = [
    [now, 'This is the version showing now.'],
    [{ id: 'v1', content: { plan_title: 'Winter', ideas: [1, 2], strategy: 'Warm' } }, 'Identical to the version showing now.'],
    [{ id: 'v1', content: { plan_title: 'Autumn', ideas: [1], strategy: 'Warm' } }, 'Changed: plan title, ideas.'],
    [{ id: 'v1', content: { plan_title: 'Winter', ideas: [1, 2], strategy: 'Warm', call_to_action: 'Shop' } }, 'Changed: call to action.'],
  ];
  for (const [version, expected] of cases) assert.equal(compareVersions(version, now), expected);
  const text = { id: 't2', content: 'Warm boots.' };
  assert.equal(compareVersions({ id: 't1', content: 'Warm boots.' }, text), 'The same text as the version showing now.');
  assert.equal(compareVersions({ id: 't1', content: 'Cold boots.' }, text), 'Different text from the version showing now.');
});

test("the active campaign's copy mode can refuse a written draft", () => {
  const campaign = (mode, status = 'active') => ({ status, copyPolicy: { mode } });
  assert.equal(copyRefusal({ campaigns: [campaign('prepare')] }), null);
  assert.equal(copyRefusal({ campaigns: [] }), null);
  assert.equal(copyRefusal({ campaigns: [campaign('none')] }), 'Written copy is turned off for this campaign. Change the campaign choices first.');
  assert.equal(
    copyRefusal({ campaigns: [campaign('none', 'draft'), campaign('use_own')] }),
    'This campaign is set to use your own copy. Choose “Use your own text” instead.',
  );
});

test('recommended formats put the task first, then the recent picks, five at most and only known ones', () => {
  const formats = ['instagram_post', 'linkedin_post', 'x_post', 'newsletter', 'email', 'seo_title', 'blog_article'].map((id) => ({ id, label: id, maxCharacters: 100 }));
  assert.deepEqual(recommendedFormats(formats, [], []), ['instagram_post', 'linkedin_post', 'x_post', 'newsletter']);
  assert.deepEqual(recommendedFormats(formats, ['email', 'gone_format'], ['seo_title', 'email', 'blog_article', 'x_post', 'newsletter']), [
    'email',
    'seo_title',
    'blog_article',
    'x_post',
    'instagram_post',
  ]);
});

test('a recovery passage suggests the clause after "that" only when it is an instruction', () => {
  const cases = [
    ['Confirm that the boots are waterproof', 'The boots are waterproof'],
    ['Please mention that we ship in two days.', 'We ship in two days.'],
    ['The oldest boot maker in Europe.', 'The oldest boot maker in Europe.'],
    ['We promise that every boot is handmade.', 'We promise that every boot is handmade.'],
  ];
  for (const [passage, expected] of cases) assert.equal(suggestedFact(passage), expected);
});

test('a draft holds its limit counted in characters, not in UTF-16 units', () => {
  const format = { id: 'x_post', label: 'X post', maxCharacters: 3 };
  assert.equal(draftTextProblem('😀😀😀', format), null);
  assert.equal(draftTextProblem('😀😀😀😀', format), 'This draft is 4 characters. The X post format allows up to 3');
  assert.equal(draftTextProblem('   ', format), 'A draft needs some text.');
});

test('after the brand guidance and content ideas, the task’s image and a campaign run waiting for review come first', () => {
  const approved = [
    { id: 'brief', artifactType: 'brand_brief', status: 'approved' },
    { id: 'plan', artifactType: 'content_plan', status: 'approved' },
  ];
  const workspace = (more = {}) => ({ sources: [{ id: 's', sourceType: 'website', currentVersionId: 'v1' }], artifacts: approved, ...more });
  const waitingRun = { campaigns: [{ id: 'c', occurrences: [{ id: 'o1', status: 'completed', runNumber: 1 }, { id: 'o2', status: 'waiting_for_approval', runNumber: 2 }] }] };
  const failed = { lastExecution: { status: 'failed', startedAt: 5, error: 'The provider stopped.' } };
  const cases = [
    ['an image to review', workspace(), { id: 'img', status: 'review_required' },
      ['Review image', 'review-image', 'img', 'Your image is ready to review', 'See the image, then approve it or request a change.']],
    ['an image whose change was asked', workspace(waitingRun), { id: 'img', status: 'changes_requested' },
      ['Update image', 'update-image', 'img', 'Your image needs a change', 'Replace it or make another version.']],
    ['a campaign run waiting, before a failed attempt', workspace({ ...waitingRun, ...failed }), { id: 'img', status: 'approved' },
      ['Review Campaign run 2', 'review-run', 'o2', 'Campaign run 2 needs your review', 'Open the exact Run to review its copy and visual separately.']],
    ['a run known by its sequence number', workspace({ campaigns: [{ occurrences: [{ id: 'o3', status: 'waiting_for_approval', sequenceNumber: 7 }] }] }), null,
      ['Review Campaign run 7', 'review-run', 'o3', 'Campaign run 7 needs your review', 'Open the exact Run to review its copy and visual separately.']],
    ['nothing waiting: the failed attempt', workspace(failed), null,
      ['Try again', 'retry', undefined, 'The last attempt stopped', 'The provider stopped.']],
  ];
  for (const [name, held, image, expected] of cases) {
    const next = nextAction(held, { image });
    assert.deepEqual([next.label, next.action, next.target, next.status, next.hint], expected, name);
  }
  // Brand guidance still waiting comes before an image.
  const unapproved = { ...workspace(), artifacts: [{ id: 'brief', artifactType: 'brand_brief', status: 'review_required' }] };
  assert.equal(nextAction(unapproved, { image: { id: 'img', status: 'review_required' } }).label, 'Review brand guidance');
});
