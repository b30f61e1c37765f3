// The campaign strategy dialog ("Brand and campaign"): the brand, its audience and
// positioning, and the campaign's direction in one form, saved as the marketing profile
// and then as the campaign's copy, visual and call-to-action choices. The compact choices
// of the Campaigns tab save through the same policy call.

import { marketingCampaignName } from '../campaigns/campaign-words.js';
import { openModal } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { dialogSave } from './dialog-saving.js';
import { formatList } from './marketing-model.js';

export const copyModes = [
  ['prepare', 'Have Tovik prepare it'],
  ['use_own', 'Use my own'],
  ['none', 'No written copy'],
];

export const visualModes = [
  ['reference_preferred', 'Start with a real image'],
  ['user_supplied', 'Use my upload'],
  ['fresh_generation', 'Create from scratch'],
  ['none', 'No visual'],
];

const ctaModes = [
  ['suggest', 'Let Tovik choose'],
  ['none', 'No call to action'],
  ['learn_more', 'Learn more'],
  ['shop_now', 'Shop now'],
  ['sign_up', 'Sign up'],
  ['book_now', 'Book now'],
  ['contact', 'Contact us'],
  ['custom', 'Custom'],
];

// The call to action a campaign shows in its overview.
export function ctaLabel(campaign) {
  const mode = campaign?.ctaMode;
  if (mode === 'custom' || mode === 'fixed') return campaign.ctaText || 'Custom call to action';
  const found = ctaModes.find(([id]) => id === mode && id !== 'suggest');
  return found ? found[1] : 'Tovik chooses for each post';
}

export function selectOptions(options, chosen) {
  return options
    .map(([value, label]) => `<option value="${escapeHtml(value)}"${value === chosen ? ' selected' : ''}>${escapeHtml(label)}</option>`)
    .join('');
}

function listEditor(name, items, placeholder) {
  const chips = (items ?? [])
    .map((item) => `<li class="chip" data-list-item="${escapeHtml(item)}">${escapeHtml(item)} <button type="button" class="btn btn-quiet" aria-label="Remove ${escapeHtml(item)}" data-list-remove>×</button></li>`)
    .join('');
  return `<div class="marketing-list-editor" data-list-editor="${name}">
  <ul class="chips" data-list-items>${chips}</ul>
  <div class="marketing-list-add"><input type="text" class="input" maxlength="200" placeholder="${escapeHtml(placeholder)}" aria-label="${escapeHtml(placeholder)}" data-list-input><button type="button" class="btn btn-secondary" data-list-add>Add</button></div>
</div>`;
}

function listValues(dialog, name) {
  return [...dialog.querySelectorAll(`[data-list-editor="${name}"] [data-list-item]`)].map((item) => item.dataset.listItem);
}

function textField(label, key, value, limit, { area = false, optional = false, first = false } = {}) {
  const caption = `${label}${optional ? ' (optional)' : ''}`;
  const focus = first ? ' data-initial-focus' : '';
  const control = area
    ? `<textarea class="input" rows="3" maxlength="${limit}" data-strategy-field="${key}"${focus}>${escapeHtml(value ?? '')}</textarea>`
    : `<input type="text" class="input" maxlength="${limit}" value="${escapeHtml(value ?? '')}" data-strategy-field="${key}"${focus}>`;
  return `<label class="field"><span>${escapeHtml(caption)}</span>${control}</label>`;
}

