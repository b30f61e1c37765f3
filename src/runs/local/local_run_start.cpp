#include "runs/local/local_run_start.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "marketplace/run_authority.h"
#include "run_records/run_writes.h"
#include "records/runs/run_status.h"
#include "runs/fault_points.h"
#include "runs/local/step_inputs.h"
#include "runs/start/run_creation.h"
#include "runs/start/run_step_selection.h"
#include "runs/scheduler/scheduled_start.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "workers/definition/live_run_guard.h"
#include "workers/plans/plan_run_check.h"
#include "workers/readiness/run_step_checks.h"
#include "workers/definition/worker_queries.h"

namespace tovik::runs {

namespace {

bool same_step(const records::WorkerStep& a, const records::WorkerStep& b) {
    return a.id == b.id && a.worker_id == b.worker_id && a.step_type == b.step_type && a.label == b.label &&
           a.config_json == b.config_json && a.position == b.position && a.is_enabled == b.is_enabled &&
           a.created_at == b.created_at && a.updated_at == b.updated_at;
}

struct StepRunSnapshot {
    std::string type;
    std::string settings;
    std::string status;
    std::int64_t attempt_count;
};

Result<StepRunSnapshot> read_step_run_snapshot_row(const store::Row& row) {
    return StepRunSnapshot{TRY(row.optional_text(0)).value_or(""), TRY(row.optional_text(1)).value_or(""),
                           TRY(row.text(2)), TRY(row.optional_integer(3)).value_or(0)};
}

// Every step run of the run, in its order: still queued and never tried, with settings
// that a local run can execute. The first that is not answers.
Result<> check_step_runs_for_local_execution(store::Database& connection, std::string_view run_id) {
    auto statement = TRY(connection.prepare(
        "SELECT step_type_snapshot,config_json_snapshot,status,attempt_count FROM worker_step_runs "
        "WHERE worker_run_id=?1 ORDER BY position,id"));
    TRY(statement.bind_all(run_id));
    auto step_runs = TRY(store::list_rows(statement, read_step_run_snapshot_row));
    if (step_runs.empty())
        return fail("A browser-free run needs at least one action.");
    for (const StepRunSnapshot& step_run : step_runs) {
        if (step_run.status != "queued" || step_run.attempt_count != 0)
            return fail("A run that has already started cannot change its execution ownership.");
        auto settings = json::parse(step_run.settings);
        if (!settings)
            return fail("A local action has unreadable settings.");
        TRY(workers::validate_run_step_settings(step_run.type, *settings));
    }
    return {};
}

}  // namespace

bool same_steps(const std::vector<records::WorkerStep>& a, const std::vector<records::WorkerStep>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_step(a[i], b[i]))
            return false;
    return true;
}

Result<std::string> run_step_settings(const records::WorkerStep& step, const LiveRunRequest& request) {
    bool tested = request.single_step && request.test_position && *request.test_position == step.position;
    if (tested && request.config_override)
        return merge_test_config_override(step.config_json, *request.config_override);
    return step.config_json;
}

