// The detail sheet of a saved result (`update-detail-dialog`): its body by result kind,
// the recorded details, the pages it was collected on, and the copy, save, archive and
// restore actions.

import { rentalCheckText, rentalFacts } from '../listings/apartment-hunter.js';
import { errorText } from '../bridge.js';
import { openModal } from '../dialogs.js';
import { escapeHtml, formatDate } from '../format.js';
import { showNotice } from '../notice.js';
import { openTask } from '../open-task.js';
import { navigate } from '../shell.js';
import { renderStructuredText, safeWebUrl } from '../text.js';
import { formatOf } from '../marketing/marketing-model.js';
import { isMarketplaceMatch, listingChecksSection, listingContextLine, listingTechnicalSummary } from './listing-checks.js';
import { showTailoredDocumentCards } from './tailored-document-cards.js';
import { detailHead } from './detail-head.js';
import { listingPriceText, moneyText, resultEntry, resultMetadata, resultTitle } from './result-entries.js';

const hiddenDetailKeys = new Set([
  'title', 'content', 'url', 'matchScore', 'matchedCriteria', 'missingCriteria', 'matchBasis', 'visibleDetails',
]);
const mostRecordedDetails = 50;
const mostSources = 32;
const longestSourceAddress = 8192;

// "buyerWatch" → "Buyer watch", "rent_usd" → "Rent usd".
export function fieldLabel(key) {
  const spaced = String(key)
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/[_-]+/g, ' ')
    .trim()
    .toLowerCase();
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

function hostOf(address) {
  try {
    return new URL(address).hostname;
  } catch {
    return null;
  }
}

const calculationLabels = { count: 'Number of items', sum: 'Total', average: 'Average', minimum: 'Minimum', maximum: 'Maximum' };

// The lines of a calculation's result item, or null when the item is not one (or its value
// is not a number).
export function calculationLines(result, item) {
  const content = String(result.content ?? '').trim();
  const label = calculationLabels[item?.calculation];
  if (content !== '' || !label || !Number.isInteger(item.itemCount) || item.itemCount < 0) return null;
  const none = (item.value === null || item.value === undefined) && item.calculation !== 'count';
  if (!none && !(typeof item.value === 'number' && Number.isFinite(item.value))) return null;
  const field = typeof item.field === 'string' && item.field !== '' ? ` · ${fieldLabel(item.field)}` : '';
  const value = none
    ? 'No numeric values'
    : item.value.toLocaleString(undefined, { maximumFractionDigits: 10 });
  const lines = [`${label}${field}: ${value}`];
  if (typeof item.groupBy === 'string' && item.groupBy !== '') lines.push(`${fieldLabel(item.groupBy)}: ${item.group ?? ''}`);
  if (item.calculation !== 'count') {
    const numeric = Number.isInteger(item.numericCount) ? ` · ${item.numericCount} with numeric values` : '';
    lines.push(`Based on ${item.itemCount} ${item.itemCount === 1 ? 'item' : 'items'}${numeric}.`);
  }
  return lines;
}

