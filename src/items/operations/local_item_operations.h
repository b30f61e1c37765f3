#pragma once
// The local item operations' single entry point: the item steps that work on collected
// items without a website (sort, limit, filter, deduplicate, edit details, check listing
// details, score, calculate). Step validation runs it on an empty item list to check a
// step's settings: every settings check fails the same way without items.

#include <array>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "items/operations/item_lists.h"
#include "records/workers/step_type.h"
#include "support/result.h"

namespace tovik::items {

// The step types run_local_item_operation carries out: the one list of the item operations,
// which the run engine registers and this file's dispatch answers.
inline constexpr std::array<records::StepType, 8> k_local_item_operation_types = {
    records::step_types::sort_items,     records::step_types::limit_items,
    records::step_types::filter_items,   records::step_types::deduplicate_items,
    records::step_types::edit_fields,    records::step_types::inspect_listing_details,
    records::step_types::score_items,    records::step_types::aggregate_items};

// `operation` is a step type, compared exactly: one of k_local_item_operation_types. Answers the output object (`items` and `summary`,
// and `calculation` for a calculation) or the operation's one message; any other step
// type gets "This local item operation is not implemented". Takes the items over; pure.
Result<nlohmann::json> run_local_item_operation(std::string_view operation, const nlohmann::json& settings,
                                                ItemList items);

}  // namespace tovik::items
