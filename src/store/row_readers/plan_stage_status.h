#pragma once
// Where one stage of a worker's plan last stood: the status and run of its newest step
// run (or of the worker's newest run for a stage without steps), that run's newest
// result where the stage shows it, and an open question of the stage.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::store {

struct PlanStageStatus {
    std::optional<std::string> latest_status;
    std::optional<std::string> latest_run_id;
    std::optional<std::string> latest_result_id;
    std::optional<std::string> unresolved_clarification_id;
};

// Only reads, on the caller's connection. The newest result is looked up only for a stage
// whose `display_type` shows it. A query that finds no row leaves its field empty; any
// other store failure is returned as its text.
Result<PlanStageStatus> load_plan_stage_status(store::Database& connection, std::string_view worker_id,
                                               std::string_view display_type,
                                               std::span<const std::string> worker_step_ids,
                                               std::span<const std::string> stage_ids);

}  // namespace tovik::store
