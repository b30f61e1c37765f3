// Paging through a marketplace account's history (collection, purchases, requests): each
// page is checked before it joins the list, an entry already known by key is replaced in
// its place by the later copy (a saved request answered between two pages comes again
// with its receipt), and a next cursor the list has already seen ends in a refusal rather
// than a loop. Cursor
// pages stay scoped to the account on the native side; a page never supplies an address.

const CURSOR = /^[A-Za-z0-9_-]{1,512}$/;
const KEY = /^[A-Za-z0-9-]{1,80}$/;

async function nextPage(call, command, keyOf, { accountId, kind, cursor = null, items = [], seen = [] }) {
  if (cursor !== null && (typeof cursor !== 'string' || cursor.length === 0 || cursor.length > 512)) {
    throw new Error('Refresh this list before loading more.');
  }
  const page = await call(command, { accountId, kind, ...(cursor === null ? {} : { cursor }) });
  const next = page?.nextCursor ?? null;
  const readable =
    Array.isArray(page?.items) &&
    page.items.length <= 100 &&
    (next === null || (typeof next === 'string' && CURSOR.test(next) && next !== cursor && !seen.includes(next)));
  if (!readable) throw new Error('The marketplace returned an unreadable history page. Refresh to try again.');
  const known = new Map(items.map((item, index) => [keyOf(item), index]));
  const merged = items.slice();
  for (const item of page.items) {
    const key = keyOf(item);
    if (typeof key !== 'string' || !KEY.test(key)) throw new Error('The marketplace returned an unreadable history entry.');
    if (known.has(key)) {
      merged[known.get(key)] = item;
      continue;
    }
    known.set(key, merged.length);
    merged.push(item);
  }
  return { items: merged, nextCursor: next, seen: next === null ? seen : [...seen, next] };
}

export function nextMarketplacePage(call, accountId, kind, cursor, items, seen) {
  return nextPage(call, 'marketplace_history_page', (item) => item?.id, { accountId, kind, cursor, items, seen });
}

export function nextMarketplaceRequestPage(call, accountId, kind, cursor, items, seen) {
  return nextPage(call, 'marketplace_request_page', (item) => item?.requestKey, { accountId, kind, cursor, items, seen });
}
