#pragma once
// What the creator sees on opening a library version to share it: its local review, an
// earlier request for this very version, or what became of the latest submission of an
// earlier version of the same package, and the publishing limits.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "marketplace/hosted/marketplace_client.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::creator {

// {localReview, and at most one of exactRequest, unresolvedRequest, previous,
// unavailableListing, and publishingLimits unless the exact request was answered}.
// Reads only. Blocks.
Result<nlohmann::json> marketplace_creator_release_context(store::Database& connection,
                                                           hosted::MarketplaceClient& client,
                                                           const std::string& account_id,
                                                           const std::string& package_id, uint32_t version);

}  // namespace tovik::marketplace::creator
