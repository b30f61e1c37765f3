// The settings form of each plan node type: its intro sentence and its fields (the key a
// field writes, its label, kind, bounds, default, options and when it shows). The step
// dialog draws and reads these forms (node-settings-form.js).

const field = (key, label, type, extra = {}) => ({ key, label, type, ...extra });
const choice = (key, label, def, options, extra = {}) => field(key, label, 'choice', { default: def, options, ...extra });
const several = (key, label, def, options, extra = {}) => field(key, label, 'multi', { default: def, options, ...extra });
const list = (key, label, extra = {}) => field(key, label, 'list', extra);
const text = (key, label, extra = {}) => field(key, label, 'text', extra);
const number = (key, label, min, max, def, extra = {}) => field(key, label, 'number', { min, max, default: def, ...extra });
const money = (key, label, def) => field(key, label, 'money', { min: 0, default: def, allowNoLimit: true });
const when = (key, ...values) => ({ when: values.map((value) => [key, value]) });

const deliveryOptions = [
  ['always_ask', 'Always ask me first'],
  ['approved_rules', 'Use rules I approve'],
  ['automatic', 'Send automatically'],
];
const rulesShown = (key) => when(key, 'approved_rules', 'automatic');

export const schemas = {
  search_collect: {
    intro: 'Choose the results page Tovik should open. Use a Keep matching items step to set matching rules.',
    fields: [field('sourceUrl', 'Website or page', 'url', { required: true })],
  },
  extract: {
    intro: 'Choose what Tovik should keep. Missing page elements stop the task; an empty result is accepted only when the page confirms it.',
    fields: [
      number('collectionTimeoutMs', 'Wait for results (milliseconds)', 0, 15000, 5000, { advanced: true }),
      text('readySelector', 'Page-ready element (CSS selector)', { advanced: true }),
      text('emptyStateSelector', 'No-results message (CSS selector)', { advanced: true }),
      field('captureContext', 'Collect surrounding text for each link', 'toggle', { advanced: true, default: false }),
      text('contextSelector', 'Surrounding card (CSS selector)', { advanced: true }),
      number('maxItems', 'Maximum number to keep', 1, 200, 25, { required: true }),
    ],
  },
  save_findings: { intro: 'Findings from this step appear in Updates on this device.', fields: [] },
  capture_record: { intro: 'Keep a screenshot of the visible website pane at this step.', fields: [] },
  prepare_message: {
    intro: 'Tell Tovik what the message should accomplish.',
    fields: [
      text('intent', 'What should the message ask or say?', { required: true }),
      choice('tone', 'How should it sound?', 'friendly', [['friendly', 'Friendly'], ['concise', 'Brief and direct'], ['professional', 'Professional']]),
      list('allowedTopics', 'What may Tovik ask about?'),
      number('maxDraftsPerRun', 'Most messages to prepare per run', 1, 12, 3),
    ],
  },
  wait_approval: { intro: 'Choose what must wait for your decision.', fields: [text('decision', 'What should I ask you to approve?')] },
  notify: {
    intro: 'Choose when Tovik should bring something to your attention.',
    fields: [choice('notifyWhen', 'Let me know when', 'new_results', [['new_results', 'Something new is found'], ['completed', 'This step finishes'], ['attention', 'Tovik needs help']])],
  },
  marketing_sources: {
    intro: 'Give Tovik reliable material about the product, business, or campaign.',
    fields: [
      choice('sourcePurpose', 'What should these sources establish?', 'product_and_brand', [
        ['product_and_brand', 'The product and brand'],
        ['product', 'The product'],
        ['brand', 'The brand'],
        ['campaign', 'This campaign'],
      ]),
      text('sourceNotes', 'Anything Tovik should prioritize'),
    ],
  },
  brand_brief: {
    intro: 'Define the outcome and audience. Tovik will build the brief only from approved sources.',
    fields: [
      text('goal', 'What should the marketing accomplish?', { required: true, profileKey: 'goal' }),
      text('audience', 'Who should it reach?', { required: true, profileKey: 'audience' }),
      list('voice', 'How should the brand sound?'),
    ],
  },
  marketing_strategy: {
    intro: 'Choose the priorities the content should support.',
    fields: [
      several('objectives', 'Marketing priorities', ['awareness'], [
        ['awareness', 'Build awareness'],
        ['education', 'Explain the product'],
        ['consideration', 'Help people compare'],
        ['conversion', 'Encourage action'],
        ['retention', 'Support existing customers'],
      ]),
      list('avoid', 'Anything the strategy should avoid'),
    ],
  },
  content_plan: {
    intro: 'Choose what Tovik should prepare. More formats can be added whenever you need them.',
    fields: [
      field('formats', 'Content formats', 'formats', { default: ['instagram_post'], profileKey: 'formats' }),
      number('ideasPerRun', 'Ideas to prepare each time', 1, 12, 3),
      list('themes', 'Themes to include'),
    ],
  },
  marketing_drafts: {
    intro: 'Choose how Tovik should turn the approved plan into finished drafts.',
    fields: [
      number('variants', 'Versions to prepare', 1, 6, 1),
      choice('length', 'Preferred length', 'platform_default', [['platform_default', 'Best for the format'], ['short', 'Short'], ['medium', 'Medium'], ['long', 'Long-form']]),
      choice('callToAction', 'How should the post end?', 'suggest', [
        ['suggest', 'Let Tovik choose'],
        ['none', 'No call to action'],
        ['learn_more', 'Learn more'],
        ['shop_now', 'Shop now'],
        ['sign_up', 'Sign up'],
        ['book_now', 'Book now'],
        ['contact', 'Contact us'],
        ['custom', 'Write my own'],
      ]),
      text('callToActionText', 'Your call to action', when('callToAction', 'custom')),
    ],
  },
  marketing_review: {
    intro: 'Keep control over consequential marketing actions.',
    fields: [
      several('approvalScope', 'What should always wait for approval?', ['claims', 'publishing'], [
        ['claims', 'New factual claims'],
        ['final_copy', 'Final copy'],
        ['creative', 'Images and video'],
        ['publishing', 'Publishing or sending'],
      ]),
    ],
  },
  campaign_image: {
    intro: 'Create or supply the campaign visual separately from written copy.',
    fields: [
      choice('sourceMode', 'Where should the visual start?', 'reference_preferred', [
        ['reference_preferred', 'Use a product or brand image when available'],
        ['user_supplied', 'Use an image I provide'],
        ['fresh_generation', 'Create an original image'],
      ]),
      field('visualInstructions', 'What should the image look and feel like?', 'longtext'),
      field('allowOnImageText', 'Allow words inside the image', 'toggle', { default: false }),
    ],
  },
  assemble_social_post: {
    intro: 'Join exact approved copy and media for one destination.',
    fields: [
      choice('destination', 'Which platform is this for?', 'instagram', [
        ['instagram', 'Instagram'],
        ['facebook', 'Facebook'],
        ['linkedin', 'LinkedIn'],
        ['x', 'X'],
        ['reddit', 'Reddit'],
        ['tiktok', 'TikTok'],
      ]),
    ],
  },
  schedule_social_post: {
    intro: 'Choose when an approved post may be handed to a connected account.',
    fields: [choice('approvalRequired', 'Before publishing', 'always', [['always', 'Always ask me'], ['campaign_rules', 'Use my campaign approval rules']])],
  },
  seo_research: {
    intro: 'Choose the market and approved places Tovik may use for search research.',
    fields: [text('market', 'Which market or location?'), list('topics', 'Topics to focus on')],
  },
  seo_prepare: {
    intro: 'Choose the useful SEO work Tovik should prepare for review.',
    fields: [
      several('deliverable', 'What should Tovik prepare?', ['opportunities'], [
        ['opportunities', 'Opportunity list'],
        ['content_brief', 'Content brief'],
        ['page_improvements', 'Page improvements'],
        ['metadata', 'Titles and descriptions'],
      ]),
    ],
  },
  analytics_collect: {
    intro: 'Choose which connected channels Tovik should measure.',
    fields: [
      several('channels', 'What should be measured?', ['social'], [
        ['social', 'Social performance'],
        ['website', 'Website traffic'],
        ['search', 'Search performance'],
        ['campaigns', 'Campaign outcomes'],
      ]),
    ],
  },
  analytics_report: {
    intro: 'Choose the comparison and report Tovik should prepare.',
    fields: [
      choice('comparison', 'What should the report compare?', 'previous_period', [
        ['previous_period', 'The previous period'],
        ['campaign_goal', 'The campaign goal'],
        ['no_comparison', 'Show this period only'],
      ]),
    ],
  },
  request_information: {
    intro: 'Choose the smallest useful information this step may ask for.',
    fields: [
      list('requiredFacts', 'Information this step may need', { required: true }),
      choice('safeAlternative', 'If the answer is unavailable', 'pause', [
        ['pause', 'Pause and tell me'],
        ['continue_without_it', 'Continue without it'],
        ['finish', 'Finish here'],
      ]),
    ],
  },
  send_message: {
    intro: 'Choose exactly who may receive a prepared message and when Tovik may send it.',
    fields: [
      text('account', 'Website account', { required: true }),
      text('recipient', 'Who should receive it?', { required: true }),
      choice('deliveryPolicy', 'When may Tovik send it?', 'always_ask', deliveryOptions),
      list('allowedRecipients', 'Allowed recipients', rulesShown('deliveryPolicy')),
      list('allowedMessageTypes', 'Allowed message purposes', rulesShown('deliveryPolicy')),
      choice('failureBehavior', 'If delivery cannot be confirmed', 'pause', [['pause', 'Pause and tell me'], ['retry_then_pause', 'Retry once, then pause']]),
    ],
  },
  send_email: {
    intro: 'Choose the connected inbox, recipients, and delivery policy.',
    fields: [
      text('account', 'Email account', { required: true }),
      list('recipients', 'Recipients', { required: true }),
      text('subject', 'Subject', { required: true }),
      choice('deliveryPolicy', 'When may Tovik send it?', 'always_ask', deliveryOptions),
      list('allowedMessageTypes', 'Allowed email purposes', rulesShown('deliveryPolicy')),
    ],
  },
  filter_items: {
    intro: 'Keep only items that match exact, readable rules. Tovik never interprets these as code.',
    fields: [
      field('rules', 'Items to keep', 'rules', { required: true }),
      choice('matchMode', 'When there is more than one rule', 'all', [['all', 'All rules must match'], ['any', 'Any rule may match']]),
    ],
  },
  score_items: {
    intro: 'Compare collected items with exact details you approved. This is local matching, not an AI judgment.',
    fields: [
      list('fields', 'Visible details to compare', { required: true, default: ['title', 'content'] }),
      field('criteria', 'Approved criteria', 'criteria', { required: true }),
    ],
  },
  inspect_listing_details: {
    intro: 'Check only details that are explicitly visible in each listing summary. Tovik leaves ambiguous or hidden information unverified.',
    fields: [
      choice('kind', 'What kind of listing is this?', 'marketplace', [['marketplace', 'Marketplace item'], ['job', 'Job']]),
      text('budget', 'Maximum price', when('kind', 'marketplace')),
      text('minimumPay', 'Minimum pay', when('kind', 'job')),
      text('location', 'Location to look for'),
      choice('workMode', 'Work arrangement', 'any', [['any', 'Any'], ['remote', 'Remote'], ['hybrid', 'Hybrid'], ['onsite', 'On-site']], when('kind', 'job')),
    ],
  },
  sort_items: {
    intro: 'Put the collected items into a predictable order.',
    fields: [
      text('field', 'Which detail should I sort by?', { required: true }),
      choice('direction', 'Order', 'ascending', [['ascending', 'Lowest or A–Z first'], ['descending', 'Highest or Z–A first']]),
      choice('missingValues', 'Items without this detail', 'last', [['last', 'Put them last'], ['first', 'Put them first']]),
    ],
  },
  ask_question: {
    intro:
      'The run waits for an answer. You can answer in Tovik or connect your agent when the question appears. Later steps receive one item with the question as its title and the response in its answer and text fields.',
    fields: [
      text('question', 'Question to ask', { required: true }),
      choice('answerType', 'Answer format', 'short_text', [
        ['short_text', 'Short text'],
        ['long_text', 'Long text'],
        ['number', 'Number'],
        ['yes_no', 'Yes or no'],
        ['date', 'Date'],
        ['single_choice', 'Choose one'],
        ['multiple_choice', 'Choose several'],
      ]),
      list('choices', 'Answer choices', { required: true, ...when('answerType', 'single_choice', 'multiple_choice') }),
    ],
  },
  create_items: { intro: 'Start with your own data. No website or AI provider is required.', fields: [field('items', 'Provide items', 'items', { default: [] })] },
  limit_items: { intro: 'Keep a manageable number of items for the steps that follow.', fields: [number('maximum', 'How many items should continue?', 1, 10000, 10, { required: true })] },
  deduplicate_items: {
    intro: 'Remove repeated items using stable details you choose.',
    fields: [
      list('matchBy', 'Details that identify the same item', { required: true, default: ['url'] }),
      choice('keep', 'When duplicates are found', 'first', [['first', 'Keep the first one'], ['last', 'Keep the last one']]),
    ],
  },
  edit_fields: {
    intro: 'Choose which details continue, give them clearer names, or add a fixed detail. No expressions or code.',
    fields: [
      field('fields', 'Details to organize', 'mappings', { required: true }),
      field('keepOtherFields', 'Keep details I have not listed', 'toggle', { default: true }),
      choice('missingFields', 'If a detail is missing', 'leave_blank', [['leave_blank', 'Leave it blank'], ['skip_item', 'Skip that item'], ['stop', 'Pause and tell me']]),
    ],
  },
  aggregate_items: {
    intro: 'Calculate a useful summary without formulas or code.',
    fields: [
      choice('calculation', 'What should I calculate?', 'count', [['count', 'Number of items'], ['sum', 'Total'], ['average', 'Average'], ['minimum', 'Minimum'], ['maximum', 'Maximum']]),
      text('field', 'Which numeric detail?'),
      text('groupBy', 'Group the result by'),
    ],
  },
  merge_items: {
    intro: 'Combine two item groups using an explicit shared identity.',
    fields: [
      field('firstSourceStepId', 'First item group', 'stepSource', { required: true }),
      field('secondSourceStepId', 'Second item group', 'stepSource', { required: true }),
      list('matchBy', 'Details that identify a match', { required: true, default: ['url'] }),
      choice('mergeBehavior', 'When the same item appears in both groups', 'combine', [
        ['combine', 'Combine its details'],
        ['prefer_first', 'Keep the first group'],
        ['prefer_second', 'Keep the second group'],
        ['keep_both', 'Keep both'],
      ]),
    ],
  },
  compare_items: {
    intro: 'Choose how Tovik should recognize the same item across runs.',
    fields: [
      choice('matchBy', 'How should I recognize the same item?', 'canonical_url', [['canonical_url', 'Its stable link'], ['title', 'Its title'], ['selected_fields', 'Details I choose']]),
      list('matchFields', 'Details that identify the same item', when('matchBy', 'selected_fields')),
      list('changedFields', 'Changes that matter'),
    ],
  },
  summarize_text: {
    intro: 'Choose the focus and shape of the summary.',
    fields: [
      text('focus', 'What should the summary focus on?'),
      choice('length', 'How detailed should it be?', 'medium', [['short', 'Short'], ['medium', 'Balanced'], ['detailed', 'Detailed']]),
      choice('format', 'How should it read?', 'bullets', [['bullets', 'Bullet points'], ['paragraphs', 'Paragraphs'], ['brief', 'Executive brief']]),
    ],
  },
  classify_items: {
    intro: 'Choose the categories Tovik may use.',
    fields: [
      list('categories', 'Categories', { required: true }),
      choice('unmatchedBehavior', 'If something does not fit', 'other', [['other', 'Put it in Other'], ['leave_unclassified', 'Leave it unclassified'], ['ask', 'Ask me']]),
    ],
  },
  extract_structured: {
    intro: 'Name the details Tovik should pull out. No schemas or code are required.',
    fields: [
      list('fields', 'Details to collect', { required: true }),
      choice('missingFieldBehavior', 'If a detail is missing', 'leave_blank', [['leave_blank', 'Leave it blank'], ['ask', 'Ask me'], ['skip_item', 'Skip that item']]),
    ],
  },
  generate_report: {
    intro: 'Choose what the report should cover and how it should be organized.',
    fields: [
      text('focus', 'What should the report focus on?', { required: true }),
      list('sections', 'Sections to include'),
      choice('format', 'Report style', 'readable_report', [['readable_report', 'Readable report'], ['brief', 'Short brief'], ['table', 'Structured table']]),
    ],
  },
  condition: {
    intro: 'Continue only when the collected items meet exact, readable conditions.',
    fields: [
      field('rules', 'Continue when', 'rules', { required: true }),
      choice('matchMode', 'When there is more than one condition', 'all', [['all', 'All conditions must match'], ['any', 'Any condition may match']]),
      choice('itemScope', 'Which items need to match?', 'any_item', [['any_item', 'At least one item'], ['all_items', 'Every item']]),
      choice('whenNoMatch', 'If nothing qualifies', 'finish_workstream', [['finish_workstream', 'Finish this part of the task'], ['finish_task', 'Finish the whole task']]),
    ],
  },
  repeat_items: {
    intro:
      'Run these actions in order for each incoming item. Website actions use this task’s browser; data-only groups run locally. Earlier completed actions are not repeated when you retry.',
    fields: [
      number('maximumItems', 'Most items to process in one run', 1, 100, 25, { required: true }),
      choice('onItemFailure', 'If one item cannot finish', 'pause', [['pause', 'Pause and tell me'], ['skip', 'Skip that item'], ['stop', 'Stop this run']]),
    ],
  },
  wait_until: {
    intro: 'Pause this run without changing the task’s main schedule.',
    fields: [
      choice('waitMode', 'How should the wait work?', 'duration', [['duration', 'Wait for a duration'], ['date_time', 'Wait until a date and time']]),
      number('durationMinutes', 'Minutes to wait', 1, 525600, 60, when('waitMode', 'duration')),
      field('dateTime', 'Date and time', 'datetime', { required: true, ...when('waitMode', 'date_time') }),
    ],
  },
  call_task: {
    intro: 'Ask an exact saved version of another task to help. Map its inputs explicitly and review its named outputs and permissions.',
    fields: [],
  },
  submit_form: {
    intro: 'Choose the form and the approval boundary. Tovik never stores passwords in a task.',
    fields: [
      text('formLabel', 'Which form?', { required: true }),
      list('fieldsToComplete', 'Information it may enter', { required: true }),
      choice('submissionPolicy', 'Before submitting', 'always_ask', [['always_ask', 'Always ask me first'], ['approved_rules', 'Use rules I approve']]),
    ],
  },
  create_calendar_event: {
    intro: 'Choose the calendar and the boundaries for events Tovik may create.',
    fields: [
      text('calendar', 'Calendar', { required: true }),
      text('title', 'Event title', { required: true }),
      number('duration', 'Typical length in minutes', 5, 1440, 30),
      list('guests', 'Guests'),
      choice('approvalPolicy', 'Before creating it', 'always_ask', [['always_ask', 'Always ask me'], ['approved_rules', 'Use approved scheduling rules'], ['automatic', 'Create automatically']]),
      list('allowedDays', 'Allowed days', rulesShown('approvalPolicy')),
      text('allowedHours', 'Allowed hours', rulesShown('approvalPolicy')),
    ],
  },
  update_spreadsheet: {
    intro: 'Choose where task results should be written.',
    fields: [
      text('spreadsheet', 'Spreadsheet', { required: true }),
      text('sheet', 'Sheet', { required: true }),
      list('columns', 'Columns to fill', { required: true }),
      choice('writePolicy', 'How should rows be written?', 'ask_each_time', [['append', 'Add new rows'], ['update_matching', 'Update matching rows'], ['ask_each_time', 'Ask me each time']]),
    ],
  },
  publish_social: {
    intro: 'Choose the connected accounts and the exact publication boundary.',
    fields: [
      list('accounts', 'Social accounts', { required: true }),
      choice('publicationPolicy', 'Before publishing', 'always_ask', [['always_ask', 'Always ask me'], ['approved_rules', 'Use approved campaign rules'], ['automatic', 'Publish automatically']]),
      list('allowedContent', 'Content allowed for automatic publishing', rulesShown('publicationPolicy')),
    ],
  },
  image_generation: {
    intro: 'Create a new visual, transform one you provide, or use your image exactly as it is.',
    fields: [
      field('prompt', 'What should the finished image communicate?', 'longtext'),
      field('allowOnImageText', 'Allow words inside the image', 'toggle', { default: false }),
      choice('size', 'Image shape', '1536x1024', [['1536x1024', 'Landscape'], ['1024x1024', 'Square'], ['1024x1536', 'Portrait']]),
      money('maxRequestCostUsd', 'Maximum per image', 0.15),
      money('maxDailyCostUsd', 'Maximum per 24 hours', 10),
      money('max7DayCostUsd', 'Maximum per 7 days', 50),
      money('max30DayCostUsd', 'Maximum per 30 days', 100),
    ],
  },
  video_generation: {
    intro: 'Create a new video, animate an approved image, or use your own video exactly as it is.',
    fields: [
      field('prompt', 'What should the finished video communicate?', 'longtext'),
      number('durationSeconds', 'Length in seconds', 4, 8, 4),
      choice('aspectRatio', 'Video shape', '9:16', [['9:16', 'Vertical'], ['16:9', 'Landscape']]),
      choice('resolution', 'Resolution', '720p', [['720p', '720p'], ['1080p', '1080p']]),
      money('maxRequestCostUsd', 'Maximum per video', 0.75),
      money('maxDailyCostUsd', 'Maximum per 24 hours', 10),
      money('max7DayCostUsd', 'Maximum per 7 days', 50),
      money('max30DayCostUsd', 'Maximum per 30 days', 100),
    ],
  },
};

