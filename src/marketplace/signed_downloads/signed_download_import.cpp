/*
 * Turns the text of a signed download into a review answer, or into library releases, receipts and
 * workers. Both entry points pass the text through verify_import first and then branch on whether
 * it holds one task or a pack. A review reads in a deferred transaction; an import writes in an
 * immediate one that is committed as its last step, so an error on the way leaves without a
 * commit. An import needs the two digests a review returned. import_task serves both kinds: once
 * for a single task, once per member for a pack.
 */
#include "marketplace/signed_downloads/signed_download_import.h"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "marketplace/installation_records.h"
#include "marketplace/library_installation.h"
#include "marketplace/release_review.h"
#include "marketplace/saved_signed_release.h"
#include "marketplace/signed_downloads/pack_update.h"
#include "marketplace/signed_downloads/signed_task_release.h"
#include "marketplace/signed_release.h"
#include "marketplace/version_trials.h"
#include "records/engine/json_forms.h"
#include "records/workers/worker_detail.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "support/crypto.h"
#include "workers/views/worker_detail.h"

namespace tovik::marketplace {
namespace {

// Compared with the signed policy version to choose the pack path. Any other value takes the
// single task path, where verify_signed_task_release checks it against the task's own format tag.
constexpr std::string_view k_pack_policy = "tovik-package-pack-v1";

// A verified download with what it carries: one task, or the tasks of a pack.
struct VerifiedImport {
    VerifiedDownload download;
    // Its absence is what marks a pack for the code below; an empty `pack` list alone does not.
    std::optional<VerifiedRelease> task;
    std::vector<SignedPackTask> pack;
};

// The kind is read from the manifest after the signed download has been verified, never from the
// unverified text.
Result<VerifiedImport> verify_import(std::string_view text, const records::TrustConfiguration& trust) {
    VerifiedDownload download = TRY(verify_signed_release_download(text, trust));
    if (download.manifest.policy_version == k_pack_policy) {
        // The members are verified while `download` is still whole; the next line moves it away.
        std::vector<SignedPackTask> tasks = TRY(verify_signed_pack_members(download, trust));
        return VerifiedImport{std::move(download), std::nullopt, std::move(tasks)};
    }
    // Runs the download verification on the same text again, because the result carries its own
    // VerifiedDownload. `download` and `task->verified` therefore describe the same release.
    VerifiedRelease release = TRY(verify_signed_task_release(text, trust));
    return VerifiedImport{std::move(download), std::move(release), {}};
}

// The key under which packages, receipts and packs are stored: package_id "p-r1-2" becomes
// "hosted:p-r1-2". write_signed_bundle_members tests for this prefix, so the two must change
// together.
std::string hosted_id(const records::ReleaseManifest& manifest) {
    return "hosted:" + manifest.package_id;
}

nlohmann::json release_json(const records::ReleaseManifest& manifest, const std::string& license) {
    // Stays JSON null when the manifest has no price, so the key is present in the answer either
    // way.
    nlohmann::json price = nullptr;
    if (manifest.price)
        price = {{"amount", manifest.price->amount}, {"currency", manifest.price->currency},
                 {"mode", manifest.price->mode}};
    return {{"packageId", manifest.package_id},
            {"creatorId", manifest.creator_id},
            {"version", manifest.version},
            {"releaseId", manifest.release_id},
            {"digest", manifest.digest},
            {"licenseDigest", manifest.license_digest},
            {"policyVersion", manifest.policy_version},
            {"keyId", manifest.key_id},
            {"distribution", manifest.distribution},
            {"price", std::move(price)},
            {"scope", {{"websites", manifest.scope.websites}, {"capabilities", manifest.scope.capabilities}}},
            {"license", license}};
}

struct InstalledWorker {
    std::string worker_id;
    std::string name;
};

// The task that the release's receipt was imported as, while it still exists.
Result<std::optional<InstalledWorker>> imported_worker(store::Database& connection, std::string_view package_id,
                                                       uint32_t version) {
    // The inner join finds no row when the receipt was never stamped with a worker, or when that
    // worker has since been deleted. Both cases read as not installed, though the receipt itself
    // remains.
    store::Statement statement = TRY(connection.prepare(
        "SELECT w.id,w.name FROM task_marketplace_signed_receipts r JOIN workers w ON w.id=r.imported_worker_id "
        "WHERE r.package_id=?1 AND r.package_version=?2"));
    TRY(statement.bind_all(package_id, static_cast<int64_t>(version)));
    if (!TRY(statement.step()))
        return std::optional<InstalledWorker>{};
    store::Row row = statement.row();
    return std::optional<InstalledWorker>{InstalledWorker{TRY(row.text(0)), TRY(row.text(1))}};
}

nlohmann::json installation_json(const std::optional<InstalledWorker>& installed) {
    if (!installed)
        return nullptr;
    return {{"workerId", installed->worker_id}, {"name", installed->name}};
}

// The library release and its receipt, written once per release version. A release that
// was removed from the library since is made active again: its receipt proves the text.
Result<> save_downloaded_release(store::Database& connection, const VerifiedRelease& release,
                                 std::string_view signed_json, std::string_view accepted_license_digest) {
    // Works in the caller's transaction and has two outcomes: a known version is compared and
    // perhaps restored, a new one gets a package row and a receipt row.
    const records::ReleaseManifest& manifest = release.verified.manifest;
    std::string id = hosted_id(manifest);
    int64_t now = store::now_ms();
    std::optional<SignedReceipt> receipt = TRY(read_signed_receipt_row(connection, id, manifest.version));
    if (receipt) {
        // A release version is tied to the first download text imported for it. The same package
        // and version with another digest is refused, so a stored receipt is never replaced here.
        if (receipt->review_digest != release.verified.digest)
            return fail("This release version was already imported from a different signed download.");
        // The status test leaves an active release and its updated_at alone; an UPDATE that
        // matches no row still succeeds. The accepted license digest of the first import stays in
        // the receipt.
        store::Statement restore = TRY(connection.prepare(
            "UPDATE task_marketplace_packages SET status='active',updated_at=?3 "
            "WHERE id=?1 AND version=?2 AND status='deleted'"));
        TRY(restore.bind_all(id, static_cast<int64_t>(manifest.version), now));
        return restore.run();
    }
    const records::PortableMarketplaceTask& task = release.task;
    store::Statement package = TRY(connection.prepare(
        "INSERT INTO task_marketplace_packages(id,version,visibility,category,name,summary,author,status,"
        "package_json,created_at,updated_at) VALUES(?1,?2,'downloaded',?3,?4,?5,'Marketplace creator','active',?6,"
        "?7,?7)"));
    // Stores the payload exactly as signed, not a rewritten form of the parsed task, since
    // import_task later passes that same payload to the check of the saved release. Parameter 7
    // fills both created_at and updated_at.
    TRY(package.bind_all(id, static_cast<int64_t>(manifest.version), task.category, task.name, task.purpose,
                         release.verified.download.payload, now));
    TRY(package.run());
    // imported_worker_id is left out because no worker exists yet; import_task fills it in after
    // the installation.
    store::Statement insert = TRY(connection.prepare(
        "INSERT INTO task_marketplace_signed_receipts(package_id,package_version,signed_json,review_digest,"
        "accepted_license_digest,imported_at) VALUES(?1,?2,?3,?4,?5,?6)"));
    TRY(insert.bind_all(id, static_cast<int64_t>(manifest.version), signed_json, release.verified.digest,
                        accepted_license_digest, now));
    return insert.run();
}

// Tells import_task how to treat a release that already has a worker, and whether the source and
// expected worker of the request apply to it.
enum class InstalledCopy {
    must_be_expected,  // a single task: the review named the installation or none
    reused,            // a pack member already in Tasks keeps its task
};

struct ImportedTask {
    std::string worker_id;
    bool already_imported = false;
    // Empty unless a trial was staged; the caller then loads the detail by worker_id.
    std::optional<records::WorkerDetail> detail;  // a staged trial answers its own
};

// Saves the release, then takes one of three ways out: a staged trial, the worker that exists
// already, or a new installation. It must run inside the caller's transaction, because rows are
// written before the later checks can refuse.
Result<ImportedTask> import_task(store::Database& connection, const VerifiedRelease& release,
                                 std::string_view signed_json, const SignedImportRequest& request,
                                 InstalledCopy copy, const records::TrustConfiguration& trust) {
    const records::ReleaseManifest& manifest = release.verified.manifest;
    std::string id = hosted_id(manifest);
    // Comes first on all paths, so the trial and the installation below can refer to the release
    // by id and version alone.
    TRY(save_downloaded_release(connection, release, signed_json, request.accepted_license_digest));
    const std::string& payload = release.verified.download.payload;
    // For a pack member the source worker is ignored even when the request names one: updating
    // from a pack adds its tasks beside the old ones. This branch returns before the receipt is
    // stamped below.
    if (request.source_worker_id && copy == InstalledCopy::must_be_expected) {
        StagedTrial trial = TRY(start_library_version_trial(connection, *request.source_worker_id, id,
                                                            manifest.version, support::sha256_hex(payload)));
        std::string worker_id = trial.detail.worker.id;
        return ImportedTask{std::move(worker_id), trial.reused, std::move(trial.detail)};
    }
    std::optional<InstalledWorker> existing = TRY(imported_worker(connection, id, manifest.version));
    // For a single task, expected "w1" with "w1" installed answers that worker as already
    // imported. With "w1" installed and no expectation, or another one, the next check refuses,
    // since the review did not show this installation.
    if (existing && (copy == InstalledCopy::reused || request.expected_worker_id == existing->worker_id))
        return ImportedTask{existing->worker_id, true, std::nullopt};
    if (existing)
        return fail("This release is already in Tasks. Review the download again to open it.");
    // The opposite case: the review showed a worker that has since been deleted. Installing a
    // fresh copy here would differ from what the user saw, so a new review is asked for.
    if (request.expected_worker_id && copy == InstalledCopy::must_be_expected)
        return fail("The task installed from this release is no longer in Tasks. Review the download again.");
    std::string worker_id = TRY(install_library_release(connection, id, manifest.version));
    // The release as saved must pass the same check every later use of it makes.
    TRY(verify_saved_signed_release(connection, id, manifest.version, payload, trust));
    // This link is what imported_worker follows, so a later import or review of the same version
    // finds the worker. When an earlier worker was deleted, its id is overwritten with the new
    // one.
    store::Statement stamp = TRY(connection.prepare(
        "UPDATE task_marketplace_signed_receipts SET imported_worker_id=?3 WHERE package_id=?1 AND package_version=?2"));
    TRY(stamp.bind_all(id, static_cast<int64_t>(manifest.version), worker_id));
    TRY(stamp.run());
    return ImportedTask{std::move(worker_id), false, std::nullopt};
}

// Keeps one receipt per pack version. Importing the same text again changes nothing, and a
// different text for that version is refused.
Result<> save_pack_receipt(store::Database& connection, const VerifiedDownload& pack, std::string_view signed_json,
                           std::string_view name) {
    std::string id = hosted_id(pack.manifest);
    store::Statement read = TRY(connection.prepare(
        "SELECT signed_json FROM marketplace_signed_pack_receipts WHERE package_id=?1 AND version=?2"));
    TRY(read.bind_all(id, static_cast<int64_t>(pack.manifest.version)));
    if (TRY(read.step())) {
        // Compares the whole text, so even a difference in spacing counts as another download. A
        // stored null differs as well.
        if (TRY(read.row().optional_text(0)) != std::optional<std::string>(signed_json))
            return fail("This pack version was already imported from a different signed download.");
        return {};
    }
    store::Statement insert = TRY(connection.prepare(
        "INSERT INTO marketplace_signed_pack_receipts(package_id,version,manifest,release_id,digest,name,signed_json) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7)"));
    TRY(insert.bind_all(id, static_cast<int64_t>(pack.manifest.version), pack.download.manifest,
                        pack.manifest.release_id, pack.manifest.digest, name, signed_json));
    return insert.run();
}

Result<nlohmann::json> import_pack(store::Database& connection, const VerifiedImport& verified,
                                   const SignedImportRequest& request, const records::TrustConfiguration& trust) {
    const VerifiedDownload& pack = verified.download;
    // The pack document was read by the member verification; only its name is new here.
    std::string name = TRY(records::read_portable_pack(pack.download.payload)).name;
    // Written before the members, so a conflicting pack text stops the import before any of its
    // tasks is installed.
    TRY(save_pack_receipt(connection, pack, request.signed_json, name));
    nlohmann::json tasks = nlohmann::json::array();
    bool all_present = true;
    for (const SignedPackTask& member : verified.pack) {
        // The request's accepted license digest goes into every member's receipt. That holds
        // because keeps_pack_offer has required each member to carry the pack's license digest.
        ImportedTask task =
            TRY(import_task(connection, member.release, member.signed_json, request, InstalledCopy::reused, trust));
        const records::ReleaseManifest& manifest = member.release.verified.manifest;
        // Ties the member version to the pack version. OR IGNORE keeps a repeated import from
        // failing on a link that is already there.
        store::Statement link = TRY(connection.prepare(
            "INSERT OR IGNORE INTO marketplace_signed_pack_tasks(member_package,member_version,pack,version) "
            "VALUES(?1,?2,?3,?4)"));
        TRY(link.bind_all(hosted_id(manifest), static_cast<int64_t>(manifest.version), hosted_id(pack.manifest),
                          static_cast<int64_t>(pack.manifest.version)));
        TRY(link.run());
        // Loaded so that the answer shows the name the worker has now, which for a reused task can
        // differ from the name in the download.
        records::WorkerDetail detail = TRY(workers::load_worker_detail(connection, task.worker_id));
        // One new task is enough to make the result false: with two of three members already in
        // Tasks, the pack answers alreadyImported false, while the entries of those two say true.
        all_present = all_present && task.already_imported;
        tasks.push_back({{"workerId", task.worker_id},
                         {"name", detail.worker.name},
                         {"version", manifest.version},
                         {"alreadyInstalled", task.already_imported}});
    }
    return nlohmann::json{
        {"pack", {{"name", name}, {"version", pack.manifest.version}, {"tasks", std::move(tasks)}}},
        {"alreadyImported", all_present}};
}

}  // namespace

// Verifies the text before it opens the store, then fills one answer whose shape depends on the
// kind of download. The keys set to null at the start stay null when nothing applies.
Result<nlohmann::json> review_signed_marketplace_download(std::string_view signed_json,
                                                          const std::optional<std::string>& source_worker_id,
                                                          const records::TrustConfiguration& trust) {
    VerifiedImport verified = TRY(verify_import(signed_json, trust));
    const records::ReleaseManifest& manifest = verified.download.manifest;
    store::Database connection = TRY(store::open_database());
    // One transaction around all the reads, so the installed version, the changes and the existing
    // installations come from the same state of the store even if another connection writes
    // meanwhile.
    auto snapshot = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    nlohmann::json answer = {{"release", release_json(manifest, verified.download.download.license)},
                             {"reviewDigest", verified.download.digest},
                             {"upgrade", nullptr},
                             {"existingInstallation", nullptr}};
    if (verified.task) {
        answer["review"] = release_content_review(verified.task->task);
        if (source_worker_id) {
            // Fails when the chosen task cannot be matched to this package, which ends the whole
            // review.
            EffectiveInstallation installed =
                TRY(load_effective_installation(connection, *source_worker_id, hosted_id(manifest)));
            // Equal versions are refused too: with version 3 installed, a download of version 3
            // stops here and version 4 goes on.
            if (installed.version >= manifest.version)
                return fail("This download is not newer than your installed version.");
            answer["upgrade"] = {
                {"fromVersion", installed.version},
                {"review", TRY(installed_release_changes(connection, hosted_id(manifest), *source_worker_id,
                                                         verified.task->task))}};
            answer["installationReview"] =
                TRY(installed_task_review(connection, hosted_id(manifest), *source_worker_id, verified.task->task));
        } else {
            std::optional<InstalledWorker> existing =
                TRY(imported_worker(connection, hosted_id(manifest), manifest.version));
            answer["existingInstallation"] = installation_json(existing);
            // The same release again: what the user changed on the task it installed.
            answer["installationReview"] =
                existing ? TRY(installed_task_review(connection, hosted_id(manifest), existing->worker_id,
                                                     verified.task->task))
                         : nlohmann::json(nullptr);
        }
    } else {
        nlohmann::json members = nlohmann::json::array();
        for (const SignedPackTask& member : verified.pack) {
            const records::ReleaseManifest& own = member.release.verified.manifest;
            nlohmann::json entry = release_content_review(member.release.task);
            entry["position"] = member.position;
            entry["version"] = own.version;
            entry["packageId"] = own.package_id;
            entry["signedScope"] = {{"websites", own.scope.websites}, {"capabilities", own.scope.capabilities}};
            // Looks up the member's own package and version, not the pack's, so a pack can show
            // some members as installed and others as null.
            entry["existingInstallation"] =
                installation_json(TRY(imported_worker(connection, hosted_id(own), own.version)));
            members.push_back(std::move(entry));
        }
        answer["packMembers"] = std::move(members);
        // A newer pack for a task of an earlier one: what changed task by task. Its
        // import still adds the whole pack as drafts beside the installed tasks.
        if (source_worker_id)
            answer["upgrade"] = TRY(pack_update_review(connection, *source_worker_id, verified.download, verified.pack, trust));
    }
    // Nothing was written; the commit just ends the read transaction.
    TRY(snapshot.commit());
    return answer;
}

Result<nlohmann::json> import_signed_marketplace_download(const SignedImportRequest& request,
                                                          const records::TrustConfiguration& trust) {
    VerifiedImport verified = TRY(verify_import(request.signed_json, trust));
    // The digest covers the whole download text, so a change to the price, the permissions or the
    // task since the review ends the import here.
    if (request.reviewed_digest != verified.download.digest)
        return fail("This download changed since you reviewed it. Review it again before importing.");
    // Checked against the signed manifest; the accepted value is then stored in the receipts as
    // the record of consent.
    if (request.accepted_license_digest != verified.download.manifest.license_digest)
        return fail("Accept this release’s license before importing it.");
    store::Database connection = TRY(store::open_database());
    // Immediate: the import reads the receipts it then writes beside, and must hold the
    // write lock from its first read so that no other import slips in between.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    nlohmann::json answer;
    if (verified.task) {
        ImportedTask task = TRY(import_task(connection, *verified.task, request.signed_json, request,
                                            InstalledCopy::must_be_expected, trust));
        // A staged trial has already produced its detail, which is moved out here; the other two
        // outcomes are loaded through the same connection and so include the uncommitted rows.
        records::WorkerDetail detail =
            task.detail ? std::move(*task.detail) : TRY(workers::load_worker_detail(connection, task.worker_id));
        answer = {{"detail", records::to_value(detail)}, {"alreadyImported", task.already_imported}};
    } else {
        // Called for its refusal alone: the result is dropped, and import_pack then runs as it
        // would for a first import.
        if (request.source_worker_id)
            TRY(installed_pack_for_update(connection, *request.source_worker_id, verified.download, trust));
        answer = TRY(import_pack(connection, verified, request, trust));
    }
    // The answer is complete before this point, so a failure while building it also keeps the
    // writes from being committed.
    TRY(transaction.commit());
    return answer;
}

}  // namespace tovik::marketplace
