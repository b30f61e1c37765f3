#pragma once
// What one AI call saw of its provider exchange: every provider attempt with its cost and
// how it ended, the prompt as last sent, the request snapshot, the last structured answer
// and the raw text of the last answer that could not be read. Kept for the debug snapshot.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovik::ai::execution {

struct AiAttempt {
    std::uint32_t attempt_number = 0;
    nlohmann::json cost;  // {"amountUsd","basis","reservedUsd","model","estimatedInputTokens"}
    std::int64_t started_at = 0;
    std::int64_t completed_at = 0;
    std::string outcome;  // "completed", "validation_failed", "failed", "policy_failed"
    std::optional<std::string> retry_reason;
    std::optional<std::string> retry_classification;
    std::uint64_t retry_delay_ms = 0;
    std::optional<std::string> termination_reason;
    std::optional<std::uint16_t> provider_status_code;
};

struct AiExecutionTrace {
    std::vector<AiAttempt> attempts;
    std::optional<std::string> rendered_prompt;
    std::optional<std::string> raw_provider_text;
    std::optional<std::string> parser_failure;
    std::optional<nlohmann::json> provider_request;
    std::optional<nlohmann::json> provider_response;
};

// The attempt as one JSON text with its members in declaration order.
std::string attempt_text(const AiAttempt& attempt);

}  // namespace tovik::ai::execution
