// The Activity view (route `activity`): the latest 250 events, newest first, each with
// its task and how long ago it happened, following the events other processes record.

import { escapeHtml, relativeDate } from '../format.js';
import { registerStoredRedraw } from '../runs/list-refresh.js';
import { redraw, registerRoute, viewFrame } from '../shell.js';

const eventsShown = 250;

// The mark of an event by its type: a failure, a result, a pause, else a done step.
export function activityIcon(eventType) {
  const type = String(eventType ?? '');
  if (type.includes('failed')) return '!';
  if (type.includes('result')) return '◇';
  if (type.includes('paused')) return 'Ⅱ';
  return '✓';
}

// One row in the list's three columns: the mark, the message with its task beneath, and
// the time at the end.
function eventRow(event) {
  return `<li class="list-row activity-row" data-activity-event="${escapeHtml(event.id)}">
  <span class="activity-icon" aria-hidden="true">${escapeHtml(activityIcon(event.eventType))}</span>
  <span class="activity-text">
    <span class="activity-message">${escapeHtml(event.message)}</span>
    <span class="activity-task">${escapeHtml(event.workerName || 'Tovik')}</span>
  </span>
  <time class="activity-time" datetime="${escapeHtml(new Date(Number(event.createdAt)).toISOString())}">${escapeHtml(relativeDate(event.createdAt))}</time>
</li>`;
}

// Registers the Activity view with the shell. `call` (command, args) answers the
// command's value or rejects with its error.
export function registerActivityView(call) {
  // The events last drawn.
  let shown = null;
  const readEvents = async () => ({ events: await call('list_activity_events', { limit: eventsShown }) });

  registerRoute('activity', {
    load: readEvents,
    render: (data) => {
      shown = data;
      const list = Array.isArray(data.events) ? data.events : [];
      const body = list.length === 0
        ? '<p class="empty-state" data-activity-empty>No activity yet</p>'
        : `<ul class="list" data-activity-list>${list.map(eventRow).join('')}</ul>`;
      return viewFrame('activity', `<h2 class="section-title">Activity</h2>${body}`);
    },
  });

  // An event another process recorded is listed when it comes.
  registerStoredRedraw('activity', { shown: () => shown, read: readEvents, listed: (data) => data.events, draw: redraw });
}
