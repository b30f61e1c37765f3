// Settings (route `settings`): a landing page of destinations, each with a one-line
// summary, and one sub-page per destination with "← Settings". Each area adds its
// destination with registerSettingsSection; the landing reads every section's data for
// the summaries, a sub-page only its own.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { noticeFromAnswer, setRecoveryNotice } from '../recovery/recovery-notice.js';
import { registerStoredRedraw } from '../runs/list-refresh.js';
import { navigate, onControl, redraw, registerRoute, setSettingsSummary, settingsSectionList, state, viewFrame } from '../shell.js';

function readSection(section) {
  return (section.load ? Promise.resolve().then(() => section.load()) : Promise.resolve(null)).then(
    (data) => ({ data }),
    (failure) => ({ failure: errorText(failure) }),
  );
}

function summaryOf({ section, data, failure }) {
  if (failure !== undefined) return failure;
  try {
    return section.summary ? section.summary(data) : '';
  } catch {
    return '';
  }
}

function landing(data) {
  const rows = data.sections
    .map(
      (entry) => `<li class="list-row settings-destination">
  <button type="button" class="settings-open" data-settings-open="${escapeHtml(entry.section.id)}" aria-describedby="settings-summary-${escapeHtml(entry.section.id)}">
    <span class="settings-destination-title">${escapeHtml(entry.section.title)}</span>
    <span class="section-note" id="settings-summary-${escapeHtml(entry.section.id)}">${escapeHtml(summaryOf(entry))}</span>
  </button>
</li>`,
    )
    .join('');
  return `<header class="page-head"><div>
  <h1 class="page-title">Settings</h1>
  <p class="page-lede">Choose what you want to manage.</p>
</div></header>
<ul class="list settings-destinations">${rows}</ul>`;
}

function subPage({ section, data, failure }) {
  const body =
    failure !== undefined
      ? `<p class="section-note" role="alert">${escapeHtml(failure)}</p>`
      : section.render(data);
  return `<header class="page-head"><div>
  <button type="button" class="btn btn-quiet" id="settings-back" data-settings-open="">← Settings</button>
  <h1 class="page-title" id="settings-${escapeHtml(section.id)}">${escapeHtml(section.title)}</h1>
</div></header>
<section class="settings-section" data-settings-section="${escapeHtml(section.id)}" aria-labelledby="settings-${escapeHtml(section.id)}">
  <div class="settings-section-body">${body}</div>
</section>`;
}

// Hands the open section its element once it is in place, when it draws for itself. A
// panel whose drawing fails shows the failure in its place.
function mountSection(data) {
  const entry = data.open ? data.sections[0] : null;
  if (!entry || !entry.section.mount || entry.failure !== undefined) return;
  const body = document.querySelector(`[data-settings-section="${CSS.escape(entry.section.id)}"] .settings-section-body`);
  if (!body) return;
  Promise.resolve()
    .then(() => entry.section.mount(body, entry.data))
    .catch((failure) => {
      body.innerHTML = `<p class="section-note" role="alert">${escapeHtml(errorText(failure))}</p>`;
    });
}

// The AI accounts section reads the saved provider configurations.
setSettingsSummary('ai', (accounts) => {
  const saved = Array.isArray(accounts) ? accounts : [];
  const ready = saved.filter((account) => account.status === 'ready' && account.enabled !== false).length;
  if (ready > 0) return `${ready} ready`;
  return saved.length > 0 ? `${saved.length} saved · none ready` : 'No API accounts';
});

// Registers Settings with the shell. `call` (command, args) answers the command's value or
// rejects with its error.
export function registerSettingsView(call) {
  // The section whose sub-page is shown, or null on the landing, and what Settings drew.
  let openSection = null;
  let shown = null;

  async function loadSettings(options) {
    const all = settingsSectionList();
    const open = all.find((section) => section.id === options.section) ?? null;
    const shown = open ? [open] : all;
    const [notice, ...reads] = await Promise.all([
      // The recovery notice is read again whenever Settings opens, so a notice written by
      // a later start is not missed.
      call('get_recovery_notice'),
      ...shown.map(readSection),
    ]);
    return {
      recoveryNotice: noticeFromAnswer(notice),
      open,
      sections: shown.map((section, i) => ({ section, ...reads[i] })),
    };
  }

  registerRoute('settings', {
    load: loadSettings,
    render: (data) => {
      shown = data;
      setRecoveryNotice(data.recoveryNotice);
      openSection = data.open?.id ?? null;
      return viewFrame('settings', data.open ? subPage(data.sections[0]) : landing(data));
    },
    afterRender: mountSection,
  });

  // A record another process saved or removed (an AI connection, a browser session) is
  // listed, and summed up on the landing, without a navigation.
  registerStoredRedraw('settings', {
    shown: () => shown,
    read: () => loadSettings(state.routeOptions),
    listed: (data) => ({
      notice: data.recoveryNotice,
      sections: data.sections.map(({ section, data: read, failure }) => ({ id: section.id, read, failure })),
    }),
    draw: redraw,
  });

  // A destination opens its sub-page with the focus on "← Settings"; "← Settings" goes back
  // to the landing with the focus on the destination it came from.
  onControl('data-settings-open', (control) => {
    const id = control.dataset.settingsOpen;
    if (id) {
      navigate('settings', { section: id, focusTarget: 'settings-back' });
      return;
    }
    const from = openSection;
    navigate('settings').then(() => {
      if (from) document.querySelector(`[data-settings-open="${CSS.escape(from)}"]`)?.focus();
    });
  });
}
