// The buyer's listing-site search: a region's for-sale search from the address the user
// pastes, the collection settings of one item's search, and the buyer's single budget.

import { stepSettings } from '../step-forms.js';

const domain = 'craigslist.org';
const exampleRegional = 'https://portland.craigslist.org';

function sourceError() {
  return new Error(`Enter a regional Craigslist address, such as ${exampleRegional}, or paste its for-sale search URL.`);
}

// The region's label and its for-sale search on the central host.
export function craigslistSource(address) {
  let url;
  try {
    url = new URL(String(address ?? '').trim());
  } catch {
    throw sourceError();
  }
  if ((url.protocol !== 'https:' && url.protocol !== 'http:') || url.username || url.password || url.port !== '')
    throw sourceError();
  const host = url.hostname;
  // The service's own address names no region, and a search covers one region only.
  if ((host === domain || host === `www.${domain}`) && url.pathname === '/' && url.search === '') {
    throw new Error(`Craigslist is searched one region at a time: enter the region’s address, such as ${exampleRegional}, or paste its for-sale search URL.`);
  }
  let region = null;
  if (host.endsWith(`.${domain}`) && host !== `www.${domain}`) {
    const first = host.slice(0, -domain.length - 1);
    if (!first.includes('.') && (url.pathname === '/' || url.pathname === '/search/sss')) region = first;
  } else if (host === domain || host === `www.${domain}`) {
    const match = /^\/(?:search\/)?area\/([a-z0-9-]+)\/?$/.exec(url.pathname);
    if (match) region = match[1];
  }
  const categories = url.searchParams.getAll('cat');
  if (region === null || categories.length > 1 || (categories.length === 1 && categories[0] !== 'sss')) throw sourceError();
  const search = new URL(`https://www.${domain}/search/area/${region}`);
  for (const [name, value] of url.searchParams) if (name !== 'cat') search.searchParams.append(name, value);
  search.searchParams.set('cat', 'sss');
  return { label: `Craigslist · ${region}`, url: search.href };
}

// The collection of one item's search on the source.
export function craigslistTarget(source, item) {
  const query = String(item ?? '').trim();
  if (query === '') throw new Error('Enter the item to search for on Craigslist.');
  const url = new URL(source.url);
  url.searchParams.set('query', query);
  url.searchParams.set('sort', 'date');
  const selector = '.cl-search-result, li.cl-static-search-result';
  return {
    url: url.href,
    selector,
    collection: {
      [stepSettings.craigslist_search.key]: url.href,
      [stepSettings.target_selector.key]: selector,
      [stepSettings.ready_selector.key]: '.cl-search-results-container, .cl-static-header, .cl-no-results-widget',
      [stepSettings.empty_state_selector.key]: '.no-results-search .no-results-title',
      [stepSettings.collection_timeout_ms.key]: 10000,
      [stepSettings.record_source_page.key]: true,
    },
  };
}

// One maximum in US dollars ("$250", "$1,200.50"), written "$1200.50"; blank is no budget.
export function buyerBudget(text) {
  const written = String(text ?? '').trim();
  if (written === '') return '';
  const match = /^\$?\s*(\d+|\d{1,3}(?:,\d{3})+)(\.\d{1,2})?$/.exec(written);
  const cents = match ? Number(match[1].replaceAll(',', '')) * 100 : NaN;
  if (!match || !Number.isSafeInteger(cents)) throw new Error('Enter a single maximum in US dollars, such as $250 or $1,200.50.');
  return `$${match[1].replaceAll(',', '')}${match[2] ?? ''}`;
}
