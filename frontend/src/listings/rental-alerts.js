// Rental alerts the user reviewed on Zillow or Craigslist: the dialog that adds one
// (`rental-alert-dialog`), the rule that keeps one alert per listing and at most 100 per
// task, and the panel on the Task tab of a task whose provided items carry rental input.

import { rentalFacts, reviewedRental } from './apartment-hunter.js';
import { errorText } from '../bridge.js';
import { openModal } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { showNotice } from '../notice.js';
import { navigate, registerTaskPanel } from '../shell.js';

const mostAlerts = 100;

// The task's alerts with `input` checked and added, or replacing the alert of the same
// listing; answers the new list and the notice that says which happened.
export function addRentalAlert(alerts, input) {
  const alert = reviewedRental(input);
  const list = Array.isArray(alerts) ? [...alerts] : [];
  const index = list.findIndex((existing) => existing?.url === alert.url);
  if (index >= 0) {
    list[index] = alert;
    return { alerts: list, notice: 'Rental alert updated.' };
  }
  if (list.length >= mostAlerts) throw new Error('Use up to 100 rental alerts per task.');
  list.push(alert);
  return { alerts: list, notice: 'Rental alert added.' };
}

function dialogElement() {
  let dialog = document.getElementById('rental-alert-dialog');
  if (dialog) return dialog;
  dialog = document.createElement('dialog');
  dialog.id = 'rental-alert-dialog';
  dialog.className = 'sheet';
  dialog.setAttribute('aria-labelledby', 'rental-alert-title');
  document.body.append(dialog);
  return dialog;
}

let pendingSave = null;

function field(name, label, attributes) {
  return `<label class="field"><span class="field-label">${escapeHtml(label)}</span>
    <input class="input" name="${name}" data-rental-alert-field="${name}" ${attributes}></label>`;
}

// Opens the dialog; `save(input)` keeps the checked alert and may throw, and its failure
// stays in the dialog.
export function openRentalAlertDialog(save, opener) {
  pendingSave = save;
  const dialog = dialogElement();
  dialog.innerHTML = `<form class="sheet-form" data-rental-alert-form>
  <div class="sheet-head"><h2 class="sheet-title" id="rental-alert-title">Add a rental alert</h2></div>
  <div class="sheet-body">
    ${field('searchUrl', 'Rental search URL', 'type="url" required data-initial-focus')}
    ${field('url', 'Listing URL', 'type="url" required')}
    ${field('address', 'Address', 'type="text" maxlength="240" required')}
    ${field('rent', 'Monthly rent (US dollars)', 'type="text" inputmode="decimal" required')}
    ${field('bedrooms', 'Bedrooms', 'type="number" min="0" max="99" step="1" required')}
    <label class="check"><input type="checkbox" name="confirmed" data-rental-alert-field="confirmed">
      I checked that this home is offered for rent at this monthly price.</label>
    <p class="form-error" role="alert" data-rental-alert-error hidden></p>
  </div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-rental-alert-cancel>Cancel</button>
    <button type="submit" class="btn btn-primary" data-rental-alert-save>Save rental alert</button>
  </div></form>`;
  openModal(dialog, opener);
}

async function submitAlert(form) {
  const dialog = dialogElement();
  const value = (name) => form.querySelector(`[data-rental-alert-field="${name}"]`);
  const input = {
    searchUrl: value('searchUrl').value,
    url: value('url').value,
    address: value('address').value,
    rent: value('rent').value,
    bedrooms: value('bedrooms').value,
    confirmed: value('confirmed').checked,
  };
  const button = dialog.querySelector('[data-rental-alert-save]');
  const error = dialog.querySelector('[data-rental-alert-error]');
  button.disabled = true;
  try {
    const notice = await pendingSave(input);
    dialog.close();
    showNotice(notice);
  } catch (failure) {
    error.textContent = errorText(failure);
    error.hidden = false;
  }
  button.disabled = false;
}

