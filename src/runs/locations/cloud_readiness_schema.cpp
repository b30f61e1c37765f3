/*
 * Brings worker_runs up to the columns that describe where a run executes, one column at a time,
 * then records the schema version. Adding only what is missing makes the step repeatable, so it
 * can run again on a store that already has the columns.
 */
#include "runs/locations/cloud_readiness_schema.h"

#include <string_view>

#include "store/sqlite/connection.h"
#include "store/sqlite/schema_steps.h"

namespace tovik::runs {

namespace {

struct LocationColumn {
    std::string_view name;
    std::string_view definition;
};

// SQLite adds a NOT NULL column to a table only with a non-null default, so each such entry
// carries one and existing runs read as local; the two columns without a default read as NULL.
constexpr LocationColumn location_columns[] = {
    {"requested_execution_location", "TEXT NOT NULL DEFAULT 'local_required'"},
    {"resolved_execution_location", "TEXT NOT NULL DEFAULT 'local_required'"},
    {"execution_host_type", "TEXT NOT NULL DEFAULT 'desktop_app'"},
    {"execution_host_id", "TEXT"},
    {"assignment_at", "INTEGER"},
    {"execution_target_validation_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"handoff_state", "TEXT NOT NULL DEFAULT 'not_requested'"},
    {"cancellation_state", "TEXT NOT NULL DEFAULT 'not_cancelled'"},
    {"capability_resolution_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"connection_resolution_json", "TEXT NOT NULL DEFAULT '{}'"},
};

}  // namespace

Result<> ensure_cloud_readiness_schema(store::Database& connection) {
    for (const LocationColumn& column : location_columns)
        TRY(store::add_column_if_missing(connection, "worker_runs", column.name, column.definition));
    // strftime gives whole seconds, so 1700000000 is stored as 1700000000000 milliseconds.
    return connection.execute_batch(
        "INSERT OR IGNORE INTO tovik_schema_migrations(version,name,applied_at) "
        "VALUES(15,'global_cloud_readiness_contracts',strftime('%s','now')*1000)");
}

Result<store::Database> apply_cloud_readiness_schema() {
    auto path = TRY(store::database_file_path());
    // Only the start-up opening creates the store: a command that found none (a restore
    // or an import may be putting one in place) must not put an empty one there.
    store::Database connection = TRY(store::open_database_at(path, store::OpenMode::ReadWrite));
    TRY(ensure_cloud_readiness_schema(connection));
    return connection;
}

}  // namespace tovik::runs
