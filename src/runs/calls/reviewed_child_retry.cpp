/*
 * Puts a reviewed call back to work on the child it already has, instead of opening a second one.
 * The checks run first and move from the call's status to its parent, its frozen copy, its scope
 * and its browser profile. After them the child's own status decides: a failed child goes through
 * requeue_failed_child, a completed one is left untouched, and one in another state is refused.
 * The invocation then becomes active before the parent run is resumed and set to wait for the
 * child.
 */
#include "runs/calls/reviewed_child_retry.h"

#include <string>

#include "browser/websites/website_origins.h"
#include "items/live/repeat_group_guard.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_sweeps.h"
#include "runs/calls/called_task_browser.h"
#include "runs/calls/child_call_scope.h"
#include "runs/control/execution_control_state.h"
#include "store/sqlite/query.h"
#include "task_calls/invocations/action_budget.h"
#include "task_calls/invocations/frozen_invocation.h"
#include "task_calls/invocations/parent_call_guard.h"

namespace tovik::runs {

namespace {

// Handles a failed child. The two checks come before the first write, so a stopped repeat group or
// an unresolved action leaves the step runs as they were.
Result<> requeue_failed_child(store::Database& connection, const task_calls::TaskCallInvocation& invocation,
                              std::int64_t now) {
    TRY(items::check_repeat_group_not_stopped(connection, invocation.child_run_id));
    // Queuing again beside an action whose outcome is still open could perform it twice. An
    // iterating step counts as open here when it has no active item row in the same run; with an
    // active item it does not block the retry.
    if (TRY(store::query_bool(
            connection,
            "SELECT EXISTS(SELECT 1 FROM worker_step_runs s WHERE worker_run_id=?1 AND (status IN "
            "('running','waiting','waiting_for_child') OR (status='iterating' AND NOT EXISTS(SELECT 1 FROM "
            "repeat_item_runs l WHERE l.parent_step_run_id=s.id AND l.worker_run_id=s.worker_run_id AND "
            "l.status='active'))))",
            invocation.child_run_id)))
        return fail("The child still has an unresolved in-flight action");
    TRY(run_records::requeue_failed_step_runs_for_review(connection, invocation.child_run_id));
    TRY(run_records::resume_run(connection, invocation.child_run_id, run_records::k_failed_run_retried));
    // A child that owns its execution session can go straight to running, while a browser child
    // must first wait for its page.
    bool local = TRY(run_owns_execution_session(connection, invocation.child_profile_id, invocation.child_run_id));
    TRY(update_execution_control_state(connection, invocation.child_profile_id, invocation.child_run_id,
                                       local ? "running" : "waiting_for_page", now, std::nullopt));
    return {};
}

}  // namespace

Result<task_calls::TaskCallInvocation> retry_reviewed_child_call(store::Database& connection,
                                                                 std::string_view invocation_id, std::int64_t now,
                                                                 const records::TrustConfiguration& trust) {
    task_calls::TaskCallInvocation invocation = TRY(task_calls::load_task_call_invocation(connection, invocation_id));
    if (invocation.status != "needs_review")
        return fail("Only an unresolved reviewed call can retry its existing child");
    // The parent may be paused here, whereas a repeated open passes ParentPause::refused for the
    // same check.
    TRY(task_calls::require_parent_call_current(connection, invocation, task_calls::ParentPause::allowed));
    records::FrozenInvocation frozen = TRY(task_calls::load_verified_frozen_invocation(connection, invocation));
    // Loaded for both kinds of child, so a failure here stops the retry even when the origins are
    // not needed below.
    task_calls::VerifiedCallScope scope = TRY(load_child_call_frozen_steps(connection, invocation.child_run_id, trust));
    TRY(check_called_profile_unchanged(connection, frozen.definition, invocation.child_profile_id));
    // The same test makes a child local when the call is opened. Such a child skips the start
    // address check; for the others the profile's start address must lie within the origins of the
    // call's scope.
    if (!all_step_settings_valid(frozen.definition)) {
        called_browser::Profile profile = TRY(require_called_worker_profile(connection, frozen.definition));
        TRY(browser::check_address_in_allowed_websites(scope.origins, profile.start_url));
    }
    if (!TRY(task_calls::profile_bound_to_run(connection, invocation.child_profile_id, invocation.child_run_id)))
        return fail("The child no longer owns its browser profile; start a new reviewed run");
    auto child_status = TRY(store::query_row(
        connection, "SELECT status FROM worker_runs WHERE id=?1", [](const store::Row& row) { return row.text(0); },
        invocation.child_run_id));
    // A missing run row gives an empty optional, which equals neither text and so ends in the
    // refusal below.
    if (child_status == "failed")
        TRY(requeue_failed_child(connection, invocation, now));
    else if (child_status != "completed")
        return fail("The child's state does not permit a reviewed retry");
    // The old error text is cleared together with the status, so an active call does not carry the
    // message of its earlier failure.
    TRY(store::execute(connection,
                       "UPDATE task_call_invocations SET status='active',error_message=NULL,updated_at=?2 WHERE id=?1",
                       invocation.id, now));
    // The parent is current with its call (running, or paused by the user or for review).
    TRY(run_records::resume_run(connection, invocation.parent_run_id,
                                {.from = {records::run_statuses::running, records::run_statuses::paused},
                                 .clears = run_records::Clears::summary}));
    TRY(update_execution_control_state(connection, invocation.parent_profile_id, invocation.parent_run_id,
                                       "waiting_for_child", now, std::nullopt));
    // Read again because the copy loaded at the start still says needs_review.
    return task_calls::load_task_call_invocation(connection, invocation.id);
}

}  // namespace tovik::runs
