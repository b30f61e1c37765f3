#pragma once
// Writing a candidate profile's scoring criteria into the scoring steps of a worker that
// take their criteria from the profile.

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::steps {

// Whether step settings take their criteria from the candidate profile: a JSON object
// whose `criteriaSource` is exactly the text "candidate_profile".
bool takes_profile_criteria(const nlohmann::json& settings);

// Sets `criteria` of every `score_items` worker step, and of every `score_items` node of
// the worker's active plan version, whose settings hold `criteriaSource`
// "candidate_profile", and switches each on exactly when `criteria` is a non-empty array.
// Runs on the caller's connection inside the caller's transaction and opens none; settings
// or a plan that do not read are passed over. Fails with the store's or the JSON writer's
// text; steps written before a failure stay inside the caller's transaction.
Result<> apply_candidate_profile_criteria(store::Database& connection, std::string_view worker_id,
                                          const nlohmann::json& criteria, int64_t now);

}  // namespace tovik::steps
