// What a job task's run shows of the employer boards it read (in the run's reading list):
// a row per Lever board with what the reader checked and, when the save that followed it
// agrees with that read, the shortlist it kept. A record is trusted only when the board read, the limit after it and
// the save receipt agree with each other; any mismatch shows no counts or no shortlist.

import { escapeHtml } from '../format.js';
import { leverJobTarget } from './job-assistant.js';
import { isLiveRun, isWholeCount as isWhole, recordedObject as parsed, runStepRecords as ordered, takesItemsFrom } from '../runs/step-records.js';

const postingIdentifier = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const shownMatches = 5;

const blank = (value) => typeof value !== 'string' || value.trim() === '';

// The board as the checks compare it: its address without fragment, trailing slash or
// query (the base of its postings), and the same with its query sorted (its identity).
function boardOf(address) {
  let url;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  url.hash = '';
  url.pathname = url.pathname.replace(/\/$/, '');
  const base = `${url.origin}${url.pathname}`;
  url.searchParams.sort();
  return { base, key: url.href, url };
}

function sameBoard(address, board) {
  return typeof address === 'string' && boardOf(address)?.key === board.key;
}

// The board of a Lever check, or null for a step that reads no Lever board.
function leverBoard(settings) {
  if (typeof settings.leverJobRole !== 'string' || typeof settings.expectedPageUrl !== 'string') return null;
  let target;
  try {
    target = leverJobTarget(settings.expectedPageUrl, settings.leverJobRole);
  } catch {
    return null;
  }
  return target ? boardOf(target.url) : null;
}

function boardLabel(board) {
  const name = board.url.pathname.split('/').filter(Boolean)[0] ?? '';
  const filters = [...new URL(board.key).searchParams].map(([key, value]) => `${key}=${value}`);
  return filters.length ? `${name} · ${filters.join(', ')}` : name;
}

function statusDetail(status) {
  if (status === 'failed' || status === 'continued_failed') return 'Check failed';
  if (status === 'cancelled') return 'Check stopped';
  if (status === 'skipped') return 'Check skipped';
  if (status === 'running') return 'Reading openings';
  return 'Check unfinished';
}

// The openings a completed read verifiably found, with its counts, or null.
function verifiedOpenings(record, settings, board) {
  const output = parsed(record.outputJson);
  const checked = output?.jobCoverage?.cardsChecked;
  const matching = output?.jobCoverage?.matchingOpenings;
  if (!isWhole(checked) || !isWhole(matching) || matching > checked) return null;
  if (!sameBoard(output.sourcePageUrl, board) || !Array.isArray(output.items) || output.items.length !== matching) return null;
  const urls = new Set();
  for (const item of output.items) {
    const id = typeof item?.url === 'string' && item.url.startsWith(`${board.base}/`) ? item.url.slice(board.base.length + 1) : '';
    if (!postingIdentifier.test(id) || boardOf(item.url)?.key !== item.url || blank(item.title)) return null;
    if (!sameBoard(item.sourcePageUrl, board) || item.leverCard?.requestedRole !== settings.leverJobRole) return null;
    if (urls.has(item.url)) return null;
    urls.add(item.url);
  }
  return { checked, matching, items: output.items };
}

// The facts shown with a kept opening.
function matchFacts(item, criteria) {
  const card = item.leverCard ?? {};
  const details = item.visibleDetails ?? {};
  const facts = [card.location, card.workplace, card.commitment].filter((fact) => !blank(fact));
  if (!blank(criteria.minimumPay)) {
    if (!blank(details.money?.raw)) facts.push(details.money.raw);
    if (details.moneyCheck === 'overlaps_minimum') facts.push('Pay range overlaps your minimum');
    else if (details.moneyCheck !== 'meets_minimum') facts.push('Minimum pay unconfirmed');
  }
  if (!blank(criteria.location) && details.location?.status !== 'explicit_visible_match') facts.push('Requested location unconfirmed');
  if (!blank(criteria.workMode) && criteria.workMode !== 'any' && details.workMode?.status !== 'explicit_visible_match')
    facts.push('Requested arrangement unconfirmed');
  return facts;
}

