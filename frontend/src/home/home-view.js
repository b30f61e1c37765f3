// Home (route `home`): what Tovik is doing, what needs the user, and what is new; for a
// person without tasks, the first workflows to start from.

import { cardWindow, restartCardWindow, watchCardWindows } from '../card-windows.js';
import { escapeHtml, greeting, relativeDate } from '../format.js';
import { icon } from '../icons.js';
import { knownTasks } from '../known-tasks.js';
import { recoveryNoticePanel } from '../recovery/recovery-notice.js';
import { registerPendingUpdates } from '../questions/pending-updates.js';
import { registerListRefresh, registerStoredRedraw } from '../runs/list-refresh.js';
import { isCurrent, redraw, registerRoute, showTaskCount, state, viewFrame } from '../shell.js';
import { starterWorkflowCards } from '../tasks/starter-workflows.js';
import { taskCard } from '../tasks/task-cards.js';
import { recoveryItemOf, recoveryWording } from '../tasks/task-status.js';
import { showAttentionFrom } from '../updates/attention.js';
import { resultTitle } from '../updates/result-entries.js';

const asList = (value) => (Array.isArray(value) ? value : []);

function metadataKind(result) {
  try {
    return JSON.parse(result.metadataJson || '{}')?.kind ?? null;
  } catch {
    return null;
  }
}

// A result needs review when it is new, not dismissed, not resolved as approved or
// superseded, and is a marketing artefact or says it is ready for review.
export function needsReview(result) {
  if (!result.isNew || result.isDismissed) return false;
  if (result.resolvedState === 'approved' || result.resolvedState === 'superseded') return false;
  return metadataKind(result) === 'marketing_artifact' || /ready for review/i.test(String(result.title ?? ''));
}

function attentionCard(kind, title, text, action) {
  return `<article class="attention-card" data-attention="${kind}">
  <span class="attention-icon">${icon('alert', { labelled: true })}</span>
  <div class="attention-words">
    <h3 class="attention-title">${escapeHtml(title)}</h3>
    ${text ? `<p class="attention-text">${escapeHtml(text)}</p>` : ''}
  </div>
  ${action}
</article>`;
}

function openTaskButton(worker, label) {
  return `<button type="button" class="btn btn-secondary" data-open-worker="${escapeHtml(worker.id)}">${escapeHtml(label)}</button>`;
}

// The questions card of a task: the question whose suggestion is ready, else the first,
// with the action that fits it.
function questionsCard(worker, questions) {
  const featured = questions.find((question) => question.suggestionReady) ?? questions[0];
  const title =
    questions.length === 1 ? `${worker.name} needs your input.` : `${worker.name} has ${questions.length} pending questions.`;
  const label = featured.suggestionReady
    ? 'Review suggestion'
    : featured.status === 'answered'
      ? 'Review saved answer'
      : 'Answer question';
  const action = `<button type="button" class="btn btn-primary" data-open-worker="${escapeHtml(worker.id)}" data-question-id="${escapeHtml(featured.id)}">${escapeHtml(label)}</button>`;
  return attentionCard('questions', title, featured.question, action);
}

// What the attention cards look up for each task, made once for all of them: the pending
// questions by task and the tasks with a result that needs review.
function attentionLookups(results, questions) {
  const asked = new Map();
  for (const question of questions) {
    const list = asked.get(question.workerId);
    if (list) list.push(question);
    else asked.set(question.workerId, [question]);
  }
  const reviewed = new Set(results.filter(needsReview).map((result) => result.workerId));
  return { asked, reviewed };
}

