#pragma once
// The pieces of reading a provider's answer that both live adapters share: usage numbers
// taken only when they have the right JSON form, and failures after a readable answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/provider_adapter.h"

namespace tovik::ai {

// A non-negative JSON integer; anything else (fractional, negative, text, null) is nothing.
std::optional<std::uint64_t> token_count(const nlohmann::json* value);

// The failure of a readable answer: its usage, category, message, status and raw text,
// retryable when the category is.
ProviderFailure failure_after_response(records::AiUsage usage, std::string_view category, std::string message,
                                       std::uint16_t status, std::optional<std::string> raw_provider_text);

// The JSON text parsed, or nothing when it is not one JSON document; read with the JSON
// reader's depth limit, as every text from a provider is. For the model's output text.
std::optional<nlohmann::json> parsed_json(std::string_view text);

// A provider's whole answer body parsed the same way, except that a number beyond the
// range of a double is kept as an infinity rather than refusing the body: the answer's
// numbers are usage counts and a cost, each ignored unless finite.
std::optional<nlohmann::json> parsed_provider_answer(std::string_view body);

}  // namespace tovik::ai
