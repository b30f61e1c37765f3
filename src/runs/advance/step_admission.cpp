#include "runs/advance/step_admission.h"

#include <nlohmann/json.hpp>

#include "browser/pane/page_load_state.h"
#include "json/parse.h"
#include "marketplace/run_authority.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "run_records/attempt_writes.h"
#include "run_records/run_transitions.h"
#include "run_records/runtime_binding_condition.h"
#include "run_records/step_run_transitions.h"
#include "run_records/worker_status.h"
#include "runs/control/execution_control_state.h"
#include "runs/locations/execution_modes.h"
#include "runs/fault_points.h"
#include "runs/control/run_control.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/commit_notices.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "task_calls/invocations/action_budget.h"
#include "workers/readiness/run_step_checks.h"

namespace tovik::runs {

namespace {

struct QueuedStepRun {
    std::string id;
    std::string worker_step_id;
    std::string step_type;
    std::string label;
    std::string settings;
    std::string approval_state;
    std::int64_t next_attempt = 0;
};

Result<QueuedStepRun> read_queued_step_run_row(const store::Row& row) {
    return QueuedStepRun{TRY(row.text(0)),
                         TRY(row.text(1)),
                         TRY(row.optional_text(2)).value_or(""),
                         TRY(row.optional_text(3)).value_or(""),
                         TRY(row.optional_text(4)).value_or("{}"),
                         TRY(row.text(5)),
                         TRY(row.integer(6))};
}

// The run that admission moves on, as it stands under the write lock.
struct RunningRun {
    std::string execution_mode;
    RunCallRole role;
    bool owns_session = false;
};

Result<RunningRun> read_running_run_row(const store::Row& row) {
    return RunningRun{TRY(row.text(0)), RunCallRole{TRY(row.boolean(1)), TRY(row.boolean(2))}, TRY(row.boolean(3))};
}

Result<> pause_for_approval(store::Database& connection, std::string_view runtime_id, std::string_view run_id,
                            const QueuedStepRun& step, std::string_view execution_mode, std::int64_t now) {
    TRY(run_records::pause_run(connection, run_id,
                               {.from = {records::run_statuses::running}, .clears = run_records::Clears::summary}));
    if (!is_isolated_test_mode(execution_mode) && execution_mode != "call_task")
        TRY(run_records::mark_run_worker_needs_attention_keeping_next_run(connection, run_id, now));
    TRY(update_execution_control_state(connection, runtime_id, run_id, "approval_required", now, std::nullopt));
    auto worker = TRY(store::query_row(
        connection, "SELECT worker_id FROM worker_runs WHERE id=?1",
        [](const store::Row& row) { return row.text(0); }, run_id));
    std::string message = "Approval requested before “" + step.label + "”.";
    nlohmann::json metadata = {
        {"authorizationScope", "this_run_only"}, {"stepRunId", step.id}, {"stepType", step.step_type}};
    return store::record_activity(connection, worker, run_id, "step_approval_requested", message, metadata);
}

// The decision itself, inside the caller's transaction: only Waiting and an admitted step
// write anything the caller should commit.
Result<AdmissionOutcome> decide(store::Database& connection, std::string_view runtime_id, std::string_view run_id) {
    // The run's mode, its call role and whether it owns its local session, in one read.
    static const std::string running_run =
        "SELECT r.execution_mode," + run_call_role_columns("r") + "," + owns_execution_session_column("?2", "?1") +
        " FROM worker_runs r WHERE r.id=?1 AND r.status='running' AND " +
        run_records::run_bound_to_runtime("r", "?2", "running");
    auto run = TRY(store::query_row(connection, running_run, read_running_run_row, run_id, runtime_id));
    if (!run)
        return admission::Idle{};
    std::string& mode = run->execution_mode;
    if (auto checked = marketplace::check_signed_run_website_permission(connection, run_id); !checked)
        return admission::Failed{checked.error()};
    if (!TRY(check_run_call_role(connection, runtime_id, run_id, run->role, PausedParent::refused)))
        return admission::Idle{};
    // These reads go through the indexes of the run's step runs under way and of its queued
    // ones (the INDEXED BY makes sure of it), never through every step run of the run: a
    // step then costs the same however many steps came before it. A step run under way
    // other than a group still iterating holds the run, as does a group whose current
    // iteration has not reached the run's first queued step run; with neither, the first
    // queued step run is the run's next one, and without one every step run is settled.
    static const std::string next_of_run =
        "SELECT EXISTS(SELECT 1 FROM worker_step_runs s INDEXED BY idx_worker_step_runs_in_progress WHERE "
        "worker_run_id=?1 AND status NOT IN ('completed','skipped') AND status!='queued' AND (status!='iterating' OR NOT "
        "EXISTS(SELECT 1 FROM repeat_item_runs l WHERE l.parent_step_run_id=s.id AND l.status='active'))) OR "
        "EXISTS(SELECT 1 FROM repeat_item_runs l WHERE l.worker_run_id=?1 AND l.status='active' AND NOT "
        "EXISTS(SELECT 1 FROM repeat_item_children c WHERE c.parent_step_run_id=l.parent_step_run_id AND "
        "c.iteration_index=l.current_iteration AND c.kind='body' AND c.step_run_id=(SELECT id FROM "
        "worker_step_runs INDEXED BY idx_worker_step_runs_queued WHERE worker_run_id=?1 AND status='queued' "
        "ORDER BY position,id LIMIT 1))),EXISTS(SELECT 1 FROM worker_step_runs INDEXED BY "
        "idx_worker_step_runs_queued WHERE worker_run_id=?1 AND status='queued')";
    struct NextOfRun {
        bool held;
        bool queued;
    };
    auto next = TRY(store::query_row(
        connection, next_of_run,
        [](const store::Row& row) -> Result<NextOfRun> { return NextOfRun{TRY(row.boolean(0)), TRY(row.boolean(1))}; },
        run_id));
    if (!next || next->held)
        return admission::Idle{};
    if (!next->queued)
        return admission::Finished{};
    auto step = TRY(store::query_row(
        connection,
        "SELECT sr.id,sr.worker_step_id,COALESCE(sr.step_type_snapshot,s.step_type),COALESCE(sr.label_snapshot,"
        "s.label),COALESCE(sr.repair_config_json,sr.config_json_snapshot,s.config_json),COALESCE(sr.approval_state,"
        "'not_required'),COALESCE(sr.attempt_count,0)+1 FROM worker_step_runs sr INDEXED BY idx_worker_step_runs_queued "
        "LEFT JOIN worker_steps s ON s.id=sr.worker_step_id WHERE sr.worker_run_id=?1 AND sr.status='queued' ORDER BY "
        "sr.position,sr.id LIMIT 1",
        read_queued_step_run_row, run_id));
    if (!step)
        return admission::Failed{"The next step has no executable snapshot. Review the task before retrying."};
    std::shared_ptr<const nlohmann::json> read_settings;
    if (run->owns_session) {
        auto settings = json::parse(step->settings);
        if (!settings)
            return admission::Failed{"The local action settings are unreadable."};
        if (auto valid = workers::validate_run_step_settings(step->step_type, *settings); !valid)
            return admission::Failed{valid.error()};
        read_settings = std::make_shared<const nlohmann::json>(std::move(*settings));
    }
    std::int64_t now = store::now_ms();
    // A website action on a page that never loaded asks nobody: its attempt starts and is
    // refused there with the page's failure, before anything is done on the page.
    const bool page_failed = browser::failed_page_load(runtime_id).has_value();
    if (!page_failed && TRY(require_step_approval(connection, step->id, step->step_type, step->approval_state)) ==
                            StepStart::after_approval) {
        TRY(pause_for_approval(connection, runtime_id, run_id, *step, mode, now));
        return admission::Waiting{};
    }
    // Read with the step run: nothing above changed it since.
    const std::int64_t attempt = step->next_attempt;
    // The charge is written before the attempt: the store refuses an attempt of a run in a
    // task-call tree that has none.
    auto charge = task_calls::claim_task_call_action_budget(connection, run_id, step->id, attempt);
    if (!charge)
        return admission::Failed{charge.error()};
    if (*charge == task_calls::ActionChargeOutcome::no_budget && mode == "call_task")
        return admission::Failed{"This child run has no durable invocation authority."};
    if (!TRY(run_records::start_queued_step_attempt(connection, step->id, now)))
        return admission::Idle{};
    fault_point(connection, "admission.step_running");
    TRY(run_records::insert_running_attempt(connection, store::new_id("step-attempt"), step->id, run_id, attempt, now));
    fault_point(connection, "admission.before_commit");
    // Made before the commit and handed on by moves: once the attempt is recorded as running,
    // nothing may fail (an allocation included) before someone carries it out.
    return AdmissionOutcome(AdmittedStep{std::move(step->id), std::move(step->worker_step_id),
                                         std::move(step->step_type), std::move(step->label),
                                         std::move(step->settings), std::move(mode), attempt,
                                         std::move(read_settings)});
}

bool commits(const AdmissionOutcome& outcome) {
    return std::holds_alternative<AdmittedStep>(outcome) || std::holds_alternative<admission::Waiting>(outcome);
}

// The decision in a transaction of its own; every outcome but Waiting and an admitted step
// leaves it uncommitted.
Result<AdmissionOutcome> admit(store::Database& connection, std::string_view runtime_id, std::string_view run_id) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    AdmissionOutcome outcome = TRY(decide(connection, runtime_id, run_id));
    if (commits(outcome))
        TRY(transaction.commit());
    return outcome;
}

}  // namespace

