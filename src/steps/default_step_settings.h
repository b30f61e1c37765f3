#pragma once
// The starting settings of a step added to a plan, and two small operations of plan
// editing: finding a plan step by id and the starting approval policy of a tailored job
// document.

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/plan_steps.h"

namespace tovik::steps {

// A new settings object for the step type (matched exactly), owned by the caller; an
// empty object for a type without starting settings.
nlohmann::json default_step_settings(std::string_view step_type);

// The first step whose id equals `id` exactly, or nullptr.
const records::ResponsibilityPlanStep* find_plan_step_by_id(
    std::span<const records::ResponsibilityPlanStep> steps, std::string_view id);

// "automatic_with_guardrails", the approval policy of a new tailored résumé or cover
// letter.
std::string default_automatic_with_guardrails();

}  // namespace tovik::steps