// The result's text by the kind of result it is, parts separated by blank lines.
export function resultBodyText(result) {
  const metadata = resultMetadata(result);
  const item = metadata.item ?? {};
  const calculation = calculationLines(result, item);
  if (calculation) return calculation.join('\n');
  const parts = [];
  const title = resultTitle(result);
  switch (metadata.resultKind) {
    case 'website_monitor': {
      const observation = metadata.monitorObservation;
      if (observation && typeof observation === 'object') {
        parts.push(title);
        if (observation.state === 'changed') parts.push(`Previous title: ${observation.previousTitle ?? ''}`);
        else if (observation.state === 'unchanged') parts.push('The link title matched the previous check.');
        else parts.push('First observation of this link on this page.');
        parts.push(String(observation.source ?? ''));
        return parts.join('\n\n');
      }
      break;
    }
    case 'rental_listing': {
      parts.push(rentalFacts(item).join(' · '), String(item.address ?? ''));
      const previous = metadata.previousRentalTerms;
      if (previous && typeof previous === 'object')
        parts.push(`Previously saved terms · ${rentalFacts(previous).join(' · ')} · ${previous.address ?? ''}`);
      return parts.filter((part) => part !== '').join('\n\n');
    }
    case 'reddit_post': {
      const source = typeof metadata.sourceLabel === 'string' ? metadata.sourceLabel : 'Reddit';
      const query = metadata.criteria?.query;
      parts.push(title, typeof query === 'string' && query !== ''
        ? `Found in ${source} while searching for “${query}”.`
        : 'Found in a Reddit post search.');
      return parts.join('\n\n');
    }
    case 'news_story': {
      const excerpts = item.articleBrief?.excerpts;
      const label = typeof metadata.sourceLabel === 'string' ? metadata.sourceLabel : null;
      if (Array.isArray(excerpts) && excerpts.length > 0) {
        parts.push(title, `Excerpts from ${label ?? 'the article'}`);
        for (const excerpt of excerpts) parts.push(`¶${excerpt.paragraph}  ${excerpt.text}`);
        return parts.join('\n\n');
      }
      const host = hostOf(item.sourcePageUrl) ?? label ?? 'the selected source';
      parts.push(title, `Headline collected from ${host}.`,
        'The linked article has not been read, summarized, or independently verified. Open the source to read the full story. The run records show the title rules used for this check.');
      return parts.join('\n\n');
    }
    default:
      break;
  }
  const content = String(result.content ?? '');
  return content.trim() === '' ? 'Tovik saved this for you.' : content;
}

// What "Copy" takes: the body, and for news, Reddit and rental results the source address.
export function resultCopyText(result) {
  const metadata = resultMetadata(result);
  const text = resultBodyText(result);
  const withSource = ['news_story', 'reddit_post', 'rental_listing'].includes(metadata.resultKind);
  return withSource && result.sourceUrl ? `${text}\n\nSource: ${result.sourceUrl}` : text;
}

function recordedDetails(item) {
  if (!item || typeof item !== 'object' || Array.isArray(item)) return '';
  const entries = Object.entries(item).filter(
    ([key, value]) => !hiddenDetailKeys.has(key) && value !== null && value !== '' && value !== undefined,
  );
  if (entries.length === 0) return '';
  const rows = entries.slice(0, mostRecordedDetails).map(([key, value]) => {
    const shown = typeof value === 'string' ? escapeHtml(value) : `<pre>${escapeHtml(JSON.stringify(value, null, 2))}</pre>`;
    return `<li><strong>${escapeHtml(fieldLabel(key))}</strong> ${shown}</li>`;
  });
  return `<details class="disclose" data-recorded-details><summary>Recorded details · ${entries.length}</summary>
  <ul class="disclose-body">${rows.join('')}</ul>
  <p class="section-note">The full record is available in technical details.</p></details>`;
}

function acceptableSource(source) {
  const address = source?.url;
  if (source?.kind !== 'observed_page' || typeof address !== 'string' || address.length > longestSourceAddress) return null;
  if (address !== address.trim() || /[\u0000-\u001f\u007f]/.test(address)) return null;
  try {
    const url = new URL(address);
    if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.hostname === '' || url.username || url.password)
      return null;
  } catch {
    return null;
  }
  return address;
}

// The pages the result was collected on, shown only when it recorded its provenance.
export function collectionSources(metadata) {
  const provenance = metadata.itemProvenance;
  if (!provenance || typeof provenance !== 'object') return '';
  const sources = Array.isArray(provenance.sources) ? provenance.sources : [];
  const pages = [];
  let refused = false;
  for (const source of sources.slice(0, mostSources)) {
    const address = acceptableSource(source);
    if (address === null) refused = true;
    else if (!pages.includes(address)) pages.push(address);
  }
  const truncated = provenance.truncated === true || sources.length > mostSources;
  const incomplete = provenance.complete !== true || refused || truncated || pages.length === 0;
  let body;
  if (pages.length === 0) {
    body = `<p class="section-title">Collection source unavailable</p><p class="section-note">No collection page was retained for this result.</p>`;
  } else {
    body = `<p class="section-title">Collected on · ${pages.length} ${pages.length === 1 ? 'page' : 'pages'}</p>
  <p class="section-note">These are the pages where Tovik collected information contributing to this result. A recorded source does not verify the page’s claims or mean linked pages were read.</p>
  <ul>${pages.map((page) => `<li><a href="${escapeHtml(page)}" target="_blank" rel="noopener noreferrer">${escapeHtml(page)}</a></li>`).join('')}</ul>`;
  }
  if (incomplete)
    body += `<p class="section-note" data-sources-incomplete>${truncated ? 'The saved source list reached its limit and is incomplete.' : 'This record may not include every collection source.'}</p>`;
  return `<section class="update-sources" data-collection-sources>${body}</section>`;
}

