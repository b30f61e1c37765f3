// The Task tab's panel of the tasks this task calls: each call step of its applied plan
// with the task it calls (or that the task is gone) and the exact saved version it keeps,
// so a person sees what the task depends on before running it.

import { escapeHtml } from '../format.js';
import { knownTasks } from '../known-tasks.js';
import { registerStoredRefresh } from '../runs/list-refresh.js';
import { openTaskId, registerTaskPanel } from '../shell.js';

// The applied plan the panel was last drawn from, with the task it belongs to.
let shownCalls = null;

// The panel for `plan` (the applied plan) with `workers` (the task list); empty without
// call steps. `open` draws it opened.
export function renderInstalledCalls(plan, workers, { open = false } = {}) {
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
  return `<details class="panel installed-calls" data-installed-calls${open ? ' open' : ''}>
  <summary>Called Workers · ${calls.length} ${calls.length === 1 ? 'step' : 'steps'}</summary>
  <ul class="plain-list installed-call-list">${rows.join('')}</ul>
</details>`;
}

// The names of the tasks that the call steps of `plan` call, as `workers` has them: what the
// panel shows of the task list.
function calledNames(plan, workers) {
  const names = new Map((workers ?? []).map((worker) => [worker.id, worker.name]));
  return (plan?.steps ?? [])
    .filter((step) => step.displayType === 'call_task')
    .map((step) => names.get(step.configuration?.target?.taskId) ?? null);
}

registerTaskPanel('task', {
  id: 'installed-calls',
  order: 90,
  render: (detail) => {
    // A redraw of the same task keeps the panel as the person left it, open or closed.
    const taskId = detail?.worker?.id;
    const open = shownCalls?.taskId === taskId && document.querySelector('[data-installed-calls]')?.open === true;
    shownCalls = { taskId, plan: detail?.plan?.plan };
    return renderInstalledCalls(detail?.plan?.plan, knownTasks.workers, { open });
  },
});

// The tasks called can change without the calling task's record changing: another process
// deletes or renames one. While the panel is shown, a change made elsewhere reads the task
// list again and redraws the panel, open or closed as it was, when a called task's name or
// presence differs from what it shows. `call` (command, args) answers the command's value.
export function registerInstalledCallsRefresh(call) {
  registerStoredRefresh('worker', async (applies) => {
    const taskId = openTaskId();
    const panel = document.querySelector('[data-installed-calls]');
    if (!panel || !shownCalls || shownCalls.taskId !== taskId) return;
    const { plan } = shownCalls;
    const workers = await call('list_workers', { status: null });
    if (!applies() || openTaskId() !== taskId || !Array.isArray(workers)) return;
    if (JSON.stringify(calledNames(plan, workers)) === JSON.stringify(calledNames(plan, knownTasks.workers))) return;
    knownTasks.workers = workers;
    const current = document.querySelector('[data-installed-calls]');
    if (!current) return;
    const holder = document.createElement('div');
    holder.innerHTML = renderInstalledCalls(plan, workers, { open: current.open });
    if (holder.firstElementChild) current.replaceWith(holder.firstElementChild);
  });
}
