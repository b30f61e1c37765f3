/*
 * Supplies the SQL that builds the run tables, their indexes and their triggers. Most functions
 * only return text for the caller to execute; the three that take a connection run it themselves,
 * because they must first look at the store or take several steps. Apart from the attempt
 * triggers, which are compared by text, objects already present are left as they are, so a changed
 * definition here does not reach a store that has the old one. Rows about a run hang from
 * worker_runs and go with it through cascading foreign keys, which SQLite honours only on
 * connections that have foreign keys turned on.
 */
#include "runs/schema.h"

#include <string>
#include <string_view>

#include "store/sqlite/query.h"
#include "store/sqlite/schema_steps.h"

namespace tovik::runs {

// A column added to this text would exist only in new stores; an existing table needs a separate
// step that adds it, as runtime_kind gets below. completed_at may be null, so a row can be stored
// before its run has ended.
std::string_view worker_runs_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS worker_runs (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL,
    status TEXT NOT NULL,
    started_at INTEGER NOT NULL,
    completed_at INTEGER,
    trigger_type TEXT NOT NULL,
    execution_mode TEXT NOT NULL DEFAULT 'validation',
    error_summary TEXT,
    failed_step_label TEXT,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (worker_id) REFERENCES workers(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_worker_runs_worker_started ON worker_runs(worker_id, started_at DESC);
)sql";
}

// worker_step_id has no foreign key, so deleting a step definition leaves its past step runs in
// place. attempt_count, which the attempt triggers read, is not among these columns and must be
// added before any status update on this table.
std::string_view worker_step_runs_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS worker_step_runs (
    id TEXT PRIMARY KEY,
    worker_run_id TEXT NOT NULL,
    worker_step_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    status TEXT NOT NULL,
    started_at INTEGER NOT NULL,
    completed_at INTEGER,
    output_json TEXT,
    error_message TEXT,
    FOREIGN KEY (worker_run_id) REFERENCES worker_runs(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_worker_step_runs_run ON worker_step_runs(worker_run_id, position);
)sql";
}

// Deleting a plan version only empties plan_version_id and keeps the decision with its reason,
// while deleting the run removes the decision.
std::string_view plan_execution_decisions_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS plan_execution_decisions (
    id TEXT PRIMARY KEY,
    worker_run_id TEXT NOT NULL,
    plan_version_id TEXT,
    plan_step_id TEXT NOT NULL,
    decision TEXT NOT NULL,
    reason TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (worker_run_id) REFERENCES worker_runs(id) ON DELETE CASCADE,
    FOREIGN KEY (plan_version_id) REFERENCES responsibility_plan_versions(id) ON DELETE SET NULL
);
CREATE INDEX IF NOT EXISTS idx_plan_execution_decisions_run ON plan_execution_decisions(worker_run_id, created_at);
)sql";
}

// The primary key allows one pending retry per worker. Code that changes a worker and records a
// retry must write the retry last, since a worker update that changes updated_at already deletes
// it.
std::string_view schedule_retries_ddl() {
    // IS NOT treats null as a value: next_run_at going from null to 5 counts as a change, where <>
    // would give null and the trigger would stay silent. The closing UPDATE can run again without
    // effect, because rewritten rows no longer match its condition.
    return R"sql(
CREATE TABLE IF NOT EXISTS worker_schedule_retries (
    worker_id TEXT PRIMARY KEY REFERENCES workers(id) ON DELETE CASCADE,
    attempts INTEGER NOT NULL,
    retry_at INTEGER NOT NULL,
    advice TEXT NOT NULL
);
CREATE TRIGGER IF NOT EXISTS clear_changed_worker_schedule_retry AFTER UPDATE ON workers
WHEN OLD.status IS NOT NEW.status
  OR OLD.next_run_at IS NOT NEW.next_run_at
  OR OLD.active_plan_version_id IS NOT NEW.active_plan_version_id
  OR OLD.schedule_type IS NOT NEW.schedule_type
  OR OLD.schedule_config IS NOT NEW.schedule_config
  OR OLD.updated_at IS NOT NEW.updated_at
BEGIN
    DELETE FROM worker_schedule_retries WHERE worker_id = NEW.id;
END;
CREATE INDEX IF NOT EXISTS idx_worker_schedule_activity ON activity_events(worker_id, created_at DESC)
    WHERE event_type IN ('scheduled_start_delayed','scheduled_retry_requested','scheduled_start_skipped');
UPDATE worker_schedule_retries SET advice = 'Review the task setup, then retry its scheduled start.'
    WHERE advice = 'Open the task and choose Do this now to see what needs attention.';
)sql";
}

