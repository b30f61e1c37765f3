#include "upgrade/upgrade_list.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "agents/schema.h"
#include "ai/schema.h"
#include "browser/schema.h"
#include "campaigns/campaign_tables.h"
#include "items/results/result_history_counts.h"
#include "items/results/result_text_index.h"
#include "items/schema.h"
#include "jobs/schema.h"
#include "library/schema.h"
#include "marketing/tables/marketing_store.h"
#include "marketing/tables/marketing_tables.h"
#include "marketplace/schema.h"
#include "marketplace/signed_downloads/publisher_provenance.h"
#include "marketplace/signed_downloads/signed_bundle_members.h"
#include "questions/schema.h"
#include "runs/locations/cloud_readiness_schema.h"
#include "runs/schema.h"
#include "step_config/step_execution_schema.h"
#include "store/sqlite/query.h"
#include "store/sqlite/schema_steps.h"
#include "store/sqlite/transaction.h"
#include "task_calls/schema.h"
#include "upgrade/added_columns.h"
#include "upgrade/initial_schema.h"
#include "upgrade/pending_steps.h"
#include "upgrade/read_indexes.h"
#include "upgrade/store_stamp.h"
#include "workers/schema.h"

namespace tovik::upgrade {
namespace {

Result<> add_columns(store::Database& connection, std::span<const ColumnAddition> additions) {
    return store::add_columns_if_missing(connection, additions);
}

constexpr ColumnAddition raw_title_column[] = {
    {"worker_results", "raw_title", "TEXT"},
};

constexpr ColumnAddition first_later_columns[] = {
    {"workers", "browser_profile_id", "TEXT"},
    {"worker_runs", "scheduled_for", "INTEGER"},
    {"worker_runs", "screenshot_path", "TEXT"},
    {"worker_runs", "screenshot_metadata_json", "TEXT"},
    {"worker_step_runs", "screenshot_path", "TEXT"},
    {"worker_step_runs", "screenshot_metadata_json", "TEXT"},
    {"worker_recipes", "configuration_state", "TEXT NOT NULL DEFAULT 'ready'"},
    {"workers", "active_plan_version_id", "TEXT"},
};

constexpr ColumnAddition execution_location_columns[] = {
    {"worker_runs", "plan_version_id", "TEXT"},
    {"worker_runs", "plan_json_snapshot", "TEXT"},
    {"worker_runs", "requested_execution_location", "TEXT NOT NULL DEFAULT 'local_required'"},
    {"worker_runs", "resolved_execution_location", "TEXT NOT NULL DEFAULT 'local_required'"},
    {"worker_runs", "execution_host_type", "TEXT NOT NULL DEFAULT 'desktop_app'"},
    {"worker_runs", "execution_host_id", "TEXT"},
    {"worker_runs", "assignment_at", "INTEGER"},
    {"worker_runs", "execution_target_validation_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"worker_runs", "handoff_state", "TEXT NOT NULL DEFAULT 'not_requested'"},
    {"worker_runs", "cancellation_state", "TEXT NOT NULL DEFAULT 'not_cancelled'"},
    {"worker_runs", "capability_resolution_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"worker_runs", "connection_resolution_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"worker_runs", "workflow_execution_id", "TEXT"},
};

constexpr ColumnAddition schedule_and_campaign_columns[] = {
    {"worker_runs", "schedule_resume_status", "TEXT"},
    {"worker_runs", "schedule_resume_at", "INTEGER"},
    {"worker_runs", "schedule_resume_preserved", "INTEGER NOT NULL DEFAULT 0"},
    {"worker_runs", "campaign_occurrence_id", "TEXT"},
    {"worker_runs", "campaign_assignment_id", "TEXT"},
    {"worker_runs", "campaign_input_json", "TEXT"},
    {"worker_runs", "resume_at", "INTEGER"},
    {"worker_runs", "campaign_preserved_next_run_at", "INTEGER"},
};

constexpr ColumnAddition step_snapshot_columns[] = {
    {"worker_step_runs", "plan_step_id", "TEXT"},
    {"worker_step_runs", "step_type_snapshot", "TEXT"},
    {"worker_step_runs", "label_snapshot", "TEXT"},
    {"worker_step_runs", "config_json_snapshot", "TEXT"},
    {"worker_step_runs", "contract_json_snapshot", "TEXT"},
};

constexpr ColumnAddition step_wait_columns[] = {
    {"worker_step_runs", "resume_at", "INTEGER"},
    {"worker_step_runs", "attempt_count", "INTEGER NOT NULL DEFAULT 0"},
};

constexpr ColumnAddition step_approval_columns[] = {
    {"worker_step_runs", "approval_state", "TEXT NOT NULL DEFAULT 'not_required'"},
    {"worker_step_runs", "approval_requested_at", "INTEGER"},
    {"worker_step_runs", "approval_decided_at", "INTEGER"},
    {"worker_step_runs", "approval_authorization", "TEXT"},
};

constexpr ColumnAddition starter_identity_columns[] = {
    {"workers", "template_id", "TEXT"},
    {"workers", "template_version", "INTEGER"},
    {"responsibility_plan_versions", "template_id", "TEXT"},
    {"responsibility_plan_versions", "template_version", "INTEGER"},
};

// The question columns that the AI step also adds, after its two account columns.
const std::span<const ColumnAddition> information_request_columns = ai::ai_information_request_columns().subspan(2);

constexpr ColumnAddition memory_columns[] = {
    {"responsibility_memories", "semantic_fact_type", "TEXT NOT NULL DEFAULT 'answer'"},
    {"responsibility_memories", "approval_scope",
     "TEXT NOT NULL DEFAULT 'remember_for_future_tasks'"},
    {"responsibility_memories", "provenance_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"responsibility_memories", "may_use_automatically", "INTEGER NOT NULL DEFAULT 0"},
    {"responsibility_memories", "ask_before_sensitive_use", "INTEGER NOT NULL DEFAULT 1"},
    {"responsibility_memories", "superseded_at", "INTEGER"},
};

constexpr ColumnAddition tailored_resume_columns[] = {
    {"tailored_resumes", "approval_policy", "TEXT NOT NULL DEFAULT 'automatic_with_guardrails'"},
    {"tailored_resumes", "current_version_id", "TEXT"},
};

constexpr ColumnAddition connector_columns[] = {
    {"job_application_queue", "information_note", "TEXT"},
    {"job_application_queue", "connector_id", "TEXT NOT NULL DEFAULT 'direct_employer'"},
    {"job_application_queue", "connector_mode", "TEXT NOT NULL DEFAULT 'browser_contract_pending'"},
    {"job_application_attempts", "connector_id", "TEXT NOT NULL DEFAULT 'direct_employer'"},
    {"job_application_attempts", "connector_mode",
     "TEXT NOT NULL DEFAULT 'browser_contract_pending'"},
};

constexpr ColumnAddition cover_letter_columns[] = {
    {"job_application_queue", "tailored_cover_letter_id", "TEXT"},
    {"job_application_attempts", "tailored_cover_letter_id", "TEXT"},
};

constexpr ColumnAddition repair_config_column[] = {
    {"worker_step_runs", "repair_config_json", "TEXT"},
};

// Not a versioned step: the process that carries each live run (store/carriers/run_carriers.h).
constexpr ColumnAddition run_carrier_column[] = {
    {"worker_runs", "carrier_id", "TEXT"},
};

// Not a versioned step: the page an approval of a website action was asked on, which the
// approval names and the action is made on only while it stands.
constexpr ColumnAddition approval_page_column[] = {
    {"worker_step_runs", "approval_page_json", "TEXT"},
};

// Every addition above in the order of the steps that make them.
const std::vector<ColumnAddition>& additions_in_list_order() {
    static const std::vector<ColumnAddition> all = [] {
        std::vector<ColumnAddition> additions;
        for (std::span<const ColumnAddition> group :
             {std::span<const ColumnAddition>(raw_title_column), std::span<const ColumnAddition>(first_later_columns),
              std::span<const ColumnAddition>(execution_location_columns),
              std::span<const ColumnAddition>(schedule_and_campaign_columns),
              std::span<const ColumnAddition>(step_snapshot_columns), std::span<const ColumnAddition>(repair_config_column),
              std::span<const ColumnAddition>(step_wait_columns), std::span<const ColumnAddition>(step_approval_columns),
              std::span<const ColumnAddition>(starter_identity_columns),
              information_request_columns, std::span<const ColumnAddition>(memory_columns),
              std::span<const ColumnAddition>(tailored_resume_columns), std::span<const ColumnAddition>(connector_columns),
              std::span<const ColumnAddition>(cover_letter_columns),
              std::span<const ColumnAddition>(run_carrier_column),
              std::span<const ColumnAddition>(approval_page_column)})
            additions.insert(additions.end(), group.begin(), group.end());
        return additions;
    }();
    return all;
}

// Not a versioned step: when the web process of the page an action was made on ended, the
// page with it (run_records/page_action_records.h), for the page action records of a store
// made before the column. The table is made by its own statement, which holds the column,
// so the list's other tables are not made with it.
constexpr ColumnAddition page_end_column[] = {
    {"page_action_records", "page_ended_at", "INTEGER"},
};

// Runs a batch that creates tables, each created with the columns the list adds to it later.
Result<> create_tables(store::Database& db, std::string_view batch) {
    return db.execute_batch(with_added_columns(batch, additions_in_list_order()));
}

struct RecordedVersion {
    int version;
    std::string_view name;
};

// Versions whose schema is created by the idempotent statements above; they are
// recorded on every call with "INSERT OR IGNORE".
constexpr RecordedVersion foundation_versions[] = {
    {1, "initial_worker_foundation"},
    {2, "schedules_and_browser_profiles"},
    {3, "focused_browser_runtime"},
    {6, "versioned_task_recipes"},
    {12, "missing_information_detector"},
    {13, "modular_responsibility_plans"},
    {14, "template_plan_foundation"},
    {38, "credential_safe_task_marketplace"},
    {39, "versioned_commercial_pack_foundation"},
};

Result<> record_foundation_versions(store::Database& db) {
    for (const RecordedVersion& recorded : foundation_versions)
        TRY(store::record_migration_if_missing(db, recorded.version, recorded.name));
    return {};
}

enum class Commit {
    with_the_list,  // runs inside the list's transaction
    by_itself,      // opens and commits its own transaction, which records its version
};

enum class Repeat {
    // Schema and the guarded migrations: a store stamped current has had them.
    until_current,
    // Repairs of rows that the store may hold again after the list ran: they run at every
    // start, also on a store stamped current, and change nothing when nothing needs them.
    every_start,
};

struct UpgradeStep {
    std::string_view name;
    Result<> (*run)(store::Database&);
    Commit commit = Commit::with_the_list;
    Repeat repeat = Repeat::until_current;
};

using Db = store::Database;

// The upgrade list in its fixed order.
constexpr UpgradeStep k_steps[] = {
    {"initial_schema", [](Db& db) { return create_tables(db, initial_schema_batch()); }},
    {"raw_title_column", [](Db& db) { return add_columns(db, raw_title_column); }},
    {"buyer_listing_schema", [](Db& db) { return items::ensure_buyer_search_checks_table(db); }},
    {"raw_title_backfill", [](Db& db) { return backfill_raw_titles(db); }, Commit::with_the_list, Repeat::every_start},
    {"first_later_columns", [](Db& db) { return add_columns(db, first_later_columns); }},
    // The retry trigger names workers.active_plan_version_id, added just above.
    {"schedule_retries", [](Db& db) { return db.execute_batch(runs::schedule_retries_ddl()); }},
    {"execution_location_columns", [](Db& db) { return add_columns(db, execution_location_columns); }},
    {"history_group_index", [](Db& db) { return db.execute_batch(runs::history_group_index_ddl()); }},
    {"schedule_and_campaign_columns", [](Db& db) { return add_columns(db, schedule_and_campaign_columns); }},
    {"step_snapshot_columns", [](Db& db) { return add_columns(db, step_snapshot_columns); }},
    {"isolated_tests_index", [](Db& db) { return db.execute_batch(runs::isolated_tests_index_ddl()); }},
    {"plan_action_tables",
     [](Db& db) -> Result<> {
         TRY(db.execute_batch(workers::plan_action_snapshots_ddl()));
         return db.execute_batch(workers::plan_rollback_action_overrides_ddl());
     }},
    {"target_repairs",
     [](Db& db) -> Result<> {
         TRY(add_columns(db, repair_config_column));
         return db.execute_batch(runs::target_repairs_ddl());
     }},
    {"step_wait_columns", [](Db& db) { return add_columns(db, step_wait_columns); }},
    {"waiting_resume_index", [](Db& db) { return db.execute(runs::waiting_resume_index_ddl()); }},
    {"step_attempts", [](Db& db) { return runs::create_step_attempts_table(db); }},
    {"step_approval_columns", [](Db& db) { return add_columns(db, step_approval_columns); }},
    {"starter_identity_columns", [](Db& db) { return add_columns(db, starter_identity_columns); }},
    {"stable_task_starter_identity", [](Db& db) { return apply_stable_task_starter_identity(db); }, Commit::by_itself},
    {"information_request_columns", [](Db& db) { return add_columns(db, information_request_columns); }},
    {"memory_columns", [](Db& db) { return add_columns(db, memory_columns); }},
    {"workers_browser_profile_index",
     [](Db& db) { return db.execute_batch(workers::workers_browser_profile_index_ddl()); }},
    {"foundation_versions", record_foundation_versions},
    {"template_definitions", [](Db& db) { return seed_template_definitions(db); }, Commit::with_the_list,
     Repeat::every_start},
    {"progressive_configuration_version",
     [](Db& db) { return store::record_migration_if_missing(db, 7, "progressive_responsibility_configuration"); }},
    {"migration_4", [](Db& db) { return apply_content_migrations(db, {4}); }},
    {"migration_5", [](Db& db) { return apply_content_migrations(db, {5}); }},
    {"marketplace_migrations", [](Db& db) { return apply_content_migrations(db, {34, 35, 36, 37, 41, 42}); }},
    // Résumés are created before the queue whose attempts hold RESTRICT references to
    // them: deleting a worker then removes the attempts (through the queue) first.
    {"candidate_tables", [](Db& db) { return create_tables(db, jobs::candidate_tables_ddl()); }},
    {"tailored_resume_columns", [](Db& db) { return add_columns(db, tailored_resume_columns); }},
    {"resume_migrations", [](Db& db) { return apply_content_migrations(db, {43, 44}); }},
    {"queue_tables", [](Db& db) { return create_tables(db, jobs::queue_tables_ddl()); }},
    {"queue_migrations", [](Db& db) { return apply_content_migrations(db, {45, 46, 47, 48}); }},
    {"connector_columns", [](Db& db) { return add_columns(db, connector_columns); }},
    {"migration_49", [](Db& db) { return apply_content_migrations(db, {49}); }},
    {"batch_tables", [](Db& db) { return db.execute_batch(jobs::batch_tables_ddl()); }},
    {"reopened_batches", [](Db& db) { return jobs::reopen_batches_needing_information(db); }, Commit::with_the_list,
     Repeat::every_start},
    {"migration_50", [](Db& db) { return apply_content_migrations(db, {50}); }},
    {"cover_letters",
     [](Db& db) -> Result<> {
         TRY(db.execute_batch(jobs::cover_letter_tables_ddl()));
         return add_columns(db, cover_letter_columns);
     }},
    {"migration_51", [](Db& db) { return apply_content_migrations(db, {51}); }},
    // The agent tables come before the workflow-question schema, whose permission table
    // and view refer to them; the callable versions before the task-call tables; the
    // attempt table (above) before the task-call trigger on it.
    {"agent_question_tables", [](Db& db) { return agents::ensure_agent_question_tables(db); }},
    {"workflow_question_schema", [](Db& db) { return questions::ensure_workflow_question_schema(db); }},
    {"repeat_item_tables", [](Db& db) { return items::ensure_repeat_item_tables(db); }},
    {"task_callable_versions", [](Db& db) { return task_calls::ensure_task_callable_versions_table(db); }},
    {"task_library_bundle_pins", [](Db& db) { return library::create_task_library_bundle_pins_table(db); }},
    {"signed_bundle_members", [](Db& db) { return marketplace::ensure_signed_bundle_members_table(db); }},
    {"task_call_roots", [](Db& db) { return task_calls::ensure_task_call_roots_table(db); }},
    {"task_call_browser_startups", [](Db& db) { return runs::create_task_call_browser_startups_table(db); }},
    {"browser_navigation_attempts", [](Db& db) { return browser::ensure_browser_navigation_attempts_table(db); }},
    {"marketplace_run_authorities", [](Db& db) { return marketplace::ensure_marketplace_run_authorities_table(db); }},
    {"signed_plan_bindings", [](Db& db) { return marketplace::ensure_signed_plan_bindings(db); }},
    {"library_publisher_provenance", [](Db& db) { return marketplace::apply_library_publisher_provenance(db); }},
    {"signed_pack_tables", [](Db& db) { return marketplace::ensure_signed_pack_tables(db); }},
    {"marketplace_website_reviews", [](Db& db) { return marketplace::ensure_marketplace_website_review_tables(db); }},
    {"local_execution_sessions", [](Db& db) { return runs::ensure_local_execution_sessions_table(db); }},
    {"job_creator_scope", [](Db& db) { return apply_job_creator_scope(db); }},
    {"regional_buyer_listing_observations", [](Db& db) { return apply_regional_buyer_listing_observations(db); }},
    // The start-up schema steps that follow the numbered list: the AI tables (8 to 11),
    // then the step-execution tables (17, 18, 21 to 24, 28, 30, 31) that add columns to them.
    {"ai_schema", [](Db& db) { return ai::migrate_ai_schema(db); }},
    {"step_execution_schema", [](Db& db) { return step_config::migrate_step_execution_schema(db); }},
    // The marketing tables.
    {"marketing_grounding_tables",
     [](Db& db) -> Result<> {
         TRY(db.execute_batch(with_added_columns(marketing::tables::marketing_tables_ddl(),
                                                 marketing::tables::marketing_added_columns())));
         TRY(add_columns(db, marketing::tables::marketing_added_columns()));
         return db.execute_batch(marketing::tables::marketing_origin_indexes_ddl());
     }},
    // The marketing opener's migration rows and one-time data steps, the campaign
    // openers' tables and the runs' execution-location version: their openers run them
    // again at every open, but a new store that gets them here, inside its one commit, is
    // one that the openers at start-up find current and leave unwritten. The marketing
    // step begins transactions of its own, so it runs outside the list's.
    {"marketing_schema", [](Db& db) { return marketing::tables::ensure_marketing_schema(db); }, Commit::by_itself},
    {"campaign_tables", [](Db& db) { return campaigns::ensure_campaign_tables(db); }},
    // Version 15 of the execution-location columns (execution_location_columns above),
    // which the runs' opener otherwise records at its first open.
    {"cloud_readiness_schema", [](Db& db) { return runs::ensure_cloud_readiness_schema(db); }},
    // Not a versioned step: the kept counts that let the result history show its total
    // without counting every result.
    {"result_history_counts", [](Db& db) { return items::ensure_result_history_counts(db); }, Commit::by_itself},
    // Not a versioned step either: the full-text index that narrows the result history's
    // text search, filled from the results already stored.
    {"result_text_index", [](Db& db) { return items::ensure_result_text_index(db); }},
    // Not a versioned step: the column in which a live run records the process carrying it,
    // so that the repairs of interrupted work take only the runs whose carrier has ended.
    {"run_carrier_column", [](Db& db) { return add_columns(db, run_carrier_column); }},
    // Not a versioned step: the page each approval of a website action was asked on.
    {"approval_page_column", [](Db& db) { return add_columns(db, approval_page_column); }},
    // Not a versioned step: the durable record of each page action of a run, which the
    // repairs, retries and approvals read to tell what reached the website.
    {"page_action_records", [](Db& db) { return db.execute_batch(runs::page_action_records_ddl()); }},
    // Not a versioned step: the mark of the page actions whose page ended with its web process.
    {"page_end_column", [](Db& db) { return add_columns(db, page_end_column); }},
    // After every specified step: the indexes that the reads need and that no step above
    // creates. Idempotent, and records no version.
    {"read_indexes", [](Db& db) { return db.execute_batch(read_indexes_ddl()); }},
    {"scheduler_due_index", [](Db& db) { return db.execute(runs::scheduler_due_index_ddl()); }},
};

// SQLite's own page cache (2 MB) holds a few hundred pages. A part of the list that rewrites
// every result of a large store (the back-fill of an older one, which makes each row longer)
// changes far more pages than that before its commit, so SQLite keeps writing changed pages
// into the file early, and before each such spill it has to sync the journal: a thousand
// syncs, and as many pages read back, for a million results. For the list the connection
// gets a cache that holds tens of thousands of pages (SQLite takes the memory only as
// pages come in), and its own size back afterwards, on success or failure alike.
constexpr std::int64_t k_upgrade_cache_kib = 64 * 1024;

class UpgradeCache {
public:
    static Result<UpgradeCache> enlarge(store::Database& db) {
        const std::int64_t kept = TRY(store::query_integer(db, "PRAGMA cache_size"));
        // A negative size counts KiB, a positive one pages.
        const std::int64_t kept_kib =
            kept < 0 ? -kept : kept * TRY(store::query_integer(db, "PRAGMA page_size")) / 1024;
        if (kept_kib >= k_upgrade_cache_kib)
            return UpgradeCache(db, std::string());
        // The statement that gives the size back is written now, so that the destructor
        // allocates nothing.
        std::string restore = "PRAGMA cache_size = " + std::to_string(kept);
        TRY(db.execute("PRAGMA cache_size = -" + std::to_string(k_upgrade_cache_kib)));
        return UpgradeCache(db, std::move(restore));
    }
    UpgradeCache(UpgradeCache&& other) noexcept : m_db(other.m_db), m_restore(std::exchange(other.m_restore, {})) {}
    UpgradeCache(const UpgradeCache&) = delete;
    UpgradeCache& operator=(const UpgradeCache&) = delete;
    UpgradeCache& operator=(UpgradeCache&&) = delete;
    // Shrinking the cache lets go of the pages beyond its size at once. It runs as a failure
    // unwinds too (memory that ran out), so it goes straight to SQLite, whose own failure
    // to allocate is a code, never an exception; a size left large goes with the connection.
    ~UpgradeCache() {
        if (!m_restore.empty())
            (void)sqlite3_exec(m_db.handle(), m_restore.c_str(), nullptr, nullptr, nullptr);
    }

private:
    UpgradeCache(store::Database& db, std::string restore) : m_db(db), m_restore(std::move(restore)) {}
    store::Database& m_db;
    std::string m_restore;  // empty: the size was large enough already
};

}  // namespace

Result<> migrate_database(store::Database& db) { return migrate_database(db, nullptr); }

// The list runs in one immediate transaction, which the starter identity step (it commits
// by itself) divides in three. A step's work and the version it records therefore always
// reach the file together, and a file is never left half way through a part of the list:
// an interrupted or failed upgrade leaves it as it stood before that part, and the next
// run goes on from there. It also keeps a new store to three synced commits instead of
// one for every statement of the list.
Result<> migrate_database(store::Database& db, const UpgradeObserver& observer) {
    const UpgradeCache cache = TRY(UpgradeCache::enlarge(db));
    std::optional<store::Transaction> transaction;
    for (const UpgradeStep& step : k_steps) {
        if (step.commit == Commit::by_itself && transaction) {
            TRY(transaction->commit());
            transaction.reset();
        }
        if (step.commit == Commit::with_the_list && !transaction)
            transaction.emplace(TRY(store::Transaction::begin(db, store::TransactionKind::Immediate)));
        TRY(step.run(db));
        if (observer)
            observer(step.name);
    }
    if (transaction)
        TRY(transaction->commit());
    return stamp_as_current(db);
}

Result<> run_start_repairs(store::Database& db) {
    auto transaction = TRY(store::Transaction::begin(db, store::TransactionKind::Immediate));
    for (const UpgradeStep& step : k_steps)
        if (step.repeat == Repeat::every_start)
            TRY(step.run(db));
    return transaction.commit();
}

}  // namespace tovik::upgrade
