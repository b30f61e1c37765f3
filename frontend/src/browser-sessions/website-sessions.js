// Settings › Websites: the saved website sessions (browser profiles), connecting a new
// one, opening one to sign in, and signing out of one. Sign-ins stay in each session's own
// browser data on this computer; Tovik never sees the passwords.

import { errorText } from '../bridge.js';
import { confirmDialog, openModal, sheetDialog } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { showNotice } from '../notice.js';
import { registerSettingsSection } from '../shell.js';

// A session reads "Ready" until someone signs out of it; opening it again, from here, from
// its task or in a run's browser, makes it ready again.
function isConnectedSession(profile) {
  return profile?.status !== 'cleared';
}

// A session a task's live run uses says so, with the task's name: signing out of it would
// sign that run out mid-way.
export function sessionStatusLabel(status, inUseBy = null) {
  if (inUseBy) return `In use by “${inUseBy}”`;
  return isConnectedSession({ status }) ? 'Ready' : 'Needs sign in';
}

// The sentence that refuses to sign out of a session in use, as the program says it.
function inUseSentence(task) {
  return `The task “${task}” is using this website session now. Sign out once its run has ended.`;
}

// The websites the sub-page lists as ready: the landing's count of connected websites.
export function connectedCount(profiles) {
  return (Array.isArray(profiles) ? profiles : []).filter(isConnectedSession).length;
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
    <span class="session-status" data-status="${profile.inUseBy ? 'in-use' : escapeHtml(profile.status)}">${escapeHtml(sessionStatusLabel(profile.status, profile.inUseBy))}</span>
    <button type="button" class="btn btn-secondary" data-session-action="open">Open</button>
    <button type="button" class="btn btn-quiet" data-session-action="sign-out">Sign out</button>
  </li>`;
}

const editorMarkup = `<form class="sheet-form" data-session-editor>
  <div class="sheet-head"><h2 class="sheet-title" id="session-editor-title">Add a sign-in session</h2></div>
  <div class="sheet-body">
    <label class="field"><span class="field-label">Website</span>
      <input class="input" name="siteName" required autocomplete="off" data-initial-focus></label>
    <label class="field"><span class="field-label">Session name</span>
      <input class="input" name="name" required autocomplete="off"></label>
    <label class="field"><span class="field-label">Sign-in or starting address</span>
      <input class="input" name="startUrl" type="url" required autocomplete="off"></label>
    <p class="form-error" role="alert" data-session-editor-error hidden></p>
  </div>
  <div class="sheet-foot">
    <button type="button" class="btn btn-secondary" data-session-editor-cancel>Cancel</button>
    <button type="submit" class="btn btn-primary" data-session-editor-save>Save session</button>
  </div>
</form>`;

// Opens `session-editor` from `opener`. `save(input)` saves the session and may throw; its
// failure stays in the dialog with the values entered.
function openSessionEditor(opener, save) {
  const dialog = sheetDialog('session-editor', 'session-editor-title');
  dialog.innerHTML = editorMarkup;
  const form = dialog.querySelector('form');
  const error = dialog.querySelector('[data-session-editor-error]');
  const button = dialog.querySelector('[data-session-editor-save]');
  dialog.onclick = (event) => {
    if (event.target instanceof Element && event.target.closest('[data-session-editor-cancel]')) dialog.close();
  };
  dialog.onsubmit = async (event) => {
    event.preventDefault();
    if (button.disabled) return;
    const fields = new FormData(form);
    button.disabled = true;
    error.hidden = true;
    try {
      await save({
        id: null,
        siteName: String(fields.get('siteName') ?? ''),
        name: String(fields.get('name') ?? ''),
        startUrl: String(fields.get('startUrl') ?? ''),
      });
    } catch (failure) {
      error.textContent = errorText(failure);
      error.hidden = false;
      button.disabled = false;
    }
  };
  openModal(dialog, opener);
}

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
    // A session in use is not signed out of: the person is told why, and by which task.
    if (profile.inUseBy) {
      showNotice(inUseSentence(profile.inUseBy), 'error');
      return;
    }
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
    const id = button.closest('[data-session-id]')?.dataset.sessionId;
    const profile = profiles.find((candidate) => candidate.id === id);
    switch (button.dataset.sessionAction) {
      case 'connect':
        openSessionEditor(button, connect);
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

  // Saves a new session from the editor, lists it and opens its browser window to sign in.
  const connect = async (input) => {
    const saved = await call('save_browser_profile', { input });
    sheetDialog('session-editor', 'session-editor-title').close();
    // The new session's "Open" button takes the focus: the list that held the opener is drawn again.
    await reload(`[data-session-id="${CSS.escape(String(saved?.id ?? ''))}"] [data-session-action="open"]`);
    showNotice('Session saved. Sign in in the browser window.');
    try {
      await call('open_browser_profile', { id: saved.id });
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    }
  };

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
    summary: (profiles) => `${connectedCount(profiles)} connected`,
    mount: (element, read) => renderWebsiteSessions(call, element, { profiles: read ?? [] }),
  });
}
