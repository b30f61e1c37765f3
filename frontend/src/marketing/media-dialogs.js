// The three media dialogs of a marketing task: choosing a real product image from the
// task's approved product pages, generating a review-only marketing image, and starting a
// short review-only video. Both generators save the node's spending limits before they
// ask a provider, and the commands check the same limits again before any cost is
// reserved, so the page's own checks only spare the user a refused request.

import { errorText } from '../bridge.js';
import { atFirstFocus, openModal, takeFirstFocus } from '../dialogs.js';
import { focusKey } from '../focus-key.js';
import { escapeHtml } from '../format.js';
import { closeThen } from './dialog-saving.js';
import { imagePrompt, imageQualities, imageSizes, videoRefusal, videoReservation } from './media-model.js';

function dialogElement(id) {
  let dialog = document.getElementById(id);
  if (!dialog) {
    dialog = document.createElement('dialog');
    dialog.id = id;
    dialog.className = 'sheet';
    dialog.setAttribute('aria-labelledby', `${id}-title`);
    document.body.append(dialog);
  }
  return dialog;
}

function freshKey(prefix) {
  return globalThis.crypto?.randomUUID?.() ?? `${prefix}-${Date.now()}-${Math.random().toString(36).slice(2, 12)}`;
}

function sheet(id, eyebrow, title, body, foot) {
  return `<form class="sheet-form" novalidate>
  <div class="sheet-head">
    <p class="eyebrow">${escapeHtml(eyebrow)}</p>
    <h2 class="sheet-title" id="${id}-title">${escapeHtml(title)}</h2>
  </div>
  <div class="sheet-body">${body}<p class="form-error" role="alert" data-media-dialog-error></p></div>
  <div class="sheet-foot">${foot}</div>
</form>`;
}

const closeButton = '<button type="button" class="btn btn-secondary" data-media-dialog-close>Cancel</button>';

// A selector that finds the focused control of a media dialog again after a redraw: by its
// own attributes, within the limit row it belongs to.
function mediaFocusKey(dialog) {
  const active = dialog.contains(document.activeElement) ? document.activeElement : null;
  const own = focusKey(active, /^data-media-/);
  if (!own) return null;
  const row = active.closest('[data-media-limit]');
  return row && row !== active ? `${focusKey(row, /^data-media-limit$/)} ${own}` : own;
}

// Puts `markup` into `host` (the dialog, or a part of it) and keeps the person on the control
// they were on, since a choice made with the keyboard draws the dialog again; one that is gone
// or disabled hands the focus to the dialog's first focus. `arrived` marks the content read
// after the opening: a person who has not moved since then gets its first focus.
function drawKeepingFocus(dialog, host, markup, { arrived = false } = {}) {
  const first = arrived && atFirstFocus(dialog);
  const key = first ? null : mediaFocusKey(dialog);
  host.innerHTML = markup;
  if (first) {
    takeFirstFocus(dialog);
    return;
  }
  if (!key) return;
  const again = dialog.querySelector(key);
  if (again && !again.disabled) again.focus();
  else takeFirstFocus(dialog);
}

function wireClose(dialog) {
  dialog.onclick = (event) => {
    if (event.target instanceof Element && event.target.closest('[data-media-dialog-close]')) dialog.close();
  };
}

// The campaign whose choices a visual follows: the shown one, else the first.
function campaignOf(context) {
  return context.campaign ?? context.workspace?.campaigns?.[0] ?? null;
}

// ---- Spending limits --------------------------------------------------------------------

const limitRows = [
  ['maxRequestCostUsd', 'Per request'],
  ['maxDailyCostUsd', 'Per 24 hours'],
  ['max7DayCostUsd', 'Per 7 days'],
  ['max30DayCostUsd', 'Per 30 days'],
];

// The limits the dialog starts from: the node's saved budget where it names an amount
// (0 is "No limit"), else the defaults given.
function startingLimits(budget, defaults) {
  const limits = {};
  for (const [key] of limitRows) {
    const saved = budget?.[key];
    if (typeof saved === 'number' && saved > 0) limits[key] = { amount: saved, none: false };
    else if (saved === 0) limits[key] = { amount: defaults[key], none: true };
    else limits[key] = { amount: defaults[key], none: false };
  }
  return limits;
}

