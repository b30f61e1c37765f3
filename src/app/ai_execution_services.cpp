/*
 * Joins the AI coordinator to the areas above it by filling a struct of function slots, so that
 * the coordinator calls them without including their headers. Most slots take a function as it is;
 * small lambdas adapt the others. The same set then feeds the inspector's replay, whose two
 * functions hand it on to the coordinator and to the detector.
 */
#include "app/ai_execution_services.h"

#include "grounding/marketing_fallbacks.h"
#include "grounding/message_draft_checks.h"
#include "marketing/prompt_test.h"
#include "questions/missing_information_detection.h"
#include "questions/missing_information_detector_run.h"
#include "questions/missing_information_request.h"
#include "records/ai/ai_skill_result.h"
#include "records/engine/json_forms.h"
#include "step_config/media_spending_limits.h"
#include "step_config/run_step_executions.h"

namespace tovik::app {

std::shared_ptr<const ai::execution::AiExecutionServices> make_ai_execution_services() {
    // Filled through a mutable pointer and returned as a pointer to const, so holders of the
    // returned pointer share one set and cannot change its slots through it.
    auto filled = std::make_shared<ai::execution::AiExecutionServices>();
    filled->resolve_step_route = step_config::resolve_run_step_ai_route;
    // The schema is fetched once here and stored as a value, unlike the neighbouring slots, which
    // hold functions that run at each call.
    filled->detector_input_schema = questions::missing_information_detector_input_schema();
    filled->deterministic_detector = [](const nlohmann::json& input,
                                        std::span<const records::AiContextItem> context) {
        return questions::detect_missing_information_deterministically(input, context);
    };
    filled->grounding_checks.message_draft = grounding::run_deterministic_draft_checks;
    filled->grounded_fallback = grounding::grounded_skill_fallback;
    filled->media_limits = [](store::Database& connection, std::string_view provider_id,
                              std::string_view credential_reference, double amount,
                              std::int64_t now_ms) -> Result<bool> {
        // A failed check leaves here as an error and is never turned into true or false, so the
        // caller can tell a limit that refuses from one that could not be read.
        auto refusal = TRY(step_config::check_media_spending_limits(connection, provider_id, credential_reference,
                                                                    amount, now_ms));
        // True means refuse: a returned refusal gives true, an empty one gives false. The
        // refusal's own content is dropped, because the slot answers only yes or no.
        return refusal.has_value();
    };
    filled->marketing_prompt_test = marketing::test_marketing_step_prompt;
    return filled;
}

ai::InspectorReplayServices inspector_replay_services(
    std::shared_ptr<const ai::execution::AiExecutionServices> services) {
    // Both lambdas capture the shared pointer by value, so the set lives as long as either of them
    // does. The pointer must not be null, since each call dereferences it.
    const auto run = [services](store::Database& connection,
                                const records::AiSkillRequest& request) -> Result<records::AiSkillResult> {
        return ai::execution::run_ai_execution(connection, request, std::nullopt, *services);
    };
    // A replayed detector request is prepared again like any detector request, so the
    // cases that need no model go to the deterministic path although the replay asked for
    // its stored answer.
    const auto detect = [services](store::Database& connection,
                                   const records::AiSkillRequest& request) -> Result<records::AiSkillResult> {
        return questions::run_missing_information_detector(connection, request, *services);
    };
    return ai::InspectorReplayServices{run, detect};
}

}  // namespace tovik::app
