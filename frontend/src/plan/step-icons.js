// The icon of a plan step on the task map and in a run's graph: the icon of the family the
// node catalogue puts its node type in (a browser step, an AI step, a decision, ...).

import { icon } from '../icons.js';
import { nodeContract } from './node-contracts.js';

const familyIcons = {
  source: 'search',
  browser: 'globe',
  data: 'table',
  ai: 'spark',
  communication: 'message',
  decision: 'branch',
  media: 'image',
  action: 'gear',
};

// The kinds a custom action may be built as, each a family of its own.
const customKinds = new Set(['browser', 'data', 'media']);

// The name of the icon of `step` (a plan step with its `displayType`); a type the catalogue
// does not know gets the gear.
export function stepIconName(step) {
  const kind = step?.configuration?.nodeKind;
  const family =
    step?.displayType === 'custom_action' && customKinds.has(kind) ? kind : nodeContract(step?.displayType)?.family;
  return familyIcons[family] ?? 'gear';
}

// The markup of the icon of `step`; decorative, as the step's title names it.
export function stepIcon(step) {
  return icon(stepIconName(step));
}
