// The two lists of the task library that come from `list_task_marketplace`: "Ready-made"
// (the built-in starters) and "Your library" (the latest version of each saved release),
// their cards and their search.

import { escapeHtml } from '../format.js';
import { icon } from '../icons.js';
import { setRouteOption } from '../shell.js';
import { registerLibrarySection } from './library-sections.js';
import { openMarketplaceRelease } from './release-detail.js';

export const categoryLabels = {
  research: 'Research',
  marketplace: 'Shopping',
  jobs: 'Jobs',
  monitoring: 'Monitoring',
  marketing: 'Marketing',
  business: 'Business',
  other: 'Other',
};

const categoryIcons = { research: 'search', marketplace: 'cart', jobs: 'briefcase', marketing: 'megaphone' };

export function categoryLabel(category) {
  return categoryLabels[category] ?? categoryLabels.other;
}

// Both sections read the one list; a read already under way serves the other.
let pendingRead = null;
function readEntries(call) {
  if (!pendingRead) {
    pendingRead = call('list_task_marketplace', {});
    const clear = () => {
      pendingRead = null;
    };
    pendingRead.then(clear, clear);
  }
  return pendingRead;
}

export function latestPrivateEntries(entries) {
  const latest = new Map();
  for (const entry of entries) {
    if (entry.entryKind === 'starter') continue;
    const known = latest.get(entry.id);
    if (!known || known.version < entry.version) latest.set(entry.id, entry);
  }
  return [...latest.values()];
}

export function findLibraryEntry(entries, id, version) {
  return entries.find((entry) => entry.id === id && entry.version === Number(version)) ?? null;
}

function cardFoot(entry) {
  if (entry.status === 'publisher_restricted') return 'Original release required';
  if (entry.status === 'incompatible') return 'Needs repair';
  if (entry.entryKind === 'starter') return 'Built into Tovik';
  return `${entry.visibility === 'downloaded' ? 'Downloaded' : 'Private'} · Version ${entry.version}`;
}

function libraryCard(entry) {
  const searchText = [entry.name, categoryLabel(entry.category), entry.category, entry.summary]
    .join(' ')
    .toLowerCase();
  return `<button type="button" class="task-card library-card" data-library-entry="${escapeHtml(entry.id)}" data-version="${escapeHtml(entry.version)}" data-search="${escapeHtml(searchText)}">
  <span class="task-card-icon">${icon(categoryIcons[entry.category] ?? 'archive')}</span>
  <span class="task-card-words">
    <span class="library-card-category">${escapeHtml(categoryLabel(entry.category))}</span>
    <span class="task-card-name">${escapeHtml(entry.name)}</span>
    <span class="library-card-summary">${escapeHtml(entry.summary)}</span>
    <span class="task-card-status">${escapeHtml(cardFoot(entry))}</span>
  </span>
</button>`;
}

// The status line of a search: empty with nothing typed.
export function searchStatus(typed, matching) {
  if (!typed.trim()) return '';
  if (matching === 0) return 'No matching tasks. Try another name or category.';
  return `${matching} matching ${matching === 1 ? 'task' : 'tasks'}`;
}

function applySearch(host) {
  const typed = host.querySelector('[data-library-search]').value;
  const words = typed.toLowerCase().split(/\s+/).filter(Boolean);
  let matching = 0;
  for (const card of host.querySelectorAll('[data-library-entry]')) {
    const shown = words.every((word) => card.dataset.search.includes(word));
    card.hidden = !shown;
    if (shown) matching += 1;
  }
  host.querySelector('[data-library-search-status]').textContent = searchStatus(typed, matching);
}

// What is typed in the search box is kept as an option of the navigation: a redraw after a
// change made elsewhere shows the list searched as it was, and the typed text counts as a
// choice already applied, not as an edit that a refresh must wait for.
function renderList(host, shown, allEntries, { call, refresh, options, intro, empty }) {
  const cards = shown.length
    ? `<div class="card-grid">${shown.map(libraryCard).join('')}</div>`
    : `<p class="empty-title">${escapeHtml(empty)}</p>`;
  host.innerHTML = `${intro}
<label class="field library-search"><span class="field-label">Search tasks</span>
  <input type="search" class="input" data-library-search autocomplete="off" placeholder="Name, category or description"></label>
<p class="section-note" data-library-search-status role="status" aria-live="polite"></p>
${cards}`;
  const search = host.querySelector('[data-library-search]');
  const typed = typeof options?.search === 'string' ? options.search : '';
  if (typed) {
    search.value = typed;
    search.defaultValue = typed;
    applySearch(host);
  }
  search.addEventListener('input', () => {
    search.defaultValue = search.value;
    setRouteOption('search', search.value);
    applySearch(host);
  });
  host.onclick = (event) => {
    const card = event.target instanceof Element ? event.target.closest('[data-library-entry]') : null;
    if (!card) return;
    const entry = findLibraryEntry(allEntries, card.dataset.libraryEntry, card.dataset.version);
    if (entry) openMarketplaceRelease(host, { call, entry, entries: allEntries, installed: null, onClose: refresh });
  };
}

export function registerLibraryEntrySections() {
  registerLibrarySection({
    id: 'discover',
    label: 'Ready-made',
    order: 10,
    load: readEntries,
    count: (entries) => entries.filter((entry) => entry.entryKind === 'starter').length,
    render(host, entries, context) {
      renderList(
        host,
        entries.filter((entry) => entry.entryKind === 'starter'),
        entries,
        {
          ...context,
          intro: `<div class="callout"><p class="callout-title">Setup stays personal.</p>
<p class="section-note">Accounts, API keys, uploaded files, and history are never part of a task package.</p></div>`,
          empty: 'No ready-made tasks are available.',
        },
      );
    },
  });
  registerLibrarySection({
    id: 'mine',
    label: 'Your library',
    order: 20,
    load: readEntries,
    count: (entries) => latestPrivateEntries(entries).length,
    render(host, entries, context) {
      renderList(host, latestPrivateEntries(entries), entries, {
        ...context,
        intro: '',
        empty: 'Your library is empty. Save a task to your library from its page.',
      });
    },
  });
}
