#pragma once
// The contract snapshot a new step run stores: what its plan node needs, hands on and may
// touch, frozen with the run so later plan changes cannot rewrite what the run was allowed.

#include <memory>
#include <optional>
#include <string>

#include "records/workers/plan_definition.h"
#include "workers/plans/plan_node_capabilities.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Compact JSON text with keys in ascending order, or nothing without a plan, a plan step
// id, or a plan step of that id. A call step's contract joins the "call_task" node type
// to the version its call pins; the reusable-call checks' sentences refuse it, as does
// "Reusable task contract is unavailable." without a "call_task" node type. Reads only.
Result<std::optional<std::string>> build_reusable_task_contract(store::Database& connection,
                                                                const records::ResponsibilityPlanDefinition* plan,
                                                                const std::optional<std::string>& plan_step_id);
// The same for a caller that asks for many steps of one plan, through its index.
Result<std::optional<std::string>> build_reusable_task_contract(store::Database& connection,
                                                                const workers::PlanNodeIndex* plan,
                                                                const std::optional<std::string>& plan_step_id);

// The contracts of the steps of one plan asked for inside one transaction (each step of a
// run being created): through the plan's index, with the plan's reusable calls resolved
// once, at the first call step asked for, rather than once for each call step. The same
// texts and refusals as build_reusable_task_contract. Refers to `plan`, which outlives it.
class PlanStepContracts {
public:
    explicit PlanStepContracts(const records::ResponsibilityPlanDefinition* plan);
    ~PlanStepContracts();
    PlanStepContracts(const PlanStepContracts&) = delete;
    PlanStepContracts& operator=(const PlanStepContracts&) = delete;

    Result<std::optional<std::string>> of(store::Database& connection, const std::optional<std::string>& plan_step_id);

private:
    struct Calls;
    std::optional<workers::PlanNodeIndex> m_nodes;
    std::unique_ptr<Calls> m_calls;  // none until the first call step
};

}  // namespace tovik::runs
