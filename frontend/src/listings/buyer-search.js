// The buyer search of a task made by the creator: each marketplace as a collection target
// (a Craigslist region's for-sale search, an eBay or Facebook Marketplace search) and the
// steps that read the listings, check their visible price and place, rank and narrow
// them, and save them for comparison.

import { craigslistSource, craigslistTarget } from './craigslist.js';
import { searchStep as step, serviceSearchPage, sourceReadSteps } from '../tasks/search-pages.js';
import { stepSettings } from '../step-forms.js';

const otherStoreError =
  'Choose Craigslist, eBay or Facebook Marketplace for a buyer search. For another store, build a custom workflow with its product listing selector.';

const buyerServices = {
  ebay: {
    domain: 'ebay.com',
    searchPath: '/sch/i.html',
    selector: 'a.s-item__link, .s-card a[href*="/itm/"]',
    query: (search, item, budget) => {
      search.set('_nkw', item);
      search.set('_sop', '10');
      if (budget) search.set('_udhi', budget.replace(/^\$/, ''));
      return Boolean(budget);
    },
  },
  'facebook-marketplace': {
    domain: 'facebook.com',
    searchPath: '/marketplace/search/',
    selector: 'a[href*="/marketplace/item/"]',
    query: (search, item) => {
      search.set('query', item);
      return false;
    },
  },
};

function list(values) {
  return Array.isArray(values) ? values.map((value) => String(value).trim()).filter(Boolean) : [];
}

function text(value) {
  return String(value ?? '').trim();
}

// A marketplace source as the interview keeps it: a Craigslist region normalised to its
// for-sale search, an eBay or Facebook Marketplace address checked as a search page.
// Throws the sentence that says why the source cannot be searched.
export function buyerSource(source) {
  if (source.serviceId === 'craigslist') {
    const region = craigslistSource(source.url);
    return { ...source, label: region.label, url: region.url };
  }
  const service = buyerServices[source.serviceId];
  if (!service) throw new Error(otherStoreError);
  serviceSearchPage(service, source.url);
  return source;
}

// The plural of the last word of `text`, by the regular rules of English.
function plural(text) {
  if (/(s|x|z|ch|sh)$/i.test(text)) return `${text}es`;
  if (/[^aeiou]y$/i.test(text)) return `${text.slice(0, -1)}ies`;
  return `${text}s`;
}

// The name of a search for `item` around `location` ("Portland dining tables").
export function buyerSearchName(item, location) {
  const place = text(location);
  const thing = plural(text(item).toLowerCase());
  return place ? `${place} ${thing}` : thing.charAt(0).toUpperCase() + thing.slice(1);
}

// The collection target of one marketplace for `answers.item`.
export function buyerSearchTarget(source, answers = {}) {
  const item = text(answers.item);
  if (source.serviceId === 'craigslist') {
    return { ...craigslistTarget(craigslistSource(source.url), item), craigslist: true, budgetApplied: false };
  }
  const service = buyerServices[source.serviceId];
  if (!service) throw new Error(otherStoreError);
  const search = serviceSearchPage(service, source.url);
  const budgetApplied = service.query(search.searchParams, item, text(answers.budget));
  return { url: search.href, selector: service.selector, collection: null, craigslist: false, budgetApplied };
}

function verification(answers, target) {
  const asked = (value) => (Array.isArray(value) ? list(value).length > 0 : text(value) !== '');
  let budget = 'not_requested';
  if (asked(answers.budget)) budget = target.budgetApplied ? 'applied_by_source_search' : 'checked_in_visible_listing';
  return {
    item: 'targeted_in_search',
    requiredTitleTerms: asked(answers.requiredTitleTerms) ? 'verified_from_visible_listing_card' : 'not_requested',
    excluded: asked(answers.excluded) ? 'verified_from_visible_listing_card' : 'not_requested',
    budget,
    location: asked(answers.location) ? 'requires_listing_detail' : 'not_requested',
    preferred: asked(answers.preferred) ? 'checked_in_visible_listing' : 'not_requested',
  };
}

