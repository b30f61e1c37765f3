// The developer view of recorded AI requests (route `ai-inspector`, developer mode only):
// the filtered, paged request list, one request's detail with its collapsible sections,
// replay and export, a deterministic sample request, the live test requests and the
// grounded-message acceptance request (inspector-grounded-message.js).

import { errorText } from '../bridge.js';
import { escapeHtml, formatDate } from '../format.js';
import { showNotice } from '../notice.js';
import { preferences } from '../preferences.js';
import { navigate, onControl, redraw, registerRoute, state, viewFrame } from '../shell.js';
import { comparisonSides } from '../updates/message-draft-editor.js';
import { registerGroundedMessageTest } from './inspector-grounded-message.js';
import { liveTestButtons, registerInspectorTests } from './inspector-tests.js';

const pageSize = 100;
const blankFilters = () => ({
  search: null,
  skill: null,
  provider: null,
  model: null,
  outcome: null,
  mode: null,
  validationFailure: false,
  policyFailure: false,
});

export function capabilityName(skillId) {
  const words = String(skillId ?? '').replaceAll('-', ' ').replaceAll('_', ' ').trim();
  return words ? words[0].toUpperCase() + words.slice(1) : 'AI request';
}

function money(amount) {
  return typeof amount === 'number' && Number.isFinite(amount) ? `$${amount.toFixed(4)}` : '—';
}

function duration(ms) {
  return typeof ms === 'number' ? `${ms} ms` : '—';
}

function statusBadge(status) {
  const tone = status === 'completed' ? 'ok' : 'problem';
  return `<span class="inspector-badge inspector-badge-${tone}">${escapeHtml(status ?? 'unknown')}</span>`;
}

function validationLabel(outcome) {
  return outcome ? `Validation: ${outcome.replaceAll('_', ' ')}` : 'Validation not recorded';
}

function requestCost(receipt, usage) {
  if (Array.isArray(receipt) && receipt.length) {
    return receipt.map((line) => `${money(line.amountUsd)} ${line.basis} (${line.attempts})`).join(' · ');
  }
  return money(usage?.actualCostUsd ?? usage?.estimatedCostUsd);
}

function json(value) {
  return `<pre class="inspector-json">${escapeHtml(JSON.stringify(value ?? null, null, 2))}</pre>`;
}

// ---------- the list ----------

function textFilter(form, name) {
  const value = form.elements[name]?.value ?? '';
  return value.trim() ? value : null;
}

function filtersFromForm(form) {
  return {
    search: textFilter(form, 'search'),
    skill: textFilter(form, 'skill'),
    provider: textFilter(form, 'provider'),
    model: textFilter(form, 'model'),
    outcome: textFilter(form, 'outcome'),
    mode: textFilter(form, 'mode'),
    validationFailure: form.elements.validationFailure.checked,
    policyFailure: form.elements.policyFailure.checked,
  };
}

function requestRow(item) {
  return `<li class="inspector-row">
  <button type="button" class="inspector-open" data-inspector-open="${escapeHtml(item.id)}">
    <span class="inspector-capability">${escapeHtml(capabilityName(item.skillId))}</span>
    <span class="inspector-time">${escapeHtml(formatDate(item.timestamp))}</span>
    <span class="inspector-route">${escapeHtml(item.providerId)} / ${escapeHtml(item.modelId)}</span>
    ${statusBadge(item.status)}
    <span class="inspector-validation">${escapeHtml(validationLabel(item.validationOutcome))}</span>
    <span class="inspector-duration">${escapeHtml(duration(item.durationMs))}</span>
    <span class="inspector-cost">${escapeHtml(requestCost(item.costReceipt, item))}</span>
    <span class="inspector-retries">${escapeHtml(`${item.retryCount} ${item.retryCount === 1 ? 'retry' : 'retries'}`)}</span>
  </button>
</li>`;
}

// The request modes the filter offers, in the person's words; the filter sends the mode.
const modeLabels = { live: 'Live provider', mock: 'Mock provider', deterministic: 'Deterministic sample', replay: 'Replay' };

function option(value, label, selected) {
  return `<option value="${escapeHtml(value)}"${selected === value ? ' selected' : ''}>${escapeHtml(label)}</option>`;
}