// The price history control of a listing whose price changed.
function priceHistoryControl(result) {
  const change = result.buyerWatch?.priceChange;
  if (!change || typeof change !== 'object') return '';
  return '<div data-price-history><button type="button" class="btn btn-secondary" data-price-history-open>View price history</button></div>';
}

// The latest check of a buyer listing that a later search read, before its original body.
function listingCheck(result) {
  const watch = result.buyerWatch;
  if (!watch || typeof watch.checkedAt !== 'number') return priceHistoryControl(result);
  let status;
  if (watch.seenInLatest) status = 'Seen in the latest search';
  else if (watch.cardsRead === 0) status = 'The latest search returned no listings';
  else status = `Outside the ${watch.cardsRead} ${watch.cardsRead === 1 ? 'listing' : 'listings'} read in the latest search`;
  const lines = [`${status} · ${formatDate(watch.checkedAt)}`];
  const money = watch.visibleDetails?.money ?? watch.lastVerifiedPrice;
  if (money) lines.push(`${watch.seenInLatest ? 'Listed price' : 'Last observed price'} · ${listingPriceText(money)}`);
  const change = watch.priceChange;
  // A change is told as the listing's own only while its new price is the explicit price
  // shown now; otherwise it is the last change Tovik verified.
  if (change && typeof change === 'object') {
    const shownNow = watch.visibleDetails?.money ?? watch.lastVerifiedPrice ?? resultMetadata(result).visibleDetails?.money;
    const current = shownNow?.status === 'explicit_visible_text' && moneyText(shownNow) === moneyText(change.to);
    lines.push(
      current
        ? `Price ${change.direction === 'down' ? 'dropped' : 'rose'} from ${moneyText(change.from)} to ${moneyText(change.to)} · ${formatDate(change.at)}`
        : `Last verified change · ${moneyText(change.from)} to ${moneyText(change.to)} · ${formatDate(change.at)}`,
    );
  }
  if (!watch.seenInLatest && typeof watch.seenAt === 'number')
    lines.push(`Last seen ${formatDate(watch.seenAt)}. Availability needs checking.`);
  return `<section class="listing-check" data-listing-check><h3 class="section-title">Latest listing check</h3>
  ${lines.map((line) => `<p>${escapeHtml(line)}</p>`).join('')}${priceHistoryControl(result)}
  <h3 class="section-title">Original listing</h3></section>`;
}

// A small JSON summary of the result for people who want to see what was recorded.
function technicalDetails(result, metadata, task) {
  const summary = listingTechnicalSummary(result, task) ?? {
    id: result.id,
    task: result.workerName || null,
    time: new Date(Number(result.createdAt)).toISOString(),
    item: metadata.item ?? null,
  };
  return `<details class="disclose" data-technical-details><summary>Technical details</summary>
  <pre class="disclose-body">${escapeHtml(JSON.stringify(summary, null, 2))}</pre></details>`;
}

// A marketing outcome's review record, or null for any other result.
function marketingOutcome(metadata) {
  return metadata.kind === 'marketing_artifact' && metadata.outcome && typeof metadata.outcome === 'object' ? metadata.outcome : null;
}

// `formats`: the marketing formats the program lists, which name a draft's format.
function contextLine(result, task, formats) {
  const outcome = marketingOutcome(resultMetadata(result));
  if (outcome) {
    const format = outcome.reviewFormat ? `${formatOf(formats, outcome.reviewFormat).label} · ` : '';
    return `${format}Prepared by ${result.workerName || 'Tovik'} on ${formatDate(result.createdAt)}. Nothing has been sent or published.`;
  }
  return listingContextLine(result, task) ?? `Saved by ${result.workerName || 'Tovik'} on ${formatDate(result.createdAt)}`;
}