function limitsMarkup(limits) {
  const rows = limitRows
    .map(
      ([key, label]) => `<div class="media-limit" data-media-limit="${key}">
  <label class="field"><span>${escapeHtml(label)} ($)</span><input class="input" type="number" min="0.01" step="0.01" value="${escapeHtml(limits[key].amount)}" data-media-limit-amount${limits[key].none ? ' disabled' : ''}></label>
  <label class="check"><input type="checkbox" data-media-limit-none${limits[key].none ? ' checked' : ''}> No limit</label>
</div>`,
    )
    .join('');
  return `<fieldset class="field media-limits"><legend>Spending limits</legend>${rows}</fieldset>`;
}

// Keeps the amount of a limit whose "No limit" is ticked, so turning it off brings it back.
function syncLimits(dialog, limits) {
  for (const [key] of limitRows) {
    const row = dialog.querySelector(`[data-media-limit="${key}"]`);
    const amount = row.querySelector('[data-media-limit-amount]');
    const none = row.querySelector('[data-media-limit-none]').checked;
    if (!none && amount.value !== '') limits[key].amount = Number(amount.value);
    limits[key].none = none;
    amount.disabled = none;
  }
}

// The amounts sent: 0 for "No limit".
function sentLimits(limits) {
  return Object.fromEntries(limitRows.map(([key]) => [key, limits[key].none ? 0 : Number(limits[key].amount)]));
}

function saveBudget(call, workerId, planStepId, limits) {
  return call('save_media_node_budget', { input: { workerId, planStepId, ...sentLimits(limits) } });
}

// ---- Choosing a product image -----------------------------------------------------------

// Opens the chooser. `chosen(answer)` follows an import with the step's content input.
export function openSourceImageDialog(context, { opener, chosen }) {
  const id = 'marketing-source-image-dialog';
  const dialog = dialogElement(id);
  const body = '<div data-media-source-list aria-live="polite"><p class="section-note">Looking through approved product pages…</p></div>';
  dialog.innerHTML = sheet(id, 'Images and video', 'Which image should Tovik use?', body, closeButton);
  wireClose(dialog);
  openModal(dialog, opener);
  const list = dialog.querySelector('[data-media-source-list]');
  const error = dialog.querySelector('[data-media-dialog-error]');
  let images = [];

  function draw(answer) {
    images = answer.images ?? [];
    if (images.length) {
      drawKeepingFocus(dialog, list, `<ul class="list media-source-images">${images
        .map(
          (image, index) => `<li class="list-row"><span><strong>${escapeHtml(image.label || 'Product image')}</strong><br><span class="section-note">${escapeHtml(image.sourceLabel || image.pageUrl)}</span></span>
  <button type="button" class="btn btn-secondary" data-media-use-source="${index}"${index === 0 ? ' data-initial-focus' : ''}>Use this</button></li>`,
        )
        .join('')}</ul>`, { arrived: true });
      return;
    }
    const results = answer.sourceResults ?? [];
    const failed = results.filter((result) => result.status === 'failed');
    let line = 'Tovik checked the approved product pages but could not find a readable image.';
    let happened = '';
    if (!answer.sourcesChecked) line = 'Add a product page to this task first, or upload an image from your device.';
    else if (results.length && failed.length === results.length) {
      line = 'Tovik could not read the approved product pages. Nothing was selected.';
      happened = `<details class="disclose"><summary>What happened</summary><ul class="disclose-body">${failed
        .map((result) => `<li>${escapeHtml(result.sourceLabel)}: ${escapeHtml(result.message)}</li>`)
        .join('')}</ul></details>`;
    }
    drawKeepingFocus(
      dialog,
      list,
      `<p><strong>No usable images were found</strong></p><p class="section-note" data-media-source-empty>${escapeHtml(line)}</p>${happened}`,
      { arrived: true },
    );
  }

  context
    .call('list_marketing_source_images', { workerId: context.workerId })
    .then(draw)
    .catch((failure) => {
      list.innerHTML = '<p><strong>Tovik could not read those pages</strong></p>';
      error.textContent = errorText(failure);
    });

  list.addEventListener('click', async (event) => {
    const button = event.target instanceof Element ? event.target.closest('[data-media-use-source]') : null;
    if (!button || button.disabled) return;
    const image = images[Number(button.dataset.mediaUseSource)];
    button.disabled = true;
    error.textContent = '';
    try {
      const answer = await context.call('import_step_media_from_url', {
        input: {
          workerId: context.workerId,
          planStepId: 'marketing-image-source',
          stepType: 'image_generation',
          title: image.label || null,
          pageUrl: image.pageUrl,
          imageUrl: image.imageUrl,
        },
      });
      closeThen(dialog, () => chosen(answer));
    } catch (failure) {
      error.textContent = errorText(failure);
      button.disabled = false;
    }
  });
}

