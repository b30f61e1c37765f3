// The review texts of a task's actions before a user trusts them: the capability labels,
// the tree of actions with their exact settings, and its HTML review. Pure: records in,
// escaped HTML or text out. The tree keeps malformed content visible instead of hiding it.

import { escapeHtml } from '../format.js';
import { LOOP_ACTION_TYPES, loopBodyProducesItems, loopWebsiteReadiness } from '../plan/plan-editing.js';
import { localActions, stepSettings } from '../step-forms.js';

// The names a release review gives the action types a user may add to a task; worded for
// judging what an installed task will do ("Save findings"), so apart from the editors' labels.
const actionTypeNames = {
  call_task: 'Call a saved Worker',
  create_items: 'Provide items',
  open_page: 'Open a page',
  click: 'Click an element',
  enter_text: 'Enter text',
  extract_text: 'Collect text',
  extract_links: 'Collect links',
  wait: 'Wait',
  scroll: 'Scroll',
  check_session: 'Check sign-in',
  capture_screenshot: 'Capture a screenshot',
  save_result: 'Save findings',
  repeat_items: 'Repeat for each item',
  filter_items: 'Filter items',
  score_items: 'Compare approved details',
  inspect_listing_details: 'Check visible details',
  sort_items: 'Sort items',
  limit_items: 'Limit items',
  deduplicate_items: 'Remove duplicate items',
  edit_fields: 'Edit item fields',
  aggregate_items: 'Summarize items',
};

// The workflow preview also names the types that only a whole workflow carries (merges,
// conditions, waits and the job and message documents), which no editor offers as an action.
const previewTypeNames = {
  ...actionTypeNames,
  merge_items: 'Merge items',
  compare_items: 'Compare items',
  condition: 'Check a condition',
  wait_until: 'Wait until a condition is met',
  prepare_marketplace_messages: 'Prepare marketplace messages',
  prepare_tailored_resumes: 'Prepare tailored résumés',
  prepare_tailored_cover_letters: 'Prepare cover letters',
  queue_job_matches: 'Queue matching jobs',
  read_job_postings: 'Read job postings',
  prepare_job_applications: 'Prepare job applications',
  submit_job_applications: 'Submit job applications',
};

// The permission a review shows for an action type (permissionOf): reading websites, changing
// them only after approval, processing task data on this device. They group by what a reviewer
// must trust, not by where the step runs: a posting read is a website read, a save and a task
// call have permissions of their own, and the rest of the local actions of a browser-free run
// (localActions, from the step type table) process task data.
const readActions = new Set(['open_page', 'wait', 'scroll', 'check_session', 'extract_links', 'extract_text', 'read_job_postings']);
const approvalActions = new Set(['click', 'enter_text', 'submit_job_applications']);
const repeatableTypes = new Set(LOOP_ACTION_TYPES);
const failurePolicies = {
  pause: 'Pause for help on the failed item.',
  skip: 'Record the failed item, skip its remaining actions, and continue with the next item.',
  stop: 'Stop the run when an item fails.',
};
const {
  repeat_items_maximum_items: itemLimit,
  repeat_items_on_item_failure: itemFailure,
  repeat_items_body_steps: groupBody,
  repeat_items_output_from_step_id: groupOutput,
  allowed_website_origins: groupOrigins,
  expected_page_url: expectedPage,
  match_source_fragment: matchFragment,
} = stepSettings;
// The settings a repeated group's review shows in its own words, and the saved target's
// locators, which only a run reads.
const hiddenSettings = new Set([groupBody, itemLimit, itemFailure, groupOutput, groupOrigins, stepSettings.target_locators].map((setting) => setting.key));

const capabilityLabels = {
  'website.read': 'Read websites',
  'website.write.approved': 'Interact with websites after approval',
  'screenshot.local': 'Save website screenshots locally',
  'results.local': 'Save findings locally',
  'drafts.ai': 'Prepare drafts using configured services',
  'worker.call': 'Run included Workers',
  'data.local': 'Process task data on this device',
};

// An identifier as words: a space before each capital after a small letter, spaces for underscores.
function spelledOut(identifier) {
  return String(identifier).replace(/([a-z])([A-Z])/g, '$1 $2').replaceAll('_', ' ');
}

