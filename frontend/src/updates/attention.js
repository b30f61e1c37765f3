// The updates that need the user: every kind of update as feed entries, and the count of
// those that need the user ("Needs me"), which the Updates navigation item shows from
// start-up on. Pure but for the badge and the lists it was last drawn from; nothing here
// calls the system.

import { handoffEntry } from '../marketing/handoff-reminders.js';
import { feedEntries, questionUpdateEntry } from '../questions/question-updates.js';
import { creativeEntry, messageEntry } from './draft-entries.js';
import { filterCounts } from './feed.js';
import { resultEntry } from './result-entries.js';

const asList = (value) => (Array.isArray(value) ? value : []);

// Every kind of update as feed entries: questions, creative media, message drafts (less
// those a question holds), marketing handoff reminders and results. `workers` name the
// tasks of message drafts and reminders.
export function updateEntries({ questions, creative, drafts, handoffs, results, workers }) {
  const names = new Map(asList(workers).map((worker) => [worker.id, worker.name]));
  const entries = [
    ...asList(questions).map((question) => {
      const entry = questionUpdateEntry(question);
      return { ...entry, at: entry.time, taskKey: entry.taskKey || entry.task || 'Tovik', task: entry.task || 'Tovik' };
    }),
    ...asList(creative).map(creativeEntry),
    ...asList(drafts).map((draft) => messageEntry(draft, names)),
    ...asList(handoffs).map((handoff) => handoffEntry(handoff, names)),
    ...asList(results).map(resultEntry),
  ];
  return feedEntries(entries, asList(questions));
}

export function attentionCount(lists) {
  return filterCounts(updateEntries(lists)).needs;
}

// The lists the badge was last counted from. Each read hands over the lists it made, which
// replace the ones it names: a view that reads only the questions (the task page after an
// answer, the background poll) moves the badge with them and keeps the rest as last read.
let lastLists = {};

// Counts the updates of `lists` together with the lists last read and shows the count.
export function showAttentionFrom(lists) {
  lastLists = { ...lastLists, ...lists };
  showAttentionCount(attentionCount(lastLists));
}

// Shows `count` in the Updates navigation item: empty and hidden at zero; the item's
// accessible name says how many updates need the user.
export function showAttentionCount(count) {
  const badge = document.getElementById('nav-result-count');
  if (!badge) return;
  const shown = Number.isInteger(count) && count > 0;
  badge.textContent = shown ? String(count) : '';
  badge.hidden = !shown;
  badge.closest('.nav-item')?.setAttribute('aria-label', shown ? `Updates, ${count} needing your attention` : 'Updates');
}
