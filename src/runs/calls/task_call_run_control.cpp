/*
 * Applies one user action (stop, pause, takeover, retry or continue) to an open task call inside a
 * single immediate transaction, then does the follow-up work that must see the committed result.
 * The entry point finds the call by run id and hands back to the ordinary controls what belongs to
 * the run alone. The transaction step checks that the run and the profile belong to the call,
 * applies the action, and reports whether it took effect and whether the child must be launched
 * again. A relaunch is dispatched and settled only after the commit, because settlement opens its
 * own connection and its own immediate transaction.
 */
#include "runs/calls/task_call_run_control.h"

#include <optional>

#include "browser/websites/website_origins.h"
#include "marketplace/trust_configuration.h"
#include "run_records/worker_status.h"
#include "runs/calls/called_task_browser.h"
#include "runs/calls/child_call_scope.h"
#include "runs/calls/child_call_start.h"
#include "runs/calls/child_launch_records.h"
#include "runs/control/execution_control_state.h"
#include "runs/control/focused_run_state.h"
#include "runs/local/local_run_control.h"
#include "runs/calls/reviewed_child_retry.h"
#include "runs/scheduler/run_schedule_resume.h"
#include "runs/calls/task_call_settlement.h"
#include "runs/calls/task_call_user_controls.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "task_calls/callables/callable_versions.h"
#include "task_calls/invocations/open_task_call.h"