export function marketplacePermissionLabel(capability) {
  return capabilityLabels[capability] ?? String(capability).split('.').map(spelledOut).join(' · ');
}

function permissionOf(type) {
  if (approvalActions.has(type)) return 'Interact with websites after approval';
  if (readActions.has(type)) return 'Read websites';
  if (type === 'call_task') return 'Run the exact saved Worker with its configured inputs';
  if (type === 'save_result') return 'Save findings locally';
  if (type === 'capture_screenshot') return 'Save website screenshots locally';
  if (typeof type === 'string' && type.startsWith('prepare_')) return 'Prepare drafts using configured services';
  if (localActions.has(type)) return 'Process task data on this device';
  return 'Permission details unavailable; inspect the exact settings';
}

function settingsOf(config) {
  if (!config) return [];
  const entries = Object.entries(config).filter(([key]) => !hiddenSettings.has(key));
  const fragment = config[matchFragment.key] === true;
  return entries
    .filter(([key]) => !(fragment && key === matchFragment.key))
    .map(([key, value]) => ({
      label: fragment && key === expectedPage.key ? 'Read only this page' : spelledOut(key),
      value: typeof value === 'string' ? value : JSON.stringify(value, null, 2),
    }));
}

function inputsOf(action, siblings) {
  const incoming = Array.isArray(action?.incoming) ? action.incoming : [];
  return incoming.map((edge) => {
    const from = edge?.fromStepId;
    const index = siblings.findIndex((sibling) => sibling?.id !== undefined && sibling.id === from);
    let source;
    if (from === '$item') source = 'Current item';
    else if (index >= 0) {
      const sibling = siblings[index];
      const type = sibling.type ?? sibling.stepType;
      source = `Action ${index + 1} · ${sibling.label || actionTypeNames[type] || from}`;
    } else source = `Unknown action (${from ?? 'missing'})`;
    return `${source} · ${edge?.outputKey || 'unspecified output'} → ${edge?.inputKey || 'unspecified input'}`;
  });
}

function repeatedGroup(node, config, depth) {
  const body = Array.isArray(config?.[groupBody.key]) ? config[groupBody.key] : [];
  const maximum = config?.[itemLimit.key] ?? itemLimit.default;
  const policy = config?.[itemFailure.key] ?? itemFailure.default;
  if (!Number.isInteger(maximum) || maximum < itemLimit.min || maximum > itemLimit.max) node.warnings.push('The item limit is missing or invalid.');
  if (!failurePolicies[policy]) node.warnings.push('The item failure policy is not supported.');
  if (body.length < 1 || body.length > groupBody.sizeLimit) node.warnings.push(`A repeated group must contain 1–${groupBody.sizeLimit} actions.`);
  const outputId = config?.[groupOutput.key] ?? body.at(-1)?.id;
  const output = body.find((action) => action?.id !== undefined && action.id === outputId);
  if (!output) node.warnings.push('The returned output does not identify a repeated action.');
  let readiness;
  try {
    readiness = loopWebsiteReadiness({ ...config, [groupBody.key]: body });
  } catch {
    readiness = { state: 'invalid', message: 'The repeated group’s websites cannot be read.' };
  }
  node.group = {
    maximum,
    policy: failurePolicies[policy] ?? String(policy),
    output: output ? output.label || actionTypeNames[output.type ?? output.stepType] || output.id : 'Unknown action',
    returnsItems: output ? loopBodyProducesItems({ stepType: output.type ?? output.stepType }) : false,
    readiness,
    origins: Array.isArray(config?.[groupOrigins.key]) ? config[groupOrigins.key].map(String) : [],
  };
  if (depth >= 3) {
    node.warnings.push('Further nested content is unsupported; inspect its exact settings.');
    return;
  }
  node.children = body.map((child, index) => projectAction(child, `${node.path}.${index}`, node.active, depth + 1, body, true));
}

