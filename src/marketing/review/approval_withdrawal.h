#pragma once
// Withdrawing approvals whose ground is gone: a confirmed fact that an approval relied on
// was revoked, or the grounding rules changed so that an approved version is no longer
// supported. Either sets the item to "invalidated" and clears its approval.

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::marketing {

// The current grounding policy version; the audit runs once for each.
inline constexpr std::int64_t k_grounding_policy_version = 2;

// Invalidates the worker's drafts, then artifacts, whose stored approval check lists the
// fact among "supportingFactIds" (the part before a first "@"), each reported once as
// {entityType, id, title}. Runs on the caller's connection inside the caller's transaction,
// so the revocation and its invalidations stand or fall together.
Result<nlohmann::json> invalidate_approvals_for_revoked_fact(store::Database& connection, std::string_view worker_id,
                                                             std::string_view fact_id);

// Invalidates every approved artifact and draft, of any worker, whose current version the
// grounding summary no longer calls "supported"; answers how many. No transaction: items
// invalidated before a failure stay invalidated.
Result<std::int64_t> audit_marketing_grounding(store::Database& connection);

}  // namespace tovik::marketing
