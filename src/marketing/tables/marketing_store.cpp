/*
 * Opens the store and brings its marketing tables, columns, indexes and stored data up to date
 * before anyone uses the connection. A read-only check compares the store with the expected
 * schema, the recorded migrations and the grounding policy version. If anything is missing, the
 * bring-up runs its steps in a fixed order, each skipping what is already there. Two of the steps
 * rewrite old data: one gives past executions their campaign occurrences, the other turns runs
 * that failed on duplicate copy into completed ones.
 */
#include "marketing/tables/marketing_store.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "marketing/checks/marketing_grounding.h"
#include "marketing/tables/active_campaign.h"
#include "marketing/tables/marketing_tables.h"
#include "run_records/marketing_run_writes.h"
#include "run_records/run_transitions.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/schema_steps.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"

namespace tovik::marketing::tables {

namespace {

// This text is compared with stored error messages to find the runs to reclassify, so rewording it
// would leave older rows unmatched.
constexpr std::string_view k_duplicate_sentence =
    "Tovik produced the same campaign copy as an earlier post. Nothing was saved; try again for a new variation.";
constexpr std::string_view k_no_new_variation =
    R"({"deduplicated":true,"message":"No new campaign variation was saved","outcome":"no_new_variation","reclassifiedByMigration":true})";
constexpr std::string_view k_image_not_needed =
    R"({"message":"Image creation was skipped because this occurrence had no new copy","outcome":"not_needed","reclassifiedByMigration":true})";

// The rows written on every open. Each is read before it is written, so an open of a
// current store takes no write lock for them.
Result<> record_when_missing(store::Database& connection, int version, std::string_view name) {
    if (TRY(store::migration_applied(connection, version)))
        return {};
    return store::record_migration_if_missing(connection, version, name);
}

// Every column of `table` except ones whose name cannot be read as text.
Result<std::set<std::string>> column_names(store::Database& connection, std::string_view table) {
    auto statement = TRY(connection.prepare("PRAGMA table_info(" + std::string(table) + ")"));
    std::set<std::string> names;
    while (TRY(statement.step())) {
        auto name = statement.row().text(1);
        // A name that cannot be read is skipped without failing the call, so a later check for
        // that column reports it missing.
        if (name)
            names.insert(*name);
    }
    return names;
}

// Gives every execution of a profiled worker, numbered in start order, the occurrence of
// the worker's active campaign that newer stores create together with the execution.
Result<> backfill_campaign_occurrences(store::Database& connection) {
    auto workers_statement = TRY(connection.prepare("SELECT worker_id FROM marketing_profiles ORDER BY created_at"));
    auto workers = TRY(store::list_rows(workers_statement, [](const store::Row& row) { return row.text(0); }));
    for (const std::string& worker_id : workers) {
        // Creates the campaign when the worker has no active one, because each occurrence below
        // needs a campaign id. This happens even for a worker without executions.
        std::string campaign_id = TRY(ensure_active_marketing_campaign(connection, worker_id));
        struct Execution {
            std::string id;
            std::optional<std::int64_t> scheduled_for;
            std::string status;
            std::int64_t started_at = 0;
        };
        auto executions_statement = TRY(connection.prepare(
            "SELECT id, scheduled_for, status, started_at FROM marketing_workflow_executions "
            "WHERE worker_id=?1 ORDER BY started_at, id"));
        TRY(executions_statement.bind_all(worker_id));
        auto executions = TRY(store::list_rows(executions_statement, [](const store::Row& row) -> Result<Execution> {
            return Execution{TRY(row.text(0)), TRY(row.optional_integer(1)), TRY(row.text(2)), TRY(row.integer(3))};
        }));
        // Numbering restarts for each worker. Executions a, b and c started at 100, 100 and 200
        // get 1, 2 and 3, with the id settling the tie.
        std::int64_t sequence = 0;
        for (const Execution& execution : executions) {
            ++sequence;
            auto draft = TRY(store::query_row(
                connection,
                "SELECT entity_id FROM marketing_execution_items WHERE execution_id=?1 AND entity_type='draft' "
                "ORDER BY created_at DESC LIMIT 1",
                [](const store::Row& row) { return row.optional_text(0); }, execution.id));
            // Two kinds of absence become one null here: no draft item for the execution, or a
            // draft item whose entity_id is null.
            std::optional<std::string> draft_id = draft ? *draft : std::nullopt;
            // The occurrence id is derived from the execution id, so a repeated backfill builds
            // the same ids. A row that breaks a uniqueness constraint is skipped, and the sequence
            // has still moved on for the next execution. Both timestamps take the execution's
            // start, not the time of the backfill.
            TRY(store::execute(connection,
                               "INSERT OR IGNORE INTO marketing_campaign_occurrences (id, campaign_id, "
                               "workflow_execution_id, sequence_number, scheduled_for, status, brief_json, draft_id, "
                               "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, '{\"migrated\":true}', ?7, ?8, ?8)",
                               "campaign-occurrence-" + execution.id, campaign_id, execution.id, sequence,
                               execution.scheduled_for, execution.status, draft_id, execution.started_at));
        }
    }
    // Recorded only after every worker is done: an error in the loop returns earlier, so migration
    // 27 stays unrecorded and is tried again.
    return store::record_migration(connection, 27, "durable_marketing_campaigns");
}

struct DuplicateRun {
    std::string id;
    std::optional<std::string> execution_id;
    std::optional<std::int64_t> completed_at;
};

// Campaign runs that failed only because their copy repeated an earlier post are
// completed runs that saved nothing new; all of them change in one transaction.
Result<> reclassify_duplicate_campaign_runs(store::Database& connection) {
    // The queries and updates below name these columns, and SQLite rejects a statement that names
    // a missing one.
    bool runs_ready = TRY(table_has_columns(connection, "worker_runs",
                                            {"campaign_occurrence_id", "workflow_execution_id", "completed_at",
                                             "status", "error_summary", "failed_step_label"}));
    bool steps_ready = TRY(table_has_columns(connection, "worker_step_runs",
                                             {"worker_run_id", "status", "started_at", "completed_at",
                                              "error_message", "output_json", "step_type_snapshot"}));
    // A store without these columns cannot hold a run that matches, so the step is recorded as
    // done with nothing changed. Without the record the schema check would find the store
    // incomplete on each open.
    if (!runs_ready || !steps_ready)
        return store::record_migration(connection, 40, "campaign_duplicate_is_not_failure");
    auto statement = TRY(connection.prepare(
        "SELECT id, workflow_execution_id, completed_at FROM worker_runs "
        "WHERE campaign_occurrence_id IS NOT NULL AND status='failed' AND error_summary=?1"));
    TRY(statement.bind_all(k_duplicate_sentence));
    auto runs = TRY(store::list_rows(statement, [](const store::Row& row) -> Result<DuplicateRun> {
        return DuplicateRun{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.optional_integer(2))};
    }));
    std::int64_t now = store::now_ms();
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    for (const DuplicateRun& run : runs) {
        // The run's own end time is used for its steps, execution and occurrence too, so old work
        // does not look newly finished. A run that ended at 500 gives 500; one without an end gets
        // the single time read before the loop.
        std::int64_t at = run.completed_at.value_or(now);
        TRY(run_records::complete_step_runs_failed_with(connection, run.id, k_duplicate_sentence, k_no_new_variation,
                                                        at));
        TRY(run_records::complete_queued_campaign_image_keeping_end(connection, run.id, k_image_not_needed, at));
        TRY(run_records::complete_run(
            connection, run.id,
            {.from = {records::run_statuses::failed},
             .at = at,
             .keeps_earlier_end = true,
             .clears = run_records::Clears::summary | run_records::Clears::failed_step}));
        // A run without a workflow execution has no execution or occurrence to update through this
        // id.
        if (run.execution_id) {
            // COALESCE keeps an end time the execution already has and fills in only a null one.
            TRY(store::execute(connection,
                               "UPDATE marketing_workflow_executions SET status='completed', error_message=NULL, "
                               "completed_at=COALESCE(completed_at, ?2), updated_at=?2 WHERE id=?1",
                               *run.execution_id, at));
            TRY(store::execute(connection,
                               "UPDATE marketing_campaign_occurrences SET status='completed', updated_at=?2 "
                               "WHERE workflow_execution_id=?1",
                               *run.execution_id, at));
        }
    }
    // Recorded inside the same transaction as the changes, so the record and the reclassified runs
    // are kept or lost together.
    TRY(store::record_migration(connection, 40, "campaign_duplicate_is_not_failure"));
    return transaction.commit();
}

// The entries of one table must stand next to each other in marketing_added_columns, since the
// scan stops at the first entry of another table and a later group would be missed. An unknown
// table gives an empty span. A table newly added to that list also needs its own call in the
// bring-up.
std::span<const store::ColumnAddition> additions_of(std::string_view table) {
    auto all = marketing_added_columns();
    std::size_t first = 0;
    while (first < all.size() && all[first].table != table)
        ++first;
    std::size_t end = first;
    while (end < all.size() && all[end].table == table)
        ++end;
    return all.subspan(first, end - first);
}

Result<> add_draft_and_artifact_columns(store::Database& connection) {
    TRY(store::add_columns_if_missing(connection, additions_of("marketing_drafts")));
    TRY(store::add_columns_if_missing(connection, additions_of("marketing_artifacts")));
    TRY(store::add_columns_if_missing(connection, additions_of("marketing_draft_versions")));
    return store::add_columns_if_missing(connection, additions_of("marketing_artifact_versions"));
}

// Once per grounding-policy version: approvals stored under an older policy are checked
// again, and those that no longer pass are withdrawn.
constexpr std::int64_t k_grounding_policy_version = 2;

Result<> audit_grounding_once(store::Database& connection) {
    auto audited = TRY(store::query_row(
        connection, "SELECT policy_version FROM marketing_grounding_audit WHERE id = 1",
        [](const store::Row& row) { return row.integer(0); }));
    // Any difference triggers the audit, not only an older number: a stored 1 or 3 is audited
    // again and then replaced by 2.
    if (audited && *audited == k_grounding_policy_version)
        return {};
    TRY(checks::audit_marketing_grounding(connection));
    // The version is stored after the audit succeeds, so a failed audit is not marked as done. The
    // fixed id 1 keeps a single row that later audits overwrite.
    return store::execute(connection,
                          "INSERT INTO marketing_grounding_audit (id, policy_version, audited_at) VALUES (1, ?1, ?2) "
                          "ON CONFLICT(id) DO UPDATE SET policy_version=excluded.policy_version, "
                          "audited_at=excluded.audited_at",
                          k_grounding_policy_version, store::now_ms());
}

}  // namespace