function projectAction(action, path, parentActive, depth, siblings, repeated) {
  const type = action?.type ?? action?.stepType ?? '';
  const config = action?.config && typeof action.config === 'object' && !Array.isArray(action.config) ? action.config : null;
  const active = parentActive && action?.enabled !== false;
  const node = {
    path,
    type,
    active,
    label: action?.label || actionTypeNames[type] || (type ? spelledOut(type) : 'Unnamed action'),
    typeName: actionTypeNames[type] ?? (type ? spelledOut(type) : 'Other action'),
    permission: permissionOf(type),
    approval: active && approvalActions.has(type),
    warnings: [],
    inputs: inputsOf(action, siblings),
    settings: settingsOf(config),
    raw: action,
    children: [],
    group: null,
  };
  if (repeated && type === 'repeat_items') node.warnings.push('Nested repeated groups are not supported.');
  else if (repeated && !repeatableTypes.has(type)) node.warnings.push('This action is not supported inside a repeated group.');
  if (type === 'repeat_items') repeatedGroup(node, config, depth);
  return node;
}

// Each task step with its title, whether it is enabled and asks first, and its actions.
export function marketplaceActionTree(steps) {
  return (Array.isArray(steps) ? steps : []).map((step, index) => {
    const enabled = step?.enabled !== false;
    const actions = Array.isArray(step?.actions) ? step.actions : [];
    return {
      title: step?.title || 'Task step',
      enabled,
      asksFirst: step?.approvalPolicy === 'ask_first',
      actions: actions.map((action, actionIndex) => projectAction(action, `${index}.${actionIndex}`, enabled, 1, actions, false)),
    };
  });
}

function groupReview(node, prefix) {
  const group = node.group;
  const returned = group.returnsItems
    ? ' Its item output is combined across successful items.'
    : ' This action does not return an item list. Its output remains in the per-item run record.';
  const origins = group.origins.length
    ? `<p class="section-note">Declared website origins: ${escapeHtml(group.origins.join(', '))}.</p>`
    : '';
  const readiness =
    group.readiness.state === 'needs_declaration' || group.readiness.state === 'invalid'
      ? `<p class="section-note">Library and sharing readiness: ${escapeHtml(group.readiness.message)} Edit Allowed websites in the repeated group’s settings, then save a new library version.</p>`
      : '';
  const children = node.children.length
    ? `<details open data-import-disclosure="${escapeHtml(`${prefix}-body-${node.path}`)}"><summary>Review ${node.children.length} actions repeated for each item</summary><ol class="review-actions">${node.children.map((child) => actionReview(child, prefix)).join('')}</ol></details>`
    : '';
  return `<section class="review-group"><p><strong>For each incoming item</strong></p>
  <p class="section-note">Maximum ${escapeHtml(group.maximum)} items, processed one at a time. A larger input stops before any repeated action runs; it is not truncated.</p>
  <p class="section-note">If an item fails: ${escapeHtml(group.policy)}</p>
  <p class="section-note">Returned output: ${escapeHtml(group.output)}.${returned}</p>
  ${origins}${readiness}
  <p class="section-note">Item values can fill settings such as <code>{{item.url}}</code>. Each click or text entry requires approval in its own run. Repeated groups cannot call other Workers or contain another repeated group.</p>
  ${children}
</section>`;
}

// An action whose label is its task step's title is not named again under that title.
function actionReview(node, prefix, stepTitle = null) {
  const state = node.raw?.enabled === false ? 'Off' : 'Enabled';
  const warnings = node.warnings.map((warning) => `<p class="form-error">${escapeHtml(warning)}</p>`).join('');
  const inputs = node.inputs.length ? `<p class="section-note">Item input: ${escapeHtml(node.inputs.join('; '))}</p>` : '';
  const settings = node.settings
    .map((setting) => `<p class="review-setting">${escapeHtml(setting.label)}: <span>${escapeHtml(setting.value)}</span></p>`)
    .join('');
  const name = node.label === stepTitle ? '' : `<p><strong>${escapeHtml(node.label)}</strong></p>`;
  return `<li class="review-action">
  ${name}
  <p class="section-note">${escapeHtml(node.typeName)} · ${state}${node.approval ? ' · Approval required before this website action' : ''}</p>
  <p class="section-note">Permission: ${escapeHtml(node.permission)}${node.active ? '' : ' (inactive)'}</p>
  ${warnings}${inputs}${settings}
  <details data-import-disclosure="${escapeHtml(`${prefix}-settings-${node.path}`)}"><summary>Exact action settings</summary><pre>${escapeHtml(JSON.stringify(node.raw ?? null, null, 2))}</pre></details>
  ${node.group ? groupReview(node, prefix) : ''}
</li>`;
}

