#pragma once
// The career library editor's save: a worker's whole library (career entries and
// confirmed details) replaced at once, guarded by the revision the editor opened with.

#include <string>
#include <vector>

#include "records/jobs/candidate_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs::profiles {

struct CandidateLibrarySave {
    std::string worker_id;
    std::string candidate_profile_id;
    std::string revision;  // the worker detail's `candidateLibraryRevision` when the editor opened
    std::vector<records::CandidateCareerEntryInput> entries;
    std::vector<records::CandidateProfileFactInput> facts;
};

// Replaces the entries, then the facts (which rewrites the criteria of every worker bound
// to the profile). Requires: an open immediate transaction on `connection`, which the
// caller commits or rolls back. Refuses with "This task’s career profile changed. Reopen
// the editor to review the current profile." (no binding, or another profile), "This
// career profile was updated elsewhere. Reopen the editor to review those changes."
// (revision differs), or the entries' and facts' own sentences.
Result<> replace_worker_candidate_library(store::Database& connection, const CandidateLibrarySave& save);

}  // namespace tovik::jobs::profiles
