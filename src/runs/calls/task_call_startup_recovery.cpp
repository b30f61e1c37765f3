/*
 * Settles the task calls that stayed open when the process carrying their child ended, and
 * provides the writers that cancel a call or send it to review. Recovery lists the open calls,
 * skips those whose child is still carried, and lets recover_one_call weigh parent, page and child
 * in that order to choose an outcome. Each outcome is spread over several statements on runs,
 * attempts, step runs, bindings and the call row, so it is whole only inside the caller's
 * transaction. The probe at the end asks beforehand, without writing, whether some abandoned call
 * is there.
 */
#include "runs/calls/task_call_startup_recovery.h"

#include <string>
#include <vector>

#include "run_records/attempt_writes.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_sweeps.h"
#include "runs/control/execution_control_state.h"
#include "runs/control/repeated_group_stop.h"
#include "runs/control/run_control.h"
#include "runs/recovery/gone_page_repair.h"
#include "store/row_readers/run_row_readers.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "task_calls/invocations/parent_call_guard.h"

namespace tovik::runs {

namespace {

constexpr std::string_view parent_no_longer_current =
    "The parent call is no longer current; its child was cancelled during restart recovery";
// For a failed child this one text goes to its attempts, its step runs, its run, the paused parent
// and the call, so the user reads the same reason at every level.
constexpr std::string_view restarted_during_call =
    "Tovik restarted during a child call. Review its recorded progress before continuing; an interrupted website "
    "action may already have occurred.";

// Takes one run through the whole cancellation; cancel_task_call uses it for the child and, when
// asked, again for the parent. The first failing step returns at once and leaves the earlier
// writes in place, which is why the caller has to roll back.
Result<> cancel_call_run(store::Database& connection, std::string_view run_id, std::string_view profile_id,
                         std::int64_t now, std::string_view message) {
    TRY(stop_repeated_groups_of_run(connection, run_id, now));
    TRY(run_records::skip_running_attempts_of_run(connection, run_id, now, message));
    TRY(run_records::skip_unfinished_step_runs(connection, run_id, now, message));
    TRY(run_records::cancel_run(
        connection, run_id,
        {.from = run_records::k_unfinished_runs, .at = now, .summary = message, .clears = run_records::Clears::wait}));
    TRY(update_execution_control_state(connection, profile_id, run_id, "idle", now, std::nullopt));
    return {};
}

struct ChildState {
    std::string status;
    bool has_running_step = false;
};

// The columns follow the SELECT in recover_one_call: 0 is the run's status, 1 the EXISTS flag.
// Reordering that query means changing this reader too.
Result<ChildState> read_child_state_row(const store::Row& row) {
    return ChildState{TRY(row.text(0)), TRY(row.boolean(1))};
}

// The child's binding still waits for the clock: the run is left to its wait.
Result<bool> child_waits_in_place(store::Database& connection, const task_calls::TaskCallInvocation& invocation) {
    if (!TRY(is_run_waiting_in_place(connection, invocation.child_profile_id, invocation.child_run_id)))
        return false;
    // The binding is matched on profile and run together. If the profile is now bound to another
    // run no row comes back, and the child counts as not waiting.
    auto state = TRY(store::query_row(
        connection, "SELECT control_state FROM execution_runtime_bindings WHERE profile_id=?1 AND run_id=?2",
        [](const store::Row& row) { return row.text(0); }, invocation.child_profile_id, invocation.child_run_id));
    return state && *state == "waiting_until";
}

// The fallback of recover_one_call, for a child that neither completed nor was cancelled. Only the
// child fails; the parent is paused by the review writer, so its own progress stays open to the
// user.
Result<> fail_interrupted_child(store::Database& connection, const task_calls::TaskCallInvocation& invocation,
                                std::int64_t now) {
    const std::string& child = invocation.child_run_id;
    TRY(run_records::fail_running_attempts_outside_groups(connection, child, now, restarted_during_call));
    TRY(run_records::fail_interrupted_child_step_runs(connection, child, now, restarted_during_call));
    // Whatever the child was doing unless it had completed or been stopped, a failure too.
    TRY(run_records::fail_run(connection, child,
                              {.from = run_records::k_unfinished_runs |
                                       run_records::RunStatuses{records::run_statuses::failed},
                               .summary = restarted_during_call,
                               .at = now,
                               .clears = run_records::Clears::wait}));
    TRY(update_execution_control_state(connection, invocation.child_profile_id, child, "needs_attention", now,
                                       std::nullopt));
    return mark_task_call_needs_review(connection, invocation, restarted_during_call, now);
}

// Whether the call changed.
Result<bool> recover_one_call(store::Database& connection, const task_calls::TaskCallInvocation& invocation,
                              std::int64_t now, store::CarrierCheck& carriers) {
    // The result is tested instead of being passed on with TRY, so a refusal cancels this call and
    // does not end the recovery of the others. The parent run is left alone here, because it no
    // longer depends on this child.
    if (!task_calls::require_parent_call_current(connection, invocation, task_calls::ParentPause::allowed)) {
        TRY(cancel_task_call(connection, invocation, now, parent_no_longer_current, CancelParent::no));
        return true;
    }
    auto child = TRY(store::query_row(
        connection,
        "SELECT status,EXISTS(SELECT 1 FROM worker_step_runs WHERE worker_run_id=r.id AND status='running') "
        "FROM worker_runs r WHERE id=?1",
        read_child_state_row, invocation.child_run_id));
    // This error travels through TRY out of the loop in recover_task_calls_on_startup, so one call
    // without its child run stops the whole recovery.
    if (!child)
        return fail("The child run of a task call is missing.");
    // A child that typed or clicked on a page that ended with the process goes through the
    // rule of gone pages, whatever it was doing: its call then needs review with its reason.
    if (TRY(fail_run_on_gone_page(connection, invocation.child_run_id, now, carriers))) {
        // Read only after the rule of gone pages has run, to pick up the summary now on the run. A
        // null summary is read as empty text; the restart sentence stands in only when no row is
        // found.
        auto reason = TRY(store::query_row(
            connection, "SELECT COALESCE(error_summary,'') FROM worker_runs WHERE id=?1",
            [](const store::Row& row) { return row.text(0); }, invocation.child_run_id));
        TRY(mark_task_call_needs_review(connection, invocation, reason.value_or(std::string(restarted_during_call)),
                                        now));
        return true;
    }
    // A running step rules out leaving the call alone, whatever the statuses say. Without one, a
    // paused call stays as it is even if its child has completed, and so does a call whose child
    // is paused. An active call with a waiting child stays only if the binding says waiting_until;
    // with any other control state it goes on to the failure below. The binding is queried last,
    // for that one case.
    if (!child->has_running_step &&
        (invocation.status == "paused" || child->status == "paused" ||
         (invocation.status == "active" && child->status == "waiting" && TRY(child_waits_in_place(connection, invocation)))))
        return false;
    if (child->status == "completed")
        TRY(mark_task_call_needs_review(connection, invocation, restarted_during_call, now));
    else if (child->status == "cancelled")
        TRY(cancel_task_call(connection, invocation, now, restarted_during_call, CancelParent::yes));
    else
        TRY(fail_interrupted_child(connection, invocation, now));
    return true;
}

}  // namespace

Result<> cancel_task_call(store::Database& connection, const task_calls::TaskCallInvocation& invocation,
                          std::int64_t now, std::string_view message, CancelParent parent) {
    TRY(cancel_call_run(connection, invocation.child_run_id, invocation.child_profile_id, now, message));
    if (parent == CancelParent::yes)
        TRY(cancel_call_run(connection, invocation.parent_run_id, invocation.parent_profile_id, now, message));
    // Both times come from the same parameter, so a cancelled call was settled and updated at the
    // same moment. The review writer below does not touch settled_at.
    return store::execute(connection,
                          "UPDATE task_call_invocations SET status='cancelled',error_message=?2,settled_at=?3,"
                          "updated_at=?3 WHERE id=?1",
                          invocation.id, message, now);
}

Result<> mark_task_call_needs_review(store::Database& connection, const task_calls::TaskCallInvocation& invocation,
                                     std::string_view message, std::int64_t now) {
    TRY(store::execute(connection,
                       "UPDATE task_call_invocations SET status='needs_review',error_message=?2,updated_at=?3 "
                       "WHERE id=?1",
                       invocation.id, message, now));
    // The parent is current with its call, running or already paused.
    TRY(run_records::pause_run(connection, invocation.parent_run_id,
                               {.from = {records::run_statuses::running, records::run_statuses::paused},
                                .summary = message,
                                .clears = run_records::Clears::end}));
    // A user's pause also leaves the parent run paused. The control state tells the two apart:
    // needs_attention here, paused in pause_call.
    TRY(update_execution_control_state(connection, invocation.parent_profile_id, invocation.parent_run_id,
                                       "needs_attention", now, std::nullopt));
    return {};
}

Result<std::int64_t> recover_task_calls_on_startup(store::Database& connection, std::int64_t now,
                                                   store::CarrierCheck& carriers) {
    auto statement = TRY(connection.prepare(
        "SELECT id FROM task_call_invocations WHERE status IN ('active','paused') ORDER BY created_at,id"));
    // The ids are gathered before the first change, because recovery rewrites the status that the
    // query filters on. Each call is then loaded in its turn and so shows what the recovery of
    // earlier ones wrote.
    auto ids = TRY(store::list_rows(statement, [](const store::Row& row) { return row.text(0); }));
    std::int64_t changed = 0;
    for (const std::string& id : ids) {
        auto invocation = TRY(task_calls::load_task_call_invocation(connection, id));
        if (!carriers.is_gone(TRY(store::select_run_carrier(connection, invocation.child_run_id))))
            continue;
        // With three open calls, one still carried elsewhere, one waiting in place and one whose
        // child fails, the answer is 1.
        if (TRY(recover_one_call(connection, invocation, now, carriers)))
            ++changed;
    }
    return changed;
}

Result<bool> has_abandoned_task_calls(store::Database& connection, store::CarrierCheck& carriers) {
    // The open calls through their partial index; of those, the children that are running a
    // step, that no longer wait while their call is active, or that acted on their page.
    auto statement = TRY(connection.prepare(
        "SELECT r.carrier_id FROM task_call_invocations i JOIN worker_runs r ON r.id=i.child_run_id "
        "WHERE i.status IN ('active','paused') AND (EXISTS(SELECT 1 FROM worker_step_runs s WHERE "
        "s.worker_run_id=r.id AND s.status='running') OR "
        "(i.status='active' AND r.status NOT IN ('waiting','paused')) OR "
        "EXISTS(SELECT 1 FROM page_action_records a WHERE a.worker_run_id=r.id AND a.step_type<>'open_page'))"));
    auto children = TRY(store::list_rows(statement, [](const store::Row& row) { return row.optional_text(0); }));
    // The query narrows by status alone; whether a carrier is gone is for the carrier check to
    // say. One gone carrier settles the answer, so the rest are not checked.
    for (const auto& carrier : children)
        if (carriers.is_gone(carrier))
            return true;
    return false;
}

}  // namespace tovik::runs
