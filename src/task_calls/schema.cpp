/*
 * Creates the SQLite tables, index and triggers that hold callable versions and the bookkeeping of
 * task calls. Each function sends one batch of SQL and hands back its result, so the rules on
 * these rows live in the database and bind every statement that writes them. Each object is
 * created with IF NOT EXISTS, so a repeated run leaves it alone, and editing a CHECK or trigger
 * here does not change a database that already has it.
 */
#include "task_calls/schema.h"

namespace tovik::task_calls {

Result<> ensure_task_callable_versions_table(store::Database& connection) {
    // Version numbers are unique per task: a second row for the same task_id with version_number 3
    // is refused, while another task may have its own 3. The two triggers abort any UPDATE or
    // DELETE that touches a row, so a changed snapshot has to be inserted as a new row.
    return connection.execute_batch(R"sql(CREATE TABLE IF NOT EXISTS task_callable_versions (
        id TEXT PRIMARY KEY,task_id TEXT NOT NULL,version_number INTEGER NOT NULL,
        digest TEXT NOT NULL,snapshot_json TEXT NOT NULL,created_at INTEGER NOT NULL,
        UNIQUE(task_id,version_number));
        CREATE TRIGGER IF NOT EXISTS task_callable_versions_no_update BEFORE UPDATE ON task_callable_versions
        BEGIN SELECT RAISE(ABORT,'Callable versions are immutable; publish a new version.'); END;
        CREATE TRIGGER IF NOT EXISTS task_callable_versions_no_delete BEFORE DELETE ON task_callable_versions
        BEGIN SELECT RAISE(ABORT,'Callable versions are retained for pinned callers and history.'); END;)sql");
}

// The batch puts a trigger on worker_step_attempts, and SQLite refuses to create a trigger on a
// table that does not exist.
Result<> ensure_task_call_roots_table(store::Database& connection) {
    // The charge row must be inserted before its attempt row, because the trigger looks for it
    // BEFORE INSERT. Attempt 2 of a step needs its own charge with attempt_number 2; the one for
    // attempt 1 does not count. Runs that are neither a root nor a child here pass freely. A
    // parent step run has at most one invocation, and an update raising invocations_used from 25
    // to 26 fails its CHECK. The immutability trigger fires when a listed column is named in SET,
    // even with an unchanged value, so updates should name only columns such as status,
    // output_json or settled_at.
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS task_call_roots (
    root_run_id TEXT PRIMARY KEY REFERENCES worker_runs(id) ON DELETE CASCADE,
    invocations_used INTEGER NOT NULL CHECK(invocations_used>=0 AND invocations_used<=25),
    action_attempts_used INTEGER NOT NULL CHECK(action_attempts_used>=0 AND action_attempts_used<=10000),
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS task_call_invocations (
    id TEXT PRIMARY KEY,
    parent_run_id TEXT NOT NULL REFERENCES worker_runs(id) ON DELETE CASCADE,
    parent_step_run_id TEXT NOT NULL UNIQUE REFERENCES worker_step_runs(id) ON DELETE CASCADE,
    parent_attempt INTEGER NOT NULL CHECK(parent_attempt>0),
    parent_profile_id TEXT NOT NULL,
    child_run_id TEXT NOT NULL UNIQUE REFERENCES worker_runs(id) ON DELETE CASCADE,
    child_profile_id TEXT NOT NULL,
    root_run_id TEXT NOT NULL REFERENCES task_call_roots(root_run_id) ON DELETE CASCADE,
    depth INTEGER NOT NULL CHECK(depth=1),
    task_id TEXT NOT NULL,
    version_id TEXT NOT NULL,
    version_digest TEXT NOT NULL,
    frozen_json TEXT NOT NULL,
    frozen_digest TEXT NOT NULL,
    status TEXT NOT NULL CHECK(status IN ('active','paused','needs_review','completed','continued_failed','failed','cancelled')),
    failure_behavior TEXT NOT NULL CHECK(failure_behavior IN ('pause','continue','stop')),
    paused_child_status TEXT,
    paused_child_control TEXT,
    output_json TEXT,
    error_message TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    settled_at INTEGER
);
CREATE INDEX IF NOT EXISTS idx_task_call_root ON task_call_invocations(root_run_id, status);
CREATE TABLE IF NOT EXISTS task_call_action_charges (
    step_run_id TEXT NOT NULL REFERENCES worker_step_runs(id) ON DELETE CASCADE,
    attempt_number INTEGER NOT NULL CHECK(attempt_number>0),
    run_id TEXT NOT NULL REFERENCES worker_runs(id) ON DELETE CASCADE,
    root_run_id TEXT NOT NULL REFERENCES task_call_roots(root_run_id) ON DELETE CASCADE,
    PRIMARY KEY (step_run_id, attempt_number)
);
CREATE TRIGGER IF NOT EXISTS task_call_invocations_live_delete
BEFORE DELETE ON task_call_invocations
WHEN OLD.status IN ('active','paused','needs_review')
BEGIN
    SELECT RAISE(ABORT, 'Stop the child invocation before deleting its run history');
END;
CREATE TRIGGER IF NOT EXISTS task_call_attempt_requires_charge
BEFORE INSERT ON worker_step_attempts
WHEN (EXISTS(SELECT 1 FROM task_call_roots WHERE root_run_id = NEW.worker_run_id)
      OR EXISTS(SELECT 1 FROM task_call_invocations WHERE child_run_id = NEW.worker_run_id))
 AND NOT EXISTS(SELECT 1 FROM task_call_action_charges c
                 WHERE c.step_run_id = NEW.worker_step_run_id AND c.run_id = NEW.worker_run_id
                   AND c.attempt_number = NEW.attempt_number)
BEGIN
    SELECT RAISE(ABORT, 'Callable action attempt requires an atomic budget charge');
END;
CREATE TRIGGER IF NOT EXISTS task_call_invocations_immutable
BEFORE UPDATE OF id, parent_run_id, parent_step_run_id, parent_attempt, parent_profile_id,
                 child_run_id, child_profile_id, root_run_id, depth, task_id, version_id,
                 version_digest, frozen_json, frozen_digest, failure_behavior, created_at
ON task_call_invocations
BEGIN
    SELECT RAISE(ABORT, 'Callable invocation snapshots are immutable');
END;
)sql");
}

}  // namespace tovik::task_calls
