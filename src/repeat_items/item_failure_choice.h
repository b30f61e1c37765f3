#pragma once
// What happens when a body step of a repeated group fails: the group's saved choice skips
// the item, stops the group, or leaves the step to the run engine's own handling.

#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::repeat_items {

enum class ItemFailureOutcome {
    left_to_engine,  // the choice is "pause": nothing written, the engine handles the step
    item_skipped,    // the iteration's open body steps skipped; the group goes on
    group_stopped,   // the group aborted, its step and attempt failed; the engine fails the run
    not_in_group,    // not a body step of the current iteration of an active group
};

// Applies the choice for the failed step run inside the caller's immediate transaction,
// which must roll back on an error (the store's text). A skip writes
// "repeat_item_skipped".
Result<ItemFailureOutcome> apply_saved_item_failure_choice(store::Database& connection, std::string_view run_id,
                                                           std::string_view step_run_id, std::string_view error);

}  // namespace tovik::repeat_items
