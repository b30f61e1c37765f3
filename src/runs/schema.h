#pragma once
// The tables of runs: runs, step runs and their attempts, plan decisions, schedule
// retries, target repairs, child browser start-ups and local execution sessions, with
// the triggers that keep them consistent. The upgrade list runs these in its order.

#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// worker_runs with idx_worker_runs_worker_started (first columns only).
std::string_view worker_runs_ddl();
// worker_step_runs with idx_worker_step_runs_run (first columns only).
std::string_view worker_step_runs_ddl();
// plan_execution_decisions with idx_plan_execution_decisions_run.
std::string_view plan_execution_decisions_ddl();

// worker_schedule_retries, the trigger that clears a worker's pending retry on any edit
// (clear_changed_worker_schedule_retry, which names workers.active_plan_version_id and so
// runs after that column exists), idx_worker_schedule_activity, and the rewrite of the
// older retry advice to the current sentence.
std::string_view schedule_retries_ddl();
// idx_history_group; idx_worker_isolated_tests; idx_worker_runs_waiting_resume.
std::string_view history_group_index_ddl();
std::string_view isolated_tests_index_ddl();
std::string_view waiting_resume_index_ddl();
// The scheduler tick's due-worker query reads only the active workers whose next run has
// come, already in due order, however many idle workers the store holds (the status
// equality and the next-run range together make it the planner's choice).
std::string_view scheduler_due_index_ddl();
// worker_step_target_repairs with idx_target_repairs_step.
std::string_view target_repairs_ddl();

// page_action_records with idx_page_action_records_run: what each page action of a run
// was, one row per attempt, in the order the actions were handed to the page (run_records
// owns its writes).
std::string_view page_action_records_ddl();

// worker_step_attempts with its index, then the two triggers that close an attempt when
// its step run ends or goes back for a retry. The triggers are dropped and created again
// inside the savepoint tovik_attempt_triggers, so the current text always replaces one an
// older build stored; a failure rolls the savepoint back and the old triggers stay.
Result<> create_step_attempts_table(store::Database& connection);

// task_call_browser_startups and task_call_launch_generations.
Result<> create_task_call_browser_startups_table(store::Database& connection);

// Adds worker_runs.runtime_kind, then creates local_execution_sessions, its ownership
// triggers, the two triggers on browser_runtime_state that keep a run's owner exclusive,
// and the view execution_runtime_bindings.
Result<> ensure_local_execution_sessions_table(store::Database& connection);

}  // namespace tovik::runs