// ---- Generating an image ----------------------------------------------------------------

// The account field of the image and video dialogs: the ready accounts to choose from, or
// the note that there is none. `attribute` names the dialog's fields.
function accountField(accounts, chosen, attribute) {
  const choice = accounts.length
    ? `<select class="input" ${attribute}="account">${accounts
        .map((account) => `<option value="${escapeHtml(account.id)}"${account.id === chosen ? ' selected' : ''}>${escapeHtml(account.displayName ?? account.id)}</option>`)
        .join('')}</select>`
    : '<span class="section-note" data-media-no-account>No ready account for this provider</span>';
  return `<label class="field"><span>Account</span>${choice}</label>`;
}

const imageModels = {
  google: [
    ['gemini-3.1-flash-image', 'Nano Banana 2'],
    ['gemini-3.1-flash-lite-image', 'Nano Banana 2 Lite'],
  ],
  openai: [['gpt-image-2', 'GPT Image 2']],
};
const providerNames = { google: 'Google', openai: 'OpenAI' };
function imageAccounts(accounts, provider) {
  return (accounts ?? []).filter(
    (account) =>
      account.providerId === provider &&
      account.status === 'ready' &&
      account.enabled !== false &&
      (account.capabilities ?? []).includes('image_generation'),
  );
}

