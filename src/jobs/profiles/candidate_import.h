#pragma once
// Importing a résumé file as a candidate profile: the file is checked, stored byte for byte
// in the private folder `candidate-profiles` beside the database file, verified, and
// recorded. Its content is never parsed.

#include "records/jobs/candidate_inputs.h"
#include "records/jobs/candidate_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs::profiles {

// The new profile, or the one already holding the same bytes (then nothing is written and
// the label and file name of this import are ignored). Refuses with the import's
// sentences ("Choose a résumé smaller than 15 MB", "The selected résumé could not be
// read", ...); store and file failures follow their sentence with the system's text.
// No transaction spans the steps: the unique content hash keeps two concurrent imports of
// one file to one row, and the slower import removes its own copy.
Result<records::CandidateProfile> import_candidate_profile(store::Database& connection,
                                                           const records::CandidateProfileImportInput& input);

}  // namespace tovik::jobs::profiles
