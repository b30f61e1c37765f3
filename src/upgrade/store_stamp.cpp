#include "upgrade/store_stamp.h"

#include <cstdint>
#include <functional>
#include <string>

#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "upgrade/schema_code_identity.h"

namespace tovik::upgrade {
namespace {

Result<std::int64_t> stored_stamp(store::Database& connection) {
    return store::query_integer(connection, "PRAGMA user_version");
}

// The stamp of the store as it is now, never 0 (the value of a file nobody stamped).
Result<std::int32_t> present_stamp(store::Database& connection) {
    std::string described(schema_code_identity());
    // Fields are ended by a NUL byte, which no name or SQL text holds, so two different
    // schemas never run together into the same text.
    auto schema = TRY(connection.prepare(
        "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master ORDER BY type, name"));
    while (TRY(schema.step()))
        for (int column = 0; column < 4; ++column)
            described += TRY(schema.row().text(column)) + '\0';
    if (TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                          "AND name = 'tovik_schema_migrations')"))) {
        auto versions = TRY(connection.prepare("SELECT version FROM tovik_schema_migrations ORDER BY version"));
        while (TRY(versions.step()))
            described += std::to_string(TRY(versions.row().integer(0))) + '\0';
    }
    // Any digest that one build computes the same way serves, since the text holds the
    // identity of the build's store code and a new build stamps the store again; the
    // library's string hash spares the start the set-up of a cryptographic library
    // (megabytes and milliseconds).
    auto bits = static_cast<std::uint32_t>(std::hash<std::string>{}(described));
    if (bits == 0)
        bits = 1;
    return static_cast<std::int32_t>(bits);
}

}  // namespace

Result<bool> has_current_stamp(store::Database& connection) {
    const std::int64_t stored = TRY(stored_stamp(connection));
    if (stored == 0)
        return false;
    return TRY(present_stamp(connection)) == stored;
}

Result<> stamp_as_current(store::Database& connection) {
    const std::int32_t present = TRY(present_stamp(connection));
    if (present == TRY(stored_stamp(connection)))
        return {};
    return connection.execute_batch("PRAGMA user_version = " + std::to_string(present));
}

}  // namespace tovik::upgrade
