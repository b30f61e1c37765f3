/*
 * Creates the tables, view and triggers on which sharing single questions and recurring links
 * rests. Grants hold the hash of a question code and at most one suggestion; links describe a kind
 * of question, and deliveries tie a link to the grants it handed out. Withdrawal is left to the
 * database, so an update made by other code also removes a grant. The statements use IF NOT
 * EXISTS, so a repeated call is harmless but does not change an object that already exists under
 * the same name.
 */
#include "agents/schema.h"

namespace tovik::agents {

Result<> ensure_agent_question_tables(store::Database& connection) {
    // The primary key allows one grant per question, and deleting the grant also drops its
    // suggestion. An UPDATE OF trigger fires when a column is merely named in the SET list, so the
    // WHEN clause checks for a real change. IS NOT treats NULL as a value: worker_run_id going
    // from NULL to a run counts as a change, where <> would yield NULL and keep the grant. The
    // EXISTS test skips the delete when no grants are stored.
    TRY(connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS agent_question_grants (
    request_id TEXT PRIMARY KEY REFERENCES worker_information_requests(id) ON DELETE CASCADE,
    token_hash TEXT NOT NULL UNIQUE,
    question_digest TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    suggestion_json TEXT
);
CREATE TRIGGER IF NOT EXISTS retire_agent_question
AFTER UPDATE OF status, dismissed, question, expected_answer_type, suggested_choices_json,
                worker_id, worker_run_id, created_at ON worker_information_requests
WHEN NEW.worker_id IS NOT OLD.worker_id
  OR NEW.worker_run_id IS NOT OLD.worker_run_id
  OR NEW.created_at IS NOT OLD.created_at
  OR NEW.question IS NOT OLD.question
  OR NEW.expected_answer_type IS NOT OLD.expected_answer_type
  OR NEW.suggested_choices_json IS NOT OLD.suggested_choices_json
  OR NEW.status <> 'open'
  OR NEW.dismissed <> 0
BEGIN
    DELETE FROM agent_question_grants WHERE request_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS retire_finished_run_questions AFTER UPDATE OF status, completed_at ON worker_runs
WHEN (NEW.completed_at IS NOT NULL OR NEW.status IN ('completed','failed','cancelled'))
 AND EXISTS(SELECT 1 FROM agent_question_grants)
BEGIN
    DELETE FROM agent_question_grants
     WHERE request_id IN (SELECT id FROM worker_information_requests WHERE worker_run_id = NEW.id);
END;
)sql"));
    // In the view, IS lets a link with a NULL stage, fact or contract match questions where it is
    // NULL too. With created_at 1000 and boundary_rowid 7, a question created at 1000 is in scope
    // from rowid 8 on, and a later one with any rowid. The link trigger runs BEFORE DELETE because
    // it needs the delivery rows to find the grants. The reassignment trigger removes only grants
    // recorded in a delivery, so a grant shared without a link survives such a change.
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS agent_question_links (
    token_hash TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    first_request TEXT NOT NULL,
    stage TEXT,
    fact TEXT,
    contract TEXT,
    blocks INTEGER NOT NULL,
    prompt TEXT NOT NULL,
    kind TEXT NOT NULL,
    choices TEXT NOT NULL,
    boundary_rowid INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_agent_links_worker ON agent_question_links(worker_id);
CREATE VIEW IF NOT EXISTS agent_matching_questions AS
    SELECT q.id AS request_id, l.token_hash AS link_hash, l.expires_at AS expires_at,
           (q.id = l.first_request
            OR q.created_at > l.created_at
            OR (q.created_at = l.created_at AND q.rowid > l.boundary_rowid)) AS in_scope
      FROM agent_question_links l
      JOIN worker_information_requests q
        ON q.worker_id = l.worker_id
       AND q.stage_id IS l.stage
       AND q.missing_fact_id IS l.fact
       AND q.action_contract_id IS l.contract
       AND q.blocks_worker = l.blocks
       AND q.question = l.prompt
       AND q.expected_answer_type = l.kind
       AND q.suggested_choices_json = l.choices;
CREATE TABLE IF NOT EXISTS agent_question_deliveries (
    link_hash TEXT NOT NULL REFERENCES agent_question_links(token_hash) ON DELETE CASCADE,
    request_id TEXT NOT NULL REFERENCES worker_information_requests(id) ON DELETE CASCADE,
    grant_hash TEXT,
    PRIMARY KEY (link_hash, request_id)
);
CREATE TRIGGER IF NOT EXISTS retire_linked_question_grants BEFORE DELETE ON agent_question_links
BEGIN
    DELETE FROM agent_question_grants
     WHERE token_hash IN (SELECT grant_hash FROM agent_question_deliveries
                           WHERE link_hash = OLD.token_hash AND grant_hash IS NOT NULL);
    DELETE FROM agent_question_deliveries WHERE link_hash = OLD.token_hash;
END;
CREATE TRIGGER IF NOT EXISTS retire_reassigned_question
AFTER UPDATE OF stage_id, missing_fact_id, action_contract_id, blocks_worker ON worker_information_requests
WHEN NEW.stage_id IS NOT OLD.stage_id
  OR NEW.missing_fact_id IS NOT OLD.missing_fact_id
  OR NEW.action_contract_id IS NOT OLD.action_contract_id
  OR NEW.blocks_worker != OLD.blocks_worker
BEGIN
    DELETE FROM agent_question_grants
     WHERE request_id = NEW.id
       AND token_hash IN (SELECT grant_hash FROM agent_question_deliveries
                           WHERE request_id = NEW.id AND grant_hash IS NOT NULL);
END;
)sql");
}

}  // namespace tovik::agents
