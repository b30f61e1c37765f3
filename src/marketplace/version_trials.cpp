/*
 * Installs another release of a package as a separate trial worker beside the source worker, or
 * hands back the trial that already exists. The trial table links source worker, package and
 * target version to the trial worker and the fingerprint it was made for. That link can go stale
 * when the trial worker moves to another version, so its effective installation is read before it
 * is reused. stage_marketplace_version wraps the work in one transaction;
 * start_library_version_trial relies on its caller for that.
 */
#include "marketplace/version_trials.h"

#include "marketplace/library_installation.h"
#include "marketplace/library_releases.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "workers/views/worker_detail.h"

namespace tovik::marketplace {
namespace {

struct ExistingTrial {
    std::string trial_worker_id;
    std::string reviewed_digest;
};

Result<std::optional<ExistingTrial>> find_trial(store::Database& connection, std::string_view source_worker_id,
                                                std::string_view package_id, uint32_t version) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT trial_worker_id, reviewed_digest FROM task_library_version_trials WHERE source_worker_id=?1 "
        "AND package_id=?2 AND target_version=?3"));
    TRY(statement.bind_all(source_worker_id, package_id, static_cast<int64_t>(version)));
    if (!TRY(statement.step()))
        return std::optional<ExistingTrial>{};
    return std::optional<ExistingTrial>{ExistingTrial{TRY(statement.row().text(0)), TRY(statement.row().text(1))}};
}

// The trial worker now runs another version: it stays linked to its source as a former
// trial, and the version it was made for is free for a fresh trial.
Result<> retire_trial(store::Database& connection, std::string_view trial_worker_id,
                      std::string_view source_worker_id) {
    // The origin row keeps the link to the source after the trial row is deleted. An ignored
    // insert lets the same pair be retired again without a conflict.
    store::Statement origin = TRY(connection.prepare(
        "INSERT OR IGNORE INTO task_library_trial_origins(trial_worker_id,source_worker_id) VALUES(?1,?2)"));
    TRY(origin.bind_all(trial_worker_id, source_worker_id));
    TRY(origin.run());
    store::Statement remove =
        TRY(connection.prepare("DELETE FROM task_library_version_trials WHERE trial_worker_id=?1"));
    TRY(remove.bind_all(trial_worker_id));
    return remove.run();
}

}  // namespace

Result<EffectiveInstallation> load_effective_installation(store::Database& connection, std::string_view worker_id,
                                                          std::string_view package_id) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT package_version, reviewed_digest FROM marketplace_effective_installations WHERE worker_id=?1 "
        "AND package_id=?2"));
    TRY(statement.bind_all(worker_id, package_id));
    if (!TRY(statement.step()))
        return fail("This task did not come from the selected listing.");
    // A null version reads as 0, while a null digest stays empty and therefore never equals a
    // fingerprint.
    return EffectiveInstallation{TRY(statement.row().optional_u32(0)).value_or(0),
                                 TRY(statement.row().optional_text(1))};
}

Result<StagedTrial> start_library_version_trial(store::Database& connection, std::string_view source_worker_id,
                                                std::string_view package_id, uint32_t version,
                                                std::string_view reviewed_digest) {
    EffectiveInstallation installed = TRY(load_effective_installation(connection, source_worker_id, package_id));
    if (installed.version == version)
        return fail("This task already uses the selected release.");
    library::SavedRelease release = TRY(load_active_library_release(connection, package_id, version));
    // The caller's digest must match the release as it is saved now, so a change since the user
    // saw it stops the trial before anything is written.
    if (release.fingerprint != reviewed_digest)
        return fail("The release changed. Review its details again.");
    if (auto trial = TRY(find_trial(connection, source_worker_id, package_id, version))) {
        if (trial->reviewed_digest != reviewed_digest)
            return fail("The trial belongs to a different release fingerprint.");
        // Asks what the trial worker runs now, which may differ from the version in its trial row.
        EffectiveInstallation tried = TRY(load_effective_installation(connection, trial->trial_worker_id, package_id));
        if (tried.version == version) {
            if (tried.reviewed_digest != release.fingerprint)
                return fail("The trial installation fingerprint changed.");
            return StagedTrial{TRY(workers::load_worker_detail(connection, trial->trial_worker_id)), true};
        }
        // Say a trial made for version 3 now runs version 4: its row for 3 is retired, that worker
        // is kept, and the code below installs a new worker for 3. Without the retirement the old
        // row would still claim version 3 beside the new one.
        TRY(retire_trial(connection, trial->trial_worker_id, source_worker_id));
    }
    // Comes before the insert because the trial row needs the new worker's id.
    std::string trial_worker_id = TRY(install_library_release(connection, package_id, version));
    store::Statement insert = TRY(connection.prepare(
        "INSERT INTO task_library_version_trials(source_worker_id,package_id,target_version,reviewed_digest,"
        "trial_worker_id) VALUES(?1,?2,?3,?4,?5)"));
    TRY(insert.bind_all(source_worker_id, package_id, static_cast<int64_t>(version), release.fingerprint,
                        trial_worker_id));
    TRY(insert.run());
    // The flag is false for a fresh trial and true above for a reused one.
    return StagedTrial{TRY(workers::load_worker_detail(connection, trial_worker_id)), false};
}

Result<records::WorkerDetail> stage_marketplace_version(std::string_view worker_id, std::string_view package_id,
                                                        uint32_t version, std::string_view reviewed_digest) {
    store::Database connection = TRY(store::open_database());
    // An immediate transaction takes SQLite's write lock at the start, so no other connection can
    // add a trial or change the release between the checks and the inserts.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    StagedTrial trial = TRY(start_library_version_trial(connection, worker_id, package_id, version, reviewed_digest));
    // The worker detail is loaded before this point, so a failure there also returns without
    // committing the new trial.
    TRY(transaction.commit());
    return std::move(trial.detail);
}

}  // namespace tovik::marketplace
