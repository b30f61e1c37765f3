// Recorded settings of a step run as the run views show them: nested values flattened to
// dotted keys, secrets and page selectors left out, and prompts set apart from the rest.

const hiddenKey = /credential|token|secret|password|api[\s_-]*key|selector|request[\s_-]*key|session[\s_-]*id/i;
const promptKey = /prompt|instruction|brief|direction|message|caption/i;
const maximumDepth = 4;

// Whether a key is never shown: credentials, tokens, selectors and session ids.
export function isHiddenKey(key) {
  return hiddenKey.test(String(key));
}

// A label from a key: camel case split, underscores as spaces, first letter capital.
export function keyLabel(key) {
  const words = String(key)
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/[_-]+/g, ' ')
    .trim()
    .toLowerCase();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

function flatten(value, path, into) {
  if (value && typeof value === 'object' && !Array.isArray(value) && path.length < maximumDepth) {
    for (const [key, inner] of Object.entries(value)) {
      if (isHiddenKey(key)) continue;
      flatten(inner, [...path, key], into);
    }
    return;
  }
  if (path.length === 0) return;
  into.push({ path, value });
}

function shown(value) {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  return JSON.stringify(value, (key, inner) => (key && isHiddenKey(key) ? undefined : inner));
}

// The snapshot's settings as { prompts, settings }: lists of { label, value } pairs.
// `null` when the snapshot is missing or cannot be read.
export function recordedSettings(snapshotJson) {
  if (typeof snapshotJson !== 'string' || snapshotJson === '') return null;
  let snapshot;
  try {
    snapshot = JSON.parse(snapshotJson);
  } catch {
    return null;
  }
  const entries = [];
  flatten(snapshot, [], entries);
  const prompts = [];
  const settings = [];
  for (const { path, value } of entries) {
    const entry = { label: path.map(keyLabel).join(' · '), value: shown(value) };
    (promptKey.test(path.at(-1)) ? prompts : settings).push(entry);
  }
  return { prompts, settings };
}

// A copy of a recorded value with every hidden key removed, for technical details.
export function redacted(value, depth = 0) {
  if (Array.isArray(value)) return depth > 8 ? '…' : value.map((inner) => redacted(inner, depth + 1));
  if (value && typeof value === 'object') {
    if (depth > 8) return '…';
    return Object.fromEntries(
      Object.entries(value)
        .filter(([key]) => !isHiddenKey(key))
        .map(([key, inner]) => [key, redacted(inner, depth + 1)]),
    );
  }
  return value;
}
