/*
 * Stores which child task versions an installed bundle may call, and lets the database itself
 * defend those rows. The schema function must have run before the writer, which inserts a row per
 * member and then records one activity. The writer opens no transaction, so a failure partway
 * leaves its earlier rows for the caller to roll back.
 */
#include "marketplace/signed_downloads/signed_bundle_members.h"

#include <nlohmann/json.hpp>

#include "store/app_tables/activity.h"
#include "store/sqlite/statement.h"
#include "store/time_and_ids/clock.h"

namespace tovik::marketplace {

// IF NOT EXISTS makes this repeatable, but it also means that an edited table or trigger body does
// not reach a database that already has one of that name.
Result<> ensure_signed_bundle_members_table(store::Database& connection) {
    // The delete trigger looks the parent up in workers. When a worker is deleted, SQLite runs the
    // cascade after the parent row is gone, so the trigger lets those deletes through and stops a
    // direct one.
    return connection.execute_batch(R"sql(
CREATE TABLE IF NOT EXISTS marketplace_signed_bundle_members (
    parent_worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    package_id TEXT NOT NULL,
    package_version INTEGER NOT NULL,
    package_digest TEXT NOT NULL,
    member_id TEXT NOT NULL,
    child_task TEXT NOT NULL,
    child_version TEXT NOT NULL,
    child_digest TEXT NOT NULL,
    installed_at INTEGER NOT NULL,
    PRIMARY KEY (parent_worker_id, member_id),
    FOREIGN KEY (package_id, package_version)
        REFERENCES task_marketplace_signed_receipts(package_id, package_version)
);
CREATE TRIGGER IF NOT EXISTS signed_bundle_member_immutable
BEFORE UPDATE ON marketplace_signed_bundle_members
BEGIN
    SELECT RAISE(ABORT, 'Signed Worker membership is immutable');
END;
CREATE TRIGGER IF NOT EXISTS signed_bundle_member_retained
BEFORE DELETE ON marketplace_signed_bundle_members
WHEN EXISTS(SELECT 1 FROM workers WHERE id = OLD.parent_worker_id)
BEGIN
    SELECT RAISE(ABORT, 'An installed Worker retains its signed membership');
END;
CREATE TRIGGER IF NOT EXISTS signed_bundle_receipt_retained
BEFORE DELETE ON task_marketplace_signed_receipts
WHEN EXISTS(SELECT 1 FROM marketplace_signed_bundle_members m JOIN workers w ON w.id = m.parent_worker_id
            WHERE m.package_id = OLD.package_id AND m.package_version = OLD.package_version)
BEGIN
    SELECT RAISE(ABORT, 'A bundled Worker retains its signed release');
END;
)sql");
}

Result<> write_signed_bundle_members(store::Database& connection, std::string_view parent_worker_id,
                                     std::string_view package_id, uint32_t version, std::string_view package_digest,
                                     const library::InstalledChildren& members) {
    if (!package_id.starts_with("hosted:") || members.empty())
        return {};
    // Read once before the loop, so the rows of one installation share a single time.
    int64_t installed_at = store::now_ms();
    for (const auto& [member, pin] : members) {
        store::Statement insert = TRY(connection.prepare(
            "INSERT INTO marketplace_signed_bundle_members(parent_worker_id,package_id,package_version,"
            "package_digest,member_id,child_task,child_version,child_digest,installed_at) "
            "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)"));
        // A member already stored for this parent breaks the primary key and ends the loop with an
        // error, so calling this twice for one parent fails.
        TRY(insert.bind_all(parent_worker_id, package_id, static_cast<int64_t>(version), package_digest, member,
                            pin.task_id, pin.version_id, pin.digest, installed_at));
        TRY(insert.run());
    }
    nlohmann::json metadata = {{"marketplacePackageId", package_id}, {"marketplacePackageVersion", version}};
    return store::record_activity(connection, parent_worker_id, std::nullopt,
                                  "marketplace_task_installed", "Installed a signed bundled Worker.", metadata);
}

}  // namespace tovik::marketplace
