/*
 * Holds the marketing schema as constant data: the creation text of the tables, the list of
 * columns added to them, and the text of two indexes over added columns. Nothing here touches a
 * store; a caller takes the three pieces and runs them itself. The order is creation text, then
 * columns, then origin indexes, since each step names what the one before it made. A new store
 * needs all three as well, because the creation text leaves the added columns out. The tables also
 * refer to workers, worker_runs, creative_artifacts and creative_artifact_versions, which this
 * text does not create.
 */
#include "marketing/tables/marketing_tables.h"

namespace tovik::marketing::tables {

namespace {

// Each entry gives the table, the column and the declaration that follows the column name. SQLite
// adds a NOT NULL column to a table only with a default that is not NULL, so the three policy and
// context columns carry one; the others stay nullable and read as NULL in rows written before. A
// campaign row older than copy_policy_json therefore reads {"mode":"prepare"}. The two campaign
// defaults hold the same values as default_copy_policy and default_visual_policy in the campaign
// reader, so a change to one side belongs on the other too.
constexpr store::ColumnAddition k_added_columns[] = {
    {"marketing_campaigns", "copy_policy_json", R"(TEXT NOT NULL DEFAULT '{"mode":"prepare"}')"},
    {"marketing_campaigns", "visual_policy_json",
     R"(TEXT NOT NULL DEFAULT '{"mode":"reference_preferred","allowOnImageText":false}')"},
    {"marketing_profiles", "brand_context_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"marketing_drafts", "approval_validation_json", "TEXT"},
    {"marketing_artifacts", "approval_validation_json", "TEXT"},
    {"marketing_draft_versions", "origin_request_id", "TEXT"},
    {"marketing_artifact_versions", "origin_request_id", "TEXT"},
    {"marketing_confirmed_facts", "revoked_at", "INTEGER"},
    {"marketing_confirmed_facts", "confirmed_at", "INTEGER"},
    {"marketing_confirmed_facts", "structured_json", "TEXT"},
    {"marketing_confirmed_facts", "parser_version", "INTEGER"},
    {"marketing_confirmed_facts", "origin", "TEXT"},
};

}  // namespace

// Returns a view of a string literal, so it stays valid for the whole run and the caller frees
// nothing. The text is many statements in one and has no parameters, so it has to be run as a
// script. Since IF NOT EXISTS skips a table that is already there, editing a column here reaches
// only stores that lack the table; a column that existing stores must gain belongs in
// k_added_columns.
std::string_view marketing_tables_ddl() {
    // marketing_handoffs refers to marketing_drafts, created further down; SQLite accepts this
    // because it looks up the parent table when rows change, not at creation. Deleting a worker
    // removes its marketing rows by cascade, but only on a connection with foreign keys on.
    // RESTRICT keeps a social connection while a publication job names it, and a creative version
    // while an occurrence pins it. The current, approved and draft version id columns have no
    // foreign key, so readers must allow for an id that matches no row. CHECK (id = 1) holds the
    // grounding audit to a single row.
    return R"sql(
CREATE TABLE IF NOT EXISTS marketing_handoffs (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    draft_id TEXT NOT NULL REFERENCES marketing_drafts(id) ON DELETE CASCADE,
    draft_version_id TEXT NOT NULL,
    scheduled_for INTEGER NOT NULL,
    status TEXT NOT NULL,
    authorization_json TEXT NOT NULL,
    content TEXT NOT NULL,
    idempotency_key TEXT NOT NULL UNIQUE,
    created_at INTEGER NOT NULL,
    completed_at INTEGER
);
CREATE INDEX IF NOT EXISTS marketing_handoffs_due ON marketing_handoffs(status, scheduled_for);
CREATE INDEX IF NOT EXISTS marketing_handoffs_draft_time ON marketing_handoffs(draft_id, scheduled_for);
CREATE TABLE IF NOT EXISTS marketing_handoff_requests (
    request_id TEXT PRIMARY KEY,
    intent TEXT NOT NULL,
    source_id TEXT REFERENCES marketing_handoffs(id) ON DELETE CASCADE,
    handoff_id TEXT NOT NULL REFERENCES marketing_handoffs(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS marketing_handoff_requests_source ON marketing_handoff_requests(source_id);
CREATE TABLE IF NOT EXISTS marketing_profiles (
    worker_id TEXT PRIMARY KEY REFERENCES workers(id) ON DELETE CASCADE,
    goal TEXT NOT NULL,
    audience TEXT NOT NULL,
    formats_json TEXT NOT NULL DEFAULT '[]',
    cadence_json TEXT NOT NULL DEFAULT '{}',
    approval_policy TEXT NOT NULL DEFAULT 'always_ask',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS marketing_sources (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    source_type TEXT NOT NULL,
    label TEXT NOT NULL,
    url TEXT,
    status TEXT NOT NULL DEFAULT 'ready',
    current_version_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_marketing_sources_worker ON marketing_sources(worker_id, created_at);
CREATE TABLE IF NOT EXISTS marketing_source_versions (
    id TEXT PRIMARY KEY,
    source_id TEXT NOT NULL REFERENCES marketing_sources(id) ON DELETE CASCADE,
    version_number INTEGER NOT NULL,
    content TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    extracted_facts_json TEXT NOT NULL DEFAULT '[]',
    provenance_json TEXT NOT NULL,
    diff_json TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL,
    UNIQUE (source_id, version_number)
);
CREATE TABLE IF NOT EXISTS marketing_artifacts (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    artifact_type TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'review_required',
    current_version_id TEXT,
    approved_version_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_marketing_artifacts_worker
    ON marketing_artifacts(worker_id, artifact_type, created_at DESC);
CREATE TABLE IF NOT EXISTS marketing_artifact_versions (
    id TEXT PRIMARY KEY,
    artifact_id TEXT NOT NULL REFERENCES marketing_artifacts(id) ON DELETE CASCADE,
    version_number INTEGER NOT NULL,
    origin TEXT NOT NULL,
    content_json TEXT NOT NULL,
    source_refs_json TEXT NOT NULL DEFAULT '[]',
    validation_json TEXT NOT NULL DEFAULT '{}',
    revision_instruction TEXT,
    created_at INTEGER NOT NULL,
    UNIQUE (artifact_id, version_number)
);
CREATE TABLE IF NOT EXISTS marketing_drafts (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    plan_artifact_id TEXT REFERENCES marketing_artifacts(id) ON DELETE SET NULL,
    format TEXT NOT NULL,
    title TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'review_required',
    current_version_id TEXT,
    approved_version_id TEXT,
    intended_destination TEXT,
    intended_time INTEGER,
    actual_publication_url TEXT,
    actual_published_at INTEGER,
    dismissed INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS marketing_draft_versions (
    id TEXT PRIMARY KEY,
    draft_id TEXT NOT NULL REFERENCES marketing_drafts(id) ON DELETE CASCADE,
    version_number INTEGER NOT NULL,
    origin TEXT NOT NULL,
    content TEXT NOT NULL,
    call_to_action TEXT,
    source_refs_json TEXT NOT NULL DEFAULT '[]',
    claim_annotations_json TEXT NOT NULL DEFAULT '[]',
    validation_json TEXT NOT NULL DEFAULT '{}',
    revision_instruction TEXT,
    created_at INTEGER NOT NULL,
    UNIQUE (draft_id, version_number)
);
CREATE TABLE IF NOT EXISTS marketing_social_connections (
    id TEXT PRIMARY KEY,
    provider_id TEXT NOT NULL,
    display_name TEXT NOT NULL,
    account_label TEXT,
    status TEXT NOT NULL DEFAULT 'setup_required',
    enabled INTEGER NOT NULL DEFAULT 1,
    secret_reference TEXT,
    capabilities_json TEXT NOT NULL DEFAULT '[]',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_marketing_social_connections_provider
    ON marketing_social_connections(provider_id, status, updated_at DESC);
CREATE TABLE IF NOT EXISTS marketing_publication_jobs (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    draft_id TEXT NOT NULL REFERENCES marketing_drafts(id) ON DELETE CASCADE,
    draft_version_id TEXT NOT NULL,
    connection_id TEXT NOT NULL REFERENCES marketing_social_connections(id) ON DELETE RESTRICT,
    provider_id TEXT NOT NULL,
    scheduled_for INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'scheduled',
    authorization_json TEXT NOT NULL,
    idempotency_key TEXT NOT NULL UNIQUE,
    attempt_count INTEGER NOT NULL DEFAULT 0,
    last_attempt_at INTEGER,
    published_at INTEGER,
    publication_url TEXT,
    error_message TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_marketing_publication_jobs_due ON marketing_publication_jobs(status, scheduled_for);
CREATE TABLE IF NOT EXISTS marketing_workflow_executions (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    trigger_type TEXT NOT NULL,
    status TEXT NOT NULL,
    current_stage TEXT NOT NULL,
    scheduled_for INTEGER,
    started_at INTEGER NOT NULL,
    completed_at INTEGER,
    error_message TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_marketing_workflow_executions_worker
    ON marketing_workflow_executions(worker_id, started_at DESC);
CREATE TABLE IF NOT EXISTS marketing_execution_items (
    execution_id TEXT NOT NULL REFERENCES marketing_workflow_executions(id) ON DELETE CASCADE,
    worker_run_id TEXT NOT NULL REFERENCES worker_runs(id) ON DELETE CASCADE,
    stage_type TEXT NOT NULL,
    entity_type TEXT,
    entity_id TEXT,
    version_id TEXT,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (execution_id, worker_run_id)
);
CREATE INDEX IF NOT EXISTS idx_marketing_execution_items_version
    ON marketing_execution_items(version_id, created_at DESC);
CREATE TABLE IF NOT EXISTS marketing_campaigns (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'active',
    cta_mode TEXT NOT NULL DEFAULT 'suggest',
    cta_text TEXT,
    media_policy_json TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (worker_id, name)
);
CREATE INDEX IF NOT EXISTS idx_marketing_campaigns_worker ON marketing_campaigns(worker_id, status, created_at);
CREATE TABLE IF NOT EXISTS marketing_campaign_occurrences (
    id TEXT PRIMARY KEY,
    campaign_id TEXT NOT NULL REFERENCES marketing_campaigns(id) ON DELETE CASCADE,
    workflow_execution_id TEXT NOT NULL UNIQUE REFERENCES marketing_workflow_executions(id) ON DELETE CASCADE,
    sequence_number INTEGER NOT NULL,
    scheduled_for INTEGER,
    status TEXT NOT NULL DEFAULT 'preparing',
    brief_json TEXT NOT NULL DEFAULT '{}',
    draft_id TEXT REFERENCES marketing_drafts(id) ON DELETE SET NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (campaign_id, sequence_number)
);
CREATE INDEX IF NOT EXISTS idx_marketing_campaign_occurrences_campaign
    ON marketing_campaign_occurrences(campaign_id, sequence_number DESC);
CREATE TABLE IF NOT EXISTS marketing_campaign_occurrence_creatives (
    occurrence_id TEXT NOT NULL REFERENCES marketing_campaign_occurrences(id) ON DELETE CASCADE,
    artifact_id TEXT NOT NULL REFERENCES creative_artifacts(id) ON DELETE RESTRICT,
    artifact_version_id TEXT NOT NULL REFERENCES creative_artifact_versions(id) ON DELETE RESTRICT,
    media_type TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT 'supporting',
    created_at INTEGER NOT NULL,
    PRIMARY KEY (occurrence_id, artifact_id, artifact_version_id)
);
CREATE INDEX IF NOT EXISTS idx_campaign_occurrence_creatives_version
    ON marketing_campaign_occurrence_creatives(artifact_version_id, occurrence_id);
CREATE TABLE IF NOT EXISTS marketing_confirmed_facts (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    statement TEXT NOT NULL,
    version INTEGER NOT NULL DEFAULT 1,
    created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_marketing_confirmed_facts_worker ON marketing_confirmed_facts(worker_id, created_at);
CREATE TABLE IF NOT EXISTS marketing_grounding_audit (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    policy_version INTEGER NOT NULL,
    audited_at INTEGER NOT NULL
);
)sql";
}

// The span covers the file's constant array, which lives as long as the program, so callers may
// keep it but cannot change the entries. Its length comes from the array, so a new entry needs no
// change here. Going through the list in order keeps the sequence in which the columns were
// introduced.
std::span<const store::ColumnAddition> marketing_added_columns() { return k_added_columns; }

// These indexes stand apart from marketing_tables_ddl because origin_request_id is in neither
// CREATE TABLE statement. Moved into that text, they would fail with an unknown column even on a
// new store, as IF NOT EXISTS tests only the index name and not the column. Once both indexes
// exist, running the text again changes nothing.
std::string_view marketing_origin_indexes_ddl() {
    // One request can be the origin of at most one draft version and at most one artifact version,
    // since each table has its own index. If a draft version already carries request r1, inserting
    // a second one with r1 fails, which stops a repeated request from storing its result twice.
    // Rows without a request are left out of the index, so a draft may have many versions whose
    // origin_request_id is NULL, including those written before the column existed.
    return R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS idx_marketing_draft_versions_origin
    ON marketing_draft_versions(origin_request_id) WHERE origin_request_id IS NOT NULL;
CREATE UNIQUE INDEX IF NOT EXISTS idx_marketing_artifact_versions_origin
    ON marketing_artifact_versions(origin_request_id) WHERE origin_request_id IS NOT NULL;
)sql";
}

}  // namespace tovik::marketing::tables
