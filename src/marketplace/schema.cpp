/*
 * Creates the tables, triggers and view that tie runs and saved plans to the signed release they
 * came from. The rules live in the database itself, so a statement that breaks one is aborted with
 * a sentence whichever code issued it. The guards on deletion look whether the owning row still
 * exists, which lets a cascade from that owner through while refusing a direct removal. Each
 * statement can be repeated, but IF NOT EXISTS keeps an object that is already there, so editing a
 * trigger or view here does not change databases that have it.
 */
#include "marketplace/schema.h"

#include "store/sqlite/schema_steps.h"

namespace tovik::marketplace {

// Needs task_library_installations and task_marketplace_signed_receipts to exist already, because
// SQLite refuses to create a trigger on a missing table. The primary key on run_id lets a run have
// one authority; a plain second insert fails, and the update trigger leaves no way to alter the
// first.
Result<> ensure_marketplace_run_authorities_table(store::Database& connection) {
    // An installation counts as signed by any one of three signs: the seven characters `hosted:`
    // at the start of its package id, a receipt for its exact version, or a downloaded library
    // row. An installation with none of them can be updated and deleted freely. The receipt's
    // update trigger names its columns, so a column added to that table later stays writable
    // unless it is listed there too.
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS marketplace_run_authorities (
    run_id TEXT PRIMARY KEY REFERENCES worker_runs(id) ON DELETE CASCADE,
    worker_id TEXT NOT NULL,
    plan_version_id TEXT,
    authority_id TEXT NOT NULL,
    authority_json TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS marketplace_run_authority_immutable
BEFORE UPDATE ON marketplace_run_authorities
BEGIN
    SELECT RAISE(ABORT, 'Run website authority is immutable');
END;
CREATE TRIGGER IF NOT EXISTS marketplace_run_authority_retained
BEFORE DELETE ON marketplace_run_authorities
WHEN EXISTS(SELECT 1 FROM worker_runs WHERE id = OLD.run_id)
BEGIN
    SELECT RAISE(ABORT, 'Run website authority cannot be removed while its run exists');
END;
CREATE TRIGGER IF NOT EXISTS marketplace_signed_installation_immutable
BEFORE UPDATE ON task_library_installations
WHEN substr(OLD.package_id, 1, 7) = 'hosted:'
  OR EXISTS(SELECT 1 FROM task_marketplace_signed_receipts r
             WHERE r.package_id = OLD.package_id AND r.package_version = OLD.package_version)
  OR EXISTS(SELECT 1 FROM task_marketplace_packages p
             WHERE p.id = OLD.package_id AND p.version = OLD.package_version AND p.visibility = 'downloaded')
BEGIN
    SELECT RAISE(ABORT, 'Signed installation provenance is immutable');
END;
-- A deleted task takes its installation along (ON DELETE CASCADE runs after the task's row
-- is gone), so only a removal that would leave the task without its provenance is refused.
CREATE TRIGGER IF NOT EXISTS marketplace_signed_installation_retained
BEFORE DELETE ON task_library_installations
WHEN EXISTS(SELECT 1 FROM workers WHERE id = OLD.worker_id)
 AND (substr(OLD.package_id, 1, 7) = 'hosted:'
  OR EXISTS(SELECT 1 FROM task_marketplace_signed_receipts r
             WHERE r.package_id = OLD.package_id AND r.package_version = OLD.package_version)
  OR EXISTS(SELECT 1 FROM task_marketplace_packages p
             WHERE p.id = OLD.package_id AND p.version = OLD.package_version AND p.visibility = 'downloaded'))
BEGIN
    SELECT RAISE(ABORT, 'Signed installation provenance cannot be removed while its task exists');
END;
-- The import names the task it created on the receipt afterwards, and a deleted task clears
-- that name, so only the signed text, its digests and the import time are frozen.
CREATE TRIGGER IF NOT EXISTS marketplace_signed_receipt_immutable
BEFORE UPDATE OF package_id, package_version, signed_json, review_digest, accepted_license_digest, imported_at
ON task_marketplace_signed_receipts
BEGIN
    SELECT RAISE(ABORT, 'Original signed marketplace receipts are immutable');
END;
CREATE TRIGGER IF NOT EXISTS marketplace_signed_receipt_retained
BEFORE DELETE ON task_marketplace_signed_receipts
WHEN EXISTS(SELECT 1 FROM task_library_installations i
             WHERE i.package_id = OLD.package_id AND i.package_version = OLD.package_version)
BEGIN
    SELECT RAISE(ABORT, 'An installed release retains its original signed receipt');
END;
)sql");
}

// The inherit trigger carries a release along as a plan is edited. If version p1 is bound to
// release 3 and p2 is saved with p1 as its parent, p2 gets release 3 as well; without a parent,
// the worker's active plan is the source. A parent that has no binding passes none on, and the
// active plan is not tried instead. To bind a plan to a different release, write its binding
// before the plan row: the trigger then finds it and copies nothing. The view prefers the active
// plan's binding to the installation row, which for a signed task cannot be updated.
Result<> ensure_signed_plan_bindings(store::Database& connection) {
    // The plan-version reference is checked at commit, so a binding may be written before
    // its plan version row within one transaction.
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS marketplace_signed_plan_bindings (
    plan_version_id TEXT PRIMARY KEY REFERENCES responsibility_plan_versions(id)
        ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    package_id TEXT NOT NULL,
    package_version INTEGER NOT NULL,
    payload_digest TEXT NOT NULL,
    review_digest TEXT NOT NULL,
    license_digest TEXT NOT NULL,
    creator_id TEXT NOT NULL,
    FOREIGN KEY (package_id, package_version)
        REFERENCES task_marketplace_signed_receipts(package_id, package_version)
);
CREATE INDEX IF NOT EXISTS signed_plan_worker_release
    ON marketplace_signed_plan_bindings(worker_id, package_version);
CREATE TRIGGER IF NOT EXISTS signed_plan_binding_immutable
BEFORE UPDATE ON marketplace_signed_plan_bindings
BEGIN
    SELECT RAISE(ABORT, 'Signed plan provenance is immutable');
END;
CREATE TRIGGER IF NOT EXISTS signed_plan_binding_retained
BEFORE DELETE ON marketplace_signed_plan_bindings
WHEN EXISTS(SELECT 1 FROM workers WHERE id = OLD.worker_id)
 AND EXISTS(SELECT 1 FROM responsibility_plan_versions WHERE id = OLD.plan_version_id)
BEGIN
    SELECT RAISE(ABORT, 'A saved plan retains its signed release');
END;
CREATE TRIGGER IF NOT EXISTS signed_plan_inherit AFTER INSERT ON responsibility_plan_versions
WHEN NOT EXISTS(SELECT 1 FROM marketplace_signed_plan_bindings WHERE plan_version_id = NEW.id)
BEGIN
    INSERT INTO marketplace_signed_plan_bindings(plan_version_id, worker_id, package_id,
        package_version, payload_digest, review_digest, license_digest, creator_id)
    SELECT NEW.id, b.worker_id, b.package_id, b.package_version, b.payload_digest,
           b.review_digest, b.license_digest, b.creator_id
      FROM marketplace_signed_plan_bindings b
     WHERE b.worker_id = NEW.worker_id
       AND b.plan_version_id = COALESCE(NEW.parent_version_id,
             (SELECT active_plan_version_id FROM workers WHERE id = NEW.worker_id));
END;
CREATE VIEW IF NOT EXISTS marketplace_effective_installations AS
    SELECT i.worker_id AS worker_id,
           i.package_id AS package_id,
           COALESCE(b.package_version, i.package_version) AS package_version,
           COALESCE(b.payload_digest, i.reviewed_digest) AS reviewed_digest,
           i.installed_at AS installed_at
      FROM task_library_installations i
      JOIN workers w ON w.id = i.worker_id
      LEFT JOIN marketplace_signed_plan_bindings b
        ON b.plan_version_id = w.active_plan_version_id AND b.worker_id = i.worker_id;
)sql");
}

