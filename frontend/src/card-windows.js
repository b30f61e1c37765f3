// Lists of cards that can be far longer than a screen (every task on a large store): a view
// draws only the cards near the visible part of its scrolling region, with a spacer above
// and below them that stands for the cards not drawn, so the list has its whole height (the
// scroll bar and End reach its end at once) and drawing costs what is on screen, wherever
// in the list it is. As the region scrolls, cards that come near are drawn and cards far
// from view are let go; the cards that stay are left as they are, so the focus stays on
// the card it is on, and a focused card that is let go hands the focus to the nearest card
// drawn. A list keeps which cards it drew, so a redraw of the same list (a
// change another process made) draws those again and the scroll position holds.

// The cards drawn before a list's cards have been measured.
const pageSize = 24;
// How far above and below the visible part of the region cards are drawn, so that
// scrolling (and Tab to the next card) meets drawn cards rather than a spacer.
const reach = 800;

// The lists drawn, by name: their items, how each is drawn, the range of items drawn
// [first, end), and the measured layout: cards per row and the distance from one row's top
// to the next, with the gap between rows.
const lists = new Map();

function spacer(name, side, rows, list) {
  const height = rows > 0 && list.pitch ? rows * list.pitch - list.gap : 0;
  return `<div class="card-window-space" data-card-window="${name}" data-card-window-side="${side}" aria-hidden="true" style="height:${height}px"${rows > 0 ? '' : ' hidden'}></div>`;
}

// The rows of items before `first` and from `end` on, whole rows (the last may be short).
function rowsAround(list) {
  const columns = list.columns;
  return [list.first / columns, Math.ceil((list.items.length - list.end) / columns)];
}

// The markup of list `name`: `wrap(cards)` is its frame around the cards drawn now, and
// `draw(item)` answers one card's markup (a single element). A list drawn before keeps the
// range it drew, within the new items.
export function cardWindow(name, items, draw, wrap) {
  const earlier = lists.get(name);
  const columns = earlier?.columns ?? 1;
  const list = { items, draw, columns, pitch: earlier?.pitch ?? null, gap: earlier?.gap ?? 0, width: earlier?.width ?? null, first: 0, end: 0 };
  const wanted = earlier ? Math.max(earlier.end - earlier.first, pageSize) : pageSize;
  const lastStart = Math.max(0, items.length - wanted);
  list.first = Math.min(earlier?.first ?? 0, lastStart - (lastStart % columns));
  list.end = Math.min(items.length, list.first + wanted);
  lists.set(name, list);
  const [before, after] = rowsAround(list);
  const cards = items.slice(list.first, list.end).map(draw).join('');
  return wrap(`${spacer(name, 'before', before, list)}${cards}${spacer(name, 'after', after, list)}`);
}

// Forgets which cards list `name` drew: the next drawing starts again from its first cards
// (a new filter, a navigation to the view).
export function restartCardWindow(name) {
  lists.delete(name);
}

function spacersOf(region, name) {
  const escaped = CSS.escape(name);
  return [
    region.querySelector(`[data-card-window="${escaped}"][data-card-window-side="before"]`),
    region.querySelector(`[data-card-window="${escaped}"][data-card-window-side="after"]`),
  ];
}

function cardsBetween(before, after) {
  const cards = [];
  for (let card = before.nextElementSibling; card && card !== after; card = card.nextElementSibling) cards.push(card);
  return cards;
}

// Reads the layout of the drawn cards: how many stand in a row, and the distance between
// the tops of two rows, averaged over the rows drawn. It is read once for the list's width:
// the spacers stand for thousands of rows, so a distance read again from other cards (a few
// of them taller) would move everything below the top spacer, the card in view too.
function measure(list, cards, frame) {
  if (cards.length === 0 || (list.pitch && list.width === frame.clientWidth)) return;
  list.width = frame.clientWidth;
  const top = cards[0].offsetTop;
  // The grid's own tracks, not the cards of a row: the last row may be short.
  const style = getComputedStyle(frame);
  const tracks = style.display === 'grid' ? style.gridTemplateColumns.split(' ').filter(Boolean).length : 1;
  const columns = Math.max(1, tracks);
  const gap = parseFloat(style.rowGap) || 0;
  const rows = Math.ceil(cards.length / columns);
  const lastRowTop = cards[(rows - 1) * columns].offsetTop;
  const pitch = rows > 1 ? (lastRowTop - top) / (rows - 1) : cards[0].offsetHeight + gap;
  if (pitch > 0) list.pitch = pitch;
  list.gap = gap;
  // A change of cards per row (the window was resized) leaves the drawn range as it is:
  // the range then drawn for the new rows is reached from the cards really drawn.
  list.columns = columns;
}

function setSpacer(element, rows, list) {
  element.hidden = rows <= 0;
  element.style.height = `${rows > 0 ? rows * list.pitch - list.gap : 0}px`;
}

// The element a card offers the focus on: the card itself where it takes the focus (a task
// card), else its first control.
const focusableControl = 'button:not([disabled]), a[href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
function focusTarget(card) {
  return card.matches(focusableControl) ? card : card.querySelector(focusableControl);
}

// The place in the list of the drawn card that holds the focus, or null.
function focusedItem(list, before, after) {
  const holding = cardsBetween(before, after).findIndex((card) => card.contains(document.activeElement));
  return holding < 0 ? null : list.first + holding;
}