// Opens the image dialog, or answers the refusal when the campaign's visuals are off.
// `made(answer, message)` follows a generated image; `occurrenceId` makes the image that
// campaign item's own. The description starts from the campaign's visual direction and
// `context.imageStepInstructions`, the task's campaign image step's own.
export function openImageDialog(context, { opener, made, occurrenceId = null, planStepId = 'marketing-image' }) {
  const campaign = campaignOf(context);
  if (campaign?.visualPolicy?.mode === 'none') return 'Visuals are turned off for this campaign. Change the campaign choices first.';
  const id = 'marketing-image-dialog';
  const dialog = dialogElement(id);
  dialog.innerHTML = sheet(id, 'Images and video', 'What should the image show?', '<p class="section-note" aria-busy="true">Reading your accounts…</p>', closeButton);
  wireClose(dialog);
  openModal(dialog, opener);

  const reference = context.media?.source?.artifact ?? null;
  const view = {
    requestKey: freshKey('image'),
    title: 'Campaign image',
    quality: 'medium',
    size: '1536x1024',
    prompt: imagePrompt({
      referenced: Boolean(reference),
      instructions: [campaign?.visualPolicy?.instructions?.trim(), context.imageStepInstructions],
      allowText: Boolean(campaign?.visualPolicy?.allowOnImageText),
    }),
    accounts: [],
    provider: null,
    account: null,
    model: null,
    limits: null,
    busy: false,
  };

  function providerChanged() {
    view.account = imageAccounts(view.accounts, view.provider)[0]?.id ?? null;
    view.model = imageModels[view.provider]?.[0]?.[0] ?? null;
    qualityFallback();
  }

  function qualityFallback() {
    view.quality = imageQualities(view.model, view.size, view.quality, Boolean(reference)).quality;
  }

  function draw({ arrived = false } = {}) {
    const providers = ['google', 'openai'].filter((provider) => imageAccounts(view.accounts, provider).length);
    const accounts = imageAccounts(view.accounts, view.provider);
    const qualities = imageQualities(view.model, view.size, view.quality, Boolean(reference))
      .choices.map(
        ({ value, label, hint }) =>
          `<label class="check"><input type="radio" name="media-image-quality" value="${value}" data-media-image="quality"${value === view.quality ? ' checked' : ''}> ${escapeHtml(label)} <span class="section-note">${escapeHtml(hint)}</span></label>`,
      )
      .join('');
    const sizes = imageSizes
      .map(([value, label, shown]) => `<option value="${value}"${value === view.size ? ' selected' : ''}>${escapeHtml(label)} ${escapeHtml(shown)}</option>`)
      .join('');
    const body = `
  ${reference ? `<p class="section-note">Tovik will keep ${escapeHtml(reference.title || 'your product image')} as it is and build the scene around it.</p>` : ''}
  <label class="field"><span>Title</span><input class="input" maxlength="200" value="${escapeHtml(view.title)}" data-media-image="title"></label>
  <label class="field"><span>Description</span><textarea class="input" rows="7" maxlength="4000" data-media-image="prompt">${escapeHtml(view.prompt)}</textarea></label>
  <label class="field"><span>Provider</span><select class="input" data-media-image="provider">${providers
    .map((provider) => `<option value="${provider}"${provider === view.provider ? ' selected' : ''}>${providerNames[provider]}</option>`)
    .join('')}</select></label>
  ${accountField(accounts, view.account, 'data-media-image')}
  <label class="field"><span>Model</span><select class="input" data-media-image="model">${(imageModels[view.provider] ?? [])
    .map(([value, label]) => `<option value="${value}"${value === view.model ? ' selected' : ''}>${escapeHtml(label)}</option>`)
    .join('')}</select></label>
  <label class="field"><span>Size</span><select class="input" data-media-image="size">${sizes}</select></label>
  <fieldset class="field" data-media-image-qualities><legend>Quality</legend>${qualities}</fieldset>
  ${limitsMarkup(view.limits)}`;
    drawKeepingFocus(
      dialog,
      dialog,
      sheet(
        id,
        'Images and video',
        'What should the image show?',
        body,
        `${closeButton}<button type="submit" class="btn btn-primary" data-media-generate-image${view.busy ? ' disabled' : ''}>Generate image</button>`,
      ),
      { arrived },
    );
  }

  function readFields() {
    const field = (name) => dialog.querySelector(`[data-media-image="${name}"]`);
    view.title = field('title')?.value ?? view.title;
    view.prompt = field('prompt')?.value ?? view.prompt;
    view.account = field('account')?.value ?? view.account;
    syncLimits(dialog, view.limits);
  }

  dialog.onchange = (event) => {
    const name = event.target.dataset?.mediaImage;
    readFields();
    if (name === 'provider') {
      view.provider = event.target.value;
      providerChanged();
    } else if (name === 'model') {
      view.model = event.target.value;
      qualityFallback();
    } else if (name === 'size') {
      view.size = event.target.value;
    } else if (name === 'quality') {
      view.quality = event.target.value;
    } else if (!event.target.matches('[data-media-limit-none]')) {
      return;
    }
    if (name) draw();
  };

  dialog.onsubmit = async (event) => {
    event.preventDefault();
    if (view.busy) return;
    readFields();
    const error = dialog.querySelector('[data-media-dialog-error]');
    error.textContent = '';
    view.busy = true;
    dialog.querySelector('[data-media-generate-image]').disabled = true;
    try {
      await saveBudget(context.call, context.workerId, planStepId, view.limits);
      const limits = sentLimits(view.limits);
      const answer = await context.call('generate_step_image', {
        input: {
          workerId: context.workerId,
          planStepId,
          stepType: 'image_generation',
          title: view.title.trim() || 'Marketing visual',
          prompt: view.prompt,
          providerId: view.provider,
          modelId: view.model,
          credentialReference: view.account,
          referenceArtifactId: reference?.id ?? null,
          size: view.size,
          quality: view.quality,
          maxCostUsd: limits.maxRequestCostUsd,
          maxDailyCostUsd: limits.maxDailyCostUsd,
          max7DayCostUsd: limits.max7DayCostUsd,
          max30DayCostUsd: limits.max30DayCostUsd,
          requestKey: view.requestKey,
          campaignOccurrenceId: occurrenceId,
          allowOnImageText: Boolean(campaign?.visualPolicy?.allowOnImageText),
        },
      });
      const message = occurrenceId ? 'This Campaign item now has its own image ready for review.' : 'Image ready for your review.';
      closeThen(dialog, () => made(answer, message));
    } catch (failure) {
      error.textContent = errorText(failure);
    } finally {
      view.busy = false;
      const button = dialog.querySelector('[data-media-generate-image]');
      if (button) button.disabled = false;
    }
  };

  Promise.all([
    context.call('list_ai_provider_configurations', {}),
    context.call('get_media_node_budget', { input: { workerId: context.workerId, planStepId } }),
  ])
    .then(([accounts, budget]) => {
      view.accounts = Array.isArray(accounts) ? accounts : [];
      view.provider = imageAccounts(view.accounts, 'google').length ? 'google' : 'openai';
      providerChanged();
      view.limits = startingLimits(budget, {
        maxRequestCostUsd: view.provider === 'google' ? 0.15 : 0.3,
        maxDailyCostUsd: 10,
        max7DayCostUsd: 50,
        max30DayCostUsd: 100,
      });
      draw({ arrived: true });
    })
    .catch((failure) => {
      dialog.querySelector('[data-media-dialog-error]').textContent = errorText(failure);
    });
  return null;
}

