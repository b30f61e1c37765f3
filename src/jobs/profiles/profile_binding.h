#pragma once
// Binding a job-application worker to the candidate profile it works for, and the shared
// manual profile that stands for a career library typed in rather than imported.

#include <string>
#include <string_view>

#include "records/jobs/candidate_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs::profiles {

// The id of the newest approved manual profile ("Entered manually"), created when there
// is none. Runs on the caller's connection, inside the caller's transaction if any.
Result<std::string> ensure_manual_candidate_profile(store::Database& connection);

// The manual profile's record, created when missing. Fails with "The private career
// library could not be loaded" when it cannot be read back.
Result<records::CandidateProfile> create_candidate_career_profile(store::Database& connection);

// Binds the worker to the profile and rewrites the worker's profile-based score steps
// with the profile's criteria, in one immediate transaction of its own; answers the bound
// profile. A worker moving from another profile to one without career entries or approved
// details (a résumé just uploaded for it) brings its approved library along, copied to the
// new profile, so changing the source file never drops what the person approved. Refuses with "That task no longer exists", "That candidate profile is no longer
// available", and "Tovik could not attach the candidate profile" when the binding cannot
// be read back.
Result<records::CandidateProfile> bind_worker_candidate_profile(store::Database& connection,
                                                                std::string_view worker_id,
                                                                std::string_view candidate_profile_id);

// Binds the worker to the shared manual profile, leaving its score criteria as they are.
// Runs inside the caller's transaction; refuses with "That task is no longer available".
Result<> bind_worker_to_manual_profile(store::Database& connection, std::string_view worker_id);

}  // namespace tovik::jobs::profiles
