#pragma once
// The one check every plan passes before it is stored, activated, run or shown as ready:
// it normalises the plan in place (default workstream, step order, versions and
// capabilities, timing fields, merge and implied connections, validation state and
// warnings) and applies the rules of the plan graph in a fixed order, answering the first
// rule that fails.

#include <string>
#include <vector>

#include "records/workers/plan_definition.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/plan_calls/reusable_calls.h"

namespace tovik::workers {

enum class PlannedSteps {
    refuse,      // strict: a step that cannot run yet fails the check
    switch_off,  // permissive: such a step is turned off with a warning, the plan is "draft"
};

// Checks and normalises `plan`. After success every step's `order` is its index, the plan
// has at least one workstream, and `validationState` is "valid" (no warning) or "draft".
// After a failure the plan may be partly normalised. Without `calls` (the plan's reusable
// calls as `task_calls::check_reusable_calls` resolved them) a plan holding a "call_task"
// step is refused by the first rule; with them the callable data flow is checked last.
// Pure (reads compiled-in catalogues only); any thread.
Result<> validate_worker_plan(records::ResponsibilityPlanDefinition& plan, PlannedSteps planned_steps,
                              const task_calls::ResolvedCalls* calls = nullptr);

// The strict check behind activation, the custom step builder, replacements, rollback and
// target repairs: the plan's reusable calls are resolved first (their refusal is the
// answer), then the plan is validated with them. The connection serves the reusable-call
// check only; nothing is written.
Result<> validate_plan_with_reusable_calls(store::Database& connection,
                                           records::ResponsibilityPlanDefinition& plan);

// The same check, answering the calls it resolved and validated the plan with, for a
// caller that goes on to bind them to the task's actions.
Result<task_calls::ResolvedCalls> validate_plan_resolving_reusable_calls(store::Database& connection,
                                                                         records::ResponsibilityPlanDefinition& plan);

// The same in the permissive mode, behind saving a plan draft and the element picker.
Result<> validate_plan_with_call_checks(store::Database& connection,
                                        records::ResponsibilityPlanDefinition& plan);

// The permissive check of a plan that records what a task was built against, such as the
// release an installed task came from: its calls are resolved against the called versions
// as this device keeps them, so a called task deleted since does not refuse it. A plan
// that will be saved or run takes `validate_plan_with_call_checks`.
Result<> validate_plan_with_kept_call_checks(store::Database& connection,
                                             records::ResponsibilityPlanDefinition& plan);

// The custom-node check and the strict validator, as the reusable-call and callable
// checks of task calls take them.
const task_calls::PlanServices& plan_services();

}  // namespace tovik::workers
