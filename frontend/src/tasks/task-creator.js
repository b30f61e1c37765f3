// The task creator (route `create`): the introduction, the entry page of ideas, the
// custom outcomes, the interview (one question at a time), the chain of follow-up
// actions and the review, which saves the task with its recipe, schedule and steps.
// The creator's record belongs to the view that registerTaskCreator makes.

import { errorText } from '../bridge.js';
import { catalogue, isSignedInSession } from '../catalogue.js';
import {
  chainPrompt,
  followUpActions,
  followUpForAnswer,
  ideaById,
  ideas,
  outcomes,
  questionsOf,
  timingChoices,
  whereQuestionId,
} from './creator-ideas.js';
import {
  buildCreatedTask,
  creatorSchedule,
  creatorSteps,
  creatorSummary,
  deriveStages,
  derivePhases,
  matchedProfile,
  matchedProfileOf,
  preferredTermProblem,
  primaryAnswer,
  purposeProblem,
  emailSourceProblem,
  recipeAvailability,
  resolveSource,
  ruleConflictProblem,
  sourceName,
  sourceLabels,
  sourceListed,
  stageAlreadyIncluded,
  includedStage,
  timingPhrase,
  compatibleProfiles,
  unopenedSource,
  unopenedSourceProblem,
} from './creator-recipe.js';
import { escapeHtml } from '../format.js';
import { apartmentBoards, apartmentLocation, monthlyRent, PORTLAND_RENTAL_BOARDS } from '../listings/apartment-hunter.js';
import { defaultTitleTerms, newsSources } from '../news/news-scout.js';
import { redditCommunity, redditSearchSource, redditTopic } from '../reddit/reddit-researcher.js';
import { jobSearchTarget } from '../jobs/job-search.js';
import { buyerSearchName, buyerSearchTarget, buyerSource } from '../listings/buyer-search.js';
import { buyerBudget } from '../listings/craigslist.js';
import { readsAsOnePayAmount } from '../listings/visible-money.js';
import { marketingSourceProblem, readMarketingSources, saveMarketingSetup, unreadSentence } from '../marketing/creator-marketing.js';
import { jobChoices } from '../jobs/job-assistant.js';
import { openCareerLibraryEditor } from '../jobs/career-library-editor.js';
import { importResume, resumeFileTypes } from '../jobs/resume-upload.js';
import { knownTasks } from '../known-tasks.js';
import { addRentalAlert, openRentalAlertDialog, rentalAlertList } from '../listings/rental-alerts.js';
import { showNotice } from '../notice.js';
import { stepSettings } from '../step-forms.js';
import { preferences } from '../preferences.js';
import { navigate, onControl, registerRoute, state, viewFrame } from '../shell.js';
import { customRecurrenceSummary, recurrenceBuilder, readRecurrenceField } from './recurrence-builder.js';
import { starterWorkflowCards } from './starter-workflows.js';

function freshCreator(options) {
  return {
    view: options.forceTutorial ? 'tutorial' : 'entry',
    tutorialStep: 0,
    showMore: false,
    ideaId: null,
    customOutcome: null,
    answers: {},
    sources: [],
    questionId: null,
    questionHistory: [],
    timing: null,
    customTime: '09:00',
    customInterval: '4',
    recurrence: { pattern: 'interval', every: 4, unit: 'hours', times: ['09:00'], entries: [{ weekday: 1, time: '09:00' }], ordinal: 1, weekday: 1, month: 1, day: 1, anchorDate: '' },
    addedStages: [],
    title: '',
    availability: 'ready',
    startingPath: 'example',
    savedWorkerId: null,
    unfinishedDetail: null,
    addressFor: null,
    reviewOpen: false,
    saving: false,
    error: '',
    pendingChoice: null,
    preview: null,
    candidateProfileId: null,
    profileList: null,
  };
}

const firstRunStarters = {
  readingList: (creator) => {
    creator.ideaId = 'news';
    creator.title = 'Front-page reading list';
    creator.answers = { newsEdition: 'headlines', titleTerms: [] };
    creator.sources = newsSources(creator.answers);
  },
  apartments: (creator) => {
    creator.ideaId = 'apartments';
    creator.title = 'Portland rental shortlist';
    creator.answers = {
      boards: PORTLAND_RENTAL_BOARDS.map((board) => board.url),
      location: 'Portland',
      rent: '2500',
      bedrooms: '1',
      rentalAlertInput: true,
    };
    creator.sources = apartmentBoards(creator.answers.boards);
  },
  marketplace: (creator) => {
    creator.ideaId = 'marketplace';
    creator.title = 'Portland dining tables';
    creator.answers = { item: 'dining table', requiredTitleTerms: ['dining table'], budget: '$500', location: 'Portland', nextAction: 'notify' };
    creator.sources = [{ ...resolveSource('https://portland.craigslist.org/search/sss?query=dining+table'), label: 'Craigslist' }];
    // The name and the required title words come from the search, and follow it when the
    // person changes what to search for, until the person changes them.
    creator.followsSearch = { title: true, requiredTitleTerms: true };
    // "Craigslist", as the review lists it, means the starter's region when typed again.
    creator.starterSources = [...creator.sources];
  },
};

function interviewOf(creator) {
  return questionsOf(creator.ideaId).filter((question) => !question.when || question.when(creator.answers));
}

function questionById(creator, id) {
  return interviewOf(creator).find((question) => question.id === id) ?? null;
}

function answerOf(creator, question) {
  if (question.type === 'sources') return creator.sources;
  if (question.type === 'timing') return creator.timing;
  return creator.answers[question.id];
}

function hasValue(value) {
  if (Array.isArray(value)) return value.length > 0;
  return value !== undefined && value !== null && String(value).trim() !== '';
}

