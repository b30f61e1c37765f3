// What one action of a run recorded, as the run-step dialog shows it (first rule that
// applies): a task call's receipt; a media record, a text or a list; a save receipt; a
// repeated group's items; items with their counts and where their input came from; else
// a heading with the plain facts of the record. Every recorded value is redacted first.

import { escapeHtml, formatDate } from '../format.js';
import { isHiddenKey, keyLabel, redacted } from './recorded-values.js';
import { saveReceiptSummary } from './save-receipt.js';
import { isWholeCount } from './step-records.js';
import { calculationLines } from '../updates/result-detail.js';

const shownItems = 5;
const shownFacts = 5;
const leftOutFact = /(id$|request|token|provider|model|path|reference)/i;
const webAddress = /^[a-z][a-z0-9+.-]*:\/\//i;
const textKeys = ['content', 'text', 'body', 'reviewBody', 'caption', 'messageBody', 'draft', 'copy', 'summaryText', 'renderedText'];

export function technical(value) {
  return `<pre class="technical-record">${escapeHtml(JSON.stringify(redacted(value), null, 2))}</pre>`;
}

function record(summary, value) {
  return `<details class="run-output-record"><summary>${escapeHtml(summary)}</summary>${technical(value)}</details>`;
}

function itemTitle(item) {
  if (item && typeof item === 'object') return item.title ?? item.name ?? item.label ?? 'Collected item';
  return String(item);
}

function itemLine(item) {
  // A calculation's result reads as its result lines, as its saved finding does.
  const calculation = item && typeof item === 'object' ? calculationLines({ content: item.content }, item) : null;
  if (calculation) {
    const [head, ...rest] = calculation;
    return `<li><strong>${escapeHtml(head)}</strong>${rest.map((line) => ` <span class="section-note">${escapeHtml(line)}</span>`).join('')}</li>`;
  }
  const extra = item && typeof item === 'object' ? (item.url ?? item.address ?? item.content ?? item.description ?? '') : '';
  return `<li><strong>${escapeHtml(itemTitle(item))}</strong>${extra ? ` <span class="section-note">${escapeHtml(extra)}</span>` : ''}</li>`;
}

export function itemList(items) {
  if (items.length === 0) {
    return '<p><strong>No matching items</strong></p><p class="section-note">The check completed successfully and did not create an Update.</p>';
  }
  const head = `<p><strong>${items.length} matching item${items.length === 1 ? '' : 's'}</strong></p>`;
  const first = `<ul class="run-output-items">${items.slice(0, shownItems).map(itemLine).join('')}</ul>`;
  const rest =
    items.length > shownItems
      ? `<details class="run-output-more"><summary>Show all ${items.length} items</summary><ul class="run-output-items">${items.slice(shownItems).map(itemLine).join('')}</ul></details>`
      : '';
  return head + first + rest;
}

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

// A repeated group's combined output: how many items each ended how, and the items it
// handed on.
function repeatMarkup(output) {
  const total = isWholeCount(output.itemCount) ? output.itemCount : output.iterationResults.length;
  const completed = isWholeCount(output.completedIterations) ? output.completedIterations : 0;
  const skipped = isWholeCount(output.skippedIterations) ? output.skippedIterations : 0;
  const unfinished = Math.max(0, total - completed - skipped);
  let note;
  if (skipped > 0 || unfinished > 0) {
    // Only the counts above zero are said: "0 items have not finished." tells nothing.
    const counts = [skipped > 0 && `${plural(skipped, 'item was', 'items were')} skipped.`, unfinished > 0 && `${plural(unfinished, 'item has', 'items have')} not finished.`];
    note = `<p class="section-note">${escapeHtml(counts.filter(Boolean).join(' '))}</p>
<p class="section-note">Review the action history before relying on the combined result.</p>`;
  } else {
    note = `<p class="section-note">${total === 0 ? 'No incoming items. No repeated actions ran.' : 'Each item’s recorded actions finished. Review the returned output below.'}</p>`;
  }
  const items = Array.isArray(output.items) && output.items.length > 0 ? itemList(output.items) : '<p class="section-note">No items were returned for the next step.</p>';
  return `<p><strong>${completed} of ${total} items completed</strong></p>${note}${items}${record('Iteration record', output.iterationResults)}`;
}

