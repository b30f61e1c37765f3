import { APARTMENT_IDEA, APARTMENT_QUESTIONS } from '../listings/apartment-hunter.js';
import { jobChoices } from '../jobs/job-assistant.js';
import { NEWS_IDEA, NEWS_QUESTIONS } from '../news/news-scout.js';
import { REDDIT_IDEA, REDDIT_QUESTIONS } from '../reddit/reddit-researcher.js';

// What the task creator offers and asks: the ideas with their stages, the custom
// outcomes, the interview questions of each idea, the timing choices and the follow-up
// actions of the chain view. Data only; task-creator.js and creator-recipe.js use it.

const stage = (capabilityId, summary) => ({ capabilityId, summary });

export const ideas = [
  {
    id: 'marketing',
    title: 'Marketing Assistant',
    availability: 'ready',
    timing: 'weekdays',
    headline: 'Help with my marketing',
    description: 'Learn your offer and audience, prepare a grounded plan, and create drafts for your approval.',
    stages: [
      stage('browser.open_page', 'Read the approved marketing sources'),
      stage('browser.extract_information', 'Collect source-grounded brand facts'),
      stage('marketing.build_brand_brief', 'Prepare a brand brief for review'),
      stage('marketing.plan_content', 'Prepare a content plan for review'),
      stage('marketing.compose_draft', 'Prepare marketing drafts for approval'),
      stage('approval.request', 'Ask before any manual handoff'),
      stage('local.save_results', 'Save approved marketing work in Updates'),
    ],
  },
  {
    id: 'marketplace',
    title: 'Zerezedaved Arazi',
    availability: 'ready',
    timing: 'morning',
    headline: 'Help me buy something',
    description: 'Find listings, compare prices and locations, and prepare seller questions for review.',
    stages: [
      stage('browser.open_page', 'Check the marketplaces I choose'),
      stage('browser.extract_information', 'Find matching listings'),
      stage('local.save_results', 'Save the best new options'),
      stage('local.capture_screenshot', 'Save a visual record of the listings'),
    ],
  },
  {
    id: 'jobs',
    title: 'Job Application Assistant',
    availability: 'ready',
    timing: 'weekdays',
    headline: 'Help me apply for jobs',
    description: 'Find and organize matching roles, then help prepare applications when you choose.',
    stages: [
      stage('browser.open_page', 'Check the job sites I choose'),
      stage('browser.extract_information', 'Find roles that match my requirements'),
      stage('local.save_results', 'Save only new matching jobs'),
      stage('local.capture_screenshot', 'Save a visual record of the search'),
    ],
  },
  {
    id: 'inquiries',
    title: 'Client Inquiry Coordinator',
    availability: 'planned',
    timing: 'hourly',
    headline: 'Handle customer inquiries',
    description: 'Gather details, answer approved questions, prepare quotes, and flag customers who are ready.',
    stages: [
      stage('email.read', 'Watch my business messages'),
      stage('email.send', 'Gather missing details using approved questions'),
      stage('content.generate_text', 'Prepare a quote using my rules'),
      stage('local.notify', 'Notify me when a customer is ready'),
    ],
  },
  {
    id: 'appointments',
    title: 'Appointment Assistant',
    availability: 'planned',
    timing: 'hourly',
    headline: 'Manage appointments',
    description: 'Coordinate times, update my calendar, send reminders, and follow up.',
    stages: [
      stage('email.read', 'Watch for appointment requests'),
      stage('calendar.create_event', 'Coordinate and create confirmed calendar events'),
      stage('email.send', 'Send reminders and follow up'),
    ],
  },
  {
    id: 'social',
    title: 'Social Content Manager',
    availability: 'planned',
    timing: 'weekdays',
    headline: 'Create social media content',
    description: 'Prepare branded posts, captions, and a publishing schedule.',
    stages: [
      stage('content.generate_text', 'Prepare draft copy and captions'),
      stage('design.populate_template', 'Populate a connected design template'),
      stage('design.export_asset', 'Export the completed visual'),
      stage('approval.request', 'Ask me to approve the post'),
      stage('social.publish', 'Publish through my social account'),
    ],
  },
  {
    id: 'report',
    title: 'Weekly Business Report',
    availability: 'planned',
    timing: 'friday',
    headline: 'Prepare a recurring report',
    description: 'Collect information from selected sources, compare it, and prepare one useful summary.',
    stages: [
      stage('browser.extract_information', 'Collect the information I choose'),
      stage('content.generate_text', 'Compare it with the previous period and prepare a report'),
      stage('local.notify', 'Let me know when the report is ready'),
    ],
  },
  {
    id: 'research',
    title: 'Research Assistant',
    availability: 'ready',
    timing: 'morning',
    headline: 'Research something',
    description: 'Regularly gather important information, track changes, and organize what matters.',
    stages: [
      stage('browser.open_page', 'Open the source I choose'),
      stage('browser.extract_information', 'Gather matching information'),
      stage('local.save_results', 'Save only new updates'),
      stage('local.capture_screenshot', 'Save a visual record'),
    ],
  },
  {
    id: 'online',
    title: 'Online Task Assistant',
    availability: 'requires_setup',
    timing: 'now',
    headline: 'Complete an online task',
    description: 'Use a website to fill out, submit, upload, download, book, or update something.',
    stages: [
      stage('browser.open_page', 'Open the selected website'),
      stage('browser.submit_form', 'Complete the requested website task'),
      stage('approval.request', 'Ask before submitting or confirming'),
    ],
  },
  {
    id: 'scheduled-message',
    title: 'Scheduled Message Helper',
    availability: 'requires_setup',
    timing: 'custom',
    headline: 'Send scheduled messages',
    description: 'Prepare a recurring message and send it at the time you choose.',
    stages: [
      stage('browser.open_page', 'Open the connected messaging website'),
      stage('approval.request', 'Ask me to review the message'),
      stage('browser.send_message', 'Send the approved message'),
    ],
  },
  // The starters with modules of their own follow the built-in ideas.
  NEWS_IDEA,
  REDDIT_IDEA,
  APARTMENT_IDEA,
];

