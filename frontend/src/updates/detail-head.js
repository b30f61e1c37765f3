// The head of an update's sheet: the task with its icon, the title and the update's status,
// shared by every kind of update the sheet shows.

import { escapeHtml } from '../format.js';
import { icon } from '../icons.js';
import { knownTasks } from '../known-tasks.js';
import { taskIcon } from '../tasks/task-status.js';

// The task record the icon is chosen from: the one the caller has, else the task as the
// page last listed it, else the name alone (a custom task's icon comes from its words).
function taskOf(workerId, name, task) {
  if (task) return task;
  return knownTasks.workers.find((worker) => worker.id === workerId) ?? { id: workerId, name };
}

// `task` is the name shown, `workerId` and `taskRecord` find its icon, `status` is the
// update's {label, tone} as its row shows it.
export function detailHead({ workerId = null, task, taskRecord = null, title, status }) {
  const decoration = icon(taskIcon(taskOf(workerId, task, taskRecord)));
  return `<div class="sheet-head update-detail-head">
    <p class="eyebrow update-detail-task"><span class="update-detail-icon">${decoration}</span><span>${escapeHtml(task)}</span></p>
    <h2 class="sheet-title" id="update-detail-title">${escapeHtml(title)}</h2>
    <p class="update-status" data-tone="${escapeHtml(status.tone)}" data-update-detail-status>${escapeHtml(status.label)}</p>
  </div>`;
}
