/*
 * Replaces a worker's career library only when the worker is still bound to the profile being
 * edited and a revision computed from the stored facts and entries equals the one sent.
 */
#include "jobs/profiles/library_save.h"

#include "jobs/candidate_library.h"
#include "jobs/profiles/career_entries.h"
#include "jobs/profiles/profile_facts.h"
#include "records/workers/worker_detail.h"

namespace tovik::jobs::profiles {

Result<> replace_worker_candidate_library(store::Database& connection, const CandidateLibrarySave& save) {
    auto bound = TRY(load_bound_candidate_profile(connection, save.worker_id));
    if (!bound || bound->id != save.candidate_profile_id)
        return fail("This task\u2019s career profile changed. Reopen the editor to review the current profile.");
    // Both lists are read before either is replaced; computed after the entries were rewritten,
    // the revision would cover the caller's own edit.
    const std::string revision =
        records::candidate_library_revision(TRY(load_candidate_profile_facts(connection, bound->id)),
                                            TRY(load_candidate_career_entries(connection, bound->id)));
    if (revision != save.revision)
        return fail("This career profile was updated elsewhere. Reopen the editor to review those changes.");
    TRY(replace_candidate_career_entries(connection, bound->id, save.entries));
    return replace_candidate_profile_facts(connection, bound->id, save.facts);
}

}  // namespace tovik::jobs::profiles
