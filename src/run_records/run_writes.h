#pragma once
// The writes of a run other than its status: creating it (the local or browser run of a
// worker, a validation run, a task call's child run), the driver it runs under, the plan and
// screenshot it keeps, its resume time and the worker state it gives back when it ends. Every
// function runs one statement on the caller's connection, inside the caller's transaction if
// it holds one, and answers the rows it changed; a failure is the store's text. A new run is
// 'running' and records this process as its carrier (store/carriers/run_carriers.h).

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records {

// A running run of the worker, with the campaign it serves, if any.
Result<std::int64_t> insert_run(store::Database& connection, std::string_view run_id, std::string_view worker_id,
                                std::int64_t now, std::string_view trigger_type, std::string_view execution_mode,
                                std::optional<std::int64_t> scheduled_for,
                                std::optional<std::string_view> plan_version_id,
                                std::optional<std::string_view> campaign_occurrence_id,
                                std::optional<std::string_view> campaign_assignment_id,
                                std::optional<std::string_view> campaign_input_json,
                                std::optional<std::int64_t> campaign_preserved_next_run_at);
// A running manual validation run on plan version `plan_version_id`.
Result<std::int64_t> insert_validation_run(store::Database& connection, std::string_view run_id,
                                           std::string_view worker_id, std::int64_t now,
                                           std::optional<std::string_view> plan_version_id);
// A running child run of a task call on the frozen plan of the called task.
Result<std::int64_t> insert_child_call_run(store::Database& connection, std::string_view run_id,
                                           std::string_view worker_id, std::int64_t now,
                                           std::optional<std::string_view> plan_version_id, std::string_view plan_json);
// The run keeps the plan it runs, once.
Result<std::int64_t> keep_plan_snapshot(store::Database& connection, std::string_view run_id,
                                        std::string_view plan_json);
// The run shows this screenshot as its latest.
Result<std::int64_t> set_run_screenshot(store::Database& connection, std::string_view run_id, std::string_view path,
                                        std::string_view metadata_json);
// The run drives a browser.
Result<std::int64_t> mark_run_browser_driven(store::Database& connection, std::string_view run_id);
// The run is driven by a local execution session.
Result<std::int64_t> mark_run_locally_driven(store::Database& connection, std::string_view run_id);
// The run keeps the worker state it gives back when it ends (the worker's status and next
// run as they are now), once; task-call child runs keep none.
Result<std::int64_t> save_schedule_resume_state(store::Database& connection, std::string_view run_id);
// The worker state an unfinished run restores when it ends, for every unfinished run that
// already keeps one.
Result<std::int64_t> keep_schedule_resume_state_of_open_runs(store::Database& connection, std::string_view worker_id,
                                                             std::string_view status,
                                                             std::optional<std::int64_t> next_run_at);
// The worker state a run restores when it ends, for the worker's live runs and its latest
// failed run (child calls excluded).
Result<std::int64_t> keep_schedule_resume_state_of_live_runs(store::Database& connection, std::string_view worker_id,
                                                             std::string_view status,
                                                             std::optional<std::int64_t> next_run_at);
// Corrects the run's resume time, leaving its status.
Result<std::int64_t> set_run_resume_at(store::Database& connection, std::string_view run_id, std::int64_t resume_at);

}  // namespace tovik::run_records
