#pragma once
// The run engine's readings of a step run's input, its acceptance of a step report and the
// step type table's facts of items, as the item steps of a live run need them. The run
// engine and the table lie above this area, so they are handed in. Each runs on the caller's connection, inside the caller's transaction.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "items/live/item_carry.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// Where a step run takes its items from.
using StepInputReader = std::function<Result<std::optional<nlohmann::json>>(
    store::Database& connection, std::string_view run_id, std::string_view step_run_id)>;

// The step run a live report is for: the run's browser profile (or local owner), the run,
// the step run and its attempt.
struct LiveStepRun {
    std::string_view profile_id;
    std::string_view run_id;
    std::string_view step_run_id;
    std::int64_t attempt = 0;
};

struct RunStepServices {
    // Whether the step run carries a frozen list of input connections; a list that cannot
    // be read fails with the engine's sentence.
    std::function<Result<bool>(store::Database& connection, std::string_view run_id, std::string_view step_run_id)>
        has_input_connections;
    // The source output connected to `input_key` ("items", "first_items", "second_items"),
    // nothing when no source is connected; `allow_earlier_runs` lets a test run take the
    // output of an earlier completed run of the same task version.
    std::function<Result<std::optional<nlohmann::json>>(store::Database& connection, std::string_view run_id,
                                                        std::string_view step_run_id, std::string_view input_key,
                                                        bool allow_earlier_runs)>
        resolve_connected_step_inputs;
    // The output of the nearest earlier item step of the run outside any repeated group.
    StepInputReader load_preceding_step_items;
    // For a test run: the items its preceding steps produced in the latest earlier
    // completed run of the same task version.
    StepInputReader load_prior_step_outputs_for_test;
    // The step run's step type when the report is for its current attempt of a running or
    // paused run bound to the profile; otherwise the engine's refusal.
    std::function<Result<std::string>(store::Database& connection, std::string_view profile_id,
                                      std::string_view run_id, std::string_view step_run_id, std::int64_t attempt)>
        accept_live_step_response;
    // What the step type table says of a step type's items: the provenance its output items
    // carry and the inputs it reads them by (nothing of either for a type outside the table).
    std::function<ItemStep(std::string_view step_type)> item_step_of;
};

}  // namespace tovik::items
