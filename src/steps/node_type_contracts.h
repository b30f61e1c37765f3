#pragma once
// Node type contracts: for each plan step type, what a node of that type needs and hands
// on, who executes it, how far its effects reach, its approval choices and whether this
// version can run it, derived afresh on every request from the plan step types and the
// task capabilities.

#include <vector>

#include "records/workers/step_catalogue.h"
#include "steps/plan_step_types.h"

namespace tovik::steps {

// One contract per plan step type, in catalogue order (54 contracts).
std::vector<records::PlanStepCatalogEntry> list_node_type_contracts();

// The contract of one type, joined to the first capability whose id is the type's
// capability id (or to none, which gives the "unavailable" contract).
records::PlanStepCatalogEntry build_node_type_contract(
    const PlanStepType& type, const std::vector<records::StepCapability>& capabilities);

}  // namespace tovik::steps
