/*
 * Rewrites a profile's confirmed facts and reads them back for application documents. A
 * replacement passes from normalised input through delete and insert to the score criteria of the
 * bound workers, so criteria and facts change in the caller's one transaction. The two readers
 * pick from facts already stored or loaded and write nothing.
 */
#include "jobs/profiles/profile_facts.h"

#include <nlohmann/json.hpp>

#include "jobs/candidate_facts.h"
#include "jobs/candidate_library.h"
#include "jobs/profile_criteria.h"
#include "store/sqlite/query.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "support/text.h"

namespace tovik::jobs::profiles {

Result<> replace_candidate_profile_facts(store::Database& connection, std::string_view candidate_profile_id,
                                         std::span<const records::CandidateProfileFactInput> facts) {
    // A list the normalizer refuses returns here, before the delete, so the stored facts stay as
    // they were.
    const std::vector<NormalizedFact> normalized = TRY(normalize_candidate_fact_inputs(facts));
    if (!TRY(candidate_profile_is_available(connection, candidate_profile_id)))
        return fail("That candidate profile is no longer available");
    TRY(store::execute(connection, "DELETE FROM candidate_profile_facts WHERE candidate_profile_id=?1",
                       candidate_profile_id));
    const int64_t now = store::now_ms();
    auto insert = TRY(connection.prepare(
        "INSERT INTO candidate_profile_facts(id,candidate_profile_id,fact_type,value,approved,created_at,updated_at) "
        "VALUES(?1,?2,?3,?4,1,?5,?5)"));
    // One prepared insert serves the whole list, and SQLite refuses new bindings on a statement
    // that has run until it is reset. An empty list skips the loop: the profile ends with no
    // facts, and the criteria are still reapplied.
    for (const NormalizedFact& fact : normalized) {
        insert.reset();
        TRY(insert.bind_all(store::new_id("candidate-fact"), candidate_profile_id, fact.fact_type, fact.value, now));
        TRY(insert.run());
    }
    return reapply_profile_criteria_to_bound_workers(connection, candidate_profile_id, now);
}

Result<std::string> require_confirmed_full_name(store::Database& connection, std::string_view candidate_profile_id) {
    for (const records::CandidateProfileFact& fact : TRY(load_candidate_profile_facts(connection, candidate_profile_id)))
        if (fact.approved && fact.fact_type == "full_name" && !support::is_blank(fact.value))
            return fact.value;
    return fail("Confirm your full name in the career profile before preparing application documents.");
}

nlohmann::json collect_application_facts(std::span<const records::CandidateProfileFact> facts) {
    nlohmann::json collected = nlohmann::json::array();
    for (const records::CandidateProfileFact& fact : facts) {
        // Given role, full_name and skill, the array holds one object, for full_name; with nothing
        // left it is an empty array, not null.
        if (fact.fact_type == "role" || fact.fact_type == "skill" || fact.fact_type == "certification")
            continue;
        collected.push_back({{"factType", fact.fact_type}, {"id", fact.id}, {"value", fact.value}});
    }
    return collected;
}

}  // namespace tovik::jobs::profiles
