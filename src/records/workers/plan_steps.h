#pragma once
// One step of a worker's versioned plan, as it is stored inside the plan document, sent to
// the user interface and received back from the plan editor.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/workers/plan_step_timing_policy.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

// The workstream of a plan step that names none.
inline constexpr std::string_view k_primary_workstream_id = "primary";

struct ResponsibilityPlanStep {
    std::string id;
    std::string display_type;  // a step type
    std::string title;
    std::string description;
    std::string configuration_summary;
    nlohmann::json configuration;  // the step's settings, kept as given (null when missing)
    bool enabled = false;
    int64_t order = 0;
    std::vector<std::string> required_capabilities;
    std::vector<std::string> setup_requirements;  // sentences for the user
    std::string approval_policy;                   // "automatic" or "ask_first" from the builders
    std::string completion_behavior;
    std::string safe_failure_behavior;
    bool optional = false;
    bool removal_permitted = false;
    bool reordering_permitted = false;
    std::vector<std::string> predecessor_types;
    std::vector<std::string> successor_types;
    // Instance fields: they bind the step to one worker's stored data.
    std::vector<std::string> worker_step_ids;
    std::vector<std::string> recipe_stage_ids;
    std::string validation_state;
    // Read-backs from the run records, filled when a plan is loaded for display.
    std::optional<std::string> latest_status;
    std::optional<std::string> latest_run_id;
    std::optional<std::string> latest_result_id;
    std::optional<std::string> unresolved_clarification_id;
    uint32_t step_version = 1;
    PlanStepTimingPolicy timing_policy = default_plan_step_timing_policy();
    std::string workstream_id{k_primary_workstream_id};
};

const RecordSpec& record_spec(std::type_identity<ResponsibilityPlanStep>);

}  // namespace tovik::records