// The shortlist the save after the read kept, or null when the records do not agree.
function verifiedShortlist(steps, index, openings) {
  let saveIndex = -1;
  for (let next = index + 1; next < steps.length; next += 1) {
    const type = steps[next].stepType;
    if (type === 'open_page' || type === 'extract_links') return null;
    if (type === 'save_result') {
      saveIndex = next;
      break;
    }
  }
  const save = steps[saveIndex];
  const limit = steps[saveIndex - 1];
  if (!save || save.status !== 'completed' || limit?.stepType !== 'limit_items' || limit.status !== 'completed') return null;
  const settings = parsed(save.configJsonSnapshot) ?? {};
  if (settings.resultKind !== 'job_match' || !takesItemsFrom(save, limit)) return null;
  const limited = parsed(limit.outputJson);
  const kept = limited?.items;
  const { inputCount, keptCount, maximum } = limited?.summary ?? {};
  if (!Array.isArray(kept) || !isWhole(inputCount) || !isWhole(keptCount) || !isWhole(maximum)) return null;
  if (kept.length !== keptCount || keptCount !== Math.min(maximum, inputCount) || inputCount > openings.items.length) return null;
  const receipt = parsed(save.outputJson);
  if (receipt?.receiptVersion !== 1 || receipt.dryRun !== false || receipt.inputCount !== keptCount || receipt.repeatedInInput !== 0) return null;
  if (!isWhole(receipt.saved) || !isWhole(receipt.alreadySaved) || receipt.saved + receipt.alreadySaved !== keptCount) return null;
  const byUrl = new Map(openings.items.map((item) => [item.url, item]));
  const used = new Set();
  for (const item of kept) {
    const opening = byUrl.get(item?.url);
    if (!opening || used.has(item.url) || opening.title !== item.title || opening.sourcePageUrl !== item.sourcePageUrl) return null;
    used.add(item.url);
  }
  const criteria = settings.criteria ?? {};
  return {
    matches: kept.map((item) => ({ url: item.url, title: item.title, facts: matchFacts(item, criteria) })),
    newCount: receipt.saved,
    previousCount: receipt.alreadySaved,
    beyondLimit: inputCount - keptCount,
  };
}

// One row per Lever board read of a live run: `label`, `runId`, `detail` and `shortlist`
// (null, or `matches` with `url`, `title` and `facts`, and the `newCount`,
// `previousCount` and `beyondLimit` counts).
export function employerBoardChecks(run, records) {
  if (!isLiveRun(run)) return [];
  const steps = ordered(run, records);
  const rows = [];
  steps.forEach((record, index) => {
    if (record.stepType !== 'extract_links') return;
    const settings = parsed(record.configJsonSnapshot) ?? {};
    const board = leverBoard(settings);
    if (!board) return;
    const row = { label: boardLabel(board), runId: run.id, detail: '', shortlist: null };
    rows.push(row);
    if (record.status !== 'completed') {
      row.detail = statusDetail(record.status);
      return;
    }
    const openings = verifiedOpenings(record, settings, board);
    if (!openings) {
      row.detail = 'Collection counts unavailable';
      return;
    }
    row.detail = openings.checked === 0
      ? 'The board confirmed there were no openings.'
      : `${openings.checked} opening${openings.checked === 1 ? '' : 's'} checked · ${openings.matching} matched the role title`;
    row.shortlist = verifiedShortlist(steps, index, openings);
  });
  return rows;
}

// The shortlist of a board: five openings, the rest behind a disclosure. `entryLink`
// (url, title) gives the markup of an opening's link.
function matchesMarkup(matches, entryLink) {
  const item = (match) => `<li>${entryLink(match.url, match.title)}${
    match.facts.length ? ` <span class="update-summary">${escapeHtml(match.facts.join(' · '))}</span>` : ''}</li>`;
  const rest = matches.slice(shownMatches);
  const more = rest.length
    ? `<details class="disclose"><summary>Show ${rest.length} more ${rest.length === 1 ? 'opening' : 'openings'}</summary>
      <ul class="employer-board-openings">${rest.map(item).join('')}</ul></details>`
    : '';
  return `<div class="employer-board-shortlist"><p class="section-note">Shortlisted openings (${matches.length})</p>
    <ul class="employer-board-openings">${matches.slice(0, shownMatches).map(item).join('')}</ul>${more}</div>`;
}

function rowMarkup(row, entryLink) {
  const shortlist = row.shortlist;
  const counts = shortlist
    ? `<span class="update-summary" data-board-counts>${shortlist.newCount} new · ${shortlist.previousCount} previously saved · ${shortlist.beyondLimit} beyond your limit</span>`
    : '';
  return `<li class="employer-board-check" data-board-check>
    <div class="employer-board-head"><span class="update-title">${escapeHtml(row.label)}</span>
    <span class="update-summary" data-board-detail>${escapeHtml(row.detail)}</span>${counts}</div>
    ${shortlist && shortlist.matches.length ? matchesMarkup(shortlist.matches, entryLink) : ''}</li>`;
}

// The employer boards section of a run's reading list: a row per board check with its
// counts and shortlist, or '' without rows.
export function employerBoardSection(rows, entryLink) {
  if (rows.length === 0) return '';
  return `<ul class="list employer-board-checks" data-employer-board-checks>${rows.map((row) => rowMarkup(row, entryLink)).join('')}</ul>`;
}
