#pragma once
// The limits and permissions of one AI call (its policy and the layers of limits bound
// to scopes), the models chosen for it, and one spending ceiling of the media budgets.
// All of them skip keys they do not declare.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// One layer of ceilings and allow-lists, bound to the scope that `scope_type` and
// `scope_id` name. Amounts are US dollars.
struct AiPolicyLimitLayer {
    std::string scope_type;
    std::optional<std::string> scope_id;
    std::optional<double> max_cost_usd;
    std::optional<uint32_t> max_requests;
    std::optional<uint32_t> max_retries;
    std::optional<uint64_t> max_tokens;
    std::optional<uint64_t> max_input_tokens;
    std::optional<uint64_t> max_output_tokens;
    std::optional<double> max_request_cost_usd;
    std::optional<double> max_operation_cost_usd;
    std::optional<double> max_run_cost_usd;
    std::optional<double> max_acceptance_session_cost_usd;
    std::optional<uint64_t> timeout_ms;
    std::optional<uint64_t> max_latency_ms;
    std::vector<std::string> allowed_providers;
    std::vector<std::string> allowed_models;
    std::vector<std::string> allowed_capabilities;
};

// The limits under which one AI call may run. The empty object is a complete policy that
// sets no limit.
struct AiPolicy {
    std::optional<double> max_cost_usd;
    std::optional<uint32_t> max_requests;
    std::optional<uint32_t> max_retries;
    std::optional<uint64_t> max_tokens;
    std::optional<uint64_t> max_input_tokens;
    std::optional<uint64_t> max_output_tokens;
    std::optional<double> max_request_cost_usd;
    std::optional<double> max_operation_cost_usd;
    std::optional<double> max_run_cost_usd;
    std::optional<double> max_acceptance_session_cost_usd;
    std::optional<uint64_t> timeout_ms;
    std::optional<uint64_t> max_latency_ms;
    std::vector<std::string> allowed_providers;
    std::vector<std::string> allowed_models;
    std::vector<std::string> allowed_capabilities;
    std::optional<bool> generation_allowed;
    std::optional<bool> human_review_required;
    std::optional<std::string> automatic_execution;
    std::vector<AiPolicyLimitLayer> limit_layers;
};

// The model identifiers that apply to one call, from the most to the least specific.
struct AiModelSelection {
    std::optional<std::string> stage_override;
    std::optional<std::string> task_override;
    std::optional<std::string> capability_account_default;
    std::optional<std::string> general_account_default;
};

// A spending ceiling in US dollars, tagged by `mode`: "unlimited" or "limited".
struct UnlimitedSpending {};
struct LimitedSpending {
    double amount = 0;
};
using SpendingLimit = std::variant<UnlimitedSpending, LimitedSpending>;

const RecordSpec& record_spec(std::type_identity<AiPolicyLimitLayer>);
const RecordSpec& record_spec(std::type_identity<AiPolicy>);
const RecordSpec& record_spec(std::type_identity<AiModelSelection>);
const RecordSpec& record_spec(std::type_identity<LimitedSpending>);
const TaggedSpec& tagged_spec(std::type_identity<SpendingLimit>);

}  // namespace tovik::records
