// The "Keep up with AI news" starter of the task creator: its idea, questions, sources,
// stages and steps for MIT News articles, Hacker News headlines, or both.

import { stepSettings } from './step-forms.js';

const hackerNewsHost = 'https://news.ycombinator.com';
const mitNewsHost = 'https://news.mit.edu';

const source = (label, url) => ({
  label,
  url,
  serviceId: null,
  resolutionState: 'resolved',
  connectionRequirement: 'discover_during_validation',
  executionProvider: 'browser',
});

export const NEWS_SOURCE = source('Hacker News', `${hackerNewsHost}/`);
export const MIT_NEWS_SOURCE = source('MIT News', `${mitNewsHost}/topic/artificial-intelligence2`);

export const NEWS_TERMS = [
  'AI',
  'artificial intelligence',
  'machine learning',
  'LLM',
  'LLMs',
  'OpenAI',
  'ChatGPT',
  'Anthropic',
  'Claude',
  'DeepSeek',
  'neural network',
  'language model',
];

const articlePath = String.raw`^/(?:\d{4}/[^/]+|[^/]+-\d{4})/?$`;

const stage = (capabilityId, summary) => ({ capabilityId, summary });

export const NEWS_IDEA = {
  id: 'news',
  icon: 'news',
  headline: 'Keep up with AI news',
  title: 'AI News Scout',
  description: 'Follow MIT News articles, Hacker News headlines, or both in a single sourced reading list.',
  availability: 'ready',
  timing: 'manual',
  stages: [
    stage('browser.open_page', 'Open Hacker News'),
    stage('browser.extract_information', 'Collect headline links and match your title rules'),
    stage('local.save_results', 'Save new stories with their sources'),
  ],
};

const ARTICLE_STAGES = [
  stage('browser.open_page', 'Open the MIT News artificial intelligence topic'),
  stage('browser.extract_information', 'Match titles and read the linked articles on MIT News'),
  stage('local.save_results', 'Save new article briefs with paragraph references'),
];

const COMBINED_STAGES = [
  stage('browser.open_page', 'Visit MIT News and Hacker News'),
  stage('browser.extract_information', 'Read matching MIT articles and collect matching Hacker News headlines'),
  stage('local.save_results', 'Save new stories and compare coverage by source'),
];

export const NEWS_QUESTIONS = [
  {
    id: 'newsEdition',
    type: 'choice',
    text: 'What would you like to receive?',
    choices: [
      { id: 'combined', label: 'Both sources in one brief', hint: 'Read MIT News articles and collect Hacker News headlines using the same topic rules.' },
      { id: 'articles', label: 'Article briefs from MIT News', hint: 'Read matching stories from its AI topic page and save excerpts from the article body.' },
      { id: 'headlines', label: 'Headlines from Hacker News', hint: 'Filter front-page titles and save links to the original stories.' },
    ],
  },
  { id: 'titleTerms', type: 'chips', text: 'Which words or phrases should a headline contain?', placeholder: 'Add a topic, company, or phrase', optional: true },
  { id: 'excludedTitleTerms', type: 'chips', text: 'Any words or phrases to exclude?', placeholder: 'Sponsored', optional: true },
  { id: 'timing', type: 'timing', text: 'When should I check for new stories?' },
];

export function newsSource(answers) {
  return answers.newsEdition === 'articles' ? MIT_NEWS_SOURCE : NEWS_SOURCE;
}

export function newsSources(answers) {
  return answers.newsEdition === 'combined' ? [MIT_NEWS_SOURCE, NEWS_SOURCE] : [newsSource(answers)];
}

export function newsStages(answers) {
  if (answers.newsEdition === 'articles') return ARTICLE_STAGES;
  if (answers.newsEdition === 'combined') return COMBINED_STAGES;
  return NEWS_IDEA.stages;
}

// The title terms of a new edition: the headlines edition starts with the AI terms, the
// articles and combined editions with none.
export function defaultTitleTerms(edition) {
  return edition === 'headlines' ? [...NEWS_TERMS] : [];
}

// Trimmed, without blanks and without repeats.
function cleanTerms(values) {
  const terms = [];
  for (const value of Array.isArray(values) ? values : []) {
    const term = String(value).trim();
    if (term && !terms.includes(term)) terms.push(term);
  }
  return terms;
}

function step(stepType, label, config) {
  return { id: null, stepType, label, configJson: JSON.stringify(config), isEnabled: true };
}