// The list page in the rhythm of Settings: the title, the search in a card of its own, the
// requests found, then the test requests as a section with its note.
function renderList(browser) {
  const f = browser.filters;
  const field = (name, label) =>
    `<label class="field"><span>${label}</span><input class="input" name="${name}" value="${escapeHtml(f[name] ?? '')}"></label>`;
  const rows = browser.items.length
    ? `<ul class="inspector-list">${browser.items.map(requestRow).join('')}</ul>`
    : '<div class="empty-state"><p class="inspector-empty">No requests found</p></div>';
  return `<header class="page-head"><div>
  <h1 class="page-title" id="inspector-title">AI requests</h1>
</div></header>
<section class="inspector-card" aria-labelledby="inspector-title">
  <form class="inspector-filters" data-inspector-filters>
    <label class="field"><span>Find a request</span><input class="input" type="search" name="search" value="${escapeHtml(f.search ?? '')}"></label>
    <details class="inspector-more-filters"><summary>More filters</summary>
      <div class="inspector-filter-fields">
        ${field('skill', 'Capability')}${field('provider', 'Provider')}${field('model', 'Model')}
        <label class="field"><span>Outcome</span><select class="input" name="outcome">${option('', 'Any', f.outcome ?? '')}${option('success', 'Success', f.outcome)}${option('failure', 'Failure', f.outcome)}</select></label>
        <label class="field"><span>Mode</span><select class="input" name="mode">${option('', 'Any', f.mode ?? '')}${Object.entries(modeLabels).map(([mode, label]) => option(mode, label, f.mode)).join('')}</select></label>
      </div>
      <div class="inspector-filter-checks">
        <label class="check"><input type="checkbox" name="validationFailure"${f.validationFailure ? ' checked' : ''}> Validation failed</label>
        <label class="check"><input type="checkbox" name="policyFailure"${f.policyFailure ? ' checked' : ''}> Policy failed</label>
      </div>
    </details>
    <div class="section-actions">
      <button type="submit" class="btn btn-primary">Search</button>
      <button type="button" class="btn btn-secondary" data-inspector-clear>Clear</button>
    </div>
  </form>
</section>
<section class="inspector-requests" aria-labelledby="inspector-title">
  ${rows}
  ${browser.nextOffset !== null ? '<button type="button" class="btn btn-secondary" data-inspector-more>Load more</button>' : ''}
</section>
<section class="inspector-tests" aria-labelledby="inspector-tests-title">
  <h2 class="section-title" id="inspector-tests-title">Run a test</h2>
  <p class="section-note">Tests create inspectable development records. They never send or publish anything.</p>
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-inspector-sample>Deterministic sample</button>
    ${liveTestButtons()}
    <button type="button" class="btn btn-secondary" data-inspector-grounded>Grounded message</button>
  </div>
</section>`;
}

// ---------- the detail ----------

function section(title, subtitle, body, { open = false } = {}) {
  return `<details class="inspector-section"${open ? ' open' : ''}>
  <summary><span class="inspector-section-title">${escapeHtml(title)}</span><span class="inspector-section-note">${escapeHtml(subtitle)}</span></summary>
  <div class="inspector-section-body">${body}</div>
</details>`;
}

function labelled(label, value) {
  return `<h4>${escapeHtml(label)}</h4>${json(value)}`;
}

function stageList(stages) {
  if (!Array.isArray(stages) || !stages.length) return '<p class="section-note">No validation stages were recorded.</p>';
  return `<ul class="inspector-stages">${stages
    .map(
      (stage) => `<li class="inspector-stage inspector-stage-${escapeHtml(stage.status)}"><strong>${escapeHtml(stage.name)}</strong> · ${escapeHtml(stage.status)} · ${escapeHtml(stage.rule)}${stage.reason ? ` · ${escapeHtml(stage.reason)}` : ''}</li>`,
    )
    .join('')}</ul>`;
}

function retryList(debug, overview) {
  const attempts = Array.isArray(debug.retries) ? debug.retries : [];
  const counts = `<p>${escapeHtml(`${overview.retryCount} retries · ${overview.providerAttemptCount} provider attempts`)}</p>`;
  if (!attempts.length) return `${counts}<p class="section-note">No provider attempt was made.</p>`;
  return `${counts}<ul class="inspector-attempts">${attempts
    .map(
      (attempt) => `<li>Attempt ${escapeHtml(attempt.attemptNumber)} · ${escapeHtml(attempt.outcome)} · reason ${escapeHtml(attempt.retryReason ?? '—')} · classification ${escapeHtml(attempt.retryClassification ?? '—')} · delay ${escapeHtml(attempt.retryDelayMs ?? 0)} ms · termination ${escapeHtml(attempt.terminationReason ?? '—')} · provider status ${escapeHtml(attempt.providerStatusCode ?? '—')} · model ${escapeHtml(overview.modelId)} · attempt cost ${escapeHtml(money(attempt.cost?.amountUsd))}</li>`,
    )
    .join('')}</ul>`;
}

