#pragma once
// The items a user (or a calling task) provides to a `create_items` step, checked against
// the limits every run applies to them.

#include <cstddef>
#include <cstdint>
#include <span>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::items {

// The limits of the items a person provides: the most entries, the most bytes of their
// compact JSON, the deepest nesting and the most values in all.
struct ProvidedItemLimits {
    std::size_t items = 0;
    std::size_t bytes = 0;
    int depth = 0;
    std::uint64_t values = 0;
};
inline constexpr ProvidedItemLimits k_provided_item_limits{
    .items = 1000, .bytes = 262144, .depth = 32, .values = 50000};

// Checks `requiresUserItems` (true or false when present) and `items` (a list within
// `k_provided_item_limits`: at most 1,000 entries and 256 KiB of compact JSON, nested less
// than 33 levels, 50,000 values in all) and answers {"items": a copy, "summary": {"providedCount", "source":
// "provided_items"}}, or the sentence of the first failed check.
Result<nlohmann::json> validate_user_items_input(const nlohmann::json& settings);

// The check of validate_user_items_input for the entries of an `items` list, with the
// same sentences, for a caller that holds the entries apart from a settings object.
Result<> check_provided_items(std::span<const nlohmann::json> items);

}  // namespace tovik::items