document.addEventListener('submit', (event) => {
  if (!(event.target instanceof Element) || !event.target.matches('[data-rental-alert-form]')) return;
  event.preventDefault();
  submitAlert(event.target);
});
document.addEventListener('click', (event) => {
  if (event.target instanceof Element && event.target.closest('[data-rental-alert-cancel]')) dialogElement().close();
});

function parsed(text) {
  try {
    const value = JSON.parse(text ?? '');
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

// The provided-items step of a task that takes rental alerts, or null.
export function rentalAlertStep(detail) {
  return (detail?.steps ?? []).find((step) => step.stepType === 'create_items' && parsed(step.configJson)?.rentalAlertInput === true) ?? null;
}

function alertRow(alert) {
  return `<li class="list-row" data-rental-alert="${escapeHtml(alert.url ?? '')}">
  <span class="update-title">${escapeHtml(alert.title ?? alert.address ?? '')}</span>
  <span class="update-summary">${escapeHtml([alert.source, ...rentalFacts(alert)].filter(Boolean).join(' · '))}</span>
</li>`;
}

// The reviewed alerts as a list, or the sentence that there are none yet.
export function rentalAlertList(alerts) {
  return alerts.length === 0 ? '<p class="section-note">No reviewed rental alerts yet.</p>' : `<ul class="list">${alerts.map(alertRow).join('')}</ul>`;
}

// Registers the rental alerts panel of the Task tab and its "Add a rental alert". `call`
// (command, args) answers the command's value or rejects with its error.
export function registerRentalAlerts(call) {
  // Saves the task with `change` applied to its alerts, as long as the task is still the one
  // the page shows.
  async function saveAlerts(workerId, shownRevision, change) {
    const detail = await call('get_worker', { id: workerId });
    const step = rentalAlertStep(detail);
    if (!step || detail.worker.updatedAt !== shownRevision) throw new Error('Reopen the saved task before editing its rental alerts.');
    const config = parsed(step.configJson);
    const { alerts, notice } = change(Array.isArray(config.items) ? config.items : []);
    const worker = detail.worker;
    await call('save_worker', {
      input: {
        id: worker.id,
        name: worker.name,
        purpose: worker.purpose,
        description: worker.description ?? null,
        status: worker.status,
        scheduleType: worker.scheduleType,
        scheduleConfig: worker.scheduleConfig,
        browserProfileId: worker.browserProfileId ?? null,
        steps: detail.steps.map((each) => ({
          id: each.id,
          stepType: each.stepType,
          label: each.label,
          configJson: each === step ? JSON.stringify({ ...config, items: alerts }) : each.configJson,
          isEnabled: each.isEnabled,
        })),
      },
    });
    navigate('worker', { id: worker.id, tab: 'task' });
    return notice;
  }

  registerTaskPanel('task', {
    id: 'rental-alerts',
    order: 760,
    render: (detail) => {
      const step = rentalAlertStep(detail);
      if (!step) return '';
      const items = parsed(step.configJson)?.items;
      const alerts = Array.isArray(items) ? items : [];
      return `<section class="panel rental-alerts" data-rental-alerts="${escapeHtml(detail.worker.id)}" data-revision="${escapeHtml(detail.worker.updatedAt)}">
  <h2 class="section-title">Rental alerts</h2>
  ${rentalAlertList(alerts)}
  <button type="button" class="btn btn-secondary" data-add-rental-alert>Add a rental alert</button>
</section>`;
    },
  });

  document.addEventListener('click', (event) => {
    const control = event.target instanceof Element ? event.target.closest('[data-add-rental-alert]') : null;
    const panel = control?.closest('[data-rental-alerts]');
    if (!panel) return;
    const workerId = panel.dataset.rentalAlerts;
    const revision = Number(panel.dataset.revision);
    openRentalAlertDialog((input) => {
      // The alert is checked before anything is read or saved.
      reviewedRental(input);
      return saveAlerts(workerId, revision, (alerts) => addRentalAlert(alerts, input));
    }, control);
  });
}
