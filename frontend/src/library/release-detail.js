// The release detail of the task library (`openMarketplaceRelease`): the version picker,
// the installation review of `get_marketplace_release` with its integrity digest, and
// the main action (install, try a version beside an installed task, return to it, or
// start from a starter), drawn into the library's section host. Other modules add their
// own actions (exporting a private version, releasing an updated one) through
// `registerReleaseDetailAction`.

import { errorText } from '../bridge.js';
import { ideas } from '../tasks/creator-ideas.js';
import { confirmDialog } from '../dialogs.js';
import { escapeHtml, formatDate } from '../format.js';
import { marketplaceActionReview, marketplaceInstallationReview, setupRequirementNames } from '../marketplace/marketplace-actions.js';
import { marketplaceEvidenceSummary } from '../marketplace/marketplace-evidence.js';
import { showNotice } from '../notice.js';
import { navigate } from '../shell.js';
import { renderLibraryInterface } from '../task-calls/task-callables.js';

// Actions that other modules add under the main button of a private release, in `order`:
// { id, order, mount(container, { entry, entries, review, call, refresh }) }.
const releaseDetailActions = [];

export function registerReleaseDetailAction(action) {
  if (releaseDetailActions.some((known) => known.id === action.id)) return;
  releaseDetailActions.push(action);
  releaseDetailActions.sort((a, b) => a.order - b.order);
}

// A browser session is the older name of a website sign-in. A release lists the setup its
// plan steps ask for as the steps word it: a website step asks with a sentence of its own,
// which names the website's connection (a browser for it on this computer, which asks for a
// sign-in only where the website does), and a step that prepares messages asks with sentences
// (an AI account, the way messages are generated) that name the AI connection for messages.
const setupLabels = {
  ...setupRequirementNames,
  browser_session: 'Website sign-in',
  'Connect the website before running this step.': 'Website connection',
  'Connect the website before running this node.': 'Website connection',
  'Connect a text AI account before preparing messages.': setupRequirementNames.ai_provider_for_messages,
  'Configure seller message generation before this action can prepare drafts.': setupRequirementNames.ai_provider_for_messages,
};

export function setupLabel(requirement) {
  return setupLabels[requirement] ?? String(requirement).replaceAll('_', ' ');
}

const starterIdeas = {
  'apartment-hunter': 'apartments',
  'marketing-assistant': 'marketing',
  'job-application-assistant': 'jobs',
  'marketplace-buyer': 'marketplace',
  'ai-news-scout': 'news',
  'reddit-researcher': 'reddit',
  'website-monitor': 'research',
};

function list(items, empty) {
  if (!items?.length) return `<p class="section-note">${escapeHtml(empty)}</p>`;
  return `<ul class="plain-list">${items.map((item) => `<li>${escapeHtml(item)}</li>`).join('')}</ul>`;
}

function section(title, body) {
  return `<section class="release-section"><h3 class="subsection-title">${escapeHtml(title)}</h3>${body}</section>`;
}

// What an entry asks to be connected, each named once: several sentences of its steps can
// name one thing (two steps asking for a website sign-in, two for the AI connection).
function setupNames(entry) {
  return [...new Set((entry.setupRequirements ?? []).map(setupLabel))];
}

function setupNote(entry) {
  const names = setupNames(entry);
  if (names.length) {
    return section(
      'What you’ll connect',
      `${list(names, '')}<p class="section-note">Tovik asks for these only after the task is on your device.</p>`,
    );
  }
  return section('Ready to personalize', '<p class="section-note">Tovik will ask only for the details this responsibility needs.</p>');
}

