/*
 * Supplies the SQL that creates the library's tables, indexes and triggers. The long script is
 * handed out as text for a caller to run, while the bundle pins table is created directly on a
 * connection. Package and pack versions are separate rows keyed by id and version, and items,
 * installations and receipts refer to such pairs. The request journals keep a request beside its
 * answer: response_json may be filled in later, while triggers refuse updates to the columns that
 * identify and carry the request. The delete rules act only on connections where SQLite enforces
 * foreign keys.
 */
#include "library/schema.h"

namespace tovik::library {

// The view points at a string literal, so it never dangles. Each CREATE has IF NOT EXISTS and the
// back-fill OR IGNORE, so the script can run again over filled tables, but an edited column list
// or trigger does not reach a database that already has the object. A submission row keeps its
// first request; revisions name the digest they replace, and UNIQUE (request_key, prior_digest)
// allows one successor per digest: after a revision from A to B, a second one from A is refused.
// The history indexes put unanswered requests first: IS NULL gives 1 for them, sorted descending.
std::string_view library_tables_ddl() {
    // The back-fill reads activity_events and workers, so both must exist before this runs. The
    // join on workers skips events whose worker is gone, because OR IGNORE does not cover foreign
    // key failures. Metadata that is not valid JSON becomes '{}', whose missing members give NULL
    // and match no package; json_extract on the bad text would stop the script. A worker with two
    // matching events gets one row, as worker_id is the primary key, and reviewed_digest stays
    // NULL. Recorded pack installations have no delete rule towards pack items, so they block
    // deleting their pack.
    return R"sql(
CREATE TABLE IF NOT EXISTS task_marketplace_packages (
    id TEXT NOT NULL,
    version INTEGER NOT NULL,
    visibility TEXT NOT NULL DEFAULT 'private',
    category TEXT NOT NULL,
    name TEXT NOT NULL,
    summary TEXT NOT NULL,
    author TEXT NOT NULL DEFAULT 'You',
    status TEXT NOT NULL DEFAULT 'active',
    package_json TEXT NOT NULL,
    source_worker_id TEXT REFERENCES workers(id) ON DELETE SET NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (id, version)
);
CREATE INDEX IF NOT EXISTS idx_task_marketplace_packages_category
    ON task_marketplace_packages(status, category, updated_at DESC);
CREATE TABLE IF NOT EXISTS task_marketplace_signed_receipts (
    package_id TEXT NOT NULL,
    package_version INTEGER NOT NULL,
    signed_json TEXT NOT NULL,
    review_digest TEXT NOT NULL,
    accepted_license_digest TEXT NOT NULL,
    imported_at INTEGER NOT NULL,
    imported_worker_id TEXT REFERENCES workers(id) ON DELETE SET NULL,
    PRIMARY KEY (package_id, package_version),
    FOREIGN KEY (package_id, package_version) REFERENCES task_marketplace_packages(id, version) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS task_marketplace_report_requests (
    request_key TEXT PRIMARY KEY,
    connection_id TEXT NOT NULL,
    account_id TEXT NOT NULL,
    input_json TEXT NOT NULL,
    response_json TEXT,
    created_at INTEGER NOT NULL,
    completed_at INTEGER
);
CREATE TRIGGER IF NOT EXISTS marketplace_report_request_immutable
BEFORE UPDATE OF request_key, connection_id, account_id, input_json, created_at ON task_marketplace_report_requests
BEGIN
    SELECT RAISE(ABORT, 'Report requests are immutable');
END;
CREATE INDEX IF NOT EXISTS task_marketplace_report_requests_history
    ON task_marketplace_report_requests(connection_id, account_id, (response_json IS NULL) DESC,
                                        created_at DESC, request_key DESC);
CREATE TABLE IF NOT EXISTS task_marketplace_review_requests (
    request_key TEXT PRIMARY KEY,
    connection_id TEXT NOT NULL,
    account_id TEXT NOT NULL,
    target_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    expected_status TEXT NOT NULL,
    input_json TEXT NOT NULL,
    body_json TEXT NOT NULL,
    response_json TEXT,
    created_at INTEGER NOT NULL,
    completed_at INTEGER,
    UNIQUE (connection_id, account_id, kind, target_id, expected_status)
);
CREATE TRIGGER IF NOT EXISTS marketplace_review_request_immutable
BEFORE UPDATE OF request_key, connection_id, account_id, target_id, kind, expected_status,
                 input_json, body_json, created_at ON task_marketplace_review_requests
BEGIN
    SELECT RAISE(ABORT, 'Review requests are immutable');
END;
CREATE INDEX IF NOT EXISTS task_marketplace_review_requests_history
    ON task_marketplace_review_requests(connection_id, account_id, (response_json IS NULL) DESC,
                                        created_at DESC, request_key DESC);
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
BEFORE UPDATE OF connection_id, account_id, package_id, package_version, request_key,
                 request_digest, input_json, request_json ON task_marketplace_submissions
BEGIN
    SELECT RAISE(ABORT, 'Submission requests are immutable');
END;
CREATE INDEX IF NOT EXISTS task_marketplace_submissions_history
    ON task_marketplace_submissions(connection_id, account_id, (response_json IS NULL) DESC,
                                    created_at DESC, request_key DESC);
CREATE TABLE IF NOT EXISTS task_marketplace_submission_revisions (
    revision_id INTEGER PRIMARY KEY,
    request_key TEXT NOT NULL REFERENCES task_marketplace_submissions(request_key),
    prior_digest TEXT NOT NULL,
    request_digest TEXT NOT NULL,
    input_json TEXT NOT NULL,
    request_json TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    UNIQUE (request_key, prior_digest)
);
CREATE INDEX IF NOT EXISTS task_marketplace_submission_revision_head
    ON task_marketplace_submission_revisions(request_key, revision_id DESC);
CREATE TRIGGER IF NOT EXISTS task_marketplace_submission_revision_immutable
BEFORE UPDATE ON task_marketplace_submission_revisions
BEGIN
    SELECT RAISE(ABORT, 'Submission revisions are immutable');
END;
CREATE TABLE IF NOT EXISTS task_library_save_receipts (
    request_id TEXT PRIMARY KEY,
    intent_digest TEXT NOT NULL,
    package_id TEXT NOT NULL,
    version INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS task_library_installations (
    worker_id TEXT PRIMARY KEY REFERENCES workers(id) ON DELETE CASCADE,
    package_id TEXT NOT NULL,
    package_version INTEGER NOT NULL,
    reviewed_digest TEXT,
    installed_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS task_library_trial_origins (
    trial_worker_id TEXT PRIMARY KEY REFERENCES workers(id) ON DELETE CASCADE,
    source_worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS task_library_adoption_receipts (
    request_digest TEXT PRIMARY KEY,
    plan_version_id TEXT NOT NULL REFERENCES responsibility_plan_versions(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS task_library_plan_updates (
    plan_version_id TEXT PRIMARY KEY REFERENCES responsibility_plan_versions(id) ON DELETE CASCADE,
    package_id TEXT NOT NULL,
    from_version INTEGER NOT NULL,
    from_digest TEXT NOT NULL,
    to_version INTEGER NOT NULL,
    to_digest TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS task_library_version_trials (
    source_worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    package_id TEXT NOT NULL,
    target_version INTEGER NOT NULL,
    reviewed_digest TEXT NOT NULL,
    trial_worker_id TEXT NOT NULL UNIQUE REFERENCES workers(id) ON DELETE CASCADE,
    PRIMARY KEY (source_worker_id, package_id, target_version)
);
INSERT OR IGNORE INTO task_library_installations(worker_id,package_id,package_version,installed_at)
SELECT a.worker_id, p.id, p.version, a.created_at
  FROM activity_events a
  JOIN workers w ON w.id = a.worker_id
  JOIN task_marketplace_packages p
    ON p.id = json_extract(CASE WHEN json_valid(a.metadata_json) THEN a.metadata_json ELSE '{}' END,
                           '$.marketplacePackageId')
   AND p.version = json_extract(CASE WHEN json_valid(a.metadata_json) THEN a.metadata_json ELSE '{}' END,
                                '$.marketplacePackageVersion')
 WHERE a.event_type = 'marketplace_task_installed' AND a.worker_id IS NOT NULL;
CREATE TABLE IF NOT EXISTS task_marketplace_packs (
    id TEXT NOT NULL,
    version INTEGER NOT NULL,
    name TEXT NOT NULL,
    summary TEXT NOT NULL,
    category TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'draft',
    visibility TEXT NOT NULL DEFAULT 'private',
    price_minor INTEGER,
    currency TEXT NOT NULL DEFAULT 'USD',
    license_type TEXT NOT NULL DEFAULT 'single_account',
    manifest_json TEXT NOT NULL,
    content_digest TEXT NOT NULL,
    commercial_state TEXT NOT NULL DEFAULT 'not_connected',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (id, version)
);
CREATE TABLE IF NOT EXISTS task_marketplace_pack_items (
    pack_id TEXT NOT NULL,
    pack_version INTEGER NOT NULL,
    position INTEGER NOT NULL,
    package_id TEXT NOT NULL,
    package_version INTEGER NOT NULL,
    PRIMARY KEY (pack_id, pack_version, position),
    UNIQUE (pack_id, pack_version, package_id, package_version),
    FOREIGN KEY (pack_id, pack_version) REFERENCES task_marketplace_packs(id, version) ON DELETE CASCADE,
    FOREIGN KEY (package_id, package_version) REFERENCES task_marketplace_packages(id, version) ON DELETE RESTRICT
);
CREATE INDEX IF NOT EXISTS idx_task_marketplace_pack_items_package
    ON task_marketplace_pack_items(package_id, package_version);
CREATE TABLE IF NOT EXISTS task_library_pack_installations (
    pack_id TEXT NOT NULL,
    pack_version INTEGER NOT NULL,
    position INTEGER NOT NULL,
    reviewed_digest TEXT NOT NULL,
    original_name TEXT NOT NULL,
    worker_id TEXT REFERENCES workers(id) ON DELETE SET NULL,
    PRIMARY KEY (pack_id, pack_version, position),
    FOREIGN KEY (pack_id, pack_version, position)
        REFERENCES task_marketplace_pack_items(pack_id, pack_version, position)
);
)sql";
}

// Runs its statement at once and returns the connection's failure, unlike the script above, which
// is only text. A pin is one row per worker, package version and member: a worker installed from a
// package version with three members can hold three rows, and another version adds rows of its own
// beside them. Deleting the worker deletes its pins, but package_id and package_version carry no
// foreign key, so removing the saved package leaves them in place.
Result<> create_task_library_bundle_pins_table(store::Database& connection) {
    // SQLite lets this table be created before workers exists, but with foreign keys enforced a
    // pin can be inserted only for a worker that is already stored. IF NOT EXISTS makes a repeated
    // call keep existing pins, so a change to these columns needs a separate step for databases
    // that have the table.
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS task_library_bundle_pins (
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    package_id TEXT NOT NULL,
    package_version INTEGER NOT NULL,
    member_id TEXT NOT NULL,
    child_task TEXT NOT NULL,
    child_version TEXT NOT NULL,
    child_digest TEXT NOT NULL,
    PRIMARY KEY (worker_id, package_id, package_version, member_id)
);
)sql");
}

}  // namespace tovik::library
