// What a task card and the task page say about a task's state, the plain wording of a
// failed task's recovery message, and the decorative icon of a task.

import { formatDate, scheduleLabel } from '../format.js';
import { taskTemplateIcon } from '../task-identity.js';

const recoveryWordings = [
  {
    test: (m) => m.includes('collection could not be verified'),
    sentence: 'Tovik could not confirm the results. Check whether the page loaded or needs sign-in, then retry.',
    label: 'Review collection',
  },
  {
    test: (m) => m.includes('could not find') || m.includes('selector') || /element.*not found/s.test(m),
    sentence: 'Tovik could not find the selected page element. Review the page or choose the target again.',
    label: 'Review stopped step',
  },
  {
    test: (m) => m.includes('automation bridge') || m.includes('did not report a result'),
    sentence: 'The website stopped responding. Reopen it and review the stopped step.',
    label: 'Review stopped step',
  },
  {
    test: (m) => m.includes('tovik closed'),
    sentence: 'Tovik closed before this run finished. Review it before continuing.',
    label: 'Review interrupted run',
  },
  {
    test: (m) => /sign[\s-]?in|signed[\s-]?out|log[\s-]?in/.test(m),
    sentence: 'Sign in to the website so Tovik can continue.',
    label: 'Reconnect account',
  },
  {
    test: (m) => m.includes('budget') || /(spend|cost).*limit/s.test(m),
    sentence: 'This step reached a spending limit. Review its limit before continuing.',
    label: 'Review spending limit',
  },
  {
    // Only a failure about an approval or about work prepared for the person is "prepared
    // work". Most step failures end with advice such as "Review the page…" or "Review the
    // input…"; matching the bare word would call a refused address or a missing title
    // prepared work to review. Likewise "approved" naming what a step reads ("an approved
    // marketing source", "approved career experience") is no approval waiting.
    test: (m) => approval.test(m) || preparedWork.test(m),
    sentence: 'Review the prepared work before this task continues.',
    label: 'Review request',
  },
];

const preparedWork = /prepared|ready for review|waits? for (your )?review|changes were requested/;
const approval = /\bapprov(?:e|es|al|als|ing)\b|\b(?:not|was|were|is|be|been) approved\b/;

// The fixed sentence and button label that stand for a failed task's recovery message. A
// message that asks the person to review something else keeps its own sentence, which
// names what to review.
export function recoveryWording(message) {
  const text = String(message ?? '').trim();
  const lowered = text.toLowerCase();
  // A website that asks for the browser's own user name and password cannot be signed in
  // to for Tovik: the step says that Tovik enters no password, and the card says what the
  // step says rather than asking the person to sign in.
  if (lowered.includes('enters no password')) return { sentence: text, label: 'Review stopped step' };
  const match = recoveryWordings.find((wording) => wording.test(lowered));
  if (match) return { sentence: match.sentence, label: match.label };
  if (lowered.includes('review')) return { sentence: text, label: 'Review stopped step' };
  return { sentence: 'Open the stopped step to see what needs attention.', label: 'Review stopped step' };
}

// The recovery entries of an overview by task, made once per overview: a large store lists
// tens of thousands, and every failed task's card looks its own up.
const recoveryIndexes = new WeakMap();

// The first recovery entry of task `workerId` in `overview`, or null.
export function recoveryItemOf(overview, workerId) {
  const recovery = overview?.recovery;
  if (!Array.isArray(recovery)) return null;
  let index = recoveryIndexes.get(recovery);
  if (!index) {
    index = new Map();
    for (const item of recovery) {
      if (item && !index.has(item.workerId)) index.set(item.workerId, item);
    }
    recoveryIndexes.set(recovery, index);
  }
  return index.get(workerId) ?? null;
}

// The retry time of a delayed scheduled start.
export function retryTimeText(retryAt, now = Date.now()) {
  return Number(retryAt) > now ? `Next attempt ${formatDate(retryAt)}` : 'Waiting for the next scheduler check.';
}

