#pragma once
// The stored output of a finished step of a live run: item steps get the provenance of
// their input items, extraction steps the page they read; every other output is kept as
// reported.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "items/live/run_step_services.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// The step's item input: through its frozen input connections when it has them, else the
// preceding item step's output, and in a test run without one the output an earlier
// completed run supplies. Nothing when no input exists; the engine's sentences otherwise.
Result<std::optional<nlohmann::json>> load_item_action_input(store::Database& connection,
                                                             const RunStepServices& services,
                                                             std::string_view run_id, std::string_view step_run_id,
                                                             bool test_run);

// The output text to store for the step run: nothing for no output; the reported text
// unchanged for other step types or outputs that are no item list; otherwise compact JSON
// with every item's provenance (created items keep their bare provenance and no input
// is read for them). Failures: "The item output is unreadable.", "The item
// action settings are unreadable.", the store's text (also when the step run is not in
// the run) and the engine's input sentences. Only reads, on the caller's connection.
Result<std::optional<std::string>> apply_live_item_action(store::Database& connection,
                                                          const RunStepServices& services, std::string_view run_id,
                                                          std::string_view step_run_id, std::string_view step_type,
                                                          const std::optional<std::string>& reported_output);

// What `apply_live_item_action` reads of the step run and its run: the settings the step
// runs with and the run's execution mode.
struct FrozenStepSettings {
    std::string settings_json;
    std::string execution_mode;
};

// The two columns of FrozenStepSettings, in that order, for a query that reads the step run
// under `step_run_alias` joined to its run under `run_alias`.
std::string frozen_step_settings_columns(std::string_view step_run_alias, std::string_view run_alias);

// `apply_live_item_action` for a caller that read the step run's FrozenStepSettings with
// the step run (through the columns above).
Result<std::optional<std::string>> apply_live_item_action(store::Database& connection,
                                                          const RunStepServices& services, std::string_view run_id,
                                                          std::string_view step_run_id, std::string_view step_type,
                                                          const std::optional<std::string>& reported_output,
                                                          const FrozenStepSettings& frozen);

}  // namespace tovik::items
