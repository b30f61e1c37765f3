#pragma once
// The built-in catalogue of what the AI layer can call: the thirteen models with their
// capabilities, flags, context limits and token prices, the six provider adapters and the
// fifteen capabilities. Compiled in; nothing edits it at run time. Any thread.

#include <optional>
#include <string_view>
#include <vector>

#include "records/ai/ai_foundation_registry.h"
#include "records/ai/ai_usage.h"

namespace tovik::ai {

// The models in catalogue order (built once; the caller gets a reference to the table).
const std::vector<records::AiModel>& builtin_ai_model_catalog();
const std::vector<records::AiAdapter>& builtin_ai_adapters();
const std::vector<records::AiOutputKind>& builtin_ai_capabilities();

// The first model with this id, compared exactly.
const records::AiModel* find_catalogue_model(std::string_view model_id);

// The token cost of a usage on a model priced per token ("current" pricing, both prices,
// both token counts, cost known); nothing otherwise.
std::optional<double> price_ai_usage(std::string_view model_id, const records::AiUsage& usage);

// Drops the token counts of a reported usage when one of them is more than any call to the
// model could have used: above the model's context limit, or, for a model without one in
// the catalogue, beyond what the store can hold. Such a usage is unknown: no price is made
// from it, so the attempt stays charged at its reserved ceiling. Answers whether it dropped.
bool drop_implausible_token_counts(std::string_view model_id, records::AiUsage& usage);

}  // namespace tovik::ai
