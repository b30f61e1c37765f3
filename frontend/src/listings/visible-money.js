// The program's money reader, in the page: a "$" with digits, one amount or a range of
// two, nothing guessed. The creator asks it of a minimum pay so that an answer the listing
// checks could never compare is refused on its own question, not kept as a filter that
// filters nothing. It answers the record the program's reader answers for every text (one
// table of texts runs through both in the tests), so the page never takes what the
// program would not read, nor refuses what it would.

const periodWords = [
  ['hour', ['/hr', '/hour', 'per hour', ' hourly']],
  ['year', ['/yr', '/year', 'per year', ' a year', 'annual']],
  ['month', ['/mo', '/month', 'per month', 'monthly']],
  ['week', ['/wk', '/week', 'per week', 'weekly']],
];

// Only these five are skipped after a "$" (not the vertical tab, nor any other space).
const scanSpace = new Set([' ', '\t', '\n', '\f', '\r']);

const asciiLower = (text) => text.replace(/[A-Z]/g, (letter) => letter.toLowerCase());

// Unicode white space at either end, as the program trims the text between two amounts
// (U+0085 is white space there; U+FEFF, which String.prototype.trim also removes, is not).
const trimWhiteSpace = (text) => text.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, '');

// The period word within the 32 characters after an amount, before the next "$".
function periodAfter(text, from) {
  const rest = text.slice(from).split('$')[0];
  const window = asciiLower([...rest].slice(0, 32).join(''));
  return periodWords.find(([, words]) => words.some((word) => window.includes(word)))?.[0] ?? null;
}

// Digits with at most one point, commas removed first; "." alone or nothing fails.
function readAmount(run) {
  const digits = run.replaceAll(',', '');
  if (digits === '' || digits === '.' || digits.split('.').length > 2) return null;
  return Number(digits);
}

const isAmountCharacter = (c) => (c >= '0' && c <= '9') || c === ',' || c === '.';

function findAmounts(text) {
  const found = [];
  let position = 0;
  while ((position = text.indexOf('$', position)) >= 0) {
    const start = position;
    let cursor = start + 1;
    while (cursor < text.length && scanSpace.has(text[cursor])) cursor += 1;
    if (cursor >= text.length) break;
    let runEnd = cursor;
    while (runEnd < text.length && isAmountCharacter(text[runEnd])) runEnd += 1;
    // A comma after the last digit ends the clause, not the amount: "$5, $10" is two
    // amounts, not the range "$5," to "$10".
    while (runEnd > cursor && text[runEnd - 1] === ',') runEnd -= 1;
    if (runEnd === cursor) {
      position = cursor;
      continue;
    }
    let multiplier = 1;
    let end = runEnd;
    if (end < text.length && (text[end] === 'k' || text[end] === 'K')) {
      multiplier = 1000;
      end += 1;
    }
    position = end;
    const amount = readAmount(text.slice(cursor, runEnd));
    if (amount === null) continue;
    const value = amount * multiplier;
    // An amount too long to be a number ("$" and 400 nines) is no amount.
    if (!Number.isFinite(value) || value < 0) continue;
    found.push({ raw: text.slice(start, end), amount: value, start, end, period: periodAfter(text, end) });
  }
  return found;
}

function joinsARange(between) {
  const text = asciiLower(trimWhiteSpace(between));
  return text === '' || text === 'to' || /[-\u2013\u2014]/.test(text);
}

const explicitMoney = (minimum, maximum, period, raw) => ({
  status: 'explicit_visible_text',
  currency: 'USD',
  minimum,
  maximum,
  period,
  raw,
});

// The `VisibleMoney` record of `text`, as the program reads it: `periodic` 'kept' keeps
// amounts followed by a period word (pay), 'dropped' leaves them out (prices).
export function readVisibleMoney(text, periodic = 'kept') {
  const source = String(text ?? '');
  const amounts = findAmounts(source).filter((amount) => periodic === 'kept' || !amount.period);
  if (amounts.length === 0) return { status: 'not_visible_in_summary' };
  if (amounts.length === 1) {
    const [only] = amounts;
    return explicitMoney(only.amount, only.amount, only.period, only.raw);
  }
  if (amounts.length > 2) return { status: 'ambiguous_visible_text', reason: 'multiple_amounts' };
  const [first, second] = amounts;
  if (!joinsARange(source.slice(first.end, second.start))) return { status: 'ambiguous_visible_text', reason: 'multiple_amounts' };
  if (first.period && second.period && first.period !== second.period) {
    return { status: 'ambiguous_visible_text', reason: 'mixed_periods' };
  }
  return explicitMoney(
    Math.min(first.amount, second.amount),
    Math.max(first.amount, second.amount),
    first.period ?? second.period,
    source.slice(first.start, second.end),
  );
}

// Whether `text` reads as one explicit pay amount or range (periods kept, as for pay).
export function readsAsOnePayAmount(text) {
  return readVisibleMoney(text, 'kept').status === 'explicit_visible_text';
}
