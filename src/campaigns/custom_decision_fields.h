#pragma once
// The custom decision fields of one campaign assignment: typed questions of the user's own
// that only a "custom" assignment may add. Pure, any thread.

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::campaigns {

// The fields normalised to objects of exactly `id` and `label` (both trimmed), `fieldType`
// (as given), `required` (false unless a JSON boolean) and `options` (as given, an empty
// array when absent), in input order; or the refusal: more than 40 fields (checked before
// any field), or a field without a unique id, a label or one of the sixteen field types.
Result<nlohmann::json> normalize_campaign_custom_fields(const std::vector<nlohmann::json>& fields);

}  // namespace tovik::campaigns