namespace tovik::runs {

namespace {

// Whether the child has to be dispatched again once the transaction has committed.
enum class Relaunch { no, yes };

// The child is checked again before a continued call lets it go on.
Result<Relaunch> verify_child_before_continue(store::Database& connection,
                                              const task_calls::TaskCallInvocation& invocation,
                                              const records::TrustConfiguration& trust) {
    // The scope comes from the child's frozen steps, while the definition below is loaded by the
    // exact task, version and digest the call pinned, so a newer version of the task does not
    // change what is checked here.
    task_calls::VerifiedCallScope scope = TRY(load_child_call_frozen_steps(connection, invocation.child_run_id, trust));
    records::Snapshot definition = TRY(task_calls::load_pinned_callable_version(
                                           connection, {invocation.task_id, invocation.version_id,
                                                        invocation.version_digest}))
                                       .snapshot;
    TRY(check_called_profile_unchanged(connection, definition, invocation.child_profile_id));
    if (!all_step_settings_valid(definition)) {
        called_browser::Profile profile = TRY(require_called_worker_profile(connection, definition));
        TRY(browser::check_address_in_allowed_websites(scope.origins, profile.start_url));
    }
    auto status = TRY(store::query_row(
        connection, "SELECT status FROM worker_runs WHERE id=?1", [](const store::Row& row) { return row.text(0); },
        invocation.child_run_id));
    // A child in "waiting" is left where it stands; any other status asks for a relaunch. A child
    // that completed while the call was paused therefore also gives yes, which takes it through
    // the settlement at the end of the control.
    return status == "waiting" ? Relaunch::no : Relaunch::yes;
}

// The defaults mean that the control changed nothing, in which case the caller does not commit.
struct Outcome {
    bool applied = false;
    Relaunch relaunch = Relaunch::no;
};

Result<Outcome> apply_in_transaction(store::Database& connection, const task_calls::TaskCallInvocation& invocation,
                                     std::string_view profile_id, std::string_view run_id, std::string_view action,
                                     const records::TrustConfiguration& trust) {
    // A local run has no browser, so it must still be the current local run and cannot be taken
    // over; its other actions go on through the same checks as a browser run.
    if (TRY(run_owns_execution_session(connection, profile_id, run_id))) {
        TRY(check_current_local_run(connection, run_id));
        if (action == "takeover")
            return fail("A local execution has no browser to take over.");
    }
    const bool child = run_id == invocation.child_run_id;
    if (!child && run_id != invocation.parent_run_id)
        return fail("This run does not belong to the selected task call.");
    // The sender must be the profile recorded for its own side of the call. For a local child that
    // is "local-run:" followed by the child run id, so a parent's profile sent with the child's
    // run id is refused.
    if (profile_id != (child ? invocation.child_profile_id : invocation.parent_profile_id))
        return fail("This browser no longer owns the selected task call");
    const std::int64_t now = store::now_ms();
    if (action == "stop") {
        bool applied = TRY(apply_user_call_control(connection, invocation.id, CallControl::stop, now));
        // The parent's worker gets its schedule back only when the stop took effect; a call that
        // was already settled leaves the schedule alone.
        if (applied)
            TRY(restore_worker_schedule_after_run(connection, invocation.parent_run_id, now, LastRun::keep));
        return Outcome{applied, Relaunch::no};
    }
    if (action == "pause" || action == "takeover") {
        // Takeover is a pause of the whole call plus a mark on one browser. The mark is written
        // after the pause and is limited to the sending profile and run, so the browser on the
        // other side is not marked as taken over.
        bool applied = TRY(apply_user_call_control(connection, invocation.id, CallControl::pause, now));
        if (applied && action == "takeover")
            TRY(store::execute(connection,
                               "UPDATE browser_runtime_state SET control_state='takeover',updated_at=?3 WHERE "
                               "profile_id=?1 AND run_id=?2",
                               profile_id, run_id, now));
        return Outcome{applied, Relaunch::no};
    }
    if (action == "retry") {
        // A retry changes the child's recorded progress, so it is accepted from the child's side
        // alone; the parent's user is sent there.
        if (!child)
            return fail("Review the child task's recorded progress and retry from its own controls. Completed child "
                        "actions will be kept.");
        TRY(retry_reviewed_child_call(connection, invocation.id, now, trust));
        // The retry puts the parent's worker back to running in the same transaction, so a failure
        // in either step undoes both.
        TRY(run_records::mark_run_worker_running(connection, invocation.parent_run_id, now));
        return Outcome{true, Relaunch::yes};
    }
    if (action == "continue") {
        bool applied = TRY(apply_user_call_control(connection, invocation.id, CallControl::continue_, now));
        if (!applied)
            return Outcome{};
        // The check runs after the continue has been written but before the commit. If the
        // profile, the pinned version or the scope no longer holds, the error leaves the
        // transaction uncommitted and the call stays paused.
        return Outcome{true, TRY(verify_child_before_continue(connection, invocation, trust))};
    }
    return fail("This control is not available while another task is helping.");
}

}  // namespace

Result<bool> apply_task_call_run_control(const platform::shell::AppHandle& app, std::string_view profile_id,
                                         std::string_view run_id, std::string_view action) {
    store::Database connection = TRY(store::open_database());
    auto call = TRY(task_calls::find_open_task_call_for_run(connection, run_id));
    if (!call)
        return false;
    const bool child = call->child_run_id == run_id;
    // With the call still active, the child's "continue" concerns the child run alone, so the
    // ordinary control takes it. With the call paused it falls through, and parent and child
    // continue together.
    if (action == "continue" && child && call->status == "active")
        return false;
    if (action == "approve_step") {
        if (child)
            return false;
        return fail("Open the child task's browser to review its exact website action.");
    }
    // Loaded before the immediate transaction begins, so the database's write lock is not held
    // during the load.
    records::TrustConfiguration trust = TRY(marketplace::load_marketplace_trust_configuration());
    Outcome outcome;
    {
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        outcome = TRY(apply_in_transaction(connection, *call, profile_id, run_id, action, trust));
        // A new launch generation supersedes the child's waiting browser start-up and makes
        // every launch ticket taken before this action stale.
        if (outcome.applied && (child || outcome.relaunch == Relaunch::yes))
            TRY(next_child_launch_generation(connection, call->child_run_id));
        // A control the call did not apply changes nothing: its writes are rolled back.
        if (outcome.applied)
            TRY(transaction.commit());
    }
    // Both sides are published even when nothing was applied, so a page showing an outdated state
    // is refreshed by the attempt.
    emit_focused_run_state(app, call->parent_profile_id, call->parent_run_id);
    emit_focused_run_state(app, call->child_profile_id, call->child_run_id);
    if (outcome.applied && outcome.relaunch == Relaunch::yes) {
        // The copy found at the start predates the action, so the launch works from the committed
        // call.
        task_calls::TaskCallInvocation current = TRY(task_calls::load_task_call_invocation(connection, call->id));
        TRY(dispatch_child_call_run(app, current));
        // A child that completed during the pause was left unsettled then; this is where its
        // result reaches the parent.
        TRY(settle_task_call_child_run(app, call->child_run_id));
    }
    return true;
}

}  // namespace tovik::runs
