#pragma once
// The Anthropic Messages API: the request body of one structured call and the reading of
// a readable (2xx, JSON) answer. Only answers of the one Claude model offered are taken.

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "ai/provider_adapter.h"

namespace tovik::ai::claude {

inline constexpr std::string_view k_claude_model = "claude-sonnet-5-5";

nlohmann::json messages_request_body(const ProviderAdapterRequest& request);

ProviderCallOutcome read_messages_answer(const nlohmann::json& answer);

}  // namespace tovik::ai::claude