function includedRecords(tree) {
  let count = 0;
  for (const step of tree) {
    for (const action of step.actions) {
      const items = action.type === 'create_items' ? action.raw?.config?.[stepSettings.create_items_items.key] : null;
      if (Array.isArray(items)) count += items.length;
    }
  }
  return count;
}

// The HTML review of the action tree; the prefix names each disclosure's open/closed memory.
export function marketplaceActionReview(steps, { disclosurePrefix = 'steps' } = {}) {
  const tree = marketplaceActionTree(steps);
  const repeated = tree.some((step) => step.actions.some((action) => action.type === 'repeat_items'));
  const count = `${tree.length} task step${tree.length === 1 ? '' : 's'}`;
  const records = includedRecords(tree);
  const included = records
    ? `<p class="section-note"><strong>Included data</strong> · This version includes ${records} input record${records === 1 ? '' : 's'} in its action settings. Anyone who receives the workflow can read ${records === 1 ? 'that record' : 'those records'}.</p>`
    : '';
  const body = tree
    .map(
      (step) => `<li class="review-step">
  <p><strong>${escapeHtml(step.title)}</strong> ${step.enabled ? 'Enabled' : 'Off'}${step.asksFirst ? ' · Asks for approval before this task step' : ''}</p>
  <ol class="review-actions">${step.actions.map((action) => actionReview(action, disclosurePrefix, step.title)).join('')}</ol>
</li>`,
    )
    .join('');
  return `${included}<details class="action-review"${repeated ? ' open' : ''} data-import-disclosure="${escapeHtml(`${disclosurePrefix}-all`)}">
  <summary>Review ${count}${repeated ? ' and their repeated actions' : ''}</summary>
  <ol class="review-steps">${body}</ol>
</details>`;
}

const browserFreeCapabilities = new Set(['data.local', 'results.local', 'worker.call']);

// The website permissions of a signed scope ({websites, capabilities}) in the user's words.
export function marketplaceWebsiteReview(scope) {
  if (!Array.isArray(scope?.websites)) {
    return '<p class="section-note">Website permissions are unavailable. Review a verified release before importing.</p>';
  }
  const capabilities = Array.isArray(scope.capabilities) ? scope.capabilities : [];
  if (!scope.websites.length && capabilities.length && capabilities.every((capability) => browserFreeCapabilities.has(capability))) {
    return '<p><strong>Runs without a browser.</strong> This release processes data or saves results on this device. No website access is granted.</p>';
  }
  const origins = scope.websites.length ? scope.websites.map((origin) => escapeHtml(origin)).join(', ') : 'None';
  return `<p>Approved website origins: ${origins}. Runs of this signed task allow browser actions and navigation only on these exact schemes, hosts and ports, including redirects.</p>
<p class="section-note">Editing the task does not grant access to another website. Additional websites need a separate permission review, available from Website permissions on the installed task. These permissions do not restrict every network request made by a website.</p>`;
}

const paidDraftTypes = new Set(['prepare_marketplace_messages', 'prepare_tailored_resumes', 'prepare_tailored_cover_letters']);

function usesPaidDrafts(steps) {
  return (steps ?? []).some(
    (step) => step?.enabled !== false && (step?.actions ?? []).some((action) => action?.enabled !== false && paidDraftTypes.has(action?.type ?? action?.stepType)),
  );
}

const billingNotice = '<section class="release-section billing-note"><h3 class="subsection-title">AI usage and billing</h3><p>Choose your own AI account after importing this task. When it generates a draft, your provider bills that account. Eligible API credits can cover usage. Any workflow price is separate from provider charges.</p></section>';

// The billing notice when the review, or a Worker it bundles, drafts with the user's AI account.
export function marketplaceDraftBilling(review) {
  const bundled = Array.isArray(review?.bundledWorkers) ? review.bundledWorkers : [];
  if (!usesPaidDrafts(review?.steps) && !bundled.some((worker) => usesPaidDrafts(worker?.steps))) return '';
  return billingNotice;
}

