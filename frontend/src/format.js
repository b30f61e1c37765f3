// Shared wording of every view: HTML escaping, dates, the user's time zone, the greeting,
// and the labels of statuses, runs and schedules. Dates and times follow the user's locale.

const htmlEscapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// Every text that comes from a record, a creator or a website passes through here before
// it is put into markup.
export function escapeHtml(value) {
  return String(value ?? '').replace(/[&<>"']/g, (character) => htmlEscapes[character]);
}

function isEmpty(value) {
  return value === null || value === undefined || value === '';
}

// Month, day, hour and minute of a time in milliseconds; "Never" when there is none.
export function formatDate(value) {
  if (isEmpty(value)) return 'Never';
  return new Date(Number(value)).toLocaleString(undefined, {
    month: 'short',
    day: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
  });
}

const minute = 60 * 1000;
const hour = 60 * minute;
const day = 24 * hour;

// How long ago a time was: "Just now", minutes or hours ago, else its date. A time still
// to come (a scheduled reminder) reads its date, since "Just now" would be false.
export function relativeDate(value, now = Date.now()) {
  if (isEmpty(value)) return formatDate(value);
  const elapsed = now - Number(value);
  if (elapsed < -minute) return formatDate(value);
  if (elapsed < minute) return 'Just now';
  if (elapsed < hour) return `${Math.floor(elapsed / minute)}m ago`;
  if (elapsed < day) return `${Math.floor(elapsed / hour)}h ago`;
  return formatDate(value);
}

// The IANA name of the user's time zone, which schedules are stored in; "UTC" when the
// engine cannot tell.
export function userTimeZone() {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    return 'UTC';
  }
}

export function greeting(at = new Date()) {
  const hourOfDay = at.getHours();
  if (hourOfDay < 12) return 'Good morning';
  if (hourOfDay < 18) return 'Good afternoon';
  return 'Good evening';
}

const statusLabels = {
  draft: 'Draft',
  active: 'Active',
  queued: 'Waiting to start',
  running: 'Running',
  iterating: 'Processing items',
  waiting_for_child: 'Waiting for child task',
  continued_failed: 'Continued without child result',
  needs_review: 'Needs review',
  waiting: 'Waiting until later',
  paused: 'Paused',
  approval_required: 'Waiting for approval',
  needs_attention: 'Needs attention',
  failed: 'Failed',
  cancelled: 'Stopped',
  completed: 'Completed',
};

export function statusLabel(status) {
  return Object.hasOwn(statusLabels, status) ? statusLabels[status] : String(status ?? '');
}

const runStateLabels = {
  completed: 'Completed',
  failed: 'Needs attention',
  approval_required: 'Waiting for you',
  waiting: 'Waiting until later',
  paused: 'Paused',
  cancelled: 'Stopped',
  queued: 'Waiting to start',
  running: 'In progress',
};

// A run that the program's exit cut short reads as interrupted, whatever its status.
export function runStateLabel(run) {
  const summary = typeof run?.errorSummary === 'string' ? run.errorSummary : '';
  if (summary.startsWith('Tovik closed before') || summary.startsWith('Tovik closed while')) {
    return 'Interrupted';
  }
  const status = run?.status;
  return Object.hasOwn(runStateLabels, status) ? runStateLabels[status] : String(status ?? '');
}

const defaultTime = '09:00';

// "HH:MM" of a schedule as the user's locale writes a time of day.
function formatTimeOfDay(text) {
  const match = /^(\d{1,2}):(\d{2})$/.exec(typeof text === 'string' ? text : '');
  const [hours, minutes] = match ? [Number(match[1]), Number(match[2])] : [9, 0];
  return new Date(2000, 0, 1, hours, minutes).toLocaleTimeString(undefined, {
    hour: 'numeric',
    minute: '2-digit',
  });
}

export function formatTimes(times) {
  const list = Array.isArray(times) && times.length > 0 ? times : [defaultTime];
  return list.map(formatTimeOfDay).join(' and ');
}

// Weekday numbers count from Sunday (0) to Saturday (6).
export function dayName(number) {
  // 2023-01-01 was a Sunday.
  return new Date(2023, 0, 1 + number).toLocaleDateString(undefined, { weekday: 'long' });
}

function dayNames(days) {
  if (!Array.isArray(days)) return [];
  return days.filter((d) => Number.isInteger(d) && d >= 0 && d <= 6).map(dayName);
}

function longDate(text) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(typeof text === 'string' ? text : '');
  if (!match) return 'a selected date';
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return date.toLocaleDateString(undefined, { dateStyle: 'long' });
}