// A focused card that was let go (item `focused`) hands the focus to the nearest card drawn,
// so the keys that scroll the region (PageDown, End, Home) go on working from a card of the
// list rather than from the page's body. It is called once the spacers have their heights:
// a focus lays the page out, and a region laid out short of its end would pull its scroll
// position back.
function keepFocusInList(list, before, after, focused) {
  if (focused === null || (focused >= list.first && focused < list.end)) return;
  const cards = cardsBetween(before, after);
  const nearest = focused < list.first ? cards : cards.reverse();
  nearest.map(focusTarget).find(Boolean)?.focus({ preventScroll: true });
}

// Draws in `frame` the cards of `list` in [first, end): cards that stay are kept as they
// are, the others are let go or added at either end.
function drawRange(list, before, after, first, end) {
  const html = (from, to) => list.items.slice(from, to).map(list.draw).join('');
  if (end <= list.first || first >= list.end) {
    for (const card of cardsBetween(before, after)) card.remove();
    before.insertAdjacentHTML('afterend', html(first, end));
  } else {
    const cards = cardsBetween(before, after);
    for (const card of cards.slice(0, Math.max(0, first - list.first))) card.remove();
    for (const card of cards.slice(cards.length - Math.max(0, list.end - end))) card.remove();
    if (first < list.first) before.insertAdjacentHTML('afterend', html(first, list.first));
    if (end > list.end) after.insertAdjacentHTML('beforebegin', html(list.end, end));
  }
  list.first = first;
  list.end = end;
}

// Brings the cards of list `name` in `region` to those near its visible part.
function follow(region, name) {
  const list = lists.get(name);
  const [before, after] = spacersOf(region, name);
  if (!list || !before || !after || list.items.length === 0) return false;
  const frame = before.parentElement;
  measure(list, cardsBetween(before, after), frame);
  if (!list.pitch) return false;
  const columns = list.columns;
  const rows = Math.ceil(list.items.length / columns);
  // Where the list's first row would stand, in the region's scrolled coordinates.
  const listTop = frame.getBoundingClientRect().top - region.getBoundingClientRect().top + region.scrollTop;
  const top = region.scrollTop - reach - listTop;
  const bottom = region.scrollTop + region.clientHeight + reach - listTop;
  // A region scrolled past the list still has its last row drawn, so the list never shows
  // a spacer alone.
  const firstRow = Math.min(rows - 1, Math.max(0, Math.floor(top / list.pitch)));
  const endRow = Math.min(rows, Math.max(firstRow + 1, Math.ceil(bottom / list.pitch)));
  const first = firstRow * columns;
  const end = Math.min(list.items.length, endRow * columns);
  const changed = first !== list.first || end !== list.end;
  const focused = changed ? focusedItem(list, before, after) : null;
  if (changed) drawRange(list, before, after, first, end);
  const [above, below] = rowsAround(list);
  setSpacer(before, above, list);
  setSpacer(after, below, list);
  keepFocusInList(list, before, after, focused);
  return changed;
}

// One scroll listener per scrolling region (the page region of the views), which follows
// every list drawn in it once per frame.
const watched = new WeakSet();

// Drawn cards that are taller or shorter than measured move the region's end, and the
// browser may then move the scroll position: the lists follow again until it holds (a few
// rounds at most).
function followAll(region) {
  const names = new Set([...region.querySelectorAll('[data-card-window]')].map((element) => element.dataset.cardWindow));
  const known = [...names].map((name) => lists.get(name)).filter(Boolean);
  // A region that stood at its end stays there when the cards drawn move that end (their
  // heights differ from the measured ones), as End left it; lists drawn anew (new items,
  // another view) are not held so.
  const heldAtEnd = known.length > 0 && known.every((list) => list.followed) && region.scrollTop > 0 &&
    region.scrollHeight - region.clientHeight - region.scrollTop < 2;
  for (let round = 0; round < 4; round += 1) {
    const scrolled = region.scrollTop;
    let changed = false;
    for (const name of names) changed = follow(region, name) || changed;
    if (!changed || region.scrollTop === scrolled) break;
  }
  for (const list of known) list.followed = true;
  const end = region.scrollHeight - region.clientHeight;
  // End asks for the region's end as it stood at the key, and a smooth scroll goes there
  // while the cards it passes move that end: once the scroll has stopped short of the new
  // end, without turning back, it is taken there.
  const endAsked = endKeys.get(region);
  const goingOn = endAsked && performance.now() - endAsked.at < 3000 && region.scrollTop >= endAsked.scrolled;
  if (endAsked) endAsked.scrolled = region.scrollTop;
  if (!goingOn) endKeys.delete(region);
  if ((heldAtEnd || goingOn) && region.scrollTop < end - 1) region.scrollTop = end;
}

// The moment End was pressed in a region, and how far it had scrolled at the last look.
const endKeys = new WeakMap();

// Draws the cards of every list inside `region`, the element that scrolls them, that are
// near its visible part, now and whenever it scrolls or changes size; views call it once
// their markup is in place.
export function watchCardWindows(region) {
  if (!region) return;
  followAll(region);
  if (watched.has(region)) return;
  watched.add(region);
  let pending = false;
  const schedule = () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      followAll(region);
    });
  };
  region.addEventListener('scroll', schedule, { passive: true });
  region.addEventListener('keydown', (event) => {
    const editing = event.target.closest?.('input, textarea, select, [contenteditable]');
    if (event.key === 'End' && !editing && !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey)
      endKeys.set(region, { at: performance.now(), scrolled: region.scrollTop });
    else if (['Home', 'PageUp', 'ArrowUp'].includes(event.key)) endKeys.delete(region);
  });
  new ResizeObserver(schedule).observe(region);
}
