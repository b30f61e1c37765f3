// Settings › Marketplace account: what the account session knows (the native side keeps
// the session itself in the system credential store) and its actions: sign in through
// the browser, cancel a sign-in, check the connection, sign out on this device.

import { escapeHtml } from '../format.js';
import { registerSettingsSection } from '../shell.js';
import { marketplaceAccountSession } from './marketplace-account.js';

function heading(state) {
  const { status, busy, error } = state;
  const phase = busy === 'signing_in' ? 'signing_in' : status.phase;
  if (error && !status.configured && phase === 'error') {
    return ['Marketplace connection unavailable', 'Tovik could not load the marketplace connection. Try again; if this continues, check for an app update.'];
  }
  const notConnected = 'Sign in through your browser. Tovik keeps your marketplace session in the system credential store.';
  if (phase === 'signing_in') return ['Finish signing in', 'Continue in your default browser. Return here when sign-in is complete.'];
  if (phase === 'signed_in') return ['Your marketplace account', 'Use your account to discover shared tasks and manage your creator releases.'];
  if (phase === 'expired') return ['Sign in again', 'Your session has expired. Sign out, then reconnect to continue.'];
  if (phase === 'unavailable') return ['Marketplace accounts are coming', 'This build supports tasks and a private library on this device. Hosted accounts will appear when the marketplace is available.'];
  if (phase === 'loading') return ['Checking your account…', notConnected];
  return ['Connect to the marketplace', notConnected];
}

function actions(state) {
  const { status, busy, error } = state;
  const disabled = busy ? ' disabled' : '';
  if (error && !status.configured) return `<button type="button" class="btn btn-secondary" data-account="load"${disabled}>Try again</button>`;
  if (busy === 'signing_in' || status.phase === 'signing_in') {
    return `<button type="button" class="btn btn-secondary" data-account="cancel"${busy === 'cancelling' ? ' disabled' : ''}>${busy === 'cancelling' ? 'Cancelling…' : 'Cancel sign-in'}</button>`;
  }
  if (!status.configured) return '';
  const buttons = [];
  if (status.account || status.phase === 'error') {
    buttons.push(`<button type="button" class="btn btn-secondary" data-account="signOut"${disabled}>${busy === 'signing_out' ? 'Signing out…' : 'Sign out on this device'}</button>`);
  } else {
    buttons.push(`<button type="button" class="btn btn-primary" data-account="signIn"${disabled}>Sign in with your browser</button>`);
  }
  if (status.account) buttons.push(`<button type="button" class="btn btn-secondary" data-account="refresh"${disabled}>${busy === 'refreshing' ? 'Checking…' : 'Check connection'}</button>`);
  return buttons.join('');
}

export function renderAccountPanel(state) {
  const [title, description] = heading(state);
  const account = state.status.account;
  const busyNote = state.busy === 'signing_in' ? 'Waiting for your browser…' : state.busy && state.busy !== 'loading' ? 'Updating your account…' : '';
  return `<div class="marketplace-account" data-account-phase="${escapeHtml(state.status.phase)}">
  <h2 class="section-title">${escapeHtml(title)}</h2>
  <p class="section-note">${escapeHtml(description)}</p>
  ${account ? `<p><strong>${escapeHtml(account.displayName || 'Your account')}</strong> · ${account.creatorPolicyAccepted ? 'Creator policy accepted' : 'Creator setup not completed'}</p>` : ''}
  ${busyNote ? `<p role="status">${busyNote}</p>` : ''}
  ${state.error ? `<p class="form-error" role="alert">${escapeHtml(state.error)}</p>` : ''}
  <div class="section-actions">${actions(state)}</div>
  <h3 class="subsection-title">Your accounts have different jobs</h3>
  <p class="section-note">Your marketplace account manages shared tasks. Website sign-ins stay with their browser profiles, and AI connections stay with their providers.</p>
  <p class="section-note">Signing out here removes the marketplace session from this device. It does not sign you out of your browser’s identity-provider session or remove installed tasks.</p>
</div>`;
}

export function registerMarketplaceAccountSettings(call) {
  registerSettingsSection('marketplace', {
    title: 'Marketplace account',
    order: 250,
    load: () => call('marketplace_account_status', {}),
    summary: (status) => (status?.configured ? (status.account ? status.account.displayName || 'Your account' : 'Not connected') : 'Not available in this build'),
    mount(body) {
      const session = marketplaceAccountSession(call, (state) => {
        const focused = document.activeElement?.dataset?.account;
        body.innerHTML = renderAccountPanel(state);
        if (focused) (body.querySelector(`[data-account="${focused}"]`) ?? body.querySelector('button:not([disabled])'))?.focus();
      });
      body.addEventListener('click', (event) => {
        const button = event.target instanceof Element ? event.target.closest('[data-account]') : null;
        if (button && !button.disabled) session[button.dataset.account]();
      });
      body.innerHTML = renderAccountPanel(session.state);
      return session.load();
    },
  });
}