// Opens the dialog for `campaign` of the task's `workspace`. `scheduleWording` is the
// task's schedule in words; `save(profileInput, policyInput)` sends both commands;
// `changeSchedule()` opens the task editor; `done(message)` follows a save.
export function openCampaignStrategy({ workspace, campaign, formats, scheduleWording, opener, save, changeSchedule, done }) {
  const dialog = document.getElementById('campaign-strategy-dialog');
  if (!campaign) {
    dialog.innerHTML = `<div class="sheet-form"><div class="sheet-head"><h2 class="sheet-title" id="campaign-strategy-title">Brand and campaign</h2></div>
<div class="sheet-body"><p role="alert">Finish campaign setup first.</p></div>
<div class="sheet-foot"><button type="button" class="btn btn-secondary" data-strategy-close>Close</button></div></div>`;
    dialog.onclick = (event) => event.target.closest?.('[data-strategy-close]') && dialog.close();
    openModal(dialog, opener);
    return;
  }
  const profile = workspace.profile ?? {};
  const brand = profile.brandContext ?? {};
  const chosenFormats = new Set(profile.formats ?? []);
  const copyMode = campaign.copyPolicy?.mode ?? 'prepare';
  const visualMode = campaign.visualPolicy?.mode ?? 'reference_preferred';
  const ctaMode = campaign.ctaMode ?? 'suggest';
  const formatToggles = formatList(formats)
    .map((format) => `<label class="check"><input type="checkbox" value="${escapeHtml(format.id)}"${chosenFormats.has(format.id) ? ' checked' : ''} data-strategy-format> ${escapeHtml(format.label)}</label>`)
    .join('');
  dialog.innerHTML = `<form class="sheet-form" novalidate data-strategy-form>
  <div class="sheet-head">
    <p class="eyebrow">Marketing setup</p>
    <h2 class="sheet-title" id="campaign-strategy-title">Brand and campaign</h2>
    <p class="section-note" data-strategy-intro>${escapeHtml(marketingCampaignName(campaign, profile))} · ${escapeHtml(scheduleWording)}. Nothing publishes without approval.</p>
  </div>
  <div class="sheet-body">
    <details class="disclose" open><summary>Brand</summary><div class="disclose-body">
      ${textField('Brand or product name', 'brandName', brand.brandName, 120, { first: true })}
      ${textField('Brand website', 'website', brand.website, 500, { optional: true })}
      ${textField('What does the brand offer?', 'description', brand.description, 4000, { area: true })}
      <div class="field"><span>Brand voice</span>${listEditor('voiceTraits', brand.voiceTraits, 'Add a trait, such as warm or expert')}</div>
      ${textField('Voice guidance', 'voiceGuidance', brand.voiceGuidance, 4000, { area: true, optional: true })}
    </div></details>
    <details class="disclose"><summary>Audience and positioning</summary><div class="disclose-body">
      ${textField('Who is this for?', 'audience', profile.audience, 500)}
      ${textField('Where does it fit in the market?', 'marketFit', brand.marketFit, 4000, { area: true })}
      <div class="field"><span>Competitors and alternatives</span>${listEditor('competitors', brand.competitors, 'Add a competitor or alternative')}</div>
      <div class="field"><span>What makes it different</span>${listEditor('differentiators', brand.differentiators, 'Add what sets it apart')}</div>
    </div></details>
    <details class="disclose"><summary>Campaign direction</summary><div class="disclose-body">
      ${textField('Campaign name', 'campaignName', campaign.name, 120)}
      ${textField('What should this campaign accomplish?', 'goal', profile.goal, 500)}
      <fieldset class="marketing-toggles"><legend>What should Tovik prepare?</legend>${formatToggles}</fieldset>
      <label class="field"><span>Written copy</span><select class="input" data-strategy-field="copyMode">${selectOptions(copyModes, copyMode)}</select></label>
      <label class="field"><span>Visual</span><select class="input" data-strategy-field="visualMode">${selectOptions(visualModes, visualMode)}</select></label>
      ${textField('Visual direction', 'visualInstructions', campaign.visualPolicy?.instructions, 4000, { area: true, optional: true })}
      <label class="check"><input type="checkbox"${campaign.visualPolicy?.allowOnImageText ? ' checked' : ''} data-strategy-on-image> Allow words inside images</label>
      <p class="section-note">Off by default. Post copy remains separate.</p>
      <label class="field"><span>Call to action</span><select class="input" data-strategy-field="ctaMode">${selectOptions(ctaModes, ctaMode)}</select></label>
      <label class="field" data-strategy-custom-cta${ctaMode === 'custom' ? '' : ' hidden'}><span>Custom call to action</span><input type="text" class="input" maxlength="200" value="${escapeHtml(campaign.ctaText ?? '')}" data-strategy-field="ctaText"></label>
      <div class="field"><span>Content boundaries</span>${listEditor('contentBoundaries', brand.contentBoundaries, 'Add a claim, topic, or phrase to avoid')}</div>
    </div></details>
    <details class="disclose"><summary>Timing and approval</summary><div class="disclose-body">
      <p>${escapeHtml(scheduleWording)} <button type="button" class="btn btn-quiet" data-strategy-schedule>Change</button></p>
      <p><strong>Always ask before publishing</strong></p>
      <p class="section-note">Tovik may prepare drafts and visuals, but an approved version and destination are required before scheduling.</p>
    </div></details>
    <p class="form-error" role="alert" data-strategy-error></p>
  </div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-strategy-close>Cancel</button>
    <button type="submit" class="btn btn-primary" data-strategy-save>Save</button>
  </div>
</form>`;
  const value = (key) => dialog.querySelector(`[data-strategy-field="${key}"]`).value.trim();
  const error = dialog.querySelector('[data-strategy-error]');

  function addListItem(editor) {
    const input = editor.querySelector('[data-list-input]');
    const item = input.value.trim();
    if (!item) return;
    if (!listValues(dialog, editor.dataset.listEditor).includes(item)) {
      editor.querySelector('[data-list-items]').insertAdjacentHTML(
        'beforeend',
        `<li class="chip" data-list-item="${escapeHtml(item)}">${escapeHtml(item)} <button type="button" class="btn btn-quiet" aria-label="Remove ${escapeHtml(item)}" data-list-remove>×</button></li>`,
      );
    }
    input.value = '';
    input.focus();
  }

  dialog.onclick = (event) => {
    const control = event.target instanceof Element ? event.target.closest('button') : null;
    if (!control) return;
    if (control.matches('[data-strategy-close]')) dialog.close();
    if (control.matches('[data-strategy-schedule]')) {
      dialog.close();
      changeSchedule?.();
    }
    if (control.matches('[data-list-add]')) addListItem(control.closest('[data-list-editor]'));
    if (control.matches('[data-list-remove]')) {
      const editor = control.closest('[data-list-editor]');
      control.closest('[data-list-item]').remove();
      editor.querySelector('[data-list-input]').focus();
    }
  };
  dialog.onkeydown = (event) => {
    // Enter in a list's field adds the item instead of saving the whole form.
    if (event.key === 'Enter' && event.target instanceof Element && event.target.matches('[data-list-input]')) {
      event.preventDefault();
      addListItem(event.target.closest('[data-list-editor]'));
    }
  };
  dialog.onchange = (event) => {
    if (event.target instanceof Element && event.target.matches('[data-strategy-field="ctaMode"]')) {
      dialog.querySelector('[data-strategy-custom-cta]').hidden = event.target.value !== 'custom';
    }
  };
  const saving = dialogSave(dialog, dialog.querySelector('[data-strategy-save]'), error);
  dialog.onsubmit = (event) => {
    event.preventDefault();
    error.textContent = '';
    const formatsChosen = [...dialog.querySelectorAll('[data-strategy-format]:checked')].map((input) => input.value);
    const copy = value('copyMode');
    const cta = value('ctaMode');
    if (!value('goal') || !value('audience')) return void (error.textContent = 'Add a campaign goal and audience.');
    if (!formatsChosen.length && copy !== 'none') return void (error.textContent = 'Choose at least one kind of content to prepare.');
    if (cta === 'custom' && !value('ctaText')) return void (error.textContent = 'Add the custom call to action.');
    const profileInput = {
      workerId: workspace.workerId,
      goal: value('goal'),
      audience: value('audience'),
      formats: formatsChosen,
      cadence: profile.cadence ?? {},
      approvalPolicy: 'always_ask',
      brandContext: {
        ...brand,
        brandName: value('brandName'),
        website: value('website'),
        description: value('description'),
        voiceTraits: listValues(dialog, 'voiceTraits'),
        voiceGuidance: value('voiceGuidance'),
        marketFit: value('marketFit'),
        competitors: listValues(dialog, 'competitors'),
        differentiators: listValues(dialog, 'differentiators'),
        contentBoundaries: listValues(dialog, 'contentBoundaries'),
      },
    };
    const policyInput = {
      campaignId: campaign.id,
      copyMode: copy,
      visualMode: value('visualMode'),
      allowOnImageText: dialog.querySelector('[data-strategy-on-image]').checked,
      ctaMode: cta,
    };
    if (value('visualInstructions')) policyInput.visualInstructions = value('visualInstructions');
    if (value('campaignName')) policyInput.campaignName = value('campaignName');
    if (cta === 'custom') policyInput.ctaText = value('ctaText');
    saving(
      () => save(profileInput, policyInput),
      () => done?.('Campaign foundation saved. Every marketing step can now use the same approved context.'),
    );
  };
  openModal(dialog, opener);
}
