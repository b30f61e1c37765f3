// A plan step's AI settings inside the step dialog: the saved model and who is billed,
// choosing another provider, model, account, prompt and limits, saving them with the
// step, making them the account's or the task's default, and a paid test of the saved
// prompt. Accounts are connected, tested and given a new key from here through the same
// editor and checks as Settings → "AI accounts".

import { errorText } from '../bridge.js';
import { accountHelp, accountStatusLabel, providerOptions } from './accounts.js';
import { escapeHtml } from '../format.js';
import { showNotice } from '../notice.js';

const modelNames = {
  'claude-sonnet-5-5': 'Claude Sonnet 5.5',
  'gpt-5.6-luna': 'GPT-5.6 Luna',
  'gpt-5.6-terra': 'GPT-5.6 Terra',
  'gpt-5.6-sol': 'GPT-5.6 Sol',
  'gpt-4.1-mini': 'GPT-4.1 mini',
};

export function modelName(modelId) {
  if (!modelId) return 'Tovik default';
  return modelNames[modelId] ?? modelId;
}

const useDefault = '';
const newPrompt = '__new__';

function accountReady(account) {
  return Boolean(account?.enabled) && account.status === 'ready';
}

// What the form holds, from the editor's saved configuration (or its effective route).
function choiceFrom(editor) {
  const current = editor.current ?? {};
  const budget = current.budgetPolicy ?? {};
  return {
    providerId: current.providerId ?? editor.effective?.providerId ?? editor.defaultRoute?.providerId ?? 'openai',
    modelId: current.modelId ?? editor.effective?.modelId ?? editor.defaultRoute?.modelId ?? 'gpt-5.6-luna',
    credentialReference: current.credentialReference ?? useDefault,
    promptId: current.promptId ?? '',
    promptVersion: current.promptVersion ?? null,
    promptBody: '',
    maxRequestCostUsd: typeof budget.maxRequestCostUsd === 'number' ? budget.maxRequestCostUsd : 0.05,
    maxAttempts: typeof budget.maxAttempts === 'number' ? Math.max(1, budget.maxAttempts) : 2,
  };
}

// The sentence under the saved model that says which account pays.
export function billingLine(editor, choice) {
  const validation = editor.effective?.validation ?? {};
  const accounts = editor.credentials ?? [];
  const saved = editor.current?.credentialReference ?? null;
  if (choice.credentialReference !== useDefault) {
    const account = accounts.find((a) => a.id === choice.credentialReference);
    if (!account || !accountReady(account) || account.providerId !== choice.providerId) {
      return `${account?.displayName ?? 'Selected account'} is unavailable. Reconnect it or select another account.`;
    }
    if (choice.credentialReference !== saved) return `Save this step to bill ${account.displayName}.`;
    return `Billed to ${account.displayName}`;
  }
  if (validation.needsAccountSelection) {
    return saved === null && editor.current?.id
      ? 'Saving will use the account chosen for this task. The step waits if the task has none.'
      : 'Choose a billing account for this installed task.';
  }
  if (!accounts.some((a) => a.providerId === choice.providerId)) return 'Connect an AI account before running this step.';
  if (saved === null && !editor.current?.id) return 'Saving will use the default account for the selected provider.';
  if (editor.effective?.credentialReference && validation.credentialReady) {
    return `Billed to ${editor.effective.credentialDisplayName ?? 'Selected account'}`;
  }
  return 'Use the account from your task or account defaults.';
}

// The account a paid prompt test of the saved route bills, when it is ready.
function readyTestAccount(editor) {
  const effective = editor.effective ?? {};
  if (!effective.credentialReference || !effective.validation?.credentialReady) return null;
  return { id: effective.credentialReference, name: effective.credentialDisplayName ?? 'Selected account' };
}

// Why a paid prompt test may not run with what the form shows, or null: the test bills
// the saved route, so the shown choice must be the saved one.
export function promptTestRefusal(editor, choice) {
  const saved = choiceFrom(editor);
  if (!editor.current?.id || choice.providerId !== saved.providerId || choice.modelId !== saved.modelId) {
    return 'Save the selected provider and model before testing this step.';
  }
  if (choice.credentialReference !== saved.credentialReference) return 'Save the new billing account before testing this step.';
  if (choice.maxRequestCostUsd !== saved.maxRequestCostUsd || choice.maxAttempts !== saved.maxAttempts) {
    return 'Save your cost and attempt limits before running a paid prompt test.';
  }
  if (!readyTestAccount(editor)) return billingLine(editor, choice);
  return null;
}

