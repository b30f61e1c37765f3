#pragma once
// Writing a plan that is being activated into the worker's executable steps: the action
// of each single-action step is created when missing, each plan step's type, settings and
// enabled flag (and its title, where the title changed) are pushed into the actions it owns, actions no plan step owns
// are switched off (never deleted), positions follow the plan, and plan and actions must
// still match one to one.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/workers/plan_definition.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// Runs on the caller's connection inside the caller's immediate transaction and changes
// `plan` in place (new action ids in `workerStepIds`, the summary of reading steps); the
// caller stores that plan. `previous_steps` are the steps of the version the plan was edited
// from: a step's title becomes its actions' label only when the step is not among them, was
// renamed or changed type, so a name the user gave an action survives an untouched apply.
// Stops at the first failure (a settings sentence, a custom node or browser target refusal,
// the step identity check, the store's text) and leaves the rollback to the caller.
Result<> materialize_plan_steps(store::Database& connection, std::string_view worker_id,
                                records::ResponsibilityPlanDefinition& plan,
                                std::span<const records::ResponsibilityPlanStep> previous_steps);

// Appends to `ids` the ids of `actions` (in their order) that are not in `listed`.
void append_unlisted_step_ids(std::vector<std::string>& ids, std::span<const records::WorkerStep> actions,
                              const std::vector<std::string>& listed);

}  // namespace tovik::workers
