#pragma once
// Carrying item provenance across steps: from the page a live extraction read to its
// items, and from the input items of a local operation to the output items they became.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "items/live/item_carry.h"

namespace tovik::items {

// The output of a step of type `step_type` with provenance carried over from its input
// items as `carry` says. Output items are matched to input items by compact JSON text:
// `pooled` gathers the provenance of the input items with the same text; `item_by_item`
// runs the step's local item operation again on each input item alone; `by_group` runs
// the calculation again and pools each row's group. Any other carry, an input or output
// without an item list of at most 10,000 items, or a repeat that fails leaves every
// output item with its bare provenance. Pure.
nlohmann::json apply_item_operation_with_provenance(std::string_view step_type, ItemCarry carry,
                                                    const nlohmann::json& settings, const nlohmann::json& input,
                                                    nlohmann::json output);

// A live extraction's output with `sourcePageUrl` normalised (or removed when it is no
// acceptable page address or an id is unacceptable) and each item's provenance naming
// that page (complete), or no page (not complete).
nlohmann::json attach_observed_page_provenance(nlohmann::json output, std::string_view run_id,
                                               std::string_view step_run_id);

}  // namespace tovik::items