// The idea of `id`; an unknown id falls back to research.
export function ideaById(id) {
  return ideas.find((idea) => idea.id === id) ?? ideas.find((idea) => idea.id === 'research');
}

export const outcomes = [
  { id: 'find', title: 'Find or keep track of something', text: 'Find opportunities, listings, messages, changes, prices, or information.', idea: 'research' },
  { id: 'create', title: 'Create or prepare something', text: 'Prepare reports, documents, messages, images, applications, posts, or other content.', idea: 'report' },
  { id: 'communicate', title: 'Send, reply, or follow up', text: 'Communicate at the right time using your instructions.', idea: 'scheduled-message' },
  { id: 'organize', title: 'Organize or update something', text: 'Move information, update calendars, save files, or keep services coordinated.', idea: 'appointments' },
  { id: 'online', title: 'Complete an online task', text: 'Submit, book, upload, download, purchase, or update something.', idea: 'online' },
  { id: 'end-to-end', title: 'Handle something from start to finish', text: 'Take responsibility for a multi-stage process and ask for help when needed.', idea: 'marketplace' },
];

export const timingChoices = [
  { id: 'now', label: 'Now' },
  { id: 'once', label: 'Once' },
  { id: 'morning', label: 'Every day', hint: 'Daily at 9:00 AM' },
  { id: 'weekdays', label: 'Every weekday' },
  { id: 'manual', label: 'Only when I start it' },
  { id: 'custom', label: 'Choose another schedule', hint: 'minutes, hours, selected days, monthly or yearly' },
];

const approvalChoices = [
  { id: 'always', label: 'Always ask first' },
  { id: 'conditional', label: 'Ask only when something looks unusual' },
  { id: 'automatic', label: 'Go ahead automatically' },
];

