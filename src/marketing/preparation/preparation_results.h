#pragma once
// Storing what a marketing preparation produced as a new version for review, through the
// ordinary artifact and draft saves, and naming exactly which version was stored: an AI
// version is found again by the request id that made it, also when that request had been
// stored before.

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "marketing/preparation/preparation_context.h"
#include "support/result.h"

namespace tovik::marketing {

// A copy of the result's `validation`, with `groundedFallback` true when the result's
// routing used the grounded fallback and the copy is an object; none without validation.
std::optional<nlohmann::json> validation_with_grounded_fallback(const nlohmann::json& result);

// The outcome of a brand brief or content plan accepted from the AI.
Result<nlohmann::json> store_prepared_artifact(const MarketingPreparationContext& context, const nlohmann::json& result);

// The outcome of draft copy accepted from the AI (`copy` is output.content, untrimmed).
Result<nlohmann::json> store_prepared_draft(const MarketingPreparationContext& context, const nlohmann::json& result,
                                            const std::string& copy);

// The outcome of the user's own text for the draft step (no AI request).
Result<nlohmann::json> store_user_supplied_draft(const MarketingPreparationContext& context);

}  // namespace tovik::marketing
