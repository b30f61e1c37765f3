// The buyer shortlist panel of a buyer task: its listings best match first, searched and
// paged through `buyer_shortlist_page`, saved one at a time, and two to four compared.
// The panel draws itself into the container it is mounted in and listens there.

import { errorText } from '../bridge.js';
import { escapeHtml, formatDate } from '../format.js';
import { registerTaskPanel } from '../shell.js';
import { taskTemplateKind } from '../task-identity.js';
import { openResultDetail } from '../updates/result-detail.js';
import { displayTitle } from '../text.js';
import { listingPriceText, moneyText, resultMetadata } from '../updates/result-entries.js';

const mostCompared = 4;

function listingDetails(result) {
  return result.buyerWatch?.visibleDetails ?? resultMetadata(result).visibleDetails ?? {};
}

function seenLater(result) {
  return result.buyerWatch?.seenInLatest === false;
}

// The shortlist's price wording (`listingPriceText`), after "Last seen " when the listing
// was not in the latest search.
export function shortlistPrice(result) {
  const price = listingPriceText(listingDetails(result).money);
  return seenLater(result) ? `Last seen ${price}` : price;
}

function listedLocation(result) {
  const location = resultMetadata(result).item?.craigslistCard?.location;
  return typeof location === 'string' ? location.trim() : '';
}

// The preferences the listing's card mentioned, and whether the search had any to look for.
function preferences(result) {
  const item = resultMetadata(result).item ?? {};
  const words = (value) => (Array.isArray(value) ? value.filter((word) => typeof word === 'string' && word.trim() !== '') : []);
  const mentioned = words(item.matchedCriteria);
  return { mentioned, any: mentioned.length > 0 || words(item.missingCriteria).length > 0 };
}

function mentions(result) {
  const { mentioned } = preferences(result);
  return mentioned.length > 0 ? `Mentions ${mentioned.join(', ')}` : '';
}

function latestSearch(result) {
  const watch = result.buyerWatch;
  if (!watch || typeof watch.checkedAt !== 'number') return null;
  if (watch.seenInLatest) return `Seen in the latest search · ${formatDate(watch.checkedAt)}`;
  if (watch.cardsRead === 0) return `The latest search returned no listings · ${formatDate(watch.checkedAt)}`;
  const read = `${watch.cardsRead} ${watch.cardsRead === 1 ? 'listing' : 'listings'}`;
  return `Outside the ${read} read in the latest search · ${formatDate(watch.checkedAt)}`;
}

function statusLine(result) {
  const parts = [];
  if (listingDetails(result).moneyCheck === 'over_budget') parts.push('Above your maximum');
  const change = result.buyerWatch?.priceChange;
  if (change && typeof change === 'object')
    parts.push(`Price ${change.direction === 'down' ? 'dropped' : 'rose'} from ${moneyText(change.from)} to ${moneyText(change.to)}`);
  const latest = latestSearch(result);
  if (latest) parts.push(latest);
  return parts.join(' · ');
}

export function createShortlistSession(workerId) {
  return {
    workerId,
    shownQuery: '',
    query: '',
    savedOnly: false,
    cursors: [null],
    pageIndex: 0,
    page: null,
    selected: [],
    draftResults: new Set(),
    loading: false,
    error: null,
    saving: new Set(),
  };
}

// Reads page `index` of the session's shortlist. `call` (command, args) answers the
// command's value or rejects with its error.
export async function loadShortlist(call, session, index = session.pageIndex) {
  session.loading = true;
  session.error = null;
  const before = session.cursors[index];
  // Which listings have a seller message under review; the comparison says so. A failed
  // read keeps what was known.
  const draftsRead = call('list_message_drafts', { workerId: session.workerId }).catch(() => null);
  try {
    const page = await call('buyer_shortlist_page', {
      workerId: session.workerId,
      query: session.query,
      savedOnly: session.savedOnly,
      before: before ?? null,
      selectedIds: session.selected.map((result) => result.id),
    });
    session.page = page;
    session.selected = page.summary.selected;
    session.pageIndex = index;
    session.cursors = session.cursors.slice(0, index + 1);
    if (page.nextCursor) session.cursors.push(page.nextCursor);
    const drafts = await draftsRead;
    if (Array.isArray(drafts))
      session.draftResults = new Set(drafts.filter((draft) => !draft.dismissed && draft.resultId).map((draft) => draft.resultId));
  } catch (failure) {
    session.error = errorText(failure);
  }
  session.loading = false;
}

