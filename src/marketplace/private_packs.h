#pragma once
// The user's own packs leaving the pack editor: the review of a pack version before it is
// installed or exported, installing its members as new draft tasks, writing it to the
// Downloads folder as a pack file, and inspecting a pack file someone gave the user.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketplace/library_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::library {
struct InspectedPack;
}

namespace tovik::marketplace {

enum class PackReviewKind { installation, file_export };

// The review of pack `id`@`version`: {"id", "version", "name", "summary", "category",
// "digest", "members", "installed"}. Each member (in pack order) is its active library
// release read back as a checked task: {"position", "packageId", "version", "name",
// "purpose", "setupRequirements", "sha256"}. `digest` is the SHA-256 of the pack document
// the export would write, so it binds every member's exact text. `installed` lists the
// tasks an earlier installation of this version made ({"position", "name", "workerId"},
// `workerId` null for a task deleted since). An export review also refuses a pack of more
// than 25 tasks ("A portable pack can include up to 25 tasks.") or whose file would be
// over 1 MiB, since the pack reader takes neither back. Fails with "This pack was removed.
// Review its tasks before saving again.", the member release loader's sentences, those
// limits' sentences or the store's text. On the caller's connection and transaction; writes nothing.
Result<nlohmann::json> review_private_pack(store::Database& connection, std::string_view id, uint32_t version,
                                           PackReviewKind kind);

// A pack version as it leaves Tovik: its row, the export review and the exact pack
// document whose SHA-256 is the review's `digest`. Fails as the export review does.
struct PrivatePackDocument {
    records::MarketplacePack pack;
    std::string document;
    nlohmann::json review;
};
Result<PrivatePackDocument> review_private_pack_document(store::Database& connection, std::string_view id,
                                                         uint32_t version);

// Installs every member of the reviewed pack version as a new draft task, in pack order,
// and records which task each became; a version installed before is answered with its
// earlier tasks and installs nothing. One immediate transaction on `connection`: the
// review must still have `reviewed_digest` ("This pack changed since you reviewed it.
// Review it again before installing."), and any failure leaves the store unchanged.
// Answers the review with `installed` filled in.
Result<nlohmann::json> install_private_pack(store::Database& connection, std::string_view id, uint32_t version,
                                            std::string_view reviewed_digest);

// Writes the reviewed pack document to the Downloads folder as a new "….tovik-pack.json"
// file, when the export review still has `reviewed_digest` ("This pack changed since you
// reviewed it. Review it again before exporting."). Answers {"digest", "fileName",
// "path"}; the writer's and the Downloads folder's sentences pass on.
Result<nlohmann::json> export_private_pack(store::Database& connection, std::string_view id, uint32_t version,
                                           std::string_view reviewed_digest);

// The review of a pack file's text, bounded and checked by `library::inspect_portable_pack`
// (whose sentences it answers): {"digest", "format", "version", "name", "summary",
// "category", "members", "installed"}, members as in the pack review without
// `packageId`, and `installed` empty (a file is only inspected, never installed). Pure.
Result<nlohmann::json> inspect_portable_pack(std::string_view raw);

// The members of a pack document read back, as the inspection above shows them, in member
// order. Pure; never fails.
nlohmann::json inspected_pack_members(const library::InspectedPack& inspected);

}  // namespace tovik::marketplace
