// What a rental task's run shows of its checks (in the run's reading list): a receipt per
// vacancy board it read (how many cards it checked, what could not be confirmed, how many
// homes matched) and one for the reviewed alerts it screened. Each receipt trusts a
// record only when the board read and the screen that follows it agree with each other.

import { apartmentBoards, reviewedRental } from './apartment-hunter.js';
import { isLiveRun, isWholeCount as isWhole, recordedObject as parsed, runStepRecords as ordered, takesItemsFrom } from '../runs/step-records.js';

const defaultBoardLimit = 200;
const listingIdentifier = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

const plural = (count, one, many = `${one}s`) => `${count} ${count === 1 ? one : many}`;

// "a", "a or b", "a, b or c".
function orList(words) {
  return words.length <= 1 ? (words[0] ?? '') : `${words.slice(0, -1).join(', ')} or ${words.at(-1)}`;
}

function statusDetail(status, noun) {
  if (status === 'failed' || status === 'continued_failed') return `${noun} check failed.`;
  if (status === 'skipped') return `${noun} check skipped.`;
  if (status === 'cancelled') return `${noun} check stopped.`;
  if (status === 'running') return 'Reading the board…';
  return `${noun} check unfinished.`;
}

function boardOf(address) {
  try {
    return apartmentBoards([address])[0];
  } catch {
    return null;
  }
}

// The cards a completed board read verifiably checked, or null.
function verifiedRead(record, settings, board) {
  const output = parsed(record.outputJson);
  const page = output?.sourcePageUrl;
  if (typeof page !== 'string' || boardOf(page)?.url !== board.url) return null;
  const items = output.items;
  const seen = output.rentalCoverage?.cardsSeen;
  const checked = output.rentalCoverage?.cardsChecked;
  const limit = settings.maxItems ?? defaultBoardLimit;
  if (!Array.isArray(items) || !isWhole(seen) || !isWhole(checked) || !Number.isInteger(limit) || limit < 1 || limit > 200)
    return null;
  if (checked !== Math.min(limit, seen) || items.length > checked || (items.length === 0) !== (checked === 0)) return null;
  const origin = new URL(board.url).origin;
  const urls = new Set();
  for (const item of items) {
    let url;
    try {
      url = new URL(item?.url);
    } catch {
      return null;
    }
    const id = url.pathname.startsWith('/listings/detail/') ? url.pathname.slice('/listings/detail/'.length) : '';
    if (url.origin !== origin || url.username || url.password || url.search || url.hash || !listingIdentifier.test(id)) return null;
    if (item.url !== `${origin}/listings/detail/${id}` || item.boardUrl !== settings.appfolioBoard || item.sourcePageUrl !== page) return null;
    if (urls.has(item.url)) return null;
    urls.add(item.url);
  }
  return { seen, checked, items };
}

// The items a screen kept from the `listings` of step record `source`, or null when its
// record does not agree or its items came from another step.
function verifiedScreen(record, source, listings) {
  if (!record || record.stepType !== 'filter_items' || record.status !== 'completed' || !takesItemsFrom(record, source)) return null;
  const output = parsed(record.outputJson);
  const kept = output?.items;
  const summary = output?.summary;
  if (!Array.isArray(kept) || summary?.inputCount !== listings.length || summary?.keptCount !== kept.length) return null;
  if (summary.removedCount !== listings.length - kept.length) return null;
  const known = new Set(listings.map((item) => item?.url));
  const urls = new Set(kept.map((item) => item?.url));
  if (urls.size !== kept.length || [...urls].some((url) => !known.has(url))) return null;
  return kept;
}

function unconfirmedKinds(item) {
  const kinds = [];
  if (typeof item?.rentUsd !== 'number' || !Number.isFinite(item.rentUsd)) kinds.push('rent');
  if (!isWhole(item?.bedrooms)) kinds.push('bedroom count');
  const place = (value) => typeof value === 'string' && value.trim() !== '';
  if (!place(item?.city) && !place(item?.zip)) kinds.push('location');
  if (typeof item?.listedAvailable !== 'boolean') kinds.push('availability');
  return kinds;
}

function byRent(a, b) {
  const rent = (item) => (typeof item?.rentUsd === 'number' && Number.isFinite(item.rentUsd) ? item.rentUsd : Infinity);
  return rent(a) - rent(b);
}

