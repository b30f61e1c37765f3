#pragma once
// The signed release a saved plan version is bound to, when a plan change is undone: the
// binding read again and checked against its stored, verifying release, the text that
// identifies it in a rollback's digest, its scope for the review, and the binding written
// for the plan version the undo creates.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "marketplace/installation_records.h"
#include "records/marketplace/marketplace_records.h"
#include "records/marketplace/release_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

struct BoundSignedRelease {
    SignedPlanBinding binding;
    records::ReleaseScope scope;  // the websites and capabilities the release signs
};

// The binding's release as it is stored now: its library package, the signed receipt and
// the release inside the receipt, verified with `trust` (none: the built-in keys) and
// naming exactly the binding's package, version, payload, review, license and creator.
// Fails with the first problem as a sentence, or the store's text.
Result<BoundSignedRelease> verify_bound_signed_release(store::Database& connection, const SignedPlanBinding& binding,
                                                       const std::optional<records::TrustConfiguration>& trust);

// The release a plan version without a binding of its own runs under: the signed release
// the worker's installation was made from, which a hosted installation keeps for good (a
// later release is bound to each plan version that adopted it). None when the worker is
// not installed from a signed release. Fails with the verification's sentence or the
// store's text.
Result<std::optional<SignedPlanBinding>> installed_release_binding(
    store::Database& connection, std::string_view worker_id, const std::optional<records::TrustConfiguration>& trust);

// The binding's identity as one text: its fields written as a compact JSON array.
std::string signed_release_identity(const SignedPlanBinding& binding);

// {"capabilities": [...], "websites": [...]}.
nlohmann::json release_scope_to_json(const records::ReleaseScope& scope);

// Binds `new_version_id` to the release and drops the worker's current website review,
// so the restored release's websites are reviewed again before the next run. The
// plan-version reference is checked at commit, so this runs before the version row is
// written, which keeps the store from copying the replaced version's binding onto it.
Result<> bind_restored_signed_release(store::Database& connection, std::string_view worker_id,
                                      std::string_view new_version_id, const SignedPlanBinding& binding);

}  // namespace tovik::marketplace
