#pragma once
// The one normalizer of confirmed candidate details, shared by every writer of a
// candidate library. Pure.

#include <optional>
#include <span>
#include <string>
#include <string_view>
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
// The words of `text` (split at Unicode white space) joined by single spaces; none when a
// control character (U+0000 to U+001F, U+007F to U+009F) remains. Every short text of a
// candidate library is read this way.
std::optional<std::string> join_words_without_controls(std::string_view text);

Result<std::vector<NormalizedFact>> normalize_candidate_fact_inputs(
    std::span<const records::CandidateProfileFactInput> inputs);

}  // namespace tovik::jobs
