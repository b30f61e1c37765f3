// The reading list of a run (`runReadingList`): what the run found and what each of its
// sources recorded, above the run's execution graph. The save totals, the combined news
// brief, the employer board, rental board and alert, and Reddit search checks are read
// from the run's step runs by the modules that know those tasks; this file chooses the
// headline and lays the sections out. A finding this run saved opens its update detail
// (`data-open-run-finding`); other entries link to their page.

import { rentalFacts } from '../listings/apartment-hunter.js';
import { escapeHtml } from '../format.js';
import { employerBoardChecks, employerBoardSection } from '../jobs/employer-board-checks.js';
import { combinedNewsBrief, runSaveSummary } from '../news/news-scout.js';
import { redditSearchChecks } from '../reddit/reddit-researcher.js';
import { rentalAlertChecks, rentalBoardChecks } from '../listings/rental-receipts.js';
import { safeWebUrl } from '../text.js';
import { resultEntry, resultMetadata, resultTitle } from '../updates/result-entries.js';
import { recordedObject, runStepRecords } from './step-records.js';

const shownEntries = 5;
const findingKinds = new Set(['news_story', 'reddit_post', 'rental_listing', 'rental_alert', 'job_match']);
const rentalKinds = new Set(['rental_listing', 'rental_alert']);
const finishedStatuses = new Set(['completed', 'failed', 'cancelled']);

const plural = (count, one, many = `${one}s`) => `${count} ${count === 1 ? one : many}`;

const rentOf = (item) => (typeof item?.rentUsd === 'number' && Number.isFinite(item.rentUsd) ? item.rentUsd : Infinity);

// Lowest rent first, a missing rent last, then by address.
function byRentThenAddress(a, b) {
  return rentOf(a.item) - rentOf(b.item) || String(a.item?.address ?? '').localeCompare(String(b.item?.address ?? ''));
}

// The result kinds the run's save steps were set to save.
function savedKinds(run, stepRuns) {
  return runStepRecords(run, stepRuns)
    .filter((record) => record.stepType === 'save_result')
    .map((record) => recordedObject(record.configJsonSnapshot)?.resultKind ?? null);
}

function eyebrowOf(list, kinds) {
  const only = (...wanted) => kinds.length > 0 && kinds.every((kind) => wanted.includes(kind));
  if (list.news) return 'Your news brief';
  if (list.rentals.length > 0 || only('rental_listing', 'rental_alert')) return 'Your rental shortlist';
  if (list.boards.length > 0 || only('job_match')) return 'Your job search';
  if (list.reddit.length > 0 || only('reddit_post')) return 'Your Reddit search';
  if (only('news_story')) return 'Your reading list';
  return 'Saved outcome';
}

function newsHeadline(news, run) {
  const fresh = news.stories.filter((story) => story.isNew).length;
  let headline;
  if (fresh > 0) headline = plural(fresh, 'new story', 'new stories');
  else if (news.complete) headline = 'No new stories this time';
  else if (finishedStatuses.has(run.status)) headline = 'Partial news brief';
  else headline = 'Brief in progress';
  let detail;
  if (news.complete) detail = 'Results from this check.';
  else if (run.status === 'completed') detail = 'Some source checks could not be verified.';
  else if (run.status === 'cancelled') detail = 'The run stopped before the full brief was ready.';
  else detail = 'The full brief is unfinished. Results from completed checks are available below.';
  return { headline, detail };
}

// The headline and detail: the save totals unless a rule below applies; the first rule
// that applies wins, and a news brief wins over all. The Reddit rule says the run has no
// verified save receipt, so it stands only where the save totals are missing.
function headlineOf(list, run, summary, kinds) {
  const { results, reddit, boards, rentals, news } = list;
  let chosen = summary ? { headline: summary.headline, detail: summary.detail } : null;
  if (!summary && results.length > 0) {
    chosen = { headline: plural(results.length, 'saved finding'), detail: 'These findings were recorded during this run.' };
  } else if (!summary && reddit.length > 0) {
    chosen = {
      headline: 'Reddit search checks',
      detail: reddit.some((row) => row.posts.length > 0)
        ? 'The search recorded discussions. This run has no verified save receipt.'
        : 'See the recorded outcome for each search.',
    };
  } else if (boards.length > 0) {
    chosen = { headline: 'Employer board checks', detail: 'See each source below for its recorded outcome.' };
  } else if (rentals.length > 0 && !news && kinds.every((kind) => rentalKinds.has(kind))) {
    const matches = rentals.reduce((sum, receipt) => sum + receipt.matches.length, 0);
    let headline = 'Rental board checks';
    if (run.status === 'completed' && rentals.every((receipt) => receipt.screened))
      headline = matches === 0 ? 'No confirmed rental matches' : plural(matches, 'rental match', 'rental matches');
    let detail = 'See each board for its recorded outcome.';
    if (summary?.dryRun) detail = `${summary.count} ${summary.count === 1 ? 'finding' : 'findings'} would be saved.`;
    else if (summary) detail = `${summary.count} new ${summary.count === 1 ? 'finding' : 'findings'} saved on this run.`;
    chosen = { headline, detail };
  } else if (rentals.length > 0) {
    chosen = { headline: 'Recorded source checks', detail: 'See the completed steps for saved findings.' };
  }
  return news ? newsHeadline(news, run) : chosen;
}