// ---- Starting a video -------------------------------------------------------------------

const videoLengths = [
  [4, '4 seconds'],
  [6, '6 seconds'],
  [8, '8 seconds', 'Longest supported clip'],
];
const videoShapes = [
  ['9:16', 'Portrait'],
  ['16:9', 'Landscape'],
];
const videoResolutions = [
  ['720p', '720p', 'Recommended'],
  ['1080p', '1080p'],
];

const referencedVideoPrompt =
  'Create a polished, restrained product video from the supplied image. Use the image as the exact opening frame. Preserve the product, packaging, logo, proportions, colors, and identifying details. Add only subtle camera movement and natural environmental motion. Do not add or alter text, labels, prices, offers, people, accessories, or product features. No dialogue, voiceover, music, captions, or on-screen copy; use only quiet natural room tone if audio is present.';
const freshVideoPrompt =
  'Create a polished short marketing video that follows the approved brand direction. Keep it focused and visually coherent. Do not invent logos, prices, offers, statistics, products, or factual claims. Do not render captions or on-screen copy unless the user explicitly requests it.';

function videoModelOf(foundation) {
  return (foundation?.videoModels ?? []).find((model) => model.providerId === 'google' && model.available && model.default) ?? null;
}

function videoAccounts(accounts) {
  return (accounts ?? []).filter(
    (account) =>
      account.providerId === 'google' &&
      account.status === 'ready' &&
      account.enabled !== false &&
      (account.capabilities ?? []).includes('video_generation'),
  );
}