const yesNo = [
  { id: 'yes', label: 'Yes' },
  { id: 'no', label: 'No' },
];

const followUpChoices = [
  { id: 'notify', label: 'Let you know' },
  { id: 'finish', label: 'Finish here' },
];

const q = (id, type, text, extra = {}) => ({ id, type, text, ...extra });
const optional = { optional: true };

// The interview of each idea, in order. `when(answers)` limits a question to the answers
// that call for it.
export const questions = {
  news: NEWS_QUESTIONS,
  reddit: REDDIT_QUESTIONS,
  apartments: APARTMENT_QUESTIONS,
  marketing: [
    q('offer', 'text', 'What are you marketing?', { placeholder: 'My neighborhood café and catering service' }),
    q('sources', 'sources', 'What should I learn from?', { placeholder: 'Your website, a product page, or another public URL' }),
    q('goal', 'text', 'What would you like the marketing to accomplish?', { placeholder: 'Bring in more weekday catering inquiries' }),
    q('audience', 'text', 'Who are you hoping to reach?', { placeholder: 'Local office managers planning team lunches' }),
    q('formats', 'chips', 'What should I prepare?', { placeholder: 'Instagram posts, newsletters, or blog articles' }),
    q('timing', 'timing', 'How often should I prepare new marketing work?'),
  ],
  marketplace: [
    q('item', 'text', 'What are you hoping to buy?', { placeholder: 'Used espresso machine' }),
    q('sources', 'sources', 'Where should I look?'),
    q('budget', 'text', 'What is your maximum price in US dollars?', { placeholder: '$1,200', inputMode: 'decimal', ...optional }),
    q('location', 'text', 'Which location should I check for?', { placeholder: 'Oakland, California', ...optional }),
    q('distance', 'text', 'How far are you willing to travel?', { placeholder: '40 miles', ...optional, when: (a) => Boolean(a.location) }),
    q('requiredTitleTerms', 'chips', 'Which words or phrases must appear in the listing title?', { placeholder: 'For example, dining table', ...optional }),
    q('preferred', 'chips', 'Are there any brands or features you prefer?', { placeholder: 'La Marzocco', ...optional }),
    q('excluded', 'chips', 'Anything I should avoid?', { placeholder: 'Parts only', ...optional }),
    q('timing', 'timing', 'How often should I check?'),
    q('nextAction', 'choice', 'When I find a good option, what should I do?', {
      choices: [
        { id: 'notify', label: 'Let you know' },
        { id: 'message', label: 'Ask the seller a question' },
        { id: 'finish', label: 'Finish here' },
      ],
    }),
    q('sellerQuestions', 'chips', 'What may I ask the seller?', { placeholder: 'Is this still available?', ...optional, when: (a) => a.nextAction === 'message' }),
  ],
  jobs: [
    q('role', 'text', 'What kind of job are you looking for?', { placeholder: 'Customer support manager' }),
    q('workMode', 'choice', 'Where should the job be located?', {
      choices: [
        { id: 'remote', label: 'Remote' },
        { id: 'hybrid', label: 'Hybrid' },
        { id: 'onsite', label: 'On-site' },
        { id: 'any', label: 'Any arrangement' },
      ],
    }),
    q('location', 'text', 'Which location should I focus on?', { placeholder: 'San Francisco Bay Area', ...optional, when: (a) => a.workMode === 'hybrid' || a.workMode === 'onsite' }),
    q('minimumPay', 'text', 'What is the minimum pay?', { placeholder: '$70,000 per year', ...optional }),
    q('sources', 'sources', 'Where should I look?', { placeholder: 'LinkedIn, Indeed, or an employer’s Lever board URL' }),
    q('keywords', 'chips', 'Are there skills or words that must appear?', { placeholder: 'Customer success', ...optional }),
    q('excluded', 'chips', 'Anything I should exclude?', { placeholder: 'Commission only', ...optional }),
    q('nextAction', 'choice', 'What should happen after Tovik finds a job?', {
      choices: [
        { id: 'save', label: 'Save new matching jobs' },
        { id: 'score', label: 'Compare them with my career profile' },
        { id: 'prepare', label: 'Prepare application documents' },
      ],
    }),
    q('materials', 'choice', 'Which documents should Tovik draft?', {
      choices: [
        { id: 'resume', label: 'Résumés' },
        { id: 'letter', label: 'Cover letters' },
        { id: 'all', label: 'Résumés and cover letters' },
      ],
      when: (a) => a.nextAction === 'prepare',
    }),
    q('forms', 'choice', 'Would you like to use Guided Apply?', {
      choices: [
        { id: 'yes', label: 'Use Guided Apply' },
        { id: 'no', label: 'Save documents only' },
      ],
      when: (a) => jobChoices(a).resume,
    }),
    q('candidateProfile', 'document', 'Which career profile should Tovik use?', { when: (a) => jobChoices(a).profile }),
    q('candidateName', 'text', 'Which name should appear on your documents?', { placeholder: 'Full name', when: (a) => a.nextAction === 'prepare' }),
    q('candidateEmail', 'text', 'Which email should Guided Apply show?', { inputMode: 'email', ...optional, when: (a) => jobChoices(a).guided }),
    q('candidatePhone', 'text', 'Which phone number should Guided Apply show?', { placeholder: '(555) 555-5555', inputMode: 'tel', ...optional, when: (a) => jobChoices(a).guided }),
    q('profileRoles', 'chips', 'Which roles should I add to this career profile?', { placeholder: 'Customer Success Manager', ...optional, when: (a) => jobChoices(a).score }),
    q('profileStrengths', 'chips', 'Which skills should I add?', { placeholder: 'Enterprise onboarding', ...optional, when: (a) => jobChoices(a).score }),
    q('profileCertifications', 'chips', 'Any certifications to add?', { placeholder: 'PMP', ...optional, when: (a) => jobChoices(a).score }),
    q('timing', 'timing', 'How often should I look?'),
  ],
  inquiries: [
    q('sources', 'sources', 'Where do customer inquiries arrive?', { placeholder: 'Business email or website inbox' }),
    q('business', 'text', 'What kind of business is this for?', { placeholder: 'A neighborhood café' }),
    q('details', 'chips', 'What details should I collect?', { placeholder: 'Event date', ...optional }),
    q('allowedQuestions', 'textarea', 'Which questions may I answer automatically?', { placeholder: 'Questions about opening hours, menu options, and minimum order size', ...optional }),
    q('handoff', 'text', 'When should I bring the conversation to you?', { placeholder: 'When the customer asks for a custom quote', ...optional }),
    q('approval', 'choice', 'Should I ask before sending a quote or final response?', { choices: approvalChoices }),
    q('timing', 'timing', 'How often should I check?'),
    q('nextAction', 'choice', 'When a customer is ready, what should I do?', { choices: followUpChoices }),
  ],
  appointments: [
    q('sources', 'sources', 'Where do appointment requests arrive?', { placeholder: 'Email, a booking website, or another service' }),
    q('calendar', 'text', 'Which calendar should I use?', { placeholder: 'Work calendar' }),
    q('availability', 'text', 'Which days and times are available?', { placeholder: 'Weekdays from 9 AM to 3 PM' }),
    q('duration', 'text', 'How long is a typical appointment?', { placeholder: '30 minutes' }),
    q('buffer', 'text', 'How much time should I leave between appointments?', { placeholder: '15 minutes', ...optional }),
    q('offerTimes', 'choice', 'May I offer times automatically?', { choices: yesNo }),
    q('approval', 'choice', 'Should I ask before confirming?', { choices: approvalChoices }),
    q('reminders', 'text', 'When should reminders be sent?', { placeholder: '24 hours before', ...optional }),
    q('timing', 'timing', 'How often should I check for requests?'),
    q('nextAction', 'choice', 'After an appointment, what should I do?', { choices: followUpChoices }),
  ],
  research: [
    q('topic', 'text', 'What should I research?', { placeholder: 'New local restaurant permits' }),
    q('titleTerms', 'chips', 'Which words or phrases should a matching title contain?', { placeholder: 'AI, machine learning, OpenAI', ...optional }),
    q('excludedTitleTerms', 'chips', 'Which words or phrases should I exclude from titles?', { placeholder: 'Sponsored', ...optional }),
    q('sources', 'sources', 'Where should I look?', { placeholder: 'Reddit, a government website, or a full URL' }),
    q('timing', 'timing', 'How often should I check?'),
    q('important', 'text', 'What should count as important?', { placeholder: 'New applications within 10 miles', ...optional }),
    q('compareEarlier', 'choice', 'Which matching links should each check save?', {
      choices: [
        { id: 'yes', label: 'New links and changed titles' },
        { id: 'no', label: 'Every matching link on each check' },
      ],
    }),
    q('output', 'choice', 'What should I prepare?', {
      choices: [
        { id: 'list', label: 'A list of new findings' },
        { id: 'summary', label: 'A short summary' },
      ],
    }),
    q('destination', 'choice', 'Where should I put the result?', {
      choices: [
        { id: 'updates', label: 'Show it in Updates' },
        { id: 'save', label: 'Save it' },
      ],
    }),
    q('nextAction', 'choice', 'After the research is ready, what should happen next?', { choices: followUpChoices }),
  ],
  social: [
    q('topic', 'text', 'What is the content for?', { placeholder: 'Daily café specials' }),
    q('sources', 'sources', 'Which social account is this for?', { placeholder: 'Instagram or another service' }),
    q('timing', 'timing', 'How often should content be prepared?'),
    q('topics', 'chips', 'Which topics should it cover?', { placeholder: 'Behind the scenes', ...optional }),
    q('brand', 'textarea', 'What brand guidance should it follow?', { placeholder: 'Describe the tone, colors, and rules to follow', ...optional }),
    q('approval', 'choice', 'Should it always wait for approval before publishing?', { choices: approvalChoices }),
    q('nextAction', 'choice', 'After a draft is ready, what should happen next?', { choices: followUpChoices }),
  ],
  report: [
    q('focus', 'text', 'What should the report focus on?', { placeholder: 'Weekly sales and busiest hours' }),
    q('sources', 'sources', 'Where should I collect the information?', { placeholder: 'A dashboard, website, or file service' }),
    q('timing', 'timing', 'When should I prepare it?'),
    q('notes', 'textarea', 'Are there any report notes or rules I should follow?', { placeholder: 'Compare with the previous week and call out changes over 10%', ...optional }),
    q('destination', 'choice', 'After the report is ready, where should it go?', {
      choices: [
        { id: 'updates', label: 'Show it in Updates' },
        { id: 'email', label: 'Email it' },
      ],
    }),
    q('nextAction', 'choice', 'Should I do anything else with the report?', { choices: followUpChoices }),
  ],
  online: [
    q('task', 'text', 'What should I complete online?', { placeholder: 'Download the monthly supplier statement' }),
    q('sources', 'sources', 'Which website should I use?', { placeholder: 'Supplier portal or a full URL' }),
    q('timing', 'timing', 'When should I do this?'),
    q('instructions', 'textarea', 'Are there detailed instructions I should follow?', { placeholder: 'Include the previous month and save the PDF with the account name', ...optional }),
    q('approval', 'choice', 'Should I ask before submitting or confirming?', { choices: approvalChoices }),
    q('nextAction', 'choice', 'After it is complete, what should happen next?', { choices: followUpChoices }),
  ],
  'scheduled-message': [
    q('recipient', 'text', 'Who should receive the message?', { placeholder: 'The café team' }),
    q('sources', 'sources', 'Which service should I use?', { placeholder: 'Slack, WhatsApp, or another website' }),
    q('message', 'textarea', 'What should the message say?', { placeholder: 'Write the full message or reusable template' }),
    q('timing', 'timing', 'When should the message go out?'),
    q('approval', 'choice', 'Should I ask before sending?', { choices: approvalChoices }),
    q('nextAction', 'choice', 'After the message is prepared, what should happen next?', { choices: followUpChoices }),
  ],
};

