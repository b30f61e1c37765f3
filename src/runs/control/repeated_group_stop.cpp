#include "runs/control/repeated_group_stop.h"

#include "run_records/attempt_writes.h"
#include "run_records/step_run_sweeps.h"
#include "store/sqlite/statement.h"

namespace tovik::runs {

Result<> stop_repeated_groups_of_run(store::Database& connection, std::string_view run_id, std::int64_t now) {
    // The attempts go first: they are found through the groups that are still active, and
    // the attempt trigger does not follow a step run that leaves 'iterating'.
    TRY(run_records::skip_stopped_repeat_group_attempts(connection, run_id, now));
    TRY(run_records::skip_stopped_repeat_groups(connection, run_id, now));
    constexpr std::string_view statements[] = {
        "UPDATE repeat_item_iterations SET status='cancelled',completed_at=?2 WHERE status IN ('pending','running') "
        "AND parent_step_run_id IN (SELECT parent_step_run_id FROM repeat_item_runs WHERE worker_run_id=?1 AND "
        "status IN ('active','aborted'))",
        "UPDATE repeat_item_runs SET status='cancelled',completed_at=?2 WHERE worker_run_id=?1 AND status='active'",
    };
    for (std::string_view sql : statements) {
        auto statement = TRY(connection.prepare(sql));
        TRY(statement.bind_all(run_id, now));
        TRY(statement.run());
    }
    return {};
}

}  // namespace tovik::runs
