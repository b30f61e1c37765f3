#pragma once
// When a plan step runs: with its task, or on a schedule of its own.

#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"
#include "support/result.h"

namespace tovik::records {

struct PlanStepTimingPolicy {
    std::string mode;                          // "inherit_task" or "separate_schedule"
    std::optional<std::string> schedule_type;  // for a separate schedule
    nlohmann::json schedule_config;            // that schedule type's configuration
    std::string execution_state;               // "active" or "planned"
};

const RecordSpec& record_spec(std::type_identity<PlanStepTimingPolicy>);

// The policy of a step that has none: runs with its task, configuration an empty object
// (unlike a policy read without `scheduleConfig`, whose configuration is null).
PlanStepTimingPolicy default_plan_step_timing_policy();

nlohmann::json plan_step_timing_policy_to_json_value(const PlanStepTimingPolicy& policy);
// Reads a policy from a JSON value (object or array form); fails with the reader's text.
Result<PlanStepTimingPolicy> read_plan_step_timing_policy(const nlohmann::json& value);

}  // namespace tovik::records
