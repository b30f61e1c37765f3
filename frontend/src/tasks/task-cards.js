// The task card shared by Home and the task list: the task's icon, name and state, and
// opening the task from it.

import { escapeHtml } from '../format.js';
import { icon } from '../icons.js';
import { navigate, onControl } from '../shell.js';
import { taskIcon, taskState } from './task-status.js';

// A card that opens its task on a click, Enter or Space; its accessible name is the
// task's name and its state.
export function taskCard(worker, context) {
  const { copy } = taskState(worker, context);
  return `<article class="task-card" data-open-worker="${escapeHtml(worker.id)}" role="button" tabindex="0" aria-label="${escapeHtml(`${worker.name}. ${copy}`)}">
  <span class="task-card-icon">${icon(taskIcon(worker))}</span>
  <span class="task-card-words">
    <span class="task-card-name">${escapeHtml(worker.name)}</span>
    <span class="task-card-status">${escapeHtml(copy)}</span>
  </span>
</article>`;
}

// A control that also names a question opens the task at that question.
onControl('data-open-worker', (control) => {
  const options = { id: control.dataset.openWorker, tab: 'task' };
  if (control.dataset.questionId) options.questionId = control.dataset.questionId;
  navigate('worker', options);
});
