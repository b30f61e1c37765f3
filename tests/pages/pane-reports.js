// The reports a task's website pane sends while a run uses it, sent from the test in the
// pane's name: the page bridge's load reports and a step's completion; and the calls of
// the profile's browser controls. The run engine then goes on exactly as it does after a
// real page's reports; the page test host has no pane of its own that loads websites.

import crypto from 'node:crypto';

// The labels of the website pane and of the browser controls of profile `profileId`.
function profileKey(profileId) {
  return crypto.createHash('sha1').update(`tovik-browser-profile:${profileId}`).digest('hex').slice(0, 12);
}

async function fromView(host, label, url, cmd, args) {
  const response = await fetch(`${host.origin}/__tovik/invoke`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-tovik-window': label, 'x-tovik-url': url },
    body: JSON.stringify({ cmd, args }),
  });
  return response.json();
}

// Runs command `cmd` as the pane of `profileId` showing `url` would; answers its reply.
export function fromPane(host, profileId, url, cmd, args) {
  return fromView(host, `focused-site-${profileKey(profileId)}`, url, cmd, args);
}

// Runs command `cmd` as the browser controls of `profileId` at `url` would.
export function fromShell(host, profileId, url, cmd, args) {
  return fromView(host, `focused-shell-${profileKey(profileId)}`, url, cmd, args);
}

let documents = 0;

// The pane of `profileId` finished loading `url`: the bridge binds the document to the
// navigation the run asked for, then reports the load.
export async function reportPageLoaded(host, profileId, url) {
  documents += 1;
  const report = { profileId, url, documentId: `document-${documents}`, documentStartedAt: Date.now() };
  const bound = await fromPane(host, profileId, url, 'focused_navigation_context', report);
  if (!Object.hasOwn(bound, 'ok')) throw new Error(`focused_navigation_context: ${JSON.stringify(bound)}`);
  const loaded = await fromPane(host, profileId, url, 'focused_page_loaded', { ...report, navigationBinding: bound.ok });
  if (loaded.ok !== true) throw new Error(`focused_page_loaded: ${JSON.stringify(loaded)}`);
}

// The pane's report of the step run `stepRun` (a record of the task's detail) on `url`:
// `fields` are `success` with `outputJson` or `errorMessage`.
export async function reportStep(host, profileId, url, stepRun, fields) {
  const input = { profileId, runId: stepRun.workerRunId, stepRunId: stepRun.id, attemptNumber: stepRun.attemptCount ?? 1, queueItemId: null, ...fields };
  const answer = await fromPane(host, profileId, url, 'complete_live_step', { input });
  if (!Object.hasOwn(answer, 'ok')) throw new Error(`complete_live_step: ${JSON.stringify(answer)}`);
}

// The pane's loads of a browser run that `started` (the start's answer) began: the
// profile's start page `start` when the pane was not open yet (no step of the run is
// under way until it has loaded), then `url`, the page the run opens.
export async function reportRunPages(host, started, profileId, start, url) {
  const run = started.runs[0];
  if (!started.stepRuns.some((stepRun) => stepRun.workerRunId === run.id && stepRun.status === 'running')) {
    await reportPageLoaded(host, profileId, start);
  }
  await reportPageLoaded(host, profileId, url);
}

// Waits until the latest run of task `taskId` has a step record that `wanted` accepts;
// answers that record.
export async function awaitStepRun(host, taskId, wanted) {
  for (let tries = 0; tries < 400; tries += 1) {
    const { ok: detail } = await host.invoke('get_worker', { id: taskId });
    const run = detail?.runs?.[0];
    const record = run && detail.stepRuns.find((stepRun) => stepRun.workerRunId === run.id && wanted(stepRun));
    if (record) return record;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error('The run did not reach the step record it was waited for.');
}
