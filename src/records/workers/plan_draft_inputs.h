#pragma once
// The plan editor's drafts: the whole edited plan that is saved or activated, and the
// settings of one new custom step to build into the draft.

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/workers/plan_definition.h"
#include "records/workers/plan_step_timing_policy.h"
#include "records/workers/plan_steps.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

// Input of `save_plan_draft` and `activate_plan_draft`.
struct SavePlanDraftInput {
    std::string worker_id;
    std::string draft_version_id;
    std::vector<ResponsibilityPlanStep> steps;
    std::vector<ResponsibilityWorkstream> workstreams;
    std::optional<std::vector<ResponsibilityNodeConnection>> connections;
};

// Input of `build_custom_plan_step`.
struct BuildCustomPlanStepInput {
    std::string worker_id;
    std::string draft_version_id;
    std::optional<std::string> after_step_id;  // none: no step to place it after
    std::vector<ResponsibilityPlanStep> current_steps;
    std::optional<std::vector<ResponsibilityNodeConnection>> current_connections;
    std::string builder_mode;
    std::optional<std::string> node_kind;
    std::string node_type;
    std::string function_type;
    std::string title;
    nlohmann::json function_config;  // null when left out
    std::optional<PlanStepTimingPolicy> timing_policy;
    std::optional<std::string> approval_policy;
    std::optional<std::string> recovery_policy;
};

const RecordSpec& record_spec(std::type_identity<SavePlanDraftInput>);
const RecordSpec& record_spec(std::type_identity<BuildCustomPlanStepInput>);

}  // namespace tovik::records
