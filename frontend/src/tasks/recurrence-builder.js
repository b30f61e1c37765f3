// The custom recurrence builder of the creator's timing question: its patterns, fields,
// summary and the preview of upcoming times.

import { dayName, escapeHtml, everyPhrase, formatTimes, ordinals } from '../format.js';

const patterns = [
  { id: 'interval', label: 'Every…' },
  { id: 'certain_days', label: 'Certain days' },
  { id: 'weekdays', label: 'Every weekday', hint: 'Monday through Friday' },
  { id: 'weekends', label: 'Every weekend', hint: 'Saturday and Sunday' },
  { id: 'monthly_date', label: 'Monthly on a date' },
  { id: 'monthly_weekday', label: 'Monthly by weekday' },
  { id: 'yearly', label: 'Yearly' },
];

function atLeastOne(value) {
  const number = Math.trunc(Number(value));
  return Number.isFinite(number) && number >= 1 ? number : 1;
}

function takesTimes(recurrence) {
  return !(recurrence.pattern === 'interval' && recurrence.unit !== 'days');
}

// The builder's summary, times in the user's locale joined by " and ".
export function customRecurrenceSummary(recurrence) {
  const times = formatTimes(recurrence.times);
  switch (recurrence.pattern) {
    case 'certain_days':
      return (recurrence.entries ?? []).map((entry) => `${dayName(Number(entry.weekday))} ${formatTimes([entry.time])}`).join(', ');
    case 'weekdays':
      return `Every weekday at ${times}`;
    case 'weekends':
      return `Every weekend at ${times}`;
    case 'monthly_date':
      return `Monthly on day ${atLeastOne(recurrence.day)} at ${times}`;
    case 'monthly_weekday': {
      const weekday = Number(recurrence.weekday);
      return `${ordinals[Number(recurrence.ordinal)] ?? 'First'} ${weekday === -1 ? 'weekday' : dayName(weekday)} each month at ${times}`;
    }
    case 'yearly':
      return `Yearly on ${atLeastOne(recurrence.month)}/${atLeastOne(recurrence.day)} at ${times}`;
    default: {
      const every = atLeastOne(recurrence.every);
      const unit = ['minutes', 'hours', 'days'].includes(recurrence.unit) ? recurrence.unit : 'hours';
      const phrase = everyPhrase(every, unit);
      return unit === 'days' ? `${phrase} at ${times}` : phrase;
    }
  }
}

// Reads one edited field of the builder into `recurrence`.
export function readRecurrenceField(recurrence, field) {
  const name = field.dataset.recurrenceField;
  const index = Number(field.dataset.index ?? 0);
  if (name === 'time') recurrence.times[index] = field.value;
  else if (name === 'entry-weekday') recurrence.entries[index].weekday = Number(field.value);
  else if (name === 'entry-time') recurrence.entries[index].time = field.value;
  else recurrence[name] = field.value;
}

function select(name, label, options, value) {
  return `<label class="field"><span>${label}</span><select class="input" data-recurrence-field="${name}">${options
    .map(([id, text]) => `<option value="${id}" ${String(id) === String(value) ? 'selected' : ''}>${escapeHtml(text)}</option>`)
    .join('')}</select></label>`;
}

function number(name, label, value, max) {
  return `<label class="field"><span>${label}</span><input class="input" type="number" min="1" max="${max}" data-recurrence-field="${name}" value="${escapeHtml(value)}"></label>`;
}

const weekdays = [0, 1, 2, 3, 4, 5, 6].map((day) => [day, dayName(day)]);

function patternFields(recurrence) {
  switch (recurrence.pattern) {
    case 'interval':
      return `${number('every', 'Every', recurrence.every, 999)}${select('unit', 'Unit', [['minutes', 'minutes'], ['hours', 'hours'], ['days', 'days']], recurrence.unit)}`;
    case 'certain_days':
      return `${recurrence.entries
        .map(
          (entry, index) =>
            `<div class="field-row"><label class="field"><span>Day</span><select class="input" data-recurrence-field="entry-weekday" data-index="${index}">${weekdays
              .map(([id, text]) => `<option value="${id}" ${id === Number(entry.weekday) ? 'selected' : ''}>${text}</option>`)
              .join('')}</select></label><label class="field"><span>Time</span><input class="input" type="time" data-recurrence-field="entry-time" data-index="${index}" value="${escapeHtml(entry.time)}"></label></div>`,
        )
        .join('')}<button type="button" class="btn btn-quiet" data-recurrence-add="entry">+ Add another day/time</button>`;
    case 'monthly_date':
      return number('day', 'Every month on day', recurrence.day, 31);
    case 'monthly_weekday':
      return `${select('ordinal', 'Which', [[1, 'First'], [2, 'Second'], [3, 'Third'], [-1, 'Last']], recurrence.ordinal)}${select('weekday', 'Day', [...weekdays, [-1, 'weekday']], recurrence.weekday)}`;
    case 'yearly':
      return `${number('month', 'Every year in month', recurrence.month, 12)}${number('day', 'on day', recurrence.day, 31)}`;
    default:
      return '';
  }
}

function timeFields(recurrence) {
  if (!takesTimes(recurrence) || recurrence.pattern === 'certain_days') return '';
  return `${recurrence.times
    .map(
      (time, index) =>
        `<label class="field"><span>At</span><input class="input" type="time" data-recurrence-field="time" data-index="${index}" value="${escapeHtml(time)}"></label>`,
    )
    .join('')}<button type="button" class="btn btn-quiet" data-recurrence-add="time">+ Add another time</button>`;
}

function previewList(preview) {
  if (!preview) return '';
  if (preview.loading) return '<p role="status">Checking upcoming times…</p>';
  if (preview.error !== undefined) return `<p class="form-error" role="alert">${escapeHtml(preview.error)}</p>`;
  return `<p class="eyebrow">If enabled now</p><ul>${preview.times
    .map((time) => `<li>${escapeHtml(new Date(Number(time)).toLocaleString(undefined, { timeZone: preview.timezone, dateStyle: 'medium', timeStyle: 'short' }))}</li>`)
    .join('')}</ul>`;
}

// The builder's markup for `recurrence`, with the preview of upcoming times.
export function recurrenceBuilder(recurrence, preview) {
  return `<fieldset class="recurrence-builder">
  <legend>Choose another schedule</legend>
  ${select('pattern', 'Repeat', patterns.map((p) => [p.id, p.hint ? `${p.label} (${p.hint})` : p.label]), recurrence.pattern)}
  ${patternFields(recurrence)}
  ${timeFields(recurrence)}
  <p class="section-note" data-recurrence-summary>${escapeHtml(customRecurrenceSummary(recurrence))}</p>
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-recurrence-preview>Preview upcoming times</button>
    <button type="button" class="btn btn-primary" data-recurrence-use>Use this schedule</button>
  </div>
  <div data-recurrence-preview-list>${previewList(preview)}</div>
</fieldset>`;
}

