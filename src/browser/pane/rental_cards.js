// The page bridge's collector of a public rental board of the rental-board vendor, run in its
// isolated world of a task's website pane; page_bridge_scripts.h says what it is called with.
//
// Each collector reads one kind of outside site and only what it can verify on the page the
// user configured: a changed search, an unverifiable card or a conflicting duplicate stops the
// step with a sentence instead of giving a partial or guessed list.
(async (config, env) => {
  const collapse = (value) => String(value ?? '').replace(/\s+/g, ' ').trim();
  const readable = (node) => (node && env.visible(node) ? collapse(node.innerText) : '');
  const isBoard = (url) => url.protocol === 'https:' && !url.username && !url.password && !url.port &&
    /^[a-z0-9][a-z0-9-]*\.appfolio\.com$/.test(url.hostname) && /^\/listings(?:\/listings)?\/?$/.test(url.pathname) &&
    !url.href.includes('?') && !url.href.includes('#');
  const board = new URL(config.appfolioBoard);
  const page = new URL(env.url);
  if (!isBoard(board) || !isBoard(page) || board.origin !== page.origin)
    throw new Error('Reopen the selected AppFolio rental board and retry this step.');
  const maxItems = config.maxItems ?? 200;
  if (!Number.isInteger(maxItems) || maxItems < 1 || maxItems > 200) throw new Error('Choose 1 to 200 rentals per board.');
  const cards = await env.collectionNodes(config);
  const unverifiable = 'A rental card has no verifiable title and listing link. Review the board and retry.';
  const validDate = (text) => {
    const match = /^(\d{1,2})\/(\d{1,2})\/(\d{2}|\d{4})$/.exec(text);
    if (!match) return false;
    const [month, day] = [Number(match[1]), Number(match[2])];
    const year = match[3].length === 2 ? 2000 + Number(match[3]) : Number(match[3]);
    const date = new Date(Date.UTC(year, month - 1, day));
    return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
  };
  const items = [];
  const seen = new Map();
  for (const card of cards.slice(0, maxItems)) {
    const field = (selector) => {
      for (const node of card.querySelectorAll(selector)) {
        const text = readable(node);
        if (text) return text;
      }
      return '';
    };
    const address = field('.js-listing-address');
    const heading = card.querySelector('.js-listing-title a[href]');
    const title = readable(heading) || address;
    const links = [heading, card.querySelector('a.js-link-to-detail[href]')].filter((node) => node && env.visible(node));
    const resolve = (node) => {
      try {
        return new URL(node.getAttribute('href'), page.href);
      } catch (error) {
        return null;
      }
    };
    const first = links.length ? resolve(links[0]) : null;
    if (!title || !first || first.origin !== board.origin || first.username || first.password ||
        !/^\/listings\/detail\/[\da-f]{8}(?:-[\da-f]{4}){3}-[\da-f]{12}\/?$/i.test(first.pathname))
      throw new Error(unverifiable);
    const path = first.pathname.replace(/\/$/, '');
    for (const other of links.slice(1)) {
      const url = resolve(other);
      if (!url || url.origin !== board.origin || url.username || url.password || url.pathname.replace(/\/$/, '') !== path)
        throw new Error(unverifiable);
    }
    const facts = new Map();
    for (const term of card.querySelectorAll('.js-listing-quick-facts dt')) {
      const name = readable(term).toLowerCase();
      const value = readable(term.nextElementSibling);
      facts.set(name, facts.has(name) && facts.get(name) !== value ? 'Ambiguous' : value);
    }
    const rentText = facts.get('rent') || field('.js-listing-blurb-rent');
    const bedText = facts.get('bed / bath') || field('.js-listing-blurb-bed-bath');
    const availability = (facts.get('available') || field('.js-listing-available')).replace(/^available /i, '');
    const place = /,\s*([^,]+?)\s*,\s*[A-Za-z]{2}\s+(\d{5})(?:-\d{4})?$/.exec(address);
    const rent = /^\$((?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d{1,2})?)$/.exec(rentText);
    const dollars = rent ? Number(rent[1].replace(/,/g, '')) : null;
    const beds = /^(?:(studio)|(\d+(?:\.\d+)?)\s*bd)\s*\/\s*\d+(?:\.\d+)?\s*ba$/i.exec(bedText);
    const item = {
      title, url: first.origin + path, address, city: place ? place[1] : null, zip: place ? place[2] : null,
      rentUsd: dollars !== null && dollars > 0 && Number.isSafeInteger(Math.round(dollars * 100)) ? dollars : null,
      bedrooms: beds ? (beds[1] ? 0 : Number(beds[2])) : null,
      listedAvailable: /^now$/i.test(availability) || validDate(availability), availability, rentText, bedText,
      boardUrl: config.appfolioBoard, sourcePageUrl: env.url};
    const earlier = seen.get(item.url);
    if (earlier !== undefined) {
      if (earlier !== JSON.stringify(item))
        throw new Error('The board shows conflicting details for the same rental. Review the listing before retrying.');
      continue;
    }
    seen.set(item.url, JSON.stringify(item));
    items.push(item);
  }
  return {items, sourcePageUrl: env.url,
          rentalCoverage: {cardsSeen: cards.length, cardsChecked: Math.min(cards.length, maxItems)}};
})
