/*
 * Turns a shared plan into a local one in two stages. The first copies the plan, resets what
 * belonged to the author and renames the action ids through the caller's map; the second runs the
 * plan check on that copy. The package itself is never changed.
 */
#include "library/portable_plan.h"

#include <string>

#include "workers/plans/plan_validation.h"

namespace tovik::library {

Result<records::ResponsibilityPlanDefinition> plan_from_portable_task(const records::PortableMarketplaceTask& task,
                                                                      std::string_view worker_id,
                                                                      std::string_view name,
                                                                      const ActionIdentities& step_map) {
    records::ResponsibilityPlanDefinition plan = task.plan;
    plan.worker_id = std::string(worker_id);
    plan.title = std::string(name);
    plan.template_id.reset();
    plan.template_version.reset();
    // Only a starting value: nothing has been checked here, and `build_checked_portable_plan` runs
    // the check afterwards.
    plan.validation_state = "valid";
    plan.validation_messages.clear();
    for (records::ResponsibilityPlanStep& step : plan.steps) {
        for (std::string& id : step.worker_step_ids) {
            // Each id is looked up once, in its packaged form, so a map of "a" to "b" and "b" to
            // "c" turns "a" into "b", not "c".
            auto mapped = step_map.find(id);
            if (mapped == step_map.end())
                return fail("The package step map is incomplete.");
            id = mapped->second;
        }
        step.recipe_stage_ids.clear();
        step.validation_state.clear();
        step.latest_status.reset();
        step.latest_run_id.reset();
        step.latest_result_id.reset();
    }
    return plan;
}

Result<records::ResponsibilityPlanDefinition> build_checked_portable_plan(
    const records::PortableMarketplaceTask& package,
    std::string_view task_id,
    std::string_view title,
    const ActionIdentities& identities) {
    records::ResponsibilityPlanDefinition plan = TRY(plan_from_portable_task(package, task_id, title, identities));
    TRY(workers::validate_worker_plan(plan, workers::PlannedSteps::switch_off));
    return plan;
}

}  // namespace tovik::library
