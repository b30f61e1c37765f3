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

Result<std::int64_t> stored_check_key(store::Database& connection) {
    return store::query_integer(connection, "PRAGMA application_id");
}

// A digest folded into the 31 bits a header field keeps, never 0 (the value of a field
// nobody wrote). Any digest that one build computes the same way serves, since the text
// holds the identity of the build's store code and a new build stamps the store again; the
// library's string hash spares the start the set-up of a cryptographic library (megabytes
// and milliseconds).
std::int32_t folded(const std::string& described) {
    auto bits = static_cast<std::uint32_t>(std::hash<std::string>{}(described));
    if (bits == 0)
        bits = 1;
    return static_cast<std::int32_t>(bits);
}

// Appends the recorded migration versions, which change by rows rather than by schema.
Result<> describe_versions(store::Database& connection, std::string& described) {
    if (TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                          "AND name = 'tovik_schema_migrations')"))) {
        auto versions = TRY(connection.prepare("SELECT version FROM tovik_schema_migrations ORDER BY version"));
        while (TRY(versions.step()))
            described += std::to_string(TRY(versions.row().integer(0))) + '\0';
    }
    return {};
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
    TRY(describe_versions(connection, described));
    return folded(described);
}

// Reading and digesting every object's SQL costs a start about a tenth of its work, so the
// stamp keeps a second, cheap key beside it in "PRAGMA application_id": a digest of the
// build's identity, the stamp, SQLite's schema cookie ("PRAGMA schema_version", which
// SQLite moves on at every change of the schema, by any program) and the recorded
// versions. While the key matches, neither the schema nor the versions changed since this
// build found the stamp to be the store's, so the stamp still holds; a key that does not
// match (another build, any schema change, a version recorded or removed, a copy whose
// cookie moved, a store stamped before the key existed) sends the check to the full
// digest, whose answer stands.
Result<std::int32_t> check_key(store::Database& connection, std::int64_t stamp) {
    std::string described(schema_code_identity());
    described += '\0' + std::to_string(stamp) + '\0' +
                 std::to_string(TRY(store::query_integer(connection, "PRAGMA schema_version"))) + '\0';
    TRY(describe_versions(connection, described));
    return folded(described);
}

}  // namespace

Result<bool> has_current_stamp(store::Database& connection) {
    const std::int64_t stored = TRY(stored_stamp(connection));
    if (stored == 0)
        return false;
    if (TRY(stored_check_key(connection)) == TRY(check_key(connection, stored)))
        return true;
    return TRY(present_stamp(connection)) == stored;
}

Result<> stamp_as_current(store::Database& connection) {
    const std::int64_t stored = TRY(stored_stamp(connection));
    if (stored != 0 && TRY(stored_check_key(connection)) == TRY(check_key(connection, stored)))
        return {};
    const std::int32_t present = TRY(present_stamp(connection));
    // A store that is current keeps its header as it is, also without the key (one a copy
    // moved the cookie of, or one stamped before the key existed): a start on it writes
    // nothing, and its checks read the whole schema until its next upgrade stamps it again.
    if (present == stored)
        return {};
    // Neither pragma changes the schema, so the key made before they run still holds after.
    const std::int32_t key = TRY(check_key(connection, present));
    return connection.execute_batch("PRAGMA user_version = " + std::to_string(present) +
                                    "; PRAGMA application_id = " + std::to_string(key));
}

}  // namespace tovik::upgrade
