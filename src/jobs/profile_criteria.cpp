/*
 * Gathers a profile's approved facts into one JSON array and passes that same array to the step
 * update of each bound worker. The array is built once, before any worker is touched, so they all
 * receive equal criteria. An empty array is passed on too, so the update also runs when no
 * approved fact is left.
 */
#include "jobs/profile_criteria.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "steps/candidate_profile_criteria.h"
#include "store/sqlite/statement.h"

namespace tovik::jobs {

Result<nlohmann::json> candidate_profile_score_criteria(store::Database& connection,
                                                        std::string_view candidate_profile_id) {
    // Grouping ignores the fact type, so a role and a skill with the same text give one criterion.
    // SQLite's NOCASE folds ASCII letters only: "Python" and "python" merge, "É" and "é" stay
    // apart.
    auto statement = TRY(connection.prepare(
        "SELECT value FROM candidate_profile_facts WHERE candidate_profile_id=?1 AND approved=1 AND fact_type IN "
        "('role','skill','certification') GROUP BY value COLLATE NOCASE ORDER BY value COLLATE NOCASE"));
    TRY(statement.bind_all(candidate_profile_id));
    nlohmann::json criteria = nlohmann::json::array();
    while (TRY(statement.step()))
        criteria.push_back(TRY(statement.row().text(0)));
    return criteria;
}

Result<> reapply_profile_criteria_to_bound_workers(store::Database& connection,
                                                   std::string_view candidate_profile_id, int64_t now) {
    const nlohmann::json criteria = TRY(candidate_profile_score_criteria(connection, candidate_profile_id));
    auto bound =
        TRY(connection.prepare("SELECT worker_id FROM worker_candidate_profiles WHERE candidate_profile_id=?1"));
    TRY(bound.bind_all(candidate_profile_id));
    // Every worker is read before the first is rewritten.
    std::vector<std::string> workers =
        TRY(store::list_rows(bound, [](const store::Row& row) { return row.text(0); }));
    for (const std::string& worker_id : workers)
        TRY(steps::apply_candidate_profile_criteria(connection, worker_id, criteria, now));
    return {};
}

}  // namespace tovik::jobs