// The sentence for a prompt test's result: null when it completed.
export function promptTestFailure(result) {
  if (result?.status === 'completed') return null;
  return result?.validation?.issues?.[0]?.message || result?.errorCategory || 'The AI test stopped before producing a valid result.';
}

function promptTestMarkup(editor) {
  const account = editor.skillId === 'grounded-message-composer' ? readyTestAccount(editor) : null;
  if (!account) return '';
  return `<div class="step-ai-prompt-test">
  <button type="button" class="btn btn-secondary" data-step-ai-prompt-test>Test saved prompt with ${escapeHtml(account.name)}</button>
  <p class="section-note">Your provider may charge for this test.</p>
  <p class="section-note" role="status" data-step-ai-prompt-test-status></p>
</div>`;
}

// "Connect an account" for the chosen provider, and a check and a new key for each of its
// enabled accounts that is not ready, with the sentence of the last of these.
function accountControlsMarkup(view, providerAccounts) {
  const connectable = providerOptions.some((o) => o.id === view.choice.providerId);
  const rows = providerAccounts
    .filter((a) => a.enabled && !accountReady(a) && a.status !== 'removal_pending')
    .map((a) => {
      const id = escapeHtml(a.id);
      const name = escapeHtml(a.displayName);
      const checking = view.accountSession.accountTesting(a.id);
      return `<li class="step-ai-account">
    <span class="step-ai-account-name">${name}</span>
    <span class="step-ai-account-status">${escapeHtml(checking ? 'Testing…' : accountStatusLabel(a.status))}</span>
    <button type="button" class="btn btn-secondary" data-step-ai-test="${id}" aria-label="${checking ? 'Testing…' : 'Test connection'} for ${name}"${checking ? ' aria-disabled="true"' : ''}>${checking ? 'Testing…' : 'Test connection'}</button>
    <button type="button" class="btn btn-secondary" data-step-ai-replace="${id}" aria-label="Replace key for ${name}">Replace key</button>
  </li>`;
    })
    .join('');
  const status = view.accountStatus;
  return `<div class="step-ai-accounts">
  ${rows ? `<ul class="step-ai-account-list" aria-label="Accounts that need attention">${rows}</ul>` : ''}
  ${connectable ? '<button type="button" class="btn btn-secondary" data-step-ai-connect>Connect an account</button>' : ''}
  <p class="section-note" role="status" data-step-ai-account-status${status ? ` data-tone="${status.tone}"` : ''}>${escapeHtml(status?.text ?? '')}</p>
</div>`;
}

function option(value, label, { selected = false, disabled = false } = {}) {
  return `<option value="${escapeHtml(value)}"${selected ? ' selected' : ''}${disabled ? ' disabled' : ''}>${escapeHtml(label)}</option>`;
}