// Up to three counts of an item step's summary, by the kind of step that wrote it.
function summaryCounts(summary) {
  const n = (key) => (isWholeCount(summary[key]) ? summary[key] : null);
  if (n('checkedCount') !== null) {
    return [
      ['Checked', n('checkedCount')],
      ['Price or pay shown', n('explicitMoneyCount') ?? 0],
      ['Needs listing review', (n('ambiguousMoneyCount') ?? 0) + (n('moneyNotVisibleCount') ?? 0)],
    ];
  }
  if (n('keptCount') !== null) return [['Continued', n('keptCount')], ['Ruled out', n('removedCount') ?? Math.max(0, (n('inputCount') ?? 0) - n('keptCount'))]];
  if (n('currentCount') !== null) return [['Compared', n('currentCount')]];
  if (n('firstCount') !== null && n('secondCount') !== null) return [['Compared', n('firstCount') + n('secondCount')]];
  if (n('skippedCount') !== null) return [['Prepared', n('outputCount') ?? 0], ['Skipped', n('skippedCount')]];
  if (n('inputCount') !== null) return [['Received', n('inputCount')]];
  return [];
}

const inputGroups = [
  ['first_items', 'First group'],
  ['second_items', 'Second group'],
];

function summaryMarkup(output) {
  const summary = output.summary;
  const counts = summaryCounts(summary)
    .map(([label, value]) => `<li><span>${escapeHtml(label)}</span> <strong>${escapeHtml(value)}</strong></li>`)
    .join('');
  const sources = summary.inputSources && typeof summary.inputSources === 'object' ? summary.inputSources : {};
  const groups = inputGroups
    .filter(([key]) => sources[key] && typeof sources[key] === 'object')
    .map(
      ([key, label]) =>
        `<li><strong>${label}</strong> <span class="section-note">${
          sources[key].reusedHistoricalOutput === true
            ? 'Saved output from an earlier completed run of this task version.'
            : 'Output collected in this run.'
        }</span></li>`,
    )
    .join('');
  return `${counts ? `<ul class="run-output-facts" data-output-counts>${counts}</ul>` : ''}${groups ? `<ul class="run-output-groups" data-input-groups>${groups}</ul>` : ''}${itemList(output.items)}${record('Technical record', output)}`;
}

function mediaKind(value) {
  const type = String(value.mediaType ?? value.mimeType ?? value.type ?? '');
  if (/^image/i.test(type)) return 'image';
  if (/^video/i.test(type)) return 'video';
  return null;
}

function mediaFacts(value) {
  const facts = [];
  if (typeof value.mimeType === 'string') facts.push(['Format', value.mimeType]);
  const size = value.dimensions && typeof value.dimensions === 'object' ? value.dimensions : value;
  if (Number.isFinite(size.width) && Number.isFinite(size.height)) facts.push(['Dimensions', `${size.width} × ${size.height}`]);
  const bytes = value.fileSizeBytes ?? value.sizeBytes ?? value.byteSize;
  if (Number.isFinite(bytes) && bytes >= 0) facts.push(['File size', `${Math.round(bytes / 1024)} KB`]);
  if (Number.isFinite(value.createdAt) && value.createdAt > 0) facts.push(['Created', formatDate(value.createdAt)]);
  if (typeof value.source === 'string' && value.source) facts.push(['Source', keyLabel(value.source)]);
  return facts;
}

function plainFacts(value) {
  return Object.entries(value)
    .filter(([key, inner]) => !leftOutFact.test(key) && !isHiddenKey(key) && inner !== null && typeof inner !== 'object' && key !== 'message' && !textKeys.includes(key))
    .slice(0, shownFacts)
    .map(([key, inner]) => {
      // A web address is shown as recorded: changing its letters would name another page.
      if (webAddress.test(String(inner))) return [keyLabel(key), String(inner)];
      const text = String(inner).replace(/_/g, ' ');
      return [keyLabel(key), text.charAt(0).toUpperCase() + text.slice(1)];
    });
}

function producedText(value) {
  return textKeys.map((key) => value[key]).find((text) => typeof text === 'string' && text.trim() !== '') ?? null;
}

