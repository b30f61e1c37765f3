// Settings → "AI accounts": the user's API accounts with the AI providers, their
// connection tests, key replacement and removal, and the dialog `ai-provider-editor`.
// Keys are typed once and sent to the system, which keeps them in the system credential
// store; the page never shows or keeps one.

import { errorText } from '../bridge.js';
import { confirmDialog, openModal } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { accountUsageMarkup, limitsInput, syncLimitField } from './account-usage.js';
import { showNotice } from '../notice.js';
import { registerSettingsSection } from '../shell.js';

export const providerOptions = [
  {
    id: 'openai',
    name: 'OpenAI',
    keyLabel: 'OpenAI API key',
    saveCommand: 'save_openai_provider_configuration',
    summary: 'Use an OpenAI API project for compatible writing, reasoning and media steps.',
    credits:
      'A ChatGPT subscription does not pay for API calls. Add prepaid credits to the OpenAI API project that owns this key, or claim any API credits your plan includes in the project’s billing settings.',
    guide: 'https://platform.openai.com/docs/quickstart',
  },
  {
    id: 'google',
    name: 'Google Gemini',
    keyLabel: 'Gemini API key',
    saveCommand: 'save_google_provider_configuration',
    summary: 'Use a Gemini API project for image and video steps.',
    credits:
      'A Google One or Gemini app subscription does not pay for API calls. Turn on billing, or apply any promotional credits, in the Google Cloud project that owns this key.',
    guide: 'https://ai.google.dev/gemini-api/docs/api-key',
  },
  {
    id: 'anthropic',
    name: 'Claude',
    keyLabel: 'Claude workspace API key',
    saveCommand: 'save_claude_provider_configuration',
    summary:
      'Use a workspace-scoped key from Claude Console for writing, analysis and workflow drafts with Claude Sonnet 5.5.',
    credits:
      'A Claude subscription does not pay for API calls. Buy credits, or claim any API credits your plan includes, in the Claude Console organisation that owns this workspace.',
    guide: 'https://docs.anthropic.com/en/api/getting-started',
  },
];

const defaultNames = new Set(['', 'OpenAI', 'Google Gemini', 'Claude']);

const statusLabels = {
  ready: 'Ready',
  testing: 'Testing',
  invalid_credentials: 'Invalid credentials',
  unavailable: 'Unavailable',
  not_configured: 'Saved, not tested',
  removal_pending: 'Removal pending',
};

export function accountStatusLabel(status) {
  return statusLabels[status] ?? 'Not configured';
}

function option(kind) {
  return providerOptions.find((candidate) => candidate.id === kind) ?? providerOptions[0];
}

// One account's row; `checking` while its connection check runs, with the account's
// spending from `usage` (`summary`, whether its limits section is open or saving).
function rowMarkup(account, checking, usage = {}) {
  const kind = option(account.providerId);
  const pending = account.status === 'removal_pending';
  const state = checking ? 'Testing…' : !account.enabled && !pending ? 'Disabled' : accountStatusLabel(account.status);
  const needsHelp = ['invalid_credentials', 'unavailable'].includes(account.status) && account.lastErrorHelp;
  const help = pending
    ? 'Unlock the system credential store, then retry to finish deleting the key.'
    : needsHelp
      ? account.lastErrorHelp
      : '';
  const id = escapeHtml(account.id);
  const actions = pending
    ? `<button type="button" class="btn btn-secondary" data-ai-remove="${id}">Retry removal</button>`
    : `<button type="button" class="btn btn-secondary" data-ai-test="${id}"${checking || !account.enabled ? ' disabled' : ''}>${checking ? 'Testing…' : 'Test'}</button>` +
      `<button type="button" class="btn btn-secondary" data-ai-replace="${id}">Replace key</button>` +
      `<details class="options-menu" data-ai-menu="${id}"><summary class="btn btn-secondary" aria-label="Connection options">•••</summary>` +
      '<div class="menu-list" role="menu">' +
      `<button type="button" role="menuitem" data-ai-enable="${id}" data-enabled="${account.enabled ? 'false' : 'true'}">${account.enabled ? 'Disable' : 'Enable'}</button>` +
      `<button type="button" role="menuitem" class="danger" data-ai-remove="${id}">Remove</button>` +
      '</div></details>';
  return (
    `<li class="ai-account" data-ai-account="${id}">` +
    `<span class="ai-account-initial" aria-hidden="true">${escapeHtml(kind.name.slice(0, 1))}</span>` +
    `<span class="ai-account-name">${escapeHtml(account.displayName)}</span>` +
    `<span class="ai-account-kind">${escapeHtml(kind.name)} API account</span>` +
    `<span class="ai-account-status" data-status="${escapeHtml(account.status)}">${escapeHtml(state)}</span>` +
    (help ? `<p class="ai-account-help">${escapeHtml(help)}</p>` : '') +
    `<span class="ai-account-actions">${actions}</span>` +
    (pending ? '' : accountUsageMarkup(usage.summary, usage)) +
    '</li>'
  );
}

