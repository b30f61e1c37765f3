#pragma once
// The three providers that never leave the process, cost nothing and need no key:
// "deterministic" builds a canned answer from the skill's output schema and input,
// "mock" answers four configured failures by fixture id and otherwise as the
// deterministic one, and "replay" answers a stored, sanitized output. Pure functions of
// their arguments, run on the coordinator's thread.

#include <functional>
#include <span>

#include <nlohmann/json_fwd.hpp>

#include "ai/provider_adapter.h"

namespace tovik::ai::execution {

// The missing-information detector's answer without a provider. The questions area owns
// it and hands it in; empty, the detector's shape answers the summary shape instead.
using DeterministicDetector =
    std::function<nlohmann::json(const nlohmann::json& input, std::span<const records::AiContextItem> context)>;

ProviderCallOutcome call_deterministic_provider(const ProviderAdapterRequest& request,
                                                const DeterministicDetector& detector);
ProviderCallOutcome call_mock_provider(const ProviderAdapterRequest& request, const DeterministicDetector& detector);

// A stored replay answered as a success with the response id "sanitized_replay".
ProviderCallOutcome sanitized_replay_outcome(records::AiUsage usage, nlohmann::json output);

}  // namespace tovik::ai::execution
