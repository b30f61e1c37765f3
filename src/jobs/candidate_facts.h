#pragma once
// The one normalizer of confirmed candidate details, shared by every writer of a
// candidate library. Pure.

#include <span>
#include <string>
#include <vector>

#include "records/jobs/candidate_inputs.h"
#include "support/result.h"

namespace tovik::jobs {

struct NormalizedFact {
    std::string fact_type;  // one of the twelve detail types, lower case
    std::string value;      // 1 to 160 bytes, words joined by single spaces

    bool operator==(const NormalizedFact&) const = default;
};

// The details in the order sent, with types trimmed and lowered (ASCII letters only),
// values reduced to their words joined by single spaces, and later repeats of a type and
// value (letter case aside) dropped; the stored value keeps its own case. Refuses the
// whole list at the first fault: "Keep the approved profile to 100 details or fewer"
// (counted before repeats are dropped), "Choose a supported confirmed candidate detail",
// "Keep each approved profile detail between 1 and 160 characters" (counted in bytes;
// also for a control character).
Result<std::vector<NormalizedFact>> normalize_candidate_fact_inputs(
    std::span<const records::CandidateProfileFactInput> inputs);

}  // namespace tovik::jobs