// One card per task that needs the user, of the first kind that applies.
function attentionCardFor(worker, overview, { asked, reviewed }) {
  const run = worker.currentRun;
  if (run?.pendingBrowserApproval) {
    const action = run.browserProfileId
      ? `<button type="button" class="btn btn-primary" data-open-browser="${escapeHtml(worker.id)}" data-active-run="${escapeHtml(run.id)}">Review website action</button>`
      : `<button type="button" class="btn btn-primary" data-review-worker-run="${escapeHtml(run.id)}" data-run-owner="${escapeHtml(worker.id)}">Review run</button>`;
    return attentionCard('approval', `${worker.name} needs approval.`, run.pendingBrowserApproval, action);
  }
  const questions = asked.get(worker.id);
  if (questions) return questionsCard(worker, questions);
  if (reviewed.has(worker.id)) {
    return attentionCard(
      'review',
      `${worker.name} has something ready for review.`,
      'Review the exact version before using it.',
      openTaskButton(worker, 'Review'),
    );
  }
  if (worker.status === 'needs_attention' || worker.status === 'failed') {
    const wording = recoveryWording(recoveryItemOf(overview, worker.id)?.message);
    return attentionCard('help', worker.name, wording.sentence, openTaskButton(worker, wording.label));
  }
  if (worker.scheduleDelay && !run) {
    return attentionCard('help', worker.name, worker.scheduleDelay.advice, openTaskButton(worker, 'Review task'));
  }
  const item = recoveryItemOf(overview, worker.id);
  if (item?.kind === 'schedule') {
    return attentionCard('help', worker.name, item.message, openTaskButton(worker, 'Review schedule'));
  }
  return '';
}

function firstWorkflows() {
  return `<section class="home-section" aria-labelledby="home-doing">
  <h2 class="section-title" id="home-doing">Choose your first workflow</h2>
  ${starterWorkflowCards()}
</section>`;
}

function counted(count, word) {
  return `${count} ${word} task${count === 1 ? '' : 's'}`;
}

// With nothing running, the tasks that are only waiting on the user (drafts not yet turned
// on, paused tasks) are named, so Home does not read as if there were none.
function waitingTasksNote(workers) {
  const drafts = workers.filter((worker) => worker.status === 'draft').length;
  const paused = workers.filter((worker) => worker.status === 'paused').length;
  const kinds = [drafts && counted(drafts, 'draft'), paused && counted(paused, 'paused')].filter(Boolean);
  if (kinds.length === 0) return '';
  const them = drafts + paused === 1 ? 'it' : 'one';
  const next = drafts > 0 ? `Open ${them} to finish setting it up and turn it on.` : `Open ${them} to turn it back on.`;
  return `<p class="section-note" data-home-waiting-tasks>You have ${kinds.join(' and ')}. ${next}</p>`;
}

function doingSection(workers, context) {
  const running = workers.filter((worker) => worker.status !== 'draft' && worker.status !== 'paused').slice(0, 2);
  const note = running.length > 0 ? '' : waitingTasksNote(workers);
  const body =
    running.length > 0
      ? `<div class="card-grid">${running.map((worker) => taskCard(worker, context)).join('')}</div>`
      : `<div class="empty-state">
    <p class="empty-title">Nothing is running yet</p>
    ${note}
    <div class="section-actions">
      <button type="button" class="btn btn-primary" data-create-worker>Give Tovik a task</button>
      ${note ? '<button type="button" class="btn btn-secondary" data-route="tasks">Open your tasks</button>' : ''}
    </div>
  </div>`;
  return `<section class="home-section" aria-labelledby="home-doing">
  <h2 class="section-title" id="home-doing">What Tovik is doing</h2>
  ${body}
</section>`;
}

// The cards are all made (each is a few look-ups) but drawn as the person scrolls to them.
function needsYouSection(workers, overview, results, questions) {
  const lookups = attentionLookups(results, questions);
  const cards = workers.map((worker) => attentionCardFor(worker, overview, lookups)).filter(Boolean);
  if (cards.length === 0) return '';
  return `<section class="home-section" aria-labelledby="home-needs">
  <h2 class="section-title" id="home-needs">Tovik needs you</h2>
  ${cardWindow('home-needs', cards, (card) => card, (drawn) => `<div class="attention-list">${drawn}</div>`)}
</section>`;
}

function recentResultRow(result) {
  const approved = result.resolvedState === 'approved' ? icon('check', { labelled: true }) : '';
  const fresh = result.isNew ? '<span class="mark-new">New</span>' : '';
  return `<li class="recent-result">
  <span class="recent-title">${escapeHtml(resultTitle(result))}</span>
  <span class="recent-meta">${escapeHtml(result.workerName ?? '')} · ${escapeHtml(relativeDate(result.createdAt))}</span>
  ${fresh}${approved}
</li>`;
}

function whatsNewSection(results) {
  const recent = results.slice(0, 4);
  const body =
    recent.length > 0
      ? `<ul class="recent-results">${recent.map(recentResultRow).join('')}</ul>`
      : '<p class="empty-title">You’re all caught up</p>';
  return `<section class="home-section" aria-labelledby="home-new">
  <h2 class="section-title" id="home-new">What’s new</h2>
  ${body}
</section>`;
}