function stepsOf(answers, from) {
  const mit = from === MIT_NEWS_SOURCE;
  const titleTerms = cleanTerms(answers.titleTerms);
  const excluded = cleanTerms(answers.excludedTitleTerms);
  const steps = [step('open_page', `Open ${from.label}`, { [stepSettings.open_page_url.key]: from.url })];
  steps.push(
    mit
      ? step('extract_links', 'Collect the latest 10 MIT News AI stories', {
          [stepSettings.target_selector.key]: '.term-page--news-article--item--title--link',
          [stepSettings.ready_selector.key]: '.term-page--news-article--item--title',
          [stepSettings.expected_page_url.key]: from.url,
          [stepSettings.extract_max_items.key]: 10,
          [stepSettings.url_path_pattern.key]: articlePath,
          [stepSettings.canonicalize.key]: true,
          [stepSettings.record_source_page.key]: true,
          [stepSettings.collection_timeout_ms.key]: 8000,
        })
      : step('extract_links', 'Collect up to 30 front-page headlines', {
          [stepSettings.target_selector.key]: '.titleline > a',
          [stepSettings.ready_selector.key]: '#hnmain',
          [stepSettings.expected_page_url.key]: from.url,
          [stepSettings.extract_max_items.key]: 30,
          [stepSettings.canonicalize.key]: true,
          [stepSettings.record_source_page.key]: true,
          [stepSettings.collection_timeout_ms.key]: stepSettings.collection_timeout_ms.default,
        }),
  );
  if (titleTerms.length) {
    steps.push(
      step('filter_items', 'Keep titles matching your topics', {
        [stepSettings.filter_items_rules.key]: titleTerms.map((value) => ({ field: 'title', operator: 'contains_phrase', value })),
        [stepSettings.filter_items_match_mode.key]: 'any',
      }),
    );
  }
  if (excluded.length) {
    steps.push(
      step('filter_items', 'Exclude unwanted titles', {
        [stepSettings.filter_items_rules.key]: excluded.map((value) => ({ field: 'title', operator: 'not_contains_phrase', value })),
        [stepSettings.filter_items_match_mode.key]: 'all',
      }),
    );
  }
  if (mit) {
    steps.push(
      step('repeat_items', 'Read each matching article', {
        [stepSettings.repeat_items_maximum_items.key]: 10,
        [stepSettings.repeat_items_on_item_failure.key]: 'pause',
        [stepSettings.allowed_website_origins.key]: [mitNewsHost],
        [stepSettings.repeat_items_output_from_step_id.key]: 'brief',
        [stepSettings.repeat_items_body_steps.key]: [
          {
            id: 'brief',
            stepType: 'extract_text',
            label: 'Collect article excerpts',
            config: {
              [stepSettings.target_selector.key]: '[itemprop="articleBody"] p',
              [stepSettings.extract_max_items.key]: 100,
              [stepSettings.article_brief.key]: { expectedUrl: '{{item.url}}', indexUrl: '{{item.sourcePageUrl}}' },
            },
          },
        ],
      }),
    );
  }
  const criteria = { basis: mit ? 'article_excerpts' : 'headline_only' };
  if (answers.newsEdition === 'combined') {
    criteria.edition = 'combined';
    criteria.titleTerms = titleTerms;
  }
  steps.push(
    step('save_result', mit ? 'Save new article briefs' : 'Save only new stories', {
      [stepSettings.save_result_title.key]: 'AI news',
      [stepSettings.save_result_result_kind.key]: 'news_story',
      [stepSettings.save_result_source_label.key]: from.label,
      [stepSettings.save_result_criteria.key]: criteria,
    }),
  );
  return steps;
}

// The steps of every source of the edition, in order (MIT News first).
export function newsScoutSteps(answers) {
  return newsSources(answers).flatMap((from) => stepsOf(answers, from));
}

// The summary sentence after the timing phrase, per edition.
export function newsSummary(answers) {
  const terms = cleanTerms(answers.titleTerms);
  const excluded = cleanTerms(answers.excludedTitleTerms);
  if (answers.newsEdition === 'combined') {
    return `, Tovik will check up to 10 MIT News articles and 30 Hacker News headlines${terms.length ? `, keep titles matching ${terms.join(', ')}` : ''}${excluded.length ? `, and exclude ${excluded.join(', ')}` : ''}. It will save each new story once, include excerpts for matching MIT articles, and show what each source contributed in the run brief.`;
  }
  if (answers.newsEdition === 'articles') {
    return `, Tovik will check the latest 10 articles on the MIT News AI topic page${terms.length ? `, keep titles containing ${terms.join(', ')}` : ''}${excluded.length ? `, exclude ${excluded.join(', ')}` : ''}, and open each match. Each new brief includes up to two article excerpts, their paragraph numbers and the original link.`;
  }
  return `, Tovik will check up to 30 front-page headlines on Hacker News${terms.length ? `, keep titles containing ${terms.join(', ')}` : ', keep all titles'}${excluded.length ? `, exclude ${excluded.join(', ')}` : ''}, and save only new stories with their links. This is a headline reading list; Tovik does not read or summarize the linked articles.`;
}

export function newsPrimaryAnswer(answers) {
  if (answers.newsEdition === 'combined') return 'Prepare a single brief from MIT News articles and Hacker News headlines.';
  if (answers.newsEdition === 'articles') return 'Read matching MIT News articles and save a sourced brief for each one.';
  return cleanTerms(answers.titleTerms).length
    ? 'Keep a sourced reading list of new Hacker News stories matching my title rules.'
    : 'Keep a reading list of new Hacker News headlines with links to the original stories.';
}