// Filter rule operators, as stored and as read.
export const filterOperators = [
  ['contains', 'contains'],
  ['contains_phrase', 'contains the word or phrase'],
  ['not_contains_phrase', 'does not contain the word or phrase'],
  ['not_contains', 'does not contain'],
  ['equals', 'equals'],
  ['not_equals', 'does not equal'],
  ['starts_with', 'starts with'],
  ['ends_with', 'ends with'],
  ['greater_than', 'is greater than'],
  ['at_least', 'is at least'],
  ['less_than', 'is less than'],
  ['at_most', 'is at most'],
  ['exists', 'is present'],
  ['not_exists', 'is missing'],
];

export const valuelessOperators = new Set(['exists', 'not_exists']);

// The marketing formats a content plan may prepare.
export const marketingFormats = [
  ['instagram_post', 'Instagram post'],
  ['facebook_post', 'Facebook post'],
  ['linkedin_post', 'LinkedIn post'],
  ['x_post', 'X post'],
  ['x_thread', 'X thread'],
  ['reddit_post', 'Reddit post'],
  ['tiktok_text', 'TikTok caption'],
  ['short_video_script', 'Short video script'],
  ['blog_article', 'Blog article'],
  ['blog_outline', 'Blog outline'],
  ['newsletter', 'Newsletter'],
  ['email', 'Email'],
  ['seo_brief', 'SEO brief'],
  ['seo_title', 'SEO title'],
  ['seo_meta_description', 'Meta description'],
  ['campaign_ideas', 'Campaign ideas'],
];