function render(view) {
  const { editor, choice } = view;
  if (!editor.compatible) {
    return `<p class="step-ai-none">This step does not use an AI model.</p>`;
  }
  const validation = editor.effective?.validation ?? {};
  const needsAccount = Boolean(validation.requiresWorkerAccount);
  const providerAccounts = (editor.credentials ?? []).filter((a) => a.providerId === choice.providerId);
  const savedMissing = choice.credentialReference !== useDefault &&
    !(editor.credentials ?? []).some((a) => a.id === choice.credentialReference);
  const open = needsAccount && !(editor.credentials ?? []).some(accountReady);
  const providers = (editor.providers ?? [])
    .map((p) => option(p.id, p.available ? p.name : `${p.name} — coming later`, { selected: p.id === choice.providerId, disabled: !p.available }))
    .join('');
  const models = (editor.models ?? [])
    .filter((m) => m.providerId === choice.providerId)
    .map((m) => option(m.modelId, m.tier === 'advanced' ? `${modelName(m.modelId)} — advanced` : modelName(m.modelId), { selected: m.modelId === choice.modelId, disabled: !m.enabled }))
    .join('');
  const accounts = [
    option(useDefault, needsAccount ? 'Use task setting' : 'Use default account', { selected: choice.credentialReference === useDefault }),
    ...providerAccounts.map((a) => option(a.id, accountReady(a) ? a.displayName : `${a.displayName} — unavailable`, { selected: a.id === choice.credentialReference, disabled: !accountReady(a) })),
    savedMissing ? option(choice.credentialReference, 'Selected account unavailable', { selected: true, disabled: true }) : '',
  ].join('');
  const saved = editor.prompts?.saved ?? [];
  const prompts = [
    option('', 'Tovik default', { selected: !choice.promptId }),
    ...saved.map((p) => option(p.id, `${p.name} (version ${p.version})`, { selected: p.id === choice.promptId })),
    option(newPrompt, 'Write a custom prompt', { selected: choice.promptId === newPrompt }),
  ].join('');
  const savedModel = editor.current?.modelId ?? editor.effective?.modelId ?? null;
  return `<div class="step-ai-summary">
  <p class="step-ai-label">Saved model</p>
  <p class="step-ai-model">${escapeHtml(modelName(savedModel))}</p>
  <p class="step-ai-billing">${escapeHtml(billingLine(editor, choice))}</p>
  <button type="button" class="btn btn-link" data-step-ai-reset>Reset model</button>
</div>
<details class="step-ai-choice"${open ? ' open' : ''}>
  <summary>${needsAccount ? 'Choose a billing account' : 'Choose a different model'}</summary>
  <label class="field"><span>Provider</span><select class="input" name="providerId">${providers}</select></label>
  <label class="field"><span>Model</span><select class="input" name="modelId">${models}</select></label>
  <label class="field"><span>Account or API connection</span><select class="input" name="credentialReference">${accounts}</select></label>
  ${accountControlsMarkup(view, providerAccounts)}
  <label class="field"><span>Prompt</span><select class="input" name="promptId">${prompts}</select></label>
  ${choice.promptId === newPrompt ? `<label class="field"><span>Custom prompt instructions</span><textarea class="input" name="promptBody" maxlength="8000">${escapeHtml(choice.promptBody)}</textarea></label>` : ''}
</details>
<fieldset class="step-ai-limits">
  <legend>Cost and reliability limits</legend>
  <label class="field"><span>Maximum cost per request (US$)</span><input class="input" type="number" name="maxRequestCostUsd" min="0" max="0.05" step="0.001" value="${escapeHtml(choice.maxRequestCostUsd)}"></label>
  <label class="field"><span>Maximum attempts</span><input class="input" type="number" name="maxAttempts" min="1" max="2" step="1" value="${escapeHtml(choice.maxAttempts)}"></label>
</fieldset>
${promptTestMarkup(editor)}
<p class="form-error" role="alert" data-step-ai-error></p>
<div class="step-ai-actions">
  <button type="button" class="btn btn-secondary" data-step-ai-default="account">Use as my account default</button>
  <button type="button" class="btn btn-secondary" data-step-ai-default="responsibility">Use as this task’s default</button>
</div>`;
}

// A selector that finds the same control after a redraw.
function focusKey(element) {
  const name = element.getAttribute('name');
  if (name) return `[name="${CSS.escape(name)}"]`;
  for (const attribute of element.attributes) {
    if (attribute.name.startsWith('data-step-ai')) {
      return attribute.value ? `[${attribute.name}="${CSS.escape(attribute.value)}"]` : `[${attribute.name}]`;
    }
  }
  return null;
}

function readForm(container, choice) {
  const value = (name) => container.querySelector(`[name="${name}"]`)?.value;
  const next = { ...choice };
  for (const name of ['providerId', 'modelId', 'credentialReference', 'promptId']) {
    const read = value(name);
    if (read !== undefined) next[name] = read;
  }
  if (next.providerId !== choice.providerId) {
    next.credentialReference = useDefault;
    next.modelId = '';
  }
  const body = value('promptBody');
  if (body !== undefined) next.promptBody = body;
  const cost = Number(value('maxRequestCostUsd'));
  if (Number.isFinite(cost)) next.maxRequestCostUsd = cost;
  const attempts = Number(value('maxAttempts'));
  if (Number.isInteger(attempts)) next.maxAttempts = attempts;
  return next;
}

