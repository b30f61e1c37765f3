#pragma once
// The local item operations' single entry point: the item steps that work on collected
// items without a website (sort, limit, filter, deduplicate, edit details, check listing
// details, score, calculate). Step validation runs it on an empty item list to check a
// step's settings: every settings check fails the same way without items. The step type
// table says which types are such operations (`local_item_operation`), and the run engine
// registers this entry point as their runner.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "items/operations/item_lists.h"
#include "support/result.h"

namespace tovik::items {

// `operation` is a step type, compared exactly: one the step type table marks as a local
// item operation. Answers the output object (`items` and `summary`,
// and `calculation` for a calculation) or the operation's one message; any other step
// type gets "This local item operation is not implemented". Takes the items over; pure.
Result<nlohmann::json> run_local_item_operation(std::string_view operation, const nlohmann::json& settings,
                                                ItemList items);

}  // namespace tovik::items
