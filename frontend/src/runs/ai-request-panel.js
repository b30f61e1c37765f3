// The AI request behind a run step's output ("Prompt and model"): which request an output
// names, the cost wording of a request, and the panel filled from the saved request once
// the run-step dialog is open.

import { escapeHtml } from '../format.js';

const costBases = { provider: 'reported', estimated: 'estimated', reserved: 'reserved', recorded: 'recorded', local: 'recorded' };
const unchargedProviders = new Set(['deterministic', 'mock', 'replay']);

function finite(amount) {
  return typeof amount === 'number' && Number.isFinite(amount);
}

function dollars(amount) {
  if (amount > 0 && amount < 0.00000001) return 'under $0.00000001';
  return amount.toLocaleString('en-US', { style: 'currency', currency: 'USD', minimumFractionDigits: 2, maximumFractionDigits: 8 });
}

// The cost of an AI request as a run view words it, from its cost receipt when it has
// one, else from its usage.
export function aiRequestCostLabel(request) {
  const receipt = request?.costReceipt;
  if (Array.isArray(receipt) && receipt.length > 0) {
    const rows = [];
    for (const row of receipt) {
      if (!row || !finite(row.amountUsd) || row.amountUsd < 0 || !Object.hasOwn(costBases, row.basis)) return 'Cost unavailable';
      if (row.basis === 'local' && row.amountUsd === 0) continue;
      rows.push(`${dollars(row.amountUsd)} ${costBases[row.basis]}`);
    }
    return rows.length > 0 ? rows.join(' · ') : 'No provider charge';
  }
  if (request?.providerAttemptCount === 0 && (request.blockedPolicyLayer || request.status === 'policy_failed')) {
    return 'Stopped before provider call';
  }
  if (unchargedProviders.has(request?.providerId)) return 'No provider charge';
  // Without a receipt the usage covers the final response only.
  const prefix = request?.retryCount > 0 ? 'Final attempt · ' : '';
  const usage = request?.usage ?? {};
  if (finite(usage.actualCostUsd)) return `${prefix}${dollars(usage.actualCostUsd)} reported`;
  if (finite(usage.estimatedCostUsd)) return `${prefix}${dollars(usage.estimatedCostUsd)} estimated`;
  return 'Cost unavailable';
}

// The AI request an action's output names: its `aiRequestId`, or the `requestId` of an
// AI skill result (which also carries its `skillId`); null when it names none.
export function outputAiRequestId(output) {
  if (!output || typeof output !== 'object' || Array.isArray(output)) return null;
  if (typeof output.aiRequestId === 'string' && output.aiRequestId !== '') return output.aiRequestId;
  if (typeof output.requestId === 'string' && output.requestId !== '' && typeof output.skillId === 'string') return output.requestId;
  return null;
}

// The place of the panel in an action's output, filled by `fillAiRequests`.
export function aiRequestPlaceholder(requestId) {
  return `<section class="run-ai-request" data-run-ai-request="${escapeHtml(requestId)}" aria-label="Prompt and model">
  <h5>Prompt and model</h5>
  <p class="section-note" data-ai-request-state>Loading the saved AI details…</p>
</section>`;
}

function facts(rows) {
  return `<dl class="run-settings">${rows
    .filter(([, value]) => value !== null && value !== undefined && value !== '')
    .map(([label, value]) => `<dt>${escapeHtml(label)}</dt><dd>${escapeHtml(value)}</dd>`)
    .join('')}</dl>`;
}

// The panel's content from `get_ai_inspector_request`'s answer.
export function aiRequestMarkup(detail) {
  const overview = detail?.overview ?? {};
  const debug = detail?.debug ?? {};
  const execution = debug.stepExecution ?? {};
  const rendered = typeof debug.prompt?.rendered === 'string' && debug.prompt.rendered !== '' ? debug.prompt.rendered : null;
  const controls = execution.generationParameters && typeof execution.generationParameters === 'object' ? Object.entries(execution.generationParameters) : [];
  const prompt = rendered
    ? `<details class="run-ai-prompt"><summary>Exact prompt sent</summary><pre class="technical-record">${escapeHtml(rendered)}</pre></details>`
    : '<p class="section-note">This historical AI request did not retain a rendered prompt.</p>';
  const generation = controls.length
    ? `<details class="run-ai-controls"><summary>Generation controls</summary>${facts(controls.map(([key, value]) => [key, typeof value === 'object' ? JSON.stringify(value) : String(value)]))}</details>`
    : '';
  return `${facts([
    ['Provider', overview.providerId],
    ['Model', overview.modelId],
    ['Prompt version', overview.promptId ? `${overview.promptId} · version ${overview.promptVersion}` : null],
    ['Duration', finite(overview.durationMs) ? `${overview.durationMs} ms` : null],
    ['Request cost', aiRequestCostLabel(overview)],
    ['API account', execution.credentialDisplayName],
  ])}${prompt}${generation}`;
}

// Reads the saved request of each panel in `container` and draws it in place; a panel
// whose request cannot be read says so and the recorded output stays. `call` (command,
// args) answers the command's value or rejects with its error.
export async function fillAiRequests(call, container) {
  for (const panel of container.querySelectorAll('[data-run-ai-request]')) {
    const note = panel.querySelector('[data-ai-request-state]');
    let detail;
    try {
      detail = await call('get_ai_inspector_request', { requestId: panel.dataset.runAiRequest });
    } catch {
      if (panel.isConnected) note.textContent = 'Saved AI details could not be loaded. The recorded output remains below.';
      continue;
    }
    if (!panel.isConnected) return;
    const body = document.createElement('div');
    body.innerHTML = aiRequestMarkup(detail);
    note.replaceWith(body);
  }
}
