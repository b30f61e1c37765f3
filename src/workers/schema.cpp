/*
 * Supplies the SQL that creates the worker and plan tables; nothing is executed here. Steps,
 * recipes, plan versions and change events refer to workers, and the snapshot and override tables
 * refer to plan versions, so deleting a worker cascades through both levels. SQLite acts on these
 * references only on connections that have foreign keys switched on. IF NOT EXISTS lets a
 * statement run again, but it leaves an existing table as it is, so editing a column here does not
 * change a database that already has the table.
 */
#include "workers/schema.h"

namespace tovik::workers {

// The next_run_at index holds only workers that have a next run. SQLite can use it for a
// comparison such as next_run_at <= ?, which already rules out NULL.
std::string_view workers_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS workers (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    purpose TEXT NOT NULL,
    description TEXT,
    status TEXT NOT NULL DEFAULT 'draft',
    schedule_type TEXT NOT NULL DEFAULT 'manual',
    schedule_config TEXT NOT NULL DEFAULT '{}',
    next_run_at INTEGER,
    last_run_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_workers_status_updated ON workers(status, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_workers_next_run ON workers(next_run_at) WHERE next_run_at IS NOT NULL;
)sql";
}

// The unique index is checked row by row, so steps must be moved to a free position before another
// step takes the old one.
std::string_view worker_steps_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS worker_steps (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    step_type TEXT NOT NULL,
    label TEXT NOT NULL,
    config_json TEXT NOT NULL DEFAULT '{}',
    is_enabled INTEGER NOT NULL DEFAULT 1,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    FOREIGN KEY (worker_id) REFERENCES workers(id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_worker_steps_position ON worker_steps(worker_id, position);
)sql";
}

// With worker_id as the primary key, a plain second insert for the same worker fails; a new recipe
// has to replace the row.
std::string_view worker_recipes_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS worker_recipes (
    worker_id TEXT PRIMARY KEY,
    recipe_version INTEGER NOT NULL,
    recipe_json TEXT NOT NULL,
    availability_state TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    FOREIGN KEY (worker_id) REFERENCES workers(id) ON DELETE CASCADE
);
)sql";
}

// The partial unique index covers active rows only: a worker may have many superseded versions,
// but the active one must lose that status before another gains it. Deleting a parent version
// clears parent_version_id in its children and keeps them.
std::string_view responsibility_plan_versions_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS responsibility_plan_versions (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL,
    version_number INTEGER NOT NULL,
    parent_version_id TEXT,
    status TEXT NOT NULL,
    plan_json TEXT NOT NULL,
    change_summary TEXT NOT NULL DEFAULT '',
    source TEXT NOT NULL DEFAULT 'legacy_adapter',
    actor TEXT NOT NULL DEFAULT 'system',
    validation_state TEXT NOT NULL DEFAULT 'valid',
    created_at INTEGER NOT NULL,
    activated_at INTEGER,
    FOREIGN KEY (worker_id) REFERENCES workers(id) ON DELETE CASCADE,
    FOREIGN KEY (parent_version_id) REFERENCES responsibility_plan_versions(id) ON DELETE SET NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_responsibility_plan_version_number
    ON responsibility_plan_versions(worker_id, version_number);
CREATE UNIQUE INDEX IF NOT EXISTS idx_responsibility_plan_active
    ON responsibility_plan_versions(worker_id) WHERE status='active';
CREATE INDEX IF NOT EXISTS idx_responsibility_plan_status
    ON responsibility_plan_versions(worker_id, status, created_at DESC);
)sql";
}

// Several versions of one template id can be stored side by side, and no foreign key ties them to
// workers.
std::string_view responsibility_template_definitions_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS responsibility_template_definitions (
    id TEXT NOT NULL,
    version INTEGER NOT NULL,
    category TEXT NOT NULL,
    name TEXT NOT NULL,
    definition_json TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'active',
    created_at INTEGER NOT NULL,
    PRIMARY KEY (id, version)
);
)sql";
}

// An event outlives its plan version, with plan_version_id set to NULL, but not its worker.
// step_id has no foreign key, so it may name a step that is gone.
std::string_view plan_change_events_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS plan_change_events (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL,
    plan_version_id TEXT,
    step_id TEXT,
    event_type TEXT NOT NULL,
    metadata_json TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL,
    FOREIGN KEY (worker_id) REFERENCES workers(id) ON DELETE CASCADE,
    FOREIGN KEY (plan_version_id) REFERENCES responsibility_plan_versions(id) ON DELETE SET NULL
);
CREATE INDEX IF NOT EXISTS idx_plan_change_events_worker ON plan_change_events(worker_id, created_at DESC);
)sql";
}

// The key is also the reference, so a version has at most one snapshot, which is deleted with it.
std::string_view plan_action_snapshots_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS plan_action_snapshots (
    plan_version_id TEXT PRIMARY KEY REFERENCES responsibility_plan_versions(id) ON DELETE CASCADE,
    settings_json TEXT NOT NULL
);
)sql";
}

// The deferral helps only inside an explicit transaction; a lone statement commits at its own end
// and needs the plan version to exist already.
std::string_view plan_rollback_action_overrides_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS plan_rollback_action_overrides (
    change_plan_id TEXT PRIMARY KEY REFERENCES responsibility_plan_versions(id)
        ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
    settings_json TEXT NOT NULL
);
)sql";
}

// IF NOT EXISTS covers the index name only; the statement still fails when the column is absent.
std::string_view workers_browser_profile_index_ddl() {
    return "CREATE INDEX IF NOT EXISTS idx_workers_browser_profile ON workers(browser_profile_id);";
}

}  // namespace tovik::workers