function timelineList(timeline) {
  if (!Array.isArray(timeline) || !timeline.length) return '<p class="section-note">No events were recorded.</p>';
  return `<ol class="inspector-timeline">${timeline
    .map((entry) => `<li><span class="inspector-event">${escapeHtml(entry.event)}</span> <time>${escapeHtml(formatDate(entry.timestamp))}</time></li>`)
    .join('')}</ol>`;
}

function versionList(versions) {
  if (!versions?.available) return '<p class="section-note">This request produced no message draft.</p>';
  return `<p>${versions.dismissed ? 'Dismissed draft' : 'Active draft'}</p><ul class="inspector-versions">${versions.versions
    .map(
      (version) => `<li class="inspector-version">Version ${escapeHtml(version.versionNumber)} · ${escapeHtml(version.origin)} · ${escapeHtml(version.validationStatus)}${version.userModified ? ' · edited' : ''} · ${escapeHtml(formatDate(version.createdAt))}<p>${escapeHtml(version.messageBody)}</p></li>`,
    )
    .join('')}</ul>${versionCompare(versions.versions)}`;
}

// Two versions of the draft side by side, the newest on the right at first.
function versionCompare(versions) {
  if (versions.length < 2) return '';
  const options = (selected) =>
    versions
      .map((version) => `<option value="${escapeHtml(version.id)}"${version.id === selected ? ' selected' : ''}>Version ${escapeHtml(version.versionNumber)} · ${escapeHtml(version.origin)}</option>`)
      .join('');
  return `<div class="inspector-compare" data-inspector-compare-form>
  <div class="field-row">
    <label class="field"><span>Earlier version</span><select class="input" data-inspector-compare-left>${options(versions[1].id)}</select></label>
    <label class="field"><span>Later version</span><select class="input" data-inspector-compare-right>${options(versions[0].id)}</select></label>
  </div>
  <div class="section-actions"><button type="button" class="btn btn-secondary" data-inspector-compare>Compare</button></div>
  <p class="form-error" role="alert" data-inspector-compare-error hidden></p>
  <div class="draft-compare" data-inspector-compare-result aria-live="polite"></div>
</div>`;
}

function identifiers(overview) {
  const rows = [
    ['Request ID', overview.id],
    ['Operation ID', overview.operationId],
    ['Run ID', overview.runId],
    ['Responsibility', overview.responsibility],
    ['Stage', overview.stage],
    ['Skill version', overview.skillVersion],
    ['Prompt', `${overview.promptId} v${overview.promptVersion}`],
    ['Started', formatDate(overview.startedAt)],
    ['Completed', overview.completedAt ? formatDate(overview.completedAt) : '—'],
    ['Replay mode', overview.providerId === 'replay' ? 'Yes' : 'No'],
  ];
  return `<dl class="inspector-ids">${rows
    .map(([label, value]) => `<dt>${escapeHtml(label)}</dt><dd>${escapeHtml(value ?? '—')}</dd>`)
    .join('')}</dl>`;
}

