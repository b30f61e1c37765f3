#pragma once
// The stored tailored résumés and cover letters: each one row per worker, saved job result
// and candidate profile with a numbered history of versions. The readers join a document
// with its newest version for the profile bound to the worker now. Reads only, on the
// caller's connection (inside its transaction when it has one).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/jobs/candidate_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// The worker's résumé for the result, made for the worker's bound profile; none without
// one (or without a binding). The newest version is the highest number; without versions
// the résumé reads as "legacy_deterministic", version 0, `validation` {"outcome":"legacy"}
// and the row's own HTML. Unreadable JSON columns give empty values. `selectedEntries`
// keeps only entries still approved. Fails with the store's text.
Result<std::optional<records::TailoredResume>> load_tailored_resume(store::Database& connection,
                                                                    std::string_view worker_id,
                                                                    std::string_view result_id);

// The same for the cover letter.
Result<std::optional<records::TailoredCoverLetter>> load_tailored_cover_letter(store::Database& connection,
                                                                               std::string_view worker_id,
                                                                               std::string_view result_id);

// One above the document's highest version number, 1 for the first.
Result<std::int64_t> next_resume_version_number(store::Database& connection, std::string_view resume_id);
Result<std::int64_t> next_cover_letter_version_number(store::Database& connection, std::string_view letter_id);

// "tailored-resume_<ms>_<counter>", the form of `store::new_id`.
std::string new_tailored_resume_id();

}  // namespace tovik::jobs
