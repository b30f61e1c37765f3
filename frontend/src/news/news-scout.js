// The "Keep up with AI news" starter of the task creator: its idea, questions, sources,
// stages and steps for MIT News articles, Hacker News headlines, or both; and what a run
// of it recorded, read back: the totals of its save steps and the combined news brief.

import { saveReceiptSummary } from '../runs/save-receipt.js';
import { isLiveRun, recordedObject, runStepRecords } from '../runs/step-records.js';
import { stepSettings } from '../step-forms.js';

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

const plural = (count, one, many = `${one}s`) => `${count} ${count === 1 ? one : many}`;

function runStatusNote(run) {
  if (run.status === 'completed') return 'Only the verified counts are shown.';
  if (run.status === 'cancelled') return 'The run was stopped.';
  if (run.status === 'failed') return 'The run needs attention.';
  return 'The run is unfinished.';
}

const isMonitorReceipt = (receipt) => receipt.monitor?.mode === 'changes' || receipt.monitor?.mode === 'all_matches';

// What the run's save steps added up to: { headline, detail, count, dryRun, complete }, or
// null when no completed save left a receipt that adds up, or when trial and real saves
// are mixed. Only completed, stored receipts count, so a run whose records are missing
// or partial never claims that every source was checked.
export function runSaveSummary(run, stepRuns) {
  const saves = runStepRecords(run, stepRuns).filter((record) => record.stepType === 'save_result');
  if (saves.length === 0) return null;
  const verified = [];
  for (const record of saves) {
    if (record.status !== 'completed') continue;
    const receipt = recordedObject(record.outputJson);
    const summary = saveReceiptSummary(receipt);
    if (summary) verified.push({ receipt, summary });
  }
  if (verified.length === 0) return null;
  const dryRun = verified[0].receipt.dryRun;
  if (verified.some((entry) => entry.receipt.dryRun !== dryRun)) return null;
  const count = verified.reduce((sum, { receipt }) => sum + (dryRun ? receipt.wouldSave : receipt.saved), 0);
  const complete = run.status === 'completed' && verified.length === saves.length;
  let headline;
  if (verified.some(({ receipt }) => isMonitorReceipt(receipt))) {
    headline = complete && saves.length === 1
      ? verified[0].summary.headline
      : `${plural(count, 'item')} ${dryRun ? 'would be saved' : 'saved'}${complete ? '' : ' in verified steps'}`;
  } else if (count > 0) {
    headline = dryRun ? `${plural(count, 'item')} would be saved` : `${plural(count, 'new item')} saved`;
  } else {
    headline = complete ? 'No new items this time' : 'No new items in verified saves';
  }
  let detail;
  if (complete) {
    detail = saves.length === 1
      ? verified[0].summary.detail
      : `${saves.length} save steps completed. Open a step for its collection and duplicate counts.`;
  } else {
    detail = `Verified ${verified.length} of ${plural(saves.length, 'save step')}. ${runStatusNote(run)}`;
  }
  return { headline, detail, count, dryRun, complete };
}

const briefSources = [MIT_NEWS_SOURCE, NEWS_SOURCE];
const excerptParagraphs = 200;
const excerptCharacters = 320;

const blank = (value) => typeof value !== 'string' || value.trim() === '';

// An http or https address without credentials, or null.
function webAddress(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  return (url.protocol === 'http:' || url.protocol === 'https:') && !url.username && !url.password ? url : null;
}

function withoutFragment(text) {
  const url = webAddress(text);
  if (!url) return null;
  url.hash = '';
  return url.href;
}

const isMitArticle = (url) => url.origin === mitNewsHost && new RegExp(articlePath).test(url.pathname);

// The lower-case runs of letters and digits of a text, as one phrase between spaces.
function phraseOf(text) {
  const words = String(text).toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? [];
  return words.length ? ` ${words.join(' ')} ` : '';
}

