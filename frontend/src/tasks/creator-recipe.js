// From the task creator's answers to what the system stores: the resolved sources, the
// recipe's stages and phases, its availability, the summary sentence, the schedule, the
// executable steps and the worker definition. Pure functions of the creator record
// (`now` and the capability catalogue passed in), so they are tested on their own.

import { ideaById } from './creator-ideas.js';
import { apartmentSteps, rentalSearchSummary } from '../listings/apartment-hunter.js';
import { newsPrimaryAnswer, newsScoutSteps, newsStages, newsSummary } from '../news/news-scout.js';
import { redditResearchSteps, redditSummary } from '../reddit/reddit-researcher.js';
import { guidedStarterIdentity } from '../task-identity.js';
import { jobCandidateSetup, jobChoices, publicJobAnswers } from '../jobs/job-assistant.js';
import { jobSearchSteps } from '../jobs/job-search.js';
import { buyerSearchSteps } from '../listings/buyer-search.js';
import { entrySizeLimits, stepSettings } from '../step-forms.js';
import { userTimeZone } from '../format.js';
import { readableAddress, unicodeHost } from '../text.js';

const knownServices = [
  { id: 'reddit', label: 'Reddit', domain: 'reddit.com', aliases: ['reddit'] },
  { id: 'facebook-marketplace', label: 'Facebook Marketplace', domain: 'facebook.com', aliases: ['facebook marketplace', 'facebook'] },
  { id: 'craigslist', label: 'Craigslist', domain: 'craigslist.org', aliases: ['craigslist'] },
  { id: 'ebay', label: 'eBay', domain: 'ebay.com', aliases: ['ebay'] },
  { id: 'linkedin', label: 'LinkedIn', domain: 'linkedin.com', aliases: ['linkedin', 'linkedin jobs'] },
  { id: 'indeed', label: 'Indeed', domain: 'indeed.com', aliases: ['indeed'] },
  { id: 'greenhouse', label: 'Greenhouse', domain: 'greenhouse.io', aliases: ['greenhouse'] },
  { id: 'slack', label: 'Slack', domain: 'slack.com', aliases: ['slack'] },
  { id: 'instagram', label: 'Instagram', domain: 'instagram.com', aliases: ['instagram'] },
];

function onDomain(host, domain) {
  return host === domain || host.endsWith(`.${domain}`);
}

// An entry that starts with a web scheme, as the address it plainly is: the slashes after
// the colon are the ones the person meant, however many were typed ("https:/example.org"
// and "http:example.org" name example.org, as a browser's address bar reads them), so it
// is the scheme, "//" and the rest. Null for any other entry.
function webEntry(text) {
  const match = /^(https?):[\\/]*/i.exec(text);
  if (!match) return null;
  const scheme = match[1].toLowerCase();
  return { scheme, address: `${scheme}://${text.slice(match[0].length)}` };
}

