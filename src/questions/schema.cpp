/*
 * Defines the storage for questions, remembered answers and the links between workflow steps and
 * questions. Three functions only return SQL text for a caller to run, while the last one executes
 * its batch on the connection. Everything uses IF NOT EXISTS, so running it again is harmless to
 * existing data but does not alter an object that already exists under that name; a changed
 * definition here does not reach such a database by itself.
 */
#include "questions/schema.h"

namespace tovik::questions {

// A question needs a worker but not a run, and deleting either parent deletes the question where
// foreign keys are enforced. The index serves lists of one worker's questions by status, newest
// first.
std::string_view worker_information_requests_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS worker_information_requests (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL,
    worker_run_id TEXT,
    stage_id TEXT,
    question TEXT NOT NULL,
    context_json TEXT NOT NULL DEFAULT '{}',
    status TEXT NOT NULL DEFAULT 'open',
    answer_json TEXT,
    remember_answer INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    resolved_at INTEGER,
    FOREIGN KEY (worker_id) REFERENCES workers(id) ON DELETE CASCADE,
    FOREIGN KEY (worker_run_id) REFERENCES worker_runs(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_information_requests_worker_status
    ON worker_information_requests(worker_id, status, created_at DESC);
)sql";
}

// Deleting a worker removes the memories tied to it, but a global memory has no worker and stays.
// If the question it came from goes too, source_request_id becomes null and the answer is kept.
// The partial index is also the conflict target of the upsert in remembered_answers.cpp, so the
// two conditions must stay alike.
std::string_view responsibility_memories_ddl() {
    // A unique index lets any number of rows with a null worker_id share a key, so the
    // partial index keeps global memories unique as well.
    return R"sql(
CREATE TABLE IF NOT EXISTS responsibility_memories (
    id TEXT PRIMARY KEY,
    worker_id TEXT,
    question_key TEXT NOT NULL,
    answer_json TEXT NOT NULL,
    source_request_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    FOREIGN KEY (worker_id) REFERENCES workers(id) ON DELETE CASCADE,
    FOREIGN KEY (source_request_id) REFERENCES worker_information_requests(id) ON DELETE SET NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_responsibility_memories_scope
    ON responsibility_memories(worker_id, question_key);
CREATE UNIQUE INDEX IF NOT EXISTS idx_responsibility_memories_global_scope
    ON responsibility_memories(question_key) WHERE worker_id IS NULL;
)sql";
}

// Versions vanish with their memory, but losing the source question or an earlier version only
// clears the reference. The index matches the search for a memory's newest version.
std::string_view responsibility_memory_versions_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS responsibility_memory_versions (
    id TEXT PRIMARY KEY,
    memory_id TEXT NOT NULL,
    answer_json TEXT NOT NULL,
    approval_scope TEXT NOT NULL,
    provenance_json TEXT NOT NULL DEFAULT '{}',
    source_request_id TEXT,
    supersedes_version_id TEXT,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (memory_id) REFERENCES responsibility_memories(id) ON DELETE CASCADE,
    FOREIGN KEY (source_request_id) REFERENCES worker_information_requests(id) ON DELETE SET NULL,
    FOREIGN KEY (supersedes_version_id) REFERENCES responsibility_memory_versions(id) ON DELETE SET NULL
);
CREATE INDEX IF NOT EXISTS idx_responsibility_memory_versions_memory
    ON responsibility_memory_versions(memory_id, created_at DESC);
)sql";
}

// Both triggers are attached to tables created elsewhere, worker_runs and agent_question_links,
// which must exist before this runs. Each attempt of a step has at most one question, and each
// question belongs to one attempt. The delete trigger clears a link's permission even on a
// connection that does not enforce foreign keys.
Result<> ensure_workflow_question_schema(store::Database& connection) {
    // The view lists a suggestion only while the live run is paused, the step waits and the
    // question is open. Attempts must match: a question from attempt 1 drops out once the step's
    // attempt_count is 2. The permission must name the run's own plan version. expires_at is
    // returned but not compared with the time, so that is left to the reader. The closing trigger
    // fires when a run's status changes to an ended one; it cancels answered workflow questions as
    // well as open ones and leaves questions without an attempt row alone.
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS workflow_question_attempts (
    request_id TEXT PRIMARY KEY REFERENCES worker_information_requests(id) ON DELETE CASCADE,
    step_run_id TEXT NOT NULL REFERENCES worker_step_runs(id) ON DELETE CASCADE,
    attempt INTEGER NOT NULL CHECK(attempt>0),
    UNIQUE (step_run_id, attempt)
);
CREATE TABLE IF NOT EXISTS workflow_agent_permissions (
    link_hash TEXT PRIMARY KEY REFERENCES agent_question_links(token_hash) ON DELETE CASCADE,
    plan_version_id TEXT NOT NULL
);
CREATE TRIGGER IF NOT EXISTS forget_workflow_agent_permission AFTER DELETE ON agent_question_links
BEGIN
    DELETE FROM workflow_agent_permissions WHERE link_hash = OLD.token_hash;
END;
CREATE VIEW IF NOT EXISTS authorized_workflow_answers AS
    SELECT q.id AS request_id, q.worker_id AS worker_id, q.worker_run_id AS worker_run_id,
           g.suggestion_json AS suggestion_json, l.expires_at AS expires_at,
           p.plan_version_id AS plan_version_id
      FROM worker_information_requests q
      JOIN workflow_question_attempts a ON a.request_id = q.id
      JOIN worker_step_runs s ON s.id = a.step_run_id AND s.attempt_count = a.attempt
                             AND s.worker_run_id = q.worker_run_id
      JOIN worker_runs r ON r.id = q.worker_run_id AND r.worker_id = q.worker_id
      JOIN agent_matching_questions m ON m.request_id = q.id AND m.in_scope
      JOIN agent_question_links l ON l.token_hash = m.link_hash
      JOIN workflow_agent_permissions p ON p.link_hash = l.token_hash
                                       AND p.plan_version_id = r.plan_version_id
      JOIN agent_question_deliveries d ON d.link_hash = l.token_hash AND d.request_id = q.id
      JOIN agent_question_grants g ON g.token_hash = d.grant_hash AND g.request_id = q.id
     WHERE r.execution_mode = 'live' AND r.status = 'paused' AND r.completed_at IS NULL
       AND q.status = 'open' AND q.dismissed = 0
       AND s.step_type_snapshot = 'ask_question' AND s.status = 'waiting' AND s.resume_at IS NULL
       AND g.suggestion_json IS NOT NULL;
CREATE TRIGGER IF NOT EXISTS close_workflow_questions_on_run_end AFTER UPDATE OF status ON worker_runs
WHEN NEW.status IN ('cancelled','completed','failed') AND NEW.status IS NOT OLD.status
BEGIN
    UPDATE worker_information_requests
       SET status = 'cancelled', resolved_at = COALESCE(NEW.completed_at, resolved_at)
     WHERE worker_run_id = NEW.id AND status IN ('open','answered')
       AND id IN (SELECT a.request_id FROM workflow_question_attempts a
                    JOIN worker_step_runs s ON s.id = a.step_run_id
                   WHERE s.worker_run_id = NEW.id);
END;
)sql");
}

}  // namespace tovik::questions
