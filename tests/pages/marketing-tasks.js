// A new marketing task saved through the host, and an approved image of it, for the
// marketing page tests.

import assert from 'node:assert/strict';

import { png } from './media-files.js';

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

// Saves a PNG of `width`×`height` titled `title` as the content of the task's media step
// `planStepId` and approves it through `host`; answers its artifact.
export async function approvedImage(host, workerId, { planStepId = 'marketing-image-source', title = 'Trail boot', width = 80, height = 64 } = {}) {
  const imported = await host.invoke('import_step_media_input', {
    input: {
      workerId,
      planStepId,
      stepType: 'image_generation',
      inputMode: 'user_supplied',
      title,
      originalFilename: 'trail-boot.png',
      mimeType: 'image/png',
      dataBase64: png(width, height).toString('base64'),
    },
  });
  assert.ok(imported.ok, JSON.stringify(imported));
  const reviewed = await host.invoke('set_creative_artifact_review', { input: { artifactId: imported.ok.artifact.id, action: 'approve' } });
  assert.ok(reviewed.ok, JSON.stringify(reviewed));
  return imported.ok.artifact;
}
