/*
 * Applies the stop, pause, takeover and continue controls to a run and answers whether the run is
 * to advance now or later. A control first passes shared checks: the runtime must still be bound
 * to the run, a called child must still match its parent's invocation, and the run must not have
 * ended. It then goes to one handler, which moves the run's status and afterwards the control
 * state of its execution owner. The checks and the writes belong in one transaction, which the
 * transactional entry point opens for callers that have none. The remaining functions are reads
 * that answer about a run's call role, wait, binding or status.
 */
#include "runs/control/run_control.h"

#include <cstdint>

#include "marketplace/run_authority.h"
#include "records/runs/run_status.h"
#include "run_records/attempt_writes.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_sweeps.h"
#include "run_records/worker_status.h"
#include "runs/control/execution_control_state.h"
#include "runs/locations/execution_modes.h"
#include "runs/control/repeated_group_stop.h"
#include "runs/scheduler/run_schedule_resume.h"
#include "steps/step_type_table.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::runs {

namespace {

// The run as it stood before the control wrote anything. The handlers judge permission by this
// status, so it has to be read in the same transaction as their writes.
struct ControlledRun {
    std::string worker_id;
    std::string execution_mode;
    std::string status;
};

// Reads by position, so the order of the columns in apply_run_control's SELECT must stay worker,
// mode, status.
Result<ControlledRun> read_controlled_run_row(const store::Row& row) {
    return ControlledRun{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
}

// The statuses each control moves a run from; the controls below refuse the others with
// their own sentences first. A stop ends any run that has not ended (a failed one too); a
// pause also holds a run waiting in place for its clock; a continue takes a controllable run
// (records::k_controllable_run_statuses).
constexpr run_records::RunStatuses k_stoppable_runs =
    run_records::k_unfinished_runs | run_records::RunStatuses{records::run_statuses::failed};
constexpr run_records::RunStatuses k_pausable_runs = {records::run_statuses::running, records::run_statuses::paused,
                                                      records::run_statuses::waiting};
constexpr run_records::RunStatuses k_continuable_runs = {records::run_statuses::running,
                                                         records::run_statuses::paused};

}  // namespace

// Does not touch the run's own status; stop_run cancels the run before calling this. The repeated
// groups are stopped first because their attempts are found through groups that are still active,
// which the general sweeps over attempts and step runs could otherwise change. Without a runtime
// id the owner's control state is left as it is.
Result<> end_work_of_stopped_run(store::Database& connection, std::optional<std::string_view> runtime_id,
                                 std::string_view run_id, std::int64_t now) {
    TRY(stop_repeated_groups_of_run(connection, run_id, now));
    TRY(run_records::skip_stopped_attempts(connection, run_id, now));
    TRY(run_records::skip_stopped_step_runs(connection, run_id, now));
    TRY(restore_worker_schedule_after_run(connection, run_id, now, LastRun::keep));
    if (runtime_id)
        TRY(update_execution_control_state(connection, *runtime_id, run_id, "idle", now, std::nullopt));
    return {};
}

namespace {

Result<RunAdvance> stop_run(store::Database& connection, std::string_view runtime_id, std::string_view run_id,
                            std::int64_t now) {
    TRY(run_records::cancel_run(connection, run_id,
                                {.from = k_stoppable_runs, .at = now, .clears = run_records::Clears::wait}));
    TRY(end_work_of_stopped_run(connection, runtime_id, run_id, now));
    return RunAdvance::later;
}

Result<RunAdvance> hold_run(store::Database& connection, std::string_view runtime_id, std::string_view run_id,
                            const ControlledRun& run, std::string_view action, std::int64_t now) {
    // A waiting run can be paused only when it waits in place, and the store is asked only in that
    // case. A takeover of a waiting run is refused without a query.
    bool allowed = records::is_controllable_run_status(run.status) ||
                   (action == "pause" && run.status == "waiting" &&
                    TRY(is_run_waiting_in_place(connection, runtime_id, run_id)));
    if (!allowed)
        return fail("This run cannot be paused now. Use its waiting, approval, or retry controls.");
    TRY(run_records::pause_run(connection, run_id, {.from = k_pausable_runs}));
    // The action's own word, "pause" or "takeover", becomes the control state. check_run_call_role
    // lists both words among the states of a paused parent, so a new holding action would have to
    // be added to that query too.
    TRY(update_execution_control_state(connection, runtime_id, run_id, action, now, std::nullopt));
    return RunAdvance::later;
}

Result<RunAdvance> continue_run(store::Database& connection, std::string_view runtime_id, std::string_view run_id,
                                const ControlledRun& run, std::int64_t now) {
    // Runs ahead of the status checks, so a failure here is what the caller sees even for a run
    // that could not continue anyway.
    TRY(marketplace::load_or_freeze_marketplace_run_authority(connection, run_id));
    if (!records::is_controllable_run_status(run.status))
        return fail("This run cannot continue now. Retry a failed step, approve a pending action, or wait until "
                    "its scheduled time.");
    if (TRY(store::query_bool(connection,
                              "SELECT EXISTS(SELECT 1 FROM worker_step_runs WHERE worker_run_id=?1 AND "
                              "status='approval_required')",
                              run_id)))
        return fail("Approve or stop the waiting website action before continuing.");
    if (TRY(store::query_bool(
            connection, "SELECT EXISTS(SELECT 1 FROM worker_step_runs WHERE worker_run_id=?1 AND status='waiting')",
            run_id))) {
        // A paused run whose step still waits must go back to its wait, not run past it. If the
        // run and its only waiting step both hold resume_at 5000, the wait is taken up again; if
        // the step holds 6000, the continue is refused.
        if (!TRY(is_run_waiting_in_place(connection, runtime_id, run_id)))
            return fail("This wait no longer has a matching saved deadline. Review the run before continuing.");
        // Clears the summary and the end but not the wait, unlike a stop, because the saved
        // deadline is what the run returns to.
        TRY(run_records::wait_run(
            connection, run_id,
            {.from = k_continuable_runs, .clears = run_records::Clears::summary | run_records::Clears::end}));
        TRY(update_execution_control_state(connection, runtime_id, run_id, "waiting_until", now, std::nullopt));
        return RunAdvance::later;
    }
    TRY(run_records::resume_run(
        connection, run_id,
        {.from = k_continuable_runs, .clears = run_records::Clears::summary | run_records::Clears::end}));
    // Isolated tests and called tasks leave the worker's status alone, so continuing one does not
    // mark the worker as running.
    if (!is_isolated_test_mode(run.execution_mode) && run.execution_mode != "call_task")
        TRY(run_records::mark_worker_running(connection, run.worker_id, now));
    TRY(update_execution_control_state(connection, runtime_id, run_id, "running", now, std::nullopt));
    // Only this path answers now: a stopped, held or still waiting run has no step to take up at
    // once.
    return RunAdvance::now;
}

}  // namespace

Result<RunAdvance> apply_run_control(store::Database& connection, std::string_view runtime_id,
                                     std::string_view run_id, std::string_view action) {
    auto run = TRY(store::query_row(
        connection,
        "SELECT r.worker_id,r.execution_mode,r.status FROM worker_runs r JOIN execution_runtime_bindings b ON "
        "b.run_id=r.id AND b.worker_id=r.worker_id WHERE r.id=?1 AND b.profile_id=?2",
        read_controlled_run_row, run_id, runtime_id));
    if (!run)
        return fail("The browser is now showing another run. Review it before continuing.");
    // A child may be paused or stopped while its parent is paused, but it may not continue then,
    // since it would run ahead of a parent that is held.
    PausedParent paused_parent = action == "continue" ? PausedParent::refused : PausedParent::allowed;
    // For a called child this also fails once its status is no longer running, paused or waiting,
    // so an ended child gets this sentence and not the one about an ended run below.
    if (!TRY(read_run_call_role(connection, runtime_id, run_id, paused_parent)))
        return fail("This child run's parent invocation is no longer current. Review the parent task.");
    if (run->status == "completed" || run->status == "cancelled")
        return fail("This run has ended. Start a new run from the task.");
    // One clock reading serves the whole control, so the rows it stamps carry the same time.
    std::int64_t now = store::now_ms();
    if (action == "takeover" && TRY(run_owns_execution_session(connection, runtime_id, run_id)))
        return fail("This run has no browser to take over. Pause or stop it from the task.");
    // A waiting question without a resume time has no clock to end it, so once the run is paused,
    // only a stop gets past this point.
    if (run->status == "paused" && action != "stop" &&
        TRY(store::query_bool(connection,
                              "SELECT EXISTS(SELECT 1 FROM worker_step_runs WHERE worker_run_id=?1 AND "
                              "step_type_snapshot='ask_question' AND status='waiting' AND resume_at IS NULL)",
                              run_id)))
        return fail("Open the task question to answer it, or stop this run.");

    if (action == "stop")
        return stop_run(connection, runtime_id, run_id, now);
    if (action == "pause" || action == "takeover")
        return hold_run(connection, runtime_id, run_id, *run, action, now);
    if (action == "continue")
        return continue_run(connection, runtime_id, run_id, *run, now);
    return fail("Unknown run control");
}

Result<RunAdvance> apply_run_control_in_transaction(store::Database& connection, std::string_view runtime_id,
                                                    std::string_view run_id, std::string_view action) {
    // An immediate transaction takes SQLite's write lock at the start, so no other connection can
    // change the run between the checks and the updates. A refusal returns before the commit.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    RunAdvance advance = TRY(apply_run_control(connection, runtime_id, run_id, action));
    TRY(transaction.commit());
    return advance;
}

// The alias is pasted in as SQL text and must not be "c", which the subquery uses for the
// invocation table and which would hide the caller's row. The two columns come in the order
// RunCallRole is filled: first the mode, then the invocation.
std::string run_call_role_columns(std::string_view run_alias) {
    std::string columns(run_alias);
    columns.append(".execution_mode='call_task',EXISTS(SELECT 1 FROM task_call_invocations c WHERE c.child_run_id=")
        .append(run_alias)
        .append(".id)");
    return columns;
}

Result<bool> read_run_call_role(store::Database& connection, std::string_view runtime_id, std::string_view run_id,
                                PausedParent paused_parent) {
    static const std::string statement = "SELECT " + run_call_role_columns("r") + " FROM worker_runs r WHERE r.id=?1";
    auto role = TRY(store::query_row(
        connection, statement,
        [](const store::Row& row) -> Result<RunCallRole> {
            return RunCallRole{TRY(row.boolean(0)), TRY(row.boolean(1))};
        },
        run_id));
    // A run that does not exist has no valid role, so the answer is false and not an error.
    if (!role)
        return false;
    return check_run_call_role(connection, runtime_id, run_id, *role, paused_parent);
}

Result<bool> check_run_call_role(store::Database& connection, std::string_view runtime_id, std::string_view run_id,
                                 RunCallRole role, PausedParent paused_parent) {
    // An ordinary run, neither in call mode nor named by an invocation, passes without a query.
    if (!role.call_task && !role.named_child)
        return true;
    // The two signs must agree. A run in call mode that no invocation names, or a named child in
    // another mode, is refused.
    if (role.call_task != role.named_child)
        return false;
    // The whole chain must hold at once: the child and its binding, the parent and its binding,
    // the parent's step waiting for the child, and that step's running attempt. The attempt number
    // ties the call to one try: an invocation made by attempt 1 no longer counts once the parent
    // step has reached attempt 2. A paused parent is accepted only when ?3 is true.
    return store::query_bool(connection, R"sql(
SELECT EXISTS(SELECT 1 FROM task_call_invocations c
JOIN worker_runs child ON child.id=c.child_run_id AND child.worker_id=c.task_id
JOIN execution_runtime_bindings cb ON cb.profile_id=c.child_profile_id AND cb.run_id=child.id AND cb.worker_id=child.worker_id
JOIN worker_runs parent ON parent.id=c.parent_run_id
JOIN execution_runtime_bindings pb ON pb.profile_id=c.parent_profile_id AND pb.run_id=parent.id AND pb.worker_id=parent.worker_id
JOIN worker_step_runs ps ON ps.id=c.parent_step_run_id AND ps.worker_run_id=parent.id
JOIN worker_step_attempts pa ON pa.worker_step_run_id=ps.id AND pa.attempt_number=c.parent_attempt
WHERE c.child_run_id=?1 AND c.child_profile_id=?2
  AND child.execution_mode='call_task' AND child.trigger_type='task_call'
  AND child.status IN ('running','paused','waiting')
  AND ps.status='waiting_for_child' AND ps.attempt_count=c.parent_attempt AND pa.status='running'
  AND ((c.status='active' AND parent.status='running' AND pb.control_state='waiting_for_child')
    OR (?3 AND c.status IN ('active','paused') AND parent.status='paused'
        AND pb.control_state IN ('paused','pause','takeover','needs_attention'))))
)sql",
                             run_id, runtime_id, paused_parent == PausedParent::allowed);
}

