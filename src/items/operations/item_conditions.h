#pragma once
// Item rules and the condition step: one rule test serves every place that filters items
// (the filter operation, rental results, the condition step), and the condition step
// counts the items that match its rules and decides whether the task goes on.

#include <nlohmann/json_fwd.hpp>

#include "items/operations/item_lists.h"
#include "support/result.h"

namespace tovik::items {

// Whether the item matches one rule. A text rule searches the item's lower-cased compact
// JSON text (a blank rule matches everything); an object rule compares the detail at its
// `field` (default "title") with its `value` by its `operator` (default "contains"; an
// unknown operator acts as "contains"); any other rule matches everything. Pure.
bool item_matches_filter_condition(const nlohmann::json& item, const nlohmann::json& rule);

// The condition step's output (`ConditionOutput`): every input item unchanged, the
// control decision (`continue`, `whenNoMatch`) and the summary (`inputCount`,
// `matchingCount`, `itemScope`, `matchMode`, `continued`). Without items the decision is
// not to continue. The only failure, before any item is looked at: "Add at least one
// condition" when `rules` is missing, not an array or empty. Takes the items over.
Result<nlohmann::json> evaluate_item_condition(const nlohmann::json& settings, ItemList items);

}  // namespace tovik::items