// Stops at the first failure, so the column is added only after both tables exist.
Result<> ensure_signed_pack_tables(store::Database& connection) {
    // The key of marketplace_signed_pack_tasks is the member's package and version, so one member
    // release belongs to a single pack release. That pack's receipt must be stored for the
    // reference to hold.
    TRY(connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS marketplace_signed_pack_receipts (
    package_id TEXT NOT NULL,
    version INTEGER NOT NULL,
    manifest TEXT NOT NULL,
    release_id TEXT NOT NULL,
    digest TEXT NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY (package_id, version)
);
CREATE TABLE IF NOT EXISTS marketplace_signed_pack_tasks (
    member_package TEXT NOT NULL,
    member_version INTEGER NOT NULL,
    pack TEXT NOT NULL,
    version INTEGER NOT NULL,
    PRIMARY KEY (member_package, member_version),
    FOREIGN KEY (pack, version) REFERENCES marketplace_signed_pack_receipts(package_id, version)
);
)sql"));
    // CREATE TABLE IF NOT EXISTS leaves an older table as it is, so the column needs its own step.
    // Rows written before it hold null there, and readers must expect that.
    return store::add_column_if_missing(connection, "marketplace_signed_pack_receipts",
                                        "signed_json", "TEXT");
}

// A new review is a new row, and marketplace_website_review_current is then pointed at it: after
// reviews r1 and r2 the pointer names r2 while r1 stays. The review has to be inserted before the
// pointer names it.
Result<> ensure_marketplace_website_review_tables(store::Database& connection) {
    // worker_id in the reviews table deliberately references nothing: a cascade from workers would
    // run into the retaining trigger and make the deletion of a reviewed worker fail. Only the
    // pointer goes with its worker.
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS marketplace_website_reviews (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL,
    receipt_json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS marketplace_website_review_current (
    worker_id TEXT PRIMARY KEY REFERENCES workers(id) ON DELETE CASCADE,
    review_id TEXT NOT NULL REFERENCES marketplace_website_reviews(id)
);
CREATE TRIGGER IF NOT EXISTS marketplace_website_review_immutable
BEFORE UPDATE ON marketplace_website_reviews
BEGIN
    SELECT RAISE(ABORT, 'Local website review receipts are immutable');
END;
CREATE TRIGGER IF NOT EXISTS marketplace_website_review_retained
BEFORE DELETE ON marketplace_website_reviews
BEGIN
    SELECT RAISE(ABORT, 'Local website review history is retained');
END;
)sql");
}

}  // namespace tovik::marketplace
