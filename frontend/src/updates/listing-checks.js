// What a saved listing match says about itself in the detail sheet: the checks Tovik made
// on a marketplace listing or a job posting (each row verified or left to the user), the
// context line that names where it was found, and the technical summary of the match.
// Reads only the result record and its metadata: the save step's `criteria` (for a
// listing `requiredTerms`, `excludedTerms`, `preferredTerms`, `budget`, `location`,
// `distance`, `purchaseBoundary`; for a job `role`, `workMode`, `location`, `minimumPay`,
// `requiredTerms`, `excludedTerms`, `approvedTerms`, `applicationBoundary`; both with
// `verification`, how each criterion was checked, by criterion name), the scored `item`
// and the `visibleDetails` of the listing check.

import { escapeHtml } from '../format.js';
import { moneyText, resultMetadata } from './result-entries.js';

const closingMarketplaceLine =
  'This is a possible match, not a purchase recommendation. Tovik cannot make an offer or buy it without your approval.';
const closingJobLine =
  'Tovik saves possible matches. It does not claim unshown details are verified, and it cannot submit an application.';

function objectOr(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

function textOr(value, fallback = '') {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback;
}

// A list of terms as the task saved it: a list of texts, or one comma-separated text.
function terms(value) {
  const list = typeof value === 'string' ? value.split(',') : Array.isArray(value) ? value : [];
  return list.filter((term) => typeof term === 'string' && term.trim() !== '').map((term) => term.trim());
}

// Lower-case runs of letters and digits.
function words(text) {
  return String(text ?? '').toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? [];
}

// Whether the words of `term` appear together and in order among the words of `text`.
export function hasWholeWords(text, term) {
  const haystack = words(text);
  const needle = words(term);
  if (needle.length === 0) return false;
  for (let start = 0; start + needle.length <= haystack.length; start += 1)
    if (needle.every((word, index) => haystack[start + index] === word)) return true;
  return false;
}

function parts(result) {
  const metadata = resultMetadata(result);
  const item = objectOr(metadata.item);
  const criteria = objectOr(metadata.criteria);
  // The details as the listing showed them when it was found; a later check has its own.
  const details = objectOr(metadata.visibleDetails ?? item.visibleDetails);
  return { metadata, item, criteria, details, verification: objectOr(criteria.verification) };
}

// A marketplace match: its result kind says so, or it is an older live result of a buyer
// task with a web source and no result kind (`task` is the task record when known).
export function isMarketplaceMatch(result, task = null) {
  const metadata = resultMetadata(result);
  if (metadata.resultKind === 'marketplace_match') return true;
  const buyerTask = task?.templateId === 'marketplace-buyer' && task?.templateVersion === 1;
  return (
    buyerTask &&
    metadata.resultKind == null &&
    metadata.executionMode === 'live' &&
    /^https?:\/\//.test(String(result.sourceUrl ?? ''))
  );
}

export function isJobMatch(result) {
  return resultMetadata(result).resultKind === 'job_match';
}

function row(label, text, verified) {
  return { label, text, verified: verified === true };
}

// The rows of "What Tovik checked" for a marketplace listing.
export function marketplaceChecks(result) {
  const { item, criteria, details, verification } = parts(result);
  const rows = [];
  const title = textOr(item.title, String(result.title ?? ''));
  const required = terms(criteria.requiredTerms);
  if (required.length > 0) {
    const all = required.every((term) => hasWholeWords(title, term));
    rows.push(row('Required title words', `${required.join(', ')}${all ? '' : ' · check the recorded title'}`, all));
  }
  const excluded = terms(criteria.excludedTerms);
  if (excluded.length > 0) {
    const summary = [item.title, item.content].filter((part) => typeof part === 'string' && part.trim() !== '').join(' ').toLowerCase();
    const clear = summary !== '' && excluded.every((term) => !summary.includes(term.toLowerCase()));
    rows.push(row('Things to avoid', clear
      ? 'None of your excluded terms appear in the recorded listing summary.'
      : `Review the listing for ${excluded.join(', ')}`, clear));
  }
  const mentioned = terms(item.matchedCriteria);
  if (mentioned.length > 0) rows.push(row('Preferences mentioned', mentioned.join(', '), true));
  const toConfirm = Number.isInteger(item.matchScore) ? terms(item.missingCriteria) : terms(criteria.preferredTerms);
  if (toConfirm.length > 0) rows.push(row('Preferences to confirm', toConfirm.join(', '), false));
  const budget = textOr(criteria.budget);
  if (budget !== '') {
    const money = objectOr(details.money);
    const explicit = money.status === 'explicit_visible_text';
    const capped = verification.budget === 'applied_by_source_search';
    let text;
    if (explicit) text = moneyText(money);
    else if (money.status === 'ambiguous_visible_text') text = 'Several amounts are visible, so Tovik did not guess the purchase price';
    else if (capped) text = `The marketplace search was capped at ${budget}`;
    else text = `Open the listing to verify it is within ${budget}`;
    if (details.moneyCheck === 'within_budget') text += ' · Within your maximum';
    else if (details.moneyCheck === 'over_budget') text += ' · Above your maximum';
    rows.push(row(explicit ? 'Price shown' : 'Maximum price', text, details.moneyCheck === 'within_budget' || capped));
  }
  const location = objectOr(details.location);
  const shown = textOr(location.shown, textOr(item.craigslistCard?.location));
  const requested = textOr(criteria.location, textOr(location.requested));
  const matched = location.status === 'explicit_visible_match';
  if (shown !== '') rows.push(row('Listed location', shown, matched));
  else if (requested !== '')
    rows.push(row('Location', matched
      ? `${requested} appears in the visible listing summary`
      : `Open the listing to verify ${requested}`, matched));
  const distance = textOr(criteria.distance);
  if (distance !== '') rows.push(row('Travel distance', `Open the listing to verify it is within ${distance}`, false));
  return rows;
}

const workModeWords = { onsite: 'On-site', remote: 'Remote', hybrid: 'Hybrid' };

function workModeLabel(mode) {
  const text = textOr(mode).toLowerCase();
  if (text === '' || text === 'any') return '';
  return workModeWords[text] ?? text.charAt(0).toUpperCase() + text.slice(1);
}

// The job context of a job match: where it was found, the role and the details asked for,
// the terms, the score and what the listing summary showed.
export function jobResultContext(result) {
  const { metadata, item, criteria, details, verification } = parts(result);
  const mode = workModeLabel(criteria.workMode);
  const location = textOr(criteria.location);
  const minimumPay = textOr(criteria.minimumPay);
  return {
    source: textOr(metadata.sourceLabel, 'the selected job site'),
    role: textOr(criteria.role),
    details: [mode, location, minimumPay === '' ? '' : `Minimum pay to verify: ${minimumPay}`].filter((part) => part !== ''),
    minimumPay,
    requiredTerms: terms(criteria.requiredTerms),
    excludedTerms: terms(criteria.excludedTerms),
    approvedTerms: terms(criteria.approvedTerms),
    matchScore: Number.isInteger(item.matchScore) ? item.matchScore : null,
    matchedCriteria: terms(item.matchedCriteria),
    missingCriteria: terms(item.missingCriteria),
    matchBasis: item.matchBasis ?? null,
    visibleDetails: details,
    verification,
    reviewRequired: criteria.applicationBoundary === 'review_required',
  };
}

function visibleRow(label, status, shown, openText) {
  const text = textOr(shown);
  const matched = status?.status === 'explicit_visible_match';
  if (text !== '') return row(label, text, matched);
  return row(label, matched ? 'Shown in the listing summary' : openText, matched);
}

const payChecks = {
  meets_minimum: 'Meets your minimum',
  below_minimum: 'Below your minimum',
  overlaps_minimum: 'Pay range overlaps your minimum',
};

// The rows of "What Tovik checked" for a job posting.
export function jobChecks(context) {
  const rows = [];
  const { verification, visibleDetails: details } = context;
  if (context.matchScore !== null) {
    const matched = context.matchedCriteria.length > 0 ? `: ${context.matchedCriteria.join(', ')}` : '';
    rows.push(row('Profile comparison',
      `${context.matchScore}% of your confirmed details appeared in the visible listing summary${matched}`, true));
  }
  if (context.requiredTerms.length > 0) {
    const verified = verification.requiredTerms === 'verified_from_visible_listing_card';
    rows.push(row('Required words', verified ? 'Matched in the visible listing summary' : 'Needs review', verified));
  }
  if (context.excludedTerms.length > 0) {
    const verified = verification.excludedTerms === 'verified_from_visible_listing_card';
    rows.push(row('Excluded words', verified ? 'Not present in the visible listing summary' : 'Needs review', verified));
  }
  const workMode = objectOr(details.workMode);
  if (textOr(workMode.shown) !== '' || (workMode.status && workMode.status !== 'not_requested'))
    rows.push(visibleRow('Work arrangement', workMode, workMode.shown, 'Open the posting to verify the work arrangement'));
  const location = objectOr(details.location);
  if (textOr(location.shown) !== '' || (location.status && location.status !== 'not_requested'))
    rows.push(visibleRow('Location', location, location.shown, 'Open the posting to verify the location'));
  const payNeedsDetail = verification.minimumPay === undefined || verification.minimumPay === 'requires_listing_detail';
  if (context.minimumPay !== '' && payNeedsDetail) {
    const money = objectOr(details.money);
    const explicit = money.status === 'explicit_visible_text';
    let text;
    // The amount as the posting shows it ("$95,000"), which the person can find on the page.
    const visible = textOr(money.raw).trim() || moneyText(money);
    if (explicit) text = `${visible}${textOr(money.period) === '' ? '' : ` per ${money.period}`}`;
    else if (money.status === 'ambiguous_visible_text') text = 'Several amounts are visible, so Tovik did not guess which is pay';
    else text = 'Open the listing to verify before deciding';
    if (payChecks[details.moneyCheck]) text += ` · ${payChecks[details.moneyCheck]}`;
    rows.push(row(explicit ? 'Pay shown' : 'Minimum pay', text, details.moneyCheck === 'meets_minimum'));
  }
  return rows;
}

function checksMarkup(heading, rows, notes) {
  const items = rows.map((check) => `<li data-check-verified="${check.verified}">
    <span class="check-mark" aria-hidden="true">${check.verified ? '✓' : '○'}</span>
    <strong>${escapeHtml(check.label)}</strong> <span>${escapeHtml(check.text)}</span></li>`);
  return `<section class="listing-checks" data-listing-checks>
  <h3 class="section-title">${escapeHtml(heading)}</h3>
  <ul class="check-list">${items.join('')}</ul>
  ${notes.map((note) => `<p class="section-note">${escapeHtml(note)}</p>`).join('')}</section>`;
}

// The closing section of a marketplace match or a job match; empty for any other result.
export function listingChecksSection(result, task = null) {
  if (isJobMatch(result)) {
    const context = jobResultContext(result);
    const notes = [];
    if (context.missingCriteria.length > 0)
      notes.push(`Not visible in this summary: ${context.missingCriteria.join(', ')}. This does not prove the full listing lacks them.`);
    notes.push(closingJobLine);
    return checksMarkup('What Tovik checked', jobChecks(context), notes);
  }
  if (!isMarketplaceMatch(result, task)) return '';
  const laterCheck = typeof result.buyerWatch?.checkedAt === 'number';
  return checksMarkup(laterCheck ? 'When Tovik first found this listing' : 'What Tovik checked',
    marketplaceChecks(result), [closingMarketplaceLine]);
}

function marketplaceSource(result) {
  return textOr(resultMetadata(result).sourceLabel, 'this marketplace');
}

// The context line of a listing match, or null for any other result.
export function listingContextLine(result, task = null) {
  if (isJobMatch(result)) {
    const context = jobResultContext(result);
    const found = `Found on ${[context.source, ...context.details].join(' · ')}.`;
    return context.reviewRequired ? `${found} Tovik will never submit an application without your approval.` : found;
  }
  if (!isMarketplaceMatch(result, task)) return null;
  const found = `Found on ${marketplaceSource(result)}.`;
  return objectOr(resultMetadata(result).criteria).purchaseBoundary === 'approval_required'
    ? `${found} Tovik will never make an offer or purchase without your approval.`
    : found;
}

// The technical summary of a listing match, or null for any other result.
export function listingTechnicalSummary(result, task = null) {
  const base = {
    id: result.id,
    task: result.workerName || null,
    time: new Date(Number(result.createdAt)).toISOString(),
  };
  if (isJobMatch(result)) {
    const context = jobResultContext(result);
    return {
      ...base,
      source: context.source,
      role: context.role || null,
      requiredTerms: context.requiredTerms,
      excludedTerms: context.excludedTerms,
      verification: context.verification,
      applicationBoundary: context.reviewRequired ? 'review_required' : 'unspecified',
    };
  }
  if (!isMarketplaceMatch(result, task)) return null;
  const { item, criteria, verification } = parts(result);
  return {
    ...base,
    source: marketplaceSource(result),
    item,
    preferredTerms: terms(criteria.preferredTerms),
    excludedTerms: terms(criteria.excludedTerms),
    verification,
    purchaseBoundary: criteria.purchaseBoundary === 'approval_required' ? 'approval_required' : 'unspecified',
  };
}