// The names of the setup a task lists, shared with the library's own views.
export const setupRequirementNames = {
  provided_items: 'Your own input records',
  website_session: 'Website sign-in',
  ai_provider: 'AI connection',
  ai_provider_for_messages: 'AI connection for messages',
  provider_connection: 'Provider connection',
  local_file: 'Your own file',
  candidate_profile: 'Candidate profile',
  calendar_account: 'Calendar account',
  email_account: 'Email account',
  message_connector: 'Messaging connection',
  social_account: 'Social account',
  social_connection: 'Social connection',
  spreadsheet: 'Spreadsheet',
  analytics_connection: 'Analytics connection',
  image_provider: 'Image provider',
  text_provider: 'Text provider',
  video_provider: 'Video provider',
};
const aiSetup = new Set(['ai_provider', 'ai_provider_for_messages']);
const documentDrafts = new Set(['prepare_tailored_resumes', 'prepare_tailored_cover_letters']);

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// A map of at most 64 action types to whole counts from 1 to 10,000.
function actionCounts(value) {
  if (!isPlainObject(value)) return null;
  const entries = Object.entries(value);
  if (entries.length > 64 || !entries.every(([, n]) => Number.isInteger(n) && n >= 1 && n <= 10_000)) return null;
  return entries;
}

function inRange(value, low, high) {
  return Number.isInteger(value) && value >= low && value <= high;
}

function countedLines(entries) {
  return entries
    .map(([type, n]) => `<li>${escapeHtml(previewTypeNames[type] ?? 'Other action')}${n > 1 ? ` × ${n}` : ''}</li>`)
    .join('');
}

// The counts a workflow preview reads, from reviewed tasks (one, or each task of a pack):
// enabled actions by type, the enabled actions of enabled repeated groups, the rest
// counted as disabled, and the setup the tasks list.
export function marketplaceWorkflowCounts(reviews, { pack = false } = {}) {
  const actions = {};
  const repeatedActions = {};
  const setup = new Set();
  let disabledActions = 0;
  let additionalSetup = false;
  let bundledWorkers = 0;
  const add = (map, action) => {
    const type = action?.type ?? action?.stepType ?? '';
    map[type] = (map[type] ?? 0) + 1;
  };
  for (const review of reviews) {
    for (const step of Array.isArray(review?.steps) ? review.steps : []) {
      for (const action of Array.isArray(step?.actions) ? step.actions : []) {
        if (step.enabled === false || action?.enabled === false) {
          disabledActions += 1;
          continue;
        }
        add(actions, action);
        const body = (action?.type ?? action?.stepType) === 'repeat_items' ? action?.config?.[groupBody.key] : null;
        for (const child of Array.isArray(body) ? body : []) if (child?.enabled !== false) add(repeatedActions, child);
      }
    }
    for (const key of Array.isArray(review?.setupRequirements) ? review.setupRequirements : []) setup.add(String(key));
    if (review?.setupNotes) additionalSetup = true;
    if (Array.isArray(review?.bundledWorkers)) bundledWorkers += review.bundledWorkers.length;
  }
  const counts = { actions, repeatedActions, disabledActions, setup: [...setup], additionalSetup, bundledWorkers };
  if (pack) counts.taskCount = reviews.length;
  const ports = reviews.length === 1 ? reviews[0]?.reusableInterface : null;
  if (ports) {
    counts.reusable = {
      inputs: Array.isArray(ports.inputs) ? ports.inputs.length : 0,
      outputs: Array.isArray(ports.outputs) ? ports.outputs.length : 0,
    };
  }
  return counts;
}

