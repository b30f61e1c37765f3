/*
 * Turns a saved pack version into one document text and its SHA-256, and uses that digest to tie a
 * later action to what the user reviewed. Review, installation and export all go through the same
 * builder, which reads every member's active release again. Installing and exporting rebuild the
 * document and go on only if the digest still matches. Installation does this in one immediate
 * transaction, while export opens none of its own. Inspecting a pack file starts from its text
 * instead and needs no store.
 */
#include "marketplace/private_packs.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "library/export_files.h"
#include "library/packs.h"
#include "library/portable_packs.h"
#include "marketplace/library_installation.h"
#include "marketplace/library_releases.h"
#include "marketplace/release_export.h"
#include "platform/folders.h"
#include "records/marketplace/library_views.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/crypto.h"

namespace tovik::marketplace {

namespace {

// Shared by the pack review and the file inspection, so both describe a member with the same keys.
// The package ID is left to the caller, since an inspected file's members are shown without one.
// Positions count from zero.
nlohmann::json member_value(const library::SavedRelease& release, size_t position, uint32_t version) {
    return nlohmann::json{{"position", position},
                {"version", version},
                {"name", release.task.name},
                {"purpose", release.task.purpose},
                {"setupRequirements", release.task.setup_requirements},
                {"sha256", release.fingerprint}};
}

// The tasks an installation of the pack version made, in pack order, each by the name its
// draft has now (an installation beside a task of the same name gets a name of its own),
// else, for a task deleted since, by the name it was installed from.
Result<nlohmann::json> installed_members(store::Database& connection, std::string_view id, uint32_t version) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT i.position,COALESCE(w.name,i.original_name),w.id FROM task_library_pack_installations i "
        "LEFT JOIN workers w ON w.id=i.worker_id WHERE i.pack_id=?1 AND i.pack_version=?2 ORDER BY i.position"));
    TRY(statement.bind_all(id, static_cast<int64_t>(version)));
    nlohmann::json installed = nlohmann::json::array();
    while (TRY(statement.step())) {
        // Takes the ID from the joined worker and not from the installation row, so a task deleted
        // since answers null even where the row still names it.
        std::optional<std::string> worker = TRY(statement.row().optional_text(2));
        installed.push_back({{"position", TRY(statement.row().integer(0))},
                             {"name", TRY(statement.row().text(1))},
                             {"workerId", worker ? nlohmann::json(*worker) : nlohmann::json(nullptr)}});
    }
    return installed;
}

// The kind decides only whether the two export limits apply. The document is built the same way
// for both, so an unchanged pack within the limits has one digest for installing and exporting.
Result<PrivatePackDocument> reviewed_pack(store::Database& connection, std::string_view id, uint32_t version,
                                   PackReviewKind kind) {
    PrivatePackDocument reviewed;
    reviewed.pack = TRY(library::check_private_pack_exists(connection, id, version));
    records::PortablePack document;
    document.format = library::k_pack_format;
    document.version = reviewed.pack.version;
    document.name = reviewed.pack.name;
    document.summary = reviewed.pack.summary;
    document.category = reviewed.pack.category;
    nlohmann::json members = nlohmann::json::array();
    for (size_t position = 0; position < reviewed.pack.items.size(); ++position) {
        const records::MarketplacePackItemReference& item = reviewed.pack.items[position];
        // The loader checks the release text against its signed receipt and as a package;
        // the same text then goes into the document, so the review's digest covers it.
        std::optional<std::string> text = TRY(read_active_release_text(connection, item.package_id, item.package_version));
        // One member without an active release fails the whole review; the pack is not reviewed or
        // installed in part.
        if (!text)
            return fail("This library release is no longer available.");
        library::SavedRelease release =
            TRY(load_saved_release_task(connection, item.package_id, item.package_version, *text));
        nlohmann::json member = member_value(release, position, item.package_version);
        member["packageId"] = item.package_id;
        members.push_back(std::move(member));
        // The fingerprint and text are moved out here, so this must stay after the member value
        // and the loader above, which still read them.
        document.members.push_back({item.package_version, std::move(release.fingerprint), std::move(*text)});
    }
    // A file leaving Tovik holds what its reader takes back in.
    if (kind == PackReviewKind::file_export && document.members.size() > library::k_pack_most_members)
        return fail("A portable pack can include up to 25 tasks.");
    reviewed.document = library::build_portable_task_pack(document);
    // The size is that of the finished text in bytes, including what the format adds around the
    // members' own texts.
    if (kind == PackReviewKind::file_export && reviewed.document.size() > library::k_pack_file_limit)
        return fail("This pack exceeds the 1 MiB file limit. Remove a task or reduce its embedded content before "
                    "sharing.");
    // The digest covers the document only, not the list of installed tasks. Installing therefore
    // leaves it unchanged, and a repeated request with the same digest still passes the check and
    // gets the earlier tasks back.
    reviewed.review = {{"id", reviewed.pack.id},
                       {"version", reviewed.pack.version},
                       {"name", reviewed.pack.name},
                       {"summary", reviewed.pack.summary},
                       {"category", reviewed.pack.category},
                       {"digest", support::sha256_hex(reviewed.document)},
                       {"members", std::move(members)},
                       {"installed", TRY(installed_members(connection, id, version))}};
    return reviewed;
}

}  // namespace

