// A new marketing task saved through the host, for the marketing page tests.

import assert from 'node:assert/strict';

// Saves a manual marketing task named `name` through `host`; answers its id.
export async function saveMarketingTask(host, name) {
  const saved = await host.invoke('save_worker', {
    input: {
      name,
      purpose: 'Boots for hikers',
      scheduleType: 'manual',
      templateId: 'marketing-assistant',
      templateVersion: 1,
      steps: [{ stepType: 'open_page', label: 'Open the shop', configJson: '{"url":"https://example.com/"}' }],
    },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  return saved.ok.worker.id;
}
