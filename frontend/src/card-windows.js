// Lists of cards that can be far longer than a screen (every task on a large store): a view
// draws the first cards with its markup and the rest a page at a time as the person scrolls
// towards the end of what is drawn, so drawing a view costs what is on screen, not the
// length of the list. A list keeps how far it was drawn, so a redraw of the same list (a
// change another process made) draws as many cards again and the scroll position holds.

const pageSize = 24;
// How far below the visible part of the page the next cards are drawn, so that scrolling
// meets drawn cards rather than an empty end.
const margin = '800px 0px';

// The lists drawn, by name: their items, how each is drawn, and how many are drawn.
const lists = new Map();

// The markup of list `name`: `wrap(cards)` is its frame around the cards drawn now, and
// `draw(item)` answers one card's markup. Lists of up to one page are drawn whole.
export function cardWindow(name, items, draw, wrap) {
  const earlier = lists.get(name);
  const drawn = Math.min(items.length, Math.max(pageSize, earlier?.drawn ?? 0));
  lists.set(name, { items, draw, drawn });
  const cards = items.slice(0, drawn).map(draw).join('');
  const rest = drawn < items.length ? `<div class="card-window-end" data-card-window="${name}" aria-hidden="true"></div>` : '';
  return wrap(`${cards}${rest}`);
}

// Forgets how far list `name` was drawn: the next drawing starts again from its first page
// (a new filter, a navigation to the view).
export function restartCardWindow(name) {
  lists.delete(name);
}

function drawNextPage(end) {
  const list = lists.get(end.dataset.cardWindow);
  if (!list) {
    end.remove();
    return false;
  }
  const next = list.items.slice(list.drawn, list.drawn + pageSize);
  list.drawn += next.length;
  end.insertAdjacentHTML('beforebegin', next.map(list.draw).join(''));
  if (list.drawn >= list.items.length) {
    end.remove();
    return false;
  }
  return true;
}

// One watcher per scrolling region (the page region of the views); its margin reaches below
// the region's visible part.
const watchers = new WeakMap();

function watcherOf(region) {
  let watcher = watchers.get(region);
  if (watcher) return watcher;
  watcher = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        const end = entry.target;
        if (!end.isConnected) {
          watcher.unobserve(end);
          continue;
        }
        if (!entry.isIntersecting) continue;
        watcher.unobserve(end);
        // Observed again, the end reports once more whether it is still near the screen, so
        // a tall window fills page by page without waiting for a scroll.
        if (drawNextPage(end)) watcher.observe(end);
      }
    },
    { root: region, rootMargin: margin },
  );
  watchers.set(region, watcher);
  return watcher;
}

// Starts drawing the rest of every list inside `region`, the element that scrolls them, as
// its end comes near the visible part; views call it once their markup is in place.
export function watchCardWindows(region) {
  if (!region) return;
  const watcher = watcherOf(region);
  for (const end of region.querySelectorAll('[data-card-window]')) watcher.observe(end);
}
