#pragma once
// Whether a worker that prepares tailored résumés or cover letters has something true to
// write from: a bound career profile with a confirmed full name and confirmed experience.
// Reads only, on the caller's connection.

#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// Whether the candidate profile has an approved career entry.
Result<bool> profile_has_confirmed_career_entries(store::Database& connection,
                                                  std::string_view candidate_profile_id);

// None when the worker has no enabled document-preparation step, or when its bound
// profile has a confirmed full name and confirmed experience; otherwise the first missing
// piece, in this order: "Attach a career profile before activating document
// preparation.", "Confirm your full name in the career profile before preparing
// application documents.", "Add confirmed career experience before activating document
// preparation.". Fails with the store's text.
Result<std::optional<std::string>> check_document_preparation_readiness(store::Database& connection,
                                                                        std::string_view worker_id);

}  // namespace tovik::jobs
