#include "campaigns/campaign_tables.h"

#include "store/sqlite/connection.h"
#include "store/sqlite/schema_steps.h"

namespace tovik::campaigns {

namespace {

constexpr const char* k_campaign_tables = R"(
CREATE TABLE IF NOT EXISTS campaign_programs (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'draft',
    active_version_id TEXT,
    external_kind TEXT,
    external_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (external_kind, external_id)
);
CREATE TABLE IF NOT EXISTS campaign_program_versions (
    id TEXT PRIMARY KEY,
    campaign_id TEXT NOT NULL REFERENCES campaign_programs(id) ON DELETE CASCADE,
    version_number INTEGER NOT NULL,
    creation_mode TEXT NOT NULL,
    definition_json TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    UNIQUE (campaign_id, version_number)
);
CREATE TABLE IF NOT EXISTS campaign_occurrences (
    id TEXT PRIMARY KEY,
    campaign_id TEXT NOT NULL REFERENCES campaign_programs(id) ON DELETE CASCADE,
    campaign_version_id TEXT NOT NULL REFERENCES campaign_program_versions(id) ON DELETE RESTRICT,
    slot_id TEXT NOT NULL,
    sequence_number INTEGER NOT NULL,
    scheduled_for INTEGER,
    status TEXT NOT NULL DEFAULT 'planned',
    output_summary_json TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (campaign_id, sequence_number)
);
CREATE TABLE IF NOT EXISTS campaign_manual_requests (
    request_id TEXT PRIMARY KEY,
    campaign_id TEXT NOT NULL,
    requested_slot_id TEXT,
    occurrence_id TEXT NOT NULL REFERENCES campaign_occurrences(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS campaign_occurrence_task_runs (
    occurrence_id TEXT NOT NULL REFERENCES campaign_occurrences(id) ON DELETE CASCADE,
    assignment_id TEXT NOT NULL,
    worker_id TEXT REFERENCES workers(id) ON DELETE SET NULL,
    worker_run_id TEXT REFERENCES worker_runs(id) ON DELETE SET NULL,
    status TEXT NOT NULL DEFAULT 'planned',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (occurrence_id, assignment_id)
);
CREATE TABLE IF NOT EXISTS campaign_slot_schedule_state (
    campaign_id TEXT NOT NULL REFERENCES campaign_programs(id) ON DELETE CASCADE,
    campaign_version_id TEXT NOT NULL REFERENCES campaign_program_versions(id) ON DELETE CASCADE,
    slot_id TEXT NOT NULL,
    next_run_at INTEGER,
    last_scheduled_for INTEGER,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (campaign_id, slot_id)
);
CREATE INDEX IF NOT EXISTS idx_campaign_program_status ON campaign_programs(status, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_campaign_occurrence_due ON campaign_occurrences(status, scheduled_for);
CREATE UNIQUE INDEX IF NOT EXISTS idx_campaign_occurrence_identity
    ON campaign_occurrences(campaign_id, campaign_version_id, slot_id, scheduled_for) WHERE scheduled_for IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_campaign_slot_due ON campaign_slot_schedule_state(next_run_at);
)";

constexpr store::ColumnAddition k_later_columns[] = {
    {"campaign_programs", "schedule_error", "TEXT"},
    {"campaign_occurrence_task_runs", "decisions_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"campaign_occurrence_task_runs", "depends_on_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"campaign_occurrence_task_runs", "input_snapshot_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"campaign_occurrence_task_runs", "error_message", "TEXT"},
    {"campaign_occurrence_task_runs", "completed_at", "INTEGER"},
};

}  // namespace

Result<> ensure_campaign_tables(store::Database& connection) {
    TRY(connection.execute_batch(k_campaign_tables));
    return store::add_columns_if_missing(connection, k_later_columns);
}

Result<store::Database> open_campaign_database() {
    // Like the marketing opener, this never creates the file: start-up does, with the
    // core tables (workers, worker_runs) that the campaign tables refer to.
    auto connection = TRY(store::open_database());
    TRY(ensure_campaign_tables(connection));
    return connection;
}

}  // namespace tovik::campaigns
