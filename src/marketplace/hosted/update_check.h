#pragma once
// The update check of an installed marketplace task: the release this device holds,
// verified from its own receipt, beside the release the service lists as the latest of
// the same package. The page compares the two; this side only reads them.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "marketplace/hosted/marketplace_client.h"
#include "records/marketplace/release_records.h"
#include "support/result.h"

namespace tovik::marketplace::hosted {

// The query the latest-release read carries for an installed manifest: packs ask for
// packs and test offers, priced releases for test offers, free tasks for nothing. Pure.
std::string latest_release_suffix(const records::ReleaseManifest& installed);

// {"installed": the manifest, "latest": the service's `release` member, null included}.
// "This installation has an invalid marketplace identity." for a package id the service
// could not name, "The marketplace returned an unreadable update check." when the answer
// has no `release`; the read's own sentences pass on. Blocking; pool threads.
Result<nlohmann::json> marketplace_check_installed_update(MarketplaceClient& client,
                                                          const records::ReleaseManifest& installed);

}  // namespace tovik::marketplace::hosted
