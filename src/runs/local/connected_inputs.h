#pragma once
// One named item input of a step run (such as a merge's "first_items" and "second_items"),
// read through the single saved connection frozen into its contract, and where that
// input came from. Reads only, on the caller's connection.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "items/operations/item_lists.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// A resolved input: its items, the whole value they were taken from, and the run and
// step run whose output supplied them.
struct ConnectedStepInput {
    items::ItemList items;
    nlohmann::json value;
    std::string source_run_id;
    std::string source_step_run_id;
};

enum class EarlierRuns {
    refused,
    allowed,  // an isolated test may take a source that did not run from an earlier run
};

// The input the step run's one saved connection for `input_key` names: the source's
// completed output in this run, or (allowed, isolated tests only) in the latest earlier
// completed live or campaign run of the same task version. Failures are the sentences for
// the user ("The first items input needs exactly one saved source connection", "The
// connected source has not completed before this step. Complete or repair the source
// first.", ...) and the store's text.
Result<ConnectedStepInput> resolve_connected_step_input(store::Database& connection, std::string_view run_id,
                                                        std::string_view step_run_id, std::string_view input_key,
                                                        EarlierRuns earlier);

}  // namespace tovik::runs
