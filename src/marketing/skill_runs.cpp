/*
 * Turns a marketing skill call into a request for the AI execution coordinator. The cited source
 * references are read from the input first, then used to load the worker's grounding items, which
 * become the request's context. The JSON form only fills the typed input and converts the answer,
 * so both entry points pass the same tests.
 */
#include "marketing/skill_runs.h"

#include <vector>

#include "ai/ai_policy.h"
#include "ai/record_ids.h"
#include "ai/skills/skill_sets.h"
#include "marketing/grounding_items.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/connection.h"

namespace tovik::marketing {

namespace {

// The string elements of the input's `source_refs`, in order and exactly as written.
std::vector<std::string> cited_source_refs(const nlohmann::json& input) {
    // Anything unusable is dropped, not refused: ["a", 7, "b"] gives "a" and "b", and a missing or
    // non-array `source_refs` gives an empty list, which the caller refuses. Duplicates are kept.
    std::vector<std::string> refs;
    if (!input.is_object())
        return refs;
    auto listed = input.find("source_refs");
    if (listed == input.end() || !listed->is_array())
        return refs;
    for (const nlohmann::json& element : *listed)
        if (element.is_string())
            refs.push_back(element.get<std::string>());
    return refs;
}

}  // namespace

Result<records::AiSkillResult> run_marketing_ai_skill(const records::MarketingAiSkillInput& input,
                                                      const std::optional<records::PromptTestReview>& review,
                                                      const ai::execution::AiExecutionServices& services) {
    if (!ai::skills::is_marketing_skill(input.skill_id))
        return fail("This endpoint only accepts a production Marketing Assistant skill");
    const std::vector<std::string> refs = cited_source_refs(input.input);
    if (refs.empty())
        return fail("Add at least one approved source before generating marketing material");
    store::Database connection = TRY(store::open_database());
    // The references come from the caller, but the context is built from the items loaded for this
    // worker, not from text in the input.
    const std::vector<MarketingGroundingItem> items =
        TRY(load_marketing_grounding_items(connection, input.worker_id, refs));

    records::AiSkillRequest request;
    request.skill_id = input.skill_id;
    request.input = input.input;
    request.context = marketing_grounding_context_items(items, ai::ai_clock_now_ms());
    // Policy, responsibility and stage are fixed here; of the execution's settings the caller's
    // input chooses only the provider kind.
    request.policy = ai::marketing_ai_policy();
    request.provider_kind = input.provider_kind;
    request.responsibility_id = "marketing-assistant";
    request.recipe_version = 1;
    request.task_id = input.worker_id;
    request.run_id = input.run_id;
    request.stage_id = "marketing-generation";
    // A new operation id is made on each call, while the run id is the caller's and may be absent.
    request.operation_id = ai::new_hashed_record_id("marketing_operation", "generation");
    return ai::execution::run_ai_execution(connection, std::move(request), review, services);
}

Result<nlohmann::json> run_marketing_ai_skill_json(std::string_view worker_id, std::string_view skill_id,
                                                   nlohmann::json input, std::optional<std::string> run_id,
                                                   const ai::execution::AiExecutionServices& services) {
    records::MarketingAiSkillInput request;
    request.worker_id = worker_id;
    request.skill_id = skill_id;
    request.input = std::move(input);
    request.run_id = std::move(run_id);
    // A failure returns through TRY before the conversion, so only a finished result becomes JSON.
    return records::to_value(TRY(run_marketing_ai_skill(request, std::nullopt, services)));
}

}  // namespace tovik::marketing
