#pragma once
// The local item operations one by one, each a pure function of its settings and items
// that answers the output object (`items` and `summary`, plus `calculation` for a
// calculation) or one message for the user. Each takes the items over; on failure they
// are discarded. `run_local_item_operation` (local_item_operations.h) picks one by step
// type; callers outside this folder go through it.

#include <nlohmann/json_fwd.hpp>

#include "items/operations/item_lists.h"
#include "support/result.h"

namespace tovik::items {

// Stable sort by the detail at `field` (default "title"): numbers before texts, missing
// values last (first with `missingValues` "first", in both directions).
Result<nlohmann::json> sort_items(const nlohmann::json& settings, ItemList items);

// The first `maximum` items (default 10). "Choose a maximum between 1 and 10,000 items".
Result<nlohmann::json> limit_items(const nlohmann::json& settings, ItemList items);

// The items that match the rules (all of them, or any with `matchMode` "any"); every
// item when no rule says anything. Cannot fail.
Result<nlohmann::json> filter_items(const nlohmann::json& settings, ItemList items);

// One item per identity (`matchBy` paths, default "url"), the first or, with `keep`
// "last", the last of each, in input order. Cannot fail.
Result<nlohmann::json> deduplicate_items(const nlohmann::json& settings, ItemList items);

// Items rebuilt from the `fields` mappings (choose, rename, add details). Messages:
// "Add at least one item detail", "Choose what should happen when a detail is missing",
// and with items "Give every item detail a clear name" or “{source}” is missing from an
// item.
Result<nlohmann::json> edit_fields(const nlohmann::json& settings, ItemList items);

// Each object item scored against the criteria and the list ordered by score. Messages:
// "Add at least one scoring criterion", "Choose what to compare and where to look".
Result<nlohmann::json> score_items(const nlohmann::json& settings, ItemList items);

// Count, sum, average, minimum or maximum of a detail, over all items or per group.
// Messages: those of the calculation settings check, and No numeric values were found in
// “{field}”.
Result<nlohmann::json> aggregate_items(const nlohmann::json& settings, ItemList items);

// Items with an integer `matchScore` (one that fits a signed 64-bit integer) first,
// highest first; then every other item. Stable.
void sort_items_by_match_score(ItemList& items);

}  // namespace tovik::items