const pageTargetKeys = new Set(['selector', 'signedOutSelector', 'signedInSelector']);

function controlKind(control) {
  switch (control) {
    case 'long_text':
    case 'textarea':
      return 'longtext';
    case 'duration':
    case 'number':
      return 'number';
    case 'toggle':
    case 'checkbox':
      return 'toggle';
    case 'choice':
    case 'select':
      return 'choice';
    case 'url':
      return 'url';
    default:
      return 'text';
  }
}

function optionLabel(value) {
  const words = String(value).replaceAll('_', ' ');
  return `${words.charAt(0).toUpperCase()}${words.slice(1)}`;
}

// The form of a custom action: its function's fields from the node catalogue.
export function customActionSchema(functionType, catalog, { inRepeat = false } = {}) {
  const action = (catalog?.actions ?? []).find((entry) => entry.functionType === functionType && entry.displayType === 'custom_action');
  const fields = (action?.fields ?? []).map((entry) => {
    const kind = pageTargetKeys.has(entry.key) ? 'text' : controlKind(entry.control);
    return field(entry.key, entry.label, kind, {
      required: entry.required === true,
      advanced: entry.advanced === true,
      placeholder: entry.placeholder ?? undefined,
      options: kind === 'choice' ? (entry.options ?? []).map((value) => [value, optionLabel(value)]) : undefined,
      pageTarget: pageTargetKeys.has(entry.key),
    });
  });
  const shown = inRepeat && functionType === 'save_result' ? fields.filter((f) => f.key !== 'content' && f.key !== 'sourceUrl') : fields;
  if (inRepeat && functionType === 'save_result') {
    for (const f of shown) if (f.key === 'title') f.label = 'Title when the item has none';
  }
  return { intro: 'Configure this typed node without code. Its function and settings remain portable.', fields: shown };
}

// The form of `step`: a custom action's function fields, an employer-board reader's title
// words, or the table above; a type missing from it has only its description.
export function schemaOf(step, catalog) {
  if (step.displayType === 'custom_action') return customActionSchema(step.configuration?.functionType, catalog);
  const known = schemas[step.displayType];
  if (!known) {
    return { intro: step.description || 'Choose the details Tovik should use for this step.', fields: [] };
  }
  if (step.displayType === 'extract' && step.configuration?.leverJobRole !== undefined) {
    return {
      intro: known.intro,
      fields: [
        text('leverJobRole', 'Words in the job title', { help: 'Check every opening on this employer board. Leave blank to include all titles.' }),
        ...known.fields.filter((f) => f.key !== 'captureContext' && f.key !== 'contextSelector'),
      ],
    };
  }
  return known;
}
