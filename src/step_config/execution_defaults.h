#pragma once
// The account and responsibility (task) AI execution defaults: the middle layers of a
// step's AI configuration, one row per scope and capability.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_configuration_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::step_config {

// The provider a save checks its model and account against: the given one; else the
// first default among `scopes` (scope type, scope id) of the capability that names one;
// else the preferred configured provider.
Result<std::string> resolve_step_ai_selection(store::Database& connection,
                                              const std::optional<std::string>& provider_id,
                                              std::string_view capability_id,
                                              const std::vector<std::pair<std::string, std::string>>& scopes);

// Checks the scope, provider, route, model, account and prompt version, then upserts the
// row (budget clamped); answers {saved, scopeType, scopeId, capabilityId, secretsStored}.
Result<nlohmann::json> save_ai_execution_default(const records::SaveExecutionDefaultInput& input);

// {items (ordered by scope type, scope id, capability), precedence, secretsIncluded}.
Result<nlohmann::json> list_ai_execution_defaults();

}  // namespace tovik::step_config
