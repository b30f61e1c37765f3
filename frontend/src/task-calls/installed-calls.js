// The Task tab's panel of the tasks this task calls: each call step of its applied plan
// with the task it calls (or that the task is gone) and the exact saved version it keeps,
// so a person sees what the task depends on before running it.

import { escapeHtml } from '../format.js';
import { knownTasks } from '../known-tasks.js';
import { registerTaskPanel } from '../shell.js';

// The panel for `plan` (the applied plan) with `workers` (the task list); empty without
// call steps.
export function renderInstalledCalls(plan, workers) {
  const calls = (plan?.steps ?? []).filter((step) => step.displayType === 'call_task');
  if (!calls.length) return '';
  const names = new Map((workers ?? []).map((worker) => [worker.id, worker.name]));
  const rows = calls.map((step) => {
    const target = step.configuration?.target ?? {};
    const name = typeof target.taskId === 'string' ? names.get(target.taskId) : undefined;
    const digest = typeof target.digest === 'string' ? target.digest.slice(0, 12) : '';
    const open = name !== undefined
      ? `<button type="button" class="btn btn-secondary" data-open-worker="${escapeHtml(target.taskId)}" aria-label="${escapeHtml(`Open ${name}`)}">Open Worker</button>`
      : '';
    return `<li class="installed-call" data-installed-call="${escapeHtml(step.id)}">
    <div class="installed-call-words">
      <strong>${escapeHtml(step.title)}${step.enabled === false ? ' (turned off)' : ''}</strong>
      <span>${name !== undefined ? escapeHtml(name) : '<span class="installed-call-missing">Worker unavailable</span>'}</span>
      <span class="section-note">Saved version ${escapeHtml(digest)}</span>
    </div>${open}</li>`;
  });
  return `<details class="panel installed-calls" data-installed-calls>
  <summary>Called Workers · ${calls.length} ${calls.length === 1 ? 'step' : 'steps'}</summary>
  <ul class="plain-list installed-call-list">${rows.join('')}</ul>
</details>`;
}

registerTaskPanel('task', {
  id: 'installed-calls',
  order: 90,
  render: (detail) => renderInstalledCalls(detail?.plan?.plan, knownTasks.workers),
});
