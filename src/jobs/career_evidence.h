#pragma once
// The career evidence catalogue: the approved career entries of a candidate profile as a
// flat list of small, citable items with stable ids. Tailored documents may only cite
// these items, and the preparations rebuild the list inside their saving transaction to
// prove the library did not change while the model wrote. Pure, any thread.

#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/jobs/candidate_views.h"

namespace tovik::jobs {

// One `CareerEvidenceItem` per identity, non-blank summary, highlight and skill of each
// approved entry, in the entries' order: objects with the texts `entryId`, `id`, `kind`
// and `text`. Ids are "entry:<entry id>:identity", ":summary", ":highlight:<n>" and
// ":skill:<n>", so every id of an entry starts with "entry:<entry id>:". Never fails.
std::vector<nlohmann::json> build_career_evidence(std::span<const records::CandidateCareerEntry> entries);

}  // namespace tovik::jobs
