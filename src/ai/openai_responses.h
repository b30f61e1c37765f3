#pragma once
// The OpenAI Responses API: the request body of one structured call and the reading of
// a readable (2xx, JSON) answer.

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "ai/provider_adapter.h"

namespace tovik::ai {

nlohmann::json openai_request_body(const ProviderAdapterRequest& request);

ProviderCallOutcome read_openai_answer(const nlohmann::json& answer, std::uint16_t status, std::string_view body);

}  // namespace tovik::ai
