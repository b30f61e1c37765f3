// The page bridge's collector of a regional for-sale search of the listing site, run in its
// isolated world of a task's website pane; page_bridge_scripts.h says what it is called with.
//
// Each collector reads one kind of outside site and only what it can verify on the page the
// user configured: a changed search, an unverifiable card or a conflicting duplicate stops the
// step with a sentence instead of giving a partial or guessed list.
(async (config, env) => {
  const collapse = (value) => String(value ?? '').replace(/\s+/g, ' ').trim();
  const isSearch = (url) => {
    if (url.protocol !== 'https:' || url.username || url.password || url.port ||
        !/^(?:[a-z0-9-]+\.)?craigslist\.org$/.test(url.hostname) || !/^\/search\/area\/[a-z0-9-]+\/?$/.test(url.pathname))
      return false;
    const categories = url.searchParams.getAll('cat');
    const queries = url.searchParams.getAll('query');
    return categories.length === 1 && categories[0] === 'sss' && queries.length === 1 && queries[0].trim() !== '';
  };
  const configured = new URL(config.craigslistSearch);
  if (!isSearch(configured))
    throw new Error('The configured Craigslist search needs a regional for-sale address and an item to find.');
  const page = new URL(env.url);
  if (!isSearch(page)) {
    const shown = page.protocol === 'https:' ? page.host + page.pathname : page.protocol;
    throw new Error(`Craigslist did not show the configured regional for-sale search. Current page: ${shown.slice(0, 160)}. Reopen the search and retry.`);
  }
  const key = (url) => {
    const copy = new URL(url.href);
    copy.hash = '';
    copy.searchParams.sort();
    return copy.href;
  };
  if (key(configured) !== key(page))
    throw new Error('Craigslist changed the search area or filters. Reopen the configured search and retry.');
  const data = env.document.querySelector('#ld_searchpage_data');
  const dataText = data ? String(data.textContent ?? '').trim() : '';
  if (dataText) {
    let parsed;
    try {
      parsed = JSON.parse(dataText);
    } catch (error) {
      throw new Error('The Craigslist page category could not be verified.');
    }
    const crumbs = parsed && parsed.breadcrumb ? parsed.breadcrumb.itemListElement : undefined;
    if (Array.isArray(crumbs)) {
      const categories = [];
      for (const crumb of crumbs) {
        const item = crumb && typeof crumb.item === 'object' && crumb.item ? crumb.item['@id'] : crumb && crumb.item;
        try {
          categories.push(...new URL(String(item), page.href).searchParams.getAll('cat'));
        } catch (error) {}
      }
      if (!categories.includes('sss') || categories.some((category) => category !== 'sss'))
        throw new Error('The page category does not match the selected for-sale search.');
    }
  }
  const maxItems = config.maxItems ?? 25;
  if (!Number.isInteger(maxItems) || maxItems < 1 || maxItems > 200)
    throw new Error('Choose between 1 and 200 listings per check.');
  const cards = await env.collectionNodes(config);
  let currency = null;
  try {
    const results = JSON.parse(env.document.querySelector('#ld_searchpage_results').textContent);
    const codes = new Set();
    for (const entry of results.itemListElement) {
      const offers = (entry.item ?? entry).offers;
      for (const offer of Array.isArray(offers) ? offers : [offers]) codes.add(offer.priceCurrency);
    }
    const [code] = codes;
    if (codes.size === 1 && typeof code === 'string' && /^[A-Z]{3}$/.test(code)) currency = code;
  } catch (error) {
    currency = null;
  }
  const field = (card, selector) => {
    const texts = new Set(Array.from(card.querySelectorAll(selector)).filter(env.visible)
      .map((node) => collapse(node.innerText)).filter((text) => text !== ''));
    return texts.size === 1 ? [...texts][0] : '';
  };
  const items = [];
  const seen = new Map();
  for (const card of cards.slice(0, maxItems)) {
    const heading = card.querySelector('a.posting-title, a[href] .title');
    const link = heading ? heading.closest('a[href]') : null;
    const title = heading && env.visible(heading) ? collapse(heading.innerText) : '';
    let address = null;
    try {
      address = link ? new URL(link.getAttribute('href'), page.href) : null;
    } catch (error) {
      address = null;
    }
    if (!title || !address || address.username || address.password || address.origin !== page.origin ||
        !/^\/view\/d\/[^/]+\/[A-Za-z0-9_-]{8,80}\/?$/.test(address.pathname))
      throw new Error('A Craigslist card has no verifiable title and listing link. Check the results and retry.');
    address.search = '';
    address.hash = '';
    const price = field(card, '.priceinfo, .details .price');
    const location = field(card, '.result-location, .details .location');
    const listing = address.pathname.replace(/\/$/, '').split('/').pop();
    const earlier = seen.get(listing);
    if (earlier) {
      if (earlier.price !== price || earlier.location !== location)
        throw new Error('Two Craigslist cards for this listing show different details. Refresh the search and retry.');
      continue;
    }
    seen.set(listing, {price, location});
    items.push({url: address.href, title, sourcePageUrl: env.url, content: [title, price, location].filter(Boolean).join(' · '),
                craigslistCard: {price, location, currency}});
  }
  return {items, sourcePageUrl: env.url};
})
