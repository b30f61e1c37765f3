/*
 * Asks in one query whether the run has an aborted repeated group; one such row refuses the run,
 * and a run with no repeated groups passes.
 */
#include "items/live/repeat_group_guard.h"

#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::items {

Result<> check_repeat_group_not_stopped(store::Database& connection, std::string_view run_id) {
    if (TRY(store::query_bool(
            connection, "SELECT EXISTS(SELECT 1 FROM repeat_item_runs WHERE worker_run_id=?1 AND status='aborted')",
            run_id)))
        return fail("This repeated group was stopped by its saved failure policy. Review the task and start a new "
                    "run.");
    return {};
}

}  // namespace tovik::items
