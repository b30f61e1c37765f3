#include "task_calls/invocations/run_call_link.h"

#include <nlohmann/json.hpp>

#include "store/sqlite/statement.h"

namespace tovik::task_calls {

Result<nlohmann::json> load_run_call_link(store::Database& connection, std::string_view run_id) {
    // A child run has one invocation (child_run_id is unique); a parent's open call, of which
    // it has at most one at a time, comes before the settled calls it made earlier.
    auto statement = TRY(connection.prepare(
        "SELECT CASE WHEN i.parent_run_id=?1 THEN 'parent' ELSE 'child' END,i.status,c.worker_id,p.worker_id,"
        "i.parent_run_id,i.child_run_id FROM task_call_invocations i JOIN worker_runs p ON p.id=i.parent_run_id "
        "JOIN worker_runs c ON c.id=i.child_run_id WHERE i.parent_run_id=?1 OR i.child_run_id=?1 "
        "ORDER BY i.status IN ('active','paused','needs_review') DESC,i.created_at DESC,i.id DESC LIMIT 1"));
    TRY(statement.bind_all(run_id));
    if (!TRY(statement.step()))
        return nlohmann::json(nullptr);
    const store::Row row = statement.row();
    nlohmann::json link = nlohmann::json::object();
    link["role"] = TRY(row.text(0));
    link["status"] = TRY(row.text(1));
    link["childTaskId"] = TRY(row.text(2));
    link["parentTaskId"] = TRY(row.text(3));
    link["parentRunId"] = TRY(row.text(4));
    link["childRunId"] = TRY(row.text(5));
    return link;
}

}  // namespace tovik::task_calls