function plural(count, word) {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

// The tasks a release carries for its calls (`bundledWorkers` of a review): each with the
// steps that call it, what it may do, its setup, its inputs and outputs, and its actions.
export function renderLibraryBundle(children) {
  if (!children?.length) return '';
  const items = children.map((child) => {
    const id = String(child.id ?? '');
    const callers = (child.calls ?? []).map((step) => step.title + (step.enabled === false ? ' (turned off)' : ''));
    const reach = [...(child.scope?.abilities ?? []), ...(child.scope?.origins ?? [])];
    const setup = (child.setupRequirements ?? []).map(setupLabel);
    const ports = child.reusableInterface;
    const inputs = (ports?.inputs ?? []).map((port) => port.label ?? port.name);
    const outputs = (ports?.outputs ?? []).map((port) => port.label ?? port.name);
    const portLines = ports
      ? `<p class="section-note">Use from another Worker · ${plural(inputs.length, 'input')}, ${plural(outputs.length, 'output')}</p>
    ${inputs.length ? `<p>Inputs · ${escapeHtml(inputs.join(' · '))}</p>` : ''}${outputs.length ? `<p>Outputs · ${escapeHtml(outputs.join(' · '))}</p>` : ''}`
      : '';
    return `<li><details class="bundle-worker" data-bundle-worker="${escapeHtml(id)}">
    <summary>${escapeHtml(child.title)} · ${escapeHtml(id)}</summary>
    <p>Called by · ${escapeHtml(callers.length ? callers.join(' · ') : 'no step')}</p>
    <p class="section-note">${escapeHtml(reach.length ? reach.join(' · ') : 'Nothing beyond processing on this device.')}</p>
    ${setup.length ? `<p>Setup required · ${escapeHtml(setup.join(' · '))}</p>` : ''}
    ${portLines}
    ${marketplaceActionReview(child.steps, { disclosurePrefix: `bundle-${id}` })}
  </details></li>`;
  });
  return section(
    'Included Workers',
    `<p class="section-note">Installing this version creates a manual draft for each Worker and connects the parent to these exact instructions.</p><ul class="plain-list bundle-workers">${items.join('')}</ul>`,
  );
}

// The sections of a release's review; `entry` is the library entry it reviews (a pack's
// member passes its own summary).
export function releaseReviewSections(entry, review) {
  const parts = [];
  if (review.bundledWorkers?.length) parts.push(renderLibraryBundle(review.bundledWorkers));
  if (review.reusableInterface) parts.push(section('Reusable interface', renderLibraryInterface(review.reusableInterface, review.steps ?? [])));
  parts.push(section('What this version can do', list(review.scope?.abilities, 'Nothing beyond processing on this device.')));
  parts.push(section('Websites', list(review.scope?.websites, 'This task opens no website.')));
  if (review.setupNotes) parts.push(section('Installation notes', `<p>${escapeHtml(review.setupNotes)}</p>`));
  // A step whose one action is named as the step is named once; other actions follow its
  // title, one after another.
  const steps = (review.steps ?? []).map((step) => {
    const actions = (step.actions ?? []).map((action) => String(action.label ?? '')).filter((label) => label && label !== step.title);
    const named = actions.length ? ` <span class="release-action">${actions.map(escapeHtml).join(' · ')}</span>` : '';
    return `<li><span class="release-step-title">${escapeHtml(step.title)}</span>${step.enabled ? '' : ' <span class="badge">Off</span>'}${named}</li>`;
  });
  parts.push(section('Actions', steps.length ? `<ol class="release-steps">${steps.join('')}</ol>` : ''));
  // A signed download's evidence was supplied by its creator; a private version's is the user's own.
  const evidence = marketplaceEvidenceSummary(review.evidence, review.source?.kind === 'signed_marketplace', formatDate);
  parts.push(
    section(
      'Run evidence',
      `<p><strong>${escapeHtml(evidence.headline)}</strong></p><p class="section-note">${escapeHtml(evidence.detail)}</p><p class="section-note">This records local execution, not independent certification of the outcome.</p>`,
    ),
  );
  if (review.releaseNotes) parts.push(section('Release notes', `<p>${escapeHtml(review.releaseNotes)}</p>`));
  if (review.comparisonError) {
    parts.push(section(`Compared with version ${review.previousVersion}`, `<p class="section-note">${escapeHtml(review.comparisonError)}</p>`));
  } else if (review.previousVersion !== null && review.previousVersion !== undefined) {
    let body = list(review.changes, 'No changes to its steps or listing.');
    if (review.scopeChanges?.length) body += `<h4 class="subsection-title">Additional access or setup</h4>${list(review.scopeChanges, '')}`;
    parts.push(section(`Changes since version ${review.previousVersion}`, body));
  }
  parts.push(marketplaceInstallationReview(review.installationReview));
  parts.push(
    section('Release integrity', `<p class="section-note">SHA-256 of the exact package</p><code class="digest" data-release-digest>${escapeHtml(review.digest)}</code>`),
  );
  parts.push(signedOrigin(review.source));
  if (review.purpose && review.purpose !== entry.summary) {
    parts.push(section('Summary included in this version', `<p>${escapeHtml(review.purpose)}</p><p class="section-note">Save a revised version to change the summary shared with other people.</p>`));
  }
  return parts.join('');
}

// A signed marketplace copy keeps the licence it was accepted under and the release it
// came from, which can be reported.
function signedOrigin(source) {
  if (source?.kind !== 'signed_marketplace') return '';
  const report = source.releaseId
    ? `<div class="section-actions"><button type="button" class="btn btn-quiet" data-release-report="${escapeHtml(source.releaseId)}">Report a problem with this release</button></div>`
    : '';
  const release = source.releaseId ? `Release ${source.releaseId}${source.keyId ? ` · Signing key ${source.keyId}` : ''}` : '';
  return `<section class="release-section" data-release-origin><h3 class="subsection-title">Marketplace origin and license</h3>
  <p class="section-note">This copy retains the signature and license of the downloaded release. Creator-provided execution evidence has not been independently certified.</p>
  <pre class="release-license" data-release-license>${escapeHtml(source.license ?? '')}</pre>
  ${release ? `<p class="section-note release-signature">${escapeHtml(release)}</p>` : ''}${report}</section>`;
}

// The main action for this entry, or null: { label, run } where `run` answers the task
// to open and the notice to show.
function mainAction(entry, review, installed, call) {
  // Neither a package that needs repair nor a private copy of a downloaded task installs:
  // the copy would drop the licence and the permissions its publisher had reviewed.
  if (entry.status === 'incompatible' || entry.status === 'publisher_restricted') return null;
  if (entry.entryKind === 'starter') {
    return {
      label: 'Use as a starting point',
      async run() {
        const templateId = entry.id.slice('starter:'.length);
        const idea = Object.hasOwn(starterIdeas, templateId) ? starterIdeas[templateId] : null;
        if (!idea || !ideas.some((known) => known.id === idea)) throw new Error('This starter is not supported by the current task creator.');
        navigate('create', { libraryIdea: idea, startingPath: `marketplace.${templateId}` });
        return null;
      },
    };
  }
  const version = entry.version;
  // Until its review has loaded the button is shown, disabled, with the label it will have.
  if (!review) {
    if (installed && installed.version === version) return { label: 'Return to installed task', run: null };
    return { label: installed ? `Try version ${version} as a draft` : `Install version ${version}`, run: null };
  }
  const args = { packageId: entry.id, version, reviewedDigest: review.digest };
  if (installed && installed.version === version) {
    return { label: 'Return to installed task', run: async () => ({ id: installed.workerId }) };
  }
  if (installed && review.trialWorkerId) {
    return { label: `Open version ${version} task`, run: async () => ({ id: review.trialWorkerId }) };
  }
  if (installed) {
    return {
      label: `Try version ${version} as a draft`,
      run: async () => {
        const trial = await call('stage_marketplace_version', { ...args, workerId: installed.workerId });
        return { id: trial.worker.id };
      },
    };
  }
  return {
    label: `Install version ${version}`,
    run: async () => {
      const detail = await call('install_marketplace_task', args);
      return { id: detail.worker.id, notice: 'Added as a draft. Connect your own accounts when you are ready.' };
    },
  };
}

function versionPicker(entry, entries) {
  const versions = entries
    .filter((other) => other.id === entry.id && other.entryKind !== 'starter')
    .map((other) => other.version)
    .sort((a, b) => b - a);
  if (versions.length < 2) return `<p class="eyebrow">Version ${escapeHtml(entry.version)}</p>`;
  const options = versions
    .map(
      (version, i) =>
        `<option value="${version}"${version === entry.version ? ' selected' : ''}>Version ${version}${i === 0 ? ' · Latest' : ''}</option>`,
    )
    .join('');
  return `<label class="field"><span class="field-label">Version</span><select class="input" data-release-version>${options}</select></label>`;
}

function pageNotes(entry, installed) {
  const notes = [];
  if (entry.status === 'publisher_restricted') {
    notes.push(section('Use the publisher’s original release', '<p class="section-note">This private copy was saved from a downloaded Worker. Install the original marketplace release to keep its license and reviewed permissions.</p>'));
  }
  if (entry.status === 'incompatible') {
    notes.push(section('This package needs repair', '<p class="section-note">Its saved actions and task plan are incompatible. Create a new library copy from the original task after reviewing its setup.</p>'));
  }
  notes.push(section('No credentials travel with this task', '<p class="section-note">Website accounts, API keys, local media, Runs, and Updates are never included.</p>'));
  return notes.join('');
}

function footNote(installed) {
  return installed
    ? 'A version trial starts with the creator’s settings and manual scheduling. Your current task keeps its custom edits, accounts, schedule and history. Reopen the trial here to continue testing.'
    : 'Each installation creates a separate draft with manual scheduling. You can install an older version from the version chooser.';
}

// Draws the detail of `entry` into `host`; `installed` ({ workerId, version }) when it was
// opened from an installed task; `onClose()` returns to the list.
export function openMarketplaceRelease(host, { call, entry, entries, installed = null, onClose }) {
  let request = 0;
  const state = { entry, review: null, loading: false, error: null, actionError: null, busy: false };
  const needsReview = entry.entryKind !== 'starter' && entry.status !== 'publisher_restricted';

  function draw() {
    const { entry: shown, review } = state;
    const action = mainAction(shown, review, installed, call);
    const removable = shown.entryKind === 'private';
    let body = '';
    if (state.loading) body = '<p class="section-note" role="status">Checking this release’s actions and setup…</p>';
    else if (state.error) {
      body = `<div class="form-error" role="alert"><p>${escapeHtml(state.error)}</p><button type="button" class="btn btn-secondary" data-release-retry>Try again</button></div>`;
    } else if (review) body = releaseReviewSections(shown, review);
    const mainButton = action
      ? `<button type="button" class="btn btn-primary" data-release-main${state.busy || (needsReview && !review) ? ' disabled' : ''}>${escapeHtml(action.label)}</button>`
      : '';
    host.innerHTML = `<article class="release-detail" data-release-detail="${escapeHtml(shown.id)}" aria-labelledby="release-title">
  <button type="button" class="btn btn-link" data-release-back>← ${shown.entryKind === 'starter' ? 'Ready-made' : 'Your library'}</button>
  <header class="release-head">
    ${shown.entryKind === 'starter' ? '' : versionPicker(shown, entries)}
    <h2 class="section-title" id="release-title" tabindex="-1">${escapeHtml(shown.name)}</h2>
    <p class="section-note">${escapeHtml(shown.summary)}</p>
    <p class="release-facts">${escapeHtml(plural(Number(shown.stepCount) || 0, 'connected part'))} · ${escapeHtml(plural(setupNames(shown).length, 'setup item'))} · No private connections</p>
  </header>
  ${setupNote(shown)}${pageNotes(shown, installed)}
  <div class="release-review">${body}</div>
  <div class="section-actions">${mainButton}${removable ? '<button type="button" class="btn btn-danger" data-release-remove>Remove from library</button>' : ''}</div>
  ${state.actionError ? `<p class="form-error" role="alert" data-release-error>${escapeHtml(state.actionError)}</p>` : ''}
  <div class="release-extra" data-release-extra></div>
  <p class="section-note">${escapeHtml(footNote(installed))}</p>
</article>`;
    const extra = host.querySelector('[data-release-extra]');
    if (shown.entryKind === 'private' && review) {
      for (const extension of releaseDetailActions) {
        const container = document.createElement('div');
        container.dataset.releaseAction = extension.id;
        extra.append(container);
        extension.mount(container, { entry: shown, entries, review, call, refresh: onClose });
      }
    }
  }

  async function loadReview() {
    if (!needsReview) return;
    const mine = ++request;
    state.loading = true;
    state.error = null;
    state.review = null;
    draw();
    try {
      const args = { packageId: state.entry.id, version: state.entry.version };
      if (installed) args.installedWorkerId = installed.workerId;
      const review = await call('get_marketplace_release', args);
      if (mine !== request) return;
      state.review = review;
    } catch (failure) {
      if (mine !== request) return;
      state.error = errorText(failure);
    }
    state.loading = false;
    draw();
  }

  async function runMain(button) {
    const action = mainAction(state.entry, state.review, installed, call);
    if (!action?.run) return;
    state.busy = true;
    state.actionError = null;
    draw();
    try {
      const opened = await action.run();
      if (opened) {
        navigate('worker', { id: opened.id, tab: 'task' });
        if (opened.notice) showNotice(opened.notice);
      }
    } catch (failure) {
      state.busy = false;
      state.actionError = errorText(failure);
      draw();
      host.querySelector('[data-release-error]')?.focus?.();
    }
    void button;
  }

  async function remove(button) {
    const confirmed = await confirmDialog({
      title: `Remove “${state.entry.name}”?`,
      body: 'Existing Tasks created from it will not be changed.',
      confirmLabel: 'Remove from library',
      tone: 'danger',
      opener: button,
    });
    if (!confirmed) return;
    try {
      await call('remove_marketplace_task', { id: state.entry.id, version: state.entry.version });
      showNotice('Removed from your private library.');
      onClose();
    } catch (failure) {
      state.actionError = errorText(failure);
      draw();
    }
  }

  host.onclick = (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    if (target.closest('[data-release-back]')) onClose();
    else if (target.closest('[data-release-retry]')) loadReview();
    else if (target.closest('[data-release-main]:not(:disabled)')) runMain(target.closest('[data-release-main]'));
    else if (target.closest('[data-release-remove]')) remove(target.closest('[data-release-remove]'));
    else if (target.closest('[data-release-report]')) {
      navigate('marketplace', { view: 'reporting', releaseId: target.closest('[data-release-report]').dataset.releaseReport });
    }
  };
  host.onchange = (event) => {
    const picker = event.target instanceof Element ? event.target.closest('[data-release-version]') : null;
    if (!picker) return;
    const chosen = entries.find((other) => other.id === state.entry.id && other.version === Number(picker.value));
    if (!chosen) return;
    state.entry = chosen;
    state.actionError = null;
    loadReview();
  };
  draw();
  host.querySelector('#release-title')?.focus({ preventScroll: true });
  loadReview();
  return { reload: loadReview };
}
