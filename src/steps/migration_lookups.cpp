/*
 * Both exported lookups try the caller's ids in order, running one query per id through a private
 * helper, and stop at the first id that answers. The helpers return database errors as failed
 * results; the exported functions drop them and go on, so the caller cannot tell a failed query
 * from a missing row.
 */
#include "steps/migration_lookups.h"

#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::steps {

namespace {

Result<bool> step_is_enabled(store::Database& connection, const std::string& id) {
    // A NULL `is_enabled` reads as 0, so that step counts as disabled.
    auto statement = TRY(connection.prepare("SELECT COALESCE(is_enabled,0) FROM worker_steps WHERE id=?1"));
    TRY(statement.bind_all(id));
    if (!TRY(statement.step()))
        return false;
    return statement.row().boolean(0);
}

// A failed Result means a database error; an empty optional means no row.
Result<std::optional<std::string>> step_type_of(store::Database& connection, const std::string& id) {
    auto statement = TRY(connection.prepare("SELECT step_type FROM worker_steps WHERE id=?1"));
    TRY(statement.bind_all(id));
    if (!TRY(statement.step()))
        return std::optional<std::string>{};
    return std::optional<std::string>(TRY(statement.row().text(0)));
}

}  // namespace

bool migration_step_is_enabled(store::Database& connection, std::span<const std::string> worker_step_ids) {
    for (const std::string& id : worker_step_ids)
        if (auto enabled = step_is_enabled(connection, id); enabled && *enabled)
            return true;
    return false;
}

std::optional<std::string> scan_step_types_by_id(store::Database& connection,
                                                 std::span<const std::string> worker_step_ids) {
    for (const std::string& id : worker_step_ids)
        if (auto type = step_type_of(connection, id); type && *type)
            return std::move(**type);
    return std::nullopt;
}

}  // namespace tovik::steps
