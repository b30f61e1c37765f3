#pragma once
// The fixed catalogues that a step's AI settings offer: the models per AI capability and
// the providers. Nothing in the store changes them.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::step_config {

// The models offered for a capability id (compared byte for byte): GPT-5.6 Luna and
// GPT-4.1 mini always, Claude Sonnet 5.5 for reasoning, validation, comparison,
// summarization, classification and grounded writing, GPT-5.6 Terra last for grounded
// writing only. Each entry is an object of eleven keys. Any thread.
nlohmann::json list_model_options(std::string_view capability_id);

// Whether the provider and model pair may be saved for the capability: an offered entry
// with that exact pair whose `enabled`, `pricingAvailable` and `structuredOutput` are true.
bool is_offered_model(std::string_view provider_id, std::string_view model_id, std::string_view capability_id);

// The seven providers, three available ("ready_when_connected") and four planned.
nlohmann::json list_provider_options();

}  // namespace tovik::step_config
