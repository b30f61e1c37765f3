// A new job task saved through the host, for the page tests of a job task's panels and dialogs.

import assert from 'node:assert/strict';

// Saves a manual job task named `name` through `host` that collects postings and prepares
// résumés for review; answers its id.
export async function saveJobTask(host, name) {
  const saved = await host.invoke('save_worker', {
    input: {
      name,
      purpose: 'Prepares résumés for support roles',
      scheduleType: 'manual',
      templateId: 'job-application-assistant',
      templateVersion: 1,
      steps: [
        { stepType: 'open_page', label: 'Open the board', configJson: '{"url":"https://example.com/jobs"}' },
        { stepType: 'extract_links', label: 'Collect postings', configJson: '{"selector":"a.job"}' },
        { stepType: 'save_result', label: 'Save postings', configJson: '{"title":"Jobs"}' },
        { stepType: 'prepare_tailored_resumes', label: 'Prepare résumés for review', configJson: '{"approvalPolicy":"ask_first","onFailure":"pause"}' },
      ],
    },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  return saved.ok.worker.id;
}