// The reading list of `run` in the task `detail`, or null when the run saved nothing that
// adds up, recorded no finding and made none of these checks.
export function runReadingList(detail, run) {
  const stepRuns = detail.stepRuns ?? [];
  const summary = runSaveSummary(run, stepRuns);
  const list = {
    runId: run.id,
    workerId: detail.worker?.id ?? run.workerId ?? null,
    results: (detail.results ?? []).filter((result) => result.workerRunId === run.id),
    news: combinedNewsBrief(run, stepRuns),
    boards: employerBoardChecks(run, stepRuns),
    rentals: [...rentalBoardChecks(run, stepRuns), ...rentalAlertChecks(run, stepRuns)],
    reddit: redditSearchChecks(run, stepRuns),
  };
  const checked = list.news || list.boards.length > 0 || list.rentals.length > 0 || list.reddit.length > 0;
  if (!summary && list.results.length === 0 && !checked) return null;
  const kinds = savedKinds(run, stepRuns);
  const resultKinds = list.results.map((result) => resultMetadata(result).resultKind ?? null);
  return { ...list, eyebrow: eyebrowOf(list, [...kinds, ...resultKinds]), ...headlineOf(list, run, summary, kinds) };
}

// ---------- Markup ----------

// The finding this run saved at `url`, if any.
function savedFinding(list, url) {
  return url ? list.results.find((result) => result.sourceUrl === url) ?? null : null;
}

function findingButton(result, text, role = 'reading-entry-title') {
  return `<button type="button" class="text-button ${role}" data-open-run-finding="${escapeHtml(result.id)}">${escapeHtml(text)}</button>`;
}

function pageLink(url, text) {
  const safe = safeWebUrl(url);
  return safe
    ? `<a class="reading-entry-title" href="${escapeHtml(safe)}" target="_blank" rel="noopener noreferrer" data-outside-link>${escapeHtml(text)}</a>`
    : `<span class="reading-entry-title">${escapeHtml(text)}</span>`;
}

// An entry's title: its update detail when this run saved it, else its page.
function entryTitle(list, url, text) {
  const result = savedFinding(list, url);
  return result ? findingButton(result, text) : pageLink(url, text);
}

// The first five entries, the rest behind a disclosure whose summary is `moreLabel`.
function entryList(entries, moreLabel) {
  const shown = entries.slice(0, shownEntries);
  const rest = entries.slice(shownEntries);
  const more = rest.length
    ? `<details class="disclose reading-more"><summary>${escapeHtml(moreLabel(rest.length))}</summary>
    <ul class="reading-entries">${rest.join('')}</ul></details>`
    : '';
  return `<ul class="reading-entries">${shown.join('')}</ul>${more}`;
}

function coverageList(rows, kind) {
  return `<ul class="list reading-coverage" data-reading-coverage="${kind}">${rows.join('')}</ul>`;
}

function coverageRow(label, detail, error = null) {
  return `<li class="reading-source" data-reading-source>
  <span class="update-title">${escapeHtml(label)}</span>
  <span class="update-summary" data-reading-source-detail>${escapeHtml(detail)}</span>${
    error ? `\n  <span class="update-summary run-error" data-reading-source-error>${escapeHtml(error)}</span>` : ''}
</li>`;
}

function sectionTitle(text) {
  return `<h5 class="reading-section-title">${escapeHtml(text)}</h5>`;
}

const newsStatusTexts = {
  failed: 'Check failed',
  cancelled: 'Stopped',
  skipped: 'Skipped',
  running: 'Saving stories',
  unverified: 'Save receipt unavailable',
};

function newsSections(list) {
  const news = list.news;
  if (!news) return '';
  const coverage = coverageList(
    news.sources.map((source) =>
      coverageRow(
        source.label,
        source.status === 'checked'
          ? `${source.matched} matched · ${source.saved} new · ${source.alreadySaved} already saved`
          : (newsStatusTexts[source.status] ?? 'Check unfinished'),
        source.status === 'failed' ? source.error : null,
      )),
    'news',
  );
  const topics = news.sharedTopics.length
    ? `<p class="section-note" data-shared-topics>Topics in matched titles from both sources: ${escapeHtml(news.sharedTopics.join(', '))}</p>`
    : '';
  const stories = news.stories.map((story) => {
    const result = savedFinding(list, story.url);
    const excerpt = story.excerpt
      ? `\n  <p class="reading-excerpt"><span class="update-summary">MIT News · Paragraph ${story.excerpt.paragraph}</span> ${escapeHtml(story.excerpt.text)}</p>`
      : '';
    return `<li class="reading-entry" data-reading-story>
  ${pageLink(story.url, story.title)}
  <span class="update-summary">${escapeHtml([...story.sources, story.isNew ? 'New this run' : 'Previously saved'].join(' · '))}</span>${excerpt}${
    result ? `\n  ${findingButton(result, 'Saved finding', 'reading-entry-finding')}` : ''}
</li>`;
  });
  const storySection = stories.length
    ? `<div class="reading-section" data-reading-stories>${sectionTitle('Stories from this check')}<ul class="reading-entries">${stories.join('')}</ul></div>`
    : '';
  return `${coverage}${topics}${storySection}`;
}

