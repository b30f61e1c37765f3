/*
 * Each function returns constant SQL text and runs nothing; IF NOT EXISTS makes a repeated batch
 * leave an existing table as it is, even when its columns differ.
 */
#include "store/schema.h"

namespace tovik::store {

// Deleting a worker or run deletes its events only where foreign keys are on; events with both ids
// null outlive both.
std::string_view activity_events_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS activity_events (
    id TEXT PRIMARY KEY,
    worker_id TEXT,
    worker_run_id TEXT,
    event_type TEXT NOT NULL,
    message TEXT NOT NULL,
    metadata_json TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL,
    FOREIGN KEY (worker_id) REFERENCES workers(id) ON DELETE CASCADE,
    FOREIGN KEY (worker_run_id) REFERENCES worker_runs(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_activity_events_created ON activity_events(created_at DESC);
)sql";
}

// The table itself does not check that value_json is JSON.
std::string_view app_settings_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS app_settings (
    key TEXT PRIMARY KEY,
    value_json TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);
)sql";
}

// The primary key allows one row per version.
std::string_view schema_migrations_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS tovik_schema_migrations (
    version INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    applied_at INTEGER NOT NULL
);
)sql";
}

}  // namespace tovik::store
