#pragma once
// The one entry through which every AI skill call passes. It resolves the step's AI
// configuration, the skill, the provider, the billing account and the effective policy,
// routes the call, refuses it early when policy, preflight, context or cancellation say
// so, reserves each attempt's maximum cost, calls the provider (or a local one) with
// bounded retries and a compatible fallback, validates and finishes the result, and
// records it. Calls of the process run one at a time under one lock.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/execution/local_providers.h"
#include "ai/skills/skill_output_validation.h"
#include "ai/spending.h"
#include "records/ai/ai_execution.h"
#include "records/ai/ai_skill_request.h"
#include "records/ai/ai_skill_result.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::records {
struct StepAiPromptTestInput;
}

namespace tovik::ai::execution {

struct AiExecutionServices;

// The prompt test of a grounded marketing skill, which the marketing area builds on the
// worker's approved material; the test hands it its own services.
using MarketingPromptTest = std::function<Result<records::AiSkillResult>(
    const records::StepAiPromptTestInput& input, const AiExecutionServices& services)>;

// What the coordinator needs from the areas above this one, handed in by the caller (the
// application fills it once; see app/ai_execution_services.h). Every member may be empty:
// then no step configuration applies, no task counts as installed from the library, the
// detector's deterministic answer and input schema are missing, the grounding area's
// checks and fallbacks do not run, no combined media limit applies, and the marketing
// skills have no prompt test.
struct AiExecutionServices {
    // The step's effective AI configuration, frozen for the run on first use. Answers
    // nothing for skills that are not grounded.
    std::function<Result<std::optional<records::ResolvedAiExecution>>(
        store::Database& connection, std::string_view task_id, std::string_view skill_id,
        const std::optional<std::string>& run_id, const std::optional<std::string>& stage_id)>
        resolve_step_route;
    nlohmann::json detector_input_schema = nlohmann::json::object();
    DeterministicDetector deterministic_detector;
    skills::GroundingChecks grounding_checks;
    // The deterministic stand-in for a failed answer of the three grounded content skills.
    std::function<std::optional<nlohmann::json>(std::string_view skill_id, const nlohmann::json& input,
                                                const std::vector<records::AiContextItem>& context)>
        grounded_fallback;
    MediaSpendingCheck media_limits;
    MarketingPromptTest marketing_prompt_test;
};

// Requires: `connection` is not inside a transaction (the call opens its own). Blocks the
// calling thread for the provider round trips (at most two, each at most a minute), so
// call it from the blocking pool or the scheduler. Answers an error text when the call
// could not be carried out, else the recorded result, refusals included.
Result<records::AiSkillResult> run_ai_execution(store::Database& connection, records::AiSkillRequest request,
                                                const std::optional<records::PromptTestReview>& review,
                                                const AiExecutionServices& services);

}  // namespace tovik::ai::execution
