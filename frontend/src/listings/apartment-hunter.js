// What the workspace knows of rental homes: the answers of the rental starter (boards,
// location, rent), the facts of a rental listing, and the text of a saved rental result's
// latest board check.

import { stepSettings } from '../step-forms.js';

const boardDomain = '.appfolio.com';
const exampleBoard = 'https://example.appfolio.com/listings';
const mostBoards = 10;

const stage = (capabilityId, summary) => ({ capabilityId, summary });

export const APARTMENT_IDEA = {
  id: 'apartments',
  icon: 'home',
  headline: 'Find a rental home',
  title: 'Apartment Hunter',
  description: 'Search property managers together and shortlist rental alerts you bring from Zillow or Craigslist.',
  availability: 'ready',
  timing: 'manual',
  stages: [
    stage('browser.open_page', 'Open the rental boards you choose'),
    stage('browser.extract_information', 'Read rents, addresses, bedrooms and availability'),
    stage('local.save_results', 'Save matching homes with their listing links'),
  ],
};

export const APARTMENT_QUESTIONS = [
  { id: 'boards', type: 'chips', text: 'Which property managers should I check?', placeholder: 'Paste a public AppFolio vacancies board' },
  { id: 'location', type: 'text', text: 'Which US city or ZIP code should the address match?', placeholder: 'For example, Portland or 97209' },
  { id: 'rent', type: 'text', text: 'What is your maximum monthly rent in US dollars?', placeholder: 'For example, $1,800', inputMode: 'decimal' },
  {
    id: 'bedrooms',
    type: 'choice',
    text: 'How many bedrooms do you need?',
    choices: [
      { id: '0', label: 'Studio or larger' },
      { id: '1', label: 'At least 1 bedroom' },
      { id: '2', label: 'At least 2 bedrooms' },
      { id: '3', label: 'At least 3 bedrooms' },
      { id: '4', label: 'At least 4 bedrooms' },
    ],
  },
  { id: 'timing', type: 'timing', text: 'When should I check for rentals?' },
];

// Two property managers' boards, known only to give a board its name.
export const PORTLAND_RENTAL_BOARDS = [
  { label: 'ADI Properties', url: 'https://adiproperties.appfolio.com/listings/listings' },
  { label: 'Rental Management Services', url: 'https://rmsportland.appfolio.com/listings/listings' },
];

// The rental boards of a task, each an AppFolio vacancies board, at most ten, once each.
export function apartmentBoards(entries) {
  const list = (Array.isArray(entries) ? entries : []).map((entry) => String(entry ?? '').trim()).filter((entry) => entry !== '');
  if (list.length === 0) throw new Error('Add a public AppFolio rental board to continue.');
  const boards = [];
  for (const entry of list) {
    let url;
    try {
      url = new URL(entry);
    } catch {
      url = null;
    }
    const label = url?.hostname.slice(0, -boardDomain.length) ?? '';
    const valid =
      url !== null && url.protocol === 'https:' && !url.username && !url.password && url.port === '' &&
      url.search === '' && url.hash === '' && url.hostname.endsWith(boardDomain) &&
      /^[a-z0-9][a-z0-9-]*$/.test(label) && /^\/listings(\/listings)?\/?$/.test(url.pathname);
    if (!valid)
      throw new Error(`Use the public board address, such as ${exampleBoard}. Remove any filters or listing details from the address.`);
    if (boards.some((board) => board.url.startsWith(`${url.origin}/`))) continue;
    const known = PORTLAND_RENTAL_BOARDS.find((board) => board.url === `${url.origin}/listings/listings`);
    boards.push({
      label: known?.label ?? url.hostname,
      url: `${url.origin}/listings/listings`,
      serviceId: null,
      resolutionState: 'resolved',
      connectionRequirement: 'discover_during_validation',
      executionProvider: 'browser',
    });
  }
  if (boards.length > mostBoards) throw new Error('Choose up to 10 boards for one task.');
  return boards;
}

