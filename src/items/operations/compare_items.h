#pragma once
// The compare step: the items a run collected now beside the items of an earlier run,
// sorted into new, changed, unchanged and removed items, with the details that changed.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "items/operations/item_lists.h"
#include "support/result.h"

namespace tovik::items {

// How the same item is recognised across runs, by the settings' `matchBy`:
// "canonical_url" (default: the first non-empty of `canonical_url`, `canonicalUrl`,
// `url`, `sourceUrl`), "title", or "selected_fields" (the `matchFields` details joined
// with U+001F). A key without text is the item's whole compact JSON text. Pure.
std::string item_identity_key(const nlohmann::json& item, const nlohmann::json& settings);

// The `CompareOutput`: `items` (new items, then the current versions of changed ones),
// `comparison` (`newItems`, `changedItems`, `removedItems`, `unchangedCount`) and
// `summary` (the counts and `firstComparison`, true when `previous` is nothing).
// Failures: "Choose how Tovik should recognize the same item", "Choose at least one
// detail that identifies the same item". Takes both lists over; pure.
Result<nlohmann::json> detect_changed_fields(const nlohmann::json& settings, ItemList current,
                                             std::optional<ItemList> previous);

}  // namespace tovik::items
