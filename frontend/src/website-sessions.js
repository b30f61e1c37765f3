// Settings › Websites: the saved website sessions (browser profiles), connecting a new
// one, opening one to sign in, and signing out of one. Sign-ins stay in each session's own
// browser data on this computer; Tovik never sees the passwords.

import { errorText } from './bridge.js';
import { confirmDialog } from './dialogs.js';
import { escapeHtml } from './format.js';
import { showNotice } from './notice.js';
import { registerSettingsSection } from './shell.js';

export function sessionStatusLabel(status) {
  return status === 'cleared' ? 'Needs sign in' : 'Ready';
}

export function sessionUsage(profile) {
  const count = Number(profile.workerCount ?? 0);
  return `${profile.siteName} · used by ${count} ${count === 1 ? 'task' : 'tasks'}`;
}

function rowMarkup(profile) {
  const initial = (String(profile.siteName ?? '').trim()[0] ?? '?').toUpperCase();
  return `<li class="session-row" data-session-id="${escapeHtml(profile.id)}">
    <span class="session-initial" aria-hidden="true">${escapeHtml(initial)}</span>
    <span class="session-text">
      <strong class="session-name">${escapeHtml(profile.name)}</strong>
      <span class="session-usage">${escapeHtml(sessionUsage(profile))}</span>
    </span>
    <span class="session-status" data-status="${escapeHtml(profile.status)}">${escapeHtml(sessionStatusLabel(profile.status))}</span>
    <button type="button" class="btn btn-secondary" data-session-action="open">Open</button>
    <button type="button" class="btn btn-quiet" data-session-action="sign-out">Sign out</button>
  </li>`;
}

const editorMarkup = `<form class="session-editor" data-session-editor hidden>
    <label>Website <input name="siteName" required autocomplete="off"></label>
    <label>Session name <input name="name" required autocomplete="off"></label>
    <label>Sign-in or starting address <input name="startUrl" type="url" required autocomplete="off"></label>
    <div class="session-editor-actions">
      <button type="submit" class="btn btn-primary">Save session</button>
      <button type="button" class="btn btn-quiet" data-session-action="cancel">Cancel</button>
    </div>
  </form>`;

// The selector that finds `control` again after a redraw: the same action of the same
// session, else "Connect a website".
function sameControl(control) {
  const action = control.dataset?.sessionAction;
  const row = control.closest('[data-session-id]')?.dataset.sessionId;
  if (action && row) return `[data-session-id="${CSS.escape(row)}"] [data-session-action="${CSS.escape(action)}"]`;
  return '[data-session-action="connect"]';
}

// Draws the sessions into `container` and keeps them current; one delegated listener.
// `call` (command, args) answers the command's value or rejects with its error;
// `profiles`, when given, is the answer of a read already made.
export async function renderWebsiteSessions(call, container, { profiles: read } = {}) {
  let profiles = Array.isArray(read) ? read : [];

  // Draws the section again. The focus goes to `focus` (a selector) when given, else, when
  // a control of the section had it, to that control drawn again (or "Connect a website"
  // when it is gone), so it never falls back to the start of the page.
  const draw = (focus = null) => {
    const active = document.activeElement;
    const again = focus ?? (active && active !== container && container.contains(active) ? sameControl(active) : null);
    const list = profiles.length
      ? `<ul class="session-list">${profiles.map(rowMarkup).join('')}</ul>`
      : '<p class="session-empty">No websites connected</p>';
    container.innerHTML = `<section class="website-sessions">
      <div class="session-header">
        <button type="button" class="btn btn-primary" data-session-action="connect">Connect a website</button>
      </div>
      ${editorMarkup}
      ${list}
      <p class="session-footnote">Tovik never sees or saves your passwords. Website sign-ins stay on this device.</p>
    </section>`;
    if (again) (container.querySelector(again) ?? container.querySelector('[data-session-action="connect"]'))?.focus();
  };

  const reload = async (focus = null) => {
    try {
      profiles = (await call('list_browser_profiles')) ?? [];
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    }
    draw(focus);
  };

  const open = async (id) => {
    try {
      await call('open_browser_profile', { id });
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    }
    await reload();
  };

  const signOut = async (profile, opener) => {
    const confirmed = await confirmDialog({
      title: `Sign out of “${profile?.name || 'this website'}”?`,
      body: 'This clears cookies and site data for this session. You may need to sign in again when a task uses it.',
      confirmLabel: 'Sign out',
      tone: 'danger',
      opener,
    });
    if (!confirmed) return;
    try {
      await call('clear_browser_profile', { id: profile.id });
      showNotice('Session data cleared.');
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    }
    await reload();
  };

  container.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('[data-session-action]') : null;
    if (!button || !container.contains(button)) return;
    const editor = container.querySelector('[data-session-editor]');
    const id = button.closest('[data-session-id]')?.dataset.sessionId;
    const profile = profiles.find((candidate) => candidate.id === id);
    switch (button.dataset.sessionAction) {
      case 'connect':
        editor.hidden = false;
        editor.querySelector('input')?.focus();
        break;
      case 'cancel':
        editor.reset();
        editor.hidden = true;
        container.querySelector('[data-session-action="connect"]')?.focus();
        break;
      case 'open':
        if (id) open(id);
        break;
      case 'sign-out':
        if (profile) signOut(profile, button);
        break;
      default:
        break;
    }
  });

  container.addEventListener('submit', async (event) => {
    const editor = event.target;
    if (!(editor instanceof HTMLFormElement) || !editor.matches('[data-session-editor]')) return;
    event.preventDefault();
    const fields = new FormData(editor);
    const input = {
      id: null,
      siteName: String(fields.get('siteName') ?? ''),
      name: String(fields.get('name') ?? ''),
      startUrl: String(fields.get('startUrl') ?? ''),
    };
    let saved;
    try {
      saved = await call('save_browser_profile', { input });
    } catch (failure) {
      showNotice(errorText(failure), 'error');
      return;
    }
    // The new session's "Open" button takes the focus: the form that had it is gone.
    await reload(`[data-session-id="${CSS.escape(String(saved?.id ?? ''))}"] [data-session-action="open"]`);
    showNotice('Session saved. Sign in in the browser window.');
    try {
      await call('open_browser_profile', { id: saved.id });
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    }
  });

  if (Array.isArray(read)) draw();
  else await reload();
}

// Registers the Settings section "Websites". `call` (command, args) answers the command's
// value or rejects with its error.
export function registerWebsiteSessions(call) {
  registerSettingsSection('websites', {
    title: 'Websites',
    order: 100,
    load: () => call('list_browser_profiles'),
    summary: (profiles) => `${Array.isArray(profiles) ? profiles.length : 0} connected`,
    mount: (element, read) => renderWebsiteSessions(call, element, { profiles: read ?? [] }),
  });
}