// A combined news brief is read on its run's reading list.
function newsBriefLink(result, metadata) {
  if (metadata.resultKind !== 'news_story' || metadata.criteria?.edition !== 'combined' || !result.workerRunId) return '';
  return '<p><button type="button" class="btn btn-link" data-result-news-brief>View this run’s news brief</button></p>';
}

// The sheet's "More" menu: the way to the result's run, and archiving.
function moreMenu(result) {
  const items = [];
  if (result.workerId && result.workerRunId)
    items.push('<button type="button" role="menuitem" data-result-source-run>View source run</button>');
  if (isMarketplaceMatch(result) && result.workerId)
    items.push('<button type="button" role="menuitem" data-result-compose-message>Prepare seller message</button>');
  if (!result.isDismissed) items.push('<button type="button" role="menuitem" data-result-archive>Archive</button>');
  if (items.length === 0) return '';
  return `<details class="options-menu" data-result-more>
  <summary class="btn btn-secondary">More</summary>
  <div class="menu-list" role="menu">${items.join('')}</div></details>`;
}

function actionButtons(result) {
  if (result.isDismissed) return `${moreMenu(result)}<button type="button" class="btn btn-primary" data-result-restore>Restore</button>`;
  const outcome = marketingOutcome(resultMetadata(result));
  if (outcome) {
    return `${moreMenu(result)}<button type="button" class="btn btn-secondary" data-result-copy>Copy</button>
  <button type="button" class="btn btn-primary" data-result-marketing-review>${outcome.artifactType === 'draft' ? 'Review draft' : 'Review'}</button>`;
  }
  return `${moreMenu(result)}<button type="button" class="btn btn-secondary" data-result-copy>Copy</button>
  <button type="button" class="btn btn-primary" data-result-save>${result.isSaved ? 'Remove from saved' : 'Save result'}</button>`;
}

// The one detail sheet of the updates feed; the sheets of other kinds of update draw into
// it as well.
export function detailDialog() {
  let dialog = document.getElementById('update-detail-dialog');
  if (dialog) return dialog;
  dialog = document.createElement('dialog');
  dialog.id = 'update-detail-dialog';
  dialog.className = 'sheet';
  dialog.setAttribute('aria-labelledby', 'update-detail-title');
  dialog.addEventListener('click', onDetailClick);
  document.body.append(dialog);
  return dialog;
}

// The result the sheet shows, the command function of the view that opened it, and what
// runs after a change.
let shown = null;
let shownCall = null;
let afterChange = async () => {};
function openRunOf(result) {
  openTask.selectedRunId = result.workerRunId;
  navigate('worker', { id: result.workerId, tab: 'runs', runId: result.workerRunId });
}
let viewRun = openRunOf;
// Raised whenever the sheet shows another result, so a late price history is dropped.
let detailRevision = 0;
const priceHistory = { items: [], cursor: null, error: null, loading: false };

function priceHistoryMarkup() {
  if (priceHistory.loading && priceHistory.items.length === 0) return '<p role="status">Loading price history…</p>';
  const parts = ['<h4 class="section-title">Price history</h4>'];
  if (priceHistory.items.length === 0 && priceHistory.error === null) parts.push('<p>No recorded price changes.</p>');
  else
    parts.push(`<ul>${priceHistory.items
      .map((change) => `<li>${escapeHtml(formatDate(change.at))} · ${escapeHtml(moneyText(change.from))} → ${escapeHtml(moneyText(change.to))}</li>`)
      .join('')}</ul>`);
  if (priceHistory.error !== null)
    parts.push(`<p role="alert">${escapeHtml(priceHistory.error)}</p><button type="button" class="btn btn-secondary" data-price-history-more>Retry price history</button>`);
  else if (priceHistory.cursor !== null)
    parts.push('<button type="button" class="btn btn-secondary" data-price-history-more>Show earlier changes</button>');
  return parts.join('');
}

