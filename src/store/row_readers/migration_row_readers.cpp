/*
 * Turns single rows into positional tuples, one reader per candidate query. Each column is read
 * into a local in ascending order, so the first bad column ends the read and no partly filled
 * tuple leaves the function.
 */
#include "store/row_readers/migration_row_readers.h"

namespace tovik::store {

Result<StarterIdentityCandidate> read_starter_identity_candidate_row(const Row& row) {
    std::string worker_id = TRY(row.text(0));
    std::optional<std::string> recipe = TRY(row.optional_text(1));
    std::optional<std::string> plan = TRY(row.optional_text(2));
    std::optional<std::string> template_id = TRY(row.optional_text(3));
    std::optional<std::uint32_t> template_version = TRY(row.optional_u32(4));
    std::optional<std::string> active_version_id = TRY(row.optional_text(5));
    // Recipe, plan, template id and active version id share one type, so swapping two of them here
    // or in the query would still compile.
    return StarterIdentityCandidate{std::move(worker_id),   std::move(recipe),   std::move(plan),
                                    std::move(template_id), template_version,    std::move(active_version_id)};
}

Result<JobCreatorScopeCandidate> read_job_creator_scope_candidate_row(const Row& row) {
    std::string worker_id = TRY(row.text(0));
    std::optional<std::string> active_version_id = TRY(row.optional_text(1));
    std::string next_action = TRY(row.text(2));
    bool has_live_run = TRY(row.boolean(3));
    return JobCreatorScopeCandidate{std::move(worker_id), std::move(active_version_id), std::move(next_action),
                                    has_live_run};
}

}  // namespace tovik::store