// The sentence for an account that is not ready: its own help, else a general one.
export function accountHelp(account) {
  return account?.lastErrorHelp || 'The connection needs attention.';
}

function editorDialog() {
  let dialog = document.getElementById('ai-provider-editor');
  if (dialog) return dialog;
  dialog = document.createElement('dialog');
  dialog.id = 'ai-provider-editor';
  dialog.className = 'sheet';
  dialog.setAttribute('aria-labelledby', 'ai-provider-editor-title');
  dialog.innerHTML =
    '<form class="ai-provider-form" method="dialog">' +
    '<div class="sheet-head"><h2 class="sheet-title" id="ai-provider-editor-title">Connect an AI provider</h2></div>' +
    '<div class="sheet-body">' +
    '<label>Provider <select class="input" name="kind">' +
    providerOptions.map((o) => `<option value="${o.id}">${escapeHtml(o.name)}</option>`).join('') +
    '</select></label>' +
    '<p class="ai-provider-summary"></p>' +
    '<div class="ai-provider-credits"><h3 class="field-label">Using subscription credits</h3><p class="section-note" data-ai-provider-credits></p>' +
    '<button type="button" class="btn btn-link" data-ai-provider-guide>Open provider guide ↗</button></div>' +
    '<label>Name <input class="input" name="displayName" maxlength="80" autocomplete="off"></label>' +
    '<label><span class="ai-key-label">API key</span> <input class="input" name="apiKey" type="password" autocomplete="off" data-initial-focus></label>' +
    '<p class="ai-provider-error" role="alert" hidden></p>' +
    '</div>' +
    '<div class="sheet-foot"><button type="button" class="btn btn-quiet" data-ai-editor-cancel>Cancel</button>' +
    '<button type="submit" class="btn btn-primary" data-ai-editor-save>Save key</button></div>' +
    '</form>';
  document.body.append(dialog);
  const form = dialog.querySelector('form');
  const showKind = () => {
    const kind = option(form.kind.value);
    dialog.querySelector('.ai-provider-summary').textContent = kind.summary;
    dialog.querySelector('.ai-key-label').textContent = kind.keyLabel;
    dialog.querySelector('[data-ai-provider-credits]').textContent = kind.credits;
  };
  // The guide opens in the system's browser through the session that opened the editor.
  dialog.querySelector('[data-ai-provider-guide]').addEventListener('click', () => dialog.openGuide?.(option(form.kind.value).guide));
  form.kind.addEventListener('change', () => {
    form.apiKey.value = '';
    setEditorError('');
    if (defaultNames.has(form.displayName.value)) form.displayName.value = option(form.kind.value).name;
    showKind();
  });
  // The typed key never outlives the dialog, however it closes.
  const dropKey = () => {
    form.apiKey.value = '';
  };
  dialog.addEventListener('cancel', dropKey);
  dialog.addEventListener('close', dropKey);
  dialog.querySelector('[data-ai-editor-cancel]').addEventListener('click', () => dialog.close());
  // The session that opened the editor saves what it holds.
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    dialog.save();
  });
  dialog.showKind = showKind;
  return dialog;
}

