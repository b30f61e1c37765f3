// The "Follow a topic on Reddit" starter of the task creator: its idea, questions, the
// search it builds from the answers, and the steps of the new task.

import { isCommunityName, redditOrigins } from './reddit-sources.js';
import { stepSettings } from './step-forms.js';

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
