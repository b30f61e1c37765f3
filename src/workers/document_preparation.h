#pragma once
// Whether a worker that prepares tailored résumés or cover letters has the career profile
// those documents are written from.

#include <optional>
#include <string>
#include <string_view>

#include "store/database.h"
#include "support/result.h"

namespace tovik::workers {

// Whether the candidate profile has an approved career entry.
Result<bool> has_confirmed_career_entries(store::Database& connection, std::string_view candidate_profile_id);

// None when the worker has no enabled document-preparation step or its bound profile has
// confirmed experience; otherwise "Attach a career profile before activating document
// preparation." or "Add confirmed career experience before activating document
// preparation.". Reads only; fails with the store's text.
Result<std::optional<std::string>> check_document_preparation_readiness(store::Database& connection,
                                                                        std::string_view worker_id);

}  // namespace tovik::workers
