#include "upgrade/read_indexes.h"

namespace tovik::upgrade {

// A partial index is used only for a query whose WHERE clause holds the index's own terms
// word for word, and an index on an expression only for the same expression, so each list
// of statuses or modes and the task list's order below is repeated exactly by its read.
// The ascending (started_at, id) and (created_at) columns serve reads ordered by them
// descending with id or rowid as the tie-break: SQLite walks the index backwards and
// needs no sort. idx_worker_runs_newest also holds what Home shows of a task's newest run,
// so that read touches no run row. idx_workers_recovery holds only the workers that
// failed or need attention, in id order, with the columns Home's recovery entries read of
// them. The marketing workspace finds a worker's drafts,
// publication jobs and approved creatives, and the runs of each workflow execution, through
// the four indexes after them. The raw-title
// back-fill, which every upgrade pass runs, finds the few
// results stored without a collected title through its partial index instead of reading
// every result. The task page asks whether a worker is a publisher's by its id, which the
// signed bundle membership holds as a child too. The repairs of interrupted work, which
// the running program's scheduler also runs, find the open task calls, and those of a
// running run, through the two after them. The state a live run publishes at every step
// asks whether the run called a task, through the index after those (a called run is found
// through its unique column). A live run reads, at every step, which of its step runs are
// under way, which is the next queued one and the output of the step a step is connected
// to: the last three indexes hold the few step runs under way, the queued ones in the order
// they run, and the step runs by their plan step, so that a step's reads cost the same at
// its run's ten-thousandth step as at its first, however many task calls the store holds.
// Every write of a step run's status tests the condition of the index of those under way,
// twice: it names at most two statuses in a list, since SQLite tests a longer list through
// a temporary table that it builds each time. It replaces an index of the same step runs
// whose condition named three; a build before it makes that one again, and this one goes
// at the next start.
std::string_view read_indexes_ddl() {
    return R"sql(
CREATE INDEX IF NOT EXISTS idx_workers_list_order ON workers(
    CASE status WHEN 'running' THEN 0 WHEN 'needs_attention' THEN 1 WHEN 'failed' THEN 2 ELSE 3 END, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_worker_runs_live ON worker_runs(worker_id, started_at, id)
    WHERE status IN ('running','paused','waiting','approval_required');
CREATE INDEX IF NOT EXISTS idx_worker_runs_plan_live ON worker_runs(worker_id, plan_version_id, started_at, id)
    WHERE execution_mode IN ('live','campaign');
CREATE INDEX IF NOT EXISTS idx_worker_step_runs_step ON worker_step_runs(worker_step_id, started_at);
CREATE INDEX IF NOT EXISTS idx_activity_events_worker ON activity_events(worker_id, created_at);
CREATE INDEX IF NOT EXISTS idx_worker_runs_newest
    ON worker_runs(worker_id, started_at, id, error_summary, failed_step_label);
CREATE INDEX IF NOT EXISTS idx_workers_recovery ON workers(id, status, schedule_type, next_run_at)
    WHERE status IN ('failed','needs_attention');
CREATE INDEX IF NOT EXISTS idx_worker_runs_campaign_occurrence
    ON worker_runs(campaign_occurrence_id, campaign_assignment_id, created_at) WHERE campaign_occurrence_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_worker_runs_workflow_execution
    ON worker_runs(workflow_execution_id, created_at) WHERE workflow_execution_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_marketing_drafts_worker ON marketing_drafts(worker_id, created_at);
CREATE INDEX IF NOT EXISTS idx_marketing_publication_jobs_worker ON marketing_publication_jobs(worker_id, scheduled_for);
CREATE INDEX IF NOT EXISTS idx_creative_artifacts_worker ON creative_artifacts(worker_id, status);
CREATE INDEX IF NOT EXISTS idx_ai_requests_created ON ai_requests(created_at);
CREATE INDEX IF NOT EXISTS idx_ai_requests_run ON ai_requests(run_id);
CREATE INDEX IF NOT EXISTS idx_ai_usage_records_request ON ai_usage_records(request_id);
CREATE INDEX IF NOT EXISTS idx_ai_replay_records_source ON ai_replay_records(source_request_id);
CREATE INDEX IF NOT EXISTS idx_ai_cost_run ON ai_cost_reservations(run_id);
CREATE INDEX IF NOT EXISTS idx_worker_results_raw_title_pending ON worker_results(id) WHERE raw_title IS NULL;
CREATE INDEX IF NOT EXISTS idx_signed_bundle_members_child ON marketplace_signed_bundle_members(child_task);
CREATE INDEX IF NOT EXISTS idx_task_call_invocations_open ON task_call_invocations(created_at, id)
    WHERE status IN ('active','paused');
CREATE INDEX IF NOT EXISTS idx_task_call_invocations_open_parent ON task_call_invocations(parent_run_id)
    WHERE status IN ('active','paused','needs_review');
CREATE INDEX IF NOT EXISTS idx_task_call_invocations_parent ON task_call_invocations(parent_run_id);
DROP INDEX IF EXISTS idx_worker_step_runs_under_way;
CREATE INDEX IF NOT EXISTS idx_worker_step_runs_in_progress ON worker_step_runs(worker_run_id, position, id)
    WHERE status NOT IN ('completed','skipped') AND status!='queued';
CREATE INDEX IF NOT EXISTS idx_worker_step_runs_queued ON worker_step_runs(worker_run_id, position, id)
    WHERE status='queued';
CREATE INDEX IF NOT EXISTS idx_worker_step_runs_plan_step ON worker_step_runs(plan_step_id, worker_run_id, position);
)sql";
}

}  // namespace tovik::upgrade
