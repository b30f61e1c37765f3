#pragma once
// The iterations of a started repeated group: each item's step runs placed right behind
// the group, the group's combined output, and its completion.

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "repeat_items/repeat_group_services.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::repeat_items {

// The group's place in a run.
struct RepeatGroup {
    std::string_view step_run_id;  // the `repeat_items` step run
    std::string_view run_id;
};

// Turns the pending iteration `index` into step runs after `insert_position`: a completed
// input step run that carries the item (with its provenance) and one queued step run per
// body step, later step runs of the run moved back to make room; the iteration becomes
// "running" and the group's current one. Inside the caller's transaction; the store's or
// the JSON reader's text on failure.
Result<> expand_repeat_iteration(store::Database& connection, const RepeatGroupServices& services,
                                 const RepeatGroup& group, std::int64_t index, std::int64_t insert_position,
                                 std::int64_t now);

// The group's output so far: `itemCount`, `completedIterations`, `skippedIterations`,
// `iterationResults` and the joined `items` of the completed iterations with their
// provenance. Failures: "A repeated item has unreadable output.", "Repeated results exceed
// 8 MB. Reduce the item limit or collected output before running this group.", the store's text.
Result<nlohmann::json> combine_repeat_outputs(store::Database& connection, std::string_view group_step_run_id);

// Completes the group step run with the combined output, closes its attempt and the group
// record, and writes "repeat_items_completed". Inside the caller's transaction.
Result<> complete_repeat_group(store::Database& connection, const RepeatGroup& group, std::int64_t now);

}  // namespace tovik::repeat_items
