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

// One line of plain text: markdown marks become blanks and white space collapses.
export function plainPreview(text) {
  return String(text ?? '')
    .replace(/[#*_>`]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

export function displayTitle(text, fallback = 'Update') {
  const title = String(text ?? '')
    .replace(/^\s*NEW LISTING/, '')
    .replaceAll('Opens in a new window or tab', '')
    .replace(/\s+/g, ' ')
    .trim();
  return title === '' ? fallback : title;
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

// One label of a host name in its Unicode form: an "xn--" label is decoded from Punycode
// (the bootstring of RFC 3492); any other label, or one that does not decode, is kept.
function unicodeLabel(label) {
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
