/*
 * Builds the JSON contract text for a plan step, along one of two paths. A step whose display type
 * is call_task gets its contract here, from the node type's entry, the step itself and the
 * interface of the call it resolves to; other steps are passed to workers::plan_node_capabilities.
 * The free functions resolve the plan's calls anew at each call step, while PlanStepContracts
 * keeps the first successful resolution and reuses it. A missing plan, id or step is an empty
 * success, not an error, so callers must tell the two apart.
 */
#include "runs/start/reusable_task_contract.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "records/workers/step_type.h"
#include "steps/node_type_contracts.h"
#include "task_calls/plan_calls/reusable_calls.h"
#include "workers/plans/plan_node_capabilities.h"
#include "workers/plans/plan_validation.h"

namespace tovik::runs {

namespace {

// The contract of a call step, of the plan whose calls are `calls`.
Result<std::string> call_step_contract(const task_calls::ResolvedCalls& calls,
                                       const records::ResponsibilityPlanStep& step) {
    auto contracts = steps::list_node_type_contracts();
    auto node_type =
        std::ranges::find_if(contracts, [](const auto& entry) { return entry.id == records::step_types::call_task; });
    if (node_type == contracts.end())
        return fail("Reusable task contract is unavailable.");
    // The resolved call belongs to `calls`, so `calls` has to stay alive until the contract text
    // is built.
    const task_calls::ResolvedCall* call = TRY(task_calls::resolved_call_for_step(calls, step));

    nlohmann::json contract = nlohmann::json::object();
    contract["nodeType"] = node_type->id;
    contract["version"] = node_type->version;
    contract["family"] = node_type->family;
    contract["role"] = node_type->role;
    contract["executor"] = node_type->executor;
    contract["capabilityIds"] = node_type->capability_ids;
    contract["sideEffectLevel"] = node_type->side_effect_level;
    // The approval policy and workstream come from this plan step, whereas the side effect level
    // and capabilities above come from the node type and are the same for each call step.
    contract["approvalPolicy"] = step.approval_policy;
    contract["workstreamId"] = step.workstream_id;
    contract["incoming"] = nlohmann::json::array();
    nlohmann::json accepts = nlohmann::json::array();
    nlohmann::json typed_inputs = nlohmann::json::object();
    // Each input is written twice: its name in `accepts`, which keeps the interface's order, and
    // its type in `typedInputs` under that name. Inputs b then a give accepts ["b","a"], while the
    // typedInputs object sorts its keys to a, b. Outputs follow the same pattern below.
    for (const auto& input : call->interface.inputs) {
        accepts.push_back(input.name);
        typed_inputs[input.name] = records::to_value(input.data_type);
    }
    nlohmann::json produces = nlohmann::json::array();
    nlohmann::json typed_outputs = nlohmann::json::object();
    for (const auto& output : call->interface.outputs) {
        produces.push_back(output.name);
        typed_outputs[output.name] = records::to_value(output.data_type);
    }
    contract["accepts"] = std::move(accepts);
    contract["typedInputs"] = std::move(typed_inputs);
    contract["produces"] = std::move(produces);
    contract["typedOutputs"] = std::move(typed_outputs);
    contract["callTarget"] = records::to_value(call->configuration.target);
    return json::to_text(contract);
}

// Checks the calls of the whole plan, not of `step` alone, so a refusal caused by another call
// step also refuses this one.
Result<std::string> call_step_contract(store::Database& connection, const records::ResponsibilityPlanDefinition& plan,
                                       const records::ResponsibilityPlanStep& step) {
    return call_step_contract(TRY(task_calls::check_reusable_calls(connection, plan, workers::plan_services())), step);
}

// The contract of the indexed plan's step `plan_step_id`, a call step's from `call_contract`.
template <class CallContract>
Result<std::optional<std::string>> indexed_contract(const workers::PlanNodeIndex* nodes,
                                                    const std::optional<std::string>& plan_step_id,
                                                    CallContract call_contract) {
    if (!nodes || !plan_step_id)
        return std::optional<std::string>{};
    const records::ResponsibilityPlanStep* step = nodes->step(*plan_step_id);
    if (!step)
        return std::optional<std::string>{};
    // `call_contract` runs only past this point, so a plan without call steps never pays for
    // resolving calls, nor fails on it.
    if (step->display_type != records::step_types::call_task)
        return workers::plan_node_capabilities(*nodes, plan_step_id);
    return std::optional<std::string>(TRY(call_contract(*step)));
}

}  // namespace

Result<std::optional<std::string>> build_reusable_task_contract(store::Database& connection,
                                                                const records::ResponsibilityPlanDefinition* plan,
                                                                const std::optional<std::string>& plan_step_id) {
    if (!plan || !plan_step_id)
        return std::optional<std::string>{};
    auto step = std::ranges::find_if(plan->steps, [&](const auto& candidate) { return candidate.id == *plan_step_id; });
    if (step == plan->steps.end())
        return std::optional<std::string>{};
    if (step->display_type != records::step_types::call_task)
        return workers::plan_node_capabilities(plan, plan_step_id);
    return std::optional<std::string>(TRY(call_step_contract(connection, *plan, *step)));
}

Result<std::optional<std::string>> build_reusable_task_contract(store::Database& connection,
                                                                const workers::PlanNodeIndex* plan,
                                                                const std::optional<std::string>& plan_step_id) {
    // The lambda may dereference `plan` because indexed_contract returns before calling it when
    // the pointer is null.
    return indexed_contract(plan, plan_step_id, [&](const records::ResponsibilityPlanStep& step) {
        return call_step_contract(connection, plan->plan(), step);
    });
}

// Defined here so that the header needs only the forward declaration and not the reusable-call
// types.
struct PlanStepContracts::Calls {
    task_calls::ResolvedCalls resolved;
};

// A null plan leaves m_nodes empty, and `of` then answers nothing for whatever id it is given.
PlanStepContracts::PlanStepContracts(const records::ResponsibilityPlanDefinition* plan) {
    if (plan)
        m_nodes.emplace(*plan);
}

// Must stay in this file: destroying the unique_ptr needs the complete Calls type, which the
// header lacks.
PlanStepContracts::~PlanStepContracts() = default;

Result<std::optional<std::string>> PlanStepContracts::of(store::Database& connection,
                                                         const std::optional<std::string>& plan_step_id) {
    return indexed_contract(m_nodes ? &*m_nodes : nullptr, plan_step_id,
                            [&](const records::ResponsibilityPlanStep& step) -> Result<std::string> {
                                // m_calls is assigned only after the check succeeds, so a refusal
                                // is not cached and the next call step runs the check again. Once
                                // set, it is not refreshed, even if a later call passes another
                                // connection or the store has changed; hence one object per
                                // transaction.
                                if (!m_calls)
                                    m_calls = std::make_unique<Calls>(TRY(task_calls::check_reusable_calls(
                                        connection, m_nodes->plan(), workers::plan_services())));
                                return call_step_contract(m_calls->resolved, step);
                            });
}

}  // namespace tovik::runs
