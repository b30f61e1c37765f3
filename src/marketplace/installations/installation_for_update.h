#pragma once
// A worker's signed marketplace installation as an update check or an adoption reads it:
// its installation authority and the signed release it was installed from, verified again
// against the trust configuration in force, so that nothing the store alone holds is
// believed. Reads on the caller's connection; changes nothing.

#include <optional>
#include <string>
#include <string_view>

#include "marketplace/signed_release.h"
#include "records/marketplace/release_records.h"
#include "records/marketplace/run_authority_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

struct InstallationForUpdate {
    records::PreparedAuthority installation;  // for the worker's active plan version
    VerifiedDownload release;                  // the receipt's signed download, verified again
};

// The active installation authority of the worker (its refusals answered), which must be
// a hosted one ("Only tasks installed from the shared marketplace can check for creator
// updates.", also for a member of a signed bundle, which is updated with its parent), and
// its receipt's signed download verified again with `trust` (its refusal answered).
Result<InstallationForUpdate> load_marketplace_installation_for_update(store::Database& connection,
                                                                       std::string_view worker_id,
                                                                       const records::TrustConfiguration& trust);

// As above for the worker's plan version `plan_version_id` (an adoption reads both sides
// of an update for the plan versions it compares), with `missing` as the refusal when the
// worker has no hosted installation authority for it.
Result<InstallationForUpdate> load_hosted_installation(store::Database& connection, std::string_view worker_id,
                                                       const std::optional<std::string>& plan_version_id,
                                                       const records::TrustConfiguration& trust,
                                                       std::string_view missing);

}  // namespace tovik::marketplace
