#pragma once
// The items a user (or a calling task) provides to a `create_items` step, checked against
// the limits every run applies to them.

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::items {

// Checks `requiresUserItems` (true or false when present) and `items` (a list of at most
// 1,000 entries and 256 KiB of compact JSON, nested less than 33 levels, 50,000 values in
// all) and answers {"items": a copy, "summary": {"providedCount", "source":
// "provided_items"}}, or the sentence of the first failed check.
Result<nlohmann::json> validate_user_items_input(const nlohmann::json& settings);

}  // namespace tovik::items
