#pragma once
// Turning a successful element-target repair of a run into a plan draft, so that the
// repaired target reaches future runs once the user reviews it; and the two queries the
// target repair of the controlled browser shares with it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/plan_version.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

struct TargetRepairRequest {
    std::string worker_id;
    std::string step_run_id;
    int64_t expected_revision = 0;         // the repair revision the user reviewed
    std::string expected_plan_version_id;  // the plan version the user saw as current
};

// In one "BEGIN IMMEDIATE" transaction on `connection`: checks that the repaired step run
// completed in a finished run of the worker's active plan version and that nothing changed
// since the user looked, copies the repaired target into the matching plan step (or the
// repeated group's body step) of a copy of the active plan, stores that as the worker's
// draft and records "target_repair_drafted". Answers the draft as read back after the
// commit, or one refusal sentence or store/JSON failure text; a refused call leaves
// nothing in the store. Requires: no transaction open on `connection`.
Result<records::ResponsibilityPlanVersion> draft_successful_target_repair(store::Database& connection,
                                                                          const TargetRepairRequest& request);

// The same on a connection of its own (`open_database`), as the command runs it.
Result<records::ResponsibilityPlanVersion> draft_successful_target_repair(const TargetRepairRequest& request);

// A completed, repaired step run of a finished run of the worker on the plan version.
struct RepairedStepRun {
    std::string worker_step_id;
    std::string snapshot_json;
    std::string repair_json;
    int64_t highest_revision = 0;
    std::string run_id;
    std::string step_type_snapshot;  // empty when the run stored none
};
Result<std::optional<RepairedStepRun>> load_repaired_step_run(store::Database& connection,
                                                              std::string_view step_run_id,
                                                              std::string_view worker_id,
                                                              std::string_view plan_version_id);

// The step run's highest repair revision, 0 when it has none.
Result<int64_t> last_target_repair_revision(store::Database& connection, std::string_view step_run_id);

// Whether the settings' "selector" or "locators" depends on the item (holds "{{").
bool target_uses_item_template(const nlohmann::json& settings);

}  // namespace tovik::runs