// The steps of a buyer search over the creator's sources, then the visual record and the
// seller questions. Throws a source's sentence when one cannot be searched.
export function buyerSearchSteps(creator, stages) {
  const a = creator.answers ?? {};
  const sources = creator.sources ?? [];
  const several = sources.length > 1;
  const saves = stages.some((stage) => stage.capabilityId === 'local.save_results');
  const steps = [];
  sources.forEach((source, index) => {
    const target = buyerSearchTarget(source, a);
    const prefix = several ? `${source.label}: ` : '';
    steps.push(...sourceReadSteps(source, target, { prefix, signIn: source.serviceId === 'facebook-marketplace' }));
    steps.push(
      step('inspect_listing_details', `${prefix}check visible price and location details`, {
        [stepSettings.inspect_listing_details_kind.key]: 'marketplace',
        [stepSettings.inspect_listing_details_budget.key]: text(a.budget),
        [stepSettings.inspect_listing_details_location.key]: text(a.location),
      }),
    );
    if (text(a.budget)) {
      steps.push(
        step('filter_items', `${prefix}remove options clearly above your maximum price`, {
          [stepSettings.filter_items_match_mode.key]: 'all',
          [stepSettings.filter_items_rules.key]: [{ field: 'visibleDetails.moneyCheck', operator: 'not_equals', value: 'over_budget' }],
        }),
      );
    }
    if (list(a.preferred).length) {
      steps.push(
        step('score_items', `${prefix}rank listings by your preferred features`, {
          [stepSettings.score_items_criteria.key]: list(a.preferred).map((term) => ({ label: term, terms: [term], weight: 1 })),
          [stepSettings.score_items_fields.key]: ['title', 'content'],
        }),
      );
    }
    if (list(a.requiredTitleTerms).length) {
      steps.push(
        step('filter_items', `${prefix}check required words in each title`, {
          [stepSettings.filter_items_match_mode.key]: 'all',
          [stepSettings.filter_items_rules.key]: list(a.requiredTitleTerms).map((term) => ({ field: 'title', operator: 'contains_phrase', value: term })),
        }),
      );
    }
    if (list(a.excluded).length) {
      steps.push(
        step('filter_items', `${prefix}remove options you want to avoid`, {
          [stepSettings.filter_items_match_mode.key]: 'all',
          [stepSettings.filter_items_rules.key]: list(a.excluded).flatMap((term) => [
            { field: 'title', operator: 'not_contains_phrase', value: term },
            { field: 'content', operator: 'not_contains', value: term },
          ]),
        }),
      );
    }
    steps.push(step('deduplicate_items', `${prefix}remove repeated links`, { [stepSettings.deduplicate_items_match_by.key]: ['url'], [stepSettings.deduplicate_items_keep.key]: 'first' }));
    // A Craigslist search keeps every matching card, so the buyer's watch sees them all.
    if (!target.craigslist) steps.push(step('limit_items', `${prefix}keep the first 20 matches`, { [stepSettings.limit_items_maximum.key]: 20 }));
    if (saves) {
      steps.push(
        step('save_result', `${prefix}save only genuinely new updates`, {
          [stepSettings.save_result_title.key]: creator.title,
          [stepSettings.save_result_source_label.key]: source.label,
          [stepSettings.save_result_source_index.key]: index,
          [stepSettings.save_result_result_kind.key]: 'marketplace_match',
          [stepSettings.save_result_criteria.key]: {
            item: text(a.item),
            budget: text(a.budget),
            location: text(a.location),
            distance: text(a.distance),
            requiredTitleTerms: list(a.requiredTitleTerms),
            preferred: list(a.preferred),
            excluded: list(a.excluded),
            verification: verification(a, target),
            purchaseBoundary: 'approval_required',
          },
        }),
      );
    }
  });
  if (stages.some((stage) => stage.capabilityId === 'local.capture_screenshot')) {
    steps.push(step('capture_screenshot', 'Save a visual record', {}));
  }
  if (a.nextAction === 'message') {
    steps.push(
      step('prepare_marketplace_messages', 'Prepare grounded seller messages for review', { [stepSettings.on_failure.key]: 'pause' }),
    );
  }
  return steps;
}
