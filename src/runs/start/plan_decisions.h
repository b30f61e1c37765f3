#pragma once
// Why each step of the plan is or is not part of a run, frozen when the run starts, with
// the plan itself, so a run can always be explained against the plan it ran under.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "records/workers/plan_definition.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

enum class RunRange {
    full,      // every enabled plan step is scheduled
    selected,  // an isolated test: only plan steps listing a selected worker step
};

// Stores the plan once on the run (a second call keeps the first snapshot) and writes one
// decision per plan step. Without a plan nothing is written. Runs inside the caller's
// transaction; a store failure gives its text and the caller rolls back.
Result<> record_plan_decisions(store::Database& connection, std::string_view run_id,
                               const std::optional<std::string>& plan_version_id,
                               const records::ResponsibilityPlanDefinition* plan,
                               const std::set<std::string>& selected_worker_step_ids, RunRange range);

}  // namespace tovik::runs
