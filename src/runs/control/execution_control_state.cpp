/*
 * Finds which of two tables holds a run's control state, the local session row or the browser
 * profile row, and writes the new state there. The ownership test is built as SQL text, so it can
 * run as a query of its own or sit as one column in a larger one. The update asks that test first
 * and picks its statement by the answer. Any id that is not the run's local session goes to the
 * browser statement, which changes no row when nothing matches.
 */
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

// Takes the same five parameters in the same order as the local statement, so one bind_all call
// serves both. A NULL ?5 switches the state condition off.
constexpr std::string_view browser_owner_update =
    "UPDATE browser_runtime_state SET control_state=?3,updated_at=?4 WHERE profile_id=?1 AND run_id=?2 "
    "AND (?5 IS NULL OR control_state=?5) AND EXISTS(SELECT 1 FROM worker_runs r WHERE "
    "r.id=browser_runtime_state.run_id AND r.worker_id=browser_runtime_state.worker_id)";

}  // namespace

std::string owns_execution_session_column(std::string_view runtime_value, std::string_view run_value) {
    // Aliases of their own, so that the caller's aliases never shadow them.
    std::string column =
        "EXISTS(SELECT 1 FROM local_execution_sessions owner_session JOIN worker_runs owner_run ON "
        "owner_run.id=owner_session.run_id AND owner_run.worker_id=owner_session.worker_id WHERE "
        "owner_session.runtime_id=";
    // Both values are pasted in as SQL text, so they are parameter names or column expressions and
    // not the ids themselves.
    column.append(runtime_value).append(" AND owner_session.run_id=").append(run_value).append(")");
    return column;
}

Result<bool> run_owns_execution_session(store::Database& connection, std::string_view runtime_id,
                                        std::string_view run_id) {
    static const std::string statement = "SELECT " + owns_execution_session_column("?1", "?2");
    return store::query_bool(connection, statement, runtime_id, run_id);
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
