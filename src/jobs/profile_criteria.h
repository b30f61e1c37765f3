#pragma once
// A candidate profile's score criteria (its confirmed roles, skills and certifications)
// and their propagation to the profile-based score steps of every worker bound to it.

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// A JSON array of texts: the approved role, skill and certification values, one per
// group of values equal without regard to letter case, ordered the same way. Empty when
// there are none. Fails with the store's text.
Result<nlohmann::json> candidate_profile_score_criteria(store::Database& connection,
                                                        std::string_view candidate_profile_id);

// Writes the profile's criteria into the profile-based score steps and plan nodes of
// every worker bound to it, stopping at the first failure. Runs on the caller's
// connection inside the caller's transaction, which rolls back on a failure.
Result<> reapply_profile_criteria_to_bound_workers(store::Database& connection,
                                                   std::string_view candidate_profile_id, int64_t now);

}  // namespace tovik::jobs
