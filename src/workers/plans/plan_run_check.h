#pragma once
// The check every run start makes first: the worker's active plan is readable, belongs to
// the worker, passes the strict plan check and matches the worker's executable steps. It
// answers the plan the run follows, so the run and its step runs can be stamped with the
// version and the plan step each carries out.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/workers/plan_definition.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

struct VerifiedRunPlan {
    std::optional<std::string> plan_version_id;  // none: the worker has no active plan
    std::map<std::string, std::string> plan_step_ids;  // worker step id -> plan step id
    std::optional<records::ResponsibilityPlanDefinition> plan;  // as the strict check normalised it
};

// Reads only, on the caller's connection inside whatever transaction the caller holds (a
// run start holds its immediate one). A worker without an active plan runs without one,
// unless an enabled step calls another task: "Apply a reviewed plan before running a
// reusable call.". Other refusals: "The active plan is unreadable: " + the reader's text,
// "The active plan belongs to a different task.", "Review this task's plan before running
// it: " + the plan check's sentence, the step identity check's sentence, the store's text.
Result<VerifiedRunPlan> verify_active_plan_for_run(store::Database& connection, std::string_view worker_id);

// The same check against `actions`, every step of the worker (enabled or not) as the
// caller has just read them on this connection, for a caller that needs them itself.
Result<VerifiedRunPlan> verify_active_plan_for_run(store::Database& connection, std::string_view worker_id,
                                                   const std::vector<records::WorkerStep>& actions);

}  // namespace tovik::workers
