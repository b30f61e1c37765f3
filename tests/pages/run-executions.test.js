// The Runs tab's list as executions: a marketing task's runs of one marketing execution are
// one entry with the execution's state and its campaign run, grouped by campaign.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { executionGroups, runExecutions } from '../../frontend/src/runs/run-executions.js';

const run = (id, status, workflowExecutionId = null) => ({ id, status, workflowExecutionId });
const runs = [
  run('r6', 'completed', 'x-spring-2'),
  run('r5', 'failed', 'x-spring-2'),
  run('r4', 'running', 'x-adhoc'),
  run('r3', 'completed'),
  run('r2', 'completed', 'x-summer-1'),
  run('r1', 'completed', 'x-spring-1'),
];
const workspace = {
  executions: [
    { id: 'x-spring-2', status: 'waiting_for_approval' },
    { id: 'x-adhoc', status: 'needs_revision' },
    { id: 'x-summer-1', status: 'completed' },
    { id: 'x-spring-1', status: 'stage_two' },
  ],
  campaigns: [
    { id: 'spring', name: 'Spring <sale>', occurrences: [{ id: 'o1', workflowExecutionId: 'x-spring-1', runNumber: 1 }, { id: 'o2', workflowExecutionId: 'x-spring-2', runNumber: 2 }] },
    { id: 'summer', name: 'Summer', occurrences: [{ id: 'o3', workflowExecutionId: 'x-summer-1', sequenceNumber: 4 }] },
  ],
};

test('runs of one marketing execution are one entry with the execution’s state, number and campaign', () => {
  const executions = runExecutions(runs, workspace);
  const rows = executions.map((execution) => [execution.runs.map((each) => each.id), execution.status, execution.runNumber, execution.campaign?.name ?? null]);
  assert.deepEqual(rows, [
    [['r6', 'r5'], 'approval_required', 2, 'Spring <sale>'],
    [['r4'], 'failed', null, null],
    [['r3'], 'completed', null, null],
    [['r2'], 'completed', 4, 'Summer'],
    [['r1'], 'running', 1, 'Spring <sale>'],
  ]);
  const groups = executionGroups(executions).map((group) => [group.name, group.executions.map((execution) => execution.runs[0].id)]);
  assert.deepEqual(groups, [
    ['Spring <sale>', ['r6', 'r1']],
    ['Summer', ['r2']],
    ['Other task runs', ['r4', 'r3']],
  ]);
});

test('without a marketing workspace every run stands alone, in one unnamed group', () => {
  const executions = runExecutions(runs, null);
  assert.deepEqual(executions.map((execution) => [execution.id, execution.status]), runs.map((each) => [each.id, each.status]));
  assert.deepEqual(executionGroups(executions).map((group) => group.name), [null]);
  // Executions that belong to no campaign are not put under "Other task runs" alone.
  const noCampaigns = runExecutions(runs, { executions: workspace.executions, campaigns: [] });
  assert.equal(noCampaigns.length, 5);
  assert.deepEqual(executionGroups(noCampaigns).map((group) => group.name), [null]);
});

test('a campaign with a placeholder name is grouped under the name its Campaigns tab gives it', () => {
  const placeholder = {
    ...workspace,
    profile: { audience: 'Winter hikers who resole their boots' },
    campaigns: [{ ...workspace.campaigns[1], name: 'Ongoing campaign' }],
  };
  const groups = executionGroups(runExecutions(runs, placeholder)).map((group) => group.name);
  assert.deepEqual(groups, ['Winter hikers campaign', 'Other task runs']);
});
