/*
 * Closes the repeated groups of a run that was stopped or has failed, through a fixed series of
 * updates on the caller's connection. The group rows change last in both functions, because
 * earlier updates find their rows through the group's status. An error ends the series at once,
 * with the earlier updates already made in the caller's transaction.
 */
#include "repeat_items/repeat_group_stops.h"

#include "run_records/attempt_writes.h"
#include "run_records/step_run_sweeps.h"
#include "store/sqlite/query.h"

namespace tovik::repeat_items {

Result<> cancel_repeat_groups_of_run(store::Database& connection, std::string_view run_id, std::int64_t now) {
    TRY(run_records::skip_stopped_repeat_groups(connection, run_id, now));
    TRY(run_records::skip_stopped_repeat_group_attempts(connection, run_id, now));
    // Groups that are already aborted are included, so iterations they left open are closed too;
    // the aborted group rows themselves keep their status.
    TRY(store::execute(connection,
                             "UPDATE repeat_item_iterations SET status='cancelled',completed_at=?2 WHERE "
                             "parent_step_run_id IN (SELECT parent_step_run_id FROM repeat_item_runs WHERE "
                             "worker_run_id=?1 AND status IN ('active','aborted')) AND status IN ('running','pending')",
                             run_id, now));
    return store::execute(connection,
                                "UPDATE repeat_item_runs SET status='cancelled',completed_at=?2 WHERE worker_run_id=?1 "
                                "AND status='active'",
                                run_id, now);
}

Result<> fail_repeat_groups_of_run(store::Database& connection, std::string_view run_id, std::int64_t now,
                                   std::string_view message) {
    constexpr std::string_view groups =
        "(SELECT parent_step_run_id FROM repeat_item_runs WHERE worker_run_id=?1 AND status IN ('active','aborted'))";
    TRY(run_records::fail_open_repeat_group_step_runs(connection, run_id, now, message));
    TRY(run_records::fail_open_repeat_group_attempts(connection, run_id, now, message));
    // If item 1 is running and items 2 and 3 are pending, item 1 becomes failed and the others
    // cancelled. All three receive the message, except where an iteration already has its own
    // error text.
    std::string iterations = "UPDATE repeat_item_iterations SET status=CASE WHEN status='running' THEN 'failed' ELSE "
                             "'cancelled' END,completed_at=?2,error_message=COALESCE(error_message,?3) WHERE "
                             "parent_step_run_id IN ";
    TRY(store::execute(connection, iterations.append(groups).append(" AND status IN ('running','pending')"),
                             run_id, now, message));
    TRY(run_records::skip_open_repeat_group_children(connection, run_id, now, message));
    // A completion time that is already set is kept.
    return store::execute(connection,
                                "UPDATE repeat_item_runs SET status='aborted',completed_at=COALESCE(completed_at,?2) "
                                "WHERE worker_run_id=?1 AND status='active'",
                                run_id, now);
}

}  // namespace tovik::repeat_items
