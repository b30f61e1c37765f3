/*
 * Defines the tables for saved results, buyer checks and repeated steps. One function only returns
 * SQL text for its caller to execute, while the other two run theirs on the connection they are
 * given. The buyer step alters and indexes worker_results, so that table has to exist before it
 * runs. The IF NOT EXISTS clauses and the column checks let each step run again on a store that
 * already has its tables.
 */
#include "items/schema.h"

#include "store/sqlite/schema_steps.h"

namespace tovik::items {

// An existing table is left as it is, so a column added to this text alone does not reach a store
// that already has worker_results. The buyer columns come through add_column_if_missing for that
// reason. Nothing here makes fingerprint unique: two results of one worker may share it.
std::string_view worker_results_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS worker_results (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL,
    worker_run_id TEXT NOT NULL,
    source_url TEXT,
    title TEXT NOT NULL,
    content TEXT,
    metadata_json TEXT NOT NULL DEFAULT '{}',
    fingerprint TEXT,
    is_new INTEGER NOT NULL DEFAULT 1,
    is_saved INTEGER NOT NULL DEFAULT 0,
    is_dismissed INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (worker_id) REFERENCES workers(id) ON DELETE CASCADE,
    FOREIGN KEY (worker_run_id) REFERENCES worker_runs(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_result_history_creation ON worker_results(created_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_history_run_rows ON worker_results(worker_run_id, created_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_worker_results_created ON worker_results(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_worker_results_worker_created ON worker_results(worker_id, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_worker_results_source_history ON worker_results(worker_id, source_url, created_at DESC);
)sql";
}

// The columns come first because the feed-time indexes name buyer_update_at and could not be
// created without it.
Result<> ensure_buyer_search_checks_table(store::Database& connection) {
    TRY(store::add_column_if_missing(connection, "worker_results", "buyer_watch_json", "TEXT"));
    TRY(store::add_column_if_missing(connection, "worker_results", "buyer_update_at", "INTEGER"));
    // The primary key leaves one check row per worker and search address, and the UNIQUE clause
    // one price change per result, run and step row. SQLite uses an index on an expression only
    // for queries that write the same expression, so COALESCE(buyer_update_at,created_at) must
    // keep matching the ORDER BY of the results feed.
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS buyer_search_checks (
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    search_url TEXT NOT NULL,
    checked_at INTEGER NOT NULL,
    step_row INTEGER NOT NULL,
    run_id TEXT NOT NULL,
    cards_read INTEGER NOT NULL,
    PRIMARY KEY (worker_id, search_url)
);
CREATE TABLE IF NOT EXISTS buyer_price_changes (
    id INTEGER PRIMARY KEY,
    result_id TEXT NOT NULL REFERENCES worker_results(id) ON DELETE CASCADE,
    run_id TEXT NOT NULL,
    step_row INTEGER NOT NULL,
    change_json TEXT NOT NULL,
    UNIQUE (result_id, run_id, step_row)
);
CREATE INDEX IF NOT EXISTS idx_buyer_price_history ON buyer_price_changes(result_id, id DESC);
CREATE INDEX IF NOT EXISTS idx_result_buyer_identity ON worker_results(worker_id, fingerprint);
CREATE INDEX IF NOT EXISTS idx_result_feed_time ON worker_results(COALESCE(buyer_update_at,created_at) DESC);
CREATE INDEX IF NOT EXISTS idx_result_worker_feed_time ON worker_results(worker_id, COALESCE(buyer_update_at,created_at) DESC);
)sql");
}

// For a parent step with 3 items and 2 body steps, the keys leave room for one run row, 3
// iteration rows and 6 child rows. Iterations and children both hang on the run row, so deleting
// the parent step run removes them through it, provided foreign keys are enforced on the
// connection. A child's iteration_index is not itself a foreign key.
Result<> ensure_repeat_item_tables(store::Database& connection) {
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS repeat_item_runs (
    parent_step_run_id TEXT PRIMARY KEY REFERENCES worker_step_runs(id) ON DELETE CASCADE,
    worker_run_id TEXT NOT NULL REFERENCES worker_runs(id) ON DELETE CASCADE,
    profile_id TEXT NOT NULL,
    attempt_number INTEGER NOT NULL,
    config_json TEXT NOT NULL,
    item_count INTEGER NOT NULL,
    current_iteration INTEGER NOT NULL DEFAULT 0,
    failure_policy TEXT NOT NULL,
    status TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    completed_at INTEGER
);
CREATE INDEX IF NOT EXISTS idx_repeat_item_runs_run ON repeat_item_runs(worker_run_id, status);
CREATE TABLE IF NOT EXISTS repeat_item_iterations (
    parent_step_run_id TEXT NOT NULL REFERENCES repeat_item_runs(parent_step_run_id) ON DELETE CASCADE,
    iteration_index INTEGER NOT NULL,
    input_json TEXT NOT NULL,
    body_json TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    output_json TEXT,
    error_message TEXT,
    started_at INTEGER,
    completed_at INTEGER,
    PRIMARY KEY (parent_step_run_id, iteration_index)
);
CREATE TABLE IF NOT EXISTS repeat_item_children (
    step_run_id TEXT PRIMARY KEY REFERENCES worker_step_runs(id) ON DELETE CASCADE,
    parent_step_run_id TEXT NOT NULL REFERENCES repeat_item_runs(parent_step_run_id) ON DELETE CASCADE,
    iteration_index INTEGER NOT NULL,
    body_step_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    UNIQUE (parent_step_run_id, iteration_index, body_step_id)
);
)sql");
}

}  // namespace tovik::items
