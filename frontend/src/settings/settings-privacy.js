// The Settings destination "Privacy and advanced": what stays private, the introduction,
// the backups and recovery panel, a diagnostic summary to share, and the developer
// information with the developer-mode switch.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { showNotice } from '../notice.js';
import { preferences } from '../preferences.js';
import { noticeFromAnswer, recoveryNotice, setRecoveryNotice } from '../recovery/recovery-notice.js';
import { mountRecoveryPanels } from '../recovery/recovery-panel.js';
import { navigate, registerSettingsSection } from '../shell.js';

function developerMarkup(info) {
  const on = preferences.developerMode;
  const rows = [
    ['Local database', info?.databasePath ?? ''],
    ['Browser', info?.browserIdentity || 'System webview'],
    ['Scheduler', info?.schedulerStatus ?? ''],
  ];
  return `<section class="privacy-part" aria-labelledby="privacy-developer">
  <h2 class="section-title" id="privacy-developer">Developer information</h2>
  <dl class="facts">${rows.map(([label, value]) => `<dt>${escapeHtml(label)}</dt><dd>${escapeHtml(value)}</dd>`).join('')}</dl>
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-privacy-developer aria-pressed="${on}">${on ? 'Disable developer mode' : 'Enable developer mode'}</button>
    ${on ? '<button type="button" class="btn btn-secondary" data-route="ai-inspector">Open AI Inspector</button>' : ''}
  </div>
</section>`;
}

function privacyMarkup(info) {
  return `<section class="privacy-part" aria-labelledby="privacy-private">
  <h2 class="section-title" id="privacy-private">Private by default</h2>
  <p class="section-note">Your tasks, their history and your website sessions stay on this device. API keys are kept in the system credential store. Only the content an action needs is sent to the service it uses.</p>
  <button type="button" class="btn btn-secondary" data-privacy-introduction>Show introduction again</button>
</section>
<section class="privacy-part" aria-labelledby="privacy-backups">
  <h2 class="section-title" id="privacy-backups">Backups and recovery</h2>
  <div data-privacy-recovery></div>
</section>
<section class="privacy-part" aria-labelledby="privacy-diagnostics">
  <h2 class="section-title" id="privacy-diagnostics">Share a diagnostic summary</h2>
  <button type="button" class="btn btn-secondary" data-privacy-diagnostics>Copy diagnostics</button>
</section>
<div data-privacy-developer-part>${developerMarkup(info)}</div>`;
}

// Registers the section with Settings. `call` (command, args) answers the command's value
// or rejects with its error.
export function registerPrivacySettings(call) {
  // The panel's reads of the recovery notice keep the page's notice in step, so Home no
  // longer shows a notice dismissed here.
  function callKeepingNotice(command, args) {
    return call(command, args).then((answer) => {
      if (command === 'get_recovery_notice') setRecoveryNotice(noticeFromAnswer(answer));
      return answer;
    });
  }

  async function copyDiagnostics(button) {
    button.disabled = true;
    try {
      const summary = await call('get_safe_diagnostics');
      await navigator.clipboard.writeText(JSON.stringify(summary, null, 2));
      showNotice('Diagnostic summary copied.');
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    } finally {
      button.disabled = false;
    }
  }

  async function switchDeveloperMode(element, info) {
    const next = !preferences.developerMode;
    try {
      await call('set_tovik_setting', { key: 'developer_ai_inspector_enabled', value: next });
    } catch (failure) {
      showNotice(errorText(failure), 'error');
      return;
    }
    preferences.developerMode = next;
    const part = element.querySelector('[data-privacy-developer-part]');
    part.innerHTML = developerMarkup(info);
    part.querySelector('[data-privacy-developer]')?.focus();
    showNotice(next ? 'Developer mode enabled.' : 'Developer mode disabled.');
  }

  registerSettingsSection('privacy', {
    title: 'Privacy and advanced',
    order: 500,
    load: () => call('get_tovik_system_info'),
    summary: () => 'Local on this device',
    mount: (element, info) => {
      element.innerHTML = privacyMarkup(info);
      mountRecoveryPanels(callKeepingNotice, element.querySelector('[data-privacy-recovery]'), {
        recoveryNotice: recoveryNotice(),
      });
      element.addEventListener('click', (event) => {
        const target = event.target instanceof Element ? event.target : null;
        if (!target) return;
        if (target.closest('[data-privacy-introduction]')) navigate('create', { forceTutorial: true });
        else if (target.closest('[data-privacy-diagnostics]')) copyDiagnostics(target.closest('[data-privacy-diagnostics]'));
        else if (target.closest('[data-privacy-developer]')) switchDeveloperMode(element, info);
      });
    },
  });
}