// Draws the step's AI settings into `container` and answers the controller the step
// dialog uses: `save()` saves them (a new custom prompt first) and answers the editor;
// `testPrompt()` runs the paid test of the saved prompt and answers its sentence. `call`
// (command, args) answers the command's value or rejects with its error; `accounts` is the
// page's AI account session (ai/accounts.js), whose editor and checks the step uses.
export async function mountStepAiSettings(call, container, { accounts, workerId, step }) {
  const request = { workerId, stepId: step.id, stepType: step.stepType, capabilityId: step.capabilityId ?? '' };
  const readEditor = () => call('get_step_execution_editor', { input: request });
  const view = { editor: await readEditor(), choice: null, accountStatus: null, accountSession: accounts };
  view.choice = view.editor.compatible ? choiceFrom(view.editor) : null;
  // A redraw keeps the choice section as the user left it, and the focus on the control
  // that had it.
  const draw = () => {
    const wasOpen = container.querySelector('.step-ai-choice')?.open;
    const focused = container.contains(document.activeElement) ? focusKey(document.activeElement) : null;
    container.innerHTML = render(view);
    const choice = container.querySelector('.step-ai-choice');
    if (choice && wasOpen) choice.open = true;
    // A control that went away (the check of an account that became ready) hands the
    // focus to the account choice, where the user goes next.
    if (focused) {
      (container.querySelector(focused) ?? container.querySelector('[name="credentialReference"]'))?.focus();
    }
  };
  const showError = (message) => {
    const error = container.querySelector('[data-step-ai-error]');
    if (error) error.textContent = message;
  };

  async function promptChoice() {
    const { choice, editor } = view;
    if (choice.promptId !== newPrompt) {
      if (!choice.promptId) return { promptId: null, promptVersion: null };
      const saved = editor.prompts.saved.find((p) => p.id === choice.promptId);
      return { promptId: choice.promptId, promptVersion: saved?.version ?? choice.promptVersion };
    }
    if (!choice.promptBody.trim()) throw new Error('Add the custom prompt instructions before saving.');
    const saved = await call('save_prompt_version', {
      input: {
        id: null,
        name: 'Custom step prompt',
        scopeType: 'step',
        scopeId: step.id,
        skillId: editor.skillId,
        capabilityId: editor.capabilityId,
        basePromptId: editor.skillId,
        basePromptVersion: 1,
        promptBody: choice.promptBody,
      },
    });
    return { promptId: saved.id, promptVersion: saved.version };
  }

  function routeFields(prompt) {
    const { choice, editor } = view;
    const current = editor.current ?? {};
    return {
      providerId: choice.providerId,
      modelId: choice.modelId || null,
      accessRoute: 'direct_api',
      credentialReference: choice.credentialReference === useDefault ? null : choice.credentialReference,
      promptId: prompt.promptId,
      promptVersion: prompt.promptVersion,
      parameters: current.parameters ?? {},
      budgetPolicy: {
        maxOutputTokens: current.budgetPolicy?.maxOutputTokens ?? 600,
        maxRequestCostUsd: choice.maxRequestCostUsd,
        maxAttempts: choice.maxAttempts,
      },
      fallbackChain: Array.isArray(current.fallbackChain) ? current.fallbackChain : [],
    };
  }

  async function save() {
    if (!view.editor.compatible) return view.editor;
    // Typed text reaches the choice only at its change event, which a save may precede.
    view.choice = readForm(container, view.choice);
    const { choice, editor } = view;
    if (choice.credentialReference !== useDefault &&
        !editor.credentials.some((a) => a.id === choice.credentialReference && accountReady(a))) {
      throw new Error(billingLine(editor, choice));
    }
    const prompt = await promptChoice();
    const fields = routeFields(prompt);
    view.editor = await call('save_step_execution_configuration', {
      input: {
        workerId,
        planStepId: step.id,
        stepType: step.stepType,
        capabilityId: editor.capabilityId,
        skillId: editor.skillId,
        ...fields,
        promptCustomizationMode: prompt.promptId ? 'custom' : 'tovik_default',
        retryPolicy: {},
        approvalPolicy: editor.current?.approvalPolicy ?? 'inherit',
      },
    });
    view.choice = choiceFrom(view.editor);
    draw();
    return view.editor;
  }

  container.addEventListener('change', () => {
    if (!view.choice) return;
    view.choice = readForm(container, view.choice);
    if (!view.choice.modelId) {
      view.choice.modelId = view.editor.models.find((m) => m.providerId === view.choice.providerId)?.modelId ?? '';
    }
    draw();
  });
  container.addEventListener('click', async (event) => {
    const control = event.target instanceof Element ? event.target.closest('[data-step-ai-reset], [data-step-ai-default]') : null;
    if (!control || !view.choice) return;
    view.choice = readForm(container, view.choice);
    try {
      if (control.hasAttribute('data-step-ai-reset')) {
        const route = view.editor.defaultRoute;
        view.choice = { ...view.choice, providerId: route.providerId, modelId: route.modelId, credentialReference: useDefault, promptId: '' };
        await save();
        showNotice('Recommended model restored.');
        return;
      }
      const scopeType = control.dataset.stepAiDefault;
      if (view.choice.promptId === newPrompt) throw new Error('Save the custom prompt version before making it a default.');
      const fields = routeFields(await promptChoice());
      await call('save_ai_execution_default', {
        input: {
          scopeType,
          scopeId: scopeType === 'responsibility' ? workerId : null,
          capabilityId: view.editor.capabilityId,
          ...fields,
        },
      });
      showNotice(scopeType === 'account' ? 'Account default saved.' : 'Task default saved.');
    } catch (failure) {
      showError(errorText(failure));
    }
  });
  // The paid test of the saved prompt on an example availability question: answers the
  // sentence for a valid result, or throws the reason it did not run or failed.
  async function testPrompt() {
    if (container.querySelector('[name="providerId"]')) view.choice = readForm(container, view.choice);
    const refusal = view.choice ? promptTestRefusal(view.editor, view.choice) : 'This step does not use an AI model.';
    if (refusal) throw new Error(refusal);
    const { effective } = view.editor;
    const result = await call('test_step_ai_prompt', {
      input: {
        workerId,
        planStepId: step.id,
        skillId: view.editor.skillId,
        expectedAccount: effective.credentialReference,
        ...(effective.modelId ? { expectedModel: effective.modelId } : {}),
        configuration: null,
      },
    });
    const failure = promptTestFailure(result);
    if (failure) throw new Error(failure);
    return 'The node returned a valid test result. Nothing was sent or published.';
  }

  container.addEventListener('click', async (event) => {
    const control = event.target instanceof Element ? event.target.closest('[data-step-ai-prompt-test]') : null;
    if (!control || !view.choice) return;
    const status = container.querySelector('[data-step-ai-prompt-test-status]');
    showError('');
    status.textContent = '';
    control.disabled = true;
    try {
      status.textContent = await testPrompt();
    } catch (failure) {
      showError(errorText(failure));
    } finally {
      control.disabled = false;
    }
  });
  // The step's account list follows what a connection, a check or a new key changed; the
  // choice the user is making stays as it is.
  async function accountsChanged(status) {
    view.accountStatus = status;
    try {
      view.editor = await readEditor();
    } catch (failure) {
      view.accountStatus = { text: errorText(failure), tone: 'error' };
    }
    draw();
  }

  async function testAccount(id) {
    const pending = accounts.checkProviderAccount(id);
    draw();
    try {
      const account = await pending;
      // Already being checked elsewhere, or removed meanwhile: the list shows what is left.
      if (!account) return accountsChanged(view.accountStatus);
      await accountsChanged(
        account.status === 'ready' && account.enabled
          ? { text: `${account.displayName} is ready. Choose the account you want, then save the step.`, tone: 'success' }
          : { text: accountHelp(account), tone: 'error' },
      );
    } catch (failure) {
      view.accountStatus = { text: errorText(failure), tone: 'error' };
      draw();
    }
  }

  container.addEventListener('click', (event) => {
    const control = event.target instanceof Element
      ? event.target.closest('[data-step-ai-connect], [data-step-ai-test], [data-step-ai-replace]')
      : null;
    if (!control || !view.choice) return;
    view.choice = readForm(container, view.choice);
    const onSaved = (_account, sentence) => accountsChanged({ text: sentence, tone: 'success' });
    if (control.dataset.stepAiTest) {
      // Left focusable while its check runs, so a keyboard user keeps their place.
      if (!accounts.accountTesting(control.dataset.stepAiTest)) testAccount(control.dataset.stepAiTest);
      return;
    }
    const opening = control.dataset.stepAiReplace
      ? accounts.openProviderEditor({ accountId: control.dataset.stepAiReplace, opener: control, onSaved })
      : accounts.openProviderEditor({ kind: view.choice.providerId, opener: control, onSaved });
    opening.catch((failure) => {
      view.accountStatus = { text: errorText(failure), tone: 'error' };
      draw();
    });
  });
  draw();
  return { save, testPrompt, get editor() { return view.editor; } };
}
