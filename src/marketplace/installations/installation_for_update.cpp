#include "marketplace/installations/installation_for_update.h"

#include "marketplace/installation_authority.h"

namespace tovik::marketplace {
namespace {

Result<InstallationForUpdate> verified_hosted(std::optional<records::PreparedAuthority> installation,
                                              const records::TrustConfiguration& trust, std::string_view missing) {
    // Only a hosted identity comes from the marketplace itself; a release of this
    // computer's library has no creator to ask for an update. A bundle member is updated
    // with its parent, whose release it came in, never on its own.
    bool member = installation && installation->bundle_grant && installation->bundle_grant->member;
    if (!installation || !installation->package_id.starts_with("hosted:") || member)
        return fail(std::string(missing));
    VerifiedDownload release = TRY(verify_signed_release_download(installation->signed_json, trust));
    return InstallationForUpdate{std::move(*installation), std::move(release)};
}

}  // namespace

Result<InstallationForUpdate> load_marketplace_installation_for_update(store::Database& connection,
                                                                       std::string_view worker_id,
                                                                       const records::TrustConfiguration& trust) {
    return verified_hosted(TRY(load_active_installation_authority(connection, worker_id, trust)), trust,
                           "Only tasks installed from the shared marketplace can check for creator updates.");
}

Result<InstallationForUpdate> load_hosted_installation(store::Database& connection, std::string_view worker_id,
                                                       const std::optional<std::string>& plan_version_id,
                                                       const records::TrustConfiguration& trust,
                                                       std::string_view missing) {
    return verified_hosted(TRY(load_installation_authority(connection, worker_id, plan_version_id, trust)), trust,
                           missing);
}

}  // namespace tovik::marketplace
