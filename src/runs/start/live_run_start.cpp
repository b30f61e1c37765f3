#include "runs/start/live_run_start.h"

#include "runs/browser/browser_run_start.h"
#include "runs/advance/live_run_advance.h"
#include "runs/local/local_run_start.h"
#include "runs/start/run_start_checks.h"
#include "runs/start/run_step_selection.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "workers/plans/plan_run_check.h"
#include "workers/plans/plan_versions.h"
#include "workers/readiness/run_step_checks.h"
#include "workers/views/worker_detail.h"
#include "workers/definition/worker_queries.h"

namespace tovik::runs {

Result<> begin_live_run(store::Database& connection, const platform::shell::AppHandle& app,
                        const LiveRunRequest& request) {
    if (TRY(store::query_bool(connection,
                              "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE worker_id=?1 AND status IN "
                              "('running','paused','waiting','approval_required'))",
                              request.worker_id)))
        return fail("This worker already has a live run.");
    auto worker = TRY(workers::query_worker_summary(connection, request.worker_id));
    if (!worker)
        return fail("Task not found");
    TRY(workers::ensure_active_plan_version(connection, *worker));
    auto steps = TRY(workers::load_worker_steps(connection, request.worker_id));
    auto selected = TRY(select_run_steps(steps, request.execution_mode, request.test_position,
                                         request.single_step ? TestRange::single_step : TestRange::from_position));
    auto plan = TRY(workers::verify_active_plan_for_run(connection, request.worker_id));
    TRY(check_signed_task_steps(connection, request, steps));

    std::vector<records::WorkerStep> selected_steps;
    for (const records::WorkerStep* step : selected)
        selected_steps.push_back(*step);
    if (!workers::runs_without_browser(selected_steps))
        return start_browser_run(connection, app, request, *worker, steps, std::move(selected_steps), plan);
    StartedLocalRun started = TRY(start_local_run(connection, plan.plan_version_id, steps, request));
    publish_focused_run_state(app, started.runtime_id, started.run_id);
    return {};
}

Result<records::WorkerDetail> start_live_run(const platform::shell::AppHandle& app, const LiveRunRequest& request) {
    store::Database connection = TRY(store::open_database());
    TRY(begin_live_run(connection, app, request));
    return workers::load_worker_detail(connection, request.worker_id);
}

}  // namespace tovik::runs
