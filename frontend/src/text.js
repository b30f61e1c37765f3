// Text helpers of every view: generated copy as structured markup, one-line previews,
// display titles and the web addresses a page may show as links.

import { escapeHtml } from './format.js';

const headingLine = /^#{1,4} (.*)$/;
const listLine = /^[-*•] (.*)$/;
const boldHeadingLine = /^\*\*([^*]+)\*\*:?$/;
// "**Label:** text" or "**Label**: text".
const labelledItem = /^\*\*([^*]+?:?)\*\*(:?)\s+(.+)$/;

// Strong text in double asterisks, emphasis in single underscores that open after the
// line start, a blank or "(" and close before a blank, one of . , ! ? ) or the line end.
// Runs on text that is already escaped, so it can only add the two tags.
function inline(escaped) {
  return escaped
    .replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>')
    .replace(/(^|[\s(])_([^_]+?)_(?=[\s.,!?)]|$)/g, '$1<em>$2</em>');
}

function listItem(text) {
  const labelled = labelledItem.exec(text);
  if (labelled && (labelled[1].endsWith(':') || labelled[2] === ':')) {
    const label = `${labelled[1]}${labelled[2]}`;
    return `<li><strong class="structured-label">${escapeHtml(label)}</strong> ${inline(escapeHtml(labelled[3]))}</li>`;
  }
  return `<li>${inline(escapeHtml(text))}</li>`;
}

// Generated copy, results and reviews as paragraphs, headings and lists. Every piece of
// the text is escaped; the only markup is what this function writes.
export function renderStructuredText(text) {
  const source = String(text ?? '');
  const blocks = [];
  let paragraph = [];
  let items = [];

  const flush = () => {
    if (paragraph.length > 0) blocks.push(`<p>${inline(escapeHtml(paragraph.join(' ')))}</p>`);
    if (items.length > 0) blocks.push(`<ul>${items.join('')}</ul>`);
    paragraph = [];
    items = [];
  };

  for (const rawLine of source.replace(/\r/g, '').split('\n')) {
    const line = rawLine.trim();
    if (line === '') {
      flush();
      continue;
    }
    const heading = headingLine.exec(line) ?? boldHeadingLine.exec(line);
    if (heading) {
      flush();
      blocks.push(`<h4 class="structured-heading">${inline(escapeHtml(heading[1]))}</h4>`);
      continue;
    }
    const item = listLine.exec(line);
    if (item) {
      if (paragraph.length > 0) {
        blocks.push(`<p>${inline(escapeHtml(paragraph.join(' ')))}</p>`);
        paragraph = [];
      }
      items.push(listItem(item[1]));
      continue;
    }
    if (items.length > 0) flush();
    paragraph.push(line);
  }
  flush();

  if (blocks.length === 0) return `<p>${escapeHtml(source)}</p>`;
  return blocks.join('');
}

// The characters that would reorder or hide what a person reads of a website's text (the
// direction controls and invisible marks): a title that a page gave as "Invoice " + U+202E +
// "gpj.exe" would read "Invoice exe.jpg". The stored text keeps them; a view drops them.
const hiddenMarks = /[\u061c\u200b\u200e\u200f\u202a-\u202e\u2060\u2066-\u2069\ufeff]/g;

// How many characters of a title a view shows; a longer one ends with "…".
const titleLimit = 160;

// `text` cut to at most `limit` characters as a person counts them (a letter with its marks,
// an emoji with its joiners), the last of them "…" when it was longer.
function bounded(text, limit) {
  if (text.length <= limit) return text;
  const parts = [...new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)];
  if (parts.length <= limit) return text;
  return `${parts
    .slice(0, limit - 1)
    .map((part) => part.segment)
    .join('')
    .trimEnd()}…`;
}

