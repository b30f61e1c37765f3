#include "runs/control/execution_control_state.h"

#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::runs {

namespace {

// The table and key column come only from this fixed pair of statements, never from a
// caller's text.
constexpr std::string_view local_owner_update =
    "UPDATE local_execution_sessions SET control_state=?3,updated_at=?4 WHERE runtime_id=?1 AND run_id=?2 "
    "AND (?5 IS NULL OR control_state=?5) AND EXISTS(SELECT 1 FROM worker_runs r WHERE "
    "r.id=local_execution_sessions.run_id AND r.worker_id=local_execution_sessions.worker_id)";

constexpr std::string_view browser_owner_update =
    "UPDATE browser_runtime_state SET control_state=?3,updated_at=?4 WHERE profile_id=?1 AND run_id=?2 "
    "AND (?5 IS NULL OR control_state=?5) AND EXISTS(SELECT 1 FROM worker_runs r WHERE "
    "r.id=browser_runtime_state.run_id AND r.worker_id=browser_runtime_state.worker_id)";

}  // namespace

Result<bool> run_owns_execution_session(store::Database& connection, std::string_view runtime_id,
                                        std::string_view run_id) {
    return store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM local_execution_sessions s JOIN worker_runs r ON r.id=s.run_id AND "
        "r.worker_id=s.worker_id WHERE s.runtime_id=?1 AND s.run_id=?2)",
        runtime_id, run_id);
}

Result<std::int64_t> update_execution_control_state(store::Database& connection, std::string_view runtime_id,
                                                    std::string_view run_id, std::string_view new_state,
                                                    std::int64_t now_ms,
                                                    std::optional<std::string_view> expected_state) {
    bool local = TRY(run_owns_execution_session(connection, runtime_id, run_id));
    auto statement = TRY(connection.prepare(local ? local_owner_update : browser_owner_update));
    TRY(statement.bind_all(runtime_id, run_id, new_state, now_ms, expected_state));
    TRY(statement.run());
    return connection.changes();
}

}  // namespace tovik::runs
