// What one AI account has spent and the spending limits it keeps: the line under each
// account in Settings → "AI accounts", its meter and the "Account usage and limits"
// section with the three account-wide maxima that `save_media_account_budget` stores.

import { escapeHtml } from '../format.js';

// The limit windows in the order the page shows them: the summary's limit key, the key of
// the saved input, the field's label and the amount offered when "No limit" is turned off.
const windows = [
  { limit: 'daily', input: 'maxDailyCostUsd', label: 'Account maximum per 24 hours', total: '24Hour', totalLabel: '24 hours' },
  { limit: 'weekly', input: 'max7DayCostUsd', label: 'per 7 days', total: '7Day', totalLabel: '7 days' },
  { limit: 'monthly', input: 'max30DayCostUsd', label: 'per 30 days', total: '30Day', totalLabel: '30 days' },
];

// Google accounts pay for media by the picture and clip, so their first ceilings are lower.
const defaultAmounts = {
  google: { daily: 50, weekly: 250, monthly: 500 },
  other: { daily: 100, weekly: 500, monthly: 1000 },
};

function dollars(amount) {
  return `$${(Number(amount) || 0).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
}

function plural(count, one, many) {
  return `${count} ${count === 1 ? one : many}`;
}

function limitAmount(summary, key) {
  const limit = summary?.limits?.[key];
  return limit?.mode === 'limited' && Number(limit.amount) > 0 ? Number(limit.amount) : null;
}

function defaultAmount(summary, key) {
  return (summary?.providerId === 'google' ? defaultAmounts.google : defaultAmounts.other)[key];
}

function limitField(summary, window) {
  const amount = limitAmount(summary, window.limit);
  const none = amount === null;
  const shown = none ? defaultAmount(summary, window.limit) : amount;
  return `<div class="ai-limit" data-ai-limit="${window.limit}">
  <label class="field"><span>${escapeHtml(window.label)} ($)</span><input class="input" type="number" min="0.01" step="0.01" value="${escapeHtml(shown)}" data-ai-limit-amount${none ? ' disabled' : ''}></label>
  <label class="check"><input type="checkbox" data-ai-limit-none${none ? ' checked' : ''}> No limit</label>
</div>`;
}

// The usage markup of one account, or '' when no summary was read for it. `open` keeps the
// section open across redraws.
export function accountUsageMarkup(summary, { open = false, saving = false } = {}) {
  if (!summary) return '';
  const id = escapeHtml(summary.credentialReference);
  const committed = Number(summary.committed30DayUsd) || 0;
  const ceiling = limitAmount(summary, 'monthly');
  const pending = Number(summary.unresolvedTextAttempts30Day) || 0;
  const awaiting = pending
    ? `<span class="ai-usage-pending">${escapeHtml(plural(pending, 'text attempt', 'text attempts'))} awaiting cost confirmation</span>`
    : '';
  const limitText = ceiling === null ? 'No account spending limit' : `Limit ${dollars(ceiling)} in 30 days`;
  const share = ceiling === null ? 0 : Math.min(100, (committed / ceiling) * 100);
  const meter =
    ceiling === null
      ? ''
      : `<span class="ai-usage-meter" role="meter" aria-label="Committed in 30 days against the limit" aria-valuemin="0" aria-valuemax="${escapeHtml(ceiling)}" aria-valuenow="${escapeHtml(committed)}"><span style="width:${share.toFixed(1)}%"></span></span>`;
  const totals = windows
    .map((window) => {
      const amount = summary[`committed${window.total}Usd`];
      const calls = Number(summary[`attempts${window.total}`]) || 0;
      return `<li><span>${escapeHtml(window.totalLabel)}</span> <strong>${escapeHtml(dollars(amount))}</strong> <span class="muted">${escapeHtml(plural(calls, 'call', 'calls'))}</span></li>`;
    })
    .join('');
  return `<div class="ai-account-usage" data-ai-usage="${id}">
  <p class="ai-usage-line"><strong data-ai-usage-committed>${escapeHtml(dollars(committed))} committed in 30 days</strong>${awaiting}<span data-ai-usage-limit>${escapeHtml(limitText)}</span></p>
  ${meter}
  <details class="ai-usage-details" data-ai-usage-details="${id}"${open ? ' open' : ''}>
    <summary>Account usage and limits</summary>
    <dl class="ai-usage-facts">
      <div><dt>Text recorded or reserved</dt><dd>${escapeHtml(dollars(summary.textCommitted30DayUsd))}</dd></div>
      <div><dt>Media conservatively reserved</dt><dd>${escapeHtml(dollars(summary.estimated30DayUsd))}</dd></div>
    </dl>
    <ul class="ai-usage-totals">${totals}</ul>
    <form class="ai-limits" data-ai-limits="${id}">
      <div class="ai-limit-fields">${windows.map((window) => limitField(summary, window)).join('')}</div>
      <button type="submit" class="btn btn-secondary"${saving ? ' disabled' : ''}>${saving ? 'Saving…' : 'Save limits'}</button>
    </form>
  </details>
</div>`;
}

// Follows a "No limit" choice: the amount field is off while it is ticked.
export function syncLimitField(checkbox) {
  const amount = checkbox.closest('[data-ai-limit]')?.querySelector('[data-ai-limit-amount]');
  if (amount) amount.disabled = checkbox.checked;
}

// The `save_media_account_budget` input that form `form` of account `credentialReference`
// holds: each window either unlimited or limited to its typed amount.
export function limitsInput(form, credentialReference) {
  const input = { credentialReference };
  for (const window of windows) {
    const row = form.querySelector(`[data-ai-limit="${window.limit}"]`);
    const none = row.querySelector('[data-ai-limit-none]').checked;
    const amount = Number(row.querySelector('[data-ai-limit-amount]').value);
    input[window.input] = none ? { mode: 'unlimited' } : { mode: 'limited', amount };
  }
  return input;
}
