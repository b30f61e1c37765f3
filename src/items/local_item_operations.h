#pragma once
// The local item operations' single entry point, in the form that checks a step's
// settings: it reads the settings of the seven operations that step validation checks
// and answers their output for an empty item list. Applying the operations to items
// (sorting, filtering, scoring and the rest) is not built yet.

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::items {

// `operation` is a step type, compared exactly: "sort_items", "limit_items",
// "filter_items", "deduplicate_items", "edit_fields", "inspect_listing_details" or
// "score_items". Answers the output object (`items` and `summary`) or the operation's
// sentence for settings it refuses; any other operation, and any non-empty item list,
// gets "This local item operation is not implemented".
Result<nlohmann::json> run_local_item_operation(std::string_view operation, const nlohmann::json& settings,
                                                std::vector<nlohmann::json> items);

}  // namespace tovik::items
