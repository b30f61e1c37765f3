/*
 * Runs the strict plan check in order, stopping at the first rule that fails. Plan-wide rules and
 * the default workstream come first; the main loop then looks up each step's type and capability,
 * writes the derived fields into the step and checks its settings. The valid mark is set only
 * after the loop, so a refused plan keeps the validation state it came with.
 */
#include "workers/plan_validation.h"

#include <set>
#include <string>

#include "steps/plan_node_settings.h"
#include "steps/plan_step_types.h"
#include "steps/task_capabilities.h"
#include "support/text.h"
#include "task_calls/capability_lookup.h"
#include "workers/custom_nodes.h"

namespace tovik::workers {

namespace {

std::string curly_quoted(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

bool is_blank(std::string_view text) { return support::trim_white_space(text).empty(); }

}  // namespace

Result<> validate_plan_with_reusable_calls(store::Database&, records::ResponsibilityPlanDefinition& plan) {
    for (const records::ResponsibilityPlanStep& step : plan.steps)
        if (step.display_type == "call_task")
            return fail(
                "Reusable calls require verified local versions; portable callable dependencies are not supported "
                "yet.");
    if (plan.steps.empty())
        return fail("Keep at least one step in this plan");

    // A plan without workstreams gets one active "primary" carrying the plan's title, and the next
    // loop puts steps with an empty workstream id there.
    if (plan.workstreams.empty())
        plan.workstreams.push_back({"primary", "Task", plan.title, 0, "active"});
    for (records::ResponsibilityPlanStep& step : plan.steps)
        if (step.workstream_id.empty())
            step.workstream_id = "primary";

    std::vector<steps::PlanStepType> types = steps::list_plan_step_types();
    std::vector<records::StepCapability> capabilities = steps::list_task_capabilities();
    std::set<std::string> step_ids;
    std::set<std::string> single_types;
    int64_t position = 0;
    for (records::ResponsibilityPlanStep& step : plan.steps) {
        // The set insertion doubles as the duplicate test, and an id of white space alone counts
        // as missing.
        if (is_blank(step.id) || !step_ids.insert(step.id).second)
            return fail("Every plan step needs a stable identity");
        const steps::PlanStepType* type = steps::find_plan_step_type(types, step.display_type);
        if (!type)
            return fail(curly_quoted(step.title) + " uses a step type this version of Tovik cannot safely run.");
        const records::StepCapability* capability = task_calls::find_capability_by_id(capabilities, type->capability_id);
        if (!capability)
            return fail(curly_quoted(step.title) + " uses an unavailable capability.");
        // Turning a step off lets a planned capability through here, but a later rule still
        // refuses the step unless it is optional.
        if (step.enabled && capability->availability_state == "planned")
            return fail(curly_quoted(step.title) + " is designed, but its production executor is not available yet.");
        if (!type->production_ready)
            return fail(curly_quoted(step.title) + " is not available for production tasks yet.");
        if (type->singleton && !single_types.insert(step.display_type).second)
            return fail("Keep only one " + curly_quoted(type->title) + " step in this plan.");

        // The place in the list decides the order, not the stored number: orders 5, 9, 12 become
        // 0, 1, 2.
        step.order = position++;
        step.step_version = type->version;
        step.required_capabilities = {std::string(type->capability_id)};

        TRY(steps::validate_plan_node_settings(step));
        // A custom action's capability depends on its configured function, so the contract's id
        // replaces the one just taken from the step type.
        if (step.display_type == "custom_action") {
            CustomFunctionContract contract = TRY(validate_custom_node_config(step));
            step.required_capabilities = {std::string(contract.capability_id)};
        }
        if (!step.optional && !step.enabled)
            return fail(curly_quoted(step.title) + " is required for this task and cannot be turned off.");
        if (is_blank(step.title) || is_blank(step.description))
            return fail("Every plan step needs a clear title and description");
    }
    plan.validation_messages.clear();
    plan.validation_state = "valid";
    return {};
}

}  // namespace tovik::workers
