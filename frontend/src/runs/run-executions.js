// The Runs tab's list as executions: one per run, except that the runs of a marketing
// task that carried out one marketing execution are one entry, which takes its state from
// the execution and its number and campaign from the campaign item it carried out. Only
// reads the records it is given.

import { marketingCampaignName } from '../campaigns/campaign-words.js';

// An execution's state as a run status, so that the run wording serves both.
function executionStatus(execution) {
  switch (execution?.status) {
    case 'completed':
      return 'completed';
    case 'waiting_for_approval':
      return 'approval_required';
    case 'failed':
    case 'needs_revision':
      return 'failed';
    default:
      return 'running';
  }
}

function occurrencesOf(workspace) {
  return (workspace?.campaigns ?? []).flatMap((campaign) => (campaign.occurrences ?? []).map((occurrence) => ({ campaign, occurrence })));
}

// The executions of `runs` (newest first, as the task lists them), in the runs' order:
// { id, runs, status, runNumber, campaign ({ id, name }) }. `workspace` is the marketing
// workspace of a marketing task, else null; a run with no marketing execution, or of any
// other task, is an execution of its own.
export function runExecutions(runs, workspace) {
  const executions = [];
  const byExecution = new Map();
  const items = workspace ? occurrencesOf(workspace) : [];
  for (const run of runs ?? []) {
    const executionId = workspace ? run.workflowExecutionId : null;
    const held = executionId ? byExecution.get(executionId) : null;
    if (held) {
      held.runs.push(run);
      continue;
    }
    const entry = { id: executionId ?? run.id, runs: [run], status: run.status, runNumber: null, campaign: null };
    if (executionId) {
      byExecution.set(executionId, entry);
      const record = (workspace.executions ?? []).find((execution) => execution.id === executionId);
      if (record) entry.status = executionStatus(record);
      const item = items.find(({ occurrence }) => occurrence.workflowExecutionId === executionId);
      if (item) {
        entry.runNumber = item.occurrence.runNumber ?? item.occurrence.sequenceNumber ?? null;
        // Named as its Campaigns tab and Tasks name it, so a placeholder name reads the same here.
        entry.campaign = { id: item.campaign.id, name: marketingCampaignName(item.campaign, workspace.profile) };
      }
    }
    executions.push(entry);
  }
  return executions;
}

// The executions in groups: one per campaign in the order its first execution comes, and
// "Other task runs" for the rest; a single unnamed group when no execution is a campaign's.
export function executionGroups(executions) {
  if (!executions.some((execution) => execution.campaign)) return [{ name: null, executions }];
  const groups = [];
  const byCampaign = new Map();
  let other = null;
  for (const execution of executions) {
    let group;
    if (execution.campaign) {
      group = byCampaign.get(execution.campaign.id);
      if (!group) {
        group = { name: execution.campaign.name || 'Campaign', executions: [] };
        byCampaign.set(execution.campaign.id, group);
        groups.push(group);
      }
    } else {
      if (!other) {
        other = { name: 'Other task runs', executions: [] };
      }
      group = other;
    }
    group.executions.push(execution);
  }
  if (other) groups.push(other);
  return groups;
}
