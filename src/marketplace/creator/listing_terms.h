#pragma once
// The terms under which one of the creator's listings is offered now: its latest version,
// licence text and price, accepted only when they verify.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "marketplace/hosted/marketplace_client.h"
#include "support/result.h"

namespace tovik::marketplace::creator {

// {license, licenseDigest, listing {name, packageId, policyVersion, version}, priceMinor}
// of the latest release of `package_id`. `known_license` fills in a licence the answer
// leaves out when its digest matches. One service call; no store. Blocks.
Result<nlohmann::json> marketplace_creator_listing_terms(hosted::MarketplaceClient& client,
                                                         const std::string& account_id, const std::string& package_id,
                                                         const std::optional<std::string>& known_license);

}  // namespace tovik::marketplace::creator
