/*
 * Runs a chain of yes-or-no queries and stops at the first gap: the worker's steps come first,
 * then the profile bound to it, whose id feeds the name and career checks. An empty optional means
 * that nothing stands in the way, a text is the sentence to show, and a failed Result means that a
 * read could not be done.
 */
#include "jobs/document_preparation.h"

#include "jobs/candidate_library.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::jobs {

Result<bool> profile_has_confirmed_career_entries(store::Database& connection,
                                                  std::string_view candidate_profile_id) {
    return store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM candidate_career_entries WHERE candidate_profile_id=?1 AND approved=1)",
        candidate_profile_id);
}

Result<std::optional<std::string>> check_document_preparation_readiness(store::Database& connection,
                                                                        std::string_view worker_id) {
    // A worker with neither step needs no profile, so it leaves here before one is looked up. A
    // step with is_enabled=0 counts as absent.
    if (!TRY(store::query_bool(
            connection,
            "SELECT EXISTS(SELECT 1 FROM worker_steps WHERE worker_id=?1 AND is_enabled=1 AND step_type IN "
            "('prepare_tailored_resumes','prepare_tailored_cover_letters'))",
            worker_id)))
        return std::optional<std::string>{};
    auto profile = TRY(load_bound_candidate_profile(connection, worker_id));
    if (!profile)
        return std::optional<std::string>("Attach a career profile before activating document preparation.");
    if (!TRY(profile_has_confirmed_full_name(connection, profile->id)))
        return std::optional<std::string>(
            "Confirm your full name in the career profile before preparing application documents.");
    if (!TRY(profile_has_confirmed_career_entries(connection, profile->id)))
        return std::optional<std::string>("Add confirmed career experience before activating document preparation.");
    return std::optional<std::string>{};
}

}  // namespace tovik::jobs