function renderDetail(detail) {
  const { overview, debug, replay, versions } = detail;
  const outcome = overview.validation?.outcome ?? null;
  const failed = overview.status !== 'completed' || (outcome && !String(outcome).startsWith('valid'));
  const reserved = Array.isArray(overview.costReceipt) && overview.costReceipt.some((line) => line.basis === 'reserved');
  const head = `<header class="page-head inspector-detail-head">
  <div>
    <button type="button" class="btn btn-quiet" data-inspector-back>← All AI requests</button>
    <p class="eyebrow">Request details</p>
    <h2 class="page-title">${escapeHtml(capabilityName(overview.skillId))}</h2>
    <p class="page-lede">What Tovik used, what happened, and why the result was accepted or stopped.</p>
  </div>
  <div class="section-actions">
    ${overview.providerId === 'replay' ? '' : '<button type="button" class="btn btn-secondary" data-inspector-replay>Replay</button>'}
    <button type="button" class="btn btn-secondary" data-inspector-export>Export JSON</button>
  </div>
</header>
<div class="inspector-card inspector-summary">
  <p class="inspector-outcome">${statusBadge(overview.status)} <span class="inspector-validation">${escapeHtml(validationLabel(outcome))}</span></p>
  <p class="inspector-route">${escapeHtml(overview.providerId)} / ${escapeHtml(overview.modelId)} · ${escapeHtml(formatDate(overview.startedAt))}</p>
  <dl><dt>Duration</dt><dd>${escapeHtml(duration(overview.durationMs))}</dd><dt>Retries</dt><dd>${escapeHtml(overview.retryCount)}</dd><dt>Request cost</dt><dd class="inspector-request-cost">${escapeHtml(requestCost(overview.costReceipt, overview.usage))}</dd></dl>
  ${reserved ? '<p class="section-note">Tovik counts the reserved amount toward the applicable spending limits. Check your provider’s billing history for the final charge.</p>' : ''}
</div>`;
  if (!debug.captureAvailable) {
    return `${head}<div class="inspector-card inspector-historical"><h3>Historical request</h3><p>${escapeHtml(debug.reason)}</p></div>
<div class="inspector-sections">
${section('Replay', 'Exact input, context, output, hashes, and validation comparison', json(replay))}
${section('Versions', 'Generated, edited, regenerated, revised, dismissed, restored, and active state', versionList(versions))}
${section('Identifiers and versions', 'Request, operation, run, skill, prompt, and capture identifiers', identifiers(overview))}
</div>`;
  }
  const context = debug.context ?? {};
  const plan = debug.responsibilityPlan ?? {};
  const planBody = plan.available
    ? `<p>Template ${escapeHtml(plan.templateId ?? '—')} · version ${escapeHtml(plan.templateVersion ?? '—')} · plan version ${escapeHtml(plan.versionNumber)}</p>${json(plan)}`
    : '<p class="section-note">No linked plan</p>';
  const response = debug.parserFailure
    ? `<h4>Malformed response captured</h4><p>${escapeHtml(debug.parserFailure)}</p>${labelled('Raw provider text', debug.rawProviderText)}`
    : labelled('Raw structured response', debug.providerResponse);
  return `${head}
<div class="inspector-sections">
${section('Validation', 'The safety and structure checks applied to this result', stageList(debug.validationStages), { open: failed })}
${section('Context', 'Required inputs, grounding sources, approved facts, and information left out',
  labelled('Required context', context.required) + labelled('Optional context', context.optional) +
  labelled('Pruned optional context', context.pruned) + labelled('Grounding sources', context.groundingSources) +
  labelled('Approved user facts', context.approvedUserFacts) +
  `<h4>Policy instructions</h4><p>${escapeHtml(context.policyInstructions ?? '')}</p>` +
  labelled('Output schema', context.outputSchema) + labelled('Context metadata', context.assembled))}
${section('Responsibility plan', 'Template, version and the plan step of this request', planBody)}
${section('Prompt', 'Rendered prompt exactly as submitted', `<pre class="inspector-prompt">${escapeHtml(debug.prompt?.rendered ?? '')}</pre>${labelled('Prompt parts', debug.prompt?.parts)}`)}
${section('Provider request', 'Model controls, timeout, retries, cost ceilings, budgets, input and schema', json(debug.providerRequest))}
${section('Provider response', 'Raw structured response', response)}
${section('Grounding', 'Claims, sources, provenance, support, and validation', json(debug.groundingClaims))}
${section('Budgets', 'Request, operation, run, session, account, before/after, estimated and actual', json(debug.budgets))}
${section('Retries', 'Retry and provider attempt counts', retryList(debug, overview))}
${section('Replay', 'Exact input, context, output, hashes, and validation comparison', json(replay))}
${section('Versions', 'Generated, edited, regenerated, revised, dismissed, restored, and active state', versionList(versions))}
${section('Routing', 'Capability requirements, selected provider/model, policy and budget restrictions', json(debug.routing))}
${section('Step execution', 'Resolved step overrides, connection identity, prompt layers, parameters, budgets, fallback and policy conflicts', json(debug.stepExecution))}
${section('Timeline', 'Chronological application events with timestamps', timelineList(debug.timeline))}
${section('Identifiers and versions', 'Request, operation, run, skill, prompt, and capture identifiers', identifiers(overview))}
</div>`;
}

// Hands the text to the web view's download as a file of its own name.
function saveFile(name, text) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 0);
}

