// The wording and the small rules that the campaign list, builder and detail share: a
// program's display name, occurrence status wording, slot schedule wording, the task kind
// of an assignment, a new slot, and the order of an occurrence's task runs.

import { everyPhrase, userTimeZone } from '../format.js';
import { taskTemplateKind } from '../task-identity.js';

const statusWords = {
  waiting_for_approval: 'Needs your review',
  planned: 'Waiting to start',
  running: 'In progress',
  completed: 'Completed',
  failed: 'Needs attention',
  blocked: 'Blocked',
  cancelled: 'Stopped',
};

export function occurrenceStatusWording(status) {
  return statusWords[status] ?? String(status ?? '');
}

// An occurrence that the poll follows closely: it may still change within seconds.
export function occurrenceIsLive(status) {
  return status === 'planned' || status === 'running' || status === 'waiting_for_approval';
}

const placeholderNames = new Set(['ongoing campaign', 'new campaign', 'campaign']);

// The saved name, unless it is empty or a placeholder: then the shared audience up to
// " who " and " campaign", else the summary without a leading "ongoing " and trailing
// punctuation, else "Campaign".
export function campaignDisplayName(program) {
  const name = String(program?.name ?? '').trim();
  if (name !== '' && !placeholderNames.has(name.toLowerCase())) return name;
  const audience = String(program?.definition?.sharedDecisions?.audience ?? '').trim();
  if (audience !== '') {
    const cut = audience.indexOf(' who ');
    return `${cut >= 0 ? audience.slice(0, cut) : audience} campaign`;
  }
  const summary = String(program?.definition?.summary ?? '')
    .trim()
    .replace(/^ongoing /i, '')
    .replace(/[.!?;:,]+$/, '')
    .trim();
  return summary !== '' ? summary : 'Campaign';
}

// The display name of a marketing task's campaign, by the same rule as the program that
// mirrors it (whose shared audience is the task's marketing audience), so the campaign is
// called one thing on its Campaigns tab and on Tasks.
export function marketingCampaignName(campaign, profile) {
  return campaignDisplayName({ name: campaign?.name, definition: { sharedDecisions: { audience: profile?.audience } } });
}

const dayNames = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
export const dayShortNames = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

function timeWithZone(schedule) {
  const time = String(schedule?.time ?? '').trim();
  const zone = String(schedule?.timezone ?? '').trim();
  return zone ? `${time} ${zone}` : time;
}

const intervalUnits = new Set(['minutes', 'hours', 'days']);

// The wording of a slot's schedule; `state` is the slot's schedule state of the runtime,
// used for a kind this wording does not know.
export function slotScheduleWording(schedule, state = null, formatTime = (ms) => new Date(ms).toLocaleString()) {
  switch (schedule?.kind) {
    case 'manual':
      return 'Only when you start it';
    case 'weekly': {
      const days = (Array.isArray(schedule.weekdays) ? schedule.weekdays : [])
        .filter((day) => Number.isInteger(day) && day >= 0 && day <= 6)
        .map((day) => dayNames[day]);
      return `Every ${days.length > 0 ? days.join(', ') : 'week'} at ${timeWithZone(schedule)}`;
    }
    case 'weekdays':
      return `Every weekday at ${timeWithZone(schedule)}`;
    case 'daily':
      return `Every day at ${timeWithZone(schedule)}`;
    case 'hourly':
      return 'Every hour';
    case 'interval': {
      const amount = Number(schedule.amount) || 1;
      return everyPhrase(amount, intervalUnits.has(schedule.unit) ? schedule.unit : 'hours');
    }
    case 'once':
      return `${schedule.date ? String(schedule.date) : 'Once'} at ${timeWithZone(schedule)}`;
    default:
      return Number.isFinite(state?.nextRunAt) ? formatTime(state.nextRunAt) : 'Schedule not set';
  }
}

// The task kind a campaign gives a task: its template kind when that is one of the three
// kinds with decision fields of their own, else custom.
export function assignmentTaskKind(worker) {
  const kind = worker ? taskTemplateKind(worker) : 'custom';
  return kind === 'marketing' || kind === 'marketplace' || kind === 'jobs' ? kind : 'custom';
}

let lastId = 0;
export function freshId(prefix) {
  lastId += 1;
  return `${prefix}-${Date.now().toString(36)}-${lastId}`;
}

export function newAssignment(worker = null, dependsOn = []) {
  return {
    id: freshId('assignment'),
    workerId: worker?.id ?? null,
    taskKind: assignmentTaskKind(worker),
    decisions: { approvalPolicy: 'always_ask' },
    decisionVariants: [],
    customFields: [],
    dependsOn,
  };
}

// The slot at `position` (1 for the first): weekly on the weekday numbered position
// modulo 7 (the first runs on Monday) at 09:00 in the local zone, with one assignment of
// `worker` (the open task, or none).
export function newSlot(position, worker = null) {
  return {
    id: freshId('slot'),
    title: position === 1 ? 'First scheduled work' : `Alternative ${position}`,
    schedule: { kind: 'weekly', weekdays: [position % 7], time: '09:00', timezone: userTimeZone() },
    inheritDefaults: true,
    assignments: [newAssignment(worker)],
  };
}

// Each task run after the runs it depends on, depth first, otherwise in the listed order.
export function orderedTaskRuns(taskRuns) {
  const list = Array.isArray(taskRuns) ? taskRuns : [];
  const byId = new Map(list.map((run) => [run.assignmentId, run]));
  const placed = new Set();
  const ordered = [];
  const visit = (run, path) => {
    if (placed.has(run.assignmentId) || path.has(run.assignmentId)) return;
    path.add(run.assignmentId);
    for (const dependency of Array.isArray(run.dependsOn) ? run.dependsOn : []) {
      const before = byId.get(dependency);
      if (before) visit(before, path);
    }
    placed.add(run.assignmentId);
    ordered.push(run);
  };
  for (const run of list) visit(run, new Set());
  return ordered;
}

// Whether a task run made a post package: a completed marketing run with its result (the
// package its last step wrote).
export function madePostPackage(run) {
  const result = run?.result;
  return run?.status === 'completed' && run.taskKind === 'marketing' && result !== null && typeof result === 'object';
}

// The result wording of a task run: a run that made a post package reads as a ready package
// with its copy and visuals, which nothing here publishes; any other run reads as its status.
export function taskRunResultWording(run) {
  if (madePostPackage(run)) {
    const result = run.result;
    const visualList = [result.visuals, result.images, result.creatives].find(Array.isArray) ?? [];
    const visuals = visualList.length;
    return `Post package ready · Approved copy${visuals > 0 ? ` + ${visuals} visual${visuals > 1 ? 's' : ''}` : ''} · Not published`;
  }
  return occurrenceStatusWording(run?.status);
}

// The campaign task type of an assignment's task kind: the type of that id, else one that
// lists the kind, else the type open to any task.
export function campaignTypeOf(types, taskKind) {
  const list = Array.isArray(types) ? types : [];
  return (
    list.find((type) => type.id === taskKind) ??
    list.find((type) => (type.taskKinds ?? []).includes(taskKind)) ??
    list.find((type) => (type.taskKinds ?? []).includes('any')) ??
    null
  );
}