function setEditorError(message) {
  const error = document.querySelector('#ai-provider-editor .ai-provider-error');
  if (!error) return;
  error.textContent = message;
  error.hidden = !message;
}

// The page's AI accounts as one session: the accounts it holds and their checks, the
// Settings section's list, and the editor. Settings and a step's AI settings share it, so
// a check or a new key made in one is what the other shows. `call` (command, args)
// answers the command's value or rejects with its error.
export function aiAccountSession(call) {
  // The held accounts by id (a newer answer replaces one only when it is not older), the
  // accounts whose check runs, and the list the section draws.
  const accounts = new Map();
  const testing = new Set();
  // Spending by account id, and per account whether its limits section is open or saving.
  const usage = new Map();
  const usageOpen = new Set();
  const savingLimits = new Set();
  let listElement = null;

  function hold(account) {
    const held = accounts.get(account.id);
    if (held && held.updatedAt > account.updatedAt) return;
    accounts.set(account.id, account);
  }

  function render() {
    if (!listElement) return;
    const rows = [...accounts.values()].sort((a, b) => a.createdAt - b.createdAt || a.id.localeCompare(b.id));
    listElement.innerHTML = rows.length
      ? rows
          .map((account) =>
            rowMarkup(account, testing.has(account.id), {
              summary: usage.get(account.id),
              open: usageOpen.has(account.id),
              saving: savingLimits.has(account.id),
            }))
          .join('')
      : '<li class="ai-account-empty">No AI accounts are connected yet.</li>';
  }

  function holdOnly(list) {
    accounts.clear();
    for (const account of list ?? []) hold(account);
    render();
  }

  async function reloadAccounts() {
    holdOnly(await call('list_ai_provider_configurations'));
  }

  function holdUsage(summaries) {
    usage.clear();
    for (const summary of Array.isArray(summaries) ? summaries : []) usage.set(summary.credentialReference, summary);
  }

  // Spending is read beside the accounts; an account whose spending cannot be read is
  // still listed, without its usage.
  async function reloadUsage() {
    holdUsage(await call('list_media_usage_summaries').catch(() => []));
    render();
  }

  async function saveLimits(form) {
    const id = form.dataset.aiLimits;
    if (savingLimits.has(id)) return;
    const input = limitsInput(form, id);
    savingLimits.add(id);
    usageOpen.add(id);
    render();
    try {
      await call('save_media_account_budget', { input });
      holdUsage(await call('list_media_usage_summaries'));
      showNotice('Account guardrails saved.');
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    } finally {
      savingLimits.delete(id);
      render();
      listElement?.querySelector(`[data-ai-limits="${CSS.escape(id)}"] button[type=submit]`)?.focus();
    }
  }

  async function setEnabled(id, enabled) {
    try {
      await call('set_ai_provider_configuration_enabled', { id, enabled });
      showNotice(enabled ? 'AI connection enabled.' : 'AI connection disabled.');
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    }
    await reloadAccounts().catch((failure) => showNotice(errorText(failure), 'error'));
  }

  // Whether the connection check of account `id` is running.
  function accountTesting(id) {
    return testing.has(id);
  }

  // Checks one account's connection; one check per account runs at a time. Answers the
  // account as the check left it (also held and shown in the list), or null when a check of
  // it is already running or it was removed while this one ran. Throws the command's failure.
  async function checkProviderAccount(id) {
    if (testing.has(id)) return null;
    const wasHeld = accounts.has(id);
    testing.add(id);
    render();
    try {
      const account = await call('test_ai_provider_configuration', { id });
      // A check that ends after its account was removed does not bring it back.
      if (wasHeld && !accounts.has(id)) return null;
      hold(account);
      return account;
    } finally {
      testing.delete(id);
      render();
    }
  }

  async function testAccount(id) {
    try {
      const account = await checkProviderAccount(id);
      if (!account) return;
      if (account.status === 'ready') {
        const reach = account.providerId === 'anthropic' ? ' can access Claude Sonnet 5.5.' : ' can access the provider’s model list.';
        showNotice(account.displayName + reach);
      } else {
        showNotice(accountHelp(account), 'error');
      }
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    }
  }

  async function removeAccount(id, opener) {
    const account = accounts.get(id);
    if (!account) return;
    if (account.status !== 'removal_pending') {
      const confirmed = await confirmDialog({
        title: `Remove “${account.displayName}”?`,
        body: 'The API key is deleted from the system credential store. Steps that use this connection keep their settings but will need a connection again before they can run.',
        confirmLabel: 'Remove connection',
        tone: 'danger',
        opener,
      });
      if (!confirmed) return;
    }
    try {
      await call('remove_ai_provider_configuration', { id, expectedRevision: account.updatedAt });
      accounts.delete(id);
      testing.delete(id);
      render();
      showNotice(`${account.displayName} connection removed.`);
    } catch (failure) {
      showNotice(errorText(failure), 'error');
      // The removal may have gone half way: the row can be waiting for its key's deletion.
      await reloadAccounts();
    }
  }

  // Opens the editor: for a new account of `kind` (locked when given, as a step's provider
  // is), else for a new OpenAI account, or to replace the key of `accountId` (kind locked).
  // `onSaved(account, sentence)` hears a successful save. Throws when the account to
  // replace no longer exists.
  async function openProviderEditor({ accountId = null, kind = null, opener, onSaved = null } = {}) {
    // The replaced account's revision must be known; a step may open the editor before the
    // accounts were ever read.
    if (accountId && !accounts.has(accountId)) await reloadAccounts();
    const account = accountId ? accounts.get(accountId) : null;
    if (accountId && !account) throw new Error('This connection was removed. Choose another account in Settings.');
    const dialog = editorDialog();
    const form = dialog.querySelector('form');
    const lockedKind = account?.providerId ?? kind;
    dialog.dataset.accountId = account?.id ?? '';
    dialog.onSaved = onSaved;
    dialog.save = () => saveFromEditor(dialog);
    dialog.openGuide = (url) => call('open_external', { url }).catch((failure) => setEditorError(errorText(failure)));
    form.kind.value = lockedKind ?? 'openai';
    form.kind.disabled = Boolean(lockedKind);
    form.displayName.value = account?.displayName ?? option(form.kind.value).name;
    form.apiKey.value = '';
    dialog.querySelector('#ai-provider-editor-title').textContent = account ? 'Replace API key' : 'Connect an AI provider';
    dialog.showKind();
    setEditorError('');
    openModal(dialog, opener);
  }

  async function saveFromEditor(dialog) {
    const form = dialog.querySelector('form');
    const kind = option(form.kind.value);
    const account = dialog.dataset.accountId ? accounts.get(dialog.dataset.accountId) : null;
    const onSaved = dialog.onSaved;
    const input = {
      id: account?.id ?? null,
      expectedRevision: account?.updatedAt ?? null,
      displayName: form.displayName.value,
      apiKey: form.apiKey.value,
    };
    const fields = [...form.elements];
    const wasDisabled = fields.map((field) => field.disabled);
    const save = dialog.querySelector('[data-ai-editor-save]');
    fields.forEach((field) => {
      field.disabled = true;
    });
    save.textContent = 'Saving…';
    try {
      const saved = await call(kind.saveCommand, { input });
      hold(saved);
      render();
      const sentence = saved.enabled
        ? `Key saved for ${saved.displayName}. Test the connection before running a task.`
        : `Key saved for ${saved.displayName}. This connection is still disabled.`;
      // The opener gets its focus back at the close event, before a listener redraws it.
      if (onSaved) dialog.addEventListener('close', () => onSaved(saved, sentence), { once: true });
      dialog.close();
      showNotice(sentence);
    } catch (failure) {
      setEditorError(errorText(failure));
      if (account) await reloadAccounts().catch(() => {});
    } finally {
      form.apiKey.value = '';
      fields.forEach((field, index) => {
        field.disabled = wasDisabled[index];
      });
      save.textContent = 'Save key';
    }
  }

  function onClick(event) {
    const button = event.target instanceof Element ? event.target.closest('button') : null;
    if (!button) return;
    if (button.dataset.aiTest) testAccount(button.dataset.aiTest);
    else if (button.dataset.aiReplace) {
      openProviderEditor({ accountId: button.dataset.aiReplace, opener: button }).catch((failure) =>
        showNotice(errorText(failure), 'error'));
    } else if (button.dataset.aiRemove) removeAccount(button.dataset.aiRemove, button);
    else if (button.dataset.aiEnable) setEnabled(button.dataset.aiEnable, button.dataset.enabled === 'true');
    else if (button.hasAttribute('data-ai-add')) openProviderEditor({ opener: button });
  }

  function onSubmit(event) {
    const form = event.target instanceof Element ? event.target.closest('form[data-ai-limits]') : null;
    if (!form) return;
    event.preventDefault();
    saveLimits(form);
  }

  function onChange(event) {
    if (event.target instanceof Element && event.target.matches('[data-ai-limit-none]')) syncLimitField(event.target);
  }

  // An opened or closed limits section stays so when the list is drawn again.
  function onToggle(event) {
    const details = event.target;
    if (!(details instanceof Element) || !details.matches('[data-ai-usage-details]')) return;
    if (details.open) usageOpen.add(details.dataset.aiUsageDetails);
    else usageOpen.delete(details.dataset.aiUsageDetails);
  }

  // Fills `container` with the section, the agent connection elements under the list, and
  // reads the accounts and their spending, unless `accounts` and `usage` hold the answers of
  // reads already made. One delegated listener per kind of event.
  async function mountAiAccounts(container, { accounts: read, usage: spending } = {}) {
    container.innerHTML =
      '<section class="ai-accounts">' +
      '<p class="muted">Connect your agent or manage API accounts and spending limits.</p>' +
      '<ul class="ai-account-list"></ul>' +
      '<button type="button" class="btn btn-primary" data-ai-add>Add API connection</button>' +
      '<p class="muted">Keys stay in the system credential store. Tasks choose models and their own limits inside each node.</p>' +
      '<section class="ai-agent-access" aria-labelledby="ai-agent-access-note">' +
      '<p class="section-note" id="ai-agent-access-note">Use your own agent to draft tasks or suggest an answer when a Worker pauses.</p>' +
      '<agent-connection></agent-connection><agent-question-links></agent-question-links>' +
      '</section>' +
      '</section>';
    listElement = container.querySelector('.ai-account-list');
    container.addEventListener('click', onClick);
    container.addEventListener('submit', onSubmit);
    container.addEventListener('change', onChange);
    container.addEventListener('toggle', onToggle, true);
    if (Array.isArray(spending)) holdUsage(spending);
    if (Array.isArray(read)) holdOnly(read);
    else await reloadAccounts();
    if (!Array.isArray(spending)) await reloadUsage();
  }

  return { reloadAccounts, reloadUsage, accountTesting, checkProviderAccount, openProviderEditor, mountAiAccounts };
}

// Registers the Settings section "AI accounts" and answers its session, which a step's AI
// settings use too. `call` (command, args) answers the command's value or rejects with its
// error.
export function registerAiAccounts(call) {
  const session = aiAccountSession(call);
  registerSettingsSection('ai', {
    title: 'AI accounts',
    order: 200,
    load: () => call('list_ai_provider_configurations'),
    mount: (element, read) => session.mountAiAccounts(element, { accounts: read ?? [] }),
  });
  return session;
}
