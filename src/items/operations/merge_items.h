#pragma once
// The merge step: two item groups that earlier steps produced become one list that holds
// each item once, matched by the details the user names (`matchBy`) and combined as
// `mergeBehavior` says.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "items/operations/item_lists.h"
#include "support/result.h"

namespace tovik::items {

// One resolved item input of the step: its items and the run and step run whose output
// supplied them.
struct ConnectedItemInput {
    ItemList items;
    std::string run_id;
    std::string step_run_id;
};

// The match key of an item: the comparison texts of the `matchBy` details joined with
// U+001F, or the item's whole compact JSON text when every detail is empty.
std::string merge_match_key(const nlohmann::json& item, const std::vector<std::string>& match_by);

// The `MergeOutput` (`items` and `summary` with `firstCount`, `secondCount`,
// `outputCount`, `matchedCount`, `behavior`, `matchBy` and `inputSources`). The caller
// resolves both inputs first and reports their failures before these: "Choose at least
// one detail that identifies a match", "Choose how matching items should be combined".
// `current_run_id` tells whether an input was taken from an earlier run. Pure.
Result<nlohmann::json> merge_item_inputs(const nlohmann::json& settings, ConnectedItemInput first,
                                         ConnectedItemInput second, std::string_view current_run_id);

}  // namespace tovik::items