function isStepTest(run) {
  return typeof run?.executionMode === 'string' && run.executionMode.includes('test');
}

// The setup issue of a task: the open task's first readiness issue, or for other tasks
// the overview's website-permission issue.
export function setupIssueOf(worker, { overview, detail } = {}) {
  if (detail && detail.worker?.id === worker.id) {
    const issue = detail.readiness?.issues?.[0];
    return issue ? (typeof issue === 'string' ? issue : (issue.message ?? String(issue))) : null;
  }
  const item = (overview?.websitePermissionIssues ?? []).find((entry) => entry.workerId === worker.id);
  return item?.message ?? null;
}

// The state of a task as its card ("copy") and its page ("short") word it: the first
// rule that applies.
export function taskState(worker, context = {}, now = Date.now()) {
  const run = worker.currentRun ?? null;
  const delay = worker.scheduleDelay ?? null;
  if (run?.pendingBrowserApproval) return { copy: 'Waiting for your approval.', short: 'Waiting for your approval' };
  // A run that goes on without the person still reads as under way on the task page: its
  // header never says "On and ready" above a run that waits for a called task or a time.
  // The store marks a run waiting for its call only while the run goes on, so a parent
  // paused by its call reads as paused below.
  if (run?.waitingForCall) return { copy: 'Waiting for the called Worker.', short: 'Waiting for the called Worker' };
  if (run?.status === 'waiting') {
    return {
      copy: run.resumeAt ? `Continues ${formatDate(run.resumeAt)}.` : 'Waiting until later.',
      short: 'Waiting until later',
    };
  }
  if (run?.status === 'approval_required') return { copy: 'Waiting for your approval.', short: 'Waiting for your approval' };
  if (run?.status === 'paused') return { copy: 'This run is paused. Open it to continue.', short: 'Run paused' };
  if (run && isStepTest(run) && run.status === 'running') {
    return { copy: 'Testing a step in the browser.', short: 'Testing a step' };
  }
  if (worker.status === 'running' || run?.status === 'running') return { copy: 'Working on it now.', short: 'Working now' };
  if (worker.status === 'needs_attention' || worker.status === 'failed') {
    const item = recoveryItemOf(context.overview, worker.id);
    return { copy: recoveryWording(item?.message).sentence, short: 'Needs your help' };
  }
  if (delay && !run) {
    return { copy: `Scheduled start delayed. ${retryTimeText(delay.retryAt, now)}`, short: 'Scheduled start delayed' };
  }
  if (setupIssueOf(worker, context)) return { copy: 'Review task setup before the next run.', short: 'Setup needs review' };
  if (worker.status === 'paused') return { copy: 'Paused for now.', short: 'Paused' };
  if (worker.status === 'draft') return { copy: 'Ready when you are.', short: 'Ready when you are' };
  if (worker.scheduleType === 'once' && !worker.nextRunAt) {
    return { copy: 'No upcoming run. You can still run this task manually.', short: 'No upcoming run' };
  }
  if (worker.scheduleType === 'manual') return { copy: 'Ready whenever you need it.', short: 'On and ready' };
  return { copy: `${scheduleLabel(worker.scheduleType, worker.scheduleConfig)}.`, short: 'On and ready' };
}

const customIcons = [
  [/marketing|campaign/, 'megaphone'],
  [/apartment|home|rent/, 'home'],
  [/marketplace|buyer|shop/, 'cart'],
  [/reddit|research|scout/, 'search'],
  [/message|email|client/, 'message'],
  [/appointment|calendar|schedule/, 'calendar'],
  [/job|application/, 'briefcase'],
  [/news/, 'news'],
];

// The icon of a task: its starter's, else one chosen from words in its name and purpose.
export function taskIcon(worker) {
  const starter = taskTemplateIcon(worker);
  if (starter) return starter;
  const words = `${worker.name ?? ''} ${worker.purpose ?? ''}`.toLowerCase();
  return customIcons.find(([pattern]) => pattern.test(words))?.[1] ?? 'sparkline';
}