// The preview of a whole workflow from its counts ({actions, repeatedActions,
// disabledActions, setup, additionalSetup, taskCount, bundledWorkers, reusable}); a record
// that does not hold together shows nothing rather than a partial preview.
export function marketplaceWorkflowPreview(preview) {
  const actions = actionCounts(preview?.actions);
  const repeated = actionCounts(preview?.repeatedActions);
  const setup = preview?.setup;
  if (
    !actions || !repeated || !Number.isInteger(preview.disabledActions) || preview.disabledActions < 0 ||
    !Array.isArray(setup) || setup.length > 100 || !setup.every((key) => typeof key === 'string') ||
    typeof preview.additionalSetup !== 'boolean'
  ) {
    return '';
  }
  const types = new Set([...actions, ...repeated].map(([type]) => type));
  const pack = inRange(preview.taskCount, 2, 25);
  const billing = [...types].some((type) => paidDraftTypes.has(type));
  const parts = [];
  if (pack) parts.push(`<p>Includes ${preview.taskCount} individually runnable tasks under one license.</p>`);
  if (billing) parts.push(billingNotice);
  if (inRange(preview.bundledWorkers, 1, pack ? 625 : 25)) {
    const n = preview.bundledWorkers;
    parts.push(`<p>Includes ${n} reusable Worker${n === 1 ? '' : 's'}. Review each Worker before installing.</p>`);
  }
  const inputs = preview.reusable?.inputs;
  const outputs = preview.reusable?.outputs;
  if (inRange(inputs, 0, 32) && inRange(outputs, 1, 32)) {
    parts.push(`<p class="section-note">Call this task from another Worker · ${inputs} input${inputs === 1 ? '' : 's'} · ${outputs} output${outputs === 1 ? '' : 's'}</p>`);
  }
  const names = setup.filter((key) => Object.hasOwn(setupRequirementNames, key)).map((key) => setupRequirementNames[key]);
  if (preview.additionalSetup || names.length < setup.length) names.push('Additional setup instructions in the signed release');
  if (billing && !setup.some((key) => aiSetup.has(key))) names.push('AI connection');
  if ([...types].some((type) => documentDrafts.has(type)) && !setup.includes('candidate_profile')) names.push('Candidate profile');
  parts.push(`<h4 class="subsection-title">Setup for this release</h4><p>${escapeHtml(names.length ? names.join(' · ') : 'No setup requirements listed.')}</p>`);
  const total = actions.reduce((sum, [, n]) => sum + n, 0);
  const disabled = preview.disabledActions ? ` · ${preview.disabledActions} disabled` : '';
  const repeatedList = repeated.length
    ? `<p class="section-note">Actions inside repeated groups</p><ul class="plain-list">${countedLines(repeated)}</ul>`
    : '';
  parts.push(`<details class="workflow-actions"><summary>Workflow actions · ${total} enabled${disabled}</summary><ul class="plain-list">${countedLines(actions)}</ul>${repeatedList}</details>`);
  return `<section class="release-section workflow-preview">${parts.join('')}</section>`;
}

const localChangeTexts = { added: 'Added locally', edited: 'Edited locally', removed: 'Removed locally' };

function installedStepLine(step) {
  const change = localChangeTexts[step?.change] ?? 'Changed locally';
  const details = typeof step?.details === 'string' && step.details ? ` (${escapeHtml(step.details)})` : '';
  let creator = '';
  if (step?.alsoChanged) {
    creator = step.creatorDetails === 'step removed'
      ? ' · Creator removed this step'
      : ` · Creator changed ${escapeHtml(step.creatorDetails ?? '')}`;
  }
  return `<li>${escapeHtml(step?.label ?? 'Task step')} · ${change}${details}${creator}</li>`;
}

// "Your installed task": what the user changed on the installed worker since installation
// (the release review's installationReview), so that trying an update loses nothing unseen.
export function marketplaceInstallationReview(review) {
  if (!review || typeof review !== 'object') return '';
  const heading = '<h3 class="subsection-title">Your installed task</h3>';
  if (review.available === false) {
    return `<section class="release-section installation-review">${heading}<p class="section-note">Tovik could not compare your local plan. Open your installed task to inspect its settings.</p></section>`;
  }
  const steps = Array.isArray(review.steps) ? review.steps : [];
  const settings = Array.isArray(review.settings) ? review.settings.filter((text) => typeof text === 'string') : [];
  if (!steps.length && !settings.length) {
    return `<section class="release-section installation-review">${heading}<p class="section-note">Your active steps and the local settings checked here match the original installation.</p></section>`;
  }
  const group = (title, lines) => (lines.length ? `<h4 class="subsection-title">${title}</h4><ul class="plain-list">${lines.join('')}</ul>` : '');
  const both = steps.filter((step) => step?.alsoChanged).map(installedStepLine);
  const yours = steps.filter((step) => !step?.alsoChanged).map(installedStepLine);
  return `<section class="release-section installation-review">${heading}<p class="section-note">A trial starts with the creator’s setup. These changes belong to your installed task.</p>${group('Steps changed by both you and the creator', both)}${group('Your step changes', yours)}${group('Your task settings', settings.map((text) => `<li>${escapeHtml(text)}</li>`))}</section>`;
}
