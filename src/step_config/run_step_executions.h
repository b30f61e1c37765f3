#pragma once
// The AI routes of a plan's AI steps: resolving every bound step of the plan a run uses,
// choosing the one a billed request may use, and freezing them for a run at its first AI
// request so that later changes of the settings reach only new runs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "step_config/execution_resolution.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::step_config {

struct StepRoute {
    std::string skill_id;
    ResolvedAiExecution execution;  // with the step's recipe stage ids
};

// Every step of the run's plan (else the worker's active plan) whose type has an AI skill
// (of `skill_id` only, when given), in plan order; empty when the worker has no plan.
Result<std::vector<StepRoute>> resolve_plan_ai_step_executions(store::Database& connection,
                                                               std::string_view worker_id,
                                                               const std::optional<std::string>& run_id,
                                                               const std::optional<std::string>& skill_id);

// None for an empty list, the only one for a list of one; otherwise the one whose step id
// or (as the only one) whose stage ids name `selector`, else "Several steps use this AI
// skill. Select the exact step before making a billed request."
Result<std::optional<ResolvedAiExecution>> select_step_execution(std::vector<ResolvedAiExecution> executions,
                                                                 const std::optional<std::string>& selector);

// The run's frozen execution of the step of `skill_id`; the run's first request freezes
// every AI step of its plan. Requires: the caller holds an immediate transaction.
Result<std::optional<ResolvedAiExecution>> load_or_freeze_run_step_execution(
    store::Database& connection, std::string_view worker_id, std::string_view skill_id, std::string_view run_id,
    const std::optional<std::string>& plan_step_id);

// None for a skill that bills no account; with a run, the frozen execution (in an
// immediate transaction of its own when the caller holds none); without one, the current
// resolution of the plan's step of that skill, freezing nothing.
Result<std::optional<ResolvedAiExecution>> resolve_run_step_ai_route(store::Database& connection,
                                                                     std::string_view worker_id,
                                                                     std::string_view skill_id,
                                                                     const std::optional<std::string>& run_id,
                                                                     const std::optional<std::string>& plan_step_id);

}  // namespace tovik::step_config
