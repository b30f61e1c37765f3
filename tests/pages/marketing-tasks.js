// A new marketing task saved through the host, what a task ready for review holds, an
// approved image of it, and the stand-in provider's answers to the marketing skills, for the
// marketing page tests.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { png } from './media-files.js';

// Saves a manual marketing task named `name` through `host`, with the steps the task creator
// gives one: only its switched-off placeholder, since the staged marketing work runs in
// place of steps and a browser action would keep the task from starting at all ("This
// Marketing task contains browser or custom actions that its staged executor cannot run.");
// answers its id.
export async function saveMarketingTask(host, name) {
  const saved = await host.invoke('save_worker', {
    input: {
      name,
      purpose: 'Boots for hikers',
      scheduleType: 'manual',
      templateId: 'marketing-assistant',
      templateVersion: 1,
      steps: [{ stepType: 'wait', label: 'Prepare the approved marketing responsibility', configJson: '{"milliseconds":100}', isEnabled: false }],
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

// Gives marketing task `id` of `host` a read website source, approved brand guidance and
// content ideas, and two drafts: "waiting-<id>" waiting for review and "ready-<id>" approved.
export function readyMarketing(host, id) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(host.dataDir, 'tovik.sqlite'), `
    INSERT INTO marketing_sources(id,worker_id,source_type,label,url,current_version_id,created_at,updated_at)
      VALUES('src-${id}','${id}','website','Shop','https://boots.example/','srcv-${id}',1,1);
    INSERT INTO marketing_source_versions(id,source_id,version_number,content,content_hash,provenance_json,created_at)
      VALUES('srcv-${id}','src-${id}',1,'Warm boots for winter hikes.','h','{}',1);
    INSERT INTO marketing_artifacts(id,worker_id,artifact_type,status,current_version_id,approved_version_id,created_at,updated_at)
      VALUES('brief-${id}','${id}','brand_brief','approved','briefv-${id}','briefv-${id}',2,2),
            ('plan-${id}','${id}','content_plan','approved','planv-${id}','planv-${id}',3,3);
    INSERT INTO marketing_artifact_versions(id,artifact_id,version_number,origin,content_json,source_refs_json,created_at)
      VALUES('briefv-${id}','brief-${id}',1,'ai_generated','{"positioning":"Warm boots for winter hikes."}','["srcv-${id}"]',2),
            ('planv-${id}','plan-${id}',1,'ai_generated','{"strategy":"Warm boots for winter hikes."}','["srcv-${id}"]',3);
    INSERT INTO marketing_drafts(id,worker_id,format,title,status,current_version_id,approved_version_id,created_at,updated_at)
      VALUES('waiting-${id}','${id}','linkedin_post','Winter hikes','review_required','waitingv-${id}',NULL,5,5),
            ('ready-${id}','${id}','x_post','Warm boots','approved','readyv-${id}','readyv-${id}',4,4);
    INSERT INTO marketing_draft_versions(id,draft_id,version_number,origin,content,source_refs_json,created_at)
      VALUES('waitingv-${id}','waiting-${id}',1,'ai_generated','Warm boots for winter hikes.','["srcv-${id}"]',5),
            ('readyv-${id}','ready-${id}',1,'ai_generated','Warm boots for winter hikes.','["srcv-${id}"]',4);`]);
}

// The grounded answer of each marketing skill to request `body`, told apart by the output
// schema the request carries: the brand brief and the content plan repeat `fact`, a draft
// is `copy` (by default `fact`); each cites source version `sourceVersion`, as the
// grounding check asks.
export function marketingSkillAnswer(body, { sourceVersion, fact, copy = fact }) {
  const schema = JSON.stringify(body.text ?? {});
  const refs = [sourceVersion];
  if (/brand_name/.test(schema)) {
    return JSON.stringify({ brand_name: 'Ridge Boots', positioning: fact, audience: ['Winter hikers'], voice: [], offers: [fact],
      approved_facts: [fact], conflicts: [], source_refs: refs, requires_review: true });
  }
  if (/plan_title/.test(schema)) {
    return JSON.stringify({ plan_title: fact, strategy: fact, items: [{ title: fact, format: 'x_post', purpose: fact, intended_time: null }],
      source_refs: refs, requires_review: true });
  }
  return JSON.stringify({ title: copy, format: 'x_post', content: copy, call_to_action: null, claim_annotations: [], source_refs: refs,
    validation_notes: [], requires_review: true });
}
