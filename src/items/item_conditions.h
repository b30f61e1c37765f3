#pragma once
// A condition step's settings read as its rules, in the form that checks the settings:
// it answers the condition's output for an empty item list. Testing rules against items
// is not built yet.

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::items {

// `rules` must be a non-empty list, else "Add at least one condition". `matchMode` "any"
// (otherwise "all"), `itemScope` "all_items" (otherwise "any_item") and `whenNoMatch`
// (a text copied unchanged, otherwise "finish_workstream") are read into the output: the
// items, the control decision (no items: do not continue) and the summary. A non-empty
// item list gets "This local item operation is not implemented".
Result<nlohmann::json> parse_item_condition_rules(const nlohmann::json& settings,
                                                  std::vector<nlohmann::json> items);

}  // namespace tovik::items