// Runs without a workflow_execution_id take no room in this index. A query that compares that
// column with a value can still use it, as such a comparison already excludes null.
std::string_view history_group_index_ddl() {
    return "CREATE INDEX IF NOT EXISTS idx_history_group ON worker_runs(worker_id, workflow_execution_id) "
           "WHERE workflow_execution_id IS NOT NULL;";
}

// The id column settles the order of runs that started at the same moment. A query can use this
// index only if its own conditions limit execution_mode to these two values.
std::string_view isolated_tests_index_ddl() {
    return "CREATE INDEX IF NOT EXISTS idx_worker_isolated_tests ON worker_runs(worker_id, plan_version_id, "
           "started_at DESC, id DESC) WHERE execution_mode IN ('test_step','test_from_here');";
}

// With id last, workers due at the same moment come out in a fixed order.
std::string_view scheduler_due_index_ddl() {
    return "CREATE INDEX IF NOT EXISTS idx_workers_scheduler_due ON workers(status, next_run_at, id);";
}

// Status is matched exactly and resume_at as a range, so due runs are read as one stretch of the
// index. The text has no closing semicolon, so anything joined after it must bring one.
std::string_view waiting_resume_index_ddl() {
    return "CREATE INDEX IF NOT EXISTS idx_worker_runs_waiting_resume ON worker_runs(status,resume_at)";
}

// Each row holds the configuration before and after, so a repair can be read without its
// neighbours. Reusing a revision number for the same step run is refused.
std::string_view target_repairs_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS worker_step_target_repairs (
    id TEXT PRIMARY KEY,
    worker_step_run_id TEXT NOT NULL REFERENCES worker_step_runs(id) ON DELETE CASCADE,
    revision INTEGER NOT NULL,
    before_config_json TEXT NOT NULL,
    after_config_json TEXT NOT NULL,
    after_attempt INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    UNIQUE (worker_step_run_id, revision)
);
CREATE INDEX IF NOT EXISTS idx_target_repairs_step ON worker_step_target_repairs(worker_step_run_id, revision);
)sql";
}

// The integer primary key is SQLite's own row number, so actions with an equal handed_at still
// keep their order of insertion. Only handed_at is a required time; the outcome columns may be
// null, so a row can be written at hand-over and completed later.
std::string_view page_action_records_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS page_action_records (
    id INTEGER PRIMARY KEY,
    worker_run_id TEXT NOT NULL REFERENCES worker_runs(id) ON DELETE CASCADE,
    worker_step_run_id TEXT NOT NULL REFERENCES worker_step_runs(id) ON DELETE CASCADE,
    attempt_number INTEGER NOT NULL,
    step_type TEXT NOT NULL,
    page_url TEXT,
    carrier_id TEXT,
    state TEXT NOT NULL,
    reached TEXT,
    reached_url TEXT,
    handed_at INTEGER NOT NULL,
    settled_at INTEGER,
    page_ended_at INTEGER,
    UNIQUE (worker_step_run_id, attempt_number)
);
CREATE INDEX IF NOT EXISTS idx_page_action_records_run ON page_action_records(worker_run_id, id);
)sql";
}

// The attempt triggers as the store keeps them (sqlite_master holds each statement's text
// without its closing semicolon). Their conditions name at most two statuses in a list:
// SQLite tests a longer list through a temporary table that it builds each time, and these
// run at every step's end.
constexpr const char* k_attempt_terminal_trigger = R"sql(CREATE TRIGGER trg_worker_step_attempt_terminal AFTER UPDATE OF status ON worker_step_runs
WHEN OLD.status IN ('running','waiting') AND (NEW.status IN ('completed','failed') OR NEW.status = 'skipped')
BEGIN
    UPDATE worker_step_attempts
       SET status = NEW.status,
           completed_at = COALESCE(NEW.completed_at, CAST(strftime('%s','now') AS INTEGER)*1000),
           error_message = NEW.error_message
     WHERE worker_step_run_id = NEW.id AND attempt_number = NEW.attempt_count;
