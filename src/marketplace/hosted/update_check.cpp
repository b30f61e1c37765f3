/*
 * Fetches the latest release of an installed package through the public read and returns it beside
 * the installed manifest, without judging which of the two is newer.
 */
#include "marketplace/hosted/update_check.h"

#include <nlohmann/json.hpp>

#include "marketplace/hosted/api_operations.h"
#include "marketplace/hosted/client_checks.h"
#include "records/engine/json_forms.h"

namespace tovik::marketplace::hosted {

// A pack is tested first, so a pack with a price gets the pack query, which carries the offers
// parameter as well.
std::string latest_release_suffix(const records::ReleaseManifest& installed) {
    if (installed.pack)
        return "?packs=1&offers=test";
    if (installed.price)
        return "?offers=test";
    return "";
}

Result<nlohmann::json> marketplace_check_installed_update(MarketplaceClient& client,
                                                          const records::ReleaseManifest& installed) {
    // The id becomes part of the request path, so it is checked before anything is sent.
    if (!is_marketplace_id(installed.package_id))
        return fail("This installation has an invalid marketplace identity.");
    nlohmann::json answer = TRY(
        public_read(client, "/v1/packages/" + installed.package_id + "/latest" + latest_release_suffix(installed)));
    // Only the presence of "release" is required; its value is passed on unchecked, even when
    // null.
    if (!answer.is_object() || !answer.contains("release"))
        return fail("The marketplace returned an unreadable update check.");
    return nlohmann::json{{"installed", records::to_value(installed)}, {"latest", answer["release"]}};
}

}  // namespace tovik::marketplace::hosted
