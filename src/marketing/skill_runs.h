#pragma once
// The one door through which the three grounded marketing skills (brand brief, content
// plan, campaign post) run: the request must name one of them and cite an approved
// source; the worker's approved material becomes the request's context, and the call runs
// under the grounded-writing policy through the AI execution coordinator, which may put
// the skill's deterministic stand-in in place of an answer that failed its checks.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/execution/coordinator.h"
#include "records/ai/ai_assistant_inputs.h"
#include "records/ai/ai_execution.h"
#include "records/ai/ai_skill_result.h"
#include "support/result.h"

namespace tovik::marketing {

// Refuses, before opening the store, a skill that is not one of the three ("This endpoint
// only accepts a production Marketing Assistant skill") and an input whose `source_refs`
// holds no text ("Add at least one approved source before generating marketing
// material"); the loader's and the coordinator's failures pass on unchanged. `review` is
// the prompt test's configuration under test, none otherwise. Opens its own connection
// and blocks for the provider's answer: call it from the blocking pool or the scheduler.
Result<records::AiSkillResult> run_marketing_ai_skill(const records::MarketingAiSkillInput& input,
                                                      const std::optional<records::PromptTestReview>& review,
                                                      const ai::execution::AiExecutionServices& services);

// The same without a provider kind or review, answered as the result's JSON value: the
// form the marketing content preparation reads. Same thread rule.
Result<nlohmann::json> run_marketing_ai_skill_json(std::string_view worker_id, std::string_view skill_id,
                                                   nlohmann::json input, std::optional<std::string> run_id,
                                                   const ai::execution::AiExecutionServices& services);

}  // namespace tovik::marketing
