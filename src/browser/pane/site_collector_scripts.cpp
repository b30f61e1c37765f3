#include "browser/pane/page_bridge_scripts.h"

namespace tovik::browser {

// Each collector reads one kind of outside site and only what it can verify on the page the
// user configured: a changed search, an unverifiable card or a conflicting duplicate stops the
// step with a sentence instead of giving a partial or guessed list.

// A regional for-sale search of the listing site.
const std::string_view k_collect_listing_cards_script = R"js((async (config, env) => {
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
}))js";

// A public rental board of the rental-board vendor.
const std::string_view k_collect_rental_cards_script = R"js((async (config, env) => {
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
}))js";

// The openings of one employer board of the job-board vendor that match a role.
const std::string_view k_collect_job_board_script = R"js((async (config, env) => {
  const collapse = (value) => String(value ?? '').replace(/\s+/g, ' ').trim();
  const readable = (node) => (node && env.visible(node) ? collapse(node.innerText) : '');
  const words = (text) => String(text).toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? [];
  const boardOf = (address) => {
    let url;
    try {
      url = new URL(address);
    } catch (error) {
      url = null;
    }
    if (!url || !['https://jobs.lever.co', 'https://jobs.eu.lever.co'].includes(url.origin) || url.username ||
        url.password || !/^\/[\w-]+\/?$/.test(url.pathname))
      throw new Error('Reopen the selected Lever employer board and retry.');
    const key = new URL(url.href);
    key.hash = '';
    key.pathname = key.pathname.replace(/\/$/, '');
    key.searchParams.sort();
    return {url, path: key.pathname, key: key.href};
  };
  const board = boardOf(env.url);
  if (board.key !== boardOf(config.expectedPageUrl).key)
    throw new Error('The employer board or its filters changed. Reopen the selected board and retry.');
  const maxItems = config.maxItems ?? 200;
  if (!Number.isInteger(maxItems) || maxItems < 1 || maxItems > 200)
    throw new Error('Choose 1 to 200 matching openings per check.');
  if (typeof config.leverJobRole !== 'string') throw new Error('Review the job title for this board.');
  const terms = config.leverJobRole.split(/\s+/).filter((part) => part !== '').map((part) => words(part).join(' '));
  if (terms.includes('')) throw new Error('Use a role title containing letters or numbers.');
  const cards = await env.collectionNodes(config);
  if (!cards.length) {
    const messages = Array.from(env.document.querySelectorAll('.postings-wrapper .no-postings-message')).map(readable);
    if (!messages.some((text) => /^No job postings (?:currently open|match these filters)\b/i.test(text)))
      throw new Error('The employer board has no verified openings or empty message. Review the page and retry.');
  }
  const withoutDash = (text) => text.replace(/\s*[\u2013\u2014]$/, '');
  const items = [];
  const seen = new Map();
  for (const card of cards) {
    const link = card.querySelector('a.posting-title[href]');
    const title = link ? readable(link.querySelector('[data-qa="posting-name"]')) : '';
    const id = card.getAttribute('data-qa-posting-id') ?? '';
    let address = null;
    try {
      address = link ? new URL(link.getAttribute('href'), env.url) : null;
    } catch (error) {
      address = null;
    }
    if (!title || !link || !env.visible(link) || !/^[\da-f]{8}(?:-[\da-f]{4}){3}-[\da-f]{12}$/i.test(id) || !address ||
        address.username || address.password || address.origin !== board.url.origin ||
        address.pathname.replace(/\/$/, '') !== `${board.path}/${id}`)
      throw new Error('An opening is missing a verified job title or employer posting link. Review the board and retry.');
    const titleWords = ` ${words(title).join(' ')} `;
    if (!terms.every((term) => titleWords.includes(` ${term} `))) continue;
    const location = withoutDash(readable(link.querySelector('.posting-category.location')));
    const workplace = withoutDash(readable(link.querySelector('.workplaceTypes')));
    const commitment = withoutDash(readable(link.querySelector('.posting-category.commitment')));
    const url = `${board.url.origin}${board.path}/${id}`;
    const content = [title, location, workplace, commitment].filter(Boolean).join(' · ');
    if (seen.has(url)) {
      if (seen.get(url) !== content)
        throw new Error('The board shows conflicting details for the same opening. Review the job posting and retry.');
      continue;
    }
    seen.set(url, content);
    items.push({title, url, content, leverCard: {location, workplace, commitment, requestedRole: config.leverJobRole},
                sourcePageUrl: env.url});
  }
  if (items.length > maxItems)
    throw new Error('More openings match than the configured limit. Narrow the role or the employer board filters and retry.');
  return {items, sourcePageUrl: env.url, jobCoverage: {cardsChecked: cards.length, matchingOpenings: items.length}};
}))js";

}  // namespace tovik::browser
