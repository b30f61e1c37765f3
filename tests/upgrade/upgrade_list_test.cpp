/*
 * Runs the whole upgrade list on empty, older, altered and half-upgraded SQLite files and checks
 * that they all end in the same schema with their rows intact. The expected lists of tables,
 * indexes, views, triggers and versions describe that end state, and small helpers read the same
 * facts back from sqlite_master and the migrations table. The fixture tests work on one open
 * database, often running the list, changing something by hand and running it again. The
 * interrupted tests fork a child that upgrades the file, kill it with SIGKILL, and let the parent
 * reopen the file, inspect what was committed and finish the upgrade.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "items/listings/listing_title.h"
#include "store/sqlite/connection.h"
#include "store/row_readers/row_readers.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "upgrade/upgrade_list.h"

namespace tovik::upgrade {
namespace {

using store::Database;
using store::OpenMode;

// Tables in the order the upgrade list creates them on an empty file.
const std::vector<std::string> expected_tables = {
    "browser_profiles", "workers", "worker_steps", "worker_runs", "worker_step_runs",
    "worker_results", "activity_events", "app_settings", "worker_recipes",
    "worker_information_requests", "responsibility_memories", "responsibility_memory_versions",
    "browser_runtime_state", "tovik_schema_migrations", "responsibility_plan_versions",
    "responsibility_template_definitions", "task_marketplace_packages",
    "task_marketplace_signed_receipts", "task_marketplace_report_requests",
    "task_marketplace_review_requests", "task_marketplace_submissions",
    "task_marketplace_submission_revisions", "task_library_save_receipts",
    "task_library_installations", "task_library_trial_origins", "task_library_adoption_receipts",
    "task_library_plan_updates", "task_library_version_trials", "task_marketplace_packs",
    "task_marketplace_pack_items", "task_library_pack_installations", "plan_change_events",
    "plan_execution_decisions", "buyer_search_checks", "buyer_price_changes",
    "worker_schedule_retries", "plan_action_snapshots", "plan_rollback_action_overrides",
    "worker_step_target_repairs", "worker_step_attempts", "candidate_profiles",
    "worker_candidate_profiles", "candidate_profile_facts", "candidate_career_entries",
    "tailored_resumes", "tailored_resume_versions", "job_application_queue",
    "job_application_attempts", "job_application_batches", "job_application_batch_items",
    "tailored_cover_letters", "tailored_cover_letter_versions", "agent_question_grants",
    "agent_question_links", "agent_question_deliveries", "workflow_question_attempts",
    "workflow_agent_permissions", "repeat_item_runs", "repeat_item_iterations",
    "repeat_item_children", "task_callable_versions", "task_library_bundle_pins",
    "marketplace_signed_bundle_members", "task_call_roots", "task_call_invocations", "task_call_action_charges",
    "task_call_browser_startups", "task_call_launch_generations", "browser_navigation_attempts",
    "marketplace_run_authorities", "marketplace_signed_plan_bindings", "marketplace_legacy_worker_holds",
    "marketplace_signed_pack_receipts", "marketplace_signed_pack_tasks",
    "marketplace_website_reviews", "marketplace_website_review_current",
    "local_execution_sessions", "ai_cost_reservations", "ai_provider_configurations",
    "ai_pending_key_deletions", "ai_requests", "ai_usage_records", "ai_replay_records",
    "ai_request_debug_snapshots", "ai_model_preferences", "ai_cancellations", "message_drafts",
    "message_draft_versions", "message_send_attempts", "step_execution_configurations",
    "step_execution_configuration_versions", "ai_execution_defaults", "ai_saved_prompts",
    "ai_saved_prompt_versions", "creative_artifacts", "creative_artifact_versions",
    "creative_generation_jobs", "media_cost_reservations", "media_node_budget_policies",
    "media_account_budget_policies", "step_content_inputs", "step_content_input_versions",
    "worker_run_step_execution_snapshots", "marketing_handoffs", "marketing_handoff_requests",
    "marketing_profiles", "marketing_sources", "marketing_source_versions", "marketing_artifacts",
    "marketing_artifact_versions", "marketing_drafts", "marketing_draft_versions", "marketing_social_connections",
    "marketing_publication_jobs", "marketing_workflow_executions", "marketing_execution_items",
    "marketing_campaigns", "marketing_campaign_occurrences", "marketing_campaign_occurrence_creatives",
    "marketing_confirmed_facts", "marketing_grounding_audit", "campaign_programs", "campaign_program_versions",
    "campaign_occurrences", "campaign_manual_requests", "campaign_occurrence_task_runs",
    "campaign_slot_schedule_state", "result_history_counts", "worker_result_text",
    "worker_result_text_data", "worker_result_text_idx", "worker_result_text_docsize", "worker_result_text_config",
    "page_action_records",
};

// Held as a set because the order in which indexes are made is not checked, unlike that of the
// tables. An index added to or removed from the list must be changed here as well: new, upgraded
// and resumed files are all compared with this one set. The indexes SQLite makes itself for keys
// are filtered out before the comparison.
const std::set<std::string> expected_indexes = {
    "idx_browser_profiles_site", "idx_workers_status_updated", "idx_workers_next_run", "idx_page_action_records_run",
    "idx_marketing_sources_worker", "idx_marketing_confirmed_facts_worker", "marketing_handoffs_due",
    "marketing_handoffs_draft_time", "marketing_handoff_requests_source", "idx_marketing_artifacts_worker",
    "idx_marketing_social_connections_provider", "idx_marketing_publication_jobs_due",
    "idx_marketing_workflow_executions_worker", "idx_marketing_execution_items_version",
    "idx_marketing_campaigns_worker", "idx_marketing_campaign_occurrences_campaign",
    "idx_campaign_occurrence_creatives_version", "idx_marketing_draft_versions_origin",
    "idx_marketing_artifact_versions_origin", "idx_marketing_drafts_worker", "idx_worker_runs_workflow_execution",
    "idx_marketing_publication_jobs_worker", "idx_creative_artifacts_worker",
    "idx_worker_steps_position", "idx_worker_runs_worker_started", "idx_worker_step_runs_run",
    "idx_result_history_creation", "idx_history_run_rows", "idx_worker_results_created",
    "idx_worker_results_worker_created", "idx_worker_results_source_history",
    "idx_activity_events_created", "idx_information_requests_worker_status",
    "idx_responsibility_memories_scope", "idx_responsibility_memories_global_scope",
    "idx_responsibility_memory_versions_memory", "idx_responsibility_plan_version_number",
    "idx_responsibility_plan_active", "idx_responsibility_plan_status",
    "idx_task_marketplace_packages_category", "task_marketplace_report_requests_history",
    "task_marketplace_review_requests_history", "task_marketplace_submissions_history",
    "task_marketplace_submission_revision_head", "idx_task_marketplace_pack_items_package",
    "idx_plan_change_events_worker", "idx_plan_execution_decisions_run",
    "idx_buyer_price_history", "idx_result_buyer_identity", "idx_result_feed_time",
    "idx_result_worker_feed_time", "idx_worker_schedule_activity", "idx_history_group",
    "idx_worker_isolated_tests", "idx_target_repairs_step", "idx_worker_runs_waiting_resume",
    "idx_worker_step_attempts_run", "idx_workers_browser_profile", "idx_worker_candidate_profile",
    "idx_candidate_profile_facts", "idx_candidate_career_entries", "idx_tailored_resumes_result",
    "idx_tailored_resume_versions_resume", "idx_job_application_queue_run",
    "idx_job_application_queue_browse", "idx_job_application_queue_status",
    "idx_job_application_attempts_run", "idx_job_application_batch_item_queue",
    "idx_job_application_batch_items_order", "idx_tailored_cover_letters_result",
    "idx_tailored_cover_letter_versions_letter", "idx_agent_links_worker",
    "idx_repeat_item_runs_run", "idx_task_call_root", "signed_plan_worker_release", "marketplace_install_activity",
    "idx_ai_cost_execution", "idx_ai_cost_request", "idx_ai_cost_account", "idx_ai_provider_unique_enabled",
    "idx_ai_requests_task_created", "idx_ai_requests_skill_version", "idx_ai_model_preference_scope",
    "idx_message_drafts_worker_updated", "idx_message_drafts_result_active", "idx_message_draft_version_number",
    "idx_message_send_once", "idx_creative_generation_jobs_worker", "idx_media_cost_reservations_account_time",
    "idx_step_execution_worker", "idx_saved_prompts_skill",
    // The campaign programs' tables.
    "idx_campaign_program_status", "idx_campaign_occurrence_due", "idx_campaign_occurrence_identity",
    "idx_campaign_slot_due", "idx_campaign_program_schedule_behind", "idx_campaign_task_run_unlinked",
    // The last step's indexes for the reads of the task list, the task page and Home.
    "idx_workers_list_order", "idx_worker_runs_live", "idx_worker_runs_plan_live", "idx_worker_step_runs_step", "idx_activity_events_worker",
    "idx_worker_runs_newest", "idx_workers_recovery", "idx_worker_runs_campaign_occurrence",
    // The scheduler's due-worker query.
    "idx_workers_scheduler_due",
    "idx_ai_requests_created", "idx_ai_requests_run", "idx_ai_usage_records_request", "idx_ai_replay_records_source",
    "idx_ai_cost_run",
    "idx_worker_results_raw_title_pending", "idx_signed_bundle_members_child",
    // The results that the result history's text index may misread.
    "idx_worker_results_text_checked",
    // The open task calls and those of a run, which the repairs of interrupted work read at
    // every tick, and every call a run made, which its published state asks about.
    "idx_task_call_invocations_open", "idx_task_call_invocations_open_parent", "idx_task_call_invocations_parent",
    // A live run's step runs under way, queued, and by their plan step, which each of its
    // steps reads.
    "idx_worker_step_runs_in_progress", "idx_worker_step_runs_queued", "idx_worker_step_runs_plan_step",
};

// Besides comparing these names, the test of an empty file runs a query on each view. SQLite does
// not check a view's tables when the view is created, so a name alone would not show that it
// works.
const std::set<std::string> expected_views = {
    "agent_matching_questions", "authorized_workflow_answers",
    "marketplace_effective_installations", "execution_runtime_bindings", "marketplace_publisher_workers",
};

// Only names are compared with this set, so a trigger whose body has changed still passes. The
// rewritten attempt trigger has a test of its own below that compares the stored SQL.
const std::set<std::string> expected_triggers = {
    "marketplace_report_request_immutable", "marketplace_review_request_immutable",
    "task_marketplace_submission_immutable", "task_marketplace_submission_revision_immutable",
    "clear_changed_worker_schedule_retry", "trg_worker_step_attempt_terminal",
    "trg_worker_step_attempt_retry", "retire_agent_question", "retire_finished_run_questions",
    "retire_linked_question_grants", "retire_reassigned_question",
    "forget_workflow_agent_permission", "close_workflow_questions_on_run_end",
    "task_callable_versions_no_update", "task_callable_versions_no_delete",
    "signed_bundle_member_immutable", "signed_bundle_member_retained", "signed_bundle_receipt_retained",
    "task_call_invocations_live_delete", "task_call_attempt_requires_charge",
    "task_call_invocations_immutable", "marketplace_run_authority_immutable",
    "marketplace_run_authority_retained", "marketplace_signed_installation_immutable",
    "marketplace_signed_installation_retained", "marketplace_signed_receipt_immutable",
    "marketplace_signed_receipt_retained", "signed_plan_binding_immutable",
    "signed_plan_binding_retained", "signed_plan_inherit", "marketplace_website_review_immutable",
    "marketplace_website_review_retained", "local_execution_owner_insert",
    "local_execution_owner_immutable", "browser_execution_excludes_local_insert",
    "browser_execution_excludes_local_update", "result_history_counts_insert",
    "result_history_counts_delete", "result_history_counts_update", "worker_result_text_insert",
    "worker_result_text_delete", "worker_result_text_update",
};

// The versions the list records on an empty file.
const std::vector<std::int64_t> expected_versions = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                                     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                                                     31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
                                                     46, 47, 48, 49, 50, 51, 52, 53, 54, 55};

// Takes the database as an argument because several tests read two files side by side. Each row
// becomes one string, so queries join their columns with ||, and a column that may be null needs
// coalesce, or the null would swallow the whole row's text.
std::vector<std::string> texts(Database& db, const std::string& sql) {
    store::Statement statement = MUST(db.prepare(sql));
    return MUST(store::list_rows(statement, store::read_text_row));
}

// Leaves out names beginning with sqlite_, which SQLite reserves for its own objects, such as the
// automatic indexes behind PRIMARY KEY and UNIQUE. Returning a set drops the order, so callers
// that care about creation order query sqlite_master themselves.
std::set<std::string> names_of(Database& db, const char* type) {
    auto names = texts(db, std::string("SELECT name FROM sqlite_master WHERE type='") + type +
                               "' AND name NOT LIKE 'sqlite_%'");
    return {names.begin(), names.end()};
}

// Sorted by version number and not by when each was recorded; version 52 can be committed before
// version 4, as the interrupted tests show. The migrations table must exist, since preparing the
// query fails without it.
std::vector<std::int64_t> recorded_versions(Database& db) {
    store::Statement statement =
        MUST(db.prepare("SELECT version FROM tovik_schema_migrations ORDER BY version"));
    return MUST(store::list_rows(statement, [](const store::Row& row) { return row.integer(0); }));
}

// Every schema object with its stored SQL, and every migration row.
std::vector<std::string> snapshot(Database& db) {
    // Automatic indexes have no stored SQL. Without coalesce their null would turn the whole line
    // into null and hide the object's name from the comparison.
    auto objects = texts(db, "SELECT type || ' ' || name || ' ' || coalesce(sql,'') FROM "
                             "sqlite_master ORDER BY type, name");
    // The time of recording is part of the line, so a later run that deleted and rewrote a version
    // row would show up even if its number and name stayed the same.
    auto versions = texts(db, "SELECT version || ' ' || name || ' ' || applied_at FROM "
                              "tovik_schema_migrations ORDER BY version");
    objects.insert(objects.end(), versions.begin(), versions.end());
    return objects;
}

// table -> its column names, as a set (physical order differs between fresh and upgraded
// files by design).
std::map<std::string, std::set<std::string>> columns_by_table(Database& db) {
    // Holds column names only. Types, defaults and constraints are not compared, because an older
    // file keeps the definitions it already had.
    std::map<std::string, std::set<std::string>> columns;
    for (const std::string& table :
         texts(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")) {
        for (const std::string& column : texts(db, "SELECT name FROM pragma_table_info('" + table + "')"))
            columns[table].insert(column);
    }
    return columns;
}

// The database starts without a schema, so each test decides what the list finds: nothing, an
// older layout, or a finished store that it then changes by hand.
class UpgradeListTest : public ::testing::Test {
protected:
    // The folder comes first so that it exists when the path and the database are made from it,
    // and so that it is removed only after the connection has been closed.
    testing::TempFolder folder;
    std::filesystem::path path = folder / "tovik.sqlite";
    Database db = testing::create_database(path);
};

// This is the reference for a new store: the later tests bring other files to the same expected
// lists. It compares tables as an ordered list and everything else without regard to order.
TEST_F(UpgradeListTest, EmptyFileGetsEverySchemaObjectInTheListsOrder) {
    MUST(migrate_database(db));
    // Rows of sqlite_master get rising rowids as objects are created, so on a new file this order
    // is the order of creation. It matters beyond tidiness, since the outcome of cascades that
    // meet blocking references depends on it; a table moved within the list fails here.
    EXPECT_EQ(texts(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                        "'sqlite_%' ORDER BY rowid"),
              expected_tables);
    EXPECT_EQ(names_of(db, "index"), expected_indexes);
    EXPECT_EQ(names_of(db, "view"), expected_views);
    EXPECT_EQ(names_of(db, "trigger"), expected_triggers);
    EXPECT_EQ(recorded_versions(db), expected_versions);
    // Checks the recorded names for three versions taken from different parts of the list, since
    // the comparison above covers the numbers alone.
    EXPECT_EQ(texts(db, "SELECT name FROM tovik_schema_migrations WHERE version IN (1, 7, 39) "
                        "ORDER BY version"),
              (std::vector<std::string>{"initial_worker_foundation",
                                        "progressive_responsibility_configuration",
                                        "versioned_commercial_pack_foundation"}));
    // Every view compiles against the tables it reads.
    for (const std::string& view : expected_views)
        EXPECT_TRUE(db.execute("SELECT * FROM " + view + " LIMIT 0")) << view;
    // Autocommit is on only when no transaction is open, so this catches a list that returns
    // without committing or rolling back its last part.
    EXPECT_TRUE(db.is_autocommit());
}

// The first round upgrades an empty file and the later ones run on a current store, so restoring
// the cache size is checked for both kinds of successful run before the failing one.
TEST_F(UpgradeListTest, TheConnectionKeepsItsOwnPageCacheSizeAfterTheList) {
    // The list runs with a larger cache; a pooled connection must not keep it afterwards,
    // whether its own was SQLite's default, larger than the list's or given in pages, and
    // whether the list succeeds or fails.
    for (const char* size : {"-2000", "-200000", "100"}) {
        SCOPED_TRACE(size);
        // SQLite reads a negative size as KiB and a positive one as a number of pages. So -2000 is
        // about 2 MB and 100 is a hundred pages, and the value must come back with its sign, not
        // converted from one unit to the other.
        MUST(db.execute(std::string("PRAGMA cache_size = ") + size));
        MUST(migrate_database(db));
        EXPECT_EQ(texts(db, "SELECT cache_size || '' FROM pragma_cache_size"), std::vector<std::string>{size});
    }
    MUST(db.execute("PRAGMA cache_size = -2000"));
    // A transaction that is already open makes the list fail. The ROLLBACK afterwards has to
    // succeed, which shows that the failed call left the caller's transaction open and did not end
    // it.
    MUST(db.execute_batch("BEGIN"));
    EXPECT_FALSE(migrate_database(db));
    MUST(db.execute("ROLLBACK"));
    EXPECT_EQ(texts(db, "SELECT cache_size || '' FROM pragma_cache_size"), std::vector<std::string>{"-2000"});
}

// Compares the file before and after a repeated run in three ways: stored SQL with version rows,
// column names, and the contents of two tables.
TEST_F(UpgradeListTest, SecondRunChangesNothing) {
    MUST(migrate_database(db));
    // The rows go in between the two runs so that the second finds data it could damage. Their
    // updated_at values are small fixed numbers, and a run that touched a row and stamped it with
    // the clock would be noticed.
    MUST(db.execute_batch(
        "INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','n','p',1,1);"
        "INSERT INTO app_settings VALUES ('k','1',5);"));
    auto before = snapshot(db);
    auto columns_before = columns_by_table(db);
    MUST(migrate_database(db));
    EXPECT_EQ(snapshot(db), before);
    EXPECT_EQ(columns_by_table(db), columns_before);
    // The text is the id w, the name n and the time 1 joined together; the settings row below
    // reads k15 in the same way, from key k, value 1 and time 5.
    EXPECT_EQ(texts(db, "SELECT id || name || updated_at FROM workers"), std::vector<std::string>{"wn1"});
    EXPECT_EQ(texts(db, "SELECT key || value_json || updated_at FROM app_settings"),
              std::vector<std::string>{"k15"});
}

// The skip is remembered by file within this process, not by connection and not by looking at what
// the schema contains.
TEST_F(UpgradeListTest, RunsOncePerProcessPerFile) {
    MUST(migrate_database_once(db, path));
    // The missing table is a marker. If the next call ran the list again the table would come
    // back, so its absence afterwards proves that the call did nothing.
    MUST(db.execute("DROP TABLE app_settings"));
    // A second connection reaches the same file through a path with an extra dot in it. The two
    // spellings must count as one file, or the list would run a second time.
    Database again = MUST(store::open_database_at(folder.path() / "." / "tovik.sqlite", OpenMode::ReadWrite));
    MUST(migrate_database_once(again, folder.path() / "." / "tovik.sqlite"));
    EXPECT_FALSE(names_of(db, "table").contains("app_settings"));

    // Another file is a file of its own.
    auto other_path = folder / "other.sqlite";
    // Remembering the first file must not make the second count as done, so here the table the
    // first file has lost must be present.
    Database other = MUST(store::open_database_at(other_path, OpenMode::ReadWriteCreate));
    MUST(migrate_database_once(other, other_path));
    EXPECT_TRUE(names_of(other, "table").contains("app_settings"));
}

// Covers the three duties of a failing run: pass on SQLite's message unchanged, leave no
// transaction open, and not count as this process's one run for the file.
TEST_F(UpgradeListTest, FailureEndsTheRunWithTheStoresTextAndIsRetried) {
    // A view squatting on a table name the list must create.
    MUST(db.execute("CREATE VIEW repeat_item_runs AS SELECT 1 AS x"));
    // The wording is SQLite's answer to an index on a view. So the list gets past the step for the
    // table, whose name is already taken, and stops where it adds the table's index.
    EXPECT_EQ(migrate_database_once(db, path).error(), "views may not be indexed");
    EXPECT_TRUE(db.is_autocommit());
    MUST(db.execute("DROP VIEW repeat_item_runs"));
    // Same connection and same path as the failed call. If the failure had been remembered as
    // done, this call would return at once without the missing objects, so the full set of
    // triggers shows that the list really ran to its end.
    MUST(migrate_database_once(db, path));
    EXPECT_EQ(names_of(db, "trigger"), expected_triggers);
}

// A file written by an older build: the first tables without any later column, a few
// indexes, three recorded versions, and rows in every table.
constexpr const char* older_layout = R"sql(
CREATE TABLE browser_profiles (id TEXT PRIMARY KEY, name TEXT NOT NULL, site_name TEXT NOT NULL,
    start_url TEXT NOT NULL, data_store_identifier TEXT NOT NULL UNIQUE,
    status TEXT NOT NULL DEFAULT 'ready', last_used_at INTEGER, created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL);
CREATE TABLE workers (id TEXT PRIMARY KEY, name TEXT NOT NULL, purpose TEXT NOT NULL,
    description TEXT, status TEXT NOT NULL DEFAULT 'draft',
    schedule_type TEXT NOT NULL DEFAULT 'manual', schedule_config TEXT NOT NULL DEFAULT '{}',
    next_run_at INTEGER, last_run_at INTEGER, created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL);
CREATE TABLE worker_steps (id TEXT PRIMARY KEY, worker_id TEXT NOT NULL, position INTEGER NOT NULL,
    step_type TEXT NOT NULL, label TEXT NOT NULL, config_json TEXT NOT NULL DEFAULT '{}',
    is_enabled INTEGER NOT NULL DEFAULT 1, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
    FOREIGN KEY (worker_id) REFERENCES workers(id) ON DELETE CASCADE);
CREATE UNIQUE INDEX idx_worker_steps_position ON worker_steps(worker_id, position);
CREATE TABLE worker_runs (id TEXT PRIMARY KEY, worker_id TEXT NOT NULL, status TEXT NOT NULL,
    started_at INTEGER NOT NULL, completed_at INTEGER, trigger_type TEXT NOT NULL,
    execution_mode TEXT NOT NULL DEFAULT 'validation', error_summary TEXT, failed_step_label TEXT,
    created_at INTEGER NOT NULL, scheduled_for INTEGER DEFAULT 0,
    FOREIGN KEY (worker_id) REFERENCES workers(id) ON DELETE CASCADE);
CREATE TABLE worker_step_runs (id TEXT PRIMARY KEY, worker_run_id TEXT NOT NULL,
    worker_step_id TEXT NOT NULL, position INTEGER NOT NULL, status TEXT NOT NULL,
    started_at INTEGER NOT NULL, completed_at INTEGER, output_json TEXT, error_message TEXT,
    FOREIGN KEY (worker_run_id) REFERENCES worker_runs(id) ON DELETE CASCADE);
CREATE TABLE worker_results (id TEXT PRIMARY KEY, worker_id TEXT NOT NULL, worker_run_id TEXT NOT NULL,
    source_url TEXT, title TEXT NOT NULL, content TEXT, metadata_json TEXT NOT NULL DEFAULT '{}',
    fingerprint TEXT, is_new INTEGER NOT NULL DEFAULT 1, is_saved INTEGER NOT NULL DEFAULT 0,
    is_dismissed INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE TABLE activity_events (id TEXT PRIMARY KEY, worker_id TEXT, worker_run_id TEXT,
    event_type TEXT NOT NULL, message TEXT NOT NULL, metadata_json TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL);
CREATE TABLE app_settings (key TEXT PRIMARY KEY, value_json TEXT NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE worker_recipes (worker_id TEXT PRIMARY KEY, recipe_version INTEGER NOT NULL,
    recipe_json TEXT NOT NULL, availability_state TEXT NOT NULL, created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL);
CREATE TABLE worker_information_requests (id TEXT PRIMARY KEY, worker_id TEXT NOT NULL,
    worker_run_id TEXT, stage_id TEXT, question TEXT NOT NULL, context_json TEXT NOT NULL DEFAULT '{}',
    status TEXT NOT NULL DEFAULT 'open', answer_json TEXT, remember_answer INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL, resolved_at INTEGER);
CREATE TABLE responsibility_memories (id TEXT PRIMARY KEY, worker_id TEXT, question_key TEXT NOT NULL,
    answer_json TEXT NOT NULL, source_request_id TEXT, created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL);
CREATE TABLE browser_runtime_state (profile_id TEXT PRIMARY KEY, worker_id TEXT, run_id TEXT,
    current_url TEXT, control_state TEXT NOT NULL DEFAULT 'idle', updated_at INTEGER NOT NULL);
CREATE TABLE tovik_schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL,
    applied_at INTEGER NOT NULL);
INSERT INTO tovik_schema_migrations VALUES (1,'initial_worker_foundation',100),
    (2,'schedules_and_browser_profiles',200),(3,'focused_browser_runtime',300);
INSERT INTO browser_profiles VALUES ('profile_1','Personal','Example','https://example.com/','key1',
    'ready',NULL,10,10);
INSERT INTO workers VALUES ('worker_1','Finder','Finds things',NULL,'active','daily',
    '{"time":"09:00"}',5000,4000,10,20), ('worker_2','Other','Other things','d','draft','manual','{}',
    NULL,NULL,11,21);
INSERT INTO worker_steps VALUES ('step_1','worker_1',0,'open_page','Open','{"url":"https://example.com"}',1,10,10),
    ('step_2','worker_1',1,'save_result','Save','{}',0,10,10);
INSERT INTO worker_runs(id,worker_id,status,started_at,completed_at,trigger_type,execution_mode,created_at)
    VALUES ('run_1','worker_1','completed',30,40,'manual','live',30);
INSERT INTO worker_step_runs VALUES ('step_run_1','run_1','step_1',0,'completed',31,32,'{}',NULL);
INSERT INTO worker_results VALUES ('result_1','worker_1','run_1','https://example.com/a','SPONSORED | A listing',
    NULL,'{}','fp',1,0,0,35);
INSERT INTO activity_events VALUES ('event_1','worker_1','run_1','worker_completed','Done.','{}',41);
INSERT INTO app_settings VALUES ('introduction_completed','true',50);
INSERT INTO worker_recipes VALUES ('worker_1',1,'{}','available',10,10);
INSERT INTO worker_information_requests VALUES ('info_1','worker_1','run_1',NULL,'Which city?','{}',
    'open',NULL,0,33,NULL);
INSERT INTO responsibility_memories VALUES ('memory_1',NULL,'city','"Oslo"','info_1',34,34);
INSERT INTO browser_runtime_state VALUES ('profile_1','worker_1','run_1','https://example.com/','idle',42);
)sql";

// The older file lacks many later columns, differs in some definitions and has a row or more in
// each of its tables. The test checks that rows survive, that new columns read sensibly for them,
// that old version records are kept, and that the result matches a new store and stays stable.
TEST_F(UpgradeListTest, OlderFileIsBroughtForwardWithoutLosingARow) {
    MUST(db.execute_batch(older_layout));
    // The tables that the older layout fills, apart from the migrations table: the upgrade adds
    // rows there, so its count is meant to change.
    const char* counted[] = {"browser_profiles", "workers", "worker_steps", "worker_runs",
                             "worker_step_runs", "worker_results", "activity_events", "app_settings",
                             "worker_recipes", "worker_information_requests",
                             "responsibility_memories", "browser_runtime_state"};
    // Each entry pairs a table with its count, such as "workers 2", so a mismatch names the table
    // that lost or gained a row.
    std::vector<std::string> counts_before;
    for (const char* table : counted)
        counts_before.push_back(table + (" " + texts(db, std::string("SELECT count(*) || '' FROM ") + table)[0]));

    MUST(migrate_database(db));

    std::vector<std::string> counts_after;
    for (const char* table : counted)
        counts_after.push_back(table + (" " + texts(db, std::string("SELECT count(*) || '' FROM ") + table)[0]));
    // Counts alone would miss a row replaced by another. The queries that follow read the contents
    // of the upgraded rows.
    EXPECT_EQ(counts_after, counts_before);

    // The old rows read the added columns' defaults, or null where there is none.
    EXPECT_EQ(texts(db, "SELECT requested_execution_location || resolved_execution_location || "
                        "execution_host_type || execution_target_validation_json || handoff_state || "
                        "cancellation_state || capability_resolution_json || connection_resolution_json "
                        "|| schedule_resume_preserved || runtime_kind || coalesce(plan_version_id, "
                        "resume_at, 'null') FROM worker_runs"),
              std::vector<std::string>{"local_requiredlocal_requireddesktop_app{}not_requestednot_"
                                       "cancelled{}{}0legacynull"});
    // Joining the columns tests each default and the absence of nulls together, since one null
    // would make the text null. It splits into 1, short_text, ["use_this_time"], [], {}, 0 and 0,
    // in the order of the query.
    EXPECT_EQ(texts(db, "SELECT blocks_worker || expected_answer_type || allowed_answer_scopes_json || "
                        "suggested_choices_json || provenance_json || can_continue_without_answer || "
                        "dismissed FROM worker_information_requests"),
              std::vector<std::string>{"1short_text[\"use_this_time\"][]{}00"});
    // The last column has no default, so it must be null and coalesce prints it as such. The rest
    // reads answer, remember_for_future_tasks, {}, 0 and 1.
    EXPECT_EQ(texts(db, "SELECT semantic_fact_type || approval_scope || provenance_json || "
                        "may_use_automatically || ask_before_sensitive_use || "
                        "coalesce(superseded_at, 'null') FROM responsibility_memories"),
              std::vector<std::string>{"answerremember_for_future_tasks{}01null"});
    // The old row said available in its availability_state. The new column is separate and takes
    // its own default, without copying the older word.
    EXPECT_EQ(texts(db, "SELECT configuration_state FROM worker_recipes"), std::vector<std::string>{"ready"});
    // A result saved before raw titles were kept keeps its old title as the raw one.
    EXPECT_EQ(texts(db, "SELECT raw_title || '/' || title FROM worker_results"),
              std::vector<std::string>{"SPONSORED | A listing/A listing"});
    // An old worker was not made from a template and has no profile chosen, so these references
    // stay empty rather than being filled with a guess. There is one text for each of the two
    // workers.
    EXPECT_EQ(texts(db, "SELECT coalesce(template_id, 'null') || coalesce(template_version, 'null') || "
                        "coalesce(browser_profile_id, 'null') FROM workers ORDER BY id"),
              (std::vector<std::string>{"nullnullnull", "nullnullnull"}));
    // A step run from before attempts were counted reads 0, not 1, so a count of 0 can belong to a
    // step that did run.
    EXPECT_EQ(texts(db, "SELECT attempt_count || approval_state FROM worker_step_runs"),
              std::vector<std::string>{"0not_required"});
    // A column the file already had keeps its own definition.
    EXPECT_EQ(texts(db, "SELECT dflt_value FROM pragma_table_info('worker_runs') WHERE name='scheduled_for'"),
              std::vector<std::string>{"0"});

    // The recorded versions keep their first record; the rest are added.
    EXPECT_EQ(recorded_versions(db), expected_versions);
    EXPECT_EQ(texts(db, "SELECT applied_at || '' FROM tovik_schema_migrations WHERE version <= 3 ORDER BY version"),
              (std::vector<std::string>{"100", "200", "300"}));

    // The upgraded file has exactly the schema of a new one.
    testing::TempFolder fresh_folder;
    // A new store in a folder of its own, upgraded by the same list, serves as the model for the
    // comparison.
    Database fresh = MUST(store::open_database_at(fresh_folder / "fresh.sqlite", OpenMode::ReadWriteCreate));
    MUST(migrate_database(fresh));
    // Only column names can agree here. The older worker_runs table already had scheduled_for with
    // a default of 0 and keeps it, so comparing full definitions or column order would fail for a
    // correct upgrade.
    EXPECT_EQ(columns_by_table(db), columns_by_table(fresh));
    EXPECT_EQ(names_of(db, "index"), expected_indexes);
    EXPECT_EQ(names_of(db, "trigger"), expected_triggers);
    EXPECT_EQ(names_of(db, "view"), expected_views);

    // And it upgrades to a fixed point.
    auto upgraded = snapshot(db);
    // Changes that the list makes only on older files must not be made again on the result. Any
    // rewritten object or newly stamped version row would differ from the snapshot.
    MUST(migrate_database(db));
    EXPECT_EQ(snapshot(db), upgraded);
}

// The list also repairs data each time it runs, not just when it creates the tables. This test
// needs one run to have the tables and another to repair the rows put in between.
TEST_F(UpgradeListTest, CompletedBatchWithAnItemNeedingInformationIsReopened) {
    MUST(migrate_database(db));
    // The batch contradicts itself: it is completed at time 9 and points at q1, which was
    // submitted, while its second item q2 still waits for information.
    MUST(db.execute_batch(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','n','p',1,1);
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) VALUES ('r','w','completed',1,'manual',1);
INSERT INTO worker_results(id,worker_id,worker_run_id,title,created_at) VALUES ('res1','w','r','t',1),('res2','w','r','t',1);
INSERT INTO job_application_queue(id,worker_id,worker_run_id,result_id,canonical_job_url,position,job_title,created_at,updated_at)
    VALUES ('q1','w','r','res1','u1',0,'j',1,1),('q2','w','r','res2','u2',1,'j',1,1);
INSERT INTO job_application_batches(id,worker_id,originating_run_id,status,current_queue_item_id,created_at,updated_at,completed_at)
    VALUES ('b1','w','r','completed','q1',1,1,9);
INSERT INTO job_application_batch_items(id,batch_id,queue_item_id,position,status,created_at,updated_at)
    VALUES ('i1','b1','q1',0,'submitted',1,1),('i2','b1','q2',1,'needs_information',1,1);
)sql"));
    MUST(migrate_database(db));
    // The expected text is the status paused followed by two nulls. The completion time has to go
    // because the batch is no longer finished, and the pointer is cleared because it named the
    // item that was already submitted.
    EXPECT_EQ(texts(db, "SELECT status || coalesce(completed_at,'null') || coalesce(current_queue_item_id,'null') "
                        "FROM job_application_batches"),
              std::vector<std::string>{"pausednullnull"});
}

// Stored advice is shown text that lives in the row, so changing the wording in the program would
// leave old rows behind. The first run makes the table, the insert plays the part of an older
// store, and the second run must replace the sentence.
TEST_F(UpgradeListTest, OlderRetryAdviceIsRewritten) {
    MUST(migrate_database(db));
    // The advice is one SQL string split over two C++ literals, which the compiler joins with no
    // break. Editing the split can easily drop the space after "now" and change the stored text.
    MUST(db.execute_batch(
        "INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','n','p',1,1);"
        "INSERT INTO worker_schedule_retries VALUES ('w',1,5,'Open the task and choose Do this now "
        "to see what needs attention.');"));
    MUST(migrate_database(db));
    EXPECT_EQ(texts(db, "SELECT advice FROM worker_schedule_retries"),
              std::vector<std::string>{"Review the task setup, then retry its scheduled start."});
}

// A store on which an earlier build made the index of the step runs under way with three
// statuses in its condition gets the index of the same rows whose condition names two in
// its list, and loses the earlier one; a live run's reads then go through the new one.
TEST_F(UpgradeListTest, TheEarlierIndexOfStepRunsUnderWayIsReplaced) {
    // The list runs first so that the store already has the new index; the earlier one is then
    // added beside it. The second run must remove the old index even though there is nothing left
    // for it to create.
    MUST(migrate_database(db));
    MUST(db.execute_batch("CREATE INDEX idx_worker_step_runs_under_way ON worker_step_runs(worker_run_id, position, id) "
                          "WHERE status NOT IN ('completed','skipped','queued');"));
    MUST(migrate_database(db));
    // Several other indexes share this name prefix, so the query also looks into the SQL for NOT
    // IN. Exactly one match means that the earlier index is gone and the current one has kept its
    // condition.
    EXPECT_EQ(texts(db, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_worker_step_runs_%' "
                        "AND sql LIKE '%NOT IN%'"),
              std::vector<std::string>{"idx_worker_step_runs_in_progress"});
    // INDEXED BY makes SQLite refuse the statement when it cannot use the named index. Success
    // therefore proves that this WHERE clause implies the index's condition. The separate test for
    // queued is needed: without it the query could want rows that the index does not hold.
    EXPECT_TRUE(db.execute("SELECT id FROM worker_step_runs INDEXED BY idx_worker_step_runs_in_progress WHERE "
                           "worker_run_id='r' AND status NOT IN ('completed','skipped') AND status!='queued'"));
}

// A store whose attempt trigger an earlier build wrote, with a list of three statuses, gets
// the trigger a new store has, and it still ends an attempt exactly when its step run moves
// from running or waiting to an end.
TEST_F(UpgradeListTest, AnEarlierAttemptTriggerIsRewrittenAndEndsAttemptsAsBefore) {
    // A second store that never had the earlier trigger gives the SQL to expect, so the test needs
    // no copy of the trigger's current text.
    testing::TempFolder fresh_folder;
    Database fresh = testing::create_database(fresh_folder / "tovik.sqlite");
    MUST(migrate_database(fresh));
    const std::string trigger_sql = "SELECT sql FROM sqlite_master WHERE name='trg_worker_step_attempt_terminal'";

    MUST(migrate_database(db));
    // The earlier trigger has the same name as the current one. A list that only created triggers
    // when they are missing would leave it in place, so the comparison after the next run shows
    // that the body was replaced.
    MUST(db.execute_batch(R"sql(
DROP TRIGGER trg_worker_step_attempt_terminal;
CREATE TRIGGER trg_worker_step_attempt_terminal AFTER UPDATE OF status ON worker_step_runs
WHEN OLD.status IN ('running','waiting') AND NEW.status IN ('completed','failed','skipped')
BEGIN
    UPDATE worker_step_attempts
       SET status = NEW.status,
           completed_at = COALESCE(NEW.completed_at, CAST(strftime('%s','now') AS INTEGER)*1000),
           error_message = NEW.error_message
     WHERE worker_step_run_id = NEW.id AND attempt_number = NEW.attempt_count;
END;)sql"));
    MUST(migrate_database(db));
    EXPECT_EQ(texts(db, trigger_sql), texts(fresh, trigger_sql));

    // One move of a step run from a status to another, and what its attempt should read
    // afterwards: status, completion time and error message, separated by spaces.
    struct Case {
        const char* from;
        const char* to;
        const char* attempt;
    };
    // The first three moves leave running or waiting for an end, so the attempt takes the new
    // status, the time 7 and the message. Moving from running to waiting is not an end, and a step
    // run that was queued or already failed was not under way, so those attempts stay running with
    // no time and an empty message after the last space.
    const Case cases[] = {
        {"running", "completed", "completed 7 ended"}, {"running", "skipped", "skipped 7 ended"},
        {"waiting", "failed", "failed 7 ended"},       {"running", "waiting", "running - "},
        {"queued", "completed", "running - "},         {"failed", "completed", "running - "},
    };
    MUST(db.execute_batch("INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','n','p',1,1);"
                          "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) "
                          "VALUES ('r','w','running',1,'manual',1);"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        // Each round starts from one new step run with one running attempt, so no case sees what
        // an earlier one did. The attempt number equals attempt_count, as the trigger requires.
        // The time and message are set on every move, so a trigger that fired too often would copy
        // them and be caught.
        MUST(db.execute_batch(
            "DELETE FROM worker_step_attempts; DELETE FROM worker_step_runs;"
            "INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,attempt_count) "
            "VALUES ('sr','r','s',0,'" + std::string(c.from) + "',1,1);"
            "INSERT INTO worker_step_attempts(id,worker_step_run_id,worker_run_id,attempt_number,status,started_at,"
            "created_at) VALUES ('a','sr','r',1,'running',1,1);"
            "UPDATE worker_step_runs SET status='" + c.to + "',completed_at=7,error_message='ended' WHERE id='sr';"));
        // The dash stands for no completion time and the empty text for no message. This keeps the
        // row from becoming null and makes an untouched attempt read "running - ".
        EXPECT_EQ(texts(db, "SELECT status || ' ' || COALESCE(completed_at,'-') || ' ' || COALESCE(error_message,'') "
                            "FROM worker_step_attempts"),
                  std::vector<std::string>{c.attempt});
    }
}

// Runs the upgrade of the file in a child process that is killed with SIGKILL as soon as
// `step` has done its work: what a crash or a killed program leaves on the disk.
void upgrade_killed_after(const std::filesystem::path& file, std::string_view step) {
    // The kill needs a process of its own, since it must end the upgrade without ending the test.
    // The function returns void because the fatal assertions of the test library can only be used
    // in such functions.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The child opens its own connection after the fork, because an SQLite connection must not
        // be carried from one process into another. The callback receives each step's name when
        // its work is done, which may be before that work is committed.
        if (auto db = store::open_database_at(file, OpenMode::ReadWriteCreate))
            (void)migrate_database(*db, [&](std::string_view done) {
                // SIGKILL cannot be caught, so no destructor runs and nothing is rolled back or
                // closed. Whatever journal SQLite had written stays on the disk for the next
                // opening to deal with.
                if (done == step)
                    ::kill(::getpid(), SIGKILL);
            });
        ::_exit(0);
    }
    // Waiting until the child is gone also ensures that its file locks are released before the
    // caller opens the file.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that never meets the step exits normally with 0. Without this check a misspelt or
    // renamed step would let the test go on with a fully upgraded file and prove nothing about
    // interruption.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the upgrade never reached " << step;
}

// The list commits in a few large parts, so a kill takes the file back to the end of the last
// committed part and not to the step just finished. The cases pick steps on either side of those
// commits, and every file must then reach the full schema in one more run.
TEST(InterruptedUpgradeTest, AKilledUpgradeLeavesTheFileAtARecordedStepAndTheNextRunFinishesIt) {
    struct Case {
        const char* killed_after;
        std::vector<std::int64_t> versions;  // recorded when the process died
        std::set<std::string> present;       // schema objects already on the file
        std::set<std::string> absent;        // objects of steps that ran but never committed
    };
    // The second and third cases expect the same recorded version although the third got much
    // further, since everything after the starter identity step was lost with it. In the first
    // case nothing was committed, so not even the migrations table is there.
    const Case cases[] = {
        {"initial_schema", {}, {}, {"workers", "worker_runs"}},
        // The starter identity step commits the first part of the list, then its own version.
        {"stable_task_starter_identity", {52}, {"workers", "worker_step_attempts"}, {"candidate_profiles"}},
        // Versions 1 to 51, the job tables and the indexes ran in the part that never committed.
        {"migration_51", {52}, {"workers", "idx_worker_runs_waiting_resume"},
         {"idx_workers_browser_profile", "candidate_profiles", "job_application_queue"}},
        // The result history counts commit the list before them, with every version; only
        // the read indexes after them never committed.
        {"read_indexes", expected_versions, {"workers", "local_execution_sessions", "result_history_counts"},
         {"idx_worker_runs_live"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.killed_after);
        // A new folder for each case makes the child start from a file that does not exist, with
        // no journal left by the case before.
        testing::TempFolder folder;
        const std::filesystem::path file = folder / "tovik.sqlite";
        upgrade_killed_after(file, c.killed_after);

        // The first read through this connection makes SQLite roll back a journal left by the
        // killed child, so the checks below see only committed work.
        Database db = MUST(store::open_database_at(file, OpenMode::ReadWrite));
        EXPECT_EQ(texts(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        auto objects = texts(db, "SELECT name FROM sqlite_master");
        const std::set<std::string> on_file(objects.begin(), objects.end());
        // With no migrations table the versions cannot be read at all. That is right only for a
        // case that expects none, which the other branch checks.
        if (on_file.contains("tovik_schema_migrations"))
            EXPECT_EQ(recorded_versions(db), c.versions);
        else
            EXPECT_TRUE(c.versions.empty());
        for (const std::string& name : c.present)
            EXPECT_TRUE(on_file.contains(name)) << name;
        for (const std::string& name : c.absent)
            EXPECT_FALSE(on_file.contains(name)) << name;

        // The same call as for a new file, with no separate way to resume. It has to cope with
        // objects that exist already and with version 52 being recorded before the lower numbers.
        MUST(migrate_database(db));
        EXPECT_EQ(recorded_versions(db), expected_versions);
        EXPECT_EQ(names_of(db, "index"), expected_indexes);
        EXPECT_EQ(names_of(db, "trigger"), expected_triggers);
        EXPECT_EQ(names_of(db, "view"), expected_views);
        auto tables = names_of(db, "table");
        // Compared as a set, unlike the test of an empty file: what matters after a resumed
        // upgrade is that no table is missing and none is left over.
        EXPECT_EQ(tables, std::set<std::string>(expected_tables.begin(), expected_tables.end()));
    }
}

// Repeats the kill on a file that holds user data, where losing the uncommitted part must not take
// older rows with it.
TEST(InterruptedUpgradeTest, AnOlderFileKeepsItsRowsThroughAKilledUpgrade) {
    testing::TempFolder folder;
    const std::filesystem::path file = folder / "tovik.sqlite";
    // The database object is a temporary that ends with this statement, so no test variable holds
    // the file open when the child is forked.
    MUST(testing::create_database(file).execute_batch(older_layout));
    upgrade_killed_after(file, "migration_4");

    Database db = MUST(store::open_database_at(file, OpenMode::ReadWrite));
    // Versions 1 to 3 came with the older file and 52 was committed by the starter identity step.
    // Step 4 had done its work when the kill came, but its record was not yet committed, so 4 is
    // absent.
    EXPECT_EQ(recorded_versions(db), (std::vector<std::int64_t>{1, 2, 3, 52}));
    EXPECT_EQ(texts(db, "SELECT id FROM workers ORDER BY id"), (std::vector<std::string>{"worker_1", "worker_2"}));
    MUST(migrate_database(db));
    EXPECT_EQ(recorded_versions(db), expected_versions);
    // The title had to be kept as the raw one even though the upgrade was cut short and done in
    // two runs. A back-fill that cleaned the title first would have nothing original left to
    // store.
    EXPECT_EQ(texts(db, "SELECT raw_title FROM worker_results"), std::vector<std::string>{"SPONSORED | A listing"});
}

TEST(InterruptedUpgradeTest, AnUpgradeKilledAtAnyMomentLeavesEveryResultWholeAndTheNextRunFinishesIt) {
    // An older file with enough results that its upgrade (the back-fill of their titles,
    // the counts and the text index) lasts a while; one title in three is cleaned.
    testing::TempFolder folder;
    // Kept untouched as the master copy. Each round works on a copy of it, so all of the kills
    // start from the same older file.
    const std::filesystem::path older = folder / "older.sqlite";
    constexpr int k_results = 20'000;
    // Used both to fill the file and to work out the expected rows, so both sides agree by
    // construction. Index 3 gives "SPONSORED: Road bike 3 alloy frame" and index 4 gives "Road
    // bike 4 alloy frame".
    auto original_title = [](int index) {
        const std::string title = "Road bike " + std::to_string(index) + " alloy frame";
        return index % 3 == 0 ? "SPONSORED: " + title : title;
    };
    {
        // The inner block closes this connection before the file is copied, so the copy is made
        // from a finished database.
        Database db = testing::create_database(older);
        MUST(db.execute_batch(older_layout));
        // The layout's own result goes first, so that row number and index agree later. The open
        // BEGIN puts all the inserts into one transaction; otherwise each of the 20,000 would be
        // committed to disk separately.
        MUST(db.execute_batch("DELETE FROM worker_results; BEGIN"));
        auto insert = MUST(db.prepare("INSERT INTO worker_results (id, worker_id, worker_run_id, title, content, "
                                      "created_at) VALUES (?1, 'worker_1', 'run_1', ?2, 'pickup only', ?3)"));
        for (int index = 0; index < k_results; ++index) {
            // SQLite refuses new values for a statement that has been run and not reset. On the
            // first round the reset has nothing to undo.
            insert.reset();
            MUST(insert.bind_all("result_" + std::to_string(index), original_title(index), index));
            MUST(insert.run());
        }
        MUST(db.execute_batch("COMMIT"));
    }
    // How long a whole upgrade of a copy takes here, to spread the kills over it.
    const std::filesystem::path file = folder / "tovik.sqlite";
    std::filesystem::copy_file(older, file);
    const auto started = std::chrono::steady_clock::now();
    {
        Database db = MUST(store::open_database_at(file, OpenMode::ReadWrite));
        MUST(migrate_database(db));
    }
    // Only an estimate, taken from one full run on this machine. Later runs may be faster or
    // slower, so the checks below accept any point at which a kill may land.
    const auto whole = std::chrono::steady_clock::now() - started;

    // Eleven rounds, from a kill right after the fork to one after about the full measured time.
    // At the ends the child may not have opened the file yet, or may have finished.
    for (int tenth = 0; tenth <= 10; ++tenth) {
        SCOPED_TRACE("killed after " + std::to_string(tenth) + " tenths of an upgrade");
        // Connections that this process keeps for reuse could still have the file open. They have
        // to go before its content is replaced beneath them.
        store::close_idle_connections();
        // A journal left by the previous round's kill belongs to the old content. If it stayed,
        // SQLite would play it back into the new copy and spoil it. Removing a file that is not
        // there is not an error.
        std::filesystem::remove(file.string() + "-journal");
        std::filesystem::copy_file(older, file, std::filesystem::copy_options::overwrite_existing);
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            if (auto db = store::open_database_at(file, OpenMode::ReadWrite))
                (void)migrate_database(*db);
            ::_exit(0);
        }
        // Multiplying before dividing keeps the precision of whole-number durations. With a
        // measured 500 ms and tenth 3, the kill comes after 150 ms.
        std::this_thread::sleep_for(whole * tenth / 10);
        ::kill(child, SIGKILL);
        // How the child ended is not checked, unlike in the helper above, because it may have
        // finished and exited before the signal. Sending the signal is still valid then: its
        // process id is not given to another process until this wait collects it.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        // Every result is either as the older file had it or back-filled whole: its stored
        // title kept as the raw one and the cleaned one in its place.
        Database db = MUST(store::open_database_at(file, OpenMode::ReadWrite));
        EXPECT_EQ(texts(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        // With older_allowed each row may be in its old or its new form, as a kill can come before
        // or after the back-fill was committed. Without it only the new form passes.
        auto expect_results = [&](bool older_allowed) {
            // A file killed early does not have this column yet, and a query that names a missing
            // column does not compile. The query below then uses a plain dash, the same text that
            // a null raw title gives.
            const bool has_raw_title =
                !texts(db, "SELECT name FROM pragma_table_info('worker_results') WHERE name='raw_title'").empty();
            // Insertion order is rowid order here, so element N of the result belongs to index N
            // and can be compared without a lookup. Sorting by id would put result_10 before
            // result_2.
            const auto rows = texts(db, std::string("SELECT id || '|' || title || '|' || ") +
                                            (has_raw_title ? "coalesce(raw_title, '-')" : "'-'") +
                                            " FROM worker_results ORDER BY rowid");
            // A lost or doubled row has to stop the check here, since the loop below indexes the
            // list by position.
            ASSERT_EQ(rows.size(), static_cast<size_t>(k_results));
            for (int index = 0; index < k_results; ++index) {
                const std::string title = original_title(index);
                // For index 4 the old form is "result_4|Road bike 4 alloy frame|-" and the new
                // form ends with the title again in place of the dash.
                const std::string as_older = "result_" + std::to_string(index) + "|" + title + "|-";
                const std::string back_filled =
                    "result_" + std::to_string(index) + "|" + items::clean_listing_title(title) + "|" + title;
                if (rows[index] != back_filled && (!older_allowed || rows[index] != as_older)) {
                    // Reports the first bad row and stops, as one fault could otherwise print up
                    // to 20,000 messages.
                    ADD_FAILURE() << rows[index];
                    return;
                }
            }
        };
        // Runs before the upgrade is finished, so that it judges what the kill left on the disk
        // and not what the next run has put right.
        expect_results(true);

        MUST(migrate_database(db));
        EXPECT_EQ(recorded_versions(db), expected_versions);
        // The second run must have back-filled the rows that the killed one did not reach, without
        // cleaning again or replacing a raw title already stored.
        expect_results(false);
        // The older file's only results belong to worker_1, so the total must be exactly 20,000. A
        // count started by the killed run and added to by the next would come out higher.
        EXPECT_EQ(texts(db, "SELECT total || '' FROM result_history_counts WHERE worker_id='worker_1'"),
                  std::vector<std::string>{std::to_string(k_results)});
        // FTS5's own check that the index holds exactly the trigrams of the stored rows.
        MUST(db.execute("INSERT INTO worker_result_text(worker_result_text, rank) VALUES('integrity-check', 1)"));
    }
}

}  // namespace
}  // namespace tovik::upgrade
