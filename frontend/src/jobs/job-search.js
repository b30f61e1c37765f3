// The job search of a task made by the creator: each job source as a collection target
// (Indeed and LinkedIn job searches, an employer's Lever board, or an employer's careers
// page) and the steps that read, check, narrow and save the openings it lists.

import { jobChoices, jobPreparationSteps, leverJobTarget } from './job-assistant.js';
import { searchStep as step, serviceSearchPage, sourceReadSteps } from '../tasks/search-pages.js';
import { stepSettings } from '../step-forms.js';
import { isPublicHost } from '../plan/plan-editing.js';

const jobSourceError = 'Choose an employer careers or jobs page, a Lever board, Indeed or LinkedIn Jobs.';

// The job searches of the recognised services: where their search lives, the query
// parameters the search sets, and the links of their openings.
const jobServices = {
  indeed: {
    domain: 'indeed.com',
    searchPath: '/jobs',
    selector: 'a.jcs-JobTitle, h2.jobTitle a',
    query: (search, words, place) => {
      search.set('q', words);
      search.set('l', place);
      search.set('sort', 'date');
    },
  },
  linkedin: {
    domain: 'linkedin.com',
    searchPath: '/jobs/search/',
    selector: 'a.base-card__full-link, a[href*="/jobs/view/"]',
    query: (search, words, place) => {
      search.set('keywords', words);
      search.set('location', place);
      search.set('sortBy', 'DD');
    },
  },
};

function list(values) {
  return Array.isArray(values) ? values.map((value) => String(value).trim()).filter(Boolean) : [];
}

function serviceSearch(service, source, answers) {
  const search = serviceSearchPage(service, source.url);
  const words = [String(answers.role ?? '').trim(), ...list(answers.keywords)].filter(Boolean).join(' ');
  const place = answers.workMode === 'remote' || !String(answers.location ?? '').trim() ? 'remote' : String(answers.location).trim();
  service.query(search.searchParams, words, place);
  return { url: search.href, selector: service.selector, collection: null, generic: false };
}

function careersPage(url) {
  if (url.protocol !== 'https:') return false;
  if (/^(career|job)/.test(url.hostname)) return true;
  return /(^|\/)(careers?|jobs|openings|positions|vacancies)(\/|$)/i.test(url.pathname);
}

// Whether `url` is a careers page but for its plain http scheme.
function plainCareersPage(url) {
  if (url.protocol !== 'http:') return false;
  const secure = new URL(url.href);
  secure.protocol = 'https:';
  return careersPage(secure);
}

// Why a careers page at a plain http address is refused, naming a local address as such
// (a page served from this computer or its network is rarely on https).
function plainCareersError(url) {
  const where = isPublicHost(url.hostname) ? 'plain http' : 'plain http on a local address';
  return `This careers page uses ${where}: Tovik searches employer pages only at secure https:// addresses.`;
}

// The collection target of one job source, or throws the sentence that says why it
// cannot be searched.
export function jobSearchTarget(source, answers = {}) {
  const service = jobServices[source.serviceId];
  if (service) return serviceSearch(service, source, answers);
  if (!source.url) throw new Error(jobSourceError);
  const lever = leverJobTarget(source.url, answers.role);
  if (lever) return { ...lever, generic: false };
  let url;
  try {
    url = new URL(source.url);
  } catch {
    throw new Error(jobSourceError);
  }
  if (!careersPage(url)) throw new Error(plainCareersPage(url) ? plainCareersError(url) : jobSourceError);
  return { url: url.href, selector: 'a[href]', collection: null, generic: true };
}

const signInServices = new Set(['linkedin']);

// How each criterion of the search is verified, as the saved results record it.
function verification(answers, target) {
  const asked = (value) => (Array.isArray(value) ? list(value).length > 0 : String(value ?? '').trim() !== '');
  return {
    role: target.generic ? 'verified_from_visible_listing_card' : 'targeted_in_search',
    requiredTerms: asked(answers.keywords) ? 'verified_from_visible_listing_card' : 'not_requested',
    excludedTerms: asked(answers.excluded) ? 'verified_from_visible_listing_card' : 'not_requested',
    location: asked(answers.location) ? 'checked_in_visible_listing' : 'not_requested',
    workMode: answers.workMode && answers.workMode !== 'any' ? 'checked_in_visible_listing' : 'not_requested',
    minimumPay: asked(answers.minimumPay) ? 'requires_listing_detail' : 'not_requested',
  };
}

