#pragma once
// The policy of one AI call, folded from its layers (the skill's base policy, the
// request's, the step's budget and named limit layers) so that the stricter value always
// wins; the check that refuses a call before it is routed; and the choice of the context
// items a skill may see. Pure.

#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_foundation_registry.h"
#include "records/ai/ai_policy_records.h"
#include "records/ai/ai_skill_request.h"
#include "records/ai/ai_skill_result.h"

namespace tovik::ai {

// The base policy of scope "system" that a skill without a policy of its own starts from,
// with one "system" limit layer repeating its limits (the latency ceiling excepted).
records::AiPolicy default_system_ai_policy();

// The draft-only policy of the three marketing skills: one request, no retry, longer
// answers, shorter time-outs, review required, grounded writing only.
records::AiPolicy marketing_ai_policy();

// Folds `other` into `accumulated`: each limit keeps the smaller value, allow-lists
// intersect, generation can only be switched off and review only on; `other`'s layers are
// appended unapplied.
void merge_ai_policy(records::AiPolicy& accumulated, const records::AiPolicy& other);

// Intersects the three allow-lists (an empty incoming list changes nothing); a list that
// the intersection empties switches generation off.
void merge_policy_allow_lists(records::AiPolicy& accumulated, const std::vector<std::string>& providers,
                              const std::vector<std::string>& models, const std::vector<std::string>& capabilities);

// The step's budget keys ("maxAttempts", token, cost and time-out limits), merged as one
// limit layer of scope "stage"; values of another JSON type count as absent.
void apply_stage_budget_policy(records::AiPolicy& accumulated, const nlohmann::json& budget_policy);

// The effective policy: `accumulated` with every pending limit layer folded in.
records::AiPolicy flatten_ai_policy(const records::AiPolicy& accumulated);

// Refusals before routing: generation off, capability not allowed, no request allowed.
records::AiValidationResult check_ai_policy(std::string_view capability, const records::AiPolicy& policy);

// The items of the skill's declared categories that need no approval or were approved, in
// their order; or missing_information naming each required source left without an item.
using EligibleContext = std::variant<std::vector<records::AiContextItem>, records::AiValidationResult>;
EligibleContext select_eligible_context(const records::AiSkillDefinition& skill,
                                        const std::vector<records::AiContextItem>& items);

// The eighteen context sections, in order, with whether each needs explicit approval.
const std::vector<records::AiContextSource>& ai_context_sections();

}  // namespace tovik::ai