export function unitPhrase(amount, unit) {
  return amount === 1 ? unit.replace(/s$/, '') : unit;
}

// "Every " with the amount and the unit ("Every 3 hours"); an amount of one reads as the
// unit alone ("Every hour", "Every day"), as the creator words its daily choice.
export function everyPhrase(amount, unit) {
  return amount === 1 ? `Every ${unitPhrase(1, unit)}` : `Every ${amount} ${unit}`;
}

export const ordinals = { 1: 'First', 2: 'Second', 3: 'Third', 4: 'Fourth', 5: 'Fifth', [-1]: 'Last' };

function recurrenceRulePhrase(rule) {
  if (rule === null || typeof rule !== 'object') return 'Custom schedule';
  const times = formatTimes(rule.times);
  switch (rule.frequency) {
    case 'weekly':
      return `${dayNames(rule.weekdays).join(', ')} at ${times}`;
    case 'interval': {
      const every = Math.max(1, Number.isInteger(rule.every) ? rule.every : 1);
      const unit = ['minutes', 'hours', 'days'].includes(rule.unit) ? rule.unit : 'hours';
      const phrase = everyPhrase(every, unit);
      return unit === 'days' ? `${phrase} at ${times}` : phrase;
    }
    case 'monthly_date':
      return `Monthly on day ${rule.day} at ${times}`;
    case 'monthly_weekday': {
      const ordinal = ordinals[Number.isInteger(rule.ordinal) ? rule.ordinal : 1] ?? 'First';
      const weekday = Number.isInteger(rule.weekday) ? rule.weekday : -1;
      const which = weekday === -1 ? 'weekday' : dayName(weekday);
      return `${ordinal} ${which} each month at ${times}`;
    }
    case 'yearly':
      return `Yearly on ${rule.month}/${rule.day} at ${times}`;
    default:
      return 'Custom schedule';
  }
}

function readScheduleConfig(config) {
  if (config !== null && typeof config === 'object') return config;
  try {
    const parsed = JSON.parse(config);
    return parsed !== null && typeof parsed === 'object' ? parsed : {};
  } catch {
    return {};
  }
}

// The wording of a worker's schedule, from its `scheduleType` and its `scheduleConfig`
// (JSON text, or the parsed object).
export function scheduleLabel(scheduleType, scheduleConfig) {
  const config = readScheduleConfig(scheduleConfig);
  const time = formatTimeOfDay(config.time ?? defaultTime);
  switch (scheduleType) {
    case 'once':
      return `${longDate(config.date)} at ${time}`;
    case 'daily':
      return `Every day at ${time}`;
    case 'weekdays':
      return `Weekdays at ${time}`;
    case 'weekly': {
      const days = dayNames(config.weekdays);
      return `${days.length > 0 ? days.join(', ') : 'Selected days'} at ${time}`;
    }
    case 'interval': {
      const amount = Number.isInteger(config.amount) ? config.amount : 1;
      const unit = typeof config.unit === 'string' && config.unit !== '' ? config.unit : 'hours';
      return everyPhrase(amount, unit);
    }
    case 'hourly':
      return 'Every hour';
    case 'recurrence': {
      const rules = Array.isArray(config.rules) ? config.rules : [];
      return rules.length > 0 ? rules.map(recurrenceRulePhrase).join(' · ') : 'Custom schedule';
    }
    default:
      return 'Only when started';
  }
}
