#include "campaigns/campaign_tables.h"

#include <string>
#include <vector>

#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/schema_steps.h"
#include "store/sqlite/statement.h"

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
    {"campaign_programs", "slot_schedule_version_id", "TEXT"},
    {"campaign_occurrence_task_runs", "decisions_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"campaign_occurrence_task_runs", "depends_on_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"campaign_occurrence_task_runs", "input_snapshot_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"campaign_occurrence_task_runs", "error_message", "TEXT"},
    {"campaign_occurrence_task_runs", "completed_at", "INTEGER"},
    // The process that claimed a task run to start it (store/carriers/run_carriers.h), so that
    // only a claim whose process has ended is planned again.
    {"campaign_occurrence_task_runs", "carrier_id", "TEXT"},
};

// The indexes that name later columns, created once those columns exist. The tick finds
// the active programs whose slot schedules lag behind their active version through the
// first, which holds only programs that lag (SQLite prefers it to the full status index
// for the same status), and the task runs still waiting for their worker run through the
// second; both reads repeat these WHERE terms word for word, as a partial index requires,
// so no pass reads every program or every task run of the history.
constexpr const char* k_later_indexes = R"(
CREATE INDEX IF NOT EXISTS idx_campaign_program_schedule_behind ON campaign_programs(status)
    WHERE slot_schedule_version_id IS NOT active_version_id;
CREATE INDEX IF NOT EXISTS idx_campaign_task_run_unlinked ON campaign_occurrence_task_runs(occurrence_id, assignment_id)
    WHERE worker_run_id IS NULL AND status IN ('planned','running','waiting_for_approval');
)";

// The names the DDL above creates, read from the DDL itself ("IF NOT EXISTS <name>"), so
// the completeness check cannot miss an object added there.
std::vector<std::string> created_object_names() {
    std::vector<std::string> names;
    for (std::string_view ddl : {std::string_view(k_campaign_tables), std::string_view(k_later_indexes)}) {
        constexpr std::string_view marker = "IF NOT EXISTS ";
        for (auto at = ddl.find(marker); at != std::string_view::npos; at = ddl.find(marker, at)) {
            at += marker.size();
            const auto end = ddl.find_first_of(" (\n", at);
            names.emplace_back(ddl.substr(at, end - at));
        }
    }
    return names;
}

// Whether every table, index and later column is already there, without running any
// DDL: the batch above and the column probes cost about half a millisecond a connection,
// and the tick opens dozens of connections. The objects are counted in sqlite_master; the
// later columns are named in a statement that is prepared and never run, which SQLite
// refuses when one is missing.
Result<bool> campaign_schema_complete(store::Database& connection) {
    static const std::string count_query = [] {
        const std::vector<std::string> names = created_object_names();
        std::string sql = "SELECT COUNT(*)=" + std::to_string(names.size()) + " FROM sqlite_master WHERE name IN (";
        for (std::size_t i = 0; i < names.size(); ++i)
            sql += (i ? ",'" : "'") + names[i] + "'";
        return sql + ")";
    }();
    if (TRY(store::query_integer(connection, count_query)) != 1)
        return false;
    for (const auto& later : k_later_columns)
        if (!connection.prepare(std::string("SELECT ").append(later.column).append(" FROM ").append(later.table).append(" WHERE 0")))
            return false;
    return true;
}

}  // namespace

// Every campaign open runs this, in whichever process: the look and the change are one
// immediate transaction (schema_steps.h), so that two processes that meet an older store at
// once make each table and column once.
Result<> ensure_campaign_tables(store::Database& connection) {
    return store::change_schema_when_missing(
        connection, [&connection] { return campaign_schema_complete(connection); },
        [&connection]() -> Result<> {
            TRY(connection.execute_batch(k_campaign_tables));
            TRY(store::add_columns_if_missing(connection, k_later_columns));
            return connection.execute_batch(k_later_indexes);
        });
}

Result<store::Database> open_campaign_database() {
    // Like the marketing opener, this never creates the file: start-up does, with the
    // core tables (workers, worker_runs) that the campaign tables refer to.
    auto connection = TRY(store::open_database());
    TRY(ensure_campaign_tables(connection));
    return connection;
}

}  // namespace tovik::campaigns
