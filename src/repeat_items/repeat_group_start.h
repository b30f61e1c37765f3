#pragma once
// Starting a repeated group when a live run reaches a `repeat_items` step: one copy of the
// body per item with the item's values bound in, checked, and the group, its iterations
// and the first iteration's step runs written in one transaction.

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "items/operations/item_lists.h"
#include "repeat_items/repeat_group_services.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::repeat_items {

// Checks the settings and the incoming items (at most `maximumItems`, default 25, and 2 MB
// of JSON), prepares and checks every item's body (8 MB in all), then in one immediate
// transaction on `connection` starts the group: the step run "iterating" with the
// progress output and the first iteration expanded, or, without items, the group
// completed at once. A run no longer running puts the step back in the queue ("Paused
// before the repeated group started") and succeeds. Every failure is a sentence for the
// user and leaves the store as it was.
Result<> start_repeat_group(store::Database& connection, const RepeatGroupServices& services,
                            const items::LiveStepRun& step, const nlohmann::json& settings, items::ItemList items);

}  // namespace tovik::repeat_items
