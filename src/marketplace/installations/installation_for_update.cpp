#include "marketplace/installations/installation_for_update.h"

#include "marketplace/installation_authority.h"

namespace tovik::marketplace {

Result<InstallationForUpdate> load_marketplace_installation_for_update(store::Database& connection,
                                                                       std::string_view worker_id,
                                                                       const records::TrustConfiguration& trust) {
    auto installation = TRY(load_active_installation_authority(connection, worker_id, trust));
    // Only a hosted identity comes from the marketplace itself; a release of this
    // computer's library has no creator to ask for an update.
    if (!installation || !installation->package_id.starts_with("hosted:"))
        return fail("Only tasks installed from the shared marketplace can check for creator updates.");
    VerifiedDownload release = TRY(verify_signed_release_download(installation->signed_json, trust));
    return InstallationForUpdate{std::move(*installation), std::move(release)};
}

}  // namespace tovik::marketplace
