#include "workers/plans/plan_node_capabilities.h"

#include <functional>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "records/workers/step_type.h"
#include "steps/capability_lookup.h"
#include "steps/node_type_contracts.h"
#include "steps/task_capabilities.h"
#include "workers/editor/custom_nodes.h"

namespace tovik::workers {

namespace {

nlohmann::json connection_view(const records::ResponsibilityNodeConnection& connection) {
    return {{"dataType", connection.data_type},       {"fromStepId", connection.from_step_id},
            {"inputKey", connection.input_key},       {"kind", connection.connection_kind},
            {"outputKey", connection.output_key},     {"required", connection.required}};
}

nlohmann::json incoming_connections(const records::ResponsibilityPlanDefinition& plan,
                                    const std::string& node_id) {
    nlohmann::json incoming = nlohmann::json::array();
    for (const records::ResponsibilityNodeConnection& connection : plan.connections)
        if (connection.to_step_id == node_id)
            incoming.push_back(connection_view(connection));
    return incoming;
}

std::optional<std::string> capabilities_of(const records::ResponsibilityPlanStep* step,
                                           const std::function<nlohmann::json()>& incoming);

}  // namespace

std::optional<std::string> plan_node_capabilities(const records::ResponsibilityPlanDefinition* plan,
                                                  const std::optional<std::string>& node_id) {
    if (!plan || !node_id || plan->steps.empty())
        return std::nullopt;
    const records::ResponsibilityPlanStep* step = nullptr;
    for (const records::ResponsibilityPlanStep& candidate : plan->steps)
        if (candidate.id == *node_id) {
            step = &candidate;
            break;
        }
    return capabilities_of(step, [&] { return incoming_connections(*plan, *node_id); });
}

PlanNodeIndex::PlanNodeIndex(const records::ResponsibilityPlanDefinition& plan) : m_plan(&plan) {
    m_steps.reserve(plan.steps.size());
    for (const records::ResponsibilityPlanStep& step : plan.steps)
        m_steps.try_emplace(step.id, &step);
    for (const records::ResponsibilityNodeConnection& connection : plan.connections)
        m_incoming[connection.to_step_id].push_back(&connection);
}

const records::ResponsibilityPlanStep* PlanNodeIndex::step(std::string_view id) const {
    auto found = m_steps.find(id);
    return found == m_steps.end() ? nullptr : found->second;
}

std::span<const records::ResponsibilityNodeConnection* const> PlanNodeIndex::incoming(std::string_view id) const {
    auto found = m_incoming.find(id);
    if (found == m_incoming.end())
        return {};
    return found->second;
}

std::optional<std::string> plan_node_capabilities(const PlanNodeIndex& index, const std::optional<std::string>& node_id) {
    if (!node_id)
        return std::nullopt;
    return capabilities_of(index.step(*node_id), [&] {
        nlohmann::json incoming = nlohmann::json::array();
        for (const records::ResponsibilityNodeConnection* connection : index.incoming(*node_id))
            incoming.push_back(connection_view(*connection));
        return incoming;
    });
}

namespace {

// The contract of `step` (none for no step), its incoming connections from `incoming`.
std::optional<std::string> capabilities_of(const records::ResponsibilityPlanStep* step,
                                           const std::function<nlohmann::json()>& incoming) {
    // Task calls get their contract from the called version instead.
    if (!step || step->display_type == records::step_types::call_task)
        return std::nullopt;
    const records::PlanStepCatalogEntry* contract = nullptr;
    // The contracts come from the step catalogue's fixed tables alone, so one list serves
    // every call: a run's start asks for each of its steps, and making the whole list again
    // for each would cost a long run's start most of its time.
    static const std::vector<records::PlanStepCatalogEntry> contracts = steps::list_node_type_contracts();
    for (const records::PlanStepCatalogEntry& candidate : contracts)
        if (candidate.id == step->display_type) {
            contract = &candidate;
            break;
        }
    if (!contract)
        return std::nullopt;

    nlohmann::json object = {
        {"nodeType", contract->id},
        {"version", contract->version},
        {"family", contract->family},
        {"role", contract->role},
        {"executor", contract->executor},
        {"capabilityIds", contract->capability_ids},
        {"accepts", contract->accepts},
        {"produces", contract->produces},
        {"sideEffectLevel", contract->side_effect_level},
        {"approvalPolicy", step->approval_policy},
        {"workstreamId", step->workstream_id},
        {"incoming", incoming()},
    };

    if (step->display_type == records::step_types::custom_action) {
        auto function = workers::validate_custom_node_config(*step);
        if (!function)
            return std::nullopt;
        std::vector<records::StepCapability> capabilities = steps::list_task_capabilities();
        const records::StepCapability* capability =
            steps::find_capability_by_id(capabilities, function->capability_id);
        if (!capability)
            return std::nullopt;
        std::string_view action = function->capability_id;
        object["accepts"] = steps::json_string_array(function->required_data_keys);
        object["produces"] = steps::json_string_array(function->produced_data_keys);
        object["capabilityIds"] =
            steps::json_string_array(std::span<const std::string_view>(&action, 1));
        object["executor"] = capability->executor;
        object["sideEffectLevel"] = capability->has_external_side_effects ? "external_write"
                                    : capability->executor == "local"     ? "local_write"
                                                                          : "read_only";
    }
    return json::to_text(object);
}

}  // namespace

}  // namespace tovik::workers
