/*
 * Builds a skill request whose policy starts from the system default and is then tightened. The
 * request function asks the policy function for that policy, which writes the same ceilings into
 * the policy itself and into its system layers through one shared template.
 */
#include "grounding/proposals/proposal_request.h"

#include <nlohmann/json.hpp>

#include "ai/ai_policy.h"
#include "ai/record_ids.h"

namespace tovik::grounding::proposals {

namespace {

// A template because the policy and its limit layers are separate types; both must have all six
// members under these names.
template <class Limited>
void apply_limits(Limited& limited, const ProposalLimits& limits) {
    limited.max_requests = 1;
    limited.max_retries = 0;
    limited.max_input_tokens = limits.max_input_tokens;
    limited.max_output_tokens = limits.max_output_tokens;
    // One amount serves both ceilings, since an operation of one request without retries costs
    // what that request costs.
    limited.max_request_cost_usd = limits.max_cost_usd;
    limited.max_operation_cost_usd = limits.max_cost_usd;
}

}  // namespace

records::AiPolicy proposal_ai_policy(const ProposalLimits& limits) {
    records::AiPolicy policy = ai::default_system_ai_policy();
    apply_limits(policy, limits);
    // Layers of any other scope keep the default's own limits.
    for (records::AiPolicyLimitLayer& layer : policy.limit_layers)
        if (layer.scope_type == "system")
            apply_limits(layer, limits);
    policy.human_review_required = true;
    policy.automatic_execution = "proposal_only";
    // Replaces the default's whole list instead of adding to it.
    policy.allowed_capabilities = {"classification"};
    return policy;
}

records::AiSkillRequest proposal_request(std::string_view skill_id, nlohmann::json input, const ProposalLimits& limits,
                                         const std::optional<std::string>& worker_id, std::string_view stage_id,
                                         std::string_view operation_prefix) {
    records::AiSkillRequest request;
    request.skill_id = std::string(skill_id);
    request.input = std::move(input);
    request.policy = proposal_ai_policy(limits);
    request.responsibility_id = worker_id;
    request.task_id = worker_id;
    request.stage_id = std::string(stage_id);
    request.operation_id = ai::new_hashed_record_id(operation_prefix, "proposal");
    return request;
}

}  // namespace tovik::grounding::proposals
