#pragma once
// The one check every plan passes before it is stored, activated, run or shown as ready:
// it normalises the plan in place (default workstream, step order, versions and
// capabilities, timing fields, merge and implied connections, validation state and
// warnings) and applies the rules of the plan graph in a fixed order, answering the first
// rule that fails.

#include "records/plan_definition.h"
#include "store/database.h"
#include "support/result.h"

namespace tovik::workers {

enum class PlannedSteps {
    refuse,      // strict: a step that cannot run yet fails the check
    switch_off,  // permissive: such a step is turned off with a warning, the plan is "draft"
};

// Checks and normalises `plan`. After success every step's `order` is its index, the plan
// has at least one workstream, and `validationState` is "valid" (no warning) or "draft".
// After a failure the plan may be partly normalised. Reusable task calls cannot be resolved
// by this version, so a plan holding a "call_task" step is refused by the first rule.
// Pure (reads compiled-in catalogues only); any thread.
Result<> validate_worker_plan(records::ResponsibilityPlanDefinition& plan, PlannedSteps planned_steps);

// The strict check behind activation, the custom step builder, replacements, rollback and
// target repairs. The connection serves the reusable-call check; nothing is written.
Result<> validate_plan_with_reusable_calls(store::Database& connection,
                                           records::ResponsibilityPlanDefinition& plan);

// The permissive check behind saving a plan draft and the element picker.
Result<> validate_plan_with_call_checks(store::Database& connection,
                                        records::ResponsibilityPlanDefinition& plan);

}  // namespace tovik::workers
