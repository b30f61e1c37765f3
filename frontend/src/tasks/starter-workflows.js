// The prepared workflows a new person can start from, shown by Home while there are no
// tasks and by the task creator's "Try a prepared workflow": one list, so both offer the
// same starters with the same words.

import { escapeHtml } from '../format.js';

// Each starter's title, line, button and the control its button carries (a starter of
// the task creator, or the task editor for a workflow built by hand).
const starterWorkflows = [
  {
    title: 'Apartment Hunter',
    text: 'Find rentals that match your budget and area.',
    button: 'Review rental search',
    control: 'data-starter-idea="apartments"',
  },
  {
    title: 'Zerezedaved Arazi',
    text: 'Collect listings and compare prices and locations.',
    button: 'Review buyer search',
    control: 'data-starter-idea="marketplace"',
  },
  {
    title: 'Custom Worker',
    text: 'Choose each action yourself.',
    button: 'Build a workflow',
    control: 'data-build-custom-task',
  },
];

function starterCard({ title, text, button, control }) {
  return `<article class="starter-card">
  <h3 class="starter-title">${escapeHtml(title)}</h3>
  <p class="starter-text">${escapeHtml(text)}</p>
  <button type="button" class="btn btn-secondary" ${control}>${escapeHtml(button)}</button>
</article>`;
}

// The cards of every prepared workflow, in a card grid.
export function starterWorkflowCards() {
  return `<div class="card-grid">
    ${starterWorkflows.map(starterCard).join('\n    ')}
  </div>`;
}
