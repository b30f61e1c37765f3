/*
 * Loads one invocation row by id into a TaskCallInvocation and tells settled statuses from open
 * ones. The row is read by position, so the SELECT and read_invocation_row have to change
 * together.
 */
#include "task_calls/invocations/invocation.h"

#include "store/sqlite/statement.h"

namespace tovik::task_calls {

namespace {

// Positions 0 to 13 follow the SELECT list below. Most columns are text, so two swapped positions
// would still compile and load, with the values in the wrong fields.
Result<TaskCallInvocation> read_invocation_row(const store::Row& row) {
    TaskCallInvocation invocation;
    invocation.id = TRY(row.text(0));
    invocation.parent_run_id = TRY(row.text(1));
    invocation.parent_step_run_id = TRY(row.text(2));
    invocation.parent_attempt = TRY(row.integer(3));
    invocation.parent_profile_id = TRY(row.text(4));
    invocation.child_run_id = TRY(row.text(5));
    invocation.child_profile_id = TRY(row.text(6));
    invocation.root_run_id = TRY(row.text(7));
    invocation.depth = TRY(row.integer(8));
    invocation.task_id = TRY(row.text(9));
    invocation.version_id = TRY(row.text(10));
    invocation.version_digest = TRY(row.text(11));
    invocation.status = TRY(row.text(12));
    invocation.failure_behavior = TRY(row.text(13));
    return invocation;
}

}  // namespace

Result<TaskCallInvocation> load_task_call_invocation(store::Database& connection, std::string_view invocation_id) {
    auto statement = TRY(connection.prepare(
        "SELECT id,parent_run_id,parent_step_run_id,parent_attempt,parent_profile_id,child_run_id,"
        "child_profile_id,root_run_id,depth,task_id,version_id,version_digest,status,failure_behavior "
        "FROM task_call_invocations WHERE id=?1"));
    TRY(statement.bind_all(invocation_id));
    // The first step moves onto the row; false means that no invocation has this id, and there is
    // no row to read.
    if (!TRY(statement.step()))
        return fail("This callable invocation is unavailable");
    return read_invocation_row(statement.row());
}

// Compares the exact lower-case text, so a status outside these four, even an unknown one, counts
// as open.
bool is_settled_invocation_status(std::string_view status) {
    return status == "completed" || status == "continued_failed" || status == "failed" || status == "cancelled";
}

}  // namespace tovik::task_calls