// The interview of an idea; ideas without their own use the research interview.
export function questionsOf(ideaId) {
  return questions[ideaId] ?? questions.research;
}

// The question whose answer decides where an idea works: its source list, or for the
// ideas that build their sources from another answer, that answer's question.
const whereQuestions = { news: 'newsEdition', reddit: 'community', apartments: 'boards' };
export function whereQuestionId(ideaId) {
  return whereQuestions[ideaId] ?? 'sources';
}

const askForApproval = { label: 'Ask for approval', capabilityId: 'approval.request', summary: 'Pause and ask for approval' };
const letYouKnow = { label: 'Let you know', capabilityId: 'local.notify', summary: 'Notify me when it is ready' };

// The follow-up actions of the chain view, per idea.
export function followUpActions(ideaId) {
  switch (ideaId) {
    case 'marketplace':
      return [
        { label: 'Let you know', capabilityId: 'local.save_results', summary: 'Show the best new options in Updates' },
        { label: 'Ask the seller a question', capabilityId: 'content.prepare_message', summary: 'Prepare a question for the seller' },
      ];
    case 'jobs':
      return [];
    case 'research':
      return [
        { label: 'Show it in Updates', capabilityId: 'local.notify', summary: 'Show the result in Updates' },
        { label: 'Save it', capabilityId: 'local.save_results', summary: 'Save the research result' },
        askForApproval,
      ];
    case 'report':
      return [
        { label: 'Show it in Updates', capabilityId: 'local.notify', summary: 'Show the report in Updates' },
        { label: 'Email it', capabilityId: 'email.send', summary: 'Email the finished report' },
        { label: 'Save it', capabilityId: 'local.save_results', summary: 'Save the finished report' },
        askForApproval,
      ];
    case 'social':
      return [
        { label: 'Put it into a design', capabilityId: 'design.populate_template', summary: 'Put the draft into a design' },
        { label: 'Prepare a caption', capabilityId: 'content.generate_text', summary: 'Prepare a caption and hashtags' },
        askForApproval,
        { label: 'Schedule it', capabilityId: 'social.publish', summary: 'Schedule the approved post' },
      ];
    default:
      return [{ label: 'Save it', capabilityId: 'local.save_results', summary: 'Save the result' }, letYouKnow, askForApproval];
  }
}

// The follow-up action that the answer `choice` (an answer to "what next", with its id and
// label) stands for: the idea's follow-up of the same label, else for "Let you know" the
// idea's way of notifying, else the general notice; null for "Finish here".
export function followUpForAnswer(ideaId, choice) {
  if (!choice || choice.id === 'finish') return null;
  const actions = followUpActions(ideaId);
  const same = actions.find((action) => action.label === choice.label);
  if (same) return same;
  if (choice.id !== 'notify') return null;
  return actions.find((action) => action.capabilityId === 'local.notify') ?? letYouKnow;
}

// The chain's question. A report whose interview has already asked where the finished
// report goes is not asked that again: it gets the general question instead.
export function chainPrompt(ideaId, answers = {}) {
  if (ideaId === 'marketplace') return 'What should I do after that?';
  if (ideaId === 'report' && !answers.destination) return 'After the report is ready, where should it go?';
  if (ideaId === 'jobs') return 'After I find one, what should happen next?';
  return 'What should happen after that?';
}
