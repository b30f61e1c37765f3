/*
 * Creates the submission tables with their indexes and triggers in one batch. IF NOT EXISTS lets
 * it run again on a prepared database, but also means that editing a definition here leaves an
 * existing table, index or trigger as it was.
 */
#include "marketplace/creator/schema.h"

namespace tovik::marketplace::creator {

Result<> ensure_marketplace_submission_tables(store::Database& connection) {
    // The first trigger leaves response_json and completed_at out of its column list, so a receipt
    // can be stored on a row whose request is frozen. Changed contents go into the revisions
    // table, where UNIQUE(request_key, prior_digest) allows one successor per earlier digest. The
    // history index puts rows without a receipt first, then the newest.
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS task_marketplace_submissions (
    connection_id TEXT NOT NULL,
    account_id TEXT NOT NULL,
    package_id TEXT NOT NULL,
    package_version INTEGER NOT NULL,
    request_key TEXT NOT NULL UNIQUE,
    request_digest TEXT NOT NULL,
    input_json TEXT NOT NULL,
    request_json TEXT NOT NULL,
    response_json TEXT,
    created_at INTEGER NOT NULL,
    completed_at INTEGER,
    PRIMARY KEY (connection_id, account_id, package_id, package_version)
);
CREATE TRIGGER IF NOT EXISTS task_marketplace_submission_immutable
BEFORE UPDATE OF connection_id, account_id, package_id, package_version, request_key, request_digest, input_json,
    request_json ON task_marketplace_submissions
BEGIN
    SELECT RAISE(ABORT, 'Submission requests are immutable');
END;
CREATE INDEX IF NOT EXISTS task_marketplace_submissions_history
    ON task_marketplace_submissions(connection_id, account_id, (response_json IS NULL) DESC, created_at DESC,
                                    request_key DESC);
CREATE TABLE IF NOT EXISTS task_marketplace_submission_revisions (
    revision_id INTEGER PRIMARY KEY,
    request_key TEXT NOT NULL REFERENCES task_marketplace_submissions(request_key),
    prior_digest TEXT NOT NULL,
    request_digest TEXT NOT NULL,
    input_json TEXT NOT NULL,
    request_json TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    UNIQUE(request_key, prior_digest)
);
CREATE INDEX IF NOT EXISTS task_marketplace_submission_revision_head
    ON task_marketplace_submission_revisions(request_key, revision_id DESC);
CREATE TRIGGER IF NOT EXISTS task_marketplace_submission_revision_immutable
BEFORE UPDATE ON task_marketplace_submission_revisions
BEGIN
    SELECT RAISE(ABORT, 'Submission revisions are immutable');
END;
)sql");
}

}  // namespace tovik::marketplace::creator
