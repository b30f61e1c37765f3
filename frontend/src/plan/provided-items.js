// The item list of a "Provide items" step: its limits, reading it from the text a person
// typed (one item a line, or a JSON list), writing it back, and its form field.

import { escapeHtml } from '../format.js';
import { providedItemLimits } from '../step-forms.js';

const { items: maxItems, bytes: maxBytes, depth: maxDepth, values: maxValues } = providedItemLimits;

// The deepest nesting and the number of values of `value`, counted without recursion so
// that a hostile list cannot exhaust the stack.
function shape(value) {
  let values = 0;
  let depth = 0;
  const pending = [[value, 1]];
  while (pending.length > 0) {
    const [current, level] = pending.pop();
    values += 1;
    depth = Math.max(depth, level);
    if (values > maxValues || depth > maxDepth) break;
    if (current && typeof current === 'object') {
      for (const child of Array.isArray(current) ? current : Object.values(current)) pending.push([child, level + 1]);
    }
  }
  return { values, depth };
}

export function validateProvidedItems(items) {
  if (!Array.isArray(items)) throw new Error('Provide a list of items.');
  if (items.length > maxItems || new TextEncoder().encode(JSON.stringify(items)).length > maxBytes) {
    throw new Error(`Provide at most ${maxItems.toLocaleString('en-US')} items and ${maxBytes / 1024} KiB of item data.`);
  }
  const { values, depth } = shape(items);
  if (values > maxValues || depth > maxDepth) throw new Error('The provided items are too deeply nested or complex.');
  return items;
}

export function readProvidedItems(text, mode) {
  if (mode === 'text') {
    return validateProvidedItems(
      String(text ?? '')
        .split('\n')
        .map((line) => line.trim())
        .filter((line) => line !== ''),
    );
  }
  if (mode === 'json') {
    let parsed;
    try {
      parsed = JSON.parse(String(text ?? ''));
    } catch {
      throw new Error('Enter a valid JSON list, such as [{"title":"Example"}].');
    }
    return validateProvidedItems(parsed);
  }
  throw new Error('Choose a supported item format.');
}

function writableAsText(item) {
  return typeof item === 'string' && item !== '' && !/[\r\n]/.test(item) && item.trim() === item;
}

export function providedItemsText(items, mode) {
  if (mode === 'json') return JSON.stringify(items ?? [], null, 2);
  if (!(items ?? []).every(writableAsText)) throw new Error('These items need the structured format to preserve their values.');
  return (items ?? []).join('\n');
}

// The fieldset of a provided-items field; `field` has `key` and `label`.
export function renderProvidedItems(field, value) {
  const items = Array.isArray(value) ? value : [];
  const mode = items.every(writableAsText) ? 'text' : 'json';
  const name = `provided-${field.key}`;
  return `<fieldset class="field provided-items" data-provided-items="${escapeHtml(field.key)}">
  <legend>${escapeHtml(field.label)}</legend>
  <span class="field-label">Format</span>
  <label><input type="radio" name="${escapeHtml(name)}-format" value="text" ${mode === 'text' ? 'checked' : ''} data-provided-items-format> One text item per line</label>
  <label><input type="radio" name="${escapeHtml(name)}-format" value="json" ${mode === 'json' ? 'checked' : ''} data-provided-items-format> Structured list (JSON)</label>
  <label class="field"><span>Items</span><textarea class="input" rows="7" spellcheck="false" placeholder="One item per line" data-provided-items-text>${escapeHtml(providedItemsText(items, mode))}</textarea></label>
  <p class="form-error" role="alert" data-provided-items-error></p>
  <p class="field-help">Up to 1,000 items. This step supplies your data to the next steps. Reusable tasks can receive this list from their caller.</p>
</fieldset>`;
}

// Follows a change of a provided-items field's format (`radio` is the format just chosen):
// the items typed so far are read in the format they were written in and written again in
// the chosen one, so a switch never turns the records into lines of their punctuation. A
// switch that would lose values, or items that cannot be read as they stand, is refused:
// the earlier format stays chosen, the text stays as typed and the field says why.
export function switchProvidedItemsFormat(radio) {
  const fieldset = radio.closest('[data-provided-items]');
  const area = fieldset.querySelector('[data-provided-items-text]');
  const error = fieldset.querySelector('[data-provided-items-error]');
  const chosen = radio.value;
  const earlier = chosen === 'text' ? 'json' : 'text';
  try {
    area.value = providedItemsText(readProvidedItems(area.value, earlier), chosen);
    error.textContent = '';
  } catch (failure) {
    fieldset.querySelector(`[data-provided-items-format][value="${earlier}"]`).checked = true;
    error.textContent = failure.message;
  }
}
