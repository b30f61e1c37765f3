/*
 * Charges one step attempt to the root run of a task-call tree, as a count on the root and a row
 * for the attempt. claim_task_call_action_budget finds the root, checks that the attempt is
 * current and, for a child, that its call still stands, and only then looks for an earlier charge
 * or writes a new one. The count and the row belong together, so both writes must share the
 * caller's transaction.
 */
#include "task_calls/invocations/action_budget.h"

#include <optional>
#include <string>

#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "task_calls/invocations/invocation.h"
#include "task_calls/invocations/parent_call_guard.h"

namespace tovik::task_calls {

namespace {

// The refusal message spells this number out, so the two must change together.
constexpr std::int64_t k_action_attempt_limit = 10'000;

// A child may charge its root only while its call is active, it still owns the profile
// reviewed for the call, and its parent still waits for it.
Result<> require_child_may_charge(store::Database& connection, std::string_view run_id) {
    auto id = TRY(store::query_row(
        connection, "SELECT id FROM task_call_invocations WHERE child_run_id=?1",
        [](const store::Row& row) { return row.text(0); }, run_id));
    if (!id)
        return fail("This callable invocation is unavailable");
    auto invocation = TRY(load_task_call_invocation(connection, *id));
    if (invocation.status != "active")
        return fail("This child invocation is not active");
    if (!TRY(profile_bound_to_run(connection, invocation.child_profile_id, invocation.child_run_id)))
        return fail("The child no longer owns the exact browser profile reviewed for this invocation");
    return require_parent_call_current(connection, invocation, ParentPause::refused);
}

}  // namespace

// The binding must name the run's own worker as well as the run. A profile or run without a row
// gives false, not a failure.
Result<bool> profile_bound_to_run(store::Database& connection, std::string_view profile_id, std::string_view run_id) {
    return store::query_bool(connection,
                             "SELECT EXISTS(SELECT 1 FROM execution_runtime_bindings b JOIN worker_runs r ON "
                             "r.id=b.run_id AND r.worker_id=b.worker_id WHERE b.profile_id=?1 AND r.id=?2)",
                             profile_id, run_id);
}

Result<ActionChargeOutcome> claim_task_call_action_budget(store::Database& connection, std::string_view run_id,
                                                          std::string_view step_run_id, std::int64_t attempt_number) {
    // The run's own root or the root its call belongs to, the lesser when both are named (as
    // a distinct union answered them first); asked at every admission, so without the
    // temporary table a union builds to drop duplicates.
    auto root = TRY(store::query_row(
        connection,
        "SELECT MIN(root_run_id) FROM (SELECT root_run_id FROM task_call_roots WHERE root_run_id=?1 UNION ALL "
        "SELECT root_run_id FROM task_call_invocations WHERE child_run_id=?1)",
        [](const store::Row& row) { return row.optional_text(0); }, run_id)).value_or(std::nullopt);
    // MIN over no rows still yields one row, holding NULL, so a run outside a call tree arrives
    // here as an empty optional.
    if (!root)
        return ActionChargeOutcome::no_budget;
    // With attempt_count at 2 only attempt 3 is accepted; a late claim for attempt 2 is refused
    // here even if it was charged before.
    bool current = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM worker_step_runs s JOIN worker_runs r ON r.id=s.worker_run_id JOIN "
        "execution_runtime_bindings b ON b.run_id=r.id AND b.worker_id=r.worker_id WHERE s.id=?1 AND r.id=?2 AND "
        "s.status='queued' AND s.attempt_count+1=?3 AND r.status='running' AND b.control_state='running')",
        step_run_id, run_id, attempt_number));
    if (!current)
        return fail("A stale, paused, or stopped child attempt cannot claim an action budget");
    // A run that is its own root skips the check of a parent call.
    if (*root != run_id)
        TRY(require_child_may_charge(connection, run_id));
    // A repeated claim returns before the count is raised, so one attempt costs one charge.
    if (TRY(store::query_bool(connection,
                              "SELECT EXISTS(SELECT 1 FROM task_call_action_charges WHERE step_run_id=?1 AND "
                              "attempt_number=?2 AND run_id=?3 AND root_run_id=?4)",
                              step_run_id, attempt_number, run_id, *root)))
        return ActionChargeOutcome::already_charged;
    // The limit is part of the UPDATE, so test and increment are one statement: 9,999 becomes
    // 10,000, and at 10,000 no row matches.
    TRY(store::execute(connection,
                       "UPDATE task_call_roots SET action_attempts_used=action_attempts_used+1 WHERE root_run_id=?1 AND "
                       "action_attempts_used<?2",
                       *root, k_action_attempt_limit));
    // This reads the effect of the latest write, so no other write may come between it and the
    // UPDATE.
    if (connection.changes() != 1)
        return fail("This root run has reached its 10,000 action-attempt limit; review it before starting a new run");
    TRY(store::execute(connection,
                       "INSERT INTO task_call_action_charges(step_run_id,attempt_number,run_id,root_run_id) "
                       "VALUES(?1,?2,?3,?4)",
                       step_run_id, attempt_number, run_id, *root));
    return ActionChargeOutcome::charged;
}

}  // namespace tovik::task_calls
