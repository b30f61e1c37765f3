// The workflow-draft dialog (`agent-draft-dialog`): a draft an outside agent wrote, opened
// from a file or pasted, checked by `preview_agent_draft` and handed to the task editor.

import { errorText } from '../bridge.js';
import { openModal } from '../dialogs.js';
import { onControl } from '../shell.js';

const maxDraftBytes = 65536;

function dialog() {
  return document.getElementById('agent-draft-dialog');
}

function showError(text) {
  dialog().querySelector('[data-agent-draft-error]').textContent = text;
}

function isSelector(text) {
  try {
    document.createDocumentFragment().querySelector(text);
    return true;
  } catch {
    return false;
  }
}

// The first collecting step whose selector the page cannot read, as its sentence.
export function selectorProblem(steps) {
  for (const step of steps ?? []) {
    if (!String(step.stepType ?? '').startsWith('extract_')) continue;
    let selector;
    try {
      selector = JSON.parse(step.configJson ?? '{}')?.selector;
    } catch {
      selector = undefined;
    }
    if (typeof selector !== 'string' || selector.trim() === '' || !isSelector(selector)) {
      return `${step.label} needs a valid CSS selector.`;
    }
  }
  return null;
}

async function readFile(input) {
  const file = input.files?.[0];
  input.value = '';
  if (!file) return;
  if (file.size > maxDraftBytes) {
    showError('Choose a draft file no larger than 64 KiB.');
    return;
  }
  try {
    dialog().querySelector('[data-agent-draft-text]').value = await file.text();
    showError('');
  } catch (failure) {
    showError(errorText(failure));
  }
}

// Registers the draft dialog's listeners and the control that opens it. `call` (command,
// args) answers the command's value or rejects with its error; `openTaskEditor(detail,
// opener, { draft })` opens the task editor with the reviewed draft.
export function registerAgentDraft(call, { openTaskEditor }) {
  let reviewing = false;

  async function review() {
    if (reviewing) return;
    const host = dialog();
    const area = host.querySelector('[data-agent-draft-text]');
    const text = area.value;
    if (text.trim() === '') {
      showError('Paste the draft or open its file first.');
      return;
    }
    showError('');
    reviewing = true;
    host.querySelector('[data-agent-draft-review]').disabled = true;
    let draft;
    try {
      draft = await call('preview_agent_draft', { document: text });
    } catch (failure) {
      showError(errorText(failure));
      return;
    } finally {
      reviewing = false;
      host.querySelector('[data-agent-draft-review]').disabled = false;
    }
    if (area.value !== text) {
      showError('The draft changed. Review it again.');
      return;
    }
    const problem = selectorProblem(draft.steps);
    if (problem) {
      showError(problem);
      return;
    }
    const opener = host.openerElement ?? null;
    host.close();
    openTaskEditor(null, opener, { draft });
  }

  function install() {
    const host = dialog();
    if (!host) return;
    host.addEventListener('submit', (event) => {
      event.preventDefault();
      review();
    });
    host.addEventListener('click', (event) => {
      if (event.target instanceof Element && event.target.closest('[data-agent-draft-cancel]')) host.close();
    });
    host.addEventListener('change', (event) => {
      if (event.target instanceof HTMLInputElement && event.target.matches('[data-agent-draft-file]')) readFile(event.target);
    });
  }

  install();

  onControl('data-open-agent-draft', (control) => {
    const host = dialog();
    showError('');
    host.openerElement = control;
    openModal(host, control);
  });
}