async function loadPriceHistory() {
  const revision = detailRevision;
  const region = detailDialog().querySelector('[data-price-history]');
  priceHistory.loading = true;
  priceHistory.error = null;
  region.innerHTML = priceHistoryMarkup();
  try {
    const page = await shownCall('buyer_price_history', { resultId: shown.id, before: priceHistory.cursor });
    if (revision !== detailRevision) return;
    priceHistory.items.push(...page.items);
    priceHistory.cursor = page.nextCursor;
  } catch (failure) {
    if (revision !== detailRevision) return;
    priceHistory.error = errorText(failure);
  }
  priceHistory.loading = false;
  region.innerHTML = priceHistoryMarkup();
}

// The latest board check of a rental result, read before the sheet opens.
async function rentalCheckSection(call, result, metadata) {
  if (metadata.resultKind !== 'rental_listing') return '';
  let text;
  try {
    text = rentalCheckText(await call('latest_rental_check', { resultId: result.id }), formatDate);
  } catch {
    text = rentalCheckText(null, formatDate, { failed: true });
  }
  return `<section class="listing-check" data-rental-check><h3 class="section-title">Latest board check</h3>
  <p>${escapeHtml(text)}</p></section>`;
}

// The marketing formats, read before the sheet of a draft opens so that its format shows
// by its label; without them (or for any other result) the format shows by its words.
async function draftFormats(call, result) {
  if (!marketingOutcome(resultMetadata(result))?.reviewFormat) return null;
  try {
    return await call('list_marketing_formats', {});
  } catch {
    return null;
  }
}

// Another kind of update takes the sheet: the result's controls stop acting.
export function forgetShownResult() {
  shown = null;
  detailRevision += 1;
}

// Opens the sheet for `result` once what its kind needs is read; `call` (command, args)
// answers the command's value or rejects with its error, for the reads and changes of the
// sheet. `onChange` runs after a save, archive or restore so the view can read its results
// again; `onViewRun` opens the result's run (by default the task's Runs tab at that run);
// `task`, the result's task record when the caller has it, tells an older buyer listing
// apart.
export async function openResultDetail(call, result, { opener, onChange, onViewRun, task = null } = {}) {
  const rentalCheck = await rentalCheckSection(call, result, resultMetadata(result));
  const formats = await draftFormats(call, result);
  shown = result;
  shownCall = call;
  afterChange = onChange ?? (async () => {});
  viewRun = onViewRun ?? openRunOf;
  detailRevision += 1;
  Object.assign(priceHistory, { items: [], cursor: null, error: null, loading: false });
  const metadata = resultMetadata(result);
  const link = safeWebUrl(result.sourceUrl);
  const observed = metadata.sourceUrlKind === 'observed_page';
  const dialog = detailDialog();
  dialog.innerHTML = `${detailHead({ workerId: result.workerId, task: result.workerName || 'Tovik', taskRecord: task, title: resultTitle(result), status: resultEntry(result).status })}
  <div class="sheet-body">
    ${listingCheck(result)}${rentalCheck}
    <div class="update-body" data-update-body>${renderStructuredText(resultBodyText(result))}</div>
    ${newsBriefLink(result, metadata)}
    ${recordedDetails(metadata.item)}
    ${collectionSources(metadata)}
    ${listingChecksSection(result, task)}
    ${metadata.resultKind === 'job_match' ? '<div class="job-documents-host" data-job-documents></div>' : ''}
    <p class="section-note" data-update-context>${escapeHtml(contextLine(result, task, formats))}</p>
    ${technicalDetails(result, metadata, task)}
    ${link ? `<a class="btn btn-secondary" href="${escapeHtml(link)}" target="_blank" rel="noopener noreferrer" data-open-original data-outside-link>${observed ? 'Open collection page' : 'Open the original'}</a>` : ''}
    <p class="form-error" role="alert" data-update-error hidden></p>
  </div>
  <div class="sheet-foot">${actionButtons(result)}
    <button type="button" class="btn btn-secondary" data-update-close>Close</button></div>`;
  openModal(dialog, opener);
  const documents = dialog.querySelector('[data-job-documents]');
  if (documents) {
    // The queue is on the job's task page; the career library opens over the sheet.
    const toQueue = () => {
      dialog.close();
      navigate('worker', { id: result.workerId, tab: 'task' });
    };
    await showTailoredDocumentCards(documents, call, { workerId: result.workerId, resultId: result.id, onViewQueue: toQueue });
  }
}