function quickFirstRun() {
  return `<section class="home-section" aria-labelledby="home-quick">
  <h2 class="section-title" id="home-quick">Prefer a quick first run?</h2>
  <button type="button" class="btn btn-secondary" data-first-reading-list>Try the headline reading list</button>
</section>`;
}

function renderHome({ overview, results, questions = [], drafts = [], creative = [], handoffs = [] }) {
  knownTasks.overview = overview;
  const workers = Array.isArray(overview?.workers) ? overview.workers : [];
  knownTasks.workers = workers;
  showTaskCount(knownTasks.workers);
  showAttentionFrom({ questions, creative, drafts, handoffs, results, workers });
  const context = { overview };
  if (workers.length === 0) {
    return viewFrame(
      'home',
      `<header class="page-head"><div>
  <h1 class="page-title">Welcome to Tovik</h1>
  <p class="page-lede">Start with an editable example or build a Worker of your own.</p>
</div></header>
${recoveryNoticePanel()}
${firstWorkflows()}
${quickFirstRun()}`,
    );
  }
  return viewFrame(
    'home',
    `<header class="page-head"><div>
  <h1 class="page-title">${escapeHtml(greeting())}</h1>
  <p class="page-lede">Here’s what Tovik is taking care of.</p>
</div></header>
${recoveryNoticePanel()}
${doingSection(workers, context)}
${needsYouSection(workers, overview, results, questions)}
${whatsNewSection(results)}`,
  );
}

// Registers Home with the shell and with the pending-update poll. `call` (command, args)
// answers the command's value or rejects with its error.
export function registerHomeView(call) {
  // What Home shows besides the overview: the results, and the message drafts, creative
  // media and handoff reminders that count towards the Updates attention count with the
  // questions, as they do under "Needs me".
  async function readUpdates() {
    const [drafts, creative, results, handoffs] = await Promise.all([
      call('list_message_drafts', { workerId: null }),
      call('list_creative_updates'),
      call('list_worker_results', { workerId: null }),
      // Reminders only add to the count: Home stays usable without them.
      call('list_marketing_handoffs').catch(() => []),
    ]);
    return { drafts: asList(drafts), creative: asList(creative), results: asList(results), handoffs: asList(handoffs) };
  }

  async function loadHome(options, { overview }) {
    const [readOverview, updates, questions] = await Promise.all([
      overview ? Promise.resolve(overview) : call('get_tovik_overview'),
      readUpdates(),
      call('list_question_updates'),
    ]);
    return { overview: readOverview, ...updates, questions: asList(questions) };
  }

  // What Home shows now.
  let shown = null;

  registerRoute('home', {
    // A navigation draws the cards from the first page again; a redraw keeps what was drawn.
    load: (options, reads) => {
      restartCardWindow('home-needs');
      return loadHome(options, reads);
    },
    render: (data) => {
      shown = data;
      return renderHome(data);
    },
    afterRender: () => watchCardWindows(document.getElementById('page')),
  });

  // A run that needs review redraws Home from all its reads; changed scheduled starts
  // redraw it with the tasks read again.
  registerListRefresh('home', {
    runs: async (applies) => {
      const data = await loadHome({}, { overview: null });
      if (applies()) redraw(data);
    },
    scheduledStarts: async (ids, applies) => {
      const workers = await call('list_workers', { status: null });
      if (applies() && shown && Array.isArray(workers)) redraw({ ...shown, overview: { ...shown.overview, workers } });
    },
  });

  // A change another process made redraws Home when what it shows changed.
  registerStoredRedraw('home', {
    shown: () => shown,
    read: () => loadHome({}, { overview: null }),
    // The reads the shell adds beside a view's own are not part of what Home reads.
    listed: (data) => ({ ...data, reads: undefined }),
    draw: redraw,
  });

  // Changed pending questions redraw Home from a fresh overview.
  registerPendingUpdates('home', {
    shown: () => shown?.questions ?? [],
    refresh: async (questions, revision) => {
      const [overview, updates] = await Promise.all([call('get_tovik_overview'), readUpdates()]);
      if (!isCurrent(revision) || state.route !== 'home') return;
      redraw({ overview, ...updates, questions: asList(questions) });
    },
  });
}
