/*
 * Lets the user pause, continue or stop a call and its two runs in one step. A pause stores the
 * child's status and control state in the call row before freezing the child, and a continue reads
 * them back, restores the child and clears them, so those two columns are the only memory between
 * the two controls. Both first require a current parent and a child that either completed or still
 * holds its browser profile. A stop needs neither and goes straight to cancel_task_call.
 */
#include "runs/calls/task_call_user_controls.h"

#include <string>

#include "run_records/run_transitions.h"
#include "runs/control/execution_control_state.h"
#include "runs/calls/task_call_startup_recovery.h"
#include "store/sqlite/query.h"
#include "task_calls/invocations/action_budget.h"
#include "task_calls/invocations/invocation.h"
#include "task_calls/invocations/parent_call_guard.h"

namespace tovik::runs {

namespace {

// What the child was doing when the pause came. The same pair is read from the live run and its
// binding in pause_call and from the recorded columns in continue_call, both times status first.
struct ChildHold {
    std::string status;
    std::string control;
};

// The statuses of a parent whose call is current while the user may pause it
// (task_calls::require_parent_call_current with ParentPause::allowed).
constexpr run_records::RunStatuses k_current_parent_runs = {records::run_statuses::running,
                                                            records::run_statuses::paused};

Result<ChildHold> read_child_hold(const store::Row& row) {
    return ChildHold{TRY(row.text(0)), TRY(row.text(1))};
}

Result<std::string> read_child_status(store::Database& connection, const task_calls::TaskCallInvocation& invocation) {
    auto status = TRY(store::query_row(
        connection, "SELECT status FROM worker_runs WHERE id=?1", [](const store::Row& row) { return row.text(0); },
        invocation.child_run_id));
    if (!status)
        return fail("The child run of a task call is missing.");
    return std::move(*status);
}

Result<bool> pause_call(store::Database& connection, const task_calls::TaskCallInvocation& invocation,
                        const std::string& child_status, std::int64_t now) {
    // Pausing twice writes nothing, so the state recorded by the first pause is not replaced by
    // the frozen one.
    if (invocation.status == "paused")
        return false;
    if (invocation.status != "active")
        return fail("Review the child's failure before retrying this call");
    // A completed child needs no binding, as its profile may already serve another run. These
    // values are recorded for it without a query.
    ChildHold hold{"completed", "idle"};
    if (child_status != "completed") {
        auto held = TRY(store::query_row(connection,
                                         "SELECT r.status,b.control_state FROM worker_runs r JOIN "
                                         "execution_runtime_bindings b ON b.run_id=r.id WHERE r.id=?1 AND "
                                         "b.profile_id=?2",
                                         read_child_hold, invocation.child_run_id, invocation.child_profile_id));
        if (!held)
            return fail("The child's browser now belongs to another run; review the invocation");
        hold = std::move(*held);
        if (hold.status != "paused" && hold.status != "running" && hold.status != "waiting" &&
            hold.status != "completed")
            return fail("Reconcile the child's failure before pausing this call");
    }
    // The recorded values were read before the child is frozen below. For a child that is waiting
    // with the control state waiting_until, the row keeps exactly that pair while the run and its
    // binding both become paused.
    TRY(store::execute(connection,
                       "UPDATE task_call_invocations SET status='paused',paused_child_status=?2,"
                       "paused_child_control=?3,updated_at=?4 WHERE id=?1",
                       invocation.id, hold.status, hold.control, now));
    // A child that was already paused keeps its own control state, and a completed one has nothing
    // to freeze.
    if (hold.status == "running" || hold.status == "waiting") {
        TRY(run_records::pause_run(connection, invocation.child_run_id,
                                   {.from = {records::run_statuses::running, records::run_statuses::waiting}}));
        TRY(update_execution_control_state(connection, invocation.child_profile_id, invocation.child_run_id, "paused",
                                           now, std::nullopt));
    }
    TRY(run_records::pause_run(connection, invocation.parent_run_id, {.from = k_current_parent_runs}));
    TRY(update_execution_control_state(connection, invocation.parent_profile_id, invocation.parent_run_id, "paused",
                                       now, std::nullopt));
    return true;
}

Result<bool> continue_call(store::Database& connection, const task_calls::TaskCallInvocation& invocation,
                           std::int64_t now) {
    if (invocation.status != "paused")
        return fail("This call is not paused by the user; use the child's approval or reviewed retry controls");
    auto recorded = TRY(store::query_row(
        connection, "SELECT paused_child_status,paused_child_control FROM task_call_invocations WHERE id=?1",
        read_child_hold, invocation.id));
    if (!recorded)
        return fail("This callable invocation is unavailable");
    std::string current = TRY(read_child_status(connection, invocation));
    // The child may have stayed paused or have completed in the meantime; any other status counts
    // as a change. Recorded running and now paused passes, recorded running and now completed
    // passes, recorded running and now failed is refused. Recorded completed and now paused is
    // refused too, since a finished child should not have come back.
    bool changed = (current != "completed" && current != "paused") ||
                   (recorded->status == "completed" && current == "paused");
    if (changed)
        return fail("The child changed state while paused; reconcile its failure before continuing");
    // Skipped when the child is completed now: there is nothing to restore, and only the call and
    // its parent are set going again.
    if (recorded->status != "completed" && current == "paused") {
        TRY(run_records::restore_paused_run_status(connection, invocation.child_run_id, recorded->status));
        TRY(update_execution_control_state(connection, invocation.child_profile_id, invocation.child_run_id,
                                           recorded->control, now, std::nullopt));
    }
    TRY(store::execute(connection,
                       "UPDATE task_call_invocations SET status='active',paused_child_status=NULL,"
                       "paused_child_control=NULL,updated_at=?2 WHERE id=?1",
                       invocation.id, now));
    TRY(run_records::resume_run(connection, invocation.parent_run_id, {.from = k_current_parent_runs}));
    // The parent's earlier control state is not recorded by the pause. While its call is active it
    // waits for the child, so this fixed value is enough.
    TRY(update_execution_control_state(connection, invocation.parent_profile_id, invocation.parent_run_id,
                                       "waiting_for_child", now, std::nullopt));
    return true;
}

}  // namespace

Result<bool> apply_user_call_control(store::Database& connection, std::string_view invocation_id,
                                     CallControl control, std::int64_t now) {
    task_calls::TaskCallInvocation invocation = TRY(task_calls::load_task_call_invocation(connection, invocation_id));
    const std::string& status = invocation.status;
    if (task_calls::is_settled_invocation_status(status))
        return false;
    // Comes before the checks on parent and child, so a call can still be stopped when its parent
    // has moved on or its child's browser belongs to another run.
    if (control == CallControl::stop) {
        TRY(cancel_task_call(connection, invocation, now,
                             "Stopped by the user; any in-flight child website action may already have occurred",
                             CancelParent::yes));
        return true;
    }
    // A paused parent has to be accepted, because a call that is being continued has one:
    // pause_call paused it.
    TRY(task_calls::require_parent_call_current(connection, invocation, task_calls::ParentPause::allowed));
    std::string child_status = TRY(read_child_status(connection, invocation));
    if (child_status != "completed" &&
        !TRY(task_calls::profile_bound_to_run(connection, invocation.child_profile_id, invocation.child_run_id)))
        return fail("The child's browser now belongs to another run; review the invocation");
    if (control == CallControl::pause)
        return pause_call(connection, invocation, child_status, now);
    return continue_call(connection, invocation, now);
}

}  // namespace tovik::runs