// A refusal as the person reads it: the program words some of its refusals without a
// closing full stop ("Enter a complete http or https website address"), which the error
// line adds.
function asSentence(text) {
  const trimmed = String(text ?? '').trim();
  return trimmed === '' || /[.!?…]["'”’)]*$/.test(trimmed) ? trimmed : `${trimmed}.`;
}

function recurrenceSummaryOf(creator) {
  return customRecurrenceSummary(creator.recurrence);
}

// The summary sentence of the answers so far.
function summaryOf(creator) {
  return creatorSummary(creator, interviewOf(creator), recurrenceSummaryOf(creator));
}

// ---------- markup ----------

function ideaCard(idea) {
  const planned = idea.availability === 'planned';
  return `<article class="starter-card idea-card">
  <h3 class="starter-title">${escapeHtml(idea.headline)}</h3>
  <p class="starter-text">${escapeHtml(idea.description)}</p>
  <p class="section-note">${escapeHtml(idea.title)}${planned ? ' · <span class="status status-quiet">Planned</span>' : ''}</p>
  <button type="button" class="btn btn-secondary" data-creator-idea="${escapeHtml(idea.id)}">${planned ? 'Learn how it will work' : 'Use as a starting point'}</button>
</article>`;
}

function entryView(creator) {
  const shown = creator.showMore ? ideas : ideas.slice(0, 8);
  return `<header class="page-head">
  <div>
    <p class="eyebrow">A new responsibility</p>
    <h1 class="page-title">What could Tovik take off your plate?</h1>
  </div>
  <button type="button" class="btn btn-quiet" data-creator-tutorial>How Tovik works</button>
</header>
<section class="home-section" aria-labelledby="creator-prepared">
  <h2 class="section-title" id="creator-prepared">Try a prepared workflow</h2>
  ${starterWorkflowCards()}
</section>
<section class="home-section" aria-labelledby="creator-scratch">
  <h2 class="section-title" id="creator-scratch">Set up a workflow from scratch</h2>
  <div class="card-grid">${shown.map(ideaCard).join('')}</div>
  ${creator.showMore ? '' : '<button type="button" class="btn btn-quiet" data-creator-more>See more ideas</button>'}
</section>
<section class="home-section" aria-labelledby="creator-custom">
  <h2 class="section-title" id="creator-custom">Create something custom</h2>
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-creator-outcomes>Create something custom</button>
    <button type="button" class="btn btn-secondary" data-build-custom-task>Build the actions manually</button>
    <button type="button" class="btn btn-secondary" data-open-agent-draft>Use your agent or open a draft</button>
  </div>
</section>`;
}

const slides = [
  { title: 'Give Tovik something to take care of', text: 'Choose an idea or create your own responsibility.', sample: '<strong>Appointment Assistant</strong><br>Coordinates requests and keeps your calendar organized.' },
  { title: 'Tovik asks only what it needs', text: 'Choose where it happens, when it should happen, and what Tovik may do for you.', sample: 'One clear choice at a time.' },
  { title: 'You stay in control', text: 'Tovik can work automatically and pause for your approval before important actions.', sample: '<strong>Ready for your approval</strong><br>Nothing consequential happens without your rules.' },
];

function tutorialView(creator) {
  const slide = slides[creator.tutorialStep];
  const last = creator.tutorialStep === slides.length - 1;
  return `<section class="creator-card" aria-labelledby="creator-slide-title">
  <p class="eyebrow">A quick introduction</p>
  <p class="section-note" aria-label="Step ${creator.tutorialStep + 1} of ${slides.length}">${'●'.repeat(creator.tutorialStep + 1)}${'○'.repeat(slides.length - creator.tutorialStep - 1)}</p>
  <h1 class="page-title" id="creator-slide-title">${slide.title}</h1>
  <p class="page-lede">${slide.text}</p>
  <div class="choice">${slide.sample}</div>
  <div class="section-actions">
    <button type="button" class="btn btn-quiet" data-creator-skip-tutorial>Skip</button>
    <button type="button" class="btn btn-primary" data-creator-tutorial-next>${last ? 'See what Tovik can do' : 'Continue'}</button>
  </div>
</section>`;
}

function outcomesView() {
  return `<section class="creator-card" aria-labelledby="creator-outcomes-title">
  <h1 class="page-title" id="creator-outcomes-title">What kind of outcome do you want?</h1>
  <p class="page-lede">Choose the closest starting path. You can add or change parts later.</p>
  <div class="choice-grid">${outcomes
    .map(
      (outcome) =>
        `<button type="button" class="choice" data-creator-outcome="${outcome.id}"><strong>${escapeHtml(outcome.title)}</strong><span>${escapeHtml(outcome.text)}</span></button>`,
    )
    .join('')}</div>
  <div class="section-actions"><button type="button" class="btn btn-secondary" data-creator-back>Back</button></div>
</section>`;
}

function availabilityLabel(availability) {
  if (availability === 'planned') return 'Planned';
  if (availability === 'requires_setup') return 'Requires setup';
  return 'Ready';
}

function ideaContext(creator) {
  const idea = ideaById(creator.ideaId);
  return `<div class="creator-context">
  <p class="eyebrow">${escapeHtml(idea.title)} · ${availabilityLabel(idea.availability)}</p>
  <p class="section-note">${escapeHtml(idea.description)}</p>
</div>`;
}

function choiceControl(question, value) {
  return `<div class="choice-grid" role="radiogroup" aria-labelledby="creator-question">${question.choices
    .map(
      (choice) =>
        `<button type="button" class="choice" role="radio" aria-checked="${choice.id === value}" data-creator-choice="${escapeHtml(choice.id)}"><strong>${escapeHtml(choice.label)}</strong>${choice.hint ? `<span>${escapeHtml(choice.hint)}</span>` : ''}</button>`,
    )
    .join('')}</div>`;
}

function timingControl(creator) {
  const radios = timingChoices
    .map(
      (choice) =>
        `<button type="button" class="choice" role="radio" aria-checked="${choice.id === creator.timing}" data-creator-timing="${choice.id}"><strong>${escapeHtml(choice.label)}</strong>${choice.hint ? `<span>${escapeHtml(choice.hint)}</span>` : ''}</button>`,
    )
    .join('');
  const builder = creator.timing === 'custom' ? recurrenceBuilder(creator.recurrence, creator.preview) : '';
  return `<div class="choice-grid" role="radiogroup" aria-labelledby="creator-question">${radios}</div>${builder}`;
}

function listItems(values, attribute) {
  return values
    .map(
      (value, index) =>
        `<li class="chip-item"><span>${escapeHtml(value)}</span><button type="button" class="btn-icon" data-${attribute}="${index}" aria-label="Remove ${escapeHtml(value)}">×</button></li>`,
    )
    .join('');
}

function chipsControl(question, values) {
  return `<input class="input" id="creator-answer" data-creator-chip-input aria-labelledby="creator-question" aria-describedby="creator-chip-help" placeholder="${escapeHtml(question.placeholder ?? '')}">
<p class="field-help" id="creator-chip-help">Press Enter to add each one.</p>
<ul class="chip-list" aria-label="Added">${listItems(values ?? [], 'creator-remove-chip')}</ul>`;
}

function sourcesControl(question, creator) {
  const pending = creator.pendingChoice;
  const ask = pending
    ? `<div class="choice-grid" role="group" aria-label="Which marketplace did you mean?"><p>Which marketplace did you mean?</p>${['Craigslist', 'eBay', 'Facebook Marketplace']
        .map((label) => `<button type="button" class="choice" data-creator-service="${escapeHtml(label)}">${label}</button>`)
        .join('')}</div>`
    : '';
  return `<div class="field-row">
  <input class="input" id="creator-answer" data-creator-source-input aria-labelledby="creator-question" placeholder="${escapeHtml(creator.addressFor ? `The website address for “${creator.addressFor}”` : (question.placeholder ?? 'A website or service'))}">
  <button type="button" class="btn btn-secondary" data-creator-add-source>Add</button>
</div>
${ask}
<ul class="chip-list" aria-label="Sources">${listItems(sourceChips(creator), 'creator-remove-source')}</ul>
${descriptionNote(creator)}`;
}

// The sources as their chips name them: each by its name among the others (two of one name
// with their addresses), a marketing task's name without an address as the description it
// becomes.
function sourceChips(creator) {
  return creator.sources.map((source) =>
    isDescription(creator, source) ? `Description: ${source.label}` : sourceName(source, creator.sources),
  );
}

// A marketing source without an address is a description of the offer, not a website.
function isDescription(creator, source) {
  return creator.ideaId === 'marketing' && !source.url;
}

// What the sources question says of the names it keeps as descriptions: Tovik reads no
// website from them.
function descriptionNote(creator) {
  const names = creator.sources.filter((source) => isDescription(creator, source)).map((source) => `“${source.label}”`);
  if (names.length === 0) return '';
  const listed = names.length > 1 ? `${names.slice(0, -1).join(', ')} and ${names.at(-1)} are` : `${names[0]} is`;
  return `<p class="section-note" role="status" data-creator-description-note>${escapeHtml(
    `${listed} kept as ${names.length > 1 ? 'descriptions' : 'a description'} of what you are marketing, not as ${names.length > 1 ? 'websites' : 'a website'}: Tovik reads a website only from its address, such as example.com.`,
  )}</p>`;
}

// The career profile question: the profiles saved on this device, a résumé upload, or a
// career library started without one.
function documentControl(creator) {
  const list = creator.profileList;
  let profiles;
  if (!list || list.loading) profiles = '<p class="section-note" role="status">Loading saved career profiles…</p>';
  else if (list.error) profiles = '<div class="section-actions"><button type="button" class="btn btn-quiet" data-creator-profiles-retry>Try again</button></div>';
  else if (list.items.length === 0) profiles = '<p class="section-note">No career profile is saved on this device yet.</p>';
  else {
    profiles = `<div class="choice-grid" role="radiogroup" aria-labelledby="creator-question">${list.items
      .map(
        (profile) =>
          `<button type="button" class="choice" role="radio" aria-checked="${profile.id === creator.candidateProfileId}" data-creator-profile="${escapeHtml(profile.id)}"><strong>${escapeHtml(profile.label || profile.originalFilename || 'Career profile')}</strong><span>${escapeHtml(profile.originalFilename || 'Entered manually')} · saved only on this device</span></button>`,
      )
      .join('')}</div>`;
  }
  return `${profiles}
<label class="field"><span>Upload a résumé (PDF or plain text)</span><input type="file" class="input" accept="${resumeFileTypes}" data-creator-resume-file></label>
<div class="section-actions"><button type="button" class="btn btn-secondary" data-creator-new-profile>Start a career library without a résumé</button></div>`;
}

function questionControl(creator, question) {
  const value = answerOf(creator, question);
  switch (question.type) {
    case 'textarea':
      return `<textarea class="input" id="creator-answer" data-creator-field="${question.id}" aria-labelledby="creator-question" rows="4" placeholder="${escapeHtml(question.placeholder ?? '')}">${escapeHtml(value ?? '')}</textarea>`;
    case 'choice':
      return choiceControl(question, value);
    case 'timing':
      return timingControl(creator);
    case 'chips':
      return chipsControl(question, value);
    case 'sources':
      return sourcesControl(question, creator);
    case 'document':
      return documentControl(creator);
    default:
      return `<input class="input" id="creator-answer" data-creator-field="${question.id}" aria-labelledby="creator-question" ${question.inputMode ? `inputmode="${question.inputMode}"` : ''} placeholder="${escapeHtml(question.placeholder ?? '')}" value="${escapeHtml(value ?? '')}">`;
  }
}

function interviewView(creator) {
  const question = questionById(creator, creator.questionId);
  const value = answerOf(creator, question);
  const filled = hasValue(value);
  const skip = question.optional
    ? `<button type="button" class="btn btn-quiet" data-creator-skip data-label-room="Clear and skip">${filled ? 'Clear and skip' : 'Skip'}</button>`
    : '';
  const summary = creator.reviewOpen
    ? `<p class="section-note" data-creator-summary>${escapeHtml(summaryOf(creator))}</p>`
    : '';
  return `<section class="creator-card" aria-labelledby="creator-question">
  ${ideaContext(creator)}
  <p class="eyebrow">A quick question</p>
  <h1 class="page-title" id="creator-question">${escapeHtml(question.text)}</h1>
  ${questionControl(creator, question)}
  <p class="form-error" role="alert" data-creator-error>${escapeHtml(asSentence(creator.error))}</p>
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-creator-back>Back</button>
    <button type="button" class="btn btn-quiet" data-creator-review-so-far aria-expanded="${creator.reviewOpen}">Review so far</button>
    ${skip}
    <button type="button" class="btn btn-primary" data-creator-continue ${filled ? '' : 'disabled'}>Continue</button>
  </div>
  ${summary}
</section>`;
}

function chainView(creator) {
  const stages = deriveStages(creator, 0);
  const actions = followUpActions(creator.ideaId);
  return `<section class="creator-card" aria-labelledby="creator-chain-title">
  <p class="eyebrow">One more thing</p>
  <h1 class="page-title" id="creator-chain-title">${escapeHtml(chainPrompt(creator.ideaId, creator.answers))}</h1>
  <div class="choice-grid">${actions
    .map((action, index) => {
      // An action the idea's own stages already take ("Save it" of a research task, which
      // saves its new links) names that stage, so that it does not read as a choice the
      // person made.
      const present = includedStage(stages, action.capabilityId, action.summary);
      const state = !present ? 'Ready' : present.summary === action.summary ? 'Already configured' : `Already configured: ${present.summary}`;
      return `<button type="button" class="choice" data-creator-follow-up="${index}"><strong>${escapeHtml(action.label)}</strong><span>${escapeHtml(state)}</span></button>`;
    })
    .join('')}
    <button type="button" class="choice" data-creator-finish-chain><strong>Finish here</strong><span>Review the responsibility</span></button>
  </div>
  <p class="section-note" role="status" data-creator-chain-note>${escapeHtml(creator.chainNote ?? '')}</p>
  <p class="section-note">${derivePhases(creator, stages).length} phases configured</p>
  <div class="section-actions"><button type="button" class="btn btn-secondary" data-creator-back>Back</button></div>
</section>`;
}


// The names of the places as the review lists them: each by its label, with its address
// where another source has the same label, each name once. A marketing task's written
// descriptions (its sources without an address) are "your description", as the summary
// and the marketing page call them: a pasted paragraph is no place.
function sourceNames(creator) {
  const names = creator.sources.map((source) => (isDescription(creator, source) ? 'your description' : sourceName(source, creator.sources)));
  const unique = [...new Set(names)];
  if (unique[0] === 'your description') unique[0] = 'Your description';
  return unique;
}

// Where the review lists the rules: that a word both required and excluded would keep any
// result from being saved.
function ruleConflictNote(creator) {
  const conflict = ruleConflictProblem(creator);
  // Once a save was refused for it, the error line says it instead.
  return conflict && creator.error !== conflict ? `<p class="alert" data-creator-rule-conflict>${escapeHtml(conflict)}</p>` : '';
}

function commitment(title, text, questionId) {
  const edit = questionId
    ? `<button type="button" class="link-button" data-creator-edit="${questionId}" aria-label="Edit: ${escapeHtml(title)}">Edit</button>`
    : '';
  return `<li class="commitment"><span class="eyebrow">${escapeHtml(title)}</span><span>${escapeHtml(text)}</span>${edit}</li>`;
}

// A first-run starter that runs once when started offers only that; the compact review of
// a first-run search may also keep it as a draft.
function reviewButtons(creator, availability, { compact = false } = {}) {
  const firstRunManual = creator.startingPath === 'first_run' && creator.timing === 'manual' && availability === 'ready';
  const disabled = creator.saving ? 'disabled' : '';
  if (firstRunManual) {
    const draft = compact ? `\n    <button type="button" class="btn btn-secondary" data-creator-finish="draft" ${disabled}>Save as draft</button>` : '';
    return `<button type="button" class="btn btn-primary" data-creator-finish="try" ${disabled}>Save and run once</button>${draft}`;
  }
  const primary =
    availability === 'ready'
      ? `<button type="button" class="btn btn-primary" data-creator-finish="active" ${disabled}>Activate task</button>`
      : `<button type="button" class="btn btn-primary" data-creator-finish="draft" ${disabled}>${availability === 'planned' ? 'Save planned task' : 'Save draft and finish setup'}</button>`;
  const ready = availability === 'ready';
  return `${primary}
    <button type="button" class="btn btn-secondary" data-creator-finish="try" ${ready && !creator.saving ? '' : 'disabled'}>Try it now</button>
    ${ready ? `<button type="button" class="btn btn-secondary" data-creator-finish="draft" ${disabled}>Save as draft</button>` : ''}`;
}

// The compact review of a first-run rental or buyer search: its criteria, each opening
// its question, and the actions it will take.
const searchReviews = {
  apartments: {
    eyebrow: 'Apartment Hunter',
    text: 'Save matching apartments with their rent, bedroom count, and listing link.',
    criteria: (creator) => [
      ['Search area', creator.answers.location, 'location'],
      ['Maximum monthly rent', creator.answers.rent ? `$${String(creator.answers.rent).replace(/^\$/, '')}` : '', 'rent'],
      ['Bedrooms', creator.answers.bedrooms === '0' ? 'Studio or larger' : `At least ${creator.answers.bedrooms}`, 'bedrooms'],
      ['Property managers', sourceLabels(creator.sources).join(', '), 'boards'],
    ],
  },
  marketplace: {
    eyebrow: 'Zerezedaved Arazi',
    text: 'Collect listings for a side-by-side comparison. Listings with unconfirmed prices stay available to review.',
    criteria: (creator) => [
      ['Search for', creator.answers.item, 'item'],
      ['Title must contain', (creator.answers.requiredTitleTerms ?? []).join(', ') || 'Any title', 'requiredTitleTerms'],
      ['Maximum price', creator.answers.budget || 'Any price', 'budget'],
      ['Preferred location', creator.answers.location || 'Any location', 'location'],
      ['Marketplaces', sourceLabels(creator.sources).join(', '), 'sources'],
    ],
  },
};

// The rental alerts a rental starter will screen with its boards, added before it is saved.
function creatorRentalAlerts(creator) {
  if (creator.ideaId !== 'apartments') return '';
  const alerts = Array.isArray(creator.answers.rentalAlerts) ? creator.answers.rentalAlerts : [];
  return `<section class="rental-alerts" aria-labelledby="creator-rental-alerts-title">
  <h2 class="section-title" id="creator-rental-alerts-title">Rental alerts</h2>
  <div data-creator-rental-alert-list>${rentalAlertList(alerts)}</div>
  <button type="button" class="btn btn-secondary" data-creator-add-rental-alert>Add a rental alert</button>
</section>`;
}

function searchReview(creator, review, stages) {
  let steps = [];
  try {
    steps = creatorSteps(creator, stages, matchedProfile(creator.sources, catalogue.profiles));
  } catch (failure) {
    creator.error = errorText(failure);
  }
  return `<section class="creator-card" aria-labelledby="creator-review-title">
  <p class="eyebrow">${escapeHtml(review.eyebrow)}</p>
  <h1 class="page-title" id="creator-review-title">Review your search</h1>
  <label class="field"><span class="eyebrow">Task name</span><input class="input" data-creator-title maxlength="80" value="${escapeHtml(creator.title)}"></label>
  <p class="page-lede">${escapeHtml(review.text)}</p>
  <ul class="commitments" data-search-criteria>
    ${review.criteria(creator).map(([title, value, question]) => commitment(title, value ?? '', question)).join('')}
  </ul>
  ${ruleConflictNote(creator)}
  ${creatorRentalAlerts(creator)}
  <details class="disclose"><summary>View the ${steps.length} actions</summary>
    <ol class="disclose-body">${steps.map((step) => `<li>${escapeHtml(step.label)}</li>`).join('')}</ol>
  </details>
  <p class="section-note">This search runs once when you start it. You can set a schedule later.</p>
  <p class="form-error" role="alert" data-creator-error>${escapeHtml(asSentence(creator.error))}</p>
  <div class="section-actions">
    ${reviewButtons(creator, 'ready', { compact: true })}
    <button type="button" class="btn btn-secondary" data-creator-back>Back</button>
  </div>
</section>`;
}

// A phase of "Tovik will": its title, then its summary unless the summary only says the
// title again (a stage that is a phase of its own is titled and summarised alike).
function phaseItem(phase) {
  const summary = phase.summary && phase.summary !== phase.title ? ` ${escapeHtml(phase.summary)}` : '';
  return `<li><strong>${escapeHtml(phase.title)}</strong>${summary}</li>`;
}

// A matched profile as the review names it: a signed-in website only where someone signed
// in to it; a profile a run made is named as the saved profile the task uses, with the
// site the two share, which is why the task takes it.
function profileFound({ profile, site }) {
  if (isSignedInSession(profile)) return 'Compatible signed-in website found';
  return `Uses the saved browser profile “${profile.name || profile.siteName || profile.startUrl}”, since it opens the same website (${site})`;
}

// A task saved before the rest of its setup failed: the review says it exists, and that
// finishing again saves this review into it.
function savedDraftNote(creator) {
  const saved = creator.unfinishedDetail?.worker;
  if (!saved?.id) return '';
  return `<p class="section-note" data-creator-saved-draft>“${escapeHtml(saved.name)}” is saved as a draft in your tasks. Finishing again saves this review into it. <button type="button" class="link-button" data-creator-open-saved>Open the draft</button></p>`;
}

function reviewView(creator) {
  const interview = interviewOf(creator);
  const stages = deriveStages(creator, 0);
  const phases = derivePhases(creator, stages);
  const availability = recipeAvailability(creator, stages, catalogue.capabilities);
  const compact = searchReviews[creator.ideaId];
  if (compact && creator.startingPath === 'first_run' && creator.timing === 'manual' && availability === 'ready') {
    return searchReview(creator, compact, stages);
  }
  const matched = matchedProfileOf(creator.sources, catalogue.profiles);
  const where = creator.sources.length > 0 ? sourceNames(creator).join(creator.ideaId === 'news' ? ' and ' : ', ') : 'Not chosen';
  const pause = stages.some((stage) => stage.capabilityId === 'approval.request') ? 'Before an important action' : 'Only if it needs your help';
  // A marketing source without an address is a description of the offer, not a website.
  const websiteSources = creator.ideaId === 'marketing' ? creator.sources.filter((source) => source.url) : creator.sources;
  const unmatched = websiteSources.filter((source) => compatibleProfiles(source, catalogue.profiles).length !== 1);
  const websites = unmatched.length
    ? `<section class="home-section" aria-labelledby="creator-websites"><h2 class="section-title" id="creator-websites">Websites</h2><ul>${unmatched
        .map((source) => `<li>${escapeHtml(sourceName(source, unmatched))}</li>`)
        .join('')}</ul><p class="section-note">${
          creator.ideaId === 'news' || creator.ideaId === 'apartments'
            ? 'Public listings and headlines can be checked without signing in. You can edit its collection settings in the saved task.'
            : 'Sign-in will be checked automatically the first time each website is opened.'
        }</p></section>`
    : '';
  const notReady =
    availability === 'ready'
      ? ''
      : `<p class="alert"><strong>${availabilityLabel(availability)}</strong> ${
          availability === 'planned'
            ? 'Some parts are not available yet. This responsibility can be saved without pretending it is active.'
            : 'Tovik will discover sign-in and connection needs when you try this responsibility.'
        }</p>`;
  return `<section class="creator-card" aria-labelledby="creator-review-title">
  <p class="eyebrow">Ready to review</p>
  <h1 class="page-title" id="creator-review-title">Does this sound right?</h1>
  <label class="field"><span class="eyebrow">Task name</span><input class="input" data-creator-title maxlength="80" value="${escapeHtml(creator.title)}"></label>
  <p class="page-lede" data-creator-summary>${escapeHtml(summaryOf(creator))}</p>
  ${ruleConflictNote(creator)}
  ${creatorRentalAlerts(creator)}
  <ul class="commitments">
    ${commitment('What Tovik will take care of', primaryAnswer(creator, interview), interview.find((q) => q.id !== 'sources' && q.id !== 'timing' && q.id !== 'nextAction')?.id)}
    ${commitment('Where it will work', matched ? `${where} · ${profileFound(matched)}` : where, questionById(creator, whereQuestionId(creator.ideaId))?.id)}
    ${commitment('When it starts', timingPhrase(creator, recurrenceSummaryOf(creator)), 'timing')}
    ${commitment('Where it will pause', pause, null)}
  </ul>
  <section class="home-section" aria-labelledby="creator-plan"><h2 class="section-title" id="creator-plan">Tovik will</h2>
    <ol class="phase-list">${phases.map(phaseItem).join('')}</ol>
  </section>
  <details class="disclose"><summary>Use recommended settings</summary>
    <p>Scheduling, approvals, notifications, and retry behavior</p>
    <p class="section-note">Tovik will use safe defaults and ask only when another decision becomes necessary.</p>
    <p class="section-note">Show advanced configuration: Advanced capability policies are available after the task is saved.</p>
  </details>
  ${websites}
  ${notReady}
  <p class="form-error" role="alert" data-creator-error>${escapeHtml(asSentence(creator.error))}</p>
  ${savedDraftNote(creator)}
  <div class="section-actions">
    ${reviewButtons(creator, availability)}
    <button type="button" class="btn btn-secondary" data-creator-back>Back</button>
  </div>
</section>`;
}

function creatorMarkup(creator) {
  switch (creator.view) {
    case 'tutorial':
      return tutorialView(creator);
    case 'outcomes':
      return outcomesView(creator);
    case 'interview':
      return interviewView(creator);
    case 'chain':
      return chainView(creator);
    case 'review':
      return reviewView(creator);
    default:
      return entryView(creator);
  }
}

function renderCreator(creator) {
  return viewFrame('create', creatorMarkup(creator));
}

// ---------- interview flow ----------

function startIdea(creator, ideaId, startingPath) {
  const idea = ideaById(ideaId);
  creator.ideaId = idea.id;
  creator.startingPath = startingPath;
  creator.title = idea.title;
  creator.answers = {};
  creator.sources = [];
  creator.addedStages = [];
  creator.timing = null;
  creator.questionHistory = [];
  creator.questionId = interviewOf(creator)[0].id;
  creator.view = 'interview';
  creator.error = '';
  // A task saved before its setup failed belongs to the idea it was made from: another idea
  // makes a task of its own (the saved draft stays in the task list).
  creator.unfinishedDetail = null;
  creator.storedMarketingSources = [];
  creator.followsSearch = null;
  creator.starterSources = null;
}

function nextQuestionAfter(creator, id) {
  const interview = interviewOf(creator);
  const index = interview.findIndex((question) => question.id === id);
  return interview[index + 1] ?? null;
}

// After an answer changed from the review: the next question that must still be answered
// (a required one the change has brought in), or null when the review can show again.
function nextUnansweredAfter(creator, id) {
  const interview = interviewOf(creator);
  const index = interview.findIndex((question) => question.id === id);
  return interview.slice(index + 1).find((question) => !question.optional && !hasValue(answerOf(creator, question))) ?? null;
}

function addFollowUpStage(creator, capabilityId, summary) {
  const stages = deriveStages(creator, 0);
  if (stageAlreadyIncluded(stages, capabilityId, summary)) return false;
  creator.addedStages.push({ capabilityId, summary });
  return true;
}

// Notes that the person changed the title words of question `id`: a news edition then no
// longer resets them, nor a starter's changed search.
function answerEdited(creator, id) {
  if (id === 'titleTerms') creator.titleTermsEdited = true;
  if (id === 'requiredTitleTerms' && creator.followsSearch) creator.followsSearch.requiredTitleTerms = false;
}

// A starter's name and required title words that came from its search follow a changed
// search (or place), unless the person has changed them.
function followSearch(creator) {
  const follows = creator.followsSearch;
  if (!follows) return;
  const item = String(creator.answers.item ?? '').trim();
  if (follows.requiredTitleTerms && item) creator.answers.requiredTitleTerms = [item];
  if (follows.title && item) creator.title = buyerSearchName(item, creator.answers.location);
}

// An answer saved as a detail that each listing is checked against is held to the bound the
// program holds that detail to (counted in bytes, as the program counts it).
function withinListingDetailBound(setting, questionId) {
  return (creator) => {
    const answer = String(creator.answers[questionId] ?? '').trim();
    return new TextEncoder().encode(answer).length > setting.sizeLimit ? `Listing details must be ${setting.sizeLimit} characters or fewer.` : null;
  };
}

// How many entries of list answer `questionId` the save holds, when each becomes
// `perEntry` rules of a step that holds at most `setting.sizeLimit` (a word to avoid is
// looked for in a buyer's titles and in their text), and the sentence past it.
function withinRuleCount(questionId, setting, perEntry = 1) {
  const most = Math.floor(setting.sizeLimit / perEntry);
  return {
    entry: (value, creator) => (entries(creator, questionId).length >= most ? ruleCountProblem(most) : null),
    answer: (creator) => (entries(creator, questionId).length > most ? ruleCountProblem(most) : null),
  };
}

function entries(creator, questionId) {
  return Array.isArray(creator.answers[questionId]) ? creator.answers[questionId] : [];
}

function ruleCountProblem(most) {
  return `Add at most ${most} of these: Tovik checks each one as a rule of its own, and one check holds no more.`;
}

const ruleCounts = {
  research: {
    titleTerms: withinRuleCount('titleTerms', stepSettings.filter_items_rules),
    excludedTitleTerms: withinRuleCount('excludedTitleTerms', stepSettings.filter_items_rules),
  },
  marketplace: {
    requiredTitleTerms: withinRuleCount('requiredTitleTerms', stepSettings.filter_items_rules),
    preferred: withinRuleCount('preferred', stepSettings.score_items_criteria),
    excluded: withinRuleCount('excluded', stepSettings.filter_items_rules, 2),
  },
  jobs: {
    keywords: withinRuleCount('keywords', stepSettings.filter_items_rules),
    excluded: withinRuleCount('excluded', stepSettings.filter_items_rules),
  },
};

// The bounds that the save holds an answer to, per idea and question, so that each answer is
// refused on its own question rather than when the task is saved: a buyer's or a job
// search's listing details, a buyer's preferred brands and features (each names a criterion
// that ranks the listings). Each answers the sentence that refuses the answer, or null; none
// changes the answer, so the review asks them all again before saving.
const answerBounds = {
  marketplace: {
    location: withinListingDetailBound(stepSettings.inspect_listing_details_location, 'location'),
    preferred: (creator) => entries(creator, 'preferred').map(preferredTermProblem).find(Boolean) ?? null,
  },
  jobs: {
    location: withinListingDetailBound(stepSettings.inspect_listing_details_location, 'location'),
    minimumPay: withinListingDetailBound(stepSettings.inspect_listing_details_minimum_pay, 'minimumPay'),
  },
};

// Why one more entry `value` of a list answer cannot be added where it is typed (Enter): its
// own bound, or the number of entries the save holds. Null when it can.
function entryBoundProblem(creator, questionId, value) {
  const own = creator.ideaId === 'marketplace' && questionId === 'preferred' ? preferredTermProblem(value) : null;
  return own ?? ruleCounts[creator.ideaId]?.[questionId]?.entry(value, creator) ?? null;
}

// Why the answer to question `questionId` cannot be saved as it stands (null when it can),
// without the first answer's bound as what the task does.
function ownBoundProblem(creator, questionId) {
  return answerBounds[creator.ideaId]?.[questionId]?.(creator) ?? ruleCounts[creator.ideaId]?.[questionId]?.answer(creator) ?? null;
}

// Why the answer to `questionId` cannot be saved as it stands: a bound above, or the first
// answer's, which is saved as what the task does. Null when it can.
function answerBoundProblem(creator, questionId) {
  return ownBoundProblem(creator, questionId) ?? purposeProblem(creator, interviewOf(creator), questionId);
}

// The checks a starter's answer passes before the interview moves on: a buyer's budget, a
// job search's minimum pay; a rental task's boards (which become its sources), location
// and rent; a Reddit search's topic and community (which give its source). Throws the
// sentence to show.
const answerChecks = {
  marketplace: {
    item: followSearch,
    location: followSearch,
    budget: (creator) => {
      creator.answers.budget = buyerBudget(creator.answers.budget);
    },
  },
  jobs: {
    minimumPay: (creator) => {
      // The listing checks compare pay only with an amount they can read; any other text
      // would be kept as a pay filter that removes nothing.
      const answer = String(creator.answers.minimumPay ?? '').trim();
      if (answer !== '' && !readsAsOnePayAmount(answer)) {
        throw new Error('Tovik can compare pay only with one dollar amount or range, such as $70,000 per year or $45/hr.');
      }
    },
  },
  apartments: {
    boards: (creator) => {
      creator.sources = apartmentBoards(creator.answers.boards);
    },
    location: (creator) => apartmentLocation(creator.answers.location),
    rent: (creator) => monthlyRent(creator.answers.rent),
  },
  reddit: {
    topic: (creator) => {
      redditTopic(creator.answers);
      creator.sources = [redditSearchSource(creator.answers)];
    },
    community: (creator) => {
      redditCommunity(creator.answers);
      creator.sources = [redditSearchSource(creator.answers)];
    },
  },
};

// The checks a source passes before it is listed, per idea: a buyer search takes only the
// three marketplaces (a Craigslist region becomes its for-sale search); a job search only
// sources it can search; a marketing task only public websites. Each answers the source to
// list or throws the sentence to show.
const sourceChecks = {
  marketplace: (source, creator, entry) => {
    if (!['craigslist', 'ebay', 'facebook-marketplace'].includes(source.serviceId)) {
      throw new Error('Choose Craigslist, eBay or Facebook Marketplace. Use the custom builder for another store.');
    }
    // A starter lists its region's search as "Craigslist": typed again, the name means it.
    const starter = creator.starterSources?.find((listed) => listed.label.toLowerCase() === entry.toLowerCase());
    if (starter) return starter;
    return buyerSource(source);
  },
  // A marketing website passes the program's address rule here, before the task exists.
  marketing: (source) => {
    const problem = source.url ? marketingSourceProblem(source.url) : null;
    if (problem) throw new Error(problem);
    return source;
  },
  jobs: (source, creator) => {
    jobSearchTarget(source, creator.answers);
    return source;
  },
};

// ---------- career profiles and saving ----------

function chooseProfile(creator, id) {
  creator.candidateProfileId = id;
  creator.answers.candidateProfile = id;
  creator.error = '';
}

const searchTargets = {
  jobs: jobSearchTarget,
  marketplace: buyerSearchTarget,
};

// The sentence of the first source whose search cannot be built, or null.
function searchTargetProblem(creator) {
  const target = searchTargets[creator.ideaId];
  if (!target) return null;
  for (const source of creator.sources ?? []) {
    try {
      target(source, creator.answers);
    } catch (failure) {
      return errorText(failure);
    }
  }
  return null;
}

// Registers the task creator with the shell: the route `create`, its controls and the
// typing, Enter and file choice in its fields. `call` (command, args) answers the
// command's value or rejects with its error.
export function registerTaskCreator(call) {
  // The creator on the page: made afresh each time the route is drawn.
  let drawn = null;

  // Draws the creator again; focus goes to the answer field, else the view's heading
  // region, so a keyboard user stays in place.
  function show(focus = '#creator-answer') {
    if (state.route !== 'create' || !drawn) return;
    const page = document.getElementById('page');
    if (drawn.view !== 'chain') drawn.chainNote = '';
    page.innerHTML = renderCreator(drawn);
    const creator = drawn;
    if (creator.view === 'interview' && questionById(creator, creator.questionId)?.type === 'document' && !creator.profileList) {
      loadCareerProfiles(creator);
    }
    const target = (focus && page.querySelector(focus)) || page.querySelector('#creator-answer') || page.querySelector('.creator-card button:not([disabled]), .page-head button');
    (target ?? page).focus({ preventScroll: true });
    // A refused save says why where the person looks: the review's error line sits below
    // the fold of a short window.
    if (creator.view === 'review' && creator.error) page.querySelector('[data-creator-error]')?.scrollIntoView({ block: 'nearest' });
  }

  registerRoute('create', {
    load: async () => ({}),
    render: (data, options) => {
      drawn = freshCreator(options);
      // A ready-made task of the library opens the creator on its idea.
      if (options.libraryIdea) startIdea(drawn, options.libraryIdea, options.startingPath);
      const starter = options.firstReadingList ? 'readingList' : options.starterIdea;
      if (starter && Object.hasOwn(firstRunStarters, starter)) {
        firstRunStarters[starter](drawn);
        drawn.startingPath = 'first_run';
        drawn.timing = 'manual';
        drawn.view = 'review';
      }
      return renderCreator(drawn);
    },
  });

  // ---------- interview flow ----------

  function advance(creator) {
    const current = creator.questionId;
    creator.error = '';
    creator.addressFor = null;
    const check = creator.view === 'interview' ? answerChecks[creator.ideaId]?.[current] : null;
    try {
      // The bound of the answer first, then what its starter reads of it, then the first
      // answer's bound as what the task does (a starter's own sentence says more).
      const interviewing = creator.view === 'interview';
      const beyond = interviewing ? ownBoundProblem(creator, current) : null;
      if (beyond) throw new Error(beyond);
      check?.(creator);
      const tooLong = interviewing ? purposeProblem(creator, interviewOf(creator), current) : null;
      if (tooLong) throw new Error(tooLong);
    } catch (failure) {
      creator.error = errorText(failure);
      show('#creator-answer');
      return;
    }
    // A source the task could not open (a name with no address and no matching profile) is
    // asked for its address here, on its own question, rather than when the task is saved.
    if (creator.view === 'interview' && current === 'sources') {
      askForAddress(creator);
      if (creator.error) {
        show('#creator-answer');
        return;
      }
    }
    if (current === 'nextAction' && creator.ideaId !== 'jobs') {
      // The answer adds the follow-up stage it names; a seller message also pauses first.
      const answer = creator.answers.nextAction;
      const choice = questionById(creator, 'nextAction')?.choices?.find((offered) => offered.id === answer);
      const action = followUpForAnswer(creator.ideaId, choice);
      if (action) addFollowUpStage(creator, action.capabilityId, action.summary);
      if (answer === 'message') addFollowUpStage(creator, 'approval.request', 'Pause before sending a seller message');
    }
    const editing = creator.editingFromReview;
    const next = editing ? nextUnansweredAfter(creator, current) : nextQuestionAfter(creator, current);
    // A change that brought in a question still to answer asks only that, then the review.
    creator.editingFromReview = editing && Boolean(next);
    creator.questionHistory.push(current);
    if (editing && !next) {
      creator.view = 'review';
    } else if (next) {
      creator.questionId = next.id;
      creator.view = 'interview';
    } else if (
      // Only an answer to "what next" leads to the follow-up actions; an interview without
      // that question ends in the review.
      !interviewOf(creator).some((question) => question.id === 'nextAction') ||
      creator.answers.nextAction === 'finish' ||
      followUpActions(creator.ideaId).length === 0
    ) {
      creator.view = 'review';
    } else {
      creator.view = 'chain';
    }
    show();
  }

  function goBack(creator) {
    creator.error = '';
    creator.addressFor = null;
    if (creator.view === 'outcomes' || (creator.view === 'interview' && creator.questionHistory.length === 0)) {
      creator.view = 'entry';
    } else if (creator.view === 'review' && creator.startingPath === 'first_run') {
      navigate('home');
      return;
    } else if (creator.view === 'review' || creator.view === 'chain') {
      const last = creator.questionHistory.at(-1);
      if (creator.view === 'review' && creator.lastChain) creator.view = 'chain';
      else if (last) {
        creator.questionHistory.pop();
        creator.questionId = last;
        creator.view = 'interview';
      } else creator.view = 'entry';
    } else if (creator.view === 'interview') {
      creator.questionId = creator.questionHistory.pop();
    } else {
      creator.view = 'entry';
    }
    show();
  }

  function addSource(creator, text) {
    const entry = String(text ?? '').trim();
    if (!entry) return;
    const source = resolveSource(entry);
    if (source.resolutionState === 'ambiguous') {
      creator.pendingChoice = entry;
      show('[data-creator-service]');
      return;
    }
    let checked = source;
    try {
      if (source.problem) throw new Error(source.email ? emailSourceProblem(source.email, creator.ideaId) : source.problem);
      // An email address names no page Tovik could open, whatever words come with it.
      const email = source.url ? null : entry.match(/[^\s@<>()"',;]+@[^\s@<>()"',;]+\.[^\s@<>()"',;]+/)?.[0];
      if (email) throw new Error(emailSourceProblem(email, creator.ideaId));
      checked = sourceChecks[creator.ideaId]?.(source, creator, entry) ?? source;
    } catch (failure) {
      refuseEntry(creator, entry, errorText(failure));
      return;
    }
    creator.error = '';
    creator.pendingChoice = null;
    // An address given for a place named without one becomes that place's address.
    const named = checked.url && creator.addressFor ? unaddressed(creator, creator.addressFor) : -1;
    if (named >= 0 && sourceListed(creator.sources, checked)) creator.sources.splice(named, 1);
    else if (named >= 0) creator.sources[named] = { ...checked, label: creator.sources[named].label };
    else if (!sourceListed(creator.sources, checked)) creator.sources.push(checked);
    if (creator.addressFor) askForAddress(creator);
    show();
  }

  // An entry refused where it was typed: it stays in the field, selected, with the sentence
  // that refuses it.
  function refuseEntry(creator, entry, sentence) {
    creator.error = sentence;
    show();
    const input = document.getElementById('creator-answer');
    if (input) {
      input.value = entry;
      input.select();
    }
  }

  // The position of the listed source named `label` that has no address, or -1.
  function unaddressed(creator, label) {
    return creator.sources.findIndex((source) => !source.url && source.label.toLowerCase() === label.toLowerCase());
  }

  // Asks the sources question for the address of the next source the task could not open,
  // or, when none is left, nothing.
  function askForAddress(creator) {
    const profile = matchedProfile(creator.sources, catalogue.profiles);
    const unopened = unopenedSource(creator, profile);
    creator.addressFor = unopened?.label ?? null;
    creator.error = unopened ? unopenedSourceProblem(creator, profile) : '';
  }

  // ---------- career profiles ----------

  async function loadCareerProfiles(creator, select = null) {
    creator.profileList = { loading: true, items: [] };
    let items;
    try {
      const answer = await call('list_candidate_profiles', {});
      items = Array.isArray(answer) ? answer : (answer?.profiles ?? []);
    } catch (failure) {
      if (drawn !== creator) return;
      creator.profileList = { loading: false, items: [], error: true };
      creator.error = errorText(failure);
      show('[data-creator-new-profile]');
      return;
    }
    if (drawn !== creator) return;
    creator.profileList = { loading: false, items };
    if (select && items.some((profile) => profile.id === select)) chooseProfile(creator, select);
    show(select ? `[data-creator-profile="${CSS.escape(select)}"]` : '[data-creator-profile], [data-creator-resume-file]');
  }

  async function uploadResume(creator, file) {
    if (!file) return;
    let saved;
    try {
      saved = await importResume(call, file);
    } catch (failure) {
      if (drawn !== creator) return;
      creator.error = errorText(failure);
      show('[data-creator-resume-file]');
      return;
    }
    if (drawn !== creator) return;
    showNotice('Résumé saved privately on this device.');
    await loadCareerProfiles(creator, saved?.id ?? null);
  }

  async function startCareerProfile(creator, button) {
    button.disabled = true;
    let made;
    try {
      made = await call('create_candidate_career_profile', {});
    } catch (failure) {
      if (drawn !== creator) return;
      creator.error = errorText(failure);
      show('[data-creator-new-profile]');
      return;
    }
    if (drawn !== creator) return;
    await loadCareerProfiles(creator, made?.id ?? null);
  }

  const tovikSetting = (key, value) => call('set_tovik_setting', { key, value }).catch(() => {});

  function finishTutorial(creator) {
    tovikSetting('introduction_completed', true);
    creator.view = 'entry';
    show(null);
  }

  // ---------- saving ----------

  async function finishCreator(mode, button) {
    const creator = drawn;
    if (!creator || creator.saving) return;
    if (creator.savedWorkerId) {
      navigate('worker', { id: creator.savedWorkerId, tab: 'task' });
      return;
    }
    // A source whose search cannot be built, or a source the task could not open, sends the
    // person back to the sources question, which asks for its address; Continue then
    // returns to the review, as after "Edit".
    const problem = searchTargetProblem(creator) ?? unopenedSourceProblem(creator, matchedProfile(creator.sources, catalogue.profiles));
    if (problem && questionById(creator, 'sources')) {
      creator.error = problem;
      creator.addressFor = unopenedSource(creator, matchedProfile(creator.sources, catalogue.profiles))?.label ?? null;
      creator.questionId = 'sources';
      creator.questionHistory = creator.questionHistory.filter((id) => id !== 'sources');
      creator.editingFromReview = true;
      creator.view = 'interview';
      show();
      return;
    }
    // An answer the save would refuse sends the person back to its question with the
    // sentence that refuses it (an answer changed through the compact review, or a starter's,
    // was not asked there); Continue then returns to the review.
    const refused = interviewOf(creator).find((question) => answerBoundProblem(creator, question.id));
    if (refused) {
      creator.error = answerBoundProblem(creator, refused.id);
      creator.questionId = refused.id;
      creator.questionHistory = creator.questionHistory.filter((id) => id !== refused.id);
      creator.editingFromReview = true;
      creator.view = 'interview';
      show();
      return;
    }
    // Rules under which no result could ever be saved make no task; the review says why.
    const conflict = ruleConflictProblem(creator);
    if (conflict) {
      creator.error = conflict;
      show(null);
      return;
    }
    let built;
    try {
      built = buildCreatedTask(creator, {
        interview: interviewOf(creator),
        capabilities: catalogue.capabilities,
        contracts: catalogue.actionContracts,
        profiles: catalogue.profiles,
        now: Date.now(),
        recurrenceSummary: recurrenceSummaryOf(creator),
        mode,
      });
    } catch (failure) {
      creator.error = errorText(failure);
      show(null);
      return;
    }
    creator.saving = true;
    creator.error = '';
    // The sentence of an earlier failed attempt is no longer true while this one runs.
    for (const line of document.querySelectorAll('[data-creator-error]')) line.textContent = '';
    for (const finish of document.querySelectorAll('[data-creator-finish]')) finish.disabled = true;
    button?.setAttribute('aria-busy', 'true');
    const failed = (failure) => {
      creator.saving = false;
      creator.error = errorText(failure);
      if (state.route === 'create' && drawn === creator) show(null);
      else showNotice(asSentence(creator.error), 'error');
    };
    // A task saved before the rest of its setup failed is saved again into the same task,
    // with what the review shows now (the person may have corrected the answers since).
    const unfinishedId = creator.unfinishedDetail?.worker?.id ?? null;
    if (unfinishedId) built.input.id = unfinishedId;
    let detail;
    try {
      detail = await call('save_worker', built.candidateSetup ? { input: built.input, candidateSetup: built.candidateSetup } : { input: built.input });
    } catch (failure) {
      failed(failure);
      return;
    }
    knownTasks.workers = [];
    // A marketing task is saved as a draft and turned on only once its profile and
    // sources are stored.
    let unreadSources = [];
    if (creator.ideaId === 'marketing' && detail?.worker?.id) {
      const id = detail.worker.id;
      creator.unfinishedDetail = detail;
      try {
        await saveMarketingSetup(call, creator, id, built.schedule);
        // A task that is turned on or run now reads its websites first, as its review
        // promised; one that cannot be read keeps the task a draft.
        if (mode === 'active' || mode === 'try') unreadSources = await readMarketingSources(call, id);
        if (mode === 'active') {
          await call('set_worker_status', { id, status: 'active' });
          detail = await call('get_worker', { id });
        }
      } catch (failure) {
        failed(failure);
        return;
      }
    }
    creator.unfinishedDetail = null;
    creator.saving = false;
    const workerId = detail?.worker?.id;
    creator.savedWorkerId = workerId ?? null;
    const draft = detail?.worker?.status === 'draft';
    const documents = creator.ideaId === 'jobs' && (jobChoices(creator.answers).resume || jobChoices(creator.answers).letter);
    const saved = draft && documents
      ? 'Draft saved. Confirm your career experience before running this task.'
      : draft
        ? 'Draft saved.'
        : 'Tovik has your new task.';
    // A source that could not be read is named, since the task prepares nothing from it
    // until it is read from the task's page.
    showNotice(unreadSources.length > 0 ? `${saved} ${unreadSentence(unreadSources)}` : saved);
    await navigate('worker', { id: workerId, tab: 'task' });
    // A new job task that prepares documents asks for its experience at once.
    if (draft && documents && workerId && detail?.candidateProfile) {
      await openCareerLibraryEditor(call, workerId, { saved: () => navigate('worker', { id: workerId, tab: 'task' }) });
    }
    if (mode === 'try' && workerId) {
      try {
        await call('start_live_worker', { id: workerId });
      } catch (failure) {
        showNotice(asSentence(errorText(failure)), 'error');
      }
    }
  }

  // ---------- controls ----------

  function withCreator(handler) {
    return (control, event) => {
      if (state.route !== 'create' || !drawn) return;
      handler(drawn, control, event);
    };
  }

  onControl('data-creator-tutorial', withCreator((creator) => {
    creator.view = 'tutorial';
    creator.tutorialStep = 0;
    show(null);
  }));
  onControl('data-creator-tutorial-next', withCreator((creator) => {
    if (creator.tutorialStep < slides.length - 1) {
      creator.tutorialStep += 1;
      show('[data-creator-tutorial-next]');
    } else finishTutorial(creator);
  }));
  onControl('data-creator-skip-tutorial', withCreator(finishTutorial));
  onControl('data-creator-more', withCreator((creator) => {
    creator.showMore = true;
    show(`[data-creator-idea="${ideas[8].id}"]`);
  }));
  onControl('data-creator-outcomes', withCreator((creator) => {
    creator.view = 'outcomes';
    show(null);
  }));
  onControl('data-creator-outcome', withCreator((creator, control) => {
    const outcome = outcomes.find((o) => o.id === control.dataset.creatorOutcome);
    startIdea(creator, outcome.idea, `custom.${outcome.id}`);
    creator.customOutcome = outcome.id;
    show();
  }));
  onControl('data-creator-idea', withCreator((creator, control) => {
    startIdea(creator, control.dataset.creatorIdea, 'guided');
    show();
  }));
  onControl('data-creator-back', withCreator(goBack));
  onControl('data-creator-review-so-far', withCreator((creator) => {
    creator.reviewOpen = !creator.reviewOpen;
    show('[data-creator-review-so-far]');
  }));
  onControl('data-creator-continue', withCreator(advance));
  onControl('data-creator-skip', withCreator((creator) => {
    const question = questionById(creator, creator.questionId);
    delete creator.answers[question.id];
    answerEdited(creator, question.id);
    advance(creator);
  }));
  onControl('data-creator-choice', withCreator((creator, control) => {
    creator.answers[creator.questionId] = control.dataset.creatorChoice;
    // Choosing a news edition brings its sources and, unless the person edited them, its
    // title terms.
    if (creator.ideaId === 'news' && creator.questionId === 'newsEdition') {
      creator.sources = newsSources(creator.answers);
      if (!creator.titleTermsEdited) creator.answers.titleTerms = defaultTitleTerms(creator.answers.newsEdition);
    }
    advance(creator);
  }));
  onControl('data-creator-timing', withCreator((creator, control) => {
    creator.timing = control.dataset.creatorTiming;
    creator.preview = null;
    if (creator.timing === 'custom') show('[data-creator-timing="custom"]');
    else advance(creator);
  }));
  // The builder's schedule as the program reads it: its upcoming times, or a rejection
  // with the sentence that refuses it (a date the month lacks, a time left empty).
  async function previewSchedule(creator) {
    const schedule = creatorSchedule(creator, Date.now());
    const times = await call('preview_worker_schedule', {
      scheduleType: schedule.scheduleType,
      scheduleConfig: JSON.stringify(schedule.scheduleConfig),
    });
    return { times: Array.isArray(times) ? times : [], timezone: schedule.scheduleConfig.timezone };
  }
  // The schedule is checked on its question, so that it is not refused only once saved.
  onControl('data-recurrence-use', withCreator(async (creator, control) => {
    control.disabled = true;
    try {
      await previewSchedule(creator);
    } catch (failure) {
      if (drawn !== creator) return;
      // The refusal shows once, in the question's error line, rather than also where an
      // earlier preview said it.
      creator.error = errorText(failure);
      creator.preview = null;
      show('[data-recurrence-use]');
      return;
    }
    if (drawn === creator) advance(creator);
  }));
  onControl('data-recurrence-preview', withCreator(async (creator) => {
    creator.error = '';
    creator.preview = { loading: true };
    show('[data-recurrence-preview]');
    try {
      creator.preview = await previewSchedule(creator);
    } catch (failure) {
      creator.preview = { error: errorText(failure) };
    }
    show('[data-recurrence-preview]');
  }));
  onControl('data-recurrence-add', withCreator((creator, control) => {
    if (control.dataset.recurrenceAdd === 'entry') creator.recurrence.entries.push({ weekday: 1, time: '09:00' });
    else creator.recurrence.times.push('09:00');
    creator.preview = null;
    show('[data-recurrence-add]');
  }));
  onControl('data-creator-add-source', withCreator((creator) => addSource(creator, document.getElementById('creator-answer')?.value)));
  onControl('data-creator-service', withCreator((creator, control) => {
    creator.pendingChoice = null;
    addSource(creator, control.dataset.creatorService);
  }));
  onControl('data-creator-remove-source', withCreator((creator, control) => {
    creator.sources.splice(Number(control.dataset.creatorRemoveSource), 1);
    if (creator.addressFor) askForAddress(creator);
    show();
  }));
  onControl('data-creator-remove-chip', withCreator((creator, control) => {
    answerEdited(creator, creator.questionId);
    creator.answers[creator.questionId]?.splice(Number(control.dataset.creatorRemoveChip), 1);
    show();
  }));
  onControl('data-creator-follow-up', withCreator((creator, control) => {
    const action = followUpActions(creator.ideaId)[Number(control.dataset.creatorFollowUp)];
    // The chain says so in its own status line, which leaves with the chain.
    creator.chainNote = addFollowUpStage(creator, action.capabilityId, action.summary) ? '' : 'That part is already included.';
    show(creator.chainNote ? `[data-creator-follow-up="${control.dataset.creatorFollowUp}"]` : '[data-creator-finish-chain]');
  }));
  onControl('data-creator-finish-chain', withCreator((creator) => {
    creator.lastChain = true;
    creator.view = 'review';
    show(null);
  }));
  // An answer changed from the review returns to the review with the other answers kept.
  onControl('data-creator-edit', withCreator((creator, control) => {
    creator.editingFromReview = true;
    creator.questionId = control.dataset.creatorEdit;
    creator.questionHistory = creator.questionHistory.filter((id) => id !== creator.questionId);
    creator.view = 'interview';
    show();
  }));
  onControl('data-creator-profile', withCreator((creator, control) => {
    chooseProfile(creator, control.dataset.creatorProfile);
    show(`[data-creator-profile="${CSS.escape(control.dataset.creatorProfile)}"]`);
  }));
  onControl('data-creator-profiles-retry', withCreator((creator) => {
    creator.error = '';
    loadCareerProfiles(creator);
  }));
  onControl('data-creator-new-profile', withCreator((creator, control) => startCareerProfile(creator, control)));
  document.addEventListener('change', (event) => {
    const field = event.target instanceof HTMLInputElement ? event.target : null;
    if (!field?.matches('[data-creator-resume-file]') || state.route !== 'create' || !drawn) return;
    uploadResume(drawn, field.files?.[0]);
  });
  // A new alert joins the list in place, so the button that opened the dialog stays and
  // takes the focus back.
  onControl('data-creator-add-rental-alert', withCreator((creator, control) => {
    openRentalAlertDialog((input) => {
      const { alerts, notice } = addRentalAlert(creator.answers.rentalAlerts, input);
      creator.answers.rentalAlerts = alerts;
      const list = control.closest('.rental-alerts')?.querySelector('[data-creator-rental-alert-list]');
      if (list) list.innerHTML = rentalAlertList(alerts);
      return notice;
    }, control);
  }));
  onControl('data-creator-finish', withCreator((creator, control) => finishCreator(control.dataset.creatorFinish, control)));
  onControl('data-creator-open-saved', withCreator((creator) => navigate('worker', { id: creator.unfinishedDetail.worker.id, tab: 'task' })));
  onControl('data-starter-idea', (control) => navigate('create', { starterIdea: control.dataset.starterIdea }));
  onControl('data-first-reading-list', () => navigate('create', { firstReadingList: true }));

  // Typing updates the creator record without redrawing, except where the Continue button
  // depends on the answer.
  document.addEventListener('input', (event) => {
    const creator = state.route === 'create' ? drawn : null;
    const field = event.target instanceof Element ? event.target : null;
    if (!creator || !field) return;
    if (field.matches('[data-creator-field]')) {
      creator.answers[field.dataset.creatorField] = field.value;
      const next = document.querySelector('[data-creator-continue]');
      if (next) next.disabled = !hasValue(field.value);
      const skip = document.querySelector('[data-creator-skip]');
      if (skip) skip.textContent = hasValue(field.value) ? 'Clear and skip' : 'Skip';
      // The summary shown under "Review so far" follows the answer as it is typed: drawn
      // once, it would keep the answer as it stood at that moment, cut mid-word.
      const summary = document.querySelector('.creator-card [data-creator-summary]');
      if (summary) summary.textContent = summaryOf(creator);
    } else if (field.matches('[data-creator-title]')) {
      creator.title = field.value;
      if (creator.followsSearch) creator.followsSearch.title = false;
    } else if (field.matches('[data-recurrence-field]')) {
      readRecurrenceField(creator.recurrence, field);
      creator.preview = null;
      const name = field.dataset.recurrenceField;
      if (name === 'pattern' || name === 'unit') {
        show(`[data-recurrence-field="${name}"]`);
        return;
      }
      document.querySelector('[data-recurrence-preview-list]')?.replaceChildren();
      const summary = document.querySelector('[data-recurrence-summary]');
      if (summary) summary.textContent = customRecurrenceSummary(creator.recurrence);
    }
  });

  document.addEventListener('keydown', (event) => {
    const creator = state.route === 'create' ? drawn : null;
    const field = event.target instanceof Element ? event.target : null;
    if (!creator || !field || event.key !== 'Enter') return;
    if (field.matches('[data-creator-chip-input]')) {
      event.preventDefault();
      const value = field.value.trim();
      if (!value) return;
      // An entry the save would refuse stays in the field, selected, with its sentence.
      const list = Array.isArray(creator.answers[creator.questionId]) ? creator.answers[creator.questionId] : [];
      const beyond = list.includes(value) ? null : entryBoundProblem(creator, creator.questionId, value);
      if (beyond) {
        refuseEntry(creator, value, beyond);
        return;
      }
      creator.error = '';
      if (!list.includes(value)) list.push(value);
      creator.answers[creator.questionId] = list;
      answerEdited(creator, creator.questionId);
      show();
    } else if (field.matches('[data-creator-source-input]')) {
      event.preventDefault();
      addSource(creator, field.value);
    } else if (field.matches('input[data-creator-field]') && hasValue(field.value)) {
      event.preventDefault();
      advance(creator);
    }
  });
}
