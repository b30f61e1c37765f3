#pragma once
// What a creator sees before a library version goes to the marketplace: the local review
// of the version (of a pack exactly as it would be sent), and the sentences naming what
// the marketplace's current policy would refuse.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::creator {

// A pack's local review {category, currency, digest, name, packMembers, priceMinor,
// purpose, version} with the pack document a submission of it carries.
struct PackSubmissionReview {
    nlohmann::json review;
    std::string package_json;
};

// None when `package_id` names no pack at all (whatever its versions' states); else the
// review of the private pack version. Fails with "This pack was removed. Review its tasks
// before saving again.", the pack builder's sentences or the store's text. Reads only.
Result<std::optional<PackSubmissionReview>> review_private_pack_for_submission(store::Database& connection,
                                                                              std::string_view package_id,
                                                                              uint32_t version);

// The local review of a library version: the pack review (with its document) for a
// pack, else the single task's release review. The store's and the reviews' sentences
// pass on. Reads only.
struct LocalVersionReview {
    nlohmann::json review;
    std::optional<std::string> pack_document;  // set for a pack
};
Result<LocalVersionReview> review_local_version(store::Database& connection, const std::string& package_id,
                                                uint32_t version);

// The publishing limits of `review` (a pack review when `packMembers` is an array, else
// one task's review) under `policy`, in the order found; empty when nothing is refused.
std::vector<std::string> list_publishing_limits(const nlohmann::json& review, const nlohmann::json& policy);

}  // namespace tovik::marketplace::creator