// The characters no website name holds (besides white space), by the URL standard.
const forbiddenHostCharacters = /[#%/:<>?@[\\\]^|]/u;

// Why an entry typed with a web scheme names no website, said of what was typed: no
// website name after the scheme, a space or another character no website name holds, a
// port that is no number from 0 to 65535, or anything else the address parser refuses.
// Null when it reads as an address.
function webEntryProblem(text, { scheme, address }) {
  const authority = address.slice(scheme.length + 3).split(/[/\\?#]/)[0];
  const hostAndPort = authority.slice(authority.lastIndexOf('@') + 1);
  const bracket = hostAndPort.startsWith('[') ? hostAndPort.indexOf(']') : -1;
  const colon = hostAndPort.indexOf(':', bracket + 1);
  const host = colon < 0 ? hostAndPort : hostAndPort.slice(0, colon);
  const port = colon < 0 ? '' : hostAndPort.slice(colon + 1);
  const example = `${scheme}://example.org/news`;
  if (host === '') return `“${text}” has no website name after ${scheme}://. Add the whole address, such as ${example}.`;
  if (/\s/u.test(host)) {
    return `“${text}” has a space in its website name, “${host}”, and a website name has none. Add the address as the website shows it, such as ${example}.`;
  }
  const odd = bracket < 0 ? forbiddenHostCharacters.exec(host)?.[0] : null;
  if (odd) return `“${text}” has “${odd}” in its website name, “${host}”, which no website name holds. Add the address as the website shows it, such as ${example}.`;
  if (port !== '' && !/^\d+$/.test(port)) {
    return `“${text}” has “${port}” where its port would be, and a port is a number from 0 to 65535. Add the address with the website’s own port, or without one.`;
  }
  if (port !== '' && Number(port) > 65535) {
    return `“${text}” names port ${port}, and a port is a number from 0 to 65535. Add the address with the website’s own port, or without one.`;
  }
  try {
    new URL(address);
  } catch {
    return `“${text}” is not a complete web address. Add it as the website shows it, such as ${example}.`;
  }
  return null;
}

// An entry is a web address when it starts with a web scheme, or when it is one word
// holding a dot ("example.org/news"). A text with spaces in it is never an address, even
// with a full stop in it: "Ridge Boots makes boots. Every pair…" describes something.
// Without a scheme, a host made of numbers is an address only as a whole dotted one
// ("192.0.2.10"): a browser reads "4.99" or "1.2" as the shorthand 4.0.0.99 or 1.0.0.2,
// though whoever typed it meant a price or a version.
function looksLikeAddress(entry) {
  if (/^https?:\/\//i.test(entry)) return true;
  if (!entry.includes('.') || /\s/.test(entry)) return false;
  const host = typedHost(entry);
  return !numericHost(host) || /^(25[0-5]|2[0-4]\d|1?\d?\d)(\.(25[0-5]|2[0-4]\d|1?\d?\d)){3}$/.test(host);
}

// The host part of an entry typed without a scheme, as typed.
function typedHost(entry) {
  return entry.split(/[/?#]/)[0].replace(/:\d*$/, '').replace(/\.$/, '');
}

// Whether a browser would read `host` as a number (its last label decimal or 0x hex).
function numericHost(host) {
  const last = host.split('.').filter(Boolean).at(-1) ?? '';
  return /^(\d+|0x[0-9a-f]*)$/i.test(last);
}

// The label of an address: its host without "www.", in Unicode ("bücher.de" rather than
// "xn--bcher-kva.de", whether typed so or in its Punycode form), written as the person typed
// it when they typed it in Unicode, with its port when it names one: another port of a host
// is another website ("127.0.0.1:18731").
function addressLabel(url, text) {
  const typed = /^https?:\/\//i.test(text) ? text.replace(/^https?:\/\//i, '') : text;
  const host = typedHost(typed).toLowerCase();
  const shown = /[^\x00-\x7f]/.test(host) ? host : unicodeHost(url.hostname);
  return `${shown.replace(/^www\./, '')}${url.port ? `:${url.port}` : ''}`;
}

// The scheme an entry was typed with ("ftp" of "ftp://files.example", "mailto" of
// "mailto:ops@example.org"), lower-cased, or null. A colon after a host is a port
// ("example.org:8443/a", "localhost:3000"), one inside a user name and password
// ("user:pw@example.org") no scheme, and a text with spaces in it ("Menu: seasonal
// dishes") is a name, not an address.
function typedScheme(text) {
  const match = /^([a-z][a-z0-9+.-]*):/i.exec(text);
  if (!match || /\s/.test(text)) return null;
  const rest = text.slice(match[0].length);
  if (rest.startsWith('//')) return match[1].toLowerCase();
  const authority = rest.split(/[/?#]/)[0];
  if (/^\d*$/.test(authority) || (authority.includes('@') && match[1].toLowerCase() !== 'mailto')) return null;
  return match[1].toLowerCase();
}

// Why an entry names no website Tovik could open, before it is read as one: a scheme other
// than the web's, an email address written as a link, or an address that carries a user
// name and password (a task keeps no sign-in details; its browser signs in). Null when
// none of these holds.
function addressProblem(text) {
  const scheme = typedScheme(text);
  if (scheme === 'mailto') return emailSourceProblem(text);
  if (scheme !== null && scheme !== 'http' && scheme !== 'https') {
    const typed = text.slice(0, scheme.length + 1) + (text.slice(scheme.length + 1).startsWith('//') ? '//' : '');
    return `“${text}” starts with ${typed}, and Tovik opens only websites, at http:// or https:// addresses. Add the address of a web page, such as example.org/news.`;
  }
  const web = scheme !== null;
  const authority = (web ? text.replace(/^https?:\/\//i, '') : text).split(/[/?#]/)[0];
  const at = authority.lastIndexOf('@');
  // Without a scheme, "name@example.org" is an email address (said where it is typed);
  // with one, or with a password after a colon, it is a sign-in inside an address.
  if (at <= 0 || (!web && !authority.slice(0, at).includes(':'))) return null;
  const bare = (web ? text.replace(/^https?:\/\//i, '') : text).slice(at + 1);
  const carried = authority.slice(0, at).includes(':') ? 'a user name and password' : 'a user name';
  return `This address carries ${carried}, and Tovik keeps no sign-in details in a task. Add it without ${carried === 'a user name' ? 'it' : 'them'}, as ${bare}, and sign in in the task browser when the website asks.`;
}

// Why an email address (`email`, as typed) cannot be a source of a task of idea `ideaId`:
// Tovik opens websites. The inquiries idea, whose question invites a business email, says
// that Tovik reads no inbox yet and asks for the website inbox instead.
export function emailSourceProblem(email, ideaId = null) {
  if (ideaId === 'inquiries') {
    return `“${email}” is an email address, and Tovik cannot read an email inbox yet. Add the address of the website inbox where these inquiries arrive, such as example.org/contact.`;
  }
  return `“${email}” is an email address, and Tovik opens websites. Add the address of the web page where these messages arrive, such as example.org/contact.`;
}

// A source from what the user typed: a web address (the secure scheme added when it has
// none), a known service by alias or domain, the ambiguous "marketplace", or a name (which
// a marketing task keeps as a description of the offer). An entry that names no website
// Tovik could open (another scheme, credentials in the address) is `refused`, with the
// sentence that says why as its `problem`.
export function resolveSource(entry) {
  const text = String(entry ?? '').trim();
  const base = { connectionRequirement: 'discover_during_validation', executionProvider: 'browser' };
  if (text.toLowerCase() === 'marketplace') {
    return { ...base, label: text, serviceId: null, url: null, resolutionState: 'ambiguous' };
  }
  const web = webEntry(text);
  const typed = web?.address ?? text;
  const problem = addressProblem(typed) ?? (web ? webEntryProblem(text, web) : null);
  if (problem) {
    const email = typedScheme(typed) === 'mailto' ? { email: text } : {};
    return { ...base, label: text, serviceId: null, url: null, resolutionState: 'refused', problem, ...email };
  }
  if (web || looksLikeAddress(text)) {
    let url;
    try {
      url = new URL(web ? typed : `https://${text}`);
    } catch {
      return { ...base, label: text, serviceId: null, url: null, resolutionState: 'unresolved' };
    }
    // An email address reads as a host with a user name; it names no page to open.
    if (url.username !== '' || url.password !== '') {
      return { ...base, label: text, serviceId: null, url: null, resolutionState: 'unresolved' };
    }
    const service = knownServices.find((known) => onDomain(url.hostname, known.domain));
    return {
      ...base,
      label: service?.label ?? addressLabel(url, typed),
      serviceId: service?.id ?? null,
      url: url.href,
      resolutionState: 'resolved',
    };
  }
  const service = knownServices.find((known) => known.aliases.includes(text.toLowerCase()));
  if (service) {
    return { ...base, label: service.label, serviceId: service.id, url: `https://www.${service.domain}/`, resolutionState: 'resolved' };
  }
  return { ...base, label: text, serviceId: null, url: null, resolutionState: 'unresolved' };
}

// A source as the review names it among `listed`: its label, with its address when another
// listed source has the same label ("eBay · ebay.com/sch/…"), so that the two are told
// apart there and in the labels of the steps that read them.
export function sourceName(source, listed) {
  const twins = listed.filter((other) => other.label.toLowerCase() === source.label.toLowerCase());
  if (twins.length < 2 || !source.url) return source.label;
  const address = readableAddress(source.url).replace(/^https?:\/\//, '').replace(/^www\./, '').replace(/\/$/, '');
  return `${source.label} · ${address}`;
}

// The sources, each labelled by its name among them.
function namedApart(sources) {
  const all = sources ?? [];
  return all.map((source) => ({ ...source, label: sourceName(source, all) }));
}

// Whether `source` is already listed: the same address, or without one the same label
// in any case.
export function sourceListed(sources, source) {
  return sources.some((listed) =>
    source.url ? listed.url === source.url : !listed.url && listed.label.toLowerCase() === source.label.toLowerCase(),
  );
}

function addressOf(url) {
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

// Why `profile` could sign in to `source`, as the site they share ("reddit.com",
// "127.0.0.1:18731", or the name both carry), or null when they share none: the profile
// starts on the service's domain, on the source's own website (the same host and port:
// another port of a host is another website, with sign-ins of its own), or, for a name
// without an address, carries that name as its site's.
function sharedSite(source, profile) {
  if (profile.status === 'cleared') return null;
  const service = knownServices.find((known) => known.id === source.serviceId);
  const start = addressOf(profile.startUrl);
  const address = source.url ? addressOf(source.url) : null;
  if (start && service && onDomain(start.hostname, service.domain)) return service.domain;
  if (start && address && start.host === address.host) return `${unicodeHost(start.hostname).replace(/^www\./, '')}${start.port ? `:${start.port}` : ''}`;
  if (source.resolutionState === 'unresolved' && String(profile.siteName ?? '').toLowerCase() === source.label.toLowerCase()) return source.label;
  return null;
}

// The browser profiles that could sign in to `source`.
export function compatibleProfiles(source, profiles) {
  return profiles.filter((profile) => sharedSite(source, profile) !== null);
}

// The one profile matched automatically: a source with exactly one compatible profile,
// with the site the two share (`site`), which the review names as the reason.
export function matchedProfileOf(sources, profiles) {
  for (const source of sources) {
    const found = compatibleProfiles(source, profiles);
    if (found.length === 1) return { profile: found[0], site: sharedSite(source, found[0]) };
  }
  return null;
}

// The profile of matchedProfileOf, or null.
export function matchedProfile(sources, profiles) {
  return matchedProfileOf(sources, profiles)?.profile ?? null;
}

function providerOf(capabilityId) {
  return capabilityId.split('.')[0];
}

function isReportText(summary) {
  return /report/i.test(summary);
}

// The action contract a stage is bound to, chosen by its capability.
export function contractFor(capabilityId, summary) {
  switch (capabilityId) {
    case 'local.save_results':
      return 'save_results';
    case 'local.notify':
      return 'notify';
    case 'approval.request':
      return 'request_approval';
    case 'content.prepare_message':
      return 'prepare_message';
    case 'browser.send_message':
      return /seller/i.test(summary) ? 'ask_seller' : 'send_message';
    case 'calendar.create_event':
      return 'create_calendar_event';
    case 'spreadsheet.update':
      return 'update_spreadsheet';
    case 'content.generate_text':
      return isReportText(summary) ? 'generate_report' : null;
    case 'browser.extract_information':
      return /compare/i.test(summary) ? 'compare_options' : null;
    default:
      return null;
  }
}

const sideEffectProviders = new Set(['email', 'calendar', 'social', 'spreadsheet']);

function hasSideEffects(capabilityId) {
  return sideEffectProviders.has(providerOf(capabilityId)) || ['browser.send_message', 'browser.submit_form'].includes(capabilityId);
}

const messageContracts = new Set(['ask_seller', 'send_message', 'prepare_message']);

// How a message stage writes its message: a seller question is written by the grounded
// message composer and never sent by the stage; other messages are the recipe's own text.
// Only the message contracts take a strategy.
function messageStrategy(creator, contract, summary) {
  if (!messageContracts.has(contract)) return null;
  if (/seller/i.test(summary)) {
    return {
      strategy: 'ai_generated',
      config: { skillId: 'grounded-message-composer', skillVersion: 1, intent: 'initial_inquiry', sendingAllowed: false },
    };
  }
  return { strategy: 'fixed_message', config: { message: String(creator.answers?.message ?? '').trim() } };
}

// A recipe stage for `capabilityId`, as the creator builds it; `contracts` is the action
// contract catalogue (a contract that always requires approval makes the stage ask).
export function makeStage(creator, capabilityId, summary, index, now, contracts = []) {
  const contract = contractFor(capabilityId, summary);
  const approval = capabilityId === 'approval.request';
  const asks = approval || hasSideEffects(capabilityId) || contracts.some((c) => c.id === contract && c.permanentlyRequiresApproval === true);
  const made = {
    id: `stage-${now}-${index}`,
    capabilityId,
    actionContractId: contract,
    provider: providerOf(capabilityId),
    summary,
    inputs: index === 0 ? ['recipe.inputs'] : ['recipe.inputs', `previous.result`],
    outputs: ['result'],
    conditions: [],
    approvalPolicy: approval ? (creator.answers.approval === 'conditional' ? 'conditional' : 'always_ask') : null,
    capabilityPolicy: { approvalMode: asks ? 'ask_every_time' : 'automatic', rules: {} },
    retryBehavior: { maxAttempts: 3, resumeWithoutRepeatingCompletedStages: true },
    failureBehavior: 'pause_and_explain',
    implementation: {},
  };
  const strategy = messageStrategy(creator, contract, summary);
  if (strategy) made.messageStrategy = strategy;
  return made;
}

function sameStage(a, b) {
  if (a.actionContractId || b.actionContractId) return a.actionContractId === b.actionContractId;
  return a.capabilityId === b.capabilityId && a.summary === b.summary;
}

// The stages, derived again from the idea and the interview.
export function deriveStages(creator, now, contracts = []) {
  const idea = ideaById(creator.ideaId);
  const base = creator.ideaId === 'news' ? newsStages(creator.answers) : idea.stages;
  const wanted = [...base, ...(creator.addedStages ?? [])];
  if (creator.ideaId === 'jobs') {
    const choices = jobChoices(creator.answers);
    if (choices.resume) wanted.push({ capabilityId: 'jobs.compose_tailored_resume', summary: 'Draft résumés from confirmed experience' });
    if (choices.letter) wanted.push({ capabilityId: 'jobs.compose_cover_letter', summary: 'Draft cover letters from confirmed experience' });
  }
  if (creator.answers.approval === 'always') {
    wanted.push({ capabilityId: 'approval.request', summary: 'Pause and ask for approval' });
  }
  const stages = [];
  for (const { capabilityId, summary } of wanted) {
    const made = makeStage(creator, capabilityId, summary, stages.length, now, contracts);
    if (!stages.some((existing) => sameStage(existing, made))) stages.push(made);
  }
  return stages;
}

// The stage that a follow-up action already is, or null.
export function includedStage(stages, capabilityId, summary) {
  const candidate = { capabilityId, summary, actionContractId: contractFor(capabilityId, summary) };
  return stages.find((existing) => sameStage(existing, candidate)) ?? null;
}

// Whether a follow-up action is already one of the stages.
export function stageAlreadyIncluded(stages, capabilityId, summary) {
  return includedStage(stages, capabilityId, summary) !== null;
}

const readyWithoutCatalogue = (capabilityId) =>
  capabilityId.startsWith('local.') ||
  capabilityId.startsWith('approval.') ||
  capabilityId === 'browser.extract_information' ||
  capabilityId === 'browser.open_page';

function capabilityState(capabilityId, capabilities) {
  const known = capabilities.find((capability) => capability.id === capabilityId);
  if (known) return known.availabilityState ?? known.availability ?? 'ready';
  return readyWithoutCatalogue(capabilityId) ? 'ready' : 'planned';
}

// The stages whose capability is not ready (planned, or needing a setup the creator does
// not make): the generic steps of a task made from an idea do none of them.
export function unavailableStages(stages, capabilities) {
  return stages.filter((stage) => capabilityState(stage.capabilityId, capabilities) !== 'ready');
}

// planned when any stage's capability is planned, requires_setup when the idea or a
// stage requires setup, else ready.
export function recipeAvailability(creator, stages, capabilities) {
  const states = stages.map((stage) => capabilityState(stage.capabilityId, capabilities));
  if (states.includes('planned')) return 'planned';
  if (ideaById(creator.ideaId).availability === 'requires_setup' || states.includes('requires_setup')) return 'requires_setup';
  return 'ready';
}

const prepareContracts = new Set(['generate_report', 'prepare_message', 'send_message', 'ask_seller']);
const prepareCapabilities = new Set([
  'content.generate_text',
  'content.prepare_message',
  'design.populate_template',
  'jobs.compose_tailored_resume',
  'jobs.compose_cover_letter',
]);
const actCapabilities = new Set([
  'browser.send_message',
  'browser.submit_form',
  'email.send',
  'calendar.create_event',
  'social.publish',
  'spreadsheet.update',
]);
const finishCapabilities = new Set(['local.save_results', 'local.notify', 'local.capture_screenshot', 'local.store_publication']);

function discoverTitle(ideaId) {
  if (ideaId === 'marketplace') return 'Find matching listings';
  if (ideaId === 'jobs') return 'Find matching jobs';
  if (ideaId === 'report') return 'Collect the information';
  return 'Find useful information';
}

// The phases that group the stages, in their fixed order; a leftover stage becomes a
// phase of its own, placed where its stage stands among the others (before the first phase
// whose stages all come after it), so that a task's own steps are not listed after saving
// and sharing the outcome.
export function derivePhases(creator, stages) {
  const phaseDefinitions = [
    {
      id: 'discover',
      title: discoverTitle(creator.ideaId),
      summary: 'Tovik checks the selected sources and gathers matching information.',
      takes: (s) => ['browser.open_page', 'browser.extract_information'].includes(s.capabilityId) && s.actionContractId !== 'compare_options',
    },
    {
      id: 'compare',
      title: 'Compare the strongest options',
      summary: 'Tovik compares promising choices using the preferences it already knows.',
      takes: (s) => s.actionContractId === 'compare_options',
    },
    {
      id: 'prepare',
      title: 'Prepare what is needed',
      summary: 'Tovik prepares the report, message, or material for the next action.',
      takes: (s) => prepareContracts.has(s.actionContractId) || prepareCapabilities.has(s.capabilityId),
    },
    {
      id: 'approval',
      title: 'Ask before an important action',
      summary: 'Tovik pauses and asks before a consequential action.',
      takes: (s) => s.capabilityId === 'approval.request',
    },
    {
      id: 'act',
      title: 'Carry out the approved action',
      summary: 'Tovik performs the validated external action and records what happened.',
      takes: (s) => actCapabilities.has(s.capabilityId),
    },
    {
      id: 'finish',
      title: 'Save and share the outcome',
      summary: 'Tovik saves new results and lets you know when useful work is ready.',
      takes: (s) => finishCapabilities.has(s.capabilityId),
    },
  ];
  const placed = new Set();
  const phases = [];
  for (const definition of phaseDefinitions) {
    const taken = stages.filter((stage) => !placed.has(stage.id) && definition.takes(stage));
    if (taken.length === 0) continue;
    for (const stage of taken) placed.add(stage.id);
    phases.push({ id: definition.id, title: definition.title, summary: definition.summary, stageIds: taken.map((s) => s.id) });
  }
  const positions = new Map(stages.map((stage, position) => [stage.id, position]));
  const firstPosition = (phase) => Math.min(...phase.stageIds.map((id) => positions.get(id)));
  stages.forEach((stage, position) => {
    if (placed.has(stage.id)) return;
    const leftover = { id: `phase-${position}`, title: stage.summary, summary: stage.summary, stageIds: [stage.id] };
    const before = phases.findIndex((phase) => firstPosition(phase) > position);
    phases.splice(before < 0 ? phases.length : before, 0, leftover);
  });
  return phases;
}

const timingPhrases = {
  now: 'As soon as it is ready',
  once: 'Once',
  morning: 'Every day at 9:00 AM',
  weekdays: 'Every weekday at 9:00 AM',
  manual: 'Only when you start it',
};

export function timingPhrase(creator, recurrenceSummary) {
  if (creator.timing === 'custom') return recurrenceSummary;
  return timingPhrases[creator.timing] ?? timingPhrases.manual;
}

function list(values) {
  return Array.isArray(values) ? values.filter((value) => String(value).trim() !== '') : [];
}

// The sources as the summary names them; a marketing task's written descriptions (its
// sources without an address) are named together as "your description", since a pasted
// paragraph cannot stand inside the sentence.
// The labels of the sources, each once: two searches of one marketplace read as that
// marketplace, not as its name twice.
export function sourceLabels(sources) {
  return [...new Set((sources ?? []).map((source) => source.label))];
}

// Names joined as a sentence lists them: "a and b", "a, b and c".
function joinedList(names) {
  return names.length > 2 ? `${names.slice(0, -1).join(', ')} and ${names.at(-1)}` : names.join(' and ');
}

function sourcesText(creator) {
  const labels = [];
  for (const source of creator.sources ?? []) {
    const description = creator.ideaId === 'marketing' && !source.url;
    const label = description ? 'your description' : source.label;
    if (!labels.includes(label)) labels.push(label);
  }
  return labels.length > 0 ? joinedList(labels) : 'the places you choose';
}

const nonPrimaryQuestions = new Set(['sources', 'timing', 'nextAction']);

// What a task does ("What it does" in the task editor) is kept to this many characters.
export const purposeCharacters = 180;

// Why the answer to question `questionId` cannot be what the task does, or null: the first
// answer becomes the task's purpose, which holds at most `purposeCharacters`.
export function purposeProblem(creator, interview, questionId) {
  if (creator.ideaId === 'news' || creator.ideaId === 'apartments') return null;
  if (interview.find((question) => !nonPrimaryQuestions.has(question.id))?.id !== questionId) return null;
  const answer = creator.answers[questionId];
  const text = Array.isArray(answer) ? answer.join(', ') : String(answer ?? '').trim();
  const count = characterCount(text);
  if (count <= purposeCharacters) return null;
  return `Keep this to ${purposeCharacters} characters or fewer: it is saved as what the task does, which holds no more. This answer has ${count}.`;
}

const characters = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

// The characters of `text` as a person counts them: an emoji, or a letter written with its
// accent as a separate mark, is one.
export function characterCount(text) {
  let count = 0;
  for (const _ of characters.segment(String(text))) count += 1;
  return count;
}

const utf8 = new TextEncoder();

// Why a preferred brand or feature of a buyer search cannot name the criterion that ranks
// listings by it (the save holds a criterion's name and each of its words to the bounds
// below, counted in bytes), or null.
export function preferredTermProblem(term) {
  const bytes = utf8.encode(String(term).trim()).length;
  const limit = Math.min(stepSettings.criterion_label.sizeLimit, entrySizeLimits.criterion_terms);
  if (bytes <= limit) return null;
  return `Keep each brand or feature to ${limit} characters or fewer (an accented letter or an emoji counts as two to four): Tovik ranks listings by its name, which holds no more.`;
}

// The rules of the ideas that keep items holding some words and remove items holding
// others: the answer that requires words, whether an item must hold every one of them (else
// any one), and the answer that excludes words.
const keepAndRemoveRules = {
  research: { required: 'titleTerms', every: false, excluded: 'excludedTitleTerms' },
  marketplace: { required: 'requiredTitleTerms', every: true, excluded: 'excluded' },
  jobs: { required: 'keywords', every: true, excluded: 'excluded' },
};

// Why the task's rules could never let a result through (a word both required and
// excluded, where every kept item must hold it), or null.
export function ruleConflictProblem(creator) {
  const rules = keepAndRemoveRules[creator.ideaId];
  if (!rules) return null;
  const same = (term) => String(term).trim().replace(/\s+/g, ' ').toLowerCase();
  const excluded = new Set(list(creator.answers?.[rules.excluded]).map(same));
  const required = list(creator.answers?.[rules.required]);
  const both = required.filter((term) => excluded.has(same(term)));
  if (both.length === 0 || (!rules.every && both.length < required.length)) return null;
  const named = both.map((term) => `“${String(term).trim()}”`);
  const terms = named.length === 1 ? named[0] : `${named.slice(0, -1).join(', ')} and ${named.at(-1)}`;
  return `${terms} ${both.length === 1 ? 'is' : 'are'} both required and excluded, so this task could never save a result. Remove ${both.length === 1 ? 'it' : 'them'} from one of the two lists.`;
}

// The answer the review shows under "What Tovik will take care of".
export function primaryAnswer(creator, interview) {
  if (creator.ideaId === 'news') return newsPrimaryAnswer(creator.answers);
  // A rental search's first answer is its list of board addresses, which reads as no task.
  if (creator.ideaId === 'apartments') {
    const location = String(creator.answers.location ?? '').trim() || 'my search area';
    return `Find rental homes in ${location} within my monthly budget.`;
  }
  for (const question of interview) {
    if (nonPrimaryQuestions.has(question.id)) continue;
    const answer = creator.answers[question.id];
    const text = Array.isArray(answer) ? answer.join(', ') : String(answer ?? '').trim();
    if (text) return text;
  }
  return '';
}

function buyerSummary(creator) {
  const a = creator.answers;
  let text = `, Tovik will search ${sourcesText(creator)} for ${a.item || 'the item you want'} and save new listings for comparison.`;
  const rules = [];
  if (list(a.requiredTitleTerms).length) rules.push(`require ${list(a.requiredTitleTerms).join(' and ')} in each title`);
  if (list(a.excluded).length) rules.push(`exclude listings mentioning ${list(a.excluded).join(' or ')}`);
  if (a.budget) rules.push(`exclude prices confirmed above ${a.budget}`);
  if (list(a.preferred).length) rules.push(`rank mentions of ${list(a.preferred).join(' and ')} first`);
  if (rules.length) text += ` It will ${rules.join(', ')}.`;
  if (a.location) text += ` Review the listed location against your target of ${a.location}${a.distance ? ` within ${a.distance}` : ''}.`;
  if (a.nextAction === 'message') text += ' Seller questions are prepared for your review.';
  return text;
}

// An answer placed inside a sentence, without the full stop a person may have ended it with.
function withoutFinalStop(answer) {
  return String(answer ?? '').trim().replace(/\.+$/, '');
}

// An answer placed inside a sentence: without the mark that ends it ("district!" reads on
// as "district"), and in quotation marks when it holds sentences of its own, which the
// sentence around it could not run on from.
function withinSentence(answer) {
  const text = String(answer ?? '').trim().replace(/[.!?…]+$/u, '');
  return /[.!?…]["'”’)]*\s/u.test(text) ? `“${text}”` : text;
}

const workModeWords = { remote: 'remote', hybrid: 'hybrid', onsite: 'on-site' };
const materialWords = { resume: 'résumés', letter: 'cover letters', all: 'résumés and cover letters' };

function jobsSummary(creator) {
  const a = creator.answers;
  const choices = jobChoices(a);
  const role = withoutFinalStop(a.role) || 'matching jobs';
  const mode = workModeWords[a.workMode];
  let text = `, Tovik will check ${sourcesText(creator)} for ${mode ? `${mode} ` : ''}${role}`;
  if (String(a.minimumPay ?? '').trim()) text += ` with a pay target of ${String(a.minimumPay).trim()}`;
  let outcome;
  if (a.nextAction === 'prepare') {
    outcome = `draft ${materialWords[a.materials] ?? 'application documents'} for review`;
    if (choices.guided) outcome += ' and offer Guided Apply after review';
  } else if (choices.score) {
    outcome = 'compare visible listing text with only the profile details you confirmed';
  } else {
    outcome = 'save only genuinely new matching roles';
  }
  return `${text}, ${outcome}, and keep the results in Updates.`;
}

// The summary sentence: the review's first paragraph and the saved purpose.
export function creatorSummary(creator, interview, recurrenceSummary = 'On a custom schedule') {
  const timing = timingPhrase(creator, recurrenceSummary);
  const a = creator.answers;
  switch (creator.ideaId) {
    case 'news':
      return timing + newsSummary(a);
    case 'reddit':
      return timing + redditSummary(a);
    case 'apartments':
      return `${timing}. ${rentalSearchSummary(a)}`;
    case 'marketplace':
      return timing + buyerSummary(creator);
    case 'jobs':
      return timing + jobsSummary(creator);
    case 'research': {
      const saving = a.compareEarlier === 'no' ? 'save each matching link on every check' : 'save new links and changes to previously seen titles';
      return `${timing}, Tovik will check ${sourcesText(creator)} for ${withoutFinalStop(a.topic) || 'the selected topic'}. It will read up to 25 links per page, keep up to 20 matches, and ${saving}.`;
    }
    case 'scheduled-message':
      return `${timing}, Tovik will prepare a message for ${a.recipient || 'the selected recipient'} using ${sourcesText(creator)} and ${a.approval === 'always' ? 'ask before sending it' : 'follow your saved sending rules'}.`;
    case 'report': {
      const destination = a.destination === 'email' ? 'email it' : 'show it in Updates';
      return `${timing}, Tovik will collect information from ${sourcesText(creator)}, prepare a report about ${withoutFinalStop(a.focus) || 'the selected focus'}, and ${destination}.`;
    }
    default: {
      const first = withinSentence(primaryAnswer(creator, interview));
      return `${timing}, Tovik will take care of ${first} using ${sourcesText(creator)} and pause wherever your approval is required.`;
    }
  }
}

function pad(number) {
  return String(number).padStart(2, '0');
}

function localDate(at) {
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

function atLeastOne(value) {
  const number = Math.trunc(Number(value));
  return Number.isFinite(number) && number >= 1 ? number : 1;
}

// The recurrence rules of the custom schedule builder.
export function customRecurrenceRules(recurrence, now) {
  const times = recurrence.times?.length ? recurrence.times : ['09:00'];
  switch (recurrence.pattern) {
    case 'certain_days':
      return (recurrence.entries ?? []).map((entry) => ({ frequency: 'weekly', weekdays: [Number(entry.weekday)], times: [entry.time] }));
    case 'weekdays':
      return [{ frequency: 'weekly', weekdays: [1, 2, 3, 4, 5], times }];
    case 'weekends':
      return [{ frequency: 'weekly', weekdays: [0, 6], times }];
    case 'monthly_date':
      return [{ frequency: 'monthly_date', day: atLeastOne(recurrence.day), times }];
    case 'monthly_weekday':
      return [{ frequency: 'monthly_weekday', ordinal: Number(recurrence.ordinal ?? 1), weekday: Number(recurrence.weekday ?? -1), times }];
    case 'yearly':
      return [{ frequency: 'yearly', month: atLeastOne(recurrence.month), day: atLeastOne(recurrence.day), times }];
    default: {
      const unit = ['minutes', 'hours', 'days'].includes(recurrence.unit) ? recurrence.unit : 'hours';
      const at = new Date(now);
      const rule = { frequency: 'interval', every: atLeastOne(recurrence.every), unit };
      if (unit === 'days') return [{ ...rule, anchorDate: recurrence.anchorDate || localDate(at), times }];
      return [{ ...rule, times: [`${pad(at.getHours())}:${pad(at.getMinutes())}`] }];
    }
  }
}

// The schedule from the creator's timing choice.
export function creatorSchedule(creator, now) {
  const timezone = userTimeZone();
  switch (creator.timing) {
    case 'once': {
      const tomorrow = new Date(now);
      tomorrow.setDate(tomorrow.getDate() + 1);
      return { scheduleType: 'once', scheduleConfig: { timezone, date: localDate(tomorrow), time: creator.customTime || '09:00' } };
    }
    case 'morning':
      return { scheduleType: 'recurrence', scheduleConfig: { timezone, rules: [{ frequency: 'interval', every: 1, unit: 'days', anchorDate: localDate(new Date(now)), times: ['09:00'] }] } };
    case 'weekdays':
      return { scheduleType: 'recurrence', scheduleConfig: { timezone, rules: [{ frequency: 'weekly', weekdays: [1, 2, 3, 4, 5], times: ['09:00'] }] } };
    case 'custom':
      return { scheduleType: 'recurrence', scheduleConfig: { timezone, rules: customRecurrenceRules(creator.recurrence, now) } };
    default:
      return { scheduleType: 'manual', scheduleConfig: {} };
  }
}

const signInServices = new Set(['facebook-marketplace', 'instagram', 'linkedin', 'reddit', 'slack']);

function sessionOrigins(source) {
  if (source.serviceId === 'reddit') return 'https://www.reddit.com https://old.reddit.com https://reddit.com';
  try {
    return new URL(source.url).origin;
  } catch {
    return '';
  }
}

function step(stepType, label, config, isEnabled = true) {
  return { id: null, stepType, label, configJson: JSON.stringify(config), isEnabled };
}

// The ideas whose modules bring their own steps.
const moduleSteps = {
  news: (creator) => newsScoutSteps(creator.answers),
  reddit: (creator) => redditResearchSteps(creator.answers),
  apartments: (creator) => apartmentSteps(creator.answers),
  jobs: (creator, stages) => jobSearchSteps(creator, stages),
  marketplace: (creator, stages) => buyerSearchSteps(creator, stages),
};

// The page a source of an idea without steps of its own opens: its address, else, for a
// name, the start page of the task's matched profile when that profile fits it; null when
// it has neither, and the task could not open it.
function sourcePage(source, profile) {
  if (source.url) return source.url;
  if (profile?.startUrl && compatibleProfiles(source, [profile]).length > 0) return profile.startUrl;
  return null;
}

// The first listed source that an idea without steps of its own could not open, or null.
export function unopenedSource(creator, profile) {
  if (creator.ideaId === 'marketing' || Object.hasOwn(moduleSteps, creator.ideaId)) return null;
  return (creator.sources ?? []).find((source) => sourcePage(source, profile) === null) ?? null;
}

// Why a task made from an idea without steps of its own would leave a source unopened (a
// name with no address and no matched profile), or open no page at all, as the sentence
// that asks for the address; null when every source can be opened. A task is never kept
// without a step, and a source the review lists is never silently left out, so the
// creator asks on the sources question instead of saving.
export function unopenedSourceProblem(creator, profile) {
  if (creator.ideaId === 'marketing' || Object.hasOwn(moduleSteps, creator.ideaId)) return null;
  const unopened = unopenedSource(creator, profile);
  if (unopened && String(unopened.label ?? '').trim() !== '') {
    return `Add the website address for “${unopened.label}”, such as example.org, so Tovik knows which page to open.`;
  }
  if (unopened || (creator.sources ?? []).length === 0) return 'Add the website Tovik should open, such as example.org.';
  return null;
}

// The executable steps of a task made from an idea without a module of its own.
export function creatorSteps(creatorAsAnswered, stages, profile) {
  // Two sources of one name are read by steps named apart, as the review names them.
  const creator = { ...creatorAsAnswered, sources: namedApart(creatorAsAnswered.sources) };
  // A marketing task runs its staged preparation, never its steps, and its plan (six fixed
  // stages) shows no step. Its placeholder is saved switched off, as applying that plan
  // would leave it: an enabled step the applied plan does not show would make the task
  // inconsistent with its plan.
  if (creator.ideaId === 'marketing') {
    return [step('wait', 'Prepare the approved marketing responsibility', { [stepSettings.wait_milliseconds.key]: 100 }, false)];
  }
  if (Object.hasOwn(moduleSteps, creator.ideaId)) return moduleSteps[creator.ideaId](creator, stages);
  // A name without a web address opens the matched profile's start page when the profile
  // fits it (unopenedSourceProblem stops the creator before saving a source with neither).
  const targets = [];
  for (const source of creator.sources ?? []) {
    const url = sourcePage(source, profile);
    if (url && !targets.some((target) => target.url === url)) targets.push(source.url ? source : { ...source, url });
  }
  const several = targets.length > 1;
  const a = creator.answers;
  const research = creator.ideaId === 'research';
  const saves = stages.some((stage) => stage.capabilityId === 'local.save_results');
  const steps = [];
  for (const source of targets) {
    const prefix = several ? `${source.label}: ` : '';
    steps.push(step('open_page', `Open ${source.label || 'the selected website'}`, { [stepSettings.open_page_url.key]: source.url, [stepSettings.open_page_source.key]: source.label }));
    steps.push(step('wait', `${prefix}wait for the page`, { [stepSettings.wait_milliseconds.key]: 2500, [stepSettings.on_failure.key]: 'retry', [stepSettings.wait_max_retries.key]: 2 }));
    if (signInServices.has(source.serviceId)) {
      steps.push(
        step('check_session', `Check whether ${source.label || 'the website'} needs sign-in`, {
          [stepSettings.check_session_origins.key]: sessionOrigins(source),
          [stepSettings.check_session_signed_out_selector.key]: 'a[href*="login"], a[href*="signin"], button[name="login"], [data-testid="login-button"]',
          [stepSettings.check_session_message.key]: `${source.label} needs you to sign in. Sign in in the task browser, return to the source page, then check sign-in again.`,
        }),
      );
    }
    const extract = { [stepSettings.target_selector.key]: 'a[href]', [stepSettings.extract_max_items.key]: 25, [stepSettings.canonicalize.key]: true };
    if (research) {
      extract[stepSettings.expected_page_url.key] = source.url;
      extract.matchSourceFragment = true;
    }
    steps.push(step('extract_links', `${prefix}gather matching information`, extract));
    if (research && list(a.titleTerms).length) {
      steps.push(
        step('filter_items', `${prefix}keep titles matching your words`, {
          [stepSettings.filter_items_match_mode.key]: 'any',
          [stepSettings.filter_items_rules.key]: list(a.titleTerms).map((term) => ({ field: 'title', operator: 'contains_phrase', value: term })),
        }),
      );
    }
    if (research && list(a.excludedTitleTerms).length) {
      steps.push(
        step('filter_items', `${prefix}exclude unwanted titles`, {
          [stepSettings.filter_items_match_mode.key]: 'all',
          [stepSettings.filter_items_rules.key]: list(a.excludedTitleTerms).map((term) => ({ field: 'title', operator: 'not_contains_phrase', value: term })),
        }),
      );
    }
    steps.push(step('deduplicate_items', `${prefix}remove repeated links`, { [stepSettings.deduplicate_items_match_by.key]: ['url'], [stepSettings.deduplicate_items_keep.key]: 'first' }));
    steps.push(step('limit_items', `${prefix}keep the first 20 matches`, { [stepSettings.limit_items_maximum.key]: 20 }));
    if (saves) {
      const mode = a.compareEarlier === 'no' ? 'all_matches' : 'changes';
      const label = research
        ? mode === 'all_matches'
          ? 'save every matching link'
          : 'save new links and changed titles'
        : 'save only genuinely new updates';
      const config = { [stepSettings.save_result_title.key]: creator.title, [stepSettings.save_result_source_label.key]: source.label, [stepSettings.save_result_source_index.key]: targets.indexOf(source) };
      if (research) config[stepSettings.save_result_monitor_mode.key] = mode;
      steps.push(step('save_result', `${prefix}${label}`, config));
    }
  }
  if (stages.some((stage) => stage.capabilityId === 'local.capture_screenshot')) {
    steps.push(step('capture_screenshot', 'Save a visual record', {}));
  }
  return steps;
}

// The answers kept in the recipe: a rental task's reviewed alerts live in its steps only, and a
// job search keeps no personal answer.
function publicAnswers(creator) {
  if (creator.ideaId === 'jobs') return publicJobAnswers(creator.answers);
  const answers = { ...creator.answers };
  if (creator.ideaId === 'apartments') delete answers.rentalAlerts;
  return answers;
}

// The recipe saved with the worker.
export function creatorRecipe(creator, { stages, phases, availability, summary, schedule, profile, now }) {
  const hasApproval = stages.some((stage) => stage.capabilityId === 'approval.request');
  return {
    id: `recipe-${now}`,
    version: 1,
    name: creator.title,
    purpose: summary,
    startingPath: `${creator.startingPath}.${creator.ideaId}`,
    trigger: schedule.scheduleType === 'manual' ? 'manual' : 'schedule',
    schedule: { type: schedule.scheduleType, config: schedule.scheduleConfig },
    stages,
    connections: profile ? [profile.id] : [],
    inputs: { answers: publicAnswers(creator), sources: creator.sources ?? [], request: creator.customOutcome ?? creator.ideaId },
    outputs: { updates: 'saved_results' },
    approvalPolicy: hasApproval ? 'always_ask' : 'never_automatic',
    notificationPolicy: { onNewResults: true, onAttention: true },
    errorPolicy: { resumeFrom: 'failed_stage', explainFailure: true },
    capabilityRequirements: [...new Set(stages.map((stage) => stage.capabilityId))],
    availabilityState: availability,
    phases,
  };
}

// Everything the creator saves, built from its record.
export function buildCreatedTask(creator, { interview, capabilities, contracts = [], profiles, now, recurrenceSummary, mode }) {
  const stages = deriveStages(creator, now, contracts);
  const phases = derivePhases(creator, stages);
  const availability = recipeAvailability(creator, stages, capabilities);
  const summary = creatorSummary(creator, interview, recurrenceSummary);
  const schedule = creatorSchedule(creator, now);
  const profile = matchedProfile(creator.sources ?? [], profiles);
  const recipe = creatorRecipe(creator, { stages, phases, availability, summary, schedule, profile, now });
  const draft = mode === 'draft' || creator.ideaId === 'marketing' || availability !== 'ready';
  const identity = guidedStarterIdentity(creator);
  const input = {
    id: null,
    ...(identity ?? {}),
    name: creator.title,
    purpose: primaryAnswer(creator, interview) || summary,
    description: creator.startingPath === 'first_run' ? summary : 'Created through Tovik’s assistant interview.',
    status: draft ? 'draft' : 'active',
    scheduleType: schedule.scheduleType,
    scheduleConfig: JSON.stringify(schedule.scheduleConfig),
    browserProfileId: profile?.id ?? null,
    steps: creatorSteps(creator, stages, profile),
    recipeJson: JSON.stringify(recipe),
  };
  const candidateSetup = creator.ideaId === 'jobs' ? jobCandidateSetup(creator) : null;
  return { input, candidateSetup, stages, phases, availability, summary, profile, schedule };
}
