#pragma once
// The physical side of a plan's reusable calls: every enabled call step carried by exactly
// one enabled "call_task" action whose stored settings are the very call the plan
// reviewed, and every such action claimed by exactly one call step. Checked before a run
// starts, since the actions, not the plan, are what the run executes.

#include <vector>

#include "records/workers/plan_definition.h"
#include "records/workers/plan_steps.h"
#include "records/workers/worker_records.h"
#include "support/result.h"
#include "task_calls/callables/plan_services.h"
#include "task_calls/plan_calls/reusable_calls.h"

namespace tovik::task_calls {

// The actions whose id is the plan step's single listed action, in list order.
std::vector<const records::WorkerStep*> physical_actions_of_step(const std::vector<records::WorkerStep>& actions,
                                                                 const records::ResponsibilityPlanStep& step);

// The first failure, if any, binding the plan's enabled call steps to the task's actions
// and back; the calls are those `check_reusable_calls` resolved for this plan.
Result<> check_reusable_call_actions(const ResolvedCalls& calls, const records::ResponsibilityPlanDefinition& plan,
                                     const std::vector<records::WorkerStep>& actions, const PlanServices& services);

}  // namespace tovik::task_calls
