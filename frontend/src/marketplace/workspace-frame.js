// What the three marketplace workspaces draw alike: the heading with its step, the back
// and refresh controls, the busy line, the session's error and notice, and a list of saved
// requests still waiting for a receipt.

import { escapeHtml, formatDate } from '../format.js';

export function workspaceHead({ title, step, lead, busyText, refresh, leaveDisabled }) {
  return `<header class="page-head marketplace-workspace-head">
  <button type="button" class="btn btn-secondary" data-workspace-leave ${leaveDisabled ? 'disabled' : ''}>← Marketplace</button>
  <h1 class="page-title">${escapeHtml(title)}</h1>
  <p class="workspace-step">${escapeHtml(step)}</p>
  <p class="section-note">${escapeHtml(lead)}</p>
  ${refresh ? `<button type="button" class="btn btn-secondary" data-workspace-refresh ${busyText ? 'disabled' : ''}>${busyText === 'refreshing' ? 'Refreshing…' : 'Refresh'}</button>` : ''}
</header>`;
}

export function workspaceLines(state, busyText) {
  return `${busyText ? `<p class="workspace-busy" role="status" data-workspace-busy>${escapeHtml(busyText)}</p>` : ''}
  ${state.error ? `<p class="form-error" role="alert" data-workspace-error>${escapeHtml(state.error)}</p>` : ''}
  ${state.notice ? `<p class="workspace-notice" role="status" data-workspace-notice>${escapeHtml(state.notice)}</p>` : ''}`;
}

// The saved requests without a receipt, each with "Check status" and the retry of the
// original request; `label(record)` names the request.
export function pendingRequests({ title, note, records, label, retryText }) {
  const waiting = (records ?? []).filter((record) => record.response === null || record.response === undefined);
  if (!waiting.length) return '';
  return `<section class="home-section workspace-pending" data-pending-requests>
  <h2>${escapeHtml(title)}</h2><p class="section-note">${escapeHtml(note)}</p>
  <ul class="workspace-list">${waiting
    .map(
      (record) => `<li data-request="${escapeHtml(record.requestKey)}"><span>${escapeHtml(label(record))}</span>
      <span class="workspace-date">${escapeHtml(record.createdAt ? formatDate(record.createdAt) : '')}</span>
      <button type="button" class="btn btn-secondary" data-request-check="${escapeHtml(record.requestKey)}">Check status</button>
      <button type="button" class="btn btn-secondary" data-request-resume="${escapeHtml(record.requestKey)}">${escapeHtml(retryText)}</button></li>`,
    )
    .join('')}</ul></section>`;
}

export function morePager(hasMore) {
  if (!hasMore) return '';
  return `<section class="home-section workspace-more"><h2>More saved requests</h2>
  <p class="section-note">Older requests and receipts are saved on this device. Load more to find any still waiting for a response.</p>
  <button type="button" class="btn btn-secondary" data-marketplace-requests-more>Load more saved requests</button></section>`;
}

// One delegated listener per workspace host for clicks, typing and ticks.
export function delegate(host, handlers) {
  const find = (event, attribute) => (event.target instanceof Element ? event.target.closest(`[${attribute}]`) : null);
  host.addEventListener('click', (event) => {
    for (const [attribute, handler] of Object.entries(handlers.click ?? {})) {
      const control = find(event, attribute);
      if (control && !control.disabled) {
        event.preventDefault();
        handler(control.getAttribute(attribute), control);
        return;
      }
    }
  });
  host.addEventListener('input', (event) => {
    for (const [attribute, handler] of Object.entries(handlers.input ?? {})) {
      const control = find(event, attribute);
      if (control) handler(control.type === 'checkbox' ? control.checked : control.value, control);
    }
  });
}

// Redraws `host` with `html` while keeping the focused field and its caret, so typing
// into a field that the session mirrors is not interrupted.
export function redraw(host, html) {
  const active = document.activeElement;
  const key = active && host.contains(active) ? [...active.attributes].find((a) => a.name.startsWith('data-'))?.name : null;
  const caret = key && typeof active.selectionStart === 'number' ? [active.selectionStart, active.selectionEnd] : null;
  host.innerHTML = html;
  if (!key) return;
  const again = host.querySelector(`[${key}]`);
  if (!again) return;
  again.focus();
  if (caret && typeof again.setSelectionRange === 'function') again.setSelectionRange(...caret);
}