Result<StartedLocalRun> start_local_run(store::Database& connection, const workers::VerifiedRunPlan& verified,
                                        const std::vector<records::WorkerStep>& steps, const LiveRunRequest& request) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // Handed the plan its caller verified for `steps`, this start reads the steps as they
    // are now and, where those and the plan's stored text are unchanged, the caller's check
    // still answers; otherwise the plan is verified again as it is now. The selection is
    // made again from the steps as they are now; the browser start, handed the verified
    // plan and selection, compares the version, profile and steps instead.
    TRY(workers::ensure_worker_free_to_run(connection, request.worker_id, std::nullopt));
    auto reloaded = TRY(workers::load_worker_steps(connection, request.worker_id));
    std::optional<workers::VerifiedRunPlan> rechecked;
    if (!same_steps(reloaded, steps) || !TRY(workers::verified_plan_still_holds(connection, request.worker_id, verified)))
        rechecked = TRY(workers::verify_active_plan_for_run(connection, request.worker_id, reloaded));
    const workers::VerifiedRunPlan& plan = rechecked ? *rechecked : verified;
    if (plan.plan_version_id != verified.plan_version_id || !same_steps(reloaded, steps))
        return fail("The workflow changed before this run started. Review its saved steps and try again.");
    auto selected = TRY(select_run_steps(reloaded, request.execution_mode, request.test_position,
                                         request.single_step ? TestRange::single_step : TestRange::from_position));
    std::vector<records::WorkerStep> selected_steps;
    for (const records::WorkerStep* step : selected)
        selected_steps.push_back(*step);
    if (!workers::runs_without_browser(selected_steps))
        return fail("This selection needs a different executor. Review its saved actions.");
    auto authority = TRY(marketplace::load_worker_marketplace_authority(connection, request.worker_id));

    std::int64_t now = store::now_ms();
    std::string run_id = store::new_id("run");
    // A scheduled run is created only while its worker is still due for that occurrence, so
    // an edit made after the scheduler read the worker wins over the start.
    TRY(check_scheduled_run_still_due(connection, request.worker_id, request.trigger_type, request.scheduled_for,
                                      now));
    const RunCreation creation{.request = request,
                               .plan = plan,
                               .selected = selected_steps,
                               .authority = authority,
                               .run_id = run_id,
                               .now = now,
                               .browser = std::nullopt};
    std::optional<std::string> runtime_id = TRY(create_run(connection, creation));
    // A test of one step that has no input to work on is refused before its run exists.
    if (request.single_step && records::is_isolated_test_mode(request.execution_mode))
        TRY(check_isolated_test_input(connection, run_id));
    fault_point(connection, "local.before_start_commit");
    TRY(transaction.commit());
    return StartedLocalRun{std::move(*runtime_id), std::move(run_id)};
}

Result<std::string> admit_local_execution(store::Database& connection, std::string_view run_id, std::int64_t now,
                                          StepSettings settings) {
    // A reading that failed (memory that ran out, say) passes its own text on: it says
    // nothing of the run.
    auto worker = TRY(store::query_row(
        connection, "SELECT worker_id FROM worker_runs WHERE id=?1 AND status='running'",
        [](const store::Row& row) { return row.text(0); }, run_id));
    if (!worker)
        return fail("Only a newly admitted running task can receive local execution.");
    if (TRY(store::query_bool(connection,
                              "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE worker_id=?1 AND id!=?2 AND status IN "
                              "('running','paused','waiting','approval_required'))",
                              *worker, run_id)))
        return fail("Another run already owns this task.");
    if (settings == StepSettings::check) {
        TRY(check_step_runs_for_local_execution(connection, run_id));
    } else {
        // Only the step runs' states remain to be looked at; counted in one statement.
        auto counts = TRY(store::query_row(
            connection,
            "SELECT COUNT(*),COALESCE(SUM(status!='queued' OR COALESCE(attempt_count,0)!=0),0) FROM worker_step_runs "
            "WHERE worker_run_id=?1",
            [](const store::Row& row) -> Result<std::pair<std::int64_t, std::int64_t>> {
                return std::pair{TRY(row.integer(0)), TRY(row.integer(1))};
            },
            run_id));
        if (!counts || counts->first == 0)
            return fail("A browser-free run needs at least one action.");
        if (counts->second != 0)
            return fail("A run that has already started cannot change its execution ownership.");
    }
    std::string runtime_id = "local-run:" + std::string(run_id);
    TRY(store::execute(connection,
                       "INSERT INTO local_execution_sessions(run_id,runtime_id,worker_id,control_state,updated_at) "
                       "VALUES(?1,?2,?3,'running',?4)",
                       run_id, runtime_id, *worker, now));
    TRY(run_records::mark_run_locally_driven(connection, run_id));
    return runtime_id;
}

}  // namespace tovik::runs
