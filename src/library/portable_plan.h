#pragma once
// The plan of a shared task made the plan of one task on this side: named for that task,
// its steps pointing at that task's actions, and nothing left of the author's templates,
// validation or runs. Pure; any thread.

#include <string_view>

#include "library/reusable_inputs.h"
#include "records/workers/plan_definition.h"
#include "records/marketplace/portable_task.h"
#include "support/result.h"

namespace tovik::library {

// A copy of `task`'s plan under `worker_id` and `name`: template cleared, validation state
// "valid" without messages, and in every step `workerStepIds` renamed through `step_map`,
// `recipeStageIds` emptied and the step's validation state, latest status, run and result
// cleared. Fails with "The package step map is incomplete." when a listed action is not a
// key of `step_map`.
Result<records::ResponsibilityPlanDefinition> plan_from_portable_task(const records::PortableMarketplaceTask& task,
                                                                      std::string_view worker_id,
                                                                      std::string_view name,
                                                                      const ActionIdentities& step_map);

// `plan_from_portable_task`, then the plan check in its permissive mode (a step that cannot
// run yet is switched off), which normalises the answered plan; the first refusal of either.
Result<records::ResponsibilityPlanDefinition> build_checked_portable_plan(
    const records::PortableMarketplaceTask& package,
    std::string_view task_id,
    std::string_view title,
    const ActionIdentities& identities);

}  // namespace tovik::library
