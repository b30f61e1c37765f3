// The updates feed: entries filtered, grouped by task, newest first, with the counts of
// each filter. Pure: the view draws what these functions answer.

import { escapeHtml, formatDate, relativeDate } from '../format.js';

export const filters = [
  { key: 'all', label: 'All', empty: 'Nothing yet. Tovik will add updates here as it finishes work.' },
  { key: 'needs', label: 'Needs me', empty: 'Nothing is waiting on you.' },
  { key: 'new', label: 'New', empty: 'Nothing new right now.' },
  { key: 'done', label: 'Completed', empty: 'Nothing completed yet.' },
  { key: 'archived', label: 'Archived', empty: 'Nothing archived.' },
];

export const groupsShownAtFirst = 8;
const entriesShownInAGroup = 4;

export function matchesFilter(entry, filter) {
  if (filter === 'all') return entry.state !== 'archived';
  return entry.state === filter;
}

export function filterCounts(entries) {
  const counts = {};
  for (const { key } of filters) counts[key] = entries.filter((entry) => matchesFilter(entry, key)).length;
  return counts;
}

const summaryWords = {
  needs: (count) => (count === 1 ? ' needs you' : ' need you'),
  new: () => ' new',
  scheduled: () => ' scheduled',
  done: () => ' completed',
  archived: () => ' archived',
};

function groupSummary(entries) {
  for (const state of ['needs', 'new', 'scheduled', 'done', 'archived']) {
    const count = entries.filter((entry) => entry.state === state).length;
    if (count > 0) return `${count}${summaryWords[state](count)}`;
  }
  return '';
}

// Groups by task: groups that need the user first, then by their latest time; within a
// group what needs the user first, then newest.
export function groupEntries(entries) {
  const groups = new Map();
  for (const entry of [...entries].sort((a, b) => b.at - a.at)) {
    if (!groups.has(entry.taskKey)) groups.set(entry.taskKey, { key: entry.taskKey, task: entry.task, entries: [] });
    groups.get(entry.taskKey).entries.push(entry);
  }
  const list = [...groups.values()];
  for (const group of list) {
    group.entries.sort((a, b) => (b.state === 'needs') - (a.state === 'needs') || b.at - a.at);
    group.needs = group.entries.some((entry) => entry.state === 'needs');
    group.latest = Math.max(...group.entries.map((entry) => entry.at));
    group.summary = groupSummary(group.entries);
  }
  return list.sort((a, b) => b.needs - a.needs || b.latest - a.latest);
}

// How much of an update's text its row shows: a few lines, so that a long finding keeps
// its row the height of the others (its detail holds the whole text).
const previewCharacters = 240;

// `text` cut to the row's preview at a word where one is near the bound, with "…".
export function boundedPreview(text) {
  const characters = [...String(text ?? '')];
  if (characters.length <= previewCharacters) return String(text ?? '');
  const cut = characters.slice(0, previewCharacters).join('');
  const space = cut.lastIndexOf(' ');
  return `${(space > previewCharacters * 0.75 ? cut.slice(0, space) : cut).trimEnd()}…`;
}

function entryRow(entry) {
  return `<li class="list-row update-row" data-update-state="${escapeHtml(entry.state)}">
  <button type="button" class="update-open" data-open-update="${escapeHtml(entry.id)}" data-update-kind="${escapeHtml(entry.kind)}">
    <span class="update-title">${escapeHtml(entry.title)}</span>
    <span class="update-summary">${escapeHtml(boundedPreview(entry.summary))}</span>
  </button>
  <span class="update-status" data-tone="${escapeHtml(entry.status.tone)}">${escapeHtml(entry.status.label)}</span>
  <time class="update-time" datetime="${escapeHtml(new Date(Number(entry.at)).toISOString())}">${escapeHtml(relativeDate(entry.at))}</time>
</li>`;
}

// One task's group: its first four entries, the rest behind "Show N older updates".
export function groupMarkup(group, { open = group.needs, olderOpen = false } = {}) {
  const shown = group.entries.slice(0, entriesShownInAGroup);
  const older = group.entries.slice(entriesShownInAGroup);
  const olderBlock =
    older.length === 0
      ? ''
      : `<details class="update-older" data-older-of="${escapeHtml(group.key)}"${olderOpen ? ' open' : ''}>
  <summary>Show ${older.length} older ${older.length === 1 ? 'update' : 'updates'}</summary>
  <ul class="list">${older.map(entryRow).join('')}</ul>
</details>`;
  const browse = group.key === group.entries[0].raw?.workerId
    ? `<button type="button" class="btn btn-secondary" data-browse-task="${escapeHtml(group.key)}">Browse task findings</button>`
    : '';
  return `<details class="update-group" data-group="${escapeHtml(group.key)}"${open ? ' open' : ''}>
  <summary><span class="update-group-task">${escapeHtml(group.task)}</span>
    <span class="update-group-summary">${escapeHtml(group.summary)}</span>
    <span class="update-group-date">${escapeHtml(formatDate(group.latest))}</span></summary>
  <ul class="list">${shown.map(entryRow).join('')}</ul>
  ${olderBlock}
  ${browse}
</details>`;
}

export { entryRow };
