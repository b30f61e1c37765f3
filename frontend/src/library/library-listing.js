// The listing a library save asks for (its fields, their limits and refusals) and what the
// release source element armed a save button with; shared by the task's own save and the
// save of a called task's version.

export const listingFields = [
  { key: 'name', label: 'Listing name', limit: 200, required: true },
  { key: 'summary', label: 'What will this task do for someone?', limit: 2000, required: true },
  { key: 'setupNotes', label: 'Installation notes (optional)', limit: 10000, required: false },
];

// The refusal of each listing field whose value cannot be saved, by field key.
export function listingErrors(values) {
  const errors = {};
  for (const field of listingFields) {
    const value = values[field.key] ?? '';
    if (field.required && !value.trim()) errors[field.key] = 'Enter a value for this listing.';
    else if (value.length > field.limit) errors[field.key] = `Keep this under ${field.limit.toLocaleString('en-US')} characters.`;
  }
  return errors;
}

// What the release source element armed the save button with, or null without a review.
export function reviewedSourceOf(button) {
  const reviewed = button?.dataset.reviewedSource;
  if (!reviewed) return null;
  let pin = null;
  try {
    pin = JSON.parse(button.dataset.sourcePin ?? 'null');
  } catch {
    return null;
  }
  return { reviewedSource: reviewed, sourcePin: pin, includeInputRecords: button.dataset.includeInputRecords === 'true' };
}

// The sentence of a failed save: its error's message (a save's refusal carries a code beside it).
export function saveErrorText(error) {
  if (error && typeof error === 'object' && 'message' in error) return String(error.message);
  return String(error);
}
