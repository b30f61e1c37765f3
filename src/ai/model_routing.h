#pragma once
// Which provider and model serve one requested capability: the first candidate, from the
// most specific choice down to the system default, that the catalogue, the policy's
// allow-lists and the available providers all admit. Pure.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "records/ai/ai_policy_records.h"
#include "records/ai/ai_skill_result.h"
#include "support/result.h"

namespace tovik::ai {

// The three providers that answer without calling anyone: "mock", "replay" and
// "deterministic" (compared exactly).
bool is_test_provider(std::string_view provider);

// `available_providers`: providers with a ready, enabled connection; the three test
// providers are always available.
Result<records::AiRoutingDecision> route_ai_model(std::string_view requested_capability,
                                                  const records::AiModelSelection& selection,
                                                  const records::AiPolicy& policy,
                                                  const std::set<std::string, std::less<>>& available_providers,
                                                  const std::optional<std::string>& requested_provider);

}  // namespace tovik::ai