// Opens the video dialog. `started(job)` follows an accepted start with its job.
export function openVideoDialog(context, { opener, started }) {
  const id = 'marketing-video-dialog';
  const dialog = dialogElement(id);
  dialog.innerHTML = sheet(id, 'Images and video', 'How should this image move?', '<p class="section-note" aria-busy="true">Reading video pricing…</p>', closeButton);
  wireClose(dialog);
  openModal(dialog, opener);

  const media = context.media ?? {};
  const reference = media.source?.artifact ?? media.image?.artifact ?? null;
  const view = {
    requestKey: freshKey('video'),
    title: 'Short marketing video',
    prompt: reference ? referencedVideoPrompt : freshVideoPrompt,
    seconds: 4,
    shape: '9:16',
    resolution: '720p',
    accounts: [],
    account: null,
    model: null,
    limits: null,
    reviewed: false,
    busy: false,
  };
  const job = () => context.media?.job ?? null;

  function draw({ arrived = false } = {}) {
    const show = (body, foot) => drawKeepingFocus(dialog, dialog, sheet(id, 'Images and video', 'How should this image move?', body, foot), { arrived });
    const accounts = videoAccounts(view.accounts);
    if (!view.model) {
      show('<p data-media-video-unavailable>The video generation model is unavailable. You can upload a video instead.</p>', closeButton);
      return;
    }
    const reservation = videoReservation(view.model, view.resolution, view.seconds);
    const pricing = reservation
      ? `Tovik reserves $${reservation.total.toFixed(2)} for this request, including $${reservation.input.toFixed(2)} for input. Google bills actual token usage.`
      : 'Pricing is unavailable for this clip.';
    const radios = (name, list, chosen) =>
      list
        .map(
          ([value, label, hint]) =>
            `<label class="check"><input type="radio" name="media-video-${name}" value="${value}" data-media-video="${name}"${String(value) === String(chosen) ? ' checked' : ''}> ${escapeHtml(label)}${hint ? ` <span class="section-note">${escapeHtml(hint)}</span>` : ''}</label>`,
        )
        .join('');
    const unconfirmed = job()?.status === 'submission_unknown';
    const running = ['queued', 'running'].includes(job()?.status);
    const body = `
  <label class="field"><span>Title</span><input class="input" maxlength="200" value="${escapeHtml(view.title)}" data-media-video="title"></label>
  <label class="field"><span>Direction</span><textarea class="input" rows="7" maxlength="4000" data-media-video="prompt">${escapeHtml(view.prompt)}</textarea></label>
  ${accountField(accounts, view.account, 'data-media-video')}
  <fieldset class="field"><legend>Length</legend>${radios('seconds', videoLengths, view.seconds)}</fieldset>
  <fieldset class="field"><legend>Shape</legend>${radios('shape', videoShapes, view.shape)}</fieldset>
  <fieldset class="field"><legend>Resolution</legend>${radios('resolution', videoResolutions, view.resolution)}</fieldset>
  <p class="section-note" data-media-video-pricing>${escapeHtml(pricing)}</p>
  ${limitsMarkup(view.limits)}
  ${unconfirmed ? `<label class="check"><input type="checkbox" data-media-video="reviewed"${view.reviewed ? ' checked' : ''}> I checked the previous request in Google AI Studio and want to start a new billable video.</label>` : ''}`;
    show(
      body,
      `${closeButton}<button type="submit" class="btn btn-primary" data-media-generate-video${running || view.busy ? ' disabled' : ''}>${running ? 'Video requested' : 'Generate video'}</button>`,
    );
  }

  function readFields() {
    const field = (name) => dialog.querySelector(`[data-media-video="${name}"]`);
    if (!field('title')) return;
    view.title = field('title').value;
    view.prompt = field('prompt').value;
    view.account = field('account')?.value ?? view.account;
    view.reviewed = field('reviewed')?.checked ?? view.reviewed;
    syncLimits(dialog, view.limits);
  }

  function refusal() {
    return videoRefusal({
      accounts: videoAccounts(view.accounts).length,
      jobStatus: job()?.status,
      reviewed: view.reviewed,
      reservation: videoReservation(view.model, view.resolution, view.seconds),
      limit: view.limits.maxRequestCostUsd,
    });
  }

  dialog.onchange = (event) => {
    const name = event.target.dataset?.mediaVideo;
    readFields();
    if (name === 'seconds') view.seconds = Number(event.target.value);
    else if (name === 'shape') view.shape = event.target.value;
    else if (name === 'resolution') view.resolution = event.target.value;
    else return;
    draw();
  };

  dialog.onsubmit = async (event) => {
    event.preventDefault();
    if (view.busy || !view.model) return;
    readFields();
    const error = dialog.querySelector('[data-media-dialog-error]');
    const refused = refusal();
    error.textContent = refused ?? '';
    if (refused) return;
    view.busy = true;
    dialog.querySelector('[data-media-generate-video]').disabled = true;
    try {
      await saveBudget(context.call, context.workerId, 'marketing-video', view.limits);
      const limits = sentLimits(view.limits);
      const previous = job();
      const answer = await context.call('start_step_video_generation', {
        input: {
          workerId: context.workerId,
          planStepId: 'marketing-video',
          stepType: 'video_generation',
          title: view.title.trim() || 'Short marketing video',
          prompt: view.prompt,
          providerId: 'google',
          modelId: view.model.modelId,
          credentialReference: view.account,
          referenceArtifactId: reference?.id ?? null,
          aspectRatio: view.shape,
          resolution: view.resolution,
          durationSeconds: view.seconds,
          maxCostUsd: limits.maxRequestCostUsd,
          maxDailyCostUsd: limits.maxDailyCostUsd,
          max7DayCostUsd: limits.max7DayCostUsd,
          max30DayCostUsd: limits.max30DayCostUsd,
          requestKey: view.requestKey,
          reviewedUncertainJobId: previous?.status === 'submission_unknown' && view.reviewed ? previous.id : null,
        },
      });
      // An unconfirmed submission may have reached Google; the next attempt is a new request.
      if (answer?.status === 'submission_unknown') view.requestKey = freshKey('video');
      view.reviewed = false;
      started(answer);
      draw();
    } catch (failure) {
      error.textContent = errorText(failure);
    } finally {
      view.busy = false;
      const button = dialog.querySelector('[data-media-generate-video]');
      if (button && !['queued', 'running'].includes(job()?.status)) button.disabled = false;
    }
  };

  Promise.all([
    context.call('get_media_node_budget', { input: { workerId: context.workerId, planStepId: 'marketing-video' } }),
    context.call('get_creative_connector_foundation', {}),
    context.call('list_ai_provider_configurations', {}),
  ])
    .then(([budget, foundation, accounts]) => {
      view.model = videoModelOf(foundation);
      view.accounts = Array.isArray(accounts) ? accounts : [];
      view.account = videoAccounts(view.accounts)[0]?.id ?? null;
      view.limits = startingLimits(budget, { maxRequestCostUsd: 0.75, maxDailyCostUsd: 10, max7DayCostUsd: 50, max30DayCostUsd: 100 });
      draw({ arrived: true });
    })
    .catch((failure) => {
      dialog.querySelector('[data-media-dialog-error]').textContent = errorText(failure);
    });
}
