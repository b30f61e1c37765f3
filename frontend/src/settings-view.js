// Settings (route `settings`): the frame of its sections. Each area adds its section
// (backups, website sessions, AI accounts, the inspector switch, ...) with
// registerSettingsSection; the frame reads them all in parallel when Settings opens.

import { call, errorText } from './bridge.js';
import { escapeHtml } from './format.js';
import { noticeFromAnswer } from './recovery-notice.js';
import { registerRoute, settingsSectionList, state, viewFrame } from './shell.js';

async function loadSettings() {
  const sections = settingsSectionList();
  const [notice, ...reads] = await Promise.all([
    // The recovery notice is read again whenever Settings opens, so a notice written by
    // a later start is not missed.
    call('get_recovery_notice'),
    ...sections.map((section) =>
      (section.load ? section.load() : Promise.resolve(null)).then(
        (data) => ({ data }),
        (failure) => ({ failure: errorText(failure) }),
      ),
    ),
  ]);
  return { recoveryNotice: noticeFromAnswer(notice), sections: sections.map((section, i) => ({ section, ...reads[i] })) };
}

function sectionMarkup({ section, data, failure }) {
  const body =
    failure !== undefined
      ? `<p class="section-note" role="alert">${escapeHtml(failure)}</p>`
      : section.render(data);
  return `<section class="settings-section" data-settings-section="${escapeHtml(section.id)}" aria-labelledby="settings-${escapeHtml(section.id)}">
  <h2 class="section-title" id="settings-${escapeHtml(section.id)}">${escapeHtml(section.title)}</h2>
  <div class="settings-section-body">${body}</div>
</section>`;
}

// Hands each section that draws for itself its element, once the sections are in place.
// A panel whose drawing fails shows the failure in its place; the others stay.
function mountSections(data) {
  for (const { section, data: sectionData, failure } of data.sections) {
    if (!section.mount || failure !== undefined) continue;
    const body = document.querySelector(`[data-settings-section="${CSS.escape(section.id)}"] .settings-section-body`);
    if (!body) continue;
    Promise.resolve()
      .then(() => section.mount(body, sectionData))
      .catch((failure) => {
        body.innerHTML = `<p class="section-note" role="alert">${escapeHtml(errorText(failure))}</p>`;
      });
  }
}

registerRoute('settings', {
  load: loadSettings,
  render: (data) => {
    state.recoveryNotice = data.recoveryNotice;
    return viewFrame('settings', `<header class="page-head"><h1 class="page-title">Settings</h1></header>
${data.sections.map(sectionMarkup).join('\n')}`);
  },
  afterRender: mountSections,
});