function rentalSections(list) {
  if (list.rentals.length === 0) return '';
  const coverage = coverageList(list.rentals.map((receipt) => coverageRow(receipt.label, receipt.detail)), 'rentals');
  const homes = list.rentals
    .flatMap((receipt) =>
      receipt.matches.map((item) => ({
        item,
        source: item?.reviewed === true ? `${item.source ?? receipt.label} · reviewed alert` : receipt.label,
      })))
    .sort(byRentThenAddress)
    .map(({ item, source }) => `<li class="reading-entry" data-reading-home>
  ${entryTitle(list, item?.url, item?.address || item?.title || 'Rental listing')}
  <span class="update-summary">${escapeHtml([...rentalFacts(item), source].join(' · '))}</span>
</li>`);
  if (homes.length === 0) return coverage;
  return `${coverage}<div class="reading-section" data-reading-homes>${sectionTitle('Matching homes · lowest rent first')}${entryList(
    homes,
    (count) => `Show ${count} more`,
  )}</div>`;
}

function redditSections(list) {
  return list.reddit
    .map((row) => {
      const source = coverageList([coverageRow(row.label, row.detail)], 'reddit');
      if (row.posts.length === 0) return source;
      const posts = row.posts.map((post) => `<li class="reading-entry" data-reading-post>
  ${entryTitle(list, post.url, post.title)}
  <span class="update-summary">r/${escapeHtml(post.community)}</span>
</li>`);
      return `${source}<div class="reading-section" data-reading-posts>${sectionTitle('Discussions observed')}${entryList(
        posts,
        (count) => `${count} more ${count === 1 ? 'discussion' : 'discussions'}`,
      )}</div>`;
    })
    .join('');
}

// The addresses the sections above already show.
function shownAddresses(list) {
  return new Set([
    ...(list.news?.stories ?? []).map((story) => story.url),
    ...list.rentals.flatMap((receipt) => receipt.matches.map((item) => item?.url)),
    ...list.reddit.flatMap((row) => row.posts.map((post) => post.url)),
    ...list.boards.flatMap((row) => row.shortlist?.matches.map((match) => match.url) ?? []),
  ]);
}

// The run's other findings of the reading kinds; rentals by monthly rent, missing rent last.
function remainingFindings(list) {
  const shown = shownAddresses(list);
  const entries = list.results
    .map((result) => ({ result, metadata: resultMetadata(result) }))
    .filter(({ result, metadata }) => findingKinds.has(metadata.resultKind) && !(result.sourceUrl && shown.has(result.sourceUrl)));
  const others = entries.filter(({ metadata }) => !rentalKinds.has(metadata.resultKind));
  const rentals = entries
    .filter(({ metadata }) => rentalKinds.has(metadata.resultKind))
    .map((entry) => ({ ...entry, item: entry.metadata.item }))
    .sort((a, b) => rentOf(a.item) - rentOf(b.item));
  if (others.length + rentals.length === 0) return '';
  const row = ({ result, metadata }) => {
    const summary = rentalKinds.has(metadata.resultKind)
      ? [...rentalFacts(metadata.item), metadata.item?.address].filter(Boolean).join(' · ')
      : resultEntry(result).summary;
    return `<li class="reading-entry" data-reading-finding>
  ${findingButton(result, resultTitle(result))}
  <span class="update-summary">${escapeHtml(summary)}</span>
</li>`;
  };
  return `<div class="reading-section" data-reading-findings><ul class="reading-entries">${[...others, ...rentals].map(row).join('')}</ul></div>`;
}

// The reading list as the run's view shows it.
export function readingListMarkup(list) {
  const titleId = `reading-list-title-${list.runId}`;
  const sections = [
    newsSections(list),
    rentalSections(list),
    redditSections(list),
    employerBoardSection(list.boards, (url, title) => entryTitle(list, url, title)),
    remainingFindings(list),
  ].join('');
  const browse = list.workerId
    ? `<button type="button" class="btn btn-secondary" data-browse-run-findings="${escapeHtml(list.runId)}" data-worker-id="${escapeHtml(list.workerId)}">Browse run findings</button>`
    : '';
  return `<section class="reading-list" data-run-reading-list="${escapeHtml(list.runId)}" aria-labelledby="${escapeHtml(titleId)}">
  <div class="reading-list-head">
    <div class="reading-list-heading">
      <p class="eyebrow" data-reading-eyebrow>${escapeHtml(list.eyebrow)}</p>
      <h4 class="section-title" id="${escapeHtml(titleId)}" data-reading-headline>${escapeHtml(list.headline)}</h4>
      <p class="section-note" data-reading-detail>${escapeHtml(list.detail)}</p>
    </div>
    ${browse}
  </div>${sections}
</section>`;
}
