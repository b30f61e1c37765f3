#pragma once
// Saving a worker's marketing profile: goal, audience, formats, cadence, approval policy
// and the brand context, rebuilt from the input so only the known keys, trimmed and
// bounded, are stored.

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::records {
struct MarketingProfileInput;
}

namespace tovik::marketing {

// The brand context as stored: the five text keys when they hold text, the four lists
// always (possibly empty), or the first refusal ("Keep brandName under 120 characters").
Result<nlohmann::json> normalize_brand_context(const nlohmann::json& input);

// Checks everything before writing, upserts the profile in one statement (an absent
// approval policy or brand context keeps the stored one) and answers the workspace.
Result<nlohmann::json> save_marketing_profile(const records::MarketingProfileInput& input);

}  // namespace tovik::marketing