Result<bool> table_has_columns(store::Database& connection, std::string_view table,
                               std::initializer_list<std::string_view> columns) {
    auto names = TRY(column_names(connection, table));
    if (names.empty())
        return false;
    for (std::string_view column : columns)
        if (!names.contains(std::string(column)))
            return false;
    return true;
}

namespace {

// The numbered migrations that bring_marketing_schema_up records, every one of them, also
// where a step found nothing to change.
constexpr std::string_view k_recorded_versions = "16, 19, 20, 25, 26, 27, 29, 32, 33, 40";
// Must equal the number of versions listed above. With an eleventh version listed and 10 left
// here, a full store would count 11, never match, and go through the bring-up on every open.
constexpr std::int64_t k_recorded_version_count = 10;

// Whether bring_marketing_schema_up would change nothing: reads only.
Result<bool> marketing_schema_complete(store::Database& connection) {
    // Whatever the bring-up adds must be covered by this check, or an older store would pass as
    // complete and never receive it. The objects are looked for first because the queries further
    // down fail if their table does not exist.
    if (!TRY(store::schema_objects_present(connection, marketing_tables_ddl())) ||
        !TRY(store::columns_present(connection, marketing_added_columns())) ||
        !TRY(store::schema_objects_present(connection, marketing_origin_indexes_ddl())))
        return false;
    const std::int64_t recorded = TRY(store::query_integer(
        connection,
        "SELECT COUNT(*) FROM tovik_schema_migrations WHERE version IN (" + std::string(k_recorded_versions) + ")"));
    if (recorded != k_recorded_version_count)
        return false;
    auto audited = TRY(store::query_row(
        connection, "SELECT policy_version FROM marketing_grounding_audit WHERE id = 1",
        [](const store::Row& row) { return row.integer(0); }));
    return audited && *audited == k_grounding_policy_version;
}

// The order matters: tables come first, since the later steps add columns to them or read and
// write their rows. Each step tests for its own work, so a store that is only partly up to date
// gets just what it lacks.
Result<> bring_marketing_schema_up(store::Database& connection) {
    TRY(store::execute_schema_when_missing(connection, marketing_tables_ddl()));
    TRY(record_when_missing(connection, 16, "marketing_assistant_phase_one"));
    TRY(record_when_missing(connection, 25, "review_gated_social_delivery"));
    TRY(record_when_missing(connection, 26, "durable_marketing_workflow_executions"));
    TRY(record_when_missing(connection, 29, "campaign_creative_version_pinning"));
    if (!TRY(store::migration_applied(connection, 27)))
        TRY(backfill_campaign_occurrences(connection));
    TRY(store::add_columns_if_missing(connection, additions_of("marketing_campaigns")));
    TRY(record_when_missing(connection, 32, "independent_campaign_copy_and_visual_policies"));
    TRY(store::add_columns_if_missing(connection, additions_of("marketing_profiles")));
    TRY(record_when_missing(connection, 33, "structured_marketing_brand_context"));
    TRY(add_draft_and_artifact_columns(connection));
    // SQLite refuses an index on a column that does not exist, so the index step stays below the
    // column additions for drafts and artifacts.
    TRY(store::execute_schema_when_missing(connection, marketing_origin_indexes_ddl()));
    TRY(record_when_missing(connection, 20, "user_confirmed_marketing_facts"));
    TRY(store::add_columns_if_missing(connection, additions_of("marketing_confirmed_facts")));
    TRY(record_when_missing(connection, 19, "deterministic_marketing_grounding"));
    // Runs after the last column addition, so the audit meets the tables in their current shape.
    TRY(audit_grounding_once(connection));
    if (!TRY(store::migration_applied(connection, 40)))
        TRY(reclassify_duplicate_campaign_runs(connection));
    return {};
}

}  // namespace

// Every open of the marketing tables runs this, in whichever process: the look and the
// change are one immediate transaction (schema_steps.h), so that two processes that open an
// older store at once bring it up once, neither failing on what the other recorded.
Result<> ensure_marketing_schema(store::Database& connection) {
    // When the first function answers true the second has nothing to do; both use the caller's
    // connection by reference and only during this call.
    return store::change_schema_when_missing(
        connection, [&connection] { return marketing_schema_complete(connection); },
        [&connection] { return bring_marketing_schema_up(connection); });
}

// A connection is handed out only after the schema step succeeded; if that step fails, the caller
// gets its error and no connection.
Result<store::Database> open_database_with_foreign_keys() {
    auto connection = TRY(store::open_database());
    TRY(ensure_marketing_schema(connection));
    return connection;
}

}  // namespace tovik::marketing::tables
