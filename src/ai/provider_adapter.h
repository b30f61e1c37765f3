#pragma once
// One prepared AI request sent to a live provider (OpenAI Responses or Anthropic
// Messages) and its answer turned into an outcome: the parsed structured output with its
// usage, or a classified failure with a sentence for the user. Every ending is an
// outcome; the API key is sent only as the bearer credential and never appears in one.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/ai/ai_skill_request.h"
#include "records/ai/ai_usage.h"

namespace tovik::ai {

// Where and as whom to call. `base_address` includes the version path ("/v1").
struct ProviderEndpoint {
    std::string api_key;
    std::string base_address;
    bool anthropic = false;  // false: OpenAI
};

struct ProviderAdapterRequest {
    std::string model;
    std::string instructions;                            // the rendered prompt of the skill
    std::vector<records::AiContextItem> assembled_context;  // read by the local providers only
    std::optional<std::string> fixture_id;               // read by the local providers only
    nlohmann::json input;                                // sent as the user message
    nlohmann::json output_schema;
    std::optional<std::string> reasoning_effort;  // "none", "low", "medium", "high"
    std::uint64_t timeout_ms = 60'000;
    std::uint64_t max_output_tokens = 600;
};

struct ProviderSuccess {
    records::AiUsage usage;
    std::optional<std::string> provider_response_id;
    nlohmann::json output;
    std::optional<nlohmann::json> recorded_output;  // absent: record `output`
};

struct ProviderFailure {
    std::optional<records::AiUsage> usage;  // only after a readable 2xx answer
    std::string category;
    std::string message;
    std::optional<std::string> raw_provider_text;
    std::optional<std::uint16_t> http_status;
    bool retryable = false;
};

using ProviderCallOutcome = std::variant<ProviderSuccess, ProviderFailure>;

// Blocks the calling thread for at most the request's timeout (plus connecting). Call it
// from a blocking-pool thread or the scheduler, never from the main thread.
ProviderCallOutcome call_provider_adapter(const ProviderEndpoint& endpoint, const ProviderAdapterRequest& request);

}  // namespace tovik::ai
