// What a marketing task made in the task creator keeps besides the worker itself: the
// marketing profile built from the interview's goal, audience, formats and timing, and
// one marketing source for each source the user named. The builders are pure; the save
// runs after `save_worker` and remembers what it stored, so that a retry after a failure
// finishes the same task instead of saving a second one.

import { errorText } from '../bridge.js';
import { isPublicHost } from '../plan/plan-editing.js';

// Each key phrase and the format it names; a chosen format text takes the first phrase
// it contains, so the longer phrases ("x thread", "blog outline") come before the
// shorter ones they contain.
const formatPhrases = [
  ['instagram', 'instagram_post'],
  ['facebook', 'facebook_post'],
  ['x thread', 'x_thread'],
  ['twitter thread', 'x_thread'],
  ['x ', 'x_post'],
  ['twitter', 'x_post'],
  ['linkedin', 'linkedin_post'],
  ['reddit', 'reddit_post'],
  ['tiktok', 'tiktok_text'],
  ['short video', 'short_video_script'],
  ['blog outline', 'blog_outline'],
  ['blog', 'blog_article'],
  ['seo brief', 'seo_brief'],
  ['seo title', 'seo_title'],
  ['meta', 'seo_meta_description'],
  ['newsletter', 'newsletter'],
  ['email', 'email'],
  ['campaign', 'campaign_ideas'],
];

function texts(value) {
  if (Array.isArray(value)) return value.map(String);
  return value ? [String(value)] : [];
}

// The marketing formats of the interview's chosen format texts: texts that name no
// format are dropped, each format is kept once, and none at all asks for campaign ideas.
export function marketingFormats(chosen) {
  const formats = [];
  for (const text of texts(chosen)) {
    const lowered = text.toLowerCase();
    const found = formatPhrases.find(([phrase]) => lowered.includes(phrase));
    if (found && !formats.includes(found[1])) formats.push(found[1]);
  }
  return formats.length ? formats : ['campaign_ideas'];
}

function answerText(value) {
  return typeof value === 'string' ? value.trim() : '';
}

// The `save_marketing_profile` input of a new marketing task; its cadence is the task's
// schedule as the creator built it.
export function marketingProfileInput(creator, workerId, schedule) {
  const answers = creator.answers ?? {};
  return {
    workerId,
    goal: answerText(answers.goal) || 'Prepare clear grounded marketing',
    audience: answerText(answers.audience) || 'Intended customers',
    formats: marketingFormats(answers.formats),
    cadence: { scheduleType: schedule.scheduleType, scheduleConfig: schedule.scheduleConfig },
  };
}

// The `add_marketing_source` inputs: a source with an address is a website, any other is
// a description whose text is what the user wrote.
export function marketingSourceInputs(creator, workerId) {
  return (creator.sources ?? []).map((source) =>
    source.url
      ? { workerId, sourceType: 'website', label: source.label, url: source.url }
      : { workerId, sourceType: 'description', label: source.label, content: source.label },
  );
}

// The names the program never reads a marketing website from, with their subdomains.
const localNames = ['localhost', 'local', 'internal'];

// The sentence that refuses `url` as a marketing website, by the rule the program applies
// when the source is stored (a local name, or a private, loopback or reserved address), or
// null. The interview asks it of each source, so that a refusal comes on the question and
// not after the task exists.
export function marketingSourceProblem(url) {
  let host;
  try {
    host = new URL(url).hostname.toLowerCase().replace(/\.$/, '');
  } catch {
    return 'Enter a complete http or https website address.';
  }
  const address = /^\[.*\]$/.test(host) || /^\d{1,3}(\.\d{1,3}){3}$/.test(host);
  const local = address ? !isPublicHost(host) : localNames.some((name) => host === name || host.endsWith(`.${name}`));
  return local ? 'Local and private network sources are not supported by website ingestion.' : null;
}

function sourceKey(input) {
  return `${input.sourceType}\n${input.url ?? input.label}`;
}

// Stores the profile, then each source not stored before for this creator. A failure
// ends the save with the command's error; the sources stored until then are remembered
// in `creator.storedMarketingSources`, so that trying again adds only the others.
export async function saveMarketingSetup(call, creator, workerId, schedule) {
  await call('save_marketing_profile', { input: marketingProfileInput(creator, workerId, schedule) });
  creator.storedMarketingSources ??= [];
  for (const input of marketingSourceInputs(creator, workerId)) {
    const key = sourceKey(input);
    if (creator.storedMarketingSources.includes(key)) continue;
    await call('add_marketing_source', { input });
    creator.storedMarketingSources.push(key);
  }
}

// Reads each website source of task `workerId` that has not been read yet, as the review's
// first stage ("Read the approved marketing sources") promises: a marketing run prepares its
// work only from sources that were read, so a task turned on with none read would fail at
// its first run. Throws the sentence to show when no source of the task could be read;
// otherwise answers the sources that could not be read, each with its reason, which the
// task's page still offers to read.
export async function readMarketingSources(call, workerId) {
  let workspace = await call('get_marketing_workspace', { workerId });
  const unread = [];
  for (const source of workspace?.sources ?? []) {
    if (source.sourceType !== 'website' || source.currentVersionId) continue;
    try {
      workspace = await call('refresh_marketing_source', { id: source.id });
    } catch (failure) {
      unread.push({ label: source.label || source.url, reason: errorText(failure).trim().replace(/[.!?]+$/, '') });
    }
  }
  if (unread.length > 0 && !(workspace?.sources ?? []).some((source) => source.currentVersionId)) {
    throw new Error(`${unreadSentence(unread)} The task is kept as a draft until one of its sources can be read.`);
  }
  return unread;
}

// The sentence that names the sources Tovik could not read, with their reasons.
export function unreadSentence(unread) {
  return `Tovik could not read ${unread.map((source) => `“${source.label}” (${source.reason})`).join(' or ')}.`;
}
