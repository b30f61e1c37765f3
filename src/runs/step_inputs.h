#pragma once
// Where an item step of a run takes its items: the saved connection frozen into its step
// run's contract, or else the nearest preceding collection or processing step of the run.
// Reads only, on the caller's connection.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/database.h"
#include "support/result.h"

namespace tovik::runs {

// The plan step id of the step run's single item source, or nothing when it needs none;
// malformed or ambiguous connections give their sentences.
Result<std::optional<std::string>> load_step_run_input_connections(store::Database& connection,
                                                                   std::string_view run_id,
                                                                   std::string_view step_run_id);

// The JSON value that holds the step's items (an array, or an object with an `items` array),
// or nothing when no item input exists for the step (no preceding item step, or a connected
// source outside an isolated test's range).
Result<std::optional<nlohmann::json>> load_preceding_step_items(store::Database& connection, std::string_view run_id,
                                                                std::string_view step_run_id);

}  // namespace tovik::runs
