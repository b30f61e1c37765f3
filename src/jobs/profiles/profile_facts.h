#pragma once
// Replacing a candidate profile's confirmed details, the confirmed full name that tailored
// documents require, and the application details that guided applications show.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/jobs/candidate_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs::profiles {

// Normalises the list, then deletes every fact of the profile, inserts the list with new
// ids and one save time, and rewrites the score criteria of every worker bound to the
// profile. Runs inside the caller's transaction (the caller rolls back on a failure).
// Refuses with the normalizer's sentences, "That candidate profile is no longer
// available", or the store's text.
Result<> replace_candidate_profile_facts(store::Database& connection, std::string_view candidate_profile_id,
                                         std::span<const records::CandidateProfileFactInput> facts);

// The first confirmed, non-blank full name in the facts reader's order, as stored.
// Refuses with "Confirm your full name in the career profile before preparing
// application documents." when there is none.
Result<std::string> require_confirmed_full_name(store::Database& connection, std::string_view candidate_profile_id);

// The application details among `facts` (every type but role, skill and certification),
// in the order given, each as {"factType", "id", "value"}.
nlohmann::json collect_application_facts(std::span<const records::CandidateProfileFact> facts);

}  // namespace tovik::jobs::profiles