// One line of plain text: markdown marks become blanks, direction controls and invisible
// marks go and white space collapses.
export function plainPreview(text) {
  return String(text ?? '')
    .replace(hiddenMarks, '')
    .replace(/[#*_>`]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

// A result's or a draft's title as a view shows it: on one line, without listing noise,
// direction controls or invisible marks, and bounded.
export function displayTitle(text, fallback = 'Update') {
  const title = String(text ?? '')
    .replace(hiddenMarks, '')
    .replace(/^\s*NEW LISTING/, '')
    .replaceAll('Opens in a new window or tab', '')
    .replace(/\s+/g, ' ')
    .trim();
  return title === '' ? fallback : bounded(title, titleLimit);
}

// The address when it is an absolute http or https address without a user name or
// password; nothing otherwise, and such a link is not shown.
export function safeWebUrl(value) {
  if (typeof value !== 'string' || value.trim() === '') return null;
  let url;
  try {
    url = new URL(value.trim());
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.username !== '' || url.password !== '') return null;
  return url.href;
}

// Letters of Cyrillic and Greek that pass for Latin ones in a host name ("аррӏе" reads as
// "apple").
const latinLookAlikes = /^[асԁеһіјӏорԛѕԝхуъьҽпгѵѡοαικνρτυχ0-9-]+$/u;

// Whether a decoded label could pass for another name: letters of Latin, Cyrillic or Greek
// mixed in one label, or a label wholly of letters that pass for Latin ones. Such a label is
// shown as its "xn--" form, which cannot.
function passesForAnother(label) {
  const scripts = ['Latin', 'Cyrillic', 'Greek'].filter((script) =>
    new RegExp(`\\p{Script=${script}}`, 'u').test(label),
  );
  if (scripts.length > 1) return true;
  return scripts.length === 1 && scripts[0] !== 'Latin' && latinLookAlikes.test(label);
}

// One label of a host name in its Unicode form: an "xn--" label is decoded from Punycode
// (the bootstring of RFC 3492); any other label, one that does not decode to letters beyond
// ASCII and one that could pass for another name, is kept.
function unicodeLabel(label) {
  const decoded = decodedLabel(label);
  // A decoding of nothing but ASCII, or one holding controls, is no name's own form.
  const noName = /^[\x00-\x7f]*$/.test(decoded) || /\p{C}/u.test(decoded);
  return decoded !== label && (noName || passesForAnother(decoded)) ? label : decoded;
}

function decodedLabel(label) {
  if (!/^xn--/i.test(label)) return label;
  const base = 36;
  const input = label.slice(4).toLowerCase();
  const delimiter = input.lastIndexOf('-');
  const output = delimiter > 0 ? [...input.slice(0, delimiter)].map((c) => c.codePointAt(0)) : [];
  let n = 128;
  let bias = 72;
  let i = 0;
  const digit = (c) => (c >= 48 && c <= 57 ? c - 22 : c >= 97 && c <= 122 ? c - 97 : base);
  const adapt = (delta, points, first) => {
    let d = first ? Math.floor(delta / 700) : delta >> 1;
    d += Math.floor(d / points);
    let k = 0;
    while (d > 455) {
      d = Math.floor(d / 35);
      k += base;
    }
    return k + Math.floor((36 * d) / (d + 38));
  };
  for (let at = delimiter > 0 ? delimiter + 1 : 0; at < input.length; ) {
    const old = i;
    let w = 1;
    for (let k = base; ; k += base) {
      if (at >= input.length) return label;
      const value = digit(input.charCodeAt(at++));
      if (value >= base) return label;
      i += value * w;
      const t = k <= bias ? 1 : k >= bias + 26 ? 26 : k - bias;
      if (value < t) break;
      w *= base - t;
    }
    bias = adapt(i - old, output.length + 1, old === 0);
    n += Math.floor(i / (output.length + 1));
    i %= output.length + 1;
    if (n > 0x10ffff) return label;
    output.splice(i, 0, n);
    i += 1;
  }
  return String.fromCodePoint(...output);
}

// A host name in its Unicode form ("bücher.de" for "xn--bcher-kva.de").
export function unicodeHost(host) {
  return String(host ?? '').split('.').map(unicodeLabel).join('.');
}

// The percent-escapes of `text` that stand for letters beyond ASCII, decoded ("b%C3%BCcher"
// reads "bücher"); an escape of an ASCII character, of a control, format or space
// character, or one that is no UTF-8, stays as written, so that the address reads as the
// same address.
function readableEscapes(text) {
  return text.replace(/(?:%[0-9A-Fa-f]{2})+/g, (run) => {
    let decoded;
    try {
      decoded = decodeURIComponent(run);
    } catch {
      return run;
    }
    let out = '';
    for (const c of decoded) {
      const code = c.codePointAt(0);
      if (code < 0x80) out += `%${code.toString(16).toUpperCase().padStart(2, '0')}`;
      else out += /[\p{C}\p{Z}]/u.test(c) ? encodeURIComponent(c) : c;
    }
    return out;
  });
}

// A web address as a person reads it: its host in Unicode ("bücher.de" rather than
// "xn--bcher-kva.de") and the letters of its path, query and fragment unescaped, the rest
// as the address has it. Text that is no address is kept.
export function readableAddress(value) {
  let url;
  try {
    url = new URL(String(value ?? ''));
  } catch {
    return String(value ?? '');
  }
  const host = unicodeHost(url.hostname);
  const at = url.href.indexOf(url.hostname, url.protocol.length);
  if (at < 0) return url.href;
  const after = at + url.hostname.length;
  return `${url.href.slice(0, at)}${host}${readableEscapes(url.href.slice(after))}`;
}