END)sql";

// The update that queues the step again must leave attempt_count at the failed attempt's number:
// with 2, row 2 is closed as failed. Without an error message the attempt stays open. Adding IF
// NOT EXISTS to this text would make the comparison below fail each time, since SQLite leaves
// those words out of what it stores.
constexpr const char* k_attempt_retry_trigger = R"sql(CREATE TRIGGER trg_worker_step_attempt_retry AFTER UPDATE OF status ON worker_step_runs
WHEN OLD.status = 'running' AND NEW.status = 'queued' AND NEW.error_message IS NOT NULL
BEGIN
    UPDATE worker_step_attempts
       SET status = 'failed',
           completed_at = CAST(strftime('%s','now') AS INTEGER)*1000,
           error_message = NEW.error_message
     WHERE worker_step_run_id = NEW.id AND attempt_number = NEW.attempt_count;
END)sql";

// The unique pair of step run and attempt number means a trigger closes at most one row. If no
// such row exists, the trigger changes nothing and the step run's own update still succeeds.
Result<> create_step_attempts_table(store::Database& connection) {
    TRY(connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS worker_step_attempts (
    id TEXT PRIMARY KEY,
    worker_step_run_id TEXT NOT NULL,
    worker_run_id TEXT NOT NULL,
    attempt_number INTEGER NOT NULL,
    status TEXT NOT NULL,
    started_at INTEGER NOT NULL,
    completed_at INTEGER,
    error_message TEXT,
    created_at INTEGER NOT NULL,
    UNIQUE (worker_step_run_id, attempt_number),
    FOREIGN KEY (worker_step_run_id) REFERENCES worker_step_runs(id) ON DELETE CASCADE,
    FOREIGN KEY (worker_run_id) REFERENCES worker_runs(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_worker_step_attempts_run ON worker_step_attempts(worker_run_id, started_at);
)sql"));

    // The triggers carry their own time in whole seconds because a step run may end
    // without a completion time of its own; the engine's own updates bind milliseconds.
    // They are replaced only when the store holds another text for them: a replacement
    // changes the schema, which every other connection would then read again.
    bool as_written = TRY(store::query_bool(
        connection,
        "SELECT count(*) = 2 FROM sqlite_master WHERE type = 'trigger' AND "
        "((name = 'trg_worker_step_attempt_terminal' AND sql = ?1) OR (name = 'trg_worker_step_attempt_retry' AND sql = ?2))",
        std::string_view(k_attempt_terminal_trigger), std::string_view(k_attempt_retry_trigger)));
    // Both names and both texts must match. If one trigger differs the count is 1, and both are
    // replaced.
    if (as_written)
        return {};
    // A savepoint works inside a transaction the caller may already have open, where BEGIN would
    // fail. The trigger texts carry no closing semicolon, so it is added here.
    auto replaced = connection.execute_batch(
        "SAVEPOINT tovik_attempt_triggers;"
        "DROP TRIGGER IF EXISTS trg_worker_step_attempt_terminal;"
        "DROP TRIGGER IF EXISTS trg_worker_step_attempt_retry;" +
        std::string(k_attempt_terminal_trigger) + ";" + std::string(k_attempt_retry_trigger) +
        ";RELEASE tovik_attempt_triggers;");
    // ROLLBACK TO undoes the drops but keeps the savepoint itself, so RELEASE must follow it.
    if (!replaced) {
        // Without this the savepoint would stay open as a transaction on a connection
        // that its caller may go on using.
        (void)connection.execute_batch(
            "ROLLBACK TO tovik_attempt_triggers; RELEASE tovik_attempt_triggers;");
        return replaced;
    }
    return {};
}

// The typeof check is needed because an INTEGER column in SQLite still accepts text such as 'abc',
// which also passes generation>0, as text sorts above numbers.
Result<> create_task_call_browser_startups_table(store::Database& connection) {
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS task_call_browser_startups (
    child_run_id TEXT PRIMARY KEY REFERENCES worker_runs(id) ON DELETE CASCADE,
    invocation_id TEXT NOT NULL REFERENCES task_call_invocations(id) ON DELETE CASCADE,
    profile_id TEXT NOT NULL REFERENCES browser_profiles(id) ON DELETE CASCADE,
    launch_id TEXT NOT NULL UNIQUE,
    work_digest TEXT NOT NULL,
    target_url TEXT NOT NULL,
    status TEXT NOT NULL CHECK(status IN ('waiting','ready','failed','superseded')),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS task_call_launch_generations (
    child_run_id TEXT PRIMARY KEY REFERENCES worker_runs(id) ON DELETE CASCADE,
    generation INTEGER NOT NULL CHECK(typeof(generation)='integer' AND generation>0)
);
)sql");
}

// The column is added first and separately; if the batch then fails, a repeated call finds the
// column and goes on. Rows already stored get 'legacy'. browser_runtime_state must exist by now,
// as two triggers attach to it.
Result<> ensure_local_execution_sessions_table(store::Database& connection) {
    TRY(store::add_column_if_missing(connection, "worker_runs", "runtime_kind",
                                     "TEXT NOT NULL DEFAULT 'legacy'"));
    // Run 'r7' must have the runtime_id 'local-run:r7'. In the insert trigger each RAISE happens
    // only when its WHERE yields a row. Exclusion is checked from both sides, so it holds
    // whichever row comes first. In the view, a local session's runtime_id appears under
    // profile_id, and both halves must list their columns in the same order.
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS local_execution_sessions (
    run_id TEXT PRIMARY KEY REFERENCES worker_runs(id) ON DELETE CASCADE,
    runtime_id TEXT NOT NULL UNIQUE CHECK(runtime_id = 'local-run:' || run_id),
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    control_state TEXT NOT NULL CHECK(control_state IN ('running','pause','paused','needs_attention','idle','waiting_until','waiting_for_child','approval_required')),
    updated_at INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS local_execution_owner_insert BEFORE INSERT ON local_execution_sessions
BEGIN
    SELECT RAISE(ABORT, 'Local execution needs its exact owning run')
     WHERE NOT EXISTS(SELECT 1 FROM worker_runs WHERE id = NEW.run_id AND worker_id = NEW.worker_id);
    SELECT RAISE(ABORT, 'A run cannot own both local and browser execution')
     WHERE EXISTS(SELECT 1 FROM browser_runtime_state WHERE run_id = NEW.run_id OR profile_id = NEW.runtime_id)
        OR EXISTS(SELECT 1 FROM browser_profiles WHERE id = NEW.runtime_id);
END;
CREATE TRIGGER IF NOT EXISTS local_execution_owner_immutable
BEFORE UPDATE OF run_id, runtime_id, worker_id ON local_execution_sessions
WHEN NEW.run_id IS NOT OLD.run_id OR NEW.runtime_id IS NOT OLD.runtime_id OR NEW.worker_id IS NOT OLD.worker_id
BEGIN
    SELECT RAISE(ABORT, 'Execution ownership cannot change');
END;
CREATE TRIGGER IF NOT EXISTS browser_execution_excludes_local_insert BEFORE INSERT ON browser_runtime_state
WHEN EXISTS(SELECT 1 FROM local_execution_sessions WHERE run_id = NEW.run_id OR runtime_id = NEW.profile_id)
BEGIN
    SELECT RAISE(ABORT, 'A local run cannot acquire browser execution');
END;
CREATE TRIGGER IF NOT EXISTS browser_execution_excludes_local_update
BEFORE UPDATE OF run_id, profile_id ON browser_runtime_state
WHEN EXISTS(SELECT 1 FROM local_execution_sessions WHERE run_id = NEW.run_id OR runtime_id = NEW.profile_id)
BEGIN
    SELECT RAISE(ABORT, 'A local run cannot acquire browser execution');
END;
CREATE VIEW IF NOT EXISTS execution_runtime_bindings AS
    SELECT profile_id, worker_id, run_id, current_url, control_state, updated_at, 'browser' AS runtime_kind
      FROM browser_runtime_state
    UNION ALL
    SELECT runtime_id, worker_id, run_id, NULL, control_state, updated_at, 'local'
      FROM local_execution_sessions;
)sql");
}

}  // namespace tovik::runs
