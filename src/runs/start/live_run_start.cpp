#include "runs/start/live_run_start.h"

#include <filesystem>
#include <optional>

#include "records/runs/run_status.h"
#include "runs/browser/browser_run_start.h"
#include "runs/advance/live_run_advance.h"
#include "runs/advance/run_end_after_failure.h"
#include "runs/advance/run_end_room.h"
#include "runs/local/local_run_start.h"
#include "runs/recovery/interrupted_run_recovery.h"
#include "runs/start/marketing_workflow_start.h"
#include "runs/start/run_start_checks.h"
#include "runs/start/run_step_selection.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/time_and_ids/clock.h"
#include "support/answer_after_commit.h"
#include "workers/plans/plan_run_check.h"
#include "workers/plans/plan_versions.h"
#include "workers/plans/recipe_run_refusal.h"
#include "workers/readiness/run_step_checks.h"
#include "workers/views/worker_detail.h"
#include "workers/definition/worker_queries.h"
#include "workers/templates/starter_identity.h"

namespace tovik::runs {

namespace {

// Whether a run of the worker is running, paused, waiting or waiting for approval.
Result<bool> has_live_run(store::Database& connection, std::string_view worker_id) {
    return store::query_bool(connection,
                             "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE worker_id=?1 AND status IN "
                             "('running','paused','waiting','approval_required'))",
                             worker_id);
}

// Answers the worker's detail when the start went to the marketing runs (which read it
// after their own work), nothing when the run engine started the run itself.
Result<std::optional<records::WorkerDetail>> start_run(store::Database& connection,
                                                       const platform::shell::AppHandle& app,
                                                       const LiveRunRequest& request) {
    // A live run met here may be one nobody carries any more: it is repaired at once, so
    // that the start goes on. Runs of this process whose end could not be written before (a
    // disk that was full) are failed first: with room back, such a run must not refuse this
    // start.
    fail_runs_left_running(connection);
    if (TRY(has_live_run(connection, request.worker_id))) {
        TRY(repair_runs_of_ended_carriers(connection));
        if (TRY(has_live_run(connection, request.worker_id)))
            return fail(ErrorKind::in_use, "This worker already has a live run.");
    }
    auto worker = TRY(workers::query_worker_summary(connection, request.worker_id));
    if (!worker)
        return fail("Task not found");
    TRY(workers::refuse_run_of_unavailable_recipe(connection, request.worker_id));
    records::ResponsibilityPlanVersion version = TRY(workers::ensure_active_plan_version(connection, *worker));
    // A Marketing workflow runs one staged preparation rather than its placeholder steps;
    // only the isolated step tests still run the steps themselves.
    if (TRY(workers::check_marketing_workflow_readiness(connection, *worker, version.plan)) &&
        !records::is_isolated_test_mode(request.execution_mode))
        return TRY(hand_off_marketing_workflow_start(request));
    auto steps = TRY(workers::load_worker_steps(connection, request.worker_id));
    auto selected = TRY(select_run_steps(steps, request.execution_mode, request.test_position,
                                         request.single_step ? TestRange::single_step : TestRange::from_position));
    auto plan = TRY(workers::verify_active_plan_for_run(connection, request.worker_id, steps));
    TRY(check_signed_task_steps(connection, request, steps));

    std::vector<records::WorkerStep> selected_steps;
    for (const records::WorkerStep* step : selected)
        selected_steps.push_back(*step);
    // The room that lets the run's end be written on a disk that fills while it runs: sized
    // by the task's last run before this one is written, and a local run again by its own.
    const std::filesystem::path data_dir = TRY(store::database_file_path()).parent_path();
    TRY(keep_room_to_end_next_run(connection, data_dir, request.worker_id));
    if (!workers::runs_without_browser(selected_steps)) {
        TRY(start_browser_run(connection, app, request, *worker, steps, std::move(selected_steps), plan));
        return std::nullopt;
    }
    StartedLocalRun started = TRY(start_local_run(connection, plan, steps, request));
    keep_room_to_end_run(connection, data_dir, started.run_id);
    publish_focused_run_state(app, started.runtime_id, started.run_id);
    return std::nullopt;
}

}  // namespace

Result<> begin_live_run(store::Database& connection, const platform::shell::AppHandle& app,
                        const LiveRunRequest& request) {
    TRY(start_run(connection, app, request));
    return {};
}

Result<records::WorkerDetail> start_live_run(const platform::shell::AppHandle& app, const LiveRunRequest& request) {
    store::Database connection = TRY(store::open_database());
    if (std::optional<records::WorkerDetail> handed_off = TRY(start_run(connection, app, request)))
        return std::move(*handed_off);
    // The run has started and goes on, whatever reading its task back answers.
    return support::answer_after_commit([&] { return workers::load_worker_detail(connection, request.worker_id); });
}

}  // namespace tovik::runs