Result<nlohmann::json> review_private_pack(store::Database& connection, std::string_view id, uint32_t version,
                                 PackReviewKind kind) {
    return TRY(reviewed_pack(connection, id, version, kind)).review;
}

Result<PrivatePackDocument> review_private_pack_document(store::Database& connection, std::string_view id,
                                                         uint32_t version) {
    return reviewed_pack(connection, id, version, PackReviewKind::file_export);
}

Result<nlohmann::json> install_private_pack(store::Database& connection, std::string_view id, uint32_t version,
                                  std::string_view reviewed_digest) {
    // Taking the write lock before the review keeps another connection from changing the pack, or
    // installing the same version, between the checks and the inserts.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    PrivatePackDocument reviewed = TRY(reviewed_pack(connection, id, version, PackReviewKind::installation));
    // Comes before the look at earlier installations, so an outdated digest is refused even for a
    // version that is already installed.
    if (reviewed.review["digest"] != reviewed_digest)
        return fail("This pack changed since you reviewed it. Review it again before installing.");
    // One installation per pack version (its rows are keyed by member position): a second
    // request, say a retried click, answers the tasks the first one made.
    if (!reviewed.review["installed"].empty())
        return std::move(reviewed.review);
    // The review's members were built by walking these same items, so one position finds both the
    // item and its name.
    for (size_t position = 0; position < reviewed.pack.items.size(); ++position) {
        const records::MarketplacePackItemReference& item = reviewed.pack.items[position];
        std::string worker_id = TRY(install_library_release(connection, item.package_id, item.package_version));
        // The name as the release has it, stored so that the task can still be listed by it after
        // being deleted.
        std::string name = reviewed.review["members"][position]["name"];
        TRY(store::execute(connection,
                           "INSERT INTO task_library_pack_installations(pack_id,pack_version,position,reviewed_digest,"
                           "original_name,worker_id) VALUES(?1,?2,?3,?4,?5,?6)",
                           reviewed.pack.id, static_cast<int64_t>(reviewed.pack.version),
                           static_cast<int64_t>(position), reviewed_digest, name, worker_id));
    }
    // Read back from the store and not assembled from the loop, because a new draft may have been
    // given a different name from its release.
    reviewed.review["installed"] = TRY(installed_members(connection, id, version));
    // A failure at the third member, for example, returns before this point, so the first two are
    // not kept either.
    TRY(transaction.commit());
    return std::move(reviewed.review);
}

Result<nlohmann::json> export_private_pack(store::Database& connection, std::string_view id, uint32_t version,
                                 std::string_view reviewed_digest) {
    PrivatePackDocument reviewed = TRY(reviewed_pack(connection, id, version, PackReviewKind::file_export));
    // The text written below is the very string this digest was computed from, so the file holds
    // what was reviewed. A mismatch returns before the Downloads folder is opened.
    if (reviewed.review["digest"] != reviewed_digest)
        return fail("This pack changed since you reviewed it. Review it again before exporting.");
    const platform::DownloadsFolder downloads = TRY(platform::DownloadsFolder::open());
    std::filesystem::path path =
        TRY(library::write_export_file(downloads.path(), reviewed.document, "tovik-pack.json"));
    return exported_file_answer(reviewed_digest, path);
}

Result<nlohmann::json> inspect_portable_pack(std::string_view raw) {
    // The text is checked in full before any field is read, so a refused file answers only its
    // sentence and no partial review.
    library::InspectedPack inspected = TRY(library::inspect_portable_pack(raw));
    nlohmann::json members = inspected_pack_members(inspected);
    return nlohmann::json{{"digest", inspected.digest},
                {"format", inspected.pack.format},
                {"version", inspected.pack.version},
                {"name", inspected.pack.name},
                {"summary", inspected.pack.summary},
                {"category", inspected.pack.category},
                {"members", std::move(members)},
                {"installed", nlohmann::json::array()}};
}

nlohmann::json inspected_pack_members(const library::InspectedPack& inspected) {
    nlohmann::json members = nlohmann::json::array();
    // Requires the tasks and the document's members to have the same order and length: the name
    // and fingerprint come from the first list, the version from the second, by the same position.
    for (size_t position = 0; position < inspected.tasks.size(); ++position)
        members.push_back(member_value(inspected.tasks[position], position, inspected.pack.members[position].version));
    return members;
}

}  // namespace tovik::marketplace