function rowMarkup(session, result) {
  const chosen = session.selected.some((entry) => entry.id === result.id);
  const full = session.selected.length >= mostCompared && !chosen;
  const facts = [shortlistPrice(result), listedLocation(result), mentions(result)].filter((fact) => fact !== '').join(' · ');
  const status = statusLine(result);
  return `<li class="list-row shortlist-row" data-listing="${escapeHtml(result.id)}">
  <input type="checkbox" data-compare="${escapeHtml(result.id)}" aria-label="Compare ${escapeHtml(displayTitle(result.title))}"${chosen ? ' checked' : ''}${full ? ' disabled' : ''}>
  <span class="shortlist-listing"><span class="update-title">${escapeHtml(displayTitle(result.title))}</span>
    <span class="update-summary" data-listing-facts>${escapeHtml(facts)}</span>
    ${status ? `<span class="update-summary" data-listing-status>${escapeHtml(status)}</span>` : ''}</span>
  <button type="button" class="btn btn-secondary" data-shortlist-save="${escapeHtml(result.id)}"${session.saving.has(result.id) ? ' disabled' : ''}>${result.isSaved ? 'Saved' : 'Save'}</button>
  <button type="button" class="btn btn-secondary" data-shortlist-review="${escapeHtml(result.id)}">Review</button>
</li>`;
}

function emptyText(session) {
  if (session.pageIndex > 0) return 'No more listings on this page.';
  if (session.query !== '') return `No ${session.savedOnly ? 'saved ' : ''}listings match “${session.query}”.`;
  if (session.savedOnly) return 'Save a listing to find it here.';
  return 'Matching listings will appear here after a search.';
}

function comparisonMarkup(session) {
  const chosen = session.selected;
  if (chosen.length < 2) return '';
  const anyChecked = chosen.some((result) => latestSearch(result) !== null);
  const rows = [
    ['Listed price', (result) => (seenLater(result) ? `Last seen · ${shortlistPrice(result).replace(/^Last seen /, '')}` : shortlistPrice(result))],
    ...(anyChecked ? [['Latest search', (result) => latestSearch(result) ?? 'Awaiting another check']] : []),
    ['Location', (result) => listedLocation(result) || 'Unverified'],
    ...(chosen.some((result) => preferences(result).any)
      ? [['Preferences mentioned', (result) => preferences(result).mentioned.join(', ') || 'None recorded']]
      : []),
    ['Recorded', (result) => formatDate(result.createdAt)],
    ['Seller message', (result) => (session.draftResults.has(result.id) ? 'Draft available for review' : 'No current draft')],
  ];
  return `<table class="shortlist-comparison" data-comparison><caption>Listing comparison</caption>
  <thead><tr><th scope="col">Detail</th>${chosen.map((result) => `<th scope="col">${escapeHtml(displayTitle(result.title))}</th>`).join('')}</tr></thead>
  <tbody>${rows.map(([label, value]) => `<tr><th scope="row">${label}</th>${chosen.map((result) => `<td>${escapeHtml(value(result))}</td>`).join('')}</tr>`).join('')}</tbody>
</table>`;
}

export function shortlistMarkup(session, { open = true } = {}) {
  const summary = session.page
    ? `${session.page.summary.saved} saved · ${session.page.summary.total} ${session.page.summary.total === 1 ? 'listing' : 'listings'}`
    : '';
  let body;
  if (session.loading && !session.page) body = '<p class="view-loading" role="status">Loading listings…</p>';
  else if (session.error !== null)
    body = `<p role="alert">${escapeHtml(session.error)}</p><button type="button" class="btn btn-secondary" data-shortlist-retry>Try again</button>`;
  else {
    const items = session.page?.items ?? [];
    const searchable = (session.page?.summary.total ?? 0) > 0 || session.query !== '';
    const search = searchable
      ? `<form class="history-filters" data-shortlist-form>
    <input type="search" class="input" maxlength="256" data-shortlist-query aria-label="Find by title or source URL" placeholder="Find by title or source URL" value="${escapeHtml(session.shownQuery)}">
    <button type="submit" class="btn btn-primary">Search listings</button>
    ${session.query !== '' ? '<button type="button" class="btn btn-secondary" data-shortlist-clear>Clear search</button>' : ''}
    <button type="button" class="btn btn-secondary" data-shortlist-scope="all" aria-pressed="${!session.savedOnly}">All listings</button>
    <button type="button" class="btn btn-secondary" data-shortlist-scope="saved" aria-pressed="${session.savedOnly}">Saved listings</button>
  </form>`
      : '';
    const more = session.cursors.length > session.pageIndex + 1;
    const paging = more || session.pageIndex > 0
      ? `<div class="section-actions"><button type="button" class="btn btn-secondary" data-shortlist-previous${session.pageIndex === 0 ? ' disabled' : ''}>Previous page</button>
    <span data-shortlist-page>Page ${session.pageIndex + 1}</span>
    <button type="button" class="btn btn-secondary" data-shortlist-next${more ? '' : ' disabled'}>Next page</button></div>`
      : '';
    const hint = items.length === 1
      ? 'Save this listing or review its source.'
      : `Select two to four listings to compare. ${session.selected.length} selected.`;
    const chips = session.selected
      .map((result) => `<button type="button" class="btn btn-secondary" data-uncompare="${escapeHtml(result.id)}">${escapeHtml(displayTitle(result.title))} ×</button>`)
      .join('');
    body = `${search}
  ${items.length > 0 ? `<p class="section-note" data-shortlist-hint>${escapeHtml(hint)}</p>` : ''}
  ${chips ? `<div class="section-actions" data-compare-chips>${chips}</div>` : ''}
  ${items.length === 0 ? `<p class="empty-state" data-shortlist-empty>${escapeHtml(emptyText(session))}</p>` : `<ul class="list">${items.map((result) => rowMarkup(session, result)).join('')}</ul>`}
  ${paging}
  ${comparisonMarkup(session)}`;
  }
  return `<details class="buyer-shortlist" data-shortlist${open ? ' open' : ''}>
  <summary><span class="section-title">Your shortlist</span> <span data-shortlist-summary>${escapeHtml(summary)}</span></summary>
  ${body}
</details>`;
}

