#pragma once
// The release authority of a worker's signed marketplace installation, prepared from its
// stored records (installation, library package, signed receipt, signed plan binding and
// current website review, or the signed bundle membership of a bundled task) and verified
// against its signed release. Reads on the caller's connection; changes nothing.

#include <optional>
#include <string_view>

#include "records/marketplace/release_records.h"
#include "records/marketplace/run_authority_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// None when the worker is not a signed marketplace installation (no installation, or a
// local library package without a signed receipt); otherwise the verified authority for
// the given plan version, or the first refusal. A task installed as a member of a signed
// bundle has the parent's release with the grant that release signs for its member, so
// it runs on its own within that grant; a worker with both kinds of record, or two
// memberships, is refused.
Result<std::optional<records::PreparedAuthority>> load_installation_authority(
    store::Database& connection, std::string_view worker_id, const std::optional<std::string>& plan_version_id,
    const records::TrustConfiguration& trust);

// As `load_installation_authority`, and the worker's effective installation must be the
// same package, version and payload. Used when a run is created.
Result<std::optional<records::PreparedAuthority>> load_effective_installation_authority(
    store::Database& connection, std::string_view worker_id, const std::optional<std::string>& plan_version_id,
    const records::TrustConfiguration& trust);

// The installation authority for the worker's active plan version (none when the worker
// or its active plan is missing).
Result<std::optional<records::PreparedAuthority>> load_active_installation_authority(
    store::Database& connection, std::string_view worker_id, const records::TrustConfiguration& trust);

}  // namespace tovik::marketplace