// The steps of a job search over `sources`, then the preparation steps and the visual
// record. Throws a source's sentence when one cannot be searched.
export function jobSearchSteps(creator, stages) {
  const a = creator.answers ?? {};
  const choices = jobChoices(a);
  const sources = creator.sources ?? [];
  const several = sources.length > 1;
  const saves = stages.some((stage) => stage.capabilityId === 'local.save_results');
  const role = String(a.role ?? '').trim();
  const steps = [];
  sources.forEach((source, index) => {
    const target = jobSearchTarget(source, a);
    const prefix = several ? `${source.label}: ` : '';
    const readLabel = target.collection?.leverJobRole ? `read openings for “${target.collection.leverJobRole}”` : 'gather matching information';
    steps.push(...sourceReadSteps(source, target, { prefix, signIn: signInServices.has(source.serviceId), readLabel }));
    const roleWords = role.split(/\s+/).filter(Boolean);
    if (target.generic && roleWords.length) {
      steps.push(
        step('filter_items', `${prefix}keep links matching the role title`, {
          [stepSettings.filter_items_match_mode.key]: 'any',
          [stepSettings.filter_items_rules.key]: roleWords.map((word) => ({ field: 'title', operator: 'contains', value: word })),
        }),
      );
    }
    if (list(a.keywords).length) {
      steps.push(
        step('filter_items', `${prefix}keep roles with every required term`, {
          [stepSettings.filter_items_match_mode.key]: 'all',
          [stepSettings.filter_items_rules.key]: list(a.keywords).map((term) => ({ field: 'content', operator: 'contains', value: term })),
        }),
      );
    }
    if (list(a.excluded).length) {
      steps.push(
        step('filter_items', `${prefix}remove excluded roles`, {
          [stepSettings.filter_items_match_mode.key]: 'all',
          [stepSettings.filter_items_rules.key]: list(a.excluded).map((term) => ({ field: 'content', operator: 'not_contains', value: term })),
        }),
      );
    }
    steps.push(
      step('inspect_listing_details', `${prefix}check visible pay and location details`, {
        [stepSettings.inspect_listing_details_kind.key]: 'job',
        [stepSettings.inspect_listing_details_minimum_pay.key]: String(a.minimumPay ?? '').trim(),
        [stepSettings.inspect_listing_details_location.key]: String(a.location ?? '').trim(),
        [stepSettings.inspect_listing_details_work_mode.key]: a.workMode || 'any',
      }),
    );
    if (a.workMode && a.workMode !== 'any') {
      steps.push(
        step('filter_items', `${prefix}remove openings with a different work arrangement`, {
          [stepSettings.filter_items_match_mode.key]: 'all',
          [stepSettings.filter_items_rules.key]: [{ field: 'visibleDetails.workMode.status', operator: 'not_equals', value: 'different_arrangement' }],
        }),
      );
    }
    if (String(a.minimumPay ?? '').trim()) {
      steps.push(
        step('filter_items', `${prefix}remove roles clearly below your minimum pay`, {
          [stepSettings.filter_items_match_mode.key]: 'all',
          [stepSettings.filter_items_rules.key]: [{ field: 'visibleDetails.moneyCheck', operator: 'not_equals', value: 'below_minimum' }],
        }),
      );
    }
    if (choices.score) {
      // The criteria come from the approved career profile when the task is saved.
      steps.push(
        step('score_items', `${prefix}compare with your approved profile`, {
          [stepSettings.score_items_criteria_source.key]: 'candidate_profile',
          [stepSettings.score_items_criteria.key]: [],
          [stepSettings.score_items_fields.key]: ['title', 'content'],
        }),
      );
    }
    steps.push(step('deduplicate_items', `${prefix}remove repeated links`, { [stepSettings.deduplicate_items_match_by.key]: ['url'], [stepSettings.deduplicate_items_keep.key]: 'first' }));
    steps.push(step('limit_items', `${prefix}keep up to 20 roles`, { [stepSettings.limit_items_maximum.key]: 20 }));
    if (saves) {
      steps.push(
        step('save_result', `${prefix}save only genuinely new updates`, {
          [stepSettings.save_result_title.key]: creator.title,
          [stepSettings.save_result_source_label.key]: source.label,
          [stepSettings.save_result_source_index.key]: index,
          [stepSettings.save_result_result_kind.key]: 'job_match',
          [stepSettings.save_result_criteria.key]: {
            role,
            workMode: a.workMode || 'any',
            location: String(a.location ?? '').trim(),
            minimumPay: String(a.minimumPay ?? '').trim(),
            requiredTerms: list(a.keywords),
            excludedTerms: list(a.excluded),
            verification: verification(a, target),
            applicationBoundary: 'review_required',
          },
        }),
      );
    }
  });
  steps.push(...jobPreparationSteps(a));
  if (stages.some((stage) => stage.capabilityId === 'local.capture_screenshot')) {
    steps.push(step('capture_screenshot', 'Save a visual record', {}));
  }
  return steps;
}
