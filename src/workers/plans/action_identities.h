#pragma once
// The proof that a worker's applied plan and its executable steps agree: every action has
// one owner and one place, each plan step owns actions of the right kind with the plan's
// settings and enabled state, nothing enabled hides outside the plan, and the enabled
// actions run in the plan's order.

#include <span>
#include <string_view>

#include "records/workers/plan_definition.h"
#include "records/workers/worker_records.h"
#include "support/result.h"

namespace tovik::workers {

// The plan step types that own exactly one action of their own type ("custom_action",
// which owns an action of its function's type, is not among them).
bool is_single_action_step_type(std::string_view display_type);

// Nothing when `plan` and `actions` (normally every `worker_steps` row of the worker) match,
// else the first disagreement as a sentence, or the refusal of the website monitor
// settings, custom node or browser target check. Pure; any thread.
Result<> validate_plan_action_identities(const records::ResponsibilityPlanDefinition& plan,
                                         std::span<const records::WorkerStep> actions);

}  // namespace tovik::workers
