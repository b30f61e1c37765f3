/*
 * Brings a database to the AI tables and columns used here, whether it is new or already holds
 * some of them. Tables are created first, then columns are added from lists, then stored provider
 * rows are repaired, and last the migration names are recorded. No step asks which version the
 * database has: each checks for what is missing or matches the rows it must change, so the whole
 * sequence can run again. The order matters, because later steps use tables and columns that
 * earlier ones add.
 */
#include "ai/schema.h"

#include "ai/provider_addresses.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/schema_steps.h"
#include "store/sqlite/statement.h"

namespace tovik::ai {

namespace {

// IF NOT EXISTS leaves an existing table as it is, so a change to a column or CHECK in this text
// reaches new databases only; existing ones need a column addition or a rebuild. SQLite enforces
// the CHECKs, so a negative amount or a third status makes the write fail. The execution and
// request ids are plain text without foreign keys, so deleting a request leaves its reservations
// in place.
constexpr std::string_view k_cost_reservations_ddl = R"sql(
CREATE TABLE IF NOT EXISTS ai_cost_reservations (
    id TEXT PRIMARY KEY,
    execution_id TEXT NOT NULL,
    run_id TEXT,
    acceptance_session_id TEXT,
    credential_reference TEXT,
    request_id TEXT,
    amount_usd REAL NOT NULL CHECK(amount_usd >= 0),
    status TEXT NOT NULL CHECK(status IN ('reserved','settled')),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_ai_cost_execution ON ai_cost_reservations(execution_id);
CREATE INDEX IF NOT EXISTS idx_ai_cost_request ON ai_cost_reservations(request_id);
CREATE INDEX IF NOT EXISTS idx_ai_cost_account ON ai_cost_reservations(credential_reference, created_at);
)sql";

// The unique indexes carry rules. COALESCE is needed because SQLite treats NULLs as distinct:
// without it, two preferences of one scope type with null scope and capability could coexist. A
// result has at most one draft that isn't dismissed, while drafts without a result are unlimited.
// A draft version has at most one attempt in 'sending' or 'sent', so an attempt must leave those
// states before another can start. Several connections of one provider may exist, since the index
// on (provider_id, id) adds nothing to the unique id.
constexpr std::string_view k_ai_tables_ddl = R"sql(
CREATE TABLE IF NOT EXISTS ai_provider_configurations (
    id TEXT PRIMARY KEY,
    provider_id TEXT NOT NULL,
    display_name TEXT NOT NULL,
    status TEXT NOT NULL,
    secret_reference TEXT NOT NULL,
    base_url TEXT NOT NULL,
    general_model TEXT,
    capability_defaults_json TEXT NOT NULL DEFAULT '{}',
    enabled INTEGER NOT NULL DEFAULT 1,
    last_tested_at INTEGER,
    last_error_category TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS ai_pending_key_deletions (slot TEXT PRIMARY KEY);
CREATE UNIQUE INDEX IF NOT EXISTS idx_ai_provider_unique_enabled ON ai_provider_configurations(provider_id, id);
CREATE TABLE IF NOT EXISTS ai_requests (
    id TEXT PRIMARY KEY,
    responsibility_id TEXT,
    recipe_id TEXT,
    recipe_version INTEGER,
    task_id TEXT REFERENCES workers(id) ON DELETE SET NULL,
    run_id TEXT REFERENCES worker_runs(id) ON DELETE SET NULL,
    stage_id TEXT,
    skill_id TEXT NOT NULL,
    skill_version INTEGER NOT NULL,
    prompt_id TEXT NOT NULL,
    prompt_version INTEGER NOT NULL,
    provider_id TEXT NOT NULL,
    model_id TEXT NOT NULL,
    requested_capability TEXT NOT NULL,
    routing_reason TEXT NOT NULL,
    started_at INTEGER NOT NULL,
    completed_at INTEGER,
    latency_ms INTEGER,
    retry_count INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL,
    validation_json TEXT,
    error_category TEXT,
    fallback_used INTEGER NOT NULL DEFAULT 0,
    input_snapshot_json TEXT,
    output_snapshot_json TEXT,
    replay_metadata_json TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_ai_requests_task_created ON ai_requests(task_id, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_ai_requests_skill_version ON ai_requests(skill_id, skill_version, prompt_id, prompt_version);
CREATE TABLE IF NOT EXISTS ai_usage_records (
    id TEXT PRIMARY KEY,
    request_id TEXT NOT NULL REFERENCES ai_requests(id) ON DELETE CASCADE,
    provider_id TEXT NOT NULL,
    model_id TEXT NOT NULL,
    input_tokens INTEGER,
    output_tokens INTEGER,
    cached_tokens INTEGER,
    images INTEGER,
    audio_seconds REAL,
    video_seconds REAL,
    embeddings INTEGER,
    requests INTEGER NOT NULL,
    estimated_cost_usd REAL,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS ai_replay_records (
    id TEXT PRIMARY KEY,
    source_request_id TEXT REFERENCES ai_requests(id) ON DELETE SET NULL,
    skill_id TEXT NOT NULL,
    skill_version INTEGER NOT NULL,
    prompt_id TEXT NOT NULL,
    prompt_version INTEGER NOT NULL,
    sanitized_output_json TEXT NOT NULL,
    usage_json TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS ai_request_debug_snapshots (
    request_id TEXT PRIMARY KEY REFERENCES ai_requests(id) ON DELETE CASCADE,
    assembled_context_json TEXT NOT NULL DEFAULT '[]',
    required_context_json TEXT NOT NULL DEFAULT '[]',
    optional_context_json TEXT NOT NULL DEFAULT '[]',
    pruned_context_json TEXT NOT NULL DEFAULT '[]',
    grounding_sources_json TEXT NOT NULL DEFAULT '[]',
    approved_user_facts_json TEXT NOT NULL DEFAULT '[]',
    policy_instructions TEXT NOT NULL DEFAULT '',
    output_schema_json TEXT NOT NULL DEFAULT '{}',
    rendered_prompt TEXT,
    prompt_parts_json TEXT NOT NULL DEFAULT '{}',
    provider_request_json TEXT,
    provider_response_json TEXT,
    raw_provider_text TEXT,
    parser_failure TEXT,
    validation_stages_json TEXT NOT NULL DEFAULT '[]',
    grounding_claims_json TEXT NOT NULL DEFAULT '[]',
    budget_json TEXT NOT NULL DEFAULT '{}',
    retry_trace_json TEXT NOT NULL DEFAULT '[]',
    routing_trace_json TEXT NOT NULL DEFAULT '{}',
    timeline_json TEXT NOT NULL DEFAULT '[]',
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS ai_model_preferences (
    id TEXT PRIMARY KEY,
    scope_type TEXT NOT NULL,
    scope_id TEXT,
    capability_id TEXT,
    provider_id TEXT NOT NULL,
    model_id TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_ai_model_preference_scope
    ON ai_model_preferences(scope_type, COALESCE(scope_id,''), COALESCE(capability_id,''));
CREATE TABLE IF NOT EXISTS ai_cancellations (
    scope_key TEXT PRIMARY KEY,
    requested_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS message_drafts (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    worker_run_id TEXT REFERENCES worker_runs(id) ON DELETE SET NULL,
    result_id TEXT REFERENCES worker_results(id) ON DELETE SET NULL,
    ai_request_id TEXT REFERENCES ai_requests(id) ON DELETE SET NULL,
    destination_type TEXT NOT NULL,
    destination_label TEXT NOT NULL,
    recipient_display_name TEXT,
    listing_title TEXT,
    listing_url TEXT,
    intent TEXT NOT NULL,
    status TEXT NOT NULL,
    grounding_status TEXT NOT NULL,
    source_summary TEXT NOT NULL,
    approved_input_json TEXT NOT NULL,
    current_version_id TEXT,
    sent_version_id TEXT,
    user_edited INTEGER NOT NULL DEFAULT 0,
    dismissed INTEGER NOT NULL DEFAULT 0,
    send_supported INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_message_drafts_worker_updated ON message_drafts(worker_id, updated_at DESC);
CREATE UNIQUE INDEX IF NOT EXISTS idx_message_drafts_result_active
    ON message_drafts(result_id) WHERE result_id IS NOT NULL AND dismissed=0;
CREATE TABLE IF NOT EXISTS message_draft_versions (
    id TEXT PRIMARY KEY,
    draft_id TEXT NOT NULL REFERENCES message_drafts(id) ON DELETE CASCADE,
    version_number INTEGER NOT NULL,
    origin TEXT NOT NULL,
    message_body TEXT NOT NULL,
    subject TEXT,
    validation_status TEXT NOT NULL,
    validation_json TEXT NOT NULL,
    source_refs_json TEXT NOT NULL DEFAULT '[]',
    user_modified INTEGER NOT NULL DEFAULT 0,
    revision_instruction TEXT,
    created_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_message_draft_version_number ON message_draft_versions(draft_id, version_number);
CREATE TABLE IF NOT EXISTS message_send_attempts (
    id TEXT PRIMARY KEY,
    draft_id TEXT NOT NULL REFERENCES message_drafts(id) ON DELETE CASCADE,
    version_id TEXT NOT NULL REFERENCES message_draft_versions(id) ON DELETE RESTRICT,
    user_initiated INTEGER NOT NULL,
    destination_fingerprint TEXT NOT NULL,
    status TEXT NOT NULL,
    observed_outcome_json TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL,
    completed_at INTEGER
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_message_send_once
    ON message_send_attempts(draft_id, version_id) WHERE status IN ('sending','sent');
)sql";

// worker_information_requests is created by the questions schema in the initial schema step,
// which runs before this one on new and old stores alike; these are the AI columns it gains.
constexpr store::ColumnAddition k_information_request_columns[] = {
    {"worker_information_requests", "credential_reference", "TEXT"},
    {"worker_information_requests", "credential_display_name", "TEXT"},
    {"worker_information_requests", "operation_id", "TEXT"},
    {"worker_information_requests", "action_contract_id", "TEXT"},
    {"worker_information_requests", "detector_request_id", "TEXT"},
    {"worker_information_requests", "missing_fact_id", "TEXT"},
    {"worker_information_requests", "blocks_worker", "INTEGER NOT NULL DEFAULT 1"},
    {"worker_information_requests", "expected_answer_type", "TEXT NOT NULL DEFAULT 'short_text'"},
    {"worker_information_requests", "allowed_answer_scopes_json", "TEXT NOT NULL DEFAULT '[\"use_this_time\"]'"},
    {"worker_information_requests", "suggested_choices_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"worker_information_requests", "why_required", "TEXT"},
    {"worker_information_requests", "safe_alternative_json", "TEXT"},
    {"worker_information_requests", "can_continue_without_answer", "INTEGER NOT NULL DEFAULT 0"},
    {"worker_information_requests", "answer_scope", "TEXT"},
    {"worker_information_requests", "provenance_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"worker_information_requests", "resumed_at", "INTEGER"},
    {"worker_information_requests", "dismissed", "INTEGER NOT NULL DEFAULT 0"},
    {"worker_information_requests", "downstream_request_id", "TEXT"},
    {"worker_information_requests", "resulting_entity_type", "TEXT"},
    {"worker_information_requests", "resulting_entity_id", "TEXT"},
};

// Entries are table, column and declaration. SQLite adds a NOT NULL column only with a default
// that isn't null, and rows already present read that default, so existing workers become
// 'active'.
constexpr store::ColumnAddition k_worker_status_column[] = {{"workers", "status", "TEXT NOT NULL DEFAULT 'active'"}};

// Must be added before the repairs, which write capabilities_json. Its default '[]' is also the
// mark by which k_capability_repairs finds rows to fill, so changing the default would leave older
// connections without capabilities.
constexpr store::ColumnAddition k_provider_columns[] = {
    {"ai_provider_configurations", "connection_method", "TEXT NOT NULL DEFAULT 'api_key'"},
    {"ai_provider_configurations", "billing_source", "TEXT NOT NULL DEFAULT 'user_api'"},
    {"ai_provider_configurations", "authorization_scopes_json", "TEXT NOT NULL DEFAULT '[\"general_generation\"]'"},
    {"ai_provider_configurations", "capabilities_json", "TEXT NOT NULL DEFAULT '[]'"},
};

// Existing workers get a null next_run_at and an updated_at of 0, which is lower than any real
// timestamp.
constexpr store::ColumnAddition k_worker_schedule_columns[] = {
    {"workers", "next_run_at", "INTEGER"},
    {"workers", "updated_at", "INTEGER NOT NULL DEFAULT 0"},
};

// Estimates, ceilings and remaining budgets are nullable, so a value that was never recorded stays
// distinct from a real 0. Counters, flags and outcomes have defaults instead, which requests from
// before these columns take on too.
constexpr store::ColumnAddition k_request_limit_columns[] = {
    {"ai_requests", "operation_id", "TEXT"},
    {"ai_requests", "acceptance_session_id", "TEXT"},
    {"ai_requests", "input_token_estimate", "INTEGER"},
    {"ai_requests", "configured_max_output_tokens", "INTEGER"},
    {"ai_requests", "request_cost_ceiling_usd", "REAL"},
    {"ai_requests", "operation_cost_ceiling_usd", "REAL"},
    {"ai_requests", "run_budget_remaining_before_usd", "REAL"},
    {"ai_requests", "run_budget_remaining_after_usd", "REAL"},
    {"ai_requests", "acceptance_budget_remaining_before_usd", "REAL"},
    {"ai_requests", "acceptance_budget_remaining_after_usd", "REAL"},
    {"ai_requests", "provider_attempt_count", "INTEGER NOT NULL DEFAULT 0"},
    {"ai_requests", "retry_reasons_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"ai_requests", "timeout_outcome", "TEXT NOT NULL DEFAULT 'not_timed_out'"},
    {"ai_requests", "cancellation_outcome", "TEXT NOT NULL DEFAULT 'not_cancelled'"},
    {"ai_requests", "cost_unknown", "INTEGER NOT NULL DEFAULT 0"},
    {"ai_requests", "blocked_policy_layer", "TEXT"},
    {"ai_requests", "omitted_context_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"ai_requests", "accounted_cost_usd", "REAL NOT NULL DEFAULT 0"},
};

// Extends tables that k_ai_tables_ddl creates, so it has to run after that text. The column with
// REFERENCES has no default on purpose: with foreign keys on, SQLite refuses to add such a column
// unless its default is NULL.
constexpr store::ColumnAddition k_record_columns[] = {
    {"ai_usage_records", "actual_cost_usd", "REAL"},
    {"ai_usage_records", "cost_unknown", "INTEGER NOT NULL DEFAULT 0"},
    {"ai_replay_records", "input_snapshot_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"ai_replay_records", "context_snapshot_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"message_draft_versions", "ai_request_id", "TEXT REFERENCES ai_requests(id) ON DELETE SET NULL"},
};

// A connection whose stored address or image default belongs to the other provider is
// set back to a clean, untested state with its own provider's address and defaults.
constexpr std::string_view k_identity_repair = R"sql(
UPDATE ai_provider_configurations
   SET status='invalid_credentials',
       last_error_category='connection_identity_changed',
       last_tested_at=NULL,
       updated_at=MAX(updated_at+1, ?3),
       general_model=NULL,
       capabilities_json='[]',
       base_url=CASE WHEN provider_id='openai' THEN ?1 ELSE ?2 END,
       capability_defaults_json=CASE WHEN provider_id='openai'
           THEN json_object('image_generation','gpt-image-2','video_generation','sora-2')
           ELSE json_object('image_generation','gemini-3.1-flash-image','video_generation','gemini-omni-1.2-flash') END
 WHERE status<>'removal_pending'
   AND ((provider_id='openai' AND base_url=?2)
     OR (provider_id='google' AND (base_url=?1
         OR (json_valid(capability_defaults_json)
             AND json_extract(capability_defaults_json,'$.image_generation')='gpt-image-2'))))
)sql";

// Fills in capabilities where the text is exactly '[]', either from the column default or from the
// identity repair just before. A filled row no longer matches, so a second run passes it by. For
// Google, the same update also sets the video model, replacing whatever was chosen. The last
// update moves connections from one named video model to another; connections with a different
// video model keep it.
constexpr std::string_view k_capability_repairs = R"sql(
UPDATE ai_provider_configurations
   SET capabilities_json='["reasoning","structured_extraction","classification","comparison","summarization","grounded_writing","validation","vision","ocr","image_generation","video_generation"]'
 WHERE provider_id='openai' AND capabilities_json='[]';
UPDATE ai_provider_configurations
   SET capabilities_json='["image_generation","video_generation"]',
       capability_defaults_json=json_set(capability_defaults_json,'$.video_generation','gemini-omni-1.2-flash')
 WHERE provider_id='google' AND capabilities_json='[]';
UPDATE ai_provider_configurations
   SET capability_defaults_json=json_set(capability_defaults_json,'$.video_generation','gemini-omni-1.2-flash')
 WHERE provider_id='google'
   AND json_valid(capability_defaults_json)
   AND json_extract(capability_defaults_json,'$.video_generation')='veo-3.1-lite-generate-preview';
)sql";

// Takes two steps because the first statement needs bound values and the second text is a batch
// without any. A Google connection holding the OpenAI address gets Google's address and default
// models, loses its general model, and must be tested again; its emptied capabilities are filled
// by the batch. After that it matches no condition of the first statement, so a later run leaves
// it alone. Rows in 'removal_pending' are left out of the identity repair.
Result<> repair_provider_identities(store::Database& connection) {
    store::Statement repair = TRY(connection.prepare(k_identity_repair));
    // The order is fixed by the SQL: ?1 is the OpenAI address, ?2 the Google one, ?3 the time.
    // With the first two swapped, healthy connections would match and be given the other
    // provider's address. The time feeds MAX(updated_at+1, ?3), which makes the revision rise even
    // when the clock is behind: 500 with a clock of 400 becomes 501, with a clock of 900 it
    // becomes 900.
    TRY(repair.bind_all(k_openai_base_url, k_google_base_url, store::now_ms()));
    TRY(repair.run());
    return connection.execute_batch(k_capability_repairs);
}

struct AiMigration {
    int version;
    std::string_view name;
};

// A record of what has been applied, not a switch: a database that already lists version 11 still
// goes through every step above. Adding an entry here changes no table by itself.
constexpr AiMigration k_ai_migrations[] = {
    {8, "provider_neutral_ai_foundation"},
    {9, "grounded_message_composer"},
    {10, "ai_production_safety_limits"},
    {11, "developer_ai_inspector"},
};

}  // namespace

// The span refers to a constant array with static lifetime, so callers may keep it.
std::span<const store::ColumnAddition> ai_information_request_columns() { return k_information_request_columns; }

// Can be called by itself, before or without the full migration, and again later.
Result<> ensure_ai_cost_reservations_table(store::Database& connection) {
    TRY(connection.execute_batch(k_cost_reservations_ddl));
    // The column allows null, because a CHECK fails only when it is false and NULL IN (...) is
    // null. A reservation can therefore exist before it has a settlement basis.
    return store::add_column_if_missing(connection, "ai_cost_reservations", "settlement_basis",
                                        "TEXT CHECK(settlement_basis IN ('provider','estimated','local'))");
}

// Stops at the first failure and opens no transaction itself, so unless the caller holds one,
// finished steps may stay. Running it again picks up from there, since finished steps find nothing
// left to do.
Result<> migrate_ai_schema(store::Database& connection) {
    TRY(ensure_ai_cost_reservations_table(connection));
    TRY(connection.execute_batch(k_ai_tables_ddl));
    TRY(store::add_columns_if_missing(connection, ai_information_request_columns()));
    TRY(store::add_columns_if_missing(connection, k_worker_status_column));
    TRY(store::add_columns_if_missing(connection, k_provider_columns));
    // Has to follow the provider columns, since both repair texts name capabilities_json and would
    // fail to prepare without it.
    TRY(repair_provider_identities(connection));
    TRY(store::add_columns_if_missing(connection, k_worker_schedule_columns));
    TRY(store::add_columns_if_missing(connection, k_request_limit_columns));
    TRY(store::add_columns_if_missing(connection, k_record_columns));
    // Recorded last, so a run that fails earlier doesn't add the names.
    for (const AiMigration& migration : k_ai_migrations)
        TRY(store::record_migration_if_missing(connection, migration.version, migration.name));
    return {};
}

}  // namespace tovik::ai
