/*
 * Finds the signed download behind an installed worker in the local database and verifies it again
 * before returning it. The worker id leads to a stored package id and version, which are looked up
 * first as a member of a signed pack and, when no pack row exists, as a release with a receipt of
 * its own. In both cases the verified manifest must also agree with the stored rows, because a
 * valid signature alone does not tie a signed text to this installation.
 */
#include "marketplace/hosted/installed_release.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "marketplace/installation_records.h"
#include "marketplace/signed_release.h"
#include "store/sqlite/statement.h"
#include "support/base64.h"

namespace tovik::marketplace::hosted {
namespace {

constexpr std::string_view k_hosted_prefix = "hosted:";

// Whether `package_id` is the hosted identity of the listing `listing_id`. Compared piece
// by piece rather than by building "hosted:" + id, which g++ 12 misreads as an
// out-of-bounds read.
bool is_hosted_identity_of(std::string_view package_id, std::string_view listing_id) {
    // "hosted:abc" matches the listing "abc"; a package id without the prefix matches nothing.
    return package_id.starts_with(k_hosted_prefix) && package_id.substr(k_hosted_prefix.size()) == listing_id;
}

struct InstalledPackage {
    std::string package_id;  // as stored, with its "hosted:" prefix
    uint32_t version = 0;
};

// The pack's receipt row. An empty `signed_json` means the column is NULL, which the caller
// reports differently from having no pack at all.
struct PackOfTask {
    std::string package_id;
    uint32_t version = 0;
    std::optional<std::string> signed_json;
};

std::string not_installed() { return "Choose an installed marketplace Worker to check for updates."; }

// No row is a success with an empty optional; only a database failure is an error.
Result<std::optional<InstalledPackage>> read_installation(store::Database& connection, std::string_view worker_id) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT package_id,package_version FROM task_library_installations WHERE worker_id=?1"));
    TRY(statement.bind_text(1, worker_id));
    if (!TRY(statement.step()))
        return std::optional<InstalledPackage>{};
    store::Row row = statement.row();
    // A NULL version is read as 0, so the comparisons that follow can match only version 0.
    InstalledPackage installed{TRY(row.text(0)), TRY(row.optional_u32(1)).value_or(0)};
    return std::optional<InstalledPackage>{std::move(installed)};
}

// Goes from the member task to the receipt of its pack. The inner join yields nothing when the
// member row has no matching receipt, and the caller then tries the task's own receipt.
Result<std::optional<PackOfTask>> read_pack_of_task(store::Database& connection, const InstalledPackage& task) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT r.package_id,r.version,r.signed_json FROM marketplace_signed_pack_tasks t "
        "JOIN marketplace_signed_pack_receipts r ON r.package_id=t.pack AND r.version=t.version "
        "WHERE t.member_package=?1 AND t.member_version=?2"));
    TRY(statement.bind_all(task.package_id, static_cast<int64_t>(task.version)));
    if (!TRY(statement.step()))
        return std::optional<PackOfTask>{};
    store::Row row = statement.row();
    PackOfTask pack{TRY(row.text(0)), TRY(row.optional_u32(1)).value_or(0), TRY(row.optional_text(2))};
    return std::optional<PackOfTask>{std::move(pack)};
}

// Whether one of the pack's signed tasks is the installed task. Each member manifest was
// checked when the pack verified; a member that does not decode simply does not match.
bool pack_lists(const records::ReleaseManifest& pack, const InstalledPackage& task) {
    // A manifest without a pack list counts as an empty pack, so nothing matches and the result is
    // false.
    for (const records::SignedMember& member : pack.pack.value_or(std::vector<records::SignedMember>{})) {
        auto text = support::decode_base64(member.manifest);
        if (!text)
            continue;
        auto manifest = records::read_release_manifest(*text);
        // Identity and version must both agree: a pack that signs version 3 of a task does not
        // list an installed version 4 of it.
        if (manifest && is_hosted_identity_of(task.package_id, manifest->package_id) &&
            manifest->version == task.version)
            return true;
    }
    return false;
}

}  // namespace

Result<VerifiedDownload> installed_signed_download(store::Database& connection, std::string_view worker_id,
                                                   const records::TrustConfiguration& trust) {
    std::optional<InstalledPackage> installed = TRY(read_installation(connection, worker_id));
    // A worker whose package id lacks the hosted prefix gets the same refusal as a worker with no
    // installation row.
    if (!installed || !installed->package_id.starts_with(k_hosted_prefix))
        return fail(not_installed());
    // The pack is tried first, and once a pack row is found the answer comes from this block
    // alone: a pack that fails its checks never falls back to the task's own receipt.
    if (std::optional<PackOfTask> pack = TRY(read_pack_of_task(connection, *installed))) {
        if (!pack->signed_json)
            return fail("This installation predates signed pack update checks. Choose View marketplace pack and add "
                        "the original version once to restore its receipt.");
        VerifiedDownload verified = TRY(verify_signed_release_download(*pack->signed_json, trust));
        // The signed text must be the very pack and version its row names, and must list the
        // installed task. The member scan stands last because it decodes manifests, and it is
        // skipped when either cheaper comparison fails.
        if (!is_hosted_identity_of(pack->package_id, verified.manifest.package_id) ||
            verified.manifest.version != pack->version || !pack_lists(verified.manifest, *installed))
            return fail("This Worker's receipt could not be matched to its original signed pack.");
        return verified;
    }
    std::optional<SignedReceipt> receipt =
        TRY(read_signed_receipt_row(connection, installed->package_id, installed->version));
    if (!receipt)
        return fail(not_installed());
    VerifiedDownload verified = TRY(verify_signed_release_download(receipt->signed_json, trust));
    // The receipt was looked up by the stored identity, but the signed text inside it carries its
    // own, so the two are compared before the download is returned.
    if (!is_hosted_identity_of(installed->package_id, verified.manifest.package_id) ||
        verified.manifest.version != installed->version)
        return fail("The signed task's original release identity changed. Restore its original marketplace receipt.");
    return verified;
}

Result<records::ReleaseManifest> installed_signed_release(store::Database& connection, std::string_view worker_id,
                                                          const records::TrustConfiguration& trust) {
    return TRY(installed_signed_download(connection, worker_id, trust)).manifest;
}

}  // namespace tovik::marketplace::hosted
