// The node type contracts of the catalogue read at start-up, by node type: the family a
// step's icon comes from and how far Tovik can run a step of the type, in the words the
// step picker shows.

import { catalogue } from '../catalogue.js';
import { escapeHtml } from '../format.js';

const supportWords = {
  executable: 'Available now',
  requires_setup: 'Needs a connection',
  configuration_only: 'Configuration only',
};

let byId = new Map();
let readFrom = null;

// The contract of node type `id`, or undefined when the catalogue has none.
export function nodeContract(id) {
  const contracts = catalogue.nodeCatalog?.contracts;
  if (readFrom !== contracts) {
    readFrom = contracts;
    byId = new Map((Array.isArray(contracts) ? contracts : []).map((contract) => [contract.id, contract]));
  }
  return byId.get(id);
}

// "Available now", "Needs a connection" or "Configuration only" for a step of `displayType`;
// empty when the catalogue does not say.
export function executionSupportLabel(displayType) {
  return supportWords[nodeContract(displayType)?.executionSupport] ?? '';
}

// The line of a step choice (the picker's, a replacement's) that says how far Tovik can run it.
export function executionSupportMarkup(displayType) {
  const label = executionSupportLabel(displayType);
  return label ? `<span class="plan-choice-support" data-plan-choice-support>${escapeHtml(label)}</span>` : '';
}
