/*
 * Keeps the table batch and the list of later columns as constants and only hands them out;
 * running them is the caller's part. The batch can be repeated, but it does not alter a table that
 * already exists, so a new column for existing stores belongs in the list.
 */
#include "marketing/schema.h"

namespace tovik::marketing {

namespace {

// SQLite adds a NOT NULL column only with a non-null default, hence the '{}' for the brand
// context. The other columns may be null, and rows from before the addition read as NULL there.
constexpr store::ColumnAddition k_added_columns[] = {
    {"marketing_profiles", "brand_context_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"marketing_confirmed_facts", "revoked_at", "INTEGER"},
    {"marketing_confirmed_facts", "confirmed_at", "INTEGER"},
    {"marketing_confirmed_facts", "structured_json", "TEXT"},
    {"marketing_confirmed_facts", "parser_version", "INTEGER"},
    {"marketing_confirmed_facts", "origin", "TEXT"},
};

}  // namespace

std::string_view marketing_grounding_tables_ddl() {
    // Deleting a worker removes its sources and, through them, their versions, provided the
    // connection enforces foreign keys. A source's current_version_id has no REFERENCES clause, so
    // the store does not check that it names an existing version.
    return R"sql(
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
CREATE TABLE IF NOT EXISTS marketing_confirmed_facts (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    statement TEXT NOT NULL,
    version INTEGER NOT NULL DEFAULT 1,
    created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_marketing_confirmed_facts_worker ON marketing_confirmed_facts(worker_id, created_at);
)sql";
}

std::span<const store::ColumnAddition> marketing_grounding_added_columns() {
    // The span points at a constant with static lifetime, so it stays valid for as long as the
    // program runs.
    return k_added_columns;
}

}  // namespace tovik::marketing