AdmissionOutcome begin_step_attempt(store::Database& connection, std::string_view runtime_id,
                                    std::string_view run_id) {
    auto outcome = admit(connection, runtime_id, run_id);
    if (!outcome)
        return admission::Failed{outcome.error()};
    return std::move(*outcome);
}

Result<AdmissionOutcome> admit_in_transaction(store::Database& connection, std::string_view runtime_id,
                                              std::string_view run_id) {
    // What was to follow the commit of a part rolled back follows nothing, as after a
    // transaction's roll back.
    const std::size_t notice_mark = store::waiting_commit_notices(connection);
    TRY(connection.execute("SAVEPOINT tovik_admission"));
    auto decided = decide(connection, runtime_id, run_id);
    AdmissionOutcome outcome = decided ? std::move(*decided) : AdmissionOutcome(admission::Failed{decided.error()});
    if (!commits(outcome)) {
        store::drop_commit_notices_since(connection, notice_mark);
        TRY(connection.execute("ROLLBACK TO tovik_admission"));
    }
    TRY(connection.execute("RELEASE tovik_admission"));
    return outcome;
}

Result<StepStart> require_step_approval(store::Database& connection, std::string_view step_run_id,
                                        std::string_view step_type, std::string_view approval_state) {
    if (!records::is_website_changing_step_type(step_type) || approval_state == "approved")
        return StepStart::now;
    if (!TRY(run_records::hold_step_run_for_approval(connection, step_run_id,
                                                     std::max<std::int64_t>(store::now_ms(), 0))))
        return fail("The step changed before it could ask for approval.");
    return StepStart::after_approval;
}

}  // namespace tovik::runs
