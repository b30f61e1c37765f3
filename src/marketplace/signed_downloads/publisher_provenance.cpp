#include "marketplace/signed_downloads/publisher_provenance.h"

#include "store/sqlite/schema_steps.h"

namespace tovik::marketplace {

namespace {

// The holds take the first marketplace installation of a worker that no installation
// record explains: the initial schema already turned every installation activity that
// names a release of this library into a record, so what is left came from the
// marketplace itself. The release it names is kept when the activity says which.
// Restricted releases keep their updated_at, so the library's order stays as it was.
constexpr const char* provenance_batch = R"sql(
SAVEPOINT library_provenance;
CREATE INDEX IF NOT EXISTS marketplace_install_activity
    ON activity_events(worker_id) WHERE event_type='marketplace_task_installed';
CREATE VIEW IF NOT EXISTS marketplace_publisher_workers AS
    SELECT i.worker_id AS worker_id, i.package_id AS package_id, i.package_version AS package_version
      FROM task_library_installations i
     WHERE i.package_id LIKE 'hosted:%'
        OR EXISTS(SELECT 1 FROM task_marketplace_packages p
                   WHERE p.id = i.package_id AND p.version = i.package_version AND p.visibility = 'downloaded')
        OR EXISTS(SELECT 1 FROM task_marketplace_signed_receipts r
                   WHERE r.package_id = i.package_id AND r.package_version = i.package_version)
    UNION ALL
    SELECT m.child_task, m.package_id, m.package_version FROM marketplace_signed_bundle_members m;
CREATE TABLE IF NOT EXISTS marketplace_legacy_worker_holds (
    worker_id TEXT PRIMARY KEY REFERENCES workers(id) ON DELETE CASCADE,
    package_id TEXT,
    package_version INTEGER,
    installed_at INTEGER NOT NULL
);
INSERT OR IGNORE INTO marketplace_legacy_worker_holds(worker_id,package_id,package_version,installed_at)
SELECT a.worker_id,
       json_extract(CASE WHEN json_valid(a.metadata_json) THEN a.metadata_json ELSE '{}' END, '$.marketplacePackageId'),
       json_extract(CASE WHEN json_valid(a.metadata_json) THEN a.metadata_json ELSE '{}' END,
                    '$.marketplacePackageVersion'),
       MIN(a.created_at)
  FROM activity_events a
  JOIN workers w ON w.id = a.worker_id
 WHERE a.event_type = 'marketplace_task_installed'
   AND NOT EXISTS(SELECT 1 FROM task_library_installations i WHERE i.worker_id = a.worker_id)
 GROUP BY a.worker_id;
UPDATE task_marketplace_packages SET status = 'publisher_restricted'
 WHERE visibility = 'private' AND status = 'active' AND source_worker_id IS NOT NULL
   AND (source_worker_id IN (SELECT worker_id FROM marketplace_legacy_worker_holds)
        OR source_worker_id IN (SELECT worker_id FROM marketplace_publisher_workers));
INSERT INTO tovik_schema_migrations(version,name,applied_at)
    VALUES (55,'library_publisher_provenance',CAST(strftime('%s','now') AS INTEGER)*1000);
RELEASE library_provenance;
)sql";

}  // namespace

Result<> apply_library_publisher_provenance(store::Database& connection) {
    if (TRY(store::migration_applied(connection, 55)))
        return {};
    Result<> applied = connection.execute_batch(provenance_batch);
    if (!applied) {
        // Without this the savepoint would stay open as a transaction on a connection
        // that its caller may go on using.
        (void)connection.execute_batch("ROLLBACK TO library_provenance; RELEASE library_provenance;");
        return applied;
    }
    return {};
}

}  // namespace tovik::marketplace
