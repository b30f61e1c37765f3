// The "Follow a topic on Reddit" starter of the task creator: its idea, questions, the
// search it builds from the answers, and the steps of the new task; and what each search
// of a run verifiably collected.

import { isCommunityName, redditOrigins, redditSources } from './reddit-sources.js';
import { isLiveRun, isWholeCount as isWhole, recordedObject, runStepRecords } from '../runs/step-records.js';
import { stepSettings } from '../step-forms.js';

const stage = (capabilityId, summary) => ({ capabilityId, summary });

export const REDDIT_IDEA = {
  id: 'reddit',
  icon: 'search',
  headline: 'Follow a topic on Reddit',
  title: 'Reddit Researcher',
  description: 'Search recent posts and keep a sourced list of new discussions.',
  availability: 'ready',
  timing: 'manual',
  stages: [
    stage('browser.open_page', 'Open your Reddit post search'),
    stage('browser.extract_information', 'Read post titles and permalinks'),
    stage('local.save_results', 'Save newly discovered posts'),
  ],
};

export const REDDIT_QUESTIONS = [
  { id: 'topic', type: 'text', text: 'What should Tovik search Reddit for?', placeholder: 'For example, repairing espresso machines' },
  { id: 'community', type: 'text', text: 'Limit the search to one community?', placeholder: 'For example, r/Coffee', optional: true },
  {
    id: 'screenshot',
    type: 'choice',
    text: 'Keep a screenshot of the search page with each run?',
    choices: [
      { id: 'no', label: 'Just save the posts' },
      { id: 'yes', label: 'Save posts and a screenshot' },
    ],
  },
  { id: 'timing', type: 'timing', text: 'When should Tovik look for new posts?' },
];

export function redditTopic(answers) {
  const topic = String(answers.topic ?? '').trim();
  if (topic.length < 1 || topic.length > 512) throw new Error('Enter a search from 1 to 512 characters.');
  return topic;
}

