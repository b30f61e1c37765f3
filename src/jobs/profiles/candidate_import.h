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
// Each new profile gets a folder of its own, created exclusively under a fresh identifier,
// and its file is written and its row inserted within one immediate transaction, so
// concurrent imports (other processes included) never share a folder and one file imported
// twice at once gives one profile. A failure after the file was written removes that file
// only; the folder stays, empty. Requires: no transaction open on `connection`.
Result<records::CandidateProfile> import_candidate_profile(store::Database& connection,
                                                           const records::CandidateProfileImportInput& input);

// Removes what interrupted imports left in `candidate-profiles`: files no profile row
// records and the empty folders of profiles that were never recorded. Failures are passed
// over. At start-up, by the process that holds the single-instance lock.
void remove_unrecorded_profile_files(store::Database& connection);

}  // namespace tovik::jobs::profiles