// The match a combined save recorded for one story, or null when it does not hold up:
// a title, a web address and the index page of its own source (on MIT News, one of its
// articles).
function verifiedMatch(match, source, excerpts) {
  if (blank(match?.title) || typeof match.url !== 'string') return null;
  const url = webAddress(match.url);
  if (!url || !source || withoutFragment(match.indexUrl) !== withoutFragment(source.url)) return null;
  const mit = source === MIT_NEWS_SOURCE;
  if (mit && !isMitArticle(url)) return null;
  const story = { title: match.title.trim(), url: match.url, saveState: match.saveState ?? null, excerpt: null };
  const excerpt = match.excerpt;
  if (mit && excerpts && Number.isInteger(excerpt?.paragraph) && excerpt.paragraph >= 1 && excerpt.paragraph <= excerptParagraphs &&
      !blank(excerpt.text) && [...excerpt.text].length <= excerptCharacters)
    story.excerpt = { paragraph: excerpt.paragraph, text: excerpt.text };
  return story;
}

// The brief a combined news run prepared, read from the save settings and receipts the run
// recorded (so editing the task today cannot change what a past run shows): per source
// its `label`, `matched`, `saved`, `alreadySaved`, `receipts`, `status` (`checked`,
// `unverified`, `failed` with `error`, or the save's own status) and `titles`; the
// `stories` merged by address with their `sources` and `isNew`; the `sharedStories`
// of more than one source; the `sharedTopics`; and whether it is `complete`. Null for
// anything but a live run with a combined news save.
export function combinedNewsBrief(run, stepRuns) {
  if (!isLiveRun(run)) return null;
  const steps = runStepRecords(run, stepRuns).sort(
    (a, b) => a.position - b.position || (a.startedAt ?? 0) - (b.startedAt ?? 0),
  );
  const sources = new Map();
  const stories = new Map();
  const titleTerms = [];
  let failure = null;
  for (const record of steps) {
    if (record.status === 'failed') failure = blank(record.errorMessage) ? 'A step failed before this source could be saved.' : record.errorMessage;
    if (record.stepType !== 'save_result') continue;
    const remembered = failure;
    failure = null;
    const settings = recordedObject(record.configJsonSnapshot) ?? {};
    const criteria = settings.criteria ?? {};
    if (settings.resultKind !== 'news_story' || criteria.edition !== 'combined' || blank(settings.sourceLabel)) continue;
    const label = settings.sourceLabel;
    if (!sources.has(label))
      sources.set(label, { label, matched: 0, saved: 0, alreadySaved: 0, receipts: 0, status: 'pending', error: null, titles: [] });
    const source = sources.get(label);
    for (const term of Array.isArray(criteria.titleTerms) ? criteria.titleTerms : [])
      if (!blank(term) && !titleTerms.includes(term.trim())) titleTerms.push(term.trim());
    if (record.status !== 'completed') {
      source.status = remembered ? 'failed' : record.status;
      source.error = remembered;
      continue;
    }
    const receipt = recordedObject(record.outputJson);
    if (!saveReceiptSummary(receipt) || receipt.dryRun !== false) {
      source.status = 'unverified';
      continue;
    }
    Object.assign(source, {
      matched: source.matched + receipt.inputCount,
      saved: source.saved + receipt.saved,
      alreadySaved: source.alreadySaved + receipt.alreadySaved,
      receipts: source.receipts + 1,
      status: 'checked',
      error: null,
    });
    const matches = Array.isArray(receipt.newsMatches) && receipt.newsMatches.length <= receipt.inputCount ? receipt.newsMatches : [];
    const known = briefSources.find((each) => each.label === label);
    for (const match of matches) {
      const story = verifiedMatch(match, known, criteria.basis === 'article_excerpts');
      if (!story) continue;
      source.titles.push(story.title);
      const merged = stories.get(story.url);
      if (!merged) {
        stories.set(story.url, { title: story.title, url: story.url, sources: [label], isNew: story.saveState === 'saved', excerpt: story.excerpt });
        continue;
      }
      if (!merged.sources.includes(label)) merged.sources.push(label);
      if (story.saveState === 'saved') merged.isNew = true;
      merged.excerpt ??= story.excerpt;
    }
  }
  if (sources.size === 0) return null;
  const list = [...sources.values()];
  const sharedTopics = titleTerms.filter((term) => {
    const phrase = phraseOf(term);
    return phrase !== '' && list.filter((source) => source.titles.some((title) => phraseOf(title).includes(phrase))).length > 1;
  });
  const all = [...stories.values()];
  return {
    sources: list,
    sharedTopics,
    sharedStories: all.filter((story) => story.sources.length > 1),
    stories: all,
    complete: run.status === 'completed' && list.length > 1 && list.every((source) => source.status === 'checked'),
  };
}
