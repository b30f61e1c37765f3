#include "repeat_items/repeat_group_stops.h"

#include "store/sqlite/query.h"

namespace tovik::repeat_items {

Result<> cancel_repeat_groups_of_run(store::Database& connection, std::string_view run_id, std::int64_t now) {
    TRY(store::execute(connection,
                             "UPDATE worker_step_runs SET status='skipped',completed_at=?2,error_message='Repeated "
                             "group stopped by the user.' WHERE worker_run_id=?1 AND status='iterating'",
                             run_id, now));
    TRY(store::execute(connection,
                             "UPDATE worker_step_attempts SET status='skipped',completed_at=?2,error_message='Repeated "
                             "group stopped by the user.' WHERE worker_run_id=?1 AND status='running' AND "
                             "worker_step_run_id IN (SELECT parent_step_run_id FROM repeat_item_runs WHERE "
                             "worker_run_id=?1 AND status='active')",
                             run_id, now));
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
    std::string step_runs = "UPDATE worker_step_runs SET status='failed',completed_at=?2,error_message=?3 WHERE "
                            "worker_run_id=?1 AND status='iterating' AND id IN ";
    TRY(store::execute(connection, step_runs.append(groups), run_id, now, message));
    std::string attempts = "UPDATE worker_step_attempts SET status='failed',completed_at=?2,error_message=?3 WHERE "
                           "worker_run_id=?1 AND status='running' AND worker_step_run_id IN ";
    TRY(store::execute(connection, attempts.append(groups), run_id, now, message));
    std::string iterations = "UPDATE repeat_item_iterations SET status=CASE WHEN status='running' THEN 'failed' ELSE "
                             "'cancelled' END,completed_at=?2,error_message=COALESCE(error_message,?3) WHERE "
                             "parent_step_run_id IN ";
    TRY(store::execute(connection, iterations.append(groups).append(" AND status IN ('running','pending')"),
                             run_id, now, message));
    std::string children = "UPDATE worker_step_runs SET status='skipped',completed_at=?2,error_message=?3 WHERE "
                           "worker_run_id=?1 AND status='queued' AND id IN (SELECT step_run_id FROM "
                           "repeat_item_children WHERE parent_step_run_id IN ";
    TRY(store::execute(connection, children.append(groups).append(")"), run_id, now, message));
    return store::execute(connection,
                                "UPDATE repeat_item_runs SET status='aborted',completed_at=COALESCE(completed_at,?2) "
                                "WHERE worker_run_id=?1 AND status='active'",
                                run_id, now);
}

}  // namespace tovik::repeat_items
