/*
 * Defines the JSON form of a plan step, which the plan document and the editor's inputs share.
 * Most of it is a plain list of keys, but three of them fall back to a chosen value through a
 * function instead of to an empty one. Those functions give the same values as the member
 * initializers in the struct, and the two have to be changed together.
 */
#include "records/workers/plan_steps.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

namespace {

// If this differed from the struct's initializer, a step read without `stepVersion` would not
// equal one built in code.
uint32_t first_step_version() { return 1; }
// Copies the constant because the member owns its string and a view does not convert to one
// implicitly.
std::string primary_workstream() { return std::string(k_primary_workstream_id); }

}  // namespace

const RecordSpec& record_spec(std::type_identity<ResponsibilityPlanStep>) {
    using S = ResponsibilityPlanStep;
    // A step without `stepVersion`, `timingPolicy` and `workstreamId` reads as version 1, running
    // with its task, in "primary". In the `optional` entry that word is a flag of the step, whose
    // key must be present like the other required ones.
    static const RecordSpec spec = make_record_spec(
        "ResponsibilityPlanStep",
        {
            required<&S::id>("id"),
            required<&S::display_type>("displayType"),
            required<&S::title>("title"),
            required<&S::description>("description"),
            required<&S::configuration_summary>("configurationSummary"),
            defaulted<&S::configuration>("configuration"),
            required<&S::enabled>("enabled"),
            required<&S::order>("order"),
            defaulted<&S::required_capabilities>("requiredCapabilities"),
            defaulted<&S::setup_requirements>("setupRequirements"),
            required<&S::approval_policy>("approvalPolicy"),
            required<&S::completion_behavior>("completionBehavior"),
            required<&S::safe_failure_behavior>("safeFailureBehavior"),
            required<&S::optional>("optional"),
            required<&S::removal_permitted>("removalPermitted"),
            required<&S::reordering_permitted>("reorderingPermitted"),
            defaulted<&S::predecessor_types>("predecessorTypes"),
            defaulted<&S::successor_types>("successorTypes"),
            defaulted<&S::worker_step_ids>("workerStepIds"),
            defaulted<&S::recipe_stage_ids>("recipeStageIds"),
            required<&S::validation_state>("validationState"),
            defaulted<&S::latest_status>("latestStatus"),
            defaulted<&S::latest_run_id>("latestRunId"),
            defaulted<&S::latest_result_id>("latestResultId"),
            defaulted<&S::unresolved_clarification_id>("unresolvedClarificationId"),
            defaulted<&S::step_version, &first_step_version>("stepVersion"),
            defaulted<&S::timing_policy, &default_plan_step_timing_policy>("timingPolicy"),
            defaulted<&S::workstream_id, &primary_workstream>("workstreamId"),
        });
    return spec;
}

}  // namespace tovik::records
