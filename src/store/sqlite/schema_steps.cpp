#include "store/sqlite/schema_steps.h"

#include <string>

#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::store {

Result<> add_column_if_missing(Database& connection, std::string_view table,
                               std::string_view column, std::string_view definition) {
    std::string pragma = "PRAGMA table_info(" + std::string(table) + ")";
    Statement columns = TRY(connection.prepare(pragma));
    while (TRY(columns.step())) {
        if (TRY(columns.row().text(1)) == column)
            return {};
    }
    std::string alter = "ALTER TABLE " + std::string(table) + " ADD COLUMN " +
                        std::string(column) + " " + std::string(definition);
    return connection.execute(alter);
}

Result<> add_columns_if_missing(Database& connection, std::span<const ColumnAddition> additions) {
    for (const ColumnAddition& addition : additions)
        TRY(add_column_if_missing(connection, addition.table, addition.column, addition.definition));
    return {};
}

Result<bool> migration_applied(Database& connection, int version) {
    return query_bool(connection, "SELECT EXISTS(SELECT 1 FROM tovik_schema_migrations WHERE version=?1)", version);
}

static Result<> insert_migration(Database& connection, std::string_view sql, int version,
                                 std::string_view name) {
    Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(version, name, now_ms()));
    return statement.run();
}

Result<> record_migration(Database& connection, int version, std::string_view name) {
    return insert_migration(
        connection,
        "INSERT INTO tovik_schema_migrations (version, name, applied_at) VALUES (?1, ?2, ?3)",
        version, name);
}

Result<> record_migration_if_missing(Database& connection, int version, std::string_view name) {
    return insert_migration(connection,
                            "INSERT OR IGNORE INTO tovik_schema_migrations (version, name, "
                            "applied_at) VALUES (?1, ?2, ?3)",
                            version, name);
}

}  // namespace tovik::store