async function changeResult(args, notice) {
  const dialog = detailDialog();
  const error = dialog.querySelector('[data-update-error]');
  try {
    await shownCall('update_result_state', { id: shown.id, ...args });
  } catch (failure) {
    error.textContent = errorText(failure);
    error.hidden = false;
    return;
  }
  // The view is read and drawn again only once the sheet has given the focus back to the
  // row that opened it, so the redraw can hand the focus on to that row drawn anew.
  const closed = new Promise((resolve) => dialog.addEventListener('close', resolve, { once: true }));
  dialog.close();
  showNotice(notice);
  await closed;
  await afterChange();
}

function showSheetError(text) {
  const error = detailDialog().querySelector('[data-update-error]');
  error.textContent = text;
  error.hidden = false;
}

// The exact artifact or draft a marketing outcome recorded opens in its task's review
// sheet on the Campaigns tab.
function openMarketingReview(result) {
  const outcome = marketingOutcome(resultMetadata(result));
  if (!outcome?.artifactId || !result.workerId) {
    showSheetError('The exact saved marketing version could not be opened.');
    return;
  }
  detailDialog().close();
  const entityType = outcome.artifactType === 'draft' ? 'draft' : 'artifact';
  navigate('worker', { id: result.workerId, tab: 'campaigns', marketingReview: { entityType, id: outcome.artifactId } });
}

// A seller message for the listing of a marketplace match, grounded in what the result
// recorded and prepared for the person's review; nothing is sent.
async function composeSellerMessage(result) {
  try {
    await shownCall('compose_grounded_message_draft', {
      input: {
        workerId: result.workerId,
        workerRunId: null,
        resultId: result.id,
        intent: 'initial_inquiry',
        recipientDisplayName: null,
        channel: 'Marketplace',
        subject: null,
        relevantFacts: [],
        userApprovedQuestions: ['Is this still available?'],
        approvedUserFacts: [],
        tonePreference: 'polite, concise, natural, direct',
        lengthPreference: 'brief',
        prohibitedClaims: [],
        prohibitedTopics: [],
        requiredInclusions: [],
        optionalInclusions: [],
        previousMessageContext: null,
        revisionInstruction: null,
        maximumOutputLength: 1200,
        draftId: null,
        providerKind: null,
        fixtureId: null,
      },
    });
  } catch (failure) {
    showSheetError(errorText(failure));
    return;
  }
  const dialog = detailDialog();
  const closed = new Promise((resolve) => dialog.addEventListener('close', resolve, { once: true }));
  dialog.close();
  showNotice('Seller message prepared for review.');
  await closed;
  await afterChange();
}

async function copyResult() {
  try {
    await navigator.clipboard.writeText(resultCopyText(shown));
    showNotice('Copied.');
  } catch (failure) {
    const error = detailDialog().querySelector('[data-update-error]');
    error.textContent = errorText(failure);
    error.hidden = false;
  }
}

function onDetailClick(event) {
  const control = event.target instanceof Element ? event.target.closest('button') : null;
  if (control?.hasAttribute('data-update-close')) detailDialog().close();
  if (!control || !shown) return;
  if (control.hasAttribute('data-price-history-open') || control.hasAttribute('data-price-history-more'))
    loadPriceHistory();
  else if (control.hasAttribute('data-result-copy')) copyResult();
  else if (control.hasAttribute('data-result-news-brief')) {
    detailDialog().close();
    viewRun(shown);
  } else if (control.hasAttribute('data-result-marketing-review')) openMarketingReview(shown);
  else if (control.hasAttribute('data-result-compose-message')) composeSellerMessage(shown);
  else if (control.hasAttribute('data-result-source-run')) {
    detailDialog().close();
    viewRun(shown);
  } else if (control.hasAttribute('data-result-save'))
    changeResult({ isSaved: !shown.isSaved }, shown.isSaved ? 'Removed from saved.' : 'Result saved.');
  else if (control.hasAttribute('data-result-archive')) changeResult({ isDismissed: true }, 'Archived.');
  else if (control.hasAttribute('data-result-restore')) changeResult({ isDismissed: false }, 'Restored.');
}
