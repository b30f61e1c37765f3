#pragma once
// Replacing a candidate profile's whole career library with an edited list, in the edited
// order. The library is the only evidence tailored documents may cite.

#include <span>
#include <string_view>

#include "records/jobs/candidate_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs::profiles {

// Checks and normalises the whole list before touching the store, then deletes the
// profile's entries and inserts the list with positions 0, 1, ... and one save time.
// Runs inside the caller's transaction (the caller rolls back on a failure). Refuses with
// the library's sentences ("Keep the career library to 100 entries or fewer", ...),
// "That private candidate profile is no longer available", or the store's text (also for
// an id used twice).
Result<> replace_candidate_career_entries(store::Database& connection, std::string_view candidate_profile_id,
                                          std::span<const records::CandidateCareerEntryInput> entries);

}  // namespace tovik::jobs::profiles
