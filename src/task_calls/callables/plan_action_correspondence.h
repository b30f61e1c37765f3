#pragma once
// Whether the plan of a callable and its physical actions agree exactly: every plan step
// realised by supported local actions whose settings are what the step's configuration
// implies. Pure; no store.

#include <span>

#include "records/workers/plan_steps.h"
#include "records/marketplace/portable_task.h"
#include "support/result.h"

namespace tovik::task_calls {

// Nothing (also for no plan steps), or the first disagreement.
Result<> check_plan_action_correspondence(std::span<const records::ResponsibilityPlanStep> steps,
                                          std::span<const records::ActionSnapshot> actions);

}  // namespace tovik::task_calls