// One city name or a five-digit ZIP code, white space tidied.
export function apartmentLocation(text) {
  const location = String(text ?? '').trim().replace(/\s+/g, ' ');
  if (/^\d{5}$/.test(location) || /^[\p{L}][\p{L} .’'-]{0,79}$/u.test(location)) return location;
  throw new Error('Enter one city name or a five-digit ZIP code.');
}

// A monthly rent in US dollars, such as "1800" or "$1,800.50".
export function monthlyRent(text) {
  const written = String(text ?? '').trim();
  const match = /^\$?(\d+|\d{1,3}(?:,\d{3})+)(\.\d{1,2})?$/.exec(written);
  if (!match) throw new Error('Enter one monthly amount, such as 1800 or $1,800.50.');
  const amount = Number(`${match[1].replaceAll(',', '')}${match[2] ?? ''}`);
  if (!(amount > 0) || amount > 1000000) throw new Error('Monthly rent must be greater than zero and at most $1,000,000.');
  return amount;
}

function dollars(amount) {
  return Number.isInteger(amount)
    ? amount.toLocaleString('en-US')
    : amount.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

// The rent, the bedrooms and the availability of a rental listing, as three texts.
export function rentalFacts(item) {
  const rent = typeof item?.rentUsd === 'number' && Number.isFinite(item.rentUsd) ? `$${dollars(item.rentUsd)} / month` : 'Rent unconfirmed';
  let bedrooms = 'Bedrooms unconfirmed';
  if (Number.isInteger(item?.bedrooms) && item.bedrooms >= 0)
    bedrooms = item.bedrooms === 0 ? 'Studio' : item.bedrooms === 1 ? '1 bedroom' : `${item.bedrooms} bedrooms`;
  let availability = 'Availability unconfirmed';
  if (item?.reviewed === true) availability = 'Reviewed alert';
  else if (item?.listedAvailable === true && typeof item.availability === 'string' && item.availability.trim() !== '')
    availability = `Available ${item.availability.trim()}`;
  return [rent, bedrooms, availability];
}

// The text of a saved rental result's latest board check (`latest_rental_check`): its
// answer, null for none, or the failure for an error.
export function rentalCheckText(check, formatDate, { failed = false } = {}) {
  if (failed) return 'The latest board check could not be read. Open the listing to confirm its terms.';
  if (check === null || check === undefined) return 'A completed board check is needed to confirm this saved result.';
  const time = formatDate(check.checkedAt);
  const coverage = check.cardsChecked < check.cardsSeen
    ? ` Only ${check.cardsChecked} of ${check.cardsSeen} visible cards were checked.`
    : '';
  const run = check.runStatus !== 'completed' ? ' Tovik read this listing before the run stopped.' : '';
  const later = check.newerUnverified ? ' A later board read could not be verified.' : '';
  if (check.terms === null)
    return `Last checked ${time}. This listing was absent from the checked cards.${coverage}${later} Open the listing to confirm availability.`;
  if (!check.changed) return `Last checked ${time}. The board showed the same terms.${coverage}${run}${later}`;
  const facts = rentalFacts(check.terms).join(' · ');
  let match = '';
  if (check.matchesSavedCriteria === true) match = ' Still matches your saved criteria.';
  else if (check.matchesSavedCriteria === false) match = ' The board no longer confirms a match for your saved criteria.';
  return `Terms changed on the board as of ${time}. ${facts} · ${check.terms.address ?? ''}.${match}${coverage}${run}${later}`;
}

const bedroomChoices = new Set(['0', '1', '2', '3', '4']);

function checkedBedrooms(value) {
  const text = String(value ?? '');
  if (!bedroomChoices.has(text)) throw new Error('Choose a minimum bedroom count.');
  return Number(text);
}

function step(stepType, label, config) {
  return { stepType, label, configJson: JSON.stringify(config), isEnabled: true };
}

// Keep the homes that fit, lowest rent first, and save them as `resultKind`.
function screenSteps(label, { location, rent, bedrooms }, resultKind, sourceLabel) {
  const place = /^\d{5}$/.test(location) ? 'zip' : 'city';
  return [
    step('filter_items', 'Keep available homes within your criteria', {
      [stepSettings.filter_items_match_mode.key]: 'all',
      [stepSettings.filter_items_rules.key]: [
        { field: 'listedAvailable', operator: 'equals', value: true },
        { field: place, operator: 'equals', value: location },
        { field: 'rentUsd', operator: 'at_most', value: rent },
        { field: 'bedrooms', operator: 'at_least', value: bedrooms },
      ],
    }),
    step('sort_items', 'Show the lowest rents first', { [stepSettings.sort_items_field.key]: 'rentUsd', [stepSettings.sort_items_direction.key]: 'ascending', [stepSettings.sort_items_missing_values.key]: 'last' }),
    step('save_result', label, {
      [stepSettings.save_result_title.key]: 'Rental listing',
      [stepSettings.save_result_result_kind.key]: resultKind,
      [stepSettings.save_result_source_label.key]: sourceLabel,
      [stepSettings.save_result_criteria.key]: { location, maximumRentUsd: rent, minimumBedrooms: bedrooms },
    }),
  ];
}

// The steps of a new rental task from the starter's answers: for each board, open it,
// read its listings and save the homes that fit; then the reviewed alerts, when given.
export function apartmentSteps(answers) {
  const location = apartmentLocation(answers.location);
  const rent = monthlyRent(answers.rent);
  const bedrooms = checkedBedrooms(answers.bedrooms);
  const criteria = { location, rent, bedrooms };
  const steps = [];
  for (const board of apartmentBoards(answers.boards)) {
    steps.push(step('open_page', `Open rentals from ${board.label}`, { [stepSettings.open_page_url.key]: board.url }));
    steps.push(step('extract_links', `Read listings from ${board.label}`, {
      [stepSettings.appfolio_board.key]: board.url,
      [stepSettings.target_selector.key]: '#result_container .js-listing-item',
      [stepSettings.ready_selector.key]: '#result_container',
      [stepSettings.empty_state_selector.key]: '#result_container .no_vacancies:not(.u-hidden)',
      [stepSettings.collection_timeout_ms.key]: 8000,
      [stepSettings.extract_max_items.key]: 200,
    }));
    steps.push(...screenSteps(`Save matches from ${board.label}`, criteria, 'rental_listing', board.label));
  }
  const alerts = Array.isArray(answers.rentalAlerts) ? answers.rentalAlerts : [];
  if (answers.rentalAlertInput === true || alerts.length > 0) {
    steps.push(step('create_items', 'Reviewed Zillow and Craigslist rental alerts', { rentalAlertInput: true, items: alerts }));
    steps.push(...screenSteps('Reviewed rental alerts', criteria, 'rental_alert', 'Reviewed rental alerts'));
  }
  return steps;
}

// One sentence of what a rental task checks, from the starter's answers.
export function rentalSearchSummary(answers) {
  let text = 'Check up to 200 rental cards on each selected board';
  if (answers.location) text += ` in ${answers.location}`;
  if (answers.rent) text += ` at ${answers.rent} per month or less`;
  const bedrooms = String(answers.bedrooms ?? '');
  if (bedrooms === '0') text += ' including studios';
  else if (bedroomChoices.has(bedrooms)) text += ` with at least ${bedrooms} ${bedrooms === '1' ? 'bedroom' : 'bedrooms'}`;
  return `${text}. Save homes with a confirmed address, rent, bedroom count and advertised availability. Open the original listing to confirm fees.`;
}

const zillowHost = 'www.zillow.com';
const zillowDomain = 'zillow.com';
const craigslistDomain = 'craigslist.org';
const craigslistCentral = `www.${craigslistDomain}`;
const excludedZillowModes = ['isForSale', 'isAuction', 'isNewConstruction', 'isComingSoon', 'isForeclosure'];
const craigslistSearchKeys = new Set(['cat', 'min_price', 'max_price', 'min_bedrooms', 'max_bedrooms', 'query', 'sort']);
const notARentalPair =
  'Use a Zillow city rentals search and home, or a Craigslist apartments / housing for rent search and its apartment listing.';

function httpsAddress(text) {
  let url;
  try {
    url = new URL(String(text ?? '').trim());
  } catch {
    throw new Error('Enter both the rental search URL and the listing URL.');
  }
  if (url.protocol !== 'https:' || url.username || url.password || url.port !== '')
    throw new Error('Use a direct HTTPS rental search and listing link.');
  return url;
}

// A Zillow filter value is set when it is true or carries {value: true}.
function filterSet(value) {
  return value === true || (value !== null && typeof value === 'object' && value.value === true);
}

// A Zillow rentals search: only its search state (and campaign keys) in the query, For Rent
// chosen and no sale mode; answers the search without its query.
function zillowSearch(search) {
  const keys = [...search.searchParams.keys()];
  const states = keys.filter((key) => key === 'searchQueryState');
  if (states.length > 1 || keys.some((key) => key !== 'searchQueryState' && !key.startsWith('utm_')))
    throw new Error('Use a Zillow city rentals search without additional search modes.');
  let filters = {};
  try {
    filters = JSON.parse(search.searchParams.get('searchQueryState') ?? '{}')?.filterState ?? {};
  } catch {
    filters = {};
  }
  const saleMode = Object.entries(filters ?? {}).some(
    ([key, value]) => excludedZillowModes.some((mode) => key.startsWith(mode)) && filterSet(value),
  );
  if (!filterSet(filters?.isForRent) || saleMode) throw new Error('Select For Rent on Zillow before copying the rental search.');
  search.search = '';
  search.hostname = zillowHost;
  return search;
}

function listingAddress(url) {
  return `${url.origin}${url.pathname.replace(/\/+$/, '')}`;
}

// The source of a reviewed alert's pair of addresses: Zillow or Craigslist, with the
// normalised search and listing addresses.
function rentalAlertSource(searchText, listingText) {
  const search = httpsAddress(searchText);
  const listing = httpsAddress(listingText);
  const onZillow = (host) => host === zillowHost || host === zillowDomain;
  if (onZillow(search.hostname)) {
    const normalised = zillowSearch(search);
    if (
      /^\/[a-z0-9-]+\/rentals\/?$/i.test(normalised.pathname) &&
      onZillow(listing.hostname) &&
      /^\/homedetails\/([^/]+\/)?\d+_zpid\/?$/i.test(listing.pathname)
    ) {
      listing.hostname = zillowHost;
      return { source: 'Zillow', searchUrl: normalised.href, url: listingAddress(listing) };
    }
    throw new Error(notARentalPair);
  }
  const regional = new RegExp(`^([a-z0-9-]+)\\.${craigslistDomain.replace('.', '\\.')}$`).exec(search.hostname);
  const keys = [...search.searchParams.keys()];
  const cat = search.searchParams.getAll('cat');
  let area = null;
  if (regional && regional[1] !== 'www' && /^\/search\/apa\/?$/.test(search.pathname) && (cat.length === 0 || (cat.length === 1 && cat[0] === 'apa')))
    area = regional[1];
  const central = /^\/search\/area\/([a-z0-9-]+)\/?$/.exec(search.pathname);
  if (search.hostname === craigslistCentral && central && cat.length === 1 && cat[0] === 'apa') area = central[1];
  if (area === null || keys.some((key) => !craigslistSearchKeys.has(key))) throw new Error(notARentalPair);
  const onArea = listing.hostname === `${area}.${craigslistDomain}` && /^(\/[a-z]{3})?\/apa\/d\/[^/]+\/\d+\.html$/.test(listing.pathname);
  const onCentral = listing.hostname === craigslistCentral && /^\/view\/d\/[^/]+\/[A-Za-z0-9_-]{8,80}\/?$/.test(listing.pathname);
  if (!onArea && !onCentral) throw new Error(notARentalPair);
  return { source: 'Craigslist', searchUrl: search.href, url: listingAddress(listing) };
}

const streetAddress = /^(\d[^,]{1,160}),\s*([\p{L} .’'-]+?)\s*,\s*([A-Za-z]{2})\s+(\d{5})(?:-\d{4})?$/u;

// Checks one rental alert the user reviewed on Zillow or Craigslist (only a person reading
// the alert can confirm the home is offered for rent) and answers its item.
export function reviewedRental(input) {
  const { source, searchUrl, url } = rentalAlertSource(input?.searchUrl, input?.url);
  const address = String(input?.address ?? '').trim().replace(/\s+/g, ' ');
  const parts = streetAddress.exec(address);
  if (!parts) throw new Error('Enter the listed street address, city, state and ZIP code.');
  const bedroomText = String(input?.bedrooms ?? '').trim();
  if (!/^(0|[1-9]\d?)$/.test(bedroomText)) throw new Error('Enter the exact number of bedrooms, or 0 for a studio.');
  if (input?.confirmed !== true)
    throw new Error('Confirm that this listing is currently offered for rent at the monthly price entered.');
  const rentUsd = monthlyRent(input?.rent);
  const bedrooms = Number(bedroomText);
  return {
    source,
    url,
    searchUrl,
    address,
    title: address,
    city: parts[2],
    zip: parts[4],
    rentUsd,
    bedrooms,
    listedAvailable: true,
    reviewed: true,
    content: `${source} rental alert · $${rentUsd.toLocaleString('en-US')} / month · ${bedrooms} bedrooms · availability confirmed by you when added`,
  };
}
