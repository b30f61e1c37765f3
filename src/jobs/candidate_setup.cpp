/*
 * Writes the facts of a creation form to an existing career profile, then copies the score
 * criteria that result into the steps that are about to be stored. The criteria are read from the
 * store before and after the writes, and workers already bound to the profile are touched only
 * when the two differ. The facts must go in before the steps are filled, because the second
 * reading is what the steps receive. A failure returns at once and leaves earlier writes to the
 * caller's rollback.
 */
#include "jobs/candidate_setup.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "jobs/candidate_facts.h"
#include "jobs/candidate_library.h"
#include "jobs/profile_criteria.h"
#include "json/parse.h"
#include "json/value_equality.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "steps/candidate_profile_criteria.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::jobs {

namespace {

enum class FactKeeping { single_value, added };

// No value means the type is not accepted from this form; apply_candidate_setup turns that into a
// refusal, so a new type has to be listed here first.
std::optional<FactKeeping> setup_fact_keeping(std::string_view fact_type) {
    if (fact_type == "full_name" || fact_type == "email" || fact_type == "phone")
        return FactKeeping::single_value;
    if (fact_type == "role" || fact_type == "skill" || fact_type == "certification")
        return FactKeeping::added;
    return std::nullopt;
}

Result<> confirm_fact(store::Database& connection, std::string_view candidate_profile_id, const NormalizedFact& fact,
                      FactKeeping keeping, int64_t now) {
    // Only rows with a different value go, so a row that already holds this value survives and the
    // upsert below finds it, keeping its id and created_at.
    if (keeping == FactKeeping::single_value) {
        // Exact comparison: a value differing only in letter case replaces the old one.
        auto others = TRY(connection.prepare(
            "DELETE FROM candidate_profile_facts WHERE candidate_profile_id=?1 AND fact_type=?2 AND value!=?3"));
        TRY(others.bind_all(candidate_profile_id, fact.fact_type, fact.value));
        TRY(others.run());
    }
    auto upsert = TRY(connection.prepare(
        "INSERT INTO candidate_profile_facts (id,candidate_profile_id,fact_type,value,approved,created_at,updated_at) "
        "VALUES (?1,?2,?3,?4,1,?5,?5) ON CONFLICT(candidate_profile_id,fact_type,value) DO UPDATE SET approved=1,"
        "updated_at=excluded.updated_at"));
    // The fresh id is used only when a row is inserted. On a conflict the stored row keeps its own
    // id and becomes approved, even if it was not before.
    TRY(upsert.bind_all(store::new_id("candidate-fact"), candidate_profile_id, fact.fact_type, fact.value, now));
    return upsert.run();
}

Result<> fill_score_step_criteria(std::span<records::StepInput> steps, const nlohmann::json& criteria) {
    for (records::StepInput& step : steps) {
        if (step.step_type != records::step_types::score_items)
            continue;
        auto parsed = tovik::json::parse(step.config_json);
        // Settings that do not parse count as an empty object, so takes_profile_criteria decides
        // on that instead of the call failing.
        nlohmann::json settings = parsed ? std::move(*parsed) : nlohmann::json::object();
        if (!steps::takes_profile_criteria(settings))
            continue;
        // Tested only once a step needs the criteria: a worker without such a step can be created
        // on a profile that has none.
        if (criteria.empty())
            return fail("Add at least one role, skill or certification to compare with job listings.");
        settings["criteria"] = criteria;
        step.config_json = tovik::json::to_text(settings);
    }
    return {};
}

}  // namespace

Result<std::string> apply_candidate_setup(store::Database& connection, const records::CandidateSetup& setup,
                                          std::span<records::StepInput> steps, int64_t now) {
    const std::string& profile_id = setup.candidate_profile_id;
    if (!TRY(candidate_profile_is_available(connection, profile_id)))
        return fail("Select an available career profile and try again.");
    // Must be read before the first fact is written; taken later, it would equal the second
    // reading and bound workers would keep their old criteria.
    const nlohmann::json criteria_before = TRY(candidate_profile_score_criteria(connection, profile_id));
    for (const NormalizedFact& fact : TRY(normalize_candidate_fact_inputs(setup.facts))) {
        auto keeping = setup_fact_keeping(fact.fact_type);
        if (!keeping)
            return fail("This field belongs in the career profile editor.");
        TRY(confirm_fact(connection, profile_id, fact, *keeping, now));
    }
    const nlohmann::json criteria = TRY(candidate_profile_score_criteria(connection, profile_id));
    if (!tovik::json::values_equal(criteria, criteria_before))
        TRY(reapply_profile_criteria_to_bound_workers(connection, profile_id, now));
    TRY(fill_score_step_criteria(steps, criteria));
    return profile_id;
}

}  // namespace tovik::jobs
