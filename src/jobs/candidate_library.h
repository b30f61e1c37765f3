#pragma once
// The career profile bound to a job-application worker, with its approved facts and
// career entries, as the task page and the job assistant's checks read them. Reads only,
// on the caller's connection.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/jobs/candidate_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// A stored JSON array of texts; any other text, or an array holding another kind, reads
// as an empty list.
std::vector<std::string> stored_text_list(std::string_view text);

// The profile bound to the worker; none without a binding.
Result<std::optional<records::CandidateProfile>> load_bound_candidate_profile(store::Database& connection,
                                                                              std::string_view worker_id);

// The profile's approved facts: roles, then skills, then certifications, then the rest;
// within a type by value without regard to case, then id.
Result<std::vector<records::CandidateProfileFact>> load_candidate_profile_facts(store::Database& connection,
                                                                                std::string_view candidate_profile_id);

// The profile's confirmed full name: the first approved "full_name" fact in the facts'
// order whose value is not blank, as stored; else "Confirm your full name in the career
// profile before preparing application documents.".
Result<std::string> require_confirmed_full_name(store::Database& connection, std::string_view candidate_profile_id);

// The profile's approved career entries by position, then id.
Result<std::vector<records::CandidateCareerEntry>> load_candidate_career_entries(store::Database& connection,
                                                                                 std::string_view candidate_profile_id);

// Whether the profile has an approved, non-empty full name.
Result<bool> profile_has_confirmed_full_name(store::Database& connection, std::string_view candidate_profile_id);

// The approved career entries of the worker's bound profile by position, then id; empty
// without a binding.
Result<std::vector<records::CandidateCareerEntry>> load_worker_career_entries(store::Database& connection,
                                                                              std::string_view worker_id);

}  // namespace tovik::jobs
