#pragma once
// The reply of one AI skill call and the records nested in it: how the model was
// chosen, how the output was judged, what the call used and what it observed on its
// way. Written as text for command answers and the stored request records, and as a
// JSON value where the reply is embedded in a larger value.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/ai/ai_skill_request.h"
#include "records/ai/ai_usage.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

struct AiRoutingDecision {
    std::string provider_id;
    std::string model_id;
    std::string requested_capability;
    std::string reason;
    bool fallback_used = false;
};

enum class AiValidationOutcome {
    valid,
    valid_requires_approval,
    missing_information,
    retryable_invalid,
    permanently_invalid,
    disallowed,
    provider_unavailable,
};

struct AiValidationIssue {
    std::string category;
    std::string path;
    std::string message;
    bool retryable = false;
};

struct AiValidationResult {
    AiValidationOutcome outcome = AiValidationOutcome::valid;
    std::vector<AiValidationIssue> issues;
    bool human_review_required = false;
};

// Ceilings and remaining budgets are US dollars, absent where no limit applied; a
// non-finite amount is written as null.
struct AiOperationObservability {
    std::string operation_id;
    std::optional<std::string> acceptance_session_id;
    uint64_t input_token_estimate = 0;
    uint64_t configured_max_output_tokens = 0;
    std::optional<double> request_cost_ceiling_usd;
    std::optional<double> operation_cost_ceiling_usd;
    std::optional<double> run_budget_remaining_before_usd;
    std::optional<double> run_budget_remaining_after_usd;
    std::optional<double> acceptance_budget_remaining_before_usd;
    std::optional<double> acceptance_budget_remaining_after_usd;
    uint32_t provider_attempt_count = 0;
    std::vector<std::string> retry_reasons;
    std::string timeout_outcome;
    std::string cancellation_outcome;
    bool cost_unknown = false;
    std::optional<std::string> blocked_policy_layer;
    std::vector<std::string> omitted_context_ids;  // in the order of their removal
    double accounted_cost_usd = 0;                 // charged to all attempts together
};

struct AiSkillResult {
    std::string request_id;
    std::string status;
    std::string skill_id;
    uint32_t skill_version = 0;
    std::string prompt_id;
    uint32_t prompt_version = 0;
    AiRoutingDecision routing;
    std::vector<AiContextItem> assembled_context;
    nlohmann::json output;  // the structured output; null when there is none
    AiValidationResult validation;
    AiUsage usage;
    uint64_t latency_ms = 0;
    uint32_t retry_count = 0;
    std::optional<std::string> error_category;  // absent unless the request failed
    bool fallback_used = false;
    AiOperationObservability observability;
};

const RecordSpec& record_spec(std::type_identity<AiRoutingDecision>);
const EnumSpec& enum_spec(std::type_identity<AiValidationOutcome>);
const RecordSpec& record_spec(std::type_identity<AiValidationIssue>);
const RecordSpec& record_spec(std::type_identity<AiValidationResult>);
const RecordSpec& record_spec(std::type_identity<AiOperationObservability>);
const RecordSpec& record_spec(std::type_identity<AiSkillResult>);

}  // namespace tovik::records
