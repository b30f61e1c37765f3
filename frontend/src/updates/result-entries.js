// Saved results as entries of the updates feed: their state and status, title, summary
// and time. Only reads the result record; nothing here calls the system.

import { displayTitle, plainPreview } from '../text.js';

// The result's metadata object; an empty object when it is missing or unreadable.
export function resultMetadata(result) {
  try {
    const metadata = JSON.parse(result?.metadataJson ?? '{}');
    return metadata !== null && typeof metadata === 'object' && !Array.isArray(metadata) ? metadata : {};
  } catch {
    return {};
  }
}

// A marketing outcome waits for the person while its saved version does: the run records
// it with the status "review_required", and a version approved or replaced since is
// resolved on the result itself (read before this).
function isMarketingReview(metadata) {
  return metadata.kind === 'marketing_artifact' && metadata.outcome?.status === 'review_required';
}

export function hasPriceChange(result) {
  return result?.buyerWatch?.priceChange !== null && typeof result?.buyerWatch?.priceChange === 'object';
}

function campaignPrefix(result) {
  const match = /-run-(\d+)$/.exec(result.campaignOccurrenceId ?? '');
  return match ? `Campaign run ${match[1]} · ` : '';
}

const ownTitleLength = 80;

// A result saved from a plain text that no page supplied (an entry of a list the user
// provided) has only the saving step's common title, the same on every such result: it is
// known by its own first line instead, clipped at a word. Answers null for any other result.
function ownTextTitle(result) {
  const metadata = resultMetadata(result);
  const provenance = metadata.itemProvenance;
  if (Object.hasOwn(metadata, 'item') || !provenance || typeof provenance !== 'object') return null;
  if (!Array.isArray(provenance.sources) || provenance.sources.length > 0) return null;
  const line = plainPreview(String(result.content ?? '').split(/\r?\n/).find((text) => plainPreview(text) !== '') ?? '');
  if (line === '') return null;
  if (line.length <= ownTitleLength) return line;
  const cut = line.slice(0, ownTitleLength);
  const space = cut.lastIndexOf(' ');
  return `${(space > ownTitleLength / 2 ? cut.slice(0, space) : cut).trimEnd()}…`;
}

// The title a result shows in the feed and its detail sheet.
export function resultTitle(result) {
  let title = ownTextTitle(result) ?? displayTitle(result.title, 'Update');
  if (result.resolvedState === 'approved') title = title.replace(/ready for review/gi, 'approved');
  if (result.resolvedState === 'superseded') title = title.replace(/ready for review/gi, 'updated');
  return `${campaignPrefix(result)}${title}`;
}

function summaryOf(result, metadata) {
  if (hasPriceChange(result)) {
    const change = result.buyerWatch.priceChange;
    const word = change.direction === 'down' ? 'dropped' : 'rose';
    const checked = result.buyerWatch.seenInLatest === false ? ' · Availability needs checking' : '';
    return `Price ${word} from ${moneyText(change.from)} to ${moneyText(change.to)}${checked}`;
  }
  if (metadata.resultKind === 'news_story') {
    const excerpt = metadata.item?.articleBrief?.excerpts?.[0]?.text;
    if (typeof excerpt === 'string' && excerpt.trim() !== '') return plainPreview(excerpt);
    const source = typeof metadata.sourceLabel === 'string' ? metadata.sourceLabel : 'your selected source';
    return `Headline from ${source} · Open the original story`;
  }
  const content = plainPreview(result.content);
  // A text that is already the result's title is not said twice.
  return content === '' || content === ownTextTitle(result) ? 'Tovik saved this for you.' : content;
}

// A visible money record as the page writes a price: "$120", "$100–$150", else its text.
export function moneyText(money) {
  if (!money || typeof money !== 'object') return 'an unknown price';
  if (typeof money.minimum === 'number' && typeof money.maximum === 'number') {
    const symbol = money.currency === 'USD' || money.currency == null ? '$' : `${money.currency} `;
    const amount = (value) => `${symbol}${value.toLocaleString(undefined, { maximumFractionDigits: 2 })}`;
    return money.minimum === money.maximum ? amount(money.minimum) : `${amount(money.minimum)}–${amount(money.maximum)}`;
  }
  return typeof money.displayed === 'string' && money.displayed !== '' ? money.displayed : 'an unknown price';
}

// The shortlist's price wording of a visible money record: the visible price (a currency
// other than USD appended, an unknown one noted), else the text the card showed, else
// "Price unverified".
export function listingPriceText(money) {
  if (money?.status !== 'explicit_visible_text')
    return typeof money?.displayed === 'string' && money.displayed !== '' ? money.displayed : 'Price unverified';
  const price = moneyText({ ...money, currency: 'USD' });
  if (money.currency == null) return `${price} · currency unverified`;
  return money.currency === 'USD' ? price : `${price} ${money.currency}`;
}

// The feed entry of one saved result.
export function resultEntry(result) {
  const metadata = resultMetadata(result);
  let state = 'done';
  let status = { label: result.isSaved ? 'Saved' : 'Reviewed', tone: 'done' };
  let summary = summaryOf(result, metadata);
  if (result.isDismissed) {
    state = 'archived';
    status = { label: 'Archived', tone: 'archived' };
  } else if (result.resolvedState === 'approved') {
    status = { label: 'Approved', tone: 'done' };
    summary = 'You approved this. Nothing is waiting on you.';
  } else if (result.resolvedState === 'superseded') {
    status = { label: 'Replaced', tone: 'done' };
    summary = 'A newer version replaced this one.';
  } else if (isMarketingReview(metadata)) {
    state = 'needs';
    status = { label: 'Needs your review', tone: 'needs' };
  } else if (result.isNew) {
    state = 'new';
    status = { label: hasPriceChange(result) ? 'Price change' : 'New', tone: 'new' };
  }
  return {
    kind: 'result',
    id: result.id,
    raw: result,
    taskKey: result.workerId || result.workerName || 'Tovik',
    task: result.workerName || 'Tovik',
    title: resultTitle(result),
    summary,
    at: result.buyerUpdateAt ?? result.createdAt,
    state,
    status,
  };
}
