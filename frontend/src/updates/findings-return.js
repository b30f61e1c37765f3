// "Back to findings": a result's run opened from a findings search offers, on the task's
// Runs tab, the way back to that search as it was left.

import { navigate, onControl, registerTaskPanel, state } from '../shell.js';

registerTaskPanel('runs', {
  id: 'findings-return',
  order: 10,
  render: () =>
    state.routeOptions.historyReturn
      ? '<div class="section-actions"><button type="button" class="btn btn-secondary" data-findings-return>Back to findings</button></div>'
      : '',
});

onControl('data-findings-return', () => navigate('updates', { resumeFindings: true }));
