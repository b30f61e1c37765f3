#pragma once
// The connection test: asks the provider for its models with the saved key and stores
// the outcome as the connection's status. It is the only way a connection becomes
// "ready". No lock spans the provider call; a revision claimed before it decides whether
// the outcome may still be written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/provider_connections.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::ai {

// The failure category of a model-list answer, or nothing when it shows a usable model.
std::optional<std::string> judge_model_list_response(std::string_view provider_kind, std::uint16_t status,
                                                     std::string_view body);

// Blocks for at most 20 seconds of HTTP; call it from the blocking pool.
Result<AiProviderConfiguration> test_ai_provider_configuration(store::Database& connection, std::string_view id);

}  // namespace tovik::ai
