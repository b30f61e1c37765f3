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

Result<std::string> call_step_contract(store::Database& connection, const records::ResponsibilityPlanDefinition& plan,
                                       const records::ResponsibilityPlanStep& step) {
    task_calls::ResolvedCalls calls = TRY(task_calls::check_reusable_calls(connection, plan, workers::plan_services()));
    auto contracts = steps::list_node_type_contracts();
    auto node_type =
        std::ranges::find_if(contracts, [](const auto& entry) { return entry.id == records::step_types::call_task; });
    if (node_type == contracts.end())
        return fail("Reusable task contract is unavailable.");
    const task_calls::ResolvedCall* call = TRY(task_calls::resolved_call_for_step(calls, step));

    nlohmann::json contract = nlohmann::json::object();
    contract["nodeType"] = node_type->id;
    contract["version"] = node_type->version;
    contract["family"] = node_type->family;
    contract["role"] = node_type->role;
    contract["executor"] = node_type->executor;
    contract["capabilityIds"] = node_type->capability_ids;
    contract["sideEffectLevel"] = node_type->side_effect_level;
    contract["approvalPolicy"] = step.approval_policy;
    contract["workstreamId"] = step.workstream_id;
    contract["incoming"] = nlohmann::json::array();
    nlohmann::json accepts = nlohmann::json::array();
    nlohmann::json typed_inputs = nlohmann::json::object();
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
    if (!plan || !plan_step_id)
        return std::optional<std::string>{};
    const records::ResponsibilityPlanStep* step = plan->step(*plan_step_id);
    if (!step)
        return std::optional<std::string>{};
    if (step->display_type != records::step_types::call_task)
        return workers::plan_node_capabilities(*plan, plan_step_id);
    return std::optional<std::string>(TRY(call_step_contract(connection, plan->plan(), *step)));
}

}  // namespace tovik::runs