function factList(facts) {
  if (facts.length === 0) return '';
  return `<ul class="run-output-facts">${facts.map(([label, text]) => `<li><span>${escapeHtml(label)}</span> <strong>${escapeHtml(text)}</strong></li>`).join('')}</ul>`;
}

// A record shown as what the step produced: a media record with its facts and a preview
// filled after the dialog opens, a text, a page, or the saved result's plain facts.
// `artifact` says that the record is an artifact or a draft, which opens in Updates.
function producedMarkup(value, { stepType, artifact = false } = {}) {
  const media = mediaKind(value);
  const text = media ? null : producedText(value);
  let heading = 'Saved result';
  if (media === 'image') heading = 'Image produced';
  else if (media === 'video') heading = 'Video produced';
  else if (text !== null) heading = 'Text produced';
  else if (stepType === 'open_page') heading = 'Page opened';
  const note = media ? 'The media record is attached to this run.' : 'The exact value saved when this step ran.';
  const artifactId = typeof value.artifactId === 'string' ? value.artifactId : typeof value.id === 'string' && artifact ? value.id : null;
  const preview =
    media && artifactId
      ? `<figure class="run-media" data-run-media="${escapeHtml(artifactId)}" data-run-media-version="${escapeHtml(value.versionId ?? value.currentVersionId ?? '')}"><p class="section-note" data-media-state>Loading the saved media version…</p></figure>`
      : '';
  const body = media
    ? `${preview}${factList(mediaFacts(value))}`
    : `${typeof value.message === 'string' ? `<p>${escapeHtml(value.message)}</p>` : ''}${text !== null ? `<p class="run-output-text">${escapeHtml(text)}</p>` : ''}${factList(plainFacts(value))}`;
  const updates = artifact || artifactId || typeof value.draftId === 'string' ? '<button type="button" class="btn btn-secondary" data-route="updates">View in Updates</button>' : '';
  return `<p><strong>${heading}</strong></p>
<p class="section-note">${note}</p>
${body}${updates}
${record('View complete saved output', value)}`;
}

// The recorded output of one step run (not a task call's receipt, which the dialog draws
// itself), first rule that applies. `stepType` is the action's type.
export function outputMarkup(output, { stepType = null } = {}) {
  if (typeof output === 'string') return `<p class="run-output-text">${escapeHtml(output)}</p>`;
  if (Array.isArray(output)) return itemList(output);
  if (!output || typeof output !== 'object') return '';
  if (output.artifact && typeof output.artifact === 'object' && !Array.isArray(output.artifact)) {
    return producedMarkup(output.artifact, { stepType, artifact: true });
  }
  const receipt = saveReceiptSummary(output);
  if (receipt) {
    return `<p><strong>${escapeHtml(receipt.headline)}</strong></p>
<p class="section-note">${escapeHtml(receipt.dryRun ? 'Preview only. Nothing was added to Updates.' : receipt.detail)}</p>
${record('Save receipt', output)}`;
  }
  if (Array.isArray(output.iterationResults)) return repeatMarkup(output);
  if (Array.isArray(output.items) && output.summary && typeof output.summary === 'object') return summaryMarkup(output);
  if (Array.isArray(output.items)) return `${itemList(output.items)}${record('Technical record', output)}`;
  return producedMarkup(output, { stepType, artifact: typeof output.artifactId === 'string' || typeof output.draftId === 'string' });
}

const longestText = 1200;
const longestList = 5;
const mostFields = 12;
const deepest = 3;

// A recorded value passed to a child task, cut to what the dialog shows: long texts,
// long lists, wide objects and deep nesting end where the technical record takes over.
export function boundedValue(value, depth = 0) {
  if (typeof value === 'string') return value.length > longestText ? `${value.slice(0, longestText)}… (full value in the technical record)` : value;
  if (value === null || typeof value !== 'object') return value;
  if (depth >= deepest) return '… (full value in the technical record)';
  if (Array.isArray(value)) return value.slice(0, longestList).map((inner) => boundedValue(inner, depth + 1));
  return Object.fromEntries(
    Object.entries(value)
      .filter(([key]) => !isHiddenKey(key))
      .slice(0, mostFields)
      .map(([key, inner]) => [key, boundedValue(inner, depth + 1)]),
  );
}
