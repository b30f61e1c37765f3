/*
 * Brings the store's tables for step configurations, prompts, creative artifacts, media budgets
 * and content inputs up to date. A batch creates what does not exist, a column list extends tables
 * that are already there, and three numbered data changes then adjust stored rows. Each data
 * change records its number as its last act, and the entry point skips it once that number is
 * present. Schema steps without data work just get their number recorded. The order matters,
 * because the data changes use columns that the earlier steps add.
 */
#include "step_config/step_execution_schema.h"

#include <span>
#include <string_view>

#include "ai/schema.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/schema_steps.h"
#include "store/sqlite/statement.h"

namespace tovik::step_config {

namespace {

// IF NOT EXISTS leaves an existing table as it is, so a column added here does not reach older
// databases unless it is also listed in `k_step_execution_columns`. The batch runs before that
// list, so an index created here may use just columns that older tables already have. Where
// foreign keys are enforced, deleting a worker removes its configurations, jobs, node budgets and
// content inputs, while its artifacts stay with a null `worker_id`. Run snapshots have no foreign
// key and outlive both.
constexpr std::string_view k_step_execution_ddl = R"sql(
CREATE TABLE IF NOT EXISTS step_execution_configurations (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL,
    plan_step_id TEXT NOT NULL,
    step_type TEXT NOT NULL,
    skill_id TEXT,
    capability_id TEXT NOT NULL,
    provider_id TEXT,
    model_id TEXT,
    credential_reference TEXT,
    prompt_id TEXT,
    prompt_version INTEGER,
    prompt_customization_mode TEXT NOT NULL DEFAULT 'tovik_default',
    parameters_json TEXT NOT NULL DEFAULT '{}',
    budget_policy_json TEXT NOT NULL DEFAULT '{}',
    retry_policy_json TEXT NOT NULL DEFAULT '{}',
    fallback_chain_json TEXT NOT NULL DEFAULT '[]',
    approval_policy TEXT,
    execution_location TEXT NOT NULL DEFAULT 'local_supported',
    output_contract_version INTEGER NOT NULL DEFAULT 1,
    validation_status TEXT NOT NULL DEFAULT 'valid',
    validation_json TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE(worker_id, plan_step_id),
    FOREIGN KEY(worker_id) REFERENCES workers(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS step_execution_configuration_versions (
    id TEXT PRIMARY KEY,
    configuration_id TEXT NOT NULL,
    version_number INTEGER NOT NULL,
    snapshot_json TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    UNIQUE(configuration_id, version_number),
    FOREIGN KEY(configuration_id) REFERENCES step_execution_configurations(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS ai_execution_defaults (
    id TEXT PRIMARY KEY,
    scope_type TEXT NOT NULL,
    scope_id TEXT NOT NULL DEFAULT '',
    capability_id TEXT NOT NULL,
    provider_id TEXT,
    model_id TEXT,
    credential_reference TEXT,
    prompt_id TEXT,
    prompt_version INTEGER,
    parameters_json TEXT,
    budget_policy_json TEXT,
    fallback_chain_json TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE(scope_type, scope_id, capability_id)
);
CREATE TABLE IF NOT EXISTS ai_saved_prompts (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    scope_type TEXT NOT NULL,
    scope_id TEXT NOT NULL DEFAULT '',
    skill_id TEXT NOT NULL,
    capability_id TEXT NOT NULL,
    base_prompt_id TEXT NOT NULL,
    base_prompt_version INTEGER NOT NULL,
    current_version_id TEXT,
    deprecated INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS ai_saved_prompt_versions (
    id TEXT PRIMARY KEY,
    prompt_id TEXT NOT NULL,
    version_number INTEGER NOT NULL,
    prompt_body TEXT NOT NULL,
    required_variables_json TEXT NOT NULL DEFAULT '[]',
    optional_variables_json TEXT NOT NULL DEFAULT '[]',
    provider_requirements_json TEXT NOT NULL DEFAULT '{}',
    model_requirements_json TEXT NOT NULL DEFAULT '{}',
    output_schema_compatible INTEGER NOT NULL DEFAULT 1,
    test_status TEXT NOT NULL DEFAULT 'untested',
    last_test_result_json TEXT,
    policy_conflicts_json TEXT NOT NULL DEFAULT '[]',
    created_at INTEGER NOT NULL,
    UNIQUE(prompt_id, version_number),
    FOREIGN KEY(prompt_id) REFERENCES ai_saved_prompts(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS creative_artifacts (
    id TEXT PRIMARY KEY,
    worker_id TEXT,
    plan_step_id TEXT,
    media_type TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'unavailable',
    current_version_id TEXT,
    approved_version_id TEXT,
    intended_destination TEXT,
    execution_location TEXT NOT NULL DEFAULT 'local_supported',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    FOREIGN KEY(worker_id) REFERENCES workers(id) ON DELETE SET NULL
);
CREATE TABLE IF NOT EXISTS creative_artifact_versions (
    id TEXT PRIMARY KEY,
    artifact_id TEXT NOT NULL,
    version_number INTEGER NOT NULL,
    provider_id TEXT,
    model_id TEXT,
    credential_reference TEXT,
    prompt_id TEXT,
    prompt_version INTEGER,
    inputs_json TEXT NOT NULL DEFAULT '{}',
    source_refs_json TEXT NOT NULL DEFAULT '[]',
    output_file_reference TEXT,
    preview_reference TEXT,
    dimensions_json TEXT,
    duration_ms INTEGER,
    format TEXT,
    variation INTEGER,
    generation_parameters_json TEXT NOT NULL DEFAULT '{}',
    validation_json TEXT NOT NULL DEFAULT '{}',
    usage_json TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL,
    UNIQUE(artifact_id, version_number),
    FOREIGN KEY(artifact_id) REFERENCES creative_artifacts(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS creative_generation_jobs (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL,
    plan_step_id TEXT NOT NULL,
    step_type TEXT NOT NULL,
    provider_id TEXT NOT NULL,
    model_id TEXT NOT NULL,
    credential_reference TEXT NOT NULL,
    provider_operation_id TEXT NOT NULL,
    media_type TEXT NOT NULL,
    status TEXT NOT NULL,
    title TEXT,
    prompt TEXT NOT NULL,
    reference_artifact_id TEXT,
    aspect_ratio TEXT,
    resolution TEXT,
    duration_seconds INTEGER,
    estimated_cost_usd REAL NOT NULL,
    cost_ceiling_usd REAL NOT NULL,
    cost_reservation_id TEXT,
    artifact_id TEXT,
    error_message TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    completed_at INTEGER,
    FOREIGN KEY(worker_id) REFERENCES workers(id) ON DELETE CASCADE,
    FOREIGN KEY(reference_artifact_id) REFERENCES creative_artifacts(id) ON DELETE SET NULL,
    FOREIGN KEY(artifact_id) REFERENCES creative_artifacts(id) ON DELETE SET NULL
);
CREATE INDEX IF NOT EXISTS idx_creative_generation_jobs_worker
    ON creative_generation_jobs(worker_id, status, created_at DESC);
CREATE TABLE IF NOT EXISTS media_cost_reservations (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL DEFAULT '',
    plan_step_id TEXT NOT NULL DEFAULT '',
    provider_id TEXT NOT NULL,
    credential_reference TEXT NOT NULL,
    media_type TEXT NOT NULL,
    model_id TEXT NOT NULL,
    request_fingerprint TEXT NOT NULL,
    estimated_cost_usd REAL NOT NULL,
    daily_limit_usd REAL NOT NULL,
    seven_day_limit_usd REAL NOT NULL DEFAULT 0,
    monthly_limit_usd REAL NOT NULL,
    status TEXT NOT NULL DEFAULT 'reserved',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_media_cost_reservations_account_time
    ON media_cost_reservations(provider_id, credential_reference, created_at DESC);
CREATE TABLE IF NOT EXISTS media_node_budget_policies (
    worker_id TEXT NOT NULL,
    plan_step_id TEXT NOT NULL,
    max_request_cost_usd REAL,
    max_daily_cost_usd REAL NOT NULL,
    max_7_day_cost_usd REAL NOT NULL DEFAULT 0,
    max_30_day_cost_usd REAL NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY(worker_id, plan_step_id),
    FOREIGN KEY(worker_id) REFERENCES workers(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS media_account_budget_policies (
    credential_reference TEXT PRIMARY KEY,
    max_daily_cost_usd REAL NOT NULL,
    max_7_day_cost_usd REAL NOT NULL DEFAULT 0,
    max_30_day_cost_usd REAL NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS step_content_inputs (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL,
    plan_step_id TEXT NOT NULL,
    step_type TEXT NOT NULL,
    input_mode TEXT NOT NULL DEFAULT 'generated',
    current_artifact_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE(worker_id, plan_step_id),
    FOREIGN KEY(worker_id) REFERENCES workers(id) ON DELETE CASCADE,
    FOREIGN KEY(current_artifact_id) REFERENCES creative_artifacts(id) ON DELETE SET NULL
);
CREATE TABLE IF NOT EXISTS step_content_input_versions (
    id TEXT PRIMARY KEY,
    input_id TEXT NOT NULL,
    version_number INTEGER NOT NULL,
    input_mode TEXT NOT NULL,
    artifact_id TEXT,
    created_at INTEGER NOT NULL,
    UNIQUE(input_id, version_number),
    FOREIGN KEY(input_id) REFERENCES step_content_inputs(id) ON DELETE CASCADE,
    FOREIGN KEY(artifact_id) REFERENCES creative_artifacts(id) ON DELETE SET NULL
);
CREATE TABLE IF NOT EXISTS worker_run_step_execution_snapshots (
    run_id TEXT NOT NULL,
    worker_id TEXT NOT NULL,
    plan_step_id TEXT NOT NULL,
    skill_id TEXT NOT NULL,
    resolved_configuration_json TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY(run_id, plan_step_id)
);
CREATE INDEX IF NOT EXISTS idx_step_execution_worker ON step_execution_configurations(worker_id, plan_step_id);
CREATE INDEX IF NOT EXISTS idx_saved_prompts_skill ON ai_saved_prompts(skill_id, scope_type, scope_id);
)sql";

// New databases need this list too: `access_route` and the artifact's `title`, `input_mode` and
// `provenance_type`, for example, are not in the batch above. SQLite refuses to add a NOT NULL
// column without a non-null default, so each such entry carries one, even where the batch declares
// none, as with `request_fingerprint` and `daily_limit_usd`. Existing rows take that default.
// `ai_requests` is extended here but not created by the batch.
constexpr store::ColumnAddition k_step_execution_columns[] = {
    {"step_execution_configurations", "access_route", "TEXT"},
    {"ai_execution_defaults", "access_route", "TEXT"},
    {"ai_requests", "plan_step_id", "TEXT"},
    {"ai_requests", "credential_reference", "TEXT"},
    {"ai_requests", "provider_attempt_count", "INTEGER NOT NULL DEFAULT 0"},
    {"ai_requests", "blocked_policy_layer", "TEXT"},
    {"ai_requests", "credential_display_name", "TEXT"},
    {"ai_requests", "selection_sources_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"ai_requests", "effective_prompt_layers_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"ai_requests", "generation_parameters_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"ai_requests", "budget_source_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"ai_requests", "fallback_configuration_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"ai_requests", "output_schema_version", "INTEGER NOT NULL DEFAULT 1"},
    {"ai_requests", "policy_conflicts_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"ai_requests", "custom_prompt_validation_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"creative_artifacts", "title", "TEXT"},
    {"creative_artifacts", "input_mode", "TEXT NOT NULL DEFAULT 'generated'"},
    {"creative_artifacts", "provenance_type", "TEXT NOT NULL DEFAULT 'generated'"},
    {"creative_artifacts", "original_filename", "TEXT"},
    {"creative_artifacts", "mime_type", "TEXT"},
    {"creative_artifact_versions", "content_text", "TEXT"},
    {"creative_artifact_versions", "byte_size", "INTEGER"},
    {"creative_artifact_versions", "content_hash", "TEXT"},
    {"creative_artifact_versions", "original_filename", "TEXT"},
    {"creative_artifact_versions", "mime_type", "TEXT"},
    {"creative_artifact_versions", "provenance_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"media_cost_reservations", "request_fingerprint", "TEXT NOT NULL DEFAULT ''"},
    {"creative_generation_jobs", "cost_reservation_id", "TEXT"},
    {"creative_generation_jobs", "initial_selection_json", "TEXT"},
    {"creative_generation_jobs", "selection_preserved", "INTEGER NOT NULL DEFAULT 0"},
    {"media_cost_reservations", "daily_limit_usd", "REAL NOT NULL DEFAULT 0"},
    {"media_cost_reservations", "monthly_limit_usd", "REAL NOT NULL DEFAULT 0"},
    {"media_cost_reservations", "seven_day_limit_usd", "REAL NOT NULL DEFAULT 0"},
    {"media_node_budget_policies", "max_7_day_cost_usd", "REAL NOT NULL DEFAULT 0"},
    {"media_account_budget_policies", "max_7_day_cost_usd", "REAL NOT NULL DEFAULT 0"},
    {"media_cost_reservations", "worker_id", "TEXT NOT NULL DEFAULT ''"},
    {"media_cost_reservations", "plan_step_id", "TEXT NOT NULL DEFAULT ''"},
};

// Runs a statement whose one parameter, ?1, is the current time in milliseconds. Each call reads
// the clock again, so the updates of one migration may carry slightly different times.
Result<> run_with_time(store::Database& connection, std::string_view sql) {
    store::Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(store::now_ms()));
    return statement.run();
}

Result<bool> has_column(store::Database& connection, std::string_view table, std::string_view column) {
    store::Statement columns = TRY(connection.prepare(std::string("PRAGMA table_info(").append(table).append(")")));
    // Column 1 of table_info is the column's name. A table that does not exist yields no rows, so
    // the answer is then false and not an error.
    while (TRY(columns.step()))
        if (TRY(columns.row().text(1)) == column)
            return true;
    return false;
}

// Models retired by the provider move to their successor in saved configurations,
// defaults and connections.
Result<> apply_node_routing_defaults(store::Database& connection) {
    // Matches the whole model id, so rows with another model keep both their model and their
    // `updated_at`. Running it again finds nothing left to change.
    TRY(run_with_time(connection,
                      "UPDATE step_execution_configurations SET model_id='gpt-5.6-terra',updated_at=?1 "
                      "WHERE model_id='gpt-5.4'"));
    TRY(run_with_time(connection,
                      "UPDATE ai_execution_defaults SET model_id='gpt-5.6-terra',updated_at=?1 WHERE model_id='gpt-5.4'"));
    // The UPDATE names both columns, and SQLite rejects a statement with an unknown column when it
    // is prepared, so both are looked up first. On a store without them this part is skipped and
    // the migration still counts as done.
    if (TRY(has_column(connection, "ai_provider_configurations", "general_model")) &&
        TRY(has_column(connection, "ai_provider_configurations", "capability_defaults_json")))
        TRY(run_with_time(connection,
                          "UPDATE ai_provider_configurations SET general_model='gpt-5.6-terra',"
                          "capability_defaults_json=replace(capability_defaults_json,'gpt-5.4','gpt-5.6-terra'),"
                          "updated_at=?1 WHERE general_model='gpt-5.4' OR capability_defaults_json LIKE '%gpt-5.4%'"));
    // Recorded last: if an update above fails, the number stays absent and the next run tries
    // again. The updates can be repeated without harm.
    return store::record_migration(connection, 22, "gpt_56_node_routing_defaults");
}

// A seven-day media ceiling derived from the daily and thirty-day ceilings already saved.
Result<> apply_seven_day_media_budgets(store::Database& connection) {
    // Zero counts as no ceiling, so it must not enter the average. Daily 10 and thirty-day 100
    // give (10+100)/2 = 55; daily 10 alone gives 10*7 = 70; thirty-day 100 alone gives 100; two
    // zeros stay 0. The result overwrites whatever the column held, which is why this may run just
    // once. Table names cannot be bound as parameters, so they are appended from this fixed list.
    for (std::string_view table : {"media_node_budget_policies", "media_account_budget_policies"})
        TRY(connection.execute(std::string("UPDATE ")
                                   .append(table)
                                   .append(" SET max_7_day_cost_usd=CASE WHEN max_daily_cost_usd=0 AND "
                                           "max_30_day_cost_usd=0 THEN 0 WHEN max_daily_cost_usd=0 THEN "
                                           "max_30_day_cost_usd WHEN max_30_day_cost_usd=0 THEN "
                                           "max_daily_cost_usd*7 ELSE (max_daily_cost_usd+max_30_day_cost_usd)/2 END")));
    // Reached when both tables have been updated. A failure on the second leaves the number
    // unrecorded, and a rerun computes the same values from the same two ceilings.
    return store::record_migration(connection, 30, "explicit_unlimited_and_seven_day_media_budgets");
}

// Generated JPEG files whose stored type was written as a number get their type back.
Result<> repair_generated_image_mime_metadata(store::Database& connection) {
    // The cast lets the comparison match whether the value was stored as a number or as text. A
    // row without an output file is compared as an empty string and so is not touched; a name such
    // as "A.JPG" matches because it is lowered first. The file ending is the evidence that the
    // type really is JPEG.
    TRY(connection.execute(
        "UPDATE creative_artifact_versions SET mime_type='image/jpeg',format='image/jpeg' "
        "WHERE CAST(mime_type AS TEXT)='20971520' AND lower(COALESCE(output_file_reference,'')) LIKE '%.jpg'"));
    // Must follow the update above: it looks for current versions that already say "image/jpeg",
    // and before that repair the damaged ones would not be found. An artifact whose current
    // version is not such a file keeps its value, even if an older version was repaired.
    TRY(connection.execute(
        "UPDATE creative_artifacts SET mime_type='image/jpeg' WHERE CAST(mime_type AS TEXT)='20971520' "
        "AND current_version_id IN (SELECT id FROM creative_artifact_versions WHERE mime_type='image/jpeg' "
        "AND lower(COALESCE(output_file_reference,'')) LIKE '%.jpg')"));
    return store::record_migration(connection, 31, "repair_generated_image_mime_metadata");
}

// Records numbers for steps whose whole effect lies in the tables and columns already created, so
// there is no data to change. It must therefore be called after those have succeeded, or a number
// would claim a schema that is not there. Numbers already recorded are left alone, and the first
// failure ends the loop.
Result<> record_markers(store::Database& connection,
                        std::initializer_list<std::pair<int, std::string_view>> markers) {
    for (const auto& [version, name] : markers)
        TRY(store::record_migration_if_missing(connection, version, name));
    return {};
}

}  // namespace

// Can be run on a new store, an older one or one that is up to date: tables and columns are added
// where absent, and data changes are guarded by their numbers. It begins no transaction itself, so
// unless the caller wraps it, a failure leaves the finished steps in place and a later run
// continues from there.
Result<> migrate_step_execution_schema(store::Database& connection) {
    TRY(ai::ensure_ai_cost_reservations_table(connection));
    TRY(connection.execute_batch(k_step_execution_ddl));
    // Has to come before the data changes: on an older store, `max_7_day_cost_usd` and the
    // artifacts' `mime_type` may not exist until now, and the updates for 30 and 31 would fail
    // without them.
    TRY(store::add_columns_if_missing(connection, k_step_execution_columns));
    TRY(record_markers(connection, {{17, "per_step_provider_prompt_control"},
                                    {18, "frozen_step_execution_snapshots"},
                                    {21, "versioned_step_content_inputs"}}));
    // The guard limits this to one run, so a configuration saved later is not rewritten at each
    // start.
    if (!TRY(store::migration_applied(connection, 22)))
        TRY(apply_node_routing_defaults(connection));
    TRY(record_markers(connection, {{23, "separate_ai_access_routes"},
                                    {24, "versioned_image_generation"},
                                    {28, "asynchronous_video_generation"}}));
    // Without the guard, a seven-day ceiling chosen after the migration would be replaced by the
    // derived one. A ceiling set to 20 with daily 10 and thirty-day 100 would go back to 55.
    if (!TRY(store::migration_applied(connection, 30)))
        TRY(apply_seven_day_media_budgets(connection));
    // Independent of 22 and 30: each number is tested on its own, so a store that has 31 but not
    // 30 still gets 30 applied.
    if (!TRY(store::migration_applied(connection, 31)))
        TRY(repair_generated_image_mime_metadata(connection));
    return {};
}

}  // namespace tovik::step_config
