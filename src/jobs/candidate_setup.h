#pragma once
// The candidate part of creating a job-application worker: confirming the details typed
// in the creation form on the chosen career profile, and filling the profile's criteria
// into the new worker's profile-based score steps before they are stored.

#include <cstdint>
#include <span>
#include <string>

#include "records/jobs/candidate_inputs.h"
#include "records/workers/worker_step_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// Confirms the setup's details on its profile (full name, e-mail and phone replace the
// profile's other value of their type; roles, skills and certifications are added),
// pushes changed score criteria to every worker already bound to the profile, and writes
// the criteria into each `score_items` step of `steps` whose settings take them from the
// candidate profile (its settings text is replaced). Answers the profile id to bind.
// Refusals: "Select an available career profile and try again.", the normalizer's
// sentences, "This field belongs in the career profile editor." (any other detail type),
// "Add at least one role, skill or certification to compare with job listings." (a
// profile-based score step, enabled or not, and no criteria). Runs on the caller's
// connection inside the caller's transaction and commits nothing; the caller rolls back
// on a failure.
Result<std::string> apply_candidate_setup(store::Database& connection, const records::CandidateSetup& setup,
                                          std::span<records::StepInput> steps, int64_t now);

}  // namespace tovik::jobs