// One receipt per board read of the run: `label`, `runId`, `detail`, whether the screen
// after the read gave a trusted match list (`screened`) and its `matches`, lowest rent
// first.
export function rentalBoardChecks(run, records) {
  if (!isLiveRun(run)) return [];
  const steps = ordered(run, records);
  const receipts = [];
  steps.forEach((record, index) => {
    if (record.stepType !== 'extract_links') return;
    const settings = parsed(record.configJsonSnapshot) ?? {};
    const board = typeof settings.appfolioBoard === 'string' ? boardOf(settings.appfolioBoard) : null;
    if (!board) return;
    const receipt = { label: board.label, runId: run.id, detail: '', screened: false, matches: [] };
    receipts.push(receipt);
    if (record.status !== 'completed') {
      receipt.detail = statusDetail(record.status, 'Board');
      return;
    }
    const read = verifiedRead(record, settings, board);
    if (!read) {
      receipt.detail = 'Board coverage could not be verified.';
      return;
    }
    if (read.seen === 0) {
      receipt.screened = true;
      receipt.detail = 'The board showed no visible vacancies.';
      return;
    }
    let detail = read.checked < read.seen
      ? `Checked ${read.checked} of ${read.seen} visible cards.`
      : `Checked all ${plural(read.seen, 'visible card')}.`;
    const unconfirmed = read.items.map(unconfirmedKinds).filter((kinds) => kinds.length > 0);
    if (unconfirmed.length > 0) {
      const kinds = ['rent', 'bedroom count', 'location', 'availability'].filter((kind) => unconfirmed.some((list) => list.includes(kind)));
      detail += ` ${unconfirmed.length} ${unconfirmed.length === 1 ? 'listing had' : 'listings had'} unconfirmed ${orList(kinds)}.`;
    }
    const next = steps[index + 1];
    const kept = next && next.position === record.position + 1 ? verifiedScreen(next, record, read.items) : null;
    if (!kept) {
      receipt.detail = `${detail} Matching results unavailable.`;
      return;
    }
    receipt.screened = true;
    receipt.matches = [...kept].sort(byRent);
    if (kept.length > 0) detail += ` ${plural(kept.length, 'home')} matched.`;
    else if (unconfirmed.length > 0) detail += ' No matches were confirmed among the checked cards.';
    else detail += ' No homes matched among the checked cards.';
    receipt.detail = detail;
  });
  return receipts;
}

// A kept Zillow search lost its search state when it was checked; the state it had then
// (For Rent, no sale mode) is what the check asks of it again.
function checkedSearch(alert) {
  if (alert?.source !== 'Zillow' || typeof alert.searchUrl !== 'string' || alert.searchUrl.includes('?')) return alert?.searchUrl;
  return `${alert.searchUrl}?searchQueryState=${encodeURIComponent(JSON.stringify({ filterState: { isForRent: { value: true } } }))}`;
}

// Whether a stored alert still passes the check it passed when it was added.
function stillReviewed(alert) {
  try {
    reviewedRental({
      searchUrl: checkedSearch(alert),
      url: alert?.url,
      address: alert?.address,
      rent: String(alert?.rentUsd ?? ''),
      bedrooms: String(alert?.bedrooms ?? ''),
      confirmed: alert?.reviewed === true,
    });
    return true;
  } catch {
    return false;
  }
}

// The receipt of the reviewed alerts the run screened: "Reviewed alerts" with its detail,
// and its matches once the screen is trusted.
export function rentalAlertChecks(run, records) {
  if (!isLiveRun(run)) return [];
  const steps = ordered(run, records);
  const receipts = [];
  steps.forEach((record, index) => {
    const settings = parsed(record.configJsonSnapshot);
    if (record.stepType !== 'create_items' || settings?.rentalAlertInput !== true) return;
    const receipt = { label: 'Reviewed alerts', runId: run.id, detail: 'Alert check unfinished.', screened: false, matches: [] };
    receipts.push(receipt);
    const supplied = parsed(record.outputJson)?.items;
    const next = steps[index + 1];
    if (record.status !== 'completed' || !Array.isArray(supplied) || !next || next.position !== record.position + 1) return;
    const kept = verifiedScreen(next, record, supplied);
    if (!kept || !supplied.every(stillReviewed)) return;
    receipt.screened = true;
    receipt.matches = [...kept].sort(byRent);
    receipt.detail = supplied.length === 0
      ? 'No rental alerts supplied.'
      : `Screened ${plural(supplied.length, 'reviewed alert')} · ${kept.length} matched.`;
  });
  return receipts;
}
