/*
 * Starts a run whose steps need no browser: in one immediate transaction it rechecks the plan and
 * steps the caller has seen, writes the run, its decisions and its step runs, and hands the run to
 * local execution. The step runs are snapshots, and admit_local_execution reads those snapshots
 * rather than the worker's steps, so it must follow the inserts. Its session row and the runtime
 * id it returns mark the run as locally executed. A failure before the commit leaves no run
 * behind.
 */
#include "runs/local_run_start.h"

#include <set>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "marketplace/run_authority.h"
#include "runs/campaign_run_columns.h"
#include "runs/execution_modes.h"
#include "runs/fault_points.h"
#include "runs/plan_decisions.h"
#include "runs/reusable_task_contract.h"
#include "runs/run_schedule_resume.h"
#include "runs/run_step_selection.h"
#include "runs/scheduled_start.h"
#include "store/activity.h"
#include "store/clock.h"
#include "store/ids.h"
#include "store/query.h"
#include "store/statement.h"
#include "store/transaction.h"
#include "workers/live_run_guard.h"
#include "workers/plan_run_check.h"
#include "workers/run_step_checks.h"
#include "workers/worker_queries.h"

namespace tovik::runs {

namespace {

// Compares the timestamps too, so a save that only touched updated_at counts as a change and stops
// the start.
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

// A NULL type or NULL settings become empty text, and a NULL attempt count becomes 0, which
// admission treats as not yet attempted.
Result<StepRunSnapshot> read_step_run_snapshot_row(const store::Row& row) {
    return StepRunSnapshot{TRY(row.optional_text(0)).value_or(""), TRY(row.optional_text(1)).value_or(""),
                           TRY(row.text(2)), TRY(row.optional_integer(3)).value_or(0)};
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

// Queues one step run with the type, label and settings copied in, so later edits to the worker's
// step do not reach this run's copy. started_at is 0 while the step is queued, and attempt_count
// is left to the column's default; admit_local_execution refuses a step run whose count is not 0.
Result<> insert_step_run(store::Database& connection, const std::string& run_id, const records::WorkerStep& step,
                         const std::optional<std::string>& plan_step_id, const std::string& settings,
                         const std::optional<std::string>& contract) {
    return store::execute(connection,
                          "INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,"
                          "plan_step_id,step_type_snapshot,label_snapshot,config_json_snapshot,"
                          "contract_json_snapshot) VALUES(?1,?2,?3,?4,'queued',0,?5,?6,?7,?8,?9)",
                          store::new_id("step_run"), run_id, step.id, step.position, plan_step_id, step.step_type,
                          step.label, settings, contract);
}

Result<std::string> run_step_settings(const records::WorkerStep& step, const LiveRunRequest& request) {
    // The override reaches one step only, and only in a single-step test: with test_position 3,
    // the step at position 3 gets it, while other steps and tests over a range keep the saved
    // settings.
    bool tested = request.single_step && request.test_position && *request.test_position == step.position;
    if (tested && request.config_override)
        return merge_test_config_override(step.config_json, *request.config_override);
    return step.config_json;
}

Result<StartedLocalRun> start_local_run(store::Database& connection, const std::optional<std::string>& plan_version_id,
                                        const std::vector<records::WorkerStep>& steps, const LiveRunRequest& request) {
    // Taking the write lock at the start keeps the checks below true until the commit, since no
    // other connection can write in between.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(workers::ensure_worker_free_to_run(connection, request.worker_id, std::nullopt));
    workers::VerifiedRunPlan plan = TRY(workers::verify_active_plan_for_run(connection, request.worker_id));
    auto reloaded = TRY(workers::load_worker_steps(connection, request.worker_id));
    // The caller's plan version and steps come from outside this transaction, so they serve only
    // for comparison; from here on the reloaded steps are used.
    if (plan.plan_version_id != plan_version_id || !same_steps(reloaded, steps))
        return fail("The workflow changed before this run started. Review its saved steps and try again.");
    auto selected = TRY(select_run_steps(reloaded, request.execution_mode, request.test_position,
                                         request.single_step ? TestRange::single_step : TestRange::from_position));
    std::vector<records::WorkerStep> selected_steps;
    for (const records::WorkerStep* step : selected)
        selected_steps.push_back(*step);
    // Tests the selection, not the whole workflow, so a workflow with a browser step can pass when
    // the selection leaves that step out.
    if (!workers::runs_without_browser(selected_steps))
        return fail("This selection needs a different executor. Review its saved actions.");
    auto authority = TRY(marketplace::load_worker_marketplace_authority(connection, request.worker_id));

    std::int64_t now = store::now_ms();
    std::string run_id = store::new_id("run");
    // A scheduled run is created only while its worker is still due for that occurrence, so
    // an edit made after the scheduler read the worker wins over the start.
    TRY(check_scheduled_run_still_due(connection, request.worker_id, request.trigger_type, request.scheduled_for,
                                      now));
    // ?3 fills both started_at and created_at. The run row comes before the step runs and the
    // session, which refer to its id.
    TRY(store::execute(connection,
                       "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,"
                       "scheduled_for,plan_version_id,created_at,campaign_occurrence_id,campaign_assignment_id,"
                       "campaign_input_json,campaign_preserved_next_run_at) "
                       "VALUES(?1,?2,'running',?3,?4,?5,?6,?7,?3,?8,?9,?10,?11)",
                       run_id, request.worker_id, now, request.trigger_type, request.execution_mode,
                       request.scheduled_for, plan.plan_version_id, campaign_occurrence_id(request),
                       campaign_assignment_id(request), campaign_input_json(request),
                       campaign_preserved_next_run_at(request)));
    TRY(save_run_schedule_resume_state(connection, run_id));
    std::set<std::string> selected_ids;
    for (const records::WorkerStep& step : selected_steps)
        selected_ids.insert(step.id);
    // Null when the verified plan carries no definition; the decision and contract builders then
    // receive that null.
    const records::ResponsibilityPlanDefinition* definition = plan.plan ? &*plan.plan : nullptr;
    bool isolated = is_isolated_test_mode(request.execution_mode);
    TRY(record_plan_decisions(connection, run_id, plan.plan_version_id, definition, selected_ids,
                              isolated ? RunRange::selected : RunRange::full));
    for (const records::WorkerStep& step : selected_steps) {
        std::string settings = TRY(run_step_settings(step, request));
        auto parsed = json::parse(settings);
        if (!parsed)
            return fail("The local action settings are unreadable.");
        // A bad setting in a later step also undoes the run and the step runs already inserted,
        // because nothing is committed yet.
        TRY(workers::validate_run_step_settings(step.step_type, *parsed));
        if (auto missing = workers::check_user_items_provided(step.step_type, *parsed))
            return fail(*missing);
        std::optional<std::string> plan_step_id;
        if (auto found = plan.plan_step_ids.find(step.id); found != plan.plan_step_ids.end())
            plan_step_id = found->second;
        auto contract = TRY(build_reusable_task_contract(connection, definition, plan_step_id));
        TRY(insert_step_run(connection, run_id, step, plan_step_id, settings, contract));
    }
    // The authority was loaded before the run id existed and is attached to the run here, within
    // the same transaction.
    TRY(marketplace::freeze_run_marketplace_authority(connection, run_id, authority));
    // Needs the run row in status running and all its step runs in place, so it comes after the
    // loop.
    std::string runtime_id = TRY(admit_local_execution(connection, run_id, now));
    // An isolated test leaves the worker's status and last_run_at as they were.
    if (!isolated)
        TRY(store::execute(connection, "UPDATE workers SET status='running',last_run_at=?2,updated_at=?2 WHERE id=?1",
                           request.worker_id, now));
    TRY(store::record_activity(connection, request.worker_id, run_id, isolated ? "step_test_started" : "worker_started",
                               "Started processing without opening a browser.",
                               {{"runtimeKind", "local"},
                                {"executionMode", request.execution_mode},
                                {"triggerType", request.trigger_type}}));
    fault_point(connection, "local.before_start_commit");
    TRY(transaction.commit());
    return StartedLocalRun{std::move(runtime_id), std::move(run_id)};
}

// Opens no transaction of its own: the session row and runtime_kind are kept or dropped together
// only under the caller's.
Result<std::string> admit_local_execution(store::Database& connection, std::string_view run_id, std::int64_t now) {
    auto worker = store::query_row(
        connection, "SELECT worker_id FROM worker_runs WHERE id=?1 AND status='running'",
        [](const store::Row& row) { return row.text(0); }, run_id);
    // A failed read and a run that is missing or not running get the same refusal.
    if (!worker || !*worker)
        return fail("Only a newly admitted running task can receive local execution.");
    // The id!=?2 condition keeps the run from blocking itself, as it is already stored as running.
    if (TRY(store::query_bool(connection,
                              "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE worker_id=?1 AND id!=?2 AND status IN "
                              "('running','paused','waiting','approval_required'))",
                              **worker, run_id)))
        return fail("Another run already owns this task.");
    auto statement = TRY(connection.prepare(
        "SELECT step_type_snapshot,config_json_snapshot,status,attempt_count FROM worker_step_runs "
        "WHERE worker_run_id=?1 ORDER BY position,id"));
    TRY(statement.bind_all(run_id));
    auto step_runs = TRY(store::list_rows(statement, read_step_run_snapshot_row));
    if (step_runs.empty())
        return fail("A browser-free run needs at least one action.");
    for (const StepRunSnapshot& step_run : step_runs) {
        // Ownership can be set only before work begins: one step run past queued, or with
        // attempt_count 1, refuses the whole run.
        if (step_run.status != "queued" || step_run.attempt_count != 0)
            return fail("A run that has already started cannot change its execution ownership.");
        auto settings = json::parse(step_run.settings);
        if (!settings)
            return fail("A local action has unreadable settings.");
        TRY(workers::validate_run_step_settings(step_run.type, *settings));
    }
    // Derived from the run id alone: run_5 gives local-run:run_5, so one run always maps to one
    // runtime id.
    std::string runtime_id = "local-run:" + std::string(run_id);
    TRY(store::execute(connection,
                       "INSERT INTO local_execution_sessions(run_id,runtime_id,worker_id,control_state,updated_at) "
                       "VALUES(?1,?2,?3,'running',?4)",
                       run_id, runtime_id, **worker, now));
    TRY(store::execute(connection, "UPDATE worker_runs SET runtime_kind='local' WHERE id=?1", run_id));
    return runtime_id;
}

}  // namespace tovik::runs
