#pragma once
// The AI request every "Describe it" proposal sends: one proposal-only call of a planning
// skill under a small budget, so that a description can cost at most a few cents and its
// answer can only ever be shown for review.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_skill_request.h"

namespace tovik::grounding::proposals {

// The ceilings of one kind of proposal. Amounts are US dollars.
struct ProposalLimits {
    std::uint64_t max_input_tokens = 0;
    std::uint64_t max_output_tokens = 0;
    double max_cost_usd = 0;  // per request and per operation
};

// The default system policy with one request, no retry and `limits`, set on the policy and
// on its "system" layers; human review required, proposal-only execution, and the
// classification capability alone.
records::AiPolicy proposal_ai_policy(const ProposalLimits& limits);

// The request of `skill_id` with `input`, no context and no model choice, on behalf of
// `worker_id` (responsibility and task), in stage `stage_id`, with a fresh operation id
// made from `operation_prefix`.
records::AiSkillRequest proposal_request(std::string_view skill_id, nlohmann::json input, const ProposalLimits& limits,
                                         const std::optional<std::string>& worker_id, std::string_view stage_id,
                                         std::string_view operation_prefix);

}  // namespace tovik::grounding::proposals