export function redditCommunity(answers) {
  const written = String(answers.community ?? '').trim();
  if (written === '') return null;
  const name = written.replace(/^\/?r\//i, '');
  if (!isCommunityName(name)) throw new Error('Use the community name, such as r/Coffee.');
  return name;
}

// The search source of the answers: its label, address and service.
export function redditSearchSource(answers) {
  const topic = redditTopic(answers);
  const community = redditCommunity(answers);
  const query = new URLSearchParams({ q: topic, type: 'posts', sort: 'new' });
  if (community) query.set('restrict_sr', '1');
  const path = community ? `/r/${community}/search/` : '/search/';
  return {
    label: community ? `r/${community}` : 'Reddit',
    url: `https://www.reddit.com${path}?${query}`,
    serviceId: 'reddit',
    resolutionState: 'resolved',
    connectionRequirement: 'discover_during_validation',
    executionProvider: 'browser',
  };
}

function step(stepType, label, config) {
  return { id: null, stepType, label, configJson: JSON.stringify(config), isEnabled: true };
}

export function redditResearchSteps(answers) {
  const source = redditSearchSource(answers);
  const steps = [
    step('open_page', `Search ${source.label} for new posts`, { [stepSettings.open_page_url.key]: source.url }),
    step('check_session', 'Check the Reddit session', {
      [stepSettings.check_session_origins.key]: redditOrigins.join(' '),
      [stepSettings.check_session_signed_out_selector.key]: 'a[href="/login"], a[href^="/login/"], faceplate-tracker[noun="login"], button[aria-label="log in" i]',
      [stepSettings.check_session_message.key]: 'Sign in to Reddit in the task browser, then retry the session check.',
    }),
    step('extract_links', 'Collect up to 50 post titles and links', {
      [stepSettings.target_selector.key]: "[data-testid='post-title'], a[data-testid='post-title-text'], a.search-title, a[slot='title'][href*='/comments/']",
      [stepSettings.ready_selector.key]: 'main, [role="main"], .searchpane',
      [stepSettings.empty_state_selector.key]: "[data-testid='search-no-results'], .search-result-group .search-noresults",
      [stepSettings.extract_max_items.key]: 50,
      [stepSettings.collection_timeout_ms.key]: 8000,
      [stepSettings.reddit_search_url.key]: source.url,
      [stepSettings.canonicalize.key]: true,
      [stepSettings.record_source_page.key]: true,
    }),
    step('save_result', 'Save new Reddit discussions', {
      [stepSettings.save_result_title.key]: 'Reddit post',
      [stepSettings.save_result_result_kind.key]: 'reddit_post',
      [stepSettings.save_result_source_label.key]: source.label,
      [stepSettings.save_result_criteria.key]: { query: redditTopic(answers), basis: 'reddit_post_search' },
    }),
  ];
  if (answers.screenshot === 'yes') steps.push(step('capture_screenshot', 'Save the Reddit search page', {}));
  return steps;
}

// The review's sentence after the timing phrase.
export function redditSummary(answers) {
  let label = 'Reddit';
  try {
    label = redditSearchSource(answers).label;
  } catch {
    label = 'Reddit';
  }
  const topic = String(answers.topic ?? '').trim();
  let text = `, Tovik will search ${label} for “${topic}”, check up to 50 recent posts, and save new titles and links in Updates.`;
  if (answers.screenshot === 'yes') text += ' Each run will also keep a screenshot of the search page.';
  return `${text} It will pause if the search results cannot be verified.`;
}

const defaultSearchLimit = 200;

const plural = (count, one, many = `${one}s`) => `${count} ${count === 1 ? one : many}`;

function searchStatusDetail(status) {
  if (status === 'failed') return 'Search failed before results could be verified.';
  if (status === 'cancelled') return 'Search stopped.';
  if (status === 'skipped') return 'Search skipped.';
  if (status === 'running') return 'Reading search results.';
  return 'Search unfinished.';
}

function withoutQuery(address) {
  const url = new URL(address);
  url.search = '';
  url.hash = '';
  return url.href;
}

// What a completed collection verifiably found on `search`: its counts and posts, or null
// when the record does not agree with itself or with the settings it ran with.
function verifiedSearch(output, settings, search) {
  const coverage = output?.redditCoverage;
  if (!coverage || coverage.searchUrl !== settings.redditSearchUrl) return null;
  if (typeof output.sourcePageUrl !== 'string' || redditSources.search(output.sourcePageUrl)?.key !== search.key) return null;
  const limit = settings.maxItems ?? defaultSearchLimit;
  const { titlesSeen: seen, titlesChecked: checked, postCount: count, duplicateTitles: repeats } = coverage;
  const items = output.items;
  if (!Number.isInteger(limit) || limit < 1 || limit > 200 || ![seen, checked, count, repeats].every(isWhole)) return null;
  if (!Array.isArray(items) || count !== items.length || count + repeats > checked || checked > seen || count > limit) return null;
  if (checked < seen && count !== limit) return null;
  if (count === 0 && (seen !== 0 || typeof settings.readySelector !== 'string' || typeof settings.emptyStateSelector !== 'string'))
    return null;
  const posts = [];
  const ids = new Set();
  for (const item of items) {
    const post = typeof item?.url === 'string' ? redditSources.post(item.url, search.community) : null;
    if (!post || ids.has(post.id) || typeof item.title !== 'string' || item.title.trim() === '') return null;
    if (item.sourcePageUrl !== undefined && item.sourcePageUrl !== output.sourcePageUrl) return null;
    ids.add(post.id);
    posts.push({ id: post.id, community: post.community, title: item.title.trim(), url: withoutQuery(item.url) });
  }
  return { seen, checked, repeats, limit, posts };
}

// One row per Reddit search a live run collected: `label` (the community or "Reddit" and
// the query), `runId`, `detail` and the `posts` it verifiably found (`id`, `community`,
// `title`, `url`).
export function redditSearchChecks(run, steps) {
  if (!isLiveRun(run)) return [];
  const rows = [];
  for (const record of runStepRecords(run, steps)) {
    if (record.stepType !== 'extract_links') continue;
    const settings = recordedObject(record.configJsonSnapshot) ?? {};
    const search = typeof settings.redditSearchUrl === 'string' ? redditSources.search(settings.redditSearchUrl) : null;
    if (!search) continue;
    const query = new URL(search.url).searchParams.get('q');
    const row = { label: `${search.community ? `r/${search.community}` : 'Reddit'} · ${query}`, runId: run.id, detail: '', posts: [] };
    rows.push(row);
    if (record.status !== 'completed') {
      row.detail = searchStatusDetail(record.status);
      continue;
    }
    const found = verifiedSearch(recordedObject(record.outputJson), settings, search);
    if (!found) {
      row.detail = 'This run has no verified search counts.';
      continue;
    }
    row.posts = found.posts;
    if (found.posts.length === 0) {
      row.detail = 'Reddit showed the empty-results message for this search.';
      continue;
    }
    let detail = `${plural(found.posts.length, 'distinct discussion')} collected. Checked ${found.checked} of ${plural(found.seen, 'visible title element')}.`;
    if (found.repeats > 0) detail += ` ${plural(found.repeats, 'repeat link')}.`;
    if (found.posts.length === found.limit) detail += ' The collection limit was reached.';
    row.detail = detail;
  }
  return rows;
}
