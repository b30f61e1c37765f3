// How the program reads a money amount that a person typed as a minimum pay: a "$" with
// digits, one amount or a range of two, nothing guessed. The creator asks it of an answer
// so that one the listing checks could never compare is refused on its own question, not
// kept as a filter that filters nothing. Only whether the text reads as one amount is
// answered here; the listing checks do the reading that counts.

const periodWords = [
  ['hour', ['/hr', '/hour', 'per hour', ' hourly']],
  ['year', ['/yr', '/year', 'per year', ' a year', 'annual']],
  ['month', ['/mo', '/month', 'per month', 'monthly']],
  ['week', ['/wk', '/week', 'per week', 'weekly']],
];

// The period word within the 32 characters after an amount, before the next "$".
function periodAfter(text, from) {
  const rest = text.slice(from).split('$')[0];
  const window = [...rest].slice(0, 32).join('').replace(/[A-Z]/g, (c) => c.toLowerCase());
  return periodWords.find(([, words]) => words.some((word) => window.includes(word)))?.[0] ?? null;
}

function amountsIn(text) {
  const found = [];
  const pattern = /\$[ \t\n\f\r]*([0-9.,]*[0-9.])[kK]?|\$[ \t\n\f\r]*/g;
  for (const match of text.matchAll(pattern)) {
    if (match[1] === undefined) continue;
    const digits = match[1].replaceAll(',', '');
    if (digits === '' || digits === '.' || (digits.match(/\./g) ?? []).length > 1) continue;
    const end = match.index + match[0].length;
    found.push({ start: match.index, end, period: periodAfter(text, end) });
  }
  return found;
}

function joinsARange(between) {
  const text = between.trim().toLowerCase();
  return text === '' || text === 'to' || /[-\u2013\u2014]/.test(text);
}

// Whether `text` reads as one explicit pay amount or range (periods kept, as for pay).
export function readsAsOnePayAmount(text) {
  const amounts = amountsIn(String(text ?? ''));
  if (amounts.length === 1) return true;
  if (amounts.length !== 2) return false;
  const [first, second] = amounts;
  if (!joinsARange(String(text).slice(first.end, second.start))) return false;
  return !(first.period && second.period && first.period !== second.period);
}
