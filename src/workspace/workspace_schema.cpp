/*
 * Builds the SQLite tables and indexes of the workspace and tells whether a store already has
 * them. The wanted schema stands in three constants: the tables with their indexes, the columns
 * that tables made earlier may lack, and a few indexes for particular reads. One function checks a
 * connection against the three, and the other makes them in that same order inside one
 * transaction, after the check has found something missing. Since check and change read the same
 * constants, a table, column or index added to one of them is both looked for and made, with no
 * version number to raise.
 */
#include "workspace/workspace_schema.h"

#include <string>

#include "store/sqlite/schema_steps.h"

namespace tovik::workspace {
namespace {

// In creation order. Entity references (entity_type/entity_id and the like) are free
// texts with no foreign key; every other reference is one, and none has an ON DELETE
// action, so a row that another row names cannot be deleted while it is named.
constexpr std::string_view k_schema = R"sql(
CREATE TABLE IF NOT EXISTS threads (
    id TEXT PRIMARY KEY, service TEXT NOT NULL, remote_thread_id TEXT NOT NULL, title TEXT NOT NULL,
    last_updated INTEGER NOT NULL, origin_kind TEXT NOT NULL DEFAULT 'imported', project_name TEXT,
    UNIQUE (service, remote_thread_id));
CREATE TABLE IF NOT EXISTS turns (
    id TEXT PRIMARY KEY, thread_id TEXT NOT NULL, role TEXT NOT NULL, content_rendered_html TEXT,
    content_raw_json TEXT, artifact_type TEXT, artifact_source TEXT, created_at INTEGER NOT NULL,
    has_images INTEGER DEFAULT 0, has_artifacts INTEGER DEFAULT 0,
    FOREIGN KEY (thread_id) REFERENCES threads (id));
CREATE INDEX IF NOT EXISTS idx_threads_last_updated ON threads (last_updated DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_threads_service_last_updated ON threads (service, last_updated DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_turns_thread_created_at ON turns (thread_id, created_at ASC, id ASC);
CREATE TABLE IF NOT EXISTS send_attempts (
    id TEXT PRIMARY KEY, thread_id TEXT NOT NULL, service TEXT NOT NULL, remote_thread_id TEXT,
    local_user_turn_id TEXT, local_assistant_turn_id TEXT, status TEXT NOT NULL, created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL, last_error TEXT,
    FOREIGN KEY (thread_id) REFERENCES threads (id));
CREATE INDEX IF NOT EXISTS idx_send_attempts_thread_updated_at ON send_attempts (thread_id, updated_at DESC);
CREATE TABLE IF NOT EXISTS sync_audits (
    id TEXT PRIMARY KEY, thread_id TEXT NOT NULL, remote_thread_id TEXT NOT NULL, created_at INTEGER NOT NULL,
    selected_by TEXT, visible_tail_score INTEGER DEFAULT 0, selected_turns INTEGER DEFAULT 0,
    all_turns INTEGER DEFAULT 0, current_branch_turns INTEGER DEFAULT 0, last_source_node_id TEXT,
    accepted INTEGER DEFAULT 0, reason TEXT, payload_json TEXT);
CREATE INDEX IF NOT EXISTS idx_sync_audits_thread_created_at ON sync_audits (thread_id, created_at DESC);

CREATE TABLE IF NOT EXISTS workspaces (
    id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT, created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS projects (
    id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, title TEXT NOT NULL, type TEXT NOT NULL DEFAULT 'general',
    status TEXT NOT NULL DEFAULT 'active', description TEXT, created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    FOREIGN KEY (workspace_id) REFERENCES workspaces (id));
CREATE INDEX IF NOT EXISTS idx_projects_workspace_updated ON projects (workspace_id, updated_at DESC, id DESC);
CREATE TABLE IF NOT EXISTS assets (
    id TEXT PRIMARY KEY, project_id TEXT NOT NULL, kind TEXT NOT NULL, title TEXT NOT NULL, source TEXT,
    local_path TEXT, external_url TEXT, metadata_json TEXT, created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    FOREIGN KEY (project_id) REFERENCES projects (id));
CREATE INDEX IF NOT EXISTS idx_assets_project_updated ON assets (project_id, updated_at DESC, id DESC);
CREATE TABLE IF NOT EXISTS timeline_events (
    id TEXT PRIMARY KEY, project_id TEXT NOT NULL, event_type TEXT NOT NULL, title TEXT NOT NULL,
    description TEXT, event_at INTEGER NOT NULL, metadata_json TEXT, created_at INTEGER NOT NULL,
    FOREIGN KEY (project_id) REFERENCES projects (id));
CREATE INDEX IF NOT EXISTS idx_timeline_events_project_event_at ON timeline_events (project_id, event_at DESC, id DESC);

CREATE TABLE IF NOT EXISTS integrations (
    id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, name TEXT NOT NULL, kind TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'available', config_json TEXT, created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    FOREIGN KEY (workspace_id) REFERENCES workspaces (id));
CREATE INDEX IF NOT EXISTS idx_integrations_workspace_kind ON integrations (workspace_id, kind, id);
CREATE TABLE IF NOT EXISTS automation_rules (
    id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, project_id TEXT, name TEXT NOT NULL,
    trigger_type TEXT NOT NULL, action_type TEXT NOT NULL, enabled INTEGER NOT NULL DEFAULT 1, config_json TEXT,
    created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
    FOREIGN KEY (workspace_id) REFERENCES workspaces (id),
    FOREIGN KEY (project_id) REFERENCES projects (id));
CREATE INDEX IF NOT EXISTS idx_automation_rules_workspace_enabled ON automation_rules (workspace_id, enabled, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_automation_rules_project ON automation_rules (project_id, updated_at DESC);
CREATE TABLE IF NOT EXISTS automation_runs (
    id TEXT PRIMARY KEY, rule_id TEXT NOT NULL, project_id TEXT, status TEXT NOT NULL, result_json TEXT,
    started_at INTEGER NOT NULL, finished_at INTEGER,
    FOREIGN KEY (rule_id) REFERENCES automation_rules (id),
    FOREIGN KEY (project_id) REFERENCES projects (id));
CREATE INDEX IF NOT EXISTS idx_automation_runs_rule_started ON automation_runs (rule_id, started_at DESC);
CREATE INDEX IF NOT EXISTS idx_automation_runs_project_started ON automation_runs (project_id, started_at DESC);

CREATE TABLE IF NOT EXISTS entity_links (
    id TEXT PRIMARY KEY, source_type TEXT NOT NULL, source_id TEXT NOT NULL, target_type TEXT NOT NULL,
    target_id TEXT NOT NULL, relationship_type TEXT NOT NULL, metadata_json TEXT, created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS idx_entity_links_source ON entity_links (source_type, source_id, relationship_type);
CREATE INDEX IF NOT EXISTS idx_entity_links_target ON entity_links (target_type, target_id, relationship_type);

CREATE TABLE IF NOT EXISTS tags (
    id TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT, description TEXT, created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS idx_tags_name_unique ON tags (name);
CREATE TABLE IF NOT EXISTS entity_tags (
    id TEXT PRIMARY KEY, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, tag_id TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (tag_id) REFERENCES tags (id));
CREATE UNIQUE INDEX IF NOT EXISTS idx_entity_tags_unique ON entity_tags (entity_type, entity_id, tag_id);
CREATE INDEX IF NOT EXISTS idx_entity_tags_entity ON entity_tags (entity_type, entity_id);
CREATE INDEX IF NOT EXISTS idx_entity_tags_tag ON entity_tags (tag_id);

CREATE TABLE IF NOT EXISTS locations (
    id TEXT PRIMARY KEY, name TEXT NOT NULL, city TEXT, region TEXT, country TEXT, timezone TEXT, latitude REAL,
    longitude REAL, metadata_json TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS idx_locations_name ON locations (name);
CREATE TABLE IF NOT EXISTS entity_locations (
    id TEXT PRIMARY KEY, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, location_id TEXT NOT NULL,
    relationship_type TEXT NOT NULL, created_at INTEGER NOT NULL,
    FOREIGN KEY (location_id) REFERENCES locations (id));
CREATE UNIQUE INDEX IF NOT EXISTS idx_entity_locations_unique
    ON entity_locations (entity_type, entity_id, location_id, relationship_type);
CREATE INDEX IF NOT EXISTS idx_entity_locations_entity ON entity_locations (entity_type, entity_id);
CREATE INDEX IF NOT EXISTS idx_entity_locations_location ON entity_locations (location_id);

CREATE TABLE IF NOT EXISTS attached_resources (
    id TEXT PRIMARY KEY, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, resource_type TEXT NOT NULL,
    title TEXT NOT NULL, local_path TEXT, external_url TEXT, metadata_json TEXT, created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS idx_attached_resources_entity ON attached_resources (entity_type, entity_id, updated_at DESC);

CREATE TABLE IF NOT EXISTS status_definitions (
    id TEXT PRIMARY KEY, scope TEXT NOT NULL, value TEXT NOT NULL, label TEXT NOT NULL, color TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0, is_terminal INTEGER NOT NULL DEFAULT 0, metadata_json TEXT,
    created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS idx_status_definitions_scope_value ON status_definitions (scope, value);
CREATE INDEX IF NOT EXISTS idx_status_definitions_scope_sort ON status_definitions (scope, sort_order, label);
CREATE TABLE IF NOT EXISTS entity_statuses (
    id TEXT PRIMARY KEY, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, status_definition_id TEXT NOT NULL,
    note TEXT, updated_at INTEGER NOT NULL,
    FOREIGN KEY (status_definition_id) REFERENCES status_definitions (id));
CREATE UNIQUE INDEX IF NOT EXISTS idx_entity_statuses_entity ON entity_statuses (entity_type, entity_id);
CREATE INDEX IF NOT EXISTS idx_entity_statuses_definition ON entity_statuses (status_definition_id);

CREATE TABLE IF NOT EXISTS checklist_templates (
    id TEXT PRIMARY KEY, workspace_id TEXT, name TEXT NOT NULL, description TEXT, entity_type TEXT NOT NULL,
    metadata_json TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
    FOREIGN KEY (workspace_id) REFERENCES workspaces (id));
CREATE INDEX IF NOT EXISTS idx_checklist_templates_workspace ON checklist_templates (workspace_id, entity_type, name);
CREATE TABLE IF NOT EXISTS checklist_template_items (
    id TEXT PRIMARY KEY, template_id TEXT NOT NULL, title TEXT NOT NULL, description TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0, required INTEGER NOT NULL DEFAULT 0, metadata_json TEXT,
    created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
    FOREIGN KEY (template_id) REFERENCES checklist_templates (id));
CREATE INDEX IF NOT EXISTS idx_checklist_template_items_template ON checklist_template_items (template_id, sort_order, id);

CREATE TABLE IF NOT EXISTS checklists (
    id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, project_id TEXT, entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL, template_id TEXT, title TEXT NOT NULL, description TEXT, created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    FOREIGN KEY (workspace_id) REFERENCES workspaces (id),
    FOREIGN KEY (project_id) REFERENCES projects (id),
    FOREIGN KEY (template_id) REFERENCES checklist_templates (id));
CREATE INDEX IF NOT EXISTS idx_checklists_workspace ON checklists (workspace_id, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_checklists_project ON checklists (project_id, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_checklists_entity ON checklists (entity_type, entity_id, updated_at DESC);
CREATE TABLE IF NOT EXISTS checklist_items (
    id TEXT PRIMARY KEY, checklist_id TEXT NOT NULL, title TEXT NOT NULL, description TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0, required INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL DEFAULT 'todo',
    visual_state TEXT NOT NULL DEFAULT 'neutral', completed_at INTEGER, metadata_json TEXT,
    created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
    FOREIGN KEY (checklist_id) REFERENCES checklists (id));
CREATE INDEX IF NOT EXISTS idx_checklist_items_checklist ON checklist_items (checklist_id, sort_order, id);
CREATE INDEX IF NOT EXISTS idx_checklist_items_state ON checklist_items (state, visual_state);

CREATE TABLE IF NOT EXISTS reminders (
    id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, project_id TEXT, entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL, title TEXT NOT NULL, description TEXT, due_at INTEGER NOT NULL,
    state TEXT NOT NULL DEFAULT 'pending', metadata_json TEXT, created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    FOREIGN KEY (workspace_id) REFERENCES workspaces (id),
    FOREIGN KEY (project_id) REFERENCES projects (id));
CREATE INDEX IF NOT EXISTS idx_reminders_workspace_due ON reminders (workspace_id, state, due_at ASC);
CREATE INDEX IF NOT EXISTS idx_reminders_project_due ON reminders (project_id, state, due_at ASC);
CREATE INDEX IF NOT EXISTS idx_reminders_entity ON reminders (entity_type, entity_id, due_at ASC);

CREATE TABLE IF NOT EXISTS saved_views (
    id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, name TEXT NOT NULL, entity_type TEXT NOT NULL, query TEXT,
    filters_json TEXT, sort_json TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
    FOREIGN KEY (workspace_id) REFERENCES workspaces (id));
CREATE INDEX IF NOT EXISTS idx_saved_views_workspace_entity ON saved_views (workspace_id, entity_type, name);

CREATE TABLE IF NOT EXISTS templates (
    id TEXT PRIMARY KEY, workspace_id TEXT, name TEXT NOT NULL, template_type TEXT NOT NULL, description TEXT,
    config_json TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
    FOREIGN KEY (workspace_id) REFERENCES workspaces (id));
CREATE INDEX IF NOT EXISTS idx_templates_workspace_type ON templates (workspace_id, template_type, name);
)sql";

// Indexes for reads the tables above leave without one. The opener looks for stale sends
// and user turns on every call; without the first two, each of those updates would read the
// whole of its table, however many imported turns it holds. A workspace's reminders are
// listed by due time, which the index above cannot give in order (the state stands between),
// so without the third every list would sort all of the workspace's reminders first.
constexpr std::string_view k_read_indexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_send_attempts_status_updated_at ON send_attempts (status, updated_at);
CREATE INDEX IF NOT EXISTS idx_turns_sync_state_created_at ON turns (sync_state, created_at);
CREATE INDEX IF NOT EXISTS idx_reminders_workspace_due_at_id ON reminders (workspace_id, due_at, id);
)sql";

// In this order: a threads table from before the two thread columns, then the columns
// that every turns table gains after its creation statement.
constexpr store::ColumnAddition k_added_columns[] = {
    {"threads", "origin_kind", "TEXT NOT NULL DEFAULT 'imported'"},
    {"threads", "project_name", "TEXT"},
    {"turns", "attempt_id", "TEXT"},
    {"turns", "sync_state", "TEXT NOT NULL DEFAULT 'provider_imported'"},
    {"turns", "provider_node_id", "TEXT"},
    {"turns", "provider_created_at", "REAL"},
};

// The look that decides whether create_workspace_schema has work to do. It answers true when all
// three constants are met by the store and false as soon as one is not. A failed read is neither:
// TRY hands the error to the caller, so a store that cannot be read is never taken for one with
// missing tables. It only reads, which lets it run before the write lock is taken as well as under
// it. A constant added above must be checked here too, or a store that lacks only its contents
// would pass as complete and never receive them.
Result<bool> workspace_schema_complete(store::Database& connection) {
    // The && stops at the first part that is missing, so on a new file the columns are not asked
    // about before the tables are known to exist. The column check cannot be dropped in favour of
    // the table check: attempt_id, sync_state, provider_node_id and provider_created_at appear in
    // no CREATE TABLE statement, and only k_added_columns knows of them. For example, a store with
    // every table and index of k_schema but no turns.sync_state passes the first check, fails the
    // second, and answers false without reaching the third.
    return TRY(store::schema_objects_present(connection, k_schema)) &&
           TRY(store::columns_present(connection, k_added_columns)) &&
           TRY(store::schema_objects_present(connection, k_read_indexes));
}

}  // namespace

// The window, tool calls and the agent server each make these tables at their first open
// of a store: the look and the change are one immediate transaction (schema_steps.h), so
// that two first opens at once make each table and column once.
Result<> create_workspace_schema(store::Database& connection) {
    // The look is passed as a function and not as an answer taken beforehand, because it has to
    // run again once the lock is held. Say two processes both find threads missing: one gets the
    // lock and makes everything, the other waits, looks again, now gets true and changes nothing.
    // An answer from before the wait would send it on to work already done. Both functions hold
    // the connection by reference, so the look and the change see the same transaction. Within one
    // process, open_workspace_database comes here through prepared_files and not on every call.
    return store::change_schema_when_missing(
        connection, [&connection] { return workspace_schema_complete(connection); },
        [&connection]() -> Result<> {
            // Comes first because the next step alters threads and turns, which must exist by
            // then. Each statement says IF NOT EXISTS, so a store with some of the tables gains
            // just the others and keeps its rows. It also means that an existing table is left
            // with the columns it has: a column written only into a CREATE TABLE above reaches new
            // stores but no older one. That is why origin_kind and project_name stand both in the
            // threads statement and in k_added_columns; a later column needs a row there as well.
            TRY(connection.execute_batch(k_schema));
            // On a new store threads already has both of its columns, while turns goes from the 10
            // of its creation statement to 14. SQLite refuses to add a NOT NULL column without a
            // default, so origin_kind and sync_state carry one, and rows already in the table take
            // it. Older turns thus become 'provider_imported', which the opener's update passes
            // over, as it looks for 'provider_pending'. Their attempt_id stays NULL, which that
            // update reads as having no send. A different default for sync_state would change
            // which old turns it marks as abandoned.
            TRY(store::add_columns_if_missing(connection, k_added_columns));
            // After the column upgrades: the turns index covers a column that they add.
            return connection.execute_batch(k_read_indexes);
        });
}

}  // namespace tovik::workspace
