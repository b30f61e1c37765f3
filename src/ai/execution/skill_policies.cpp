/*
 * Chooses a starting policy by skill id and builds the message draft policy by hand. That policy
 * states its limits twice, as plain fields and as scope layers, so a changed figure has to change
 * in both places to keep them equal.
 */
#include "ai/execution/skill_policies.h"

#include "ai/ai_policy.h"
#include "ai/failure_categories.h"

namespace tovik::ai::execution {

records::AiPolicy message_draft_ai_policy(bool acceptance_session) {
    using records::AiPolicyLimitLayer;
    std::vector<AiPolicyLimitLayer> layers;
    AiPolicyLimitLayer system{.scope_type = "system"};
    system.max_retries = 1;
    system.max_input_tokens = 8000;
    system.max_output_tokens = 600;
    system.timeout_ms = 60000;
    layers.push_back(system);
    // Account, capability and task set no limit of their own here, yet each still gets its layer
    // in the list.
    layers.push_back(AiPolicyLimitLayer{.scope_type = "account"});
    layers.push_back(AiPolicyLimitLayer{.scope_type = "capability"});
    AiPolicyLimitLayer skill{.scope_type = "skill"};
    skill.max_requests = 2;
    skill.max_retries = 1;
    skill.max_input_tokens = 8000;
    skill.max_output_tokens = 600;
    skill.max_request_cost_usd = 0.05;
    // Fits the figures above: 2 requests at 0.05 each come to 0.10, and 2 requests are one try
    // plus 1 retry.
    skill.max_operation_cost_usd = 0.10;
    skill.max_run_cost_usd = 0.25;
    skill.timeout_ms = 60000;
    layers.push_back(skill);
    layers.push_back(AiPolicyLimitLayer{.scope_type = "task"});
    AiPolicyLimitLayer run{.scope_type = "run"};
    run.max_run_cost_usd = 0.25;
    layers.push_back(run);
    AiPolicyLimitLayer operation{.scope_type = "operation"};
    operation.max_operation_cost_usd = 0.10;
    layers.push_back(operation);
    if (acceptance_session) {
        AiPolicyLimitLayer session{.scope_type = "acceptance_session"};
        session.max_acceptance_session_cost_usd = 1.00;
        layers.push_back(session);
    }

    records::AiPolicy policy;
    policy.max_input_tokens = 8000;
    policy.max_output_tokens = 600;
    policy.max_request_cost_usd = 0.05;
    policy.max_operation_cost_usd = 0.10;
    policy.max_run_cost_usd = 0.25;
    if (acceptance_session)
        policy.max_acceptance_session_cost_usd = 1.00;
    policy.timeout_ms = 60000;
    // Covers two full time-outs of 60000 ms; unlike the limits around it, it has no counterpart in
    // the layers.
    policy.max_latency_ms = 120000;
    policy.max_requests = 2;
    policy.max_retries = 1;
    policy.allowed_capabilities = {"grounded_writing"};
    policy.generation_allowed = true;
    // check_call_output passes this flag to the output validation.
    policy.human_review_required = true;
    policy.automatic_execution = "draft_only";
    policy.limit_layers = std::move(layers);
    return policy;
}

records::AiPolicy skill_base_ai_policy(std::string_view skill_id,
                                       const std::optional<std::string>& acceptance_session_id) {
    // Only the presence of a session id matters, not its text: an empty string still adds the
    // session layer and its limit.
    if (skill_id == "grounded-message-composer")
        return message_draft_ai_policy(acceptance_session_id.has_value());
    if (skill_has_deterministic_fallback(skill_id))
        return marketing_ai_policy();
    return default_system_ai_policy();
}

}  // namespace tovik::ai::execution
