#pragma once
// The checks of readiness that read nothing but the plan and the worker's steps: the strict
// plan check, the proof that plan and steps agree, the starting action and the saved
// settings of the planned website steps. The task page shows them at every visit while
// their inputs seldom change, so their findings are kept for the inputs they were made
// from.

#include <span>
#include <string>
#include <vector>

#include "records/engine/shared.h"
#include "records/workers/plan_definition.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "workers/readiness/starting_action.h"

namespace tovik::workers {

// Whether the checks of plan and steps agreeing and of the starting action apply; a
// Marketing assistant's plan is laid out by the program and skips them.
enum class ActionChecks { apply, skip };

// The sentence of every check that fails, in no particular order (readiness sorts them).
// Requires: `planned` are exactly the enabled steps that an enabled plan step carries out,
// pointing into `steps` (they are not part of what the findings are kept for). Findings made without reading the clock or the store (a plan that calls other
// tasks reads their versions) are kept for the exact plan, steps and choices, and found
// again for them; the connection serves those reads only. Any thread.
std::vector<std::string> plan_and_step_issues(store::Database& connection,
                                              const records::Shared<records::ResponsibilityPlanDefinition>& plan,
                                              std::span<const records::WorkerStep> steps,
                                              std::span<const records::WorkerStep* const> planned,
                                              ActionChecks action_checks, CallTaskStart call_task_start);

}  // namespace tovik::workers