function findListing(session, id) {
  return session.page?.items?.find((result) => result.id === id) ?? session.selected.find((result) => result.id === id);
}

// Shows the shortlist of `workerId` in `container` and keeps it current. `call` (command,
// args) answers the command's value or rejects with its error; `onReview` opens the update
// detail of a listing. Answers the session.
export function mountBuyerShortlist(call, container, { workerId, onReview = () => {} }) {
  const session = createShortlistSession(workerId);
  const draw = () => {
    const panel = container.querySelector('[data-shortlist]');
    const open = panel ? panel.open : true;
    const focused = document.activeElement?.matches?.('[data-shortlist-query]');
    container.innerHTML = shortlistMarkup(session, { open });
    if (focused) container.querySelector('[data-shortlist-query]')?.focus();
  };
  const reload = (index) => loadShortlist(call, session, index).then(draw);

  container.addEventListener('click', (event) => {
    const control = event.target instanceof Element ? event.target.closest('button, input[type="checkbox"]') : null;
    if (!control) return;
    if (control.matches('[data-compare]')) {
      const id = control.dataset.compare;
      if (control.checked) {
        const result = findListing(session, id);
        if (result && session.selected.length < mostCompared) session.selected = [...session.selected, result];
      } else {
        session.selected = session.selected.filter((result) => result.id !== id);
      }
      draw();
    } else if (control.dataset.uncompare) {
      session.selected = session.selected.filter((result) => result.id !== control.dataset.uncompare);
      draw();
    } else if (control.dataset.shortlistScope) {
      session.savedOnly = control.dataset.shortlistScope === 'saved';
      session.cursors = [null];
      reload(0);
    } else if (control.hasAttribute('data-shortlist-clear')) {
      session.query = '';
      session.shownQuery = '';
      session.cursors = [null];
      reload(0);
    } else if (control.hasAttribute('data-shortlist-next')) {
      reload(session.pageIndex + 1);
    } else if (control.hasAttribute('data-shortlist-previous')) {
      reload(Math.max(0, session.pageIndex - 1));
    } else if (control.hasAttribute('data-shortlist-retry')) {
      reload(session.pageIndex);
    } else if (control.dataset.shortlistReview) {
      const result = findListing(session, control.dataset.shortlistReview);
      if (result) onReview(result, control);
    } else if (control.dataset.shortlistSave) {
      const id = control.dataset.shortlistSave;
      const result = findListing(session, id);
      if (!result || session.saving.has(id)) return;
      session.saving.add(id);
      draw();
      call('update_result_state', { id, isSaved: !result.isSaved })
        .catch((failure) => {
          session.error = errorText(failure);
        })
        .finally(() => {
          session.saving.delete(id);
          reload(session.pageIndex);
        });
    }
  });
  container.addEventListener('submit', (event) => {
    if (!(event.target instanceof Element) || !event.target.matches('[data-shortlist-form]')) return;
    event.preventDefault();
    session.query = session.shownQuery.trim();
    session.cursors = [null];
    reload(0);
  });
  container.addEventListener('input', (event) => {
    if (event.target instanceof Element && event.target.matches('[data-shortlist-query]')) session.shownQuery = event.target.value;
  });
  draw();
  reload(0);
  return session;
}

// Registers the shortlist panel of a buyer task's Task tab: each place for it that a drawn
// tab puts on the page is filled once it is there. `call` (command, args) answers the
// command's value or rejects with its error.
export function registerBuyerShortlist(call) {
  // The buyer tasks whose shortlist was drawn, by id: a listing's detail sheet reads its task.
  const shortlistTasks = new Map();

  // On the Task tab of a buyer task: a place for the shortlist, filled once it is on the page.
  registerTaskPanel('task', {
    id: 'buyer-shortlist',
    order: 800,
    render: (detail) => {
      if (taskTemplateKind(detail?.worker) !== 'marketplace') return '';
      shortlistTasks.set(detail.worker.id, detail.worker);
      return `<div class="shortlist-host" data-buyer-shortlist="${escapeHtml(detail.worker.id)}"></div>`;
    },
  });

  function mountShownShortlists() {
    for (const host of document.querySelectorAll('[data-buyer-shortlist]:not([data-mounted])')) {
      host.dataset.mounted = 'true';
      mountBuyerShortlist(call, host, {
        workerId: host.dataset.buyerShortlist,
        onReview: (result, opener) => openResultDetail(call, result, { opener, task: shortlistTasks.get(result.workerId) ?? null }),
      });
    }
  }

  new MutationObserver(mountShownShortlists).observe(document.body, { childList: true, subtree: true });
}