// True only when the saved deadline is unambiguous: the run has one binding, one waiting step of a
// type that waits in place, no running step, and the same resume time on the run and that step. A
// paused run qualifies too, which lets a continue find the wait it was paused in.
Result<bool> is_run_waiting_in_place(store::Database& connection, std::string_view runtime_id,
                                     std::string_view run_id) {
    static const std::string statement = R"sql(
SELECT EXISTS(SELECT 1 FROM worker_runs r
JOIN execution_runtime_bindings b ON b.run_id=r.id AND b.profile_id=?2
WHERE r.id=?1 AND r.status IN ('waiting','paused') AND r.resume_at IS NOT NULL
  AND EXISTS(SELECT 1 FROM worker_step_runs sr WHERE sr.worker_run_id=r.id AND sr.status='waiting'
             AND sr.step_type_snapshot IN )sql" + steps::sql_list_of_types_that_wait_in_place() + R"sql(
             AND sr.resume_at=r.resume_at)
  AND (SELECT COUNT(*) FROM execution_runtime_bindings WHERE run_id=r.id)=1
  AND (SELECT COUNT(*) FROM worker_step_runs WHERE worker_run_id=r.id AND status='waiting')=1
  AND NOT EXISTS(SELECT 1 FROM worker_step_runs WHERE worker_run_id=r.id AND status='running'))
)sql";
    // The statement takes the run as ?1 and the runtime as ?2, the reverse of this function's
    // parameters.
    return store::query_bool(connection, statement, run_id, runtime_id);
}

// Both ids must match the binding, so a run paired with another worker's id answers nothing.
Result<std::optional<std::string>> runtime_binding_profile_id(store::Database& connection, std::string_view run_id,
                                                              std::string_view worker_id) {
    return store::query_row(
        connection, "SELECT profile_id FROM execution_runtime_bindings WHERE run_id=?1 AND worker_id=?2",
        [](const store::Row& row) { return row.text(0); }, run_id, worker_id);
}

// Open means that completed_at is NULL, whatever the status says, so callers must still look at
// the status they get. An ended run and an unknown one both answer nothing.
Result<std::optional<std::string>> open_run_status(store::Database& connection, std::string_view worker_id,
                                                   std::string_view run_id) {
    return store::query_row(
        connection, "SELECT status FROM worker_runs WHERE worker_id=?1 AND id=?2 AND completed_at IS NULL",
        [](const store::Row& row) { return row.text(0); }, worker_id, run_id);
}

}  // namespace tovik::runs