// Registers the inspector and its test requests with the shell. `call` (command, args)
// answers the command's value or rejects with its error.
export function registerAiInspector(call) {
  registerInspectorTests(call);
  registerGroundedMessageTest(call);

  // The list's filters and loaded pages survive opening a request and coming back.
  const browser = { filters: blankFilters(), items: [], nextOffset: null };

  async function loadPage(offset) {
    return call('list_ai_inspector_requests', { filters: { ...browser.filters, offset, limit: pageSize } });
  }

  // ---------- the route ----------

  registerRoute('ai-inspector', {
    load: async (options = {}) => {
      if (!preferences.developerMode) {
        throw new Error('Enable developer mode in Settings → Advanced information first.');
      }
      if (options.requestId) {
        return { detail: await call('get_ai_inspector_request', { requestId: options.requestId }) };
      }
      if (!options.keepList) {
        const page = await loadPage(0);
        browser.items = page.items;
        browser.nextOffset = page.nextOffset ?? null;
      }
      return { list: true };
    },
    render: (data) => viewFrame('ai-inspector', data.detail ? renderDetail(data.detail) : renderList(browser)),
  });

  onControl('data-inspector-open', (control) => {
    navigate('ai-inspector', { requestId: control.dataset.inspectorOpen });
  });

  onControl('data-inspector-back', () => {
    navigate('ai-inspector', { keepList: true });
  });

  onControl('data-inspector-clear', () => {
    browser.filters = blankFilters();
    navigate('ai-inspector');
  });

  onControl('data-inspector-more', async (control) => {
    control.disabled = true;
    try {
      const page = await loadPage(browser.nextOffset);
      browser.items = browser.items.concat(page.items);
      browser.nextOffset = page.nextOffset ?? null;
      redraw({ list: true });
    } catch (failure) {
      control.disabled = false;
      showNotice(errorText(failure), 'error');
    }
  });

  onControl('data-inspector-sample', async (control) => {
    control.disabled = true;
    try {
      await call('run_ai_test_harness', {
        input: {
          skillId: 'summarization',
          input: { focus: 'Summarize the developer fixture for the inspector.' },
          context: [],
          providerKind: 'deterministic',
          fixtureId: 'developer-inspector-sample',
        },
      });
      showNotice('Deterministic sample captured. No live provider was contacted.');
      navigate('ai-inspector');
    } catch (failure) {
      control.disabled = false;
      showNotice(errorText(failure), 'error');
    }
  });

  onControl('data-inspector-replay', async (control) => {
    control.disabled = true;
    try {
      const result = await call('replay_ai_inspector_request', { requestId: state.routeOptions.requestId });
      showNotice('Exact sanitized replay completed without contacting the live provider.');
      navigate('ai-inspector', { requestId: result.requestId });
    } catch (failure) {
      control.disabled = false;
      showNotice(errorText(failure), 'error');
    }
  });

  onControl('data-inspector-compare', async (control) => {
    const form = control.closest('[data-inspector-compare-form]');
    const error = form.querySelector('[data-inspector-compare-error]');
    const result = form.querySelector('[data-inspector-compare-result]');
    const leftVersionId = form.querySelector('[data-inspector-compare-left]').value;
    const rightVersionId = form.querySelector('[data-inspector-compare-right]').value;
    const refuse = (message) => {
      result.innerHTML = '';
      error.textContent = message;
      error.hidden = false;
    };
    error.hidden = true;
    if (leftVersionId === rightVersionId) {
      refuse('Choose two different versions.');
      return;
    }
    control.disabled = true;
    try {
      result.innerHTML = comparisonSides(await call('compare_ai_draft_versions', { leftVersionId, rightVersionId }));
    } catch (failure) {
      refuse(errorText(failure));
    }
    control.disabled = false;
  });

  onControl('data-inspector-export', async () => {
    const { requestId } = state.routeOptions;
    try {
      const text = await call('export_ai_inspector_request', { requestId });
      saveFile(`tovik-ai-request-${requestId}.json`, text);
      showNotice('Credential-free request bundle exported.');
    } catch (failure) {
      showNotice(errorText(failure), 'error');
    }
  });

  document.addEventListener('submit', (event) => {
    const form = event.target instanceof HTMLFormElement ? event.target.closest('[data-inspector-filters]') : null;
    if (!form) return;
    event.preventDefault();
    browser.filters = filtersFromForm(form);
    navigate('ai-inspector');
  });
}
