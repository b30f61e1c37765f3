/*
 * Keeps a task's installed library version in step with the plan version it runs. Recording an
 * update first proves that the installation stands where the update expects it, then stores the
 * move under the plan version's id. Undo looks up the record of the version being left, checks
 * that the older release is still saved and unchanged, and records the same move with its ends
 * exchanged. Since the reversed move goes through the same recording function, it meets the same
 * checks and can itself be undone.
 */
#include "marketplace/library_plan_updates.h"

#include "library/saved_release.h"
#include "marketplace/saved_signed_release.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::marketplace {
namespace {

constexpr std::string_view k_hosted_prefix = "hosted:";
constexpr const char* k_installation_moved = "The installed version changed. Review the update again.";
constexpr const char* k_release_unavailable = "The release needed to restore this task is unavailable.";

Result<std::optional<LibraryPlanUpdate>> load_library_plan_update(store::Database& connection,
                                                                  std::string_view plan_version_id) {
    // The columns are read in the field order of `LibraryPlanUpdate`, so the SELECT list and the
    // struct must change together. No row gives an empty optional, which the undo takes as a plan
    // change without a library move.
    return store::query_row(
        connection,
        "SELECT package_id,from_version,from_digest,to_version,to_digest FROM task_library_plan_updates "
        "WHERE plan_version_id=?1",
        [](const store::Row& row) -> Result<LibraryPlanUpdate> {
            return LibraryPlanUpdate{TRY(row.text(0)), TRY(row.integer(1)), TRY(row.text(2)), TRY(row.integer(3)),
                                     TRY(row.text(4))};
        },
        plan_version_id);
}

// The saved text of a release the task can go back to. A release removed from the
// library keeps its row with the status 'deleted', so the status is asked for as well:
// a removed release is no longer there to restore.
std::optional<std::string> saved_release_text(store::Database& connection, std::string_view package_id,
                                              int64_t version) {
    auto statement = connection.prepare(
        "SELECT package_json FROM task_marketplace_packages WHERE id=?1 AND version=?2 AND "
        "visibility IN ('private','downloaded') AND status<>'deleted'");
    // A missing row and a store error both give nullopt here, so the caller reports either one as
    // an unavailable release.
    if (!statement || !statement->bind_all(package_id, version) || !statement->step().value_or(false))
        return std::nullopt;
    auto text = statement->row().text(0);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

}  // namespace

Result<> record_library_plan_update(store::Database& connection, std::string_view worker_id,
                                    std::string_view plan_version_id, const LibraryPlanUpdate& update) {
    // For a hosted package this branch changes nothing and just confirms the binding. The join on
    // the worker's active plan version means that activating the plan and saving its binding must
    // both come before this call.
    if (update.package_id.starts_with(k_hosted_prefix)) {
        auto bound = TRY(connection.prepare(
            "SELECT COUNT(*) FROM marketplace_signed_plan_bindings b JOIN workers w ON "
            "w.active_plan_version_id=b.plan_version_id AND w.id=b.worker_id WHERE w.id=?1 AND "
            "b.plan_version_id=?2 AND b.package_id=?3 AND b.package_version=?4 AND b.payload_digest=?5"));
        TRY(bound.bind_all(worker_id, plan_version_id, update.package_id, update.to_version, update.to_digest));
        // COUNT(*) yields a row even when nothing matches, so the count is tested and not whether
        // a row came.
        TRY(bound.step());
        if (TRY(bound.row().integer(0)) != 1)
            return fail(k_installation_moved);
    } else {
        // The old version and digest sit in the WHERE clause, so check and move are one statement.
        // If the installation is at version 5 and the update says 3 to 4, no row matches and the
        // move is refused.
        auto move = TRY(connection.prepare(
            "UPDATE task_library_installations SET package_version=?5,reviewed_digest=?6 WHERE worker_id=?1 AND "
            "package_id=?2 AND package_version=?3 AND reviewed_digest=?4"));
        TRY(move.bind_all(worker_id, update.package_id, update.from_version, update.from_digest, update.to_version,
                          update.to_digest));
        TRY(move.run());
        if (connection.changes() != 1)
            return fail(k_installation_moved);
    }
    // Written after the check or move has succeeded. This row is what a later undo of
    // `plan_version_id` finds.
    auto record = TRY(connection.prepare(
        "INSERT INTO task_library_plan_updates(plan_version_id,package_id,from_version,from_digest,to_version,"
        "to_digest) VALUES(?1,?2,?3,?4,?5,?6)"));
    TRY(record.bind_all(plan_version_id, update.package_id, update.from_version, update.from_digest,
                        update.to_version, update.to_digest));
    return record.run();
}

Result<> restore_library_installation_on_undo(store::Database& connection, std::string_view worker_id,
                                              std::string_view left_version_id, std::string_view new_version_id,
                                              const std::optional<records::TrustConfiguration>& trust) {
    std::optional<LibraryPlanUpdate> update = TRY(load_library_plan_update(connection, left_version_id));
    if (!update)
        return {};
    std::optional<std::string> text = saved_release_text(connection, update->package_id, update->from_version);
    if (!text)
        return fail(k_release_unavailable);
    // The signed receipt is checked on the same text that is read next, before its contents are
    // used.
    TRY(marketplace::verify_saved_signed_release(connection, update->package_id, update->from_version, *text, trust));
    library::SavedRelease release = TRY(library::read_portable_marketplace_task(*text));
    // A version number alone does not prove the text is the one the task came from, so its
    // fingerprint must equal the digest recorded at the time of the update.
    if (release.fingerprint != update->from_digest)
        return fail("The saved release fingerprint changed.");
    // If the version being left moved the task from 3 to 4, this records 4 to 3 for the new plan
    // version. Undoing that one later loads 4 to 3 and builds 3 to 4 again.
    LibraryPlanUpdate back{update->package_id, update->to_version, update->to_digest, update->from_version,
                           update->from_digest};
    return record_library_plan_update(connection, worker_id, new_version_id, back);
}

}  // namespace tovik::marketplace
