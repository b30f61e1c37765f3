/*
 * Holds the JSON mapping of a step's timing together with the default policy and the conversions
 * to and from a JSON value, both of which go through that mapping.
 */
#include "records/workers/plan_step_timing_policy.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<PlanStepTimingPolicy>) {
    static const RecordSpec spec = make_record_spec(
        "PlanStepTimingPolicy",
        {
            required<&PlanStepTimingPolicy::mode>("mode"),
            defaulted<&PlanStepTimingPolicy::schedule_type>("scheduleType"),
            defaulted<&PlanStepTimingPolicy::schedule_config>("scheduleConfig"),
            required<&PlanStepTimingPolicy::execution_state>("executionState"),
        });
    return spec;
}

PlanStepTimingPolicy default_plan_step_timing_policy() {
    // The values are matched to members by position, so reordering the struct could swap `mode`
    // and `execution_state` without a compile error, both being strings.
    return PlanStepTimingPolicy{"inherit_task", std::nullopt, nlohmann::json::object(), "active"};
}

nlohmann::json plan_step_timing_policy_to_json_value(const PlanStepTimingPolicy& policy) {
    return to_value(policy);
}

// Bad input, such as a value without `mode`, comes back as a failed result that the caller must
// check.
Result<PlanStepTimingPolicy> read_plan_step_timing_policy(const nlohmann::json& value) {
    return read_from_value<PlanStepTimingPolicy>(value);
}

}  // namespace tovik::records
