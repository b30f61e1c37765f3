/*
 * Holds the SQL for three browser tables, guarded by IF NOT EXISTS so that it can run again on an
 * existing database. Two functions only return their text, while the third runs its batch on the
 * given connection.
 */
#include "browser/schema.h"

namespace tovik::browser {

// The primary key on id is what the upsert in save_browser_profile needs as its conflict target.
std::string_view browser_profiles_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS browser_profiles (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    site_name TEXT NOT NULL,
    start_url TEXT NOT NULL,
    data_store_identifier TEXT NOT NULL UNIQUE,
    status TEXT NOT NULL DEFAULT 'ready',
    last_used_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_browser_profiles_site ON browser_profiles(site_name, name);
)sql";
}

// worker_id and run_id have no foreign key, so they can name rows that are gone; the scope query
// joins worker_runs and so skips such a run.
std::string_view browser_runtime_state_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS browser_runtime_state (
    profile_id TEXT PRIMARY KEY,
    worker_id TEXT,
    run_id TEXT,
    current_url TEXT,
    control_state TEXT NOT NULL DEFAULT 'idle',
    updated_at INTEGER NOT NULL,
    FOREIGN KEY (profile_id) REFERENCES browser_profiles(id) ON DELETE CASCADE
);
)sql";
}

// An existing table is left as it is, so a column added here does not reach a database that
// already has the table.
Result<> ensure_browser_navigation_attempts_table(store::Database& connection) {
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS browser_navigation_attempts (
    profile_id TEXT PRIMARY KEY REFERENCES browser_profiles(id) ON DELETE CASCADE,
    navigation_id TEXT NOT NULL UNIQUE,
    worker_run_id TEXT NOT NULL REFERENCES worker_runs(id) ON DELETE CASCADE,
    step_run_id TEXT NOT NULL REFERENCES worker_step_runs(id) ON DELETE CASCADE,
    attempt_number INTEGER NOT NULL,
    queue_item_id TEXT,
    target_url TEXT NOT NULL,
    dispatched_at INTEGER NOT NULL,
    document_id TEXT,
    document_started_at REAL,
    document_url TEXT,
    status TEXT NOT NULL
);
)sql");
}

}  // namespace tovik::browser
