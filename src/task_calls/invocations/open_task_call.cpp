/*
 * Finds the id of the matching invocation with one query and then loads the full record by that id
 * on the same connection.
 */
#include "task_calls/invocations/open_task_call.h"

#include <string>

#include "store/sqlite/statement.h"

namespace tovik::task_calls {

Result<std::optional<TaskCallInvocation>> find_open_task_call_for_run(store::Database& connection,
                                                                       std::string_view run_id) {
    // The single bound value serves both uses of ?1, so one query covers the run as parent and as
    // child.
    auto statement = TRY(connection.prepare(
        "SELECT id FROM task_call_invocations WHERE (parent_run_id=?1 OR child_run_id=?1) AND status IN "
        "('active','paused','needs_review') ORDER BY created_at DESC LIMIT 1"));
    TRY(statement.bind_all(run_id));
    if (!TRY(statement.step()))
        return std::optional<TaskCallInvocation>{};
    std::string invocation_id = TRY(statement.row().text(0));
    return std::optional<TaskCallInvocation>(TRY(load_task_call_invocation(connection, invocation_id)));
}

}  // namespace tovik::task_calls
