// What the media dialogs work out without drawing: the quality choices a model offers and
// the one kept when the model changes, a video's reservation and the page's own refusal
// before a video is requested, and the words an image description ends with.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { imagePrompt, imageQualities, videoRefusal, videoReservation } from '../../frontend/src/marketing/media-model.js';

test('each model offers its own qualities; a quality it lacks falls back to Balanced', () => {
  const cases = [
    ['gemini-3.1-flash-image', '1536x1024', 'high', false, ['Quick draft up to about $0.050', 'Balanced up to about $0.072', 'Highest detail up to about $0.106'], 'high'],
    ['gemini-3.1-flash-lite-image', '1536x1024', 'high', false, ['Quick draft up to about $0.039', 'Balanced up to about $0.039'], 'medium'],
    ['gpt-image-2', '1024x1024', 'low', true, ['Quick draft up to about $0.026', 'Balanced up to about $0.073', 'Highest detail up to about $0.231'], 'low'],
    ['gpt-image-2', '1024x1536', 'medium', false, ['Quick draft up to about $0.010', 'Balanced up to about $0.046', 'Highest detail up to about $0.170'], 'medium'],
  ];
  for (const [model, size, chosen, referenced, hints, kept] of cases) {
    const { choices, quality } = imageQualities(model, size, chosen, referenced);
    assert.deepEqual(choices.map((c) => `${c.label} ${c.hint}`), hints, model);
    assert.equal(quality, kept, model);
  }
});

test('a video is refused by the page only for what the page can see', () => {
  const model = { outputMilliUsdPerSecond: { '720p': 90, '1080p': 130 }, inputReservationMilliUsd: 40 };
  assert.deepEqual(videoReservation(model, '720p', 8), { total: 0.76, input: 0.04 });
  assert.equal(videoReservation(model, '4k', 4), null);
  const ready = { accounts: 1, jobStatus: null, reviewed: false, reservation: videoReservation(model, '720p', 8) };
  const cases = [
    [{ ...ready, limit: { amount: 0.75, none: false } }, 'This clip requires a $0.76 reservation. Choose a shorter clip, lower the resolution, or change the $0.75 request limit.'],
    [{ ...ready, limit: { amount: 0.75, none: true } }, null],
    [{ ...ready, limit: { amount: 0.76, none: false } }, null],
    [{ ...ready, accounts: 0, limit: { amount: 1, none: false } }, 'Connect a Google Gemini API account in Settings before generating. Your task and video instructions are already safe to keep.'],
    [{ ...ready, jobStatus: 'submission_unknown', limit: { amount: 1, none: false } }, 'Review the previous request before starting another video.'],
    [{ ...ready, jobStatus: 'submission_unknown', reviewed: true, limit: { amount: 1, none: false } }, null],
    [{ ...ready, reservation: null, limit: { amount: 1, none: false } }, 'Refresh this task to load video pricing.'],
  ];
  for (const [situation, expected] of cases) assert.equal(videoRefusal(situation), expected, JSON.stringify(situation));
});

test('an image description ends with the rule on words inside the image', () => {
  const cases = [
    [{ referenced: true, instructions: [], allowText: false }, 'Do not render any words or typography inside the image.'],
    [{ referenced: true, instructions: ['Snow'], allowText: true }, 'On-image text is allowed only when it is explicitly written in the visual direction.'],
    [{ referenced: false, instructions: [], allowText: true }, 'On-image text is allowed only when it is explicitly written in the visual instructions.'],
  ];
  for (const [given, ending] of cases) assert.ok(imagePrompt(given).endsWith(ending), JSON.stringify(given));
  const directed = imagePrompt({ referenced: false, instructions: ['Warm morning light', '', 'Snow on the trail'], allowText: false });
  assert.match(directed, /\n\nVisual direction: Warm morning light\. Snow on the trail\n\n/);
  assert.match(imagePrompt({ referenced: false, instructions: [], allowText: false }), /Create a clean, compelling composition appropriate for the brand\./);
});
