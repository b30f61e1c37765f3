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

// The connections into a node as its contract lists them, written one by one.
using WriteIncoming = std::function<void(std::string&)>;

void write_connection(std::string& out, const records::ResponsibilityNodeConnection& connection) {
    out += R"({"dataType":)";
    json::write_string(out, connection.data_type);
    out += R"(,"fromStepId":)";
    json::write_string(out, connection.from_step_id);
    out += R"(,"inputKey":)";
    json::write_string(out, connection.input_key);
    out += R"(,"kind":)";
    json::write_string(out, connection.connection_kind);
    out += R"(,"outputKey":)";
    json::write_string(out, connection.output_key);
    out += connection.required ? R"(,"required":true})" : R"(,"required":false})";
}

// Writes `[`, each connection that `each` hands to `write`, and `]`.
template <class Each>
void write_incoming(std::string& out, Each each) {
    out += '[';
    bool first = true;
    each([&](const records::ResponsibilityNodeConnection& connection) {
        if (!first)
            out += ',';
        first = false;
        write_connection(out, connection);
    });
    out += ']';
}

std::optional<std::string> capabilities_of(const records::ResponsibilityPlanStep* step, const WriteIncoming& incoming);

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
    return capabilities_of(step, [&](std::string& out) {
        write_incoming(out, [&](const auto& write) {
            for (const records::ResponsibilityNodeConnection& connection : plan->connections)
                if (connection.to_step_id == *node_id)
                    write(connection);
        });
    });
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
    return capabilities_of(index.step(*node_id), [&](std::string& out) {
        write_incoming(out, [&](const auto& write) {
            for (const records::ResponsibilityNodeConnection* connection : index.incoming(*node_id))
                write(*connection);
        });
    });
}

namespace {

// A node type's contract as text around the three members that each node gives its own:
// `head` then the node's approval policy, `middle` then its incoming connections, `tail`
// then its workstream and "}". The members are in the writer's order (ascending keys), so
// the text is the one json::to_text gives for the whole contract as an object.
struct ContractFrame {
    std::string head;
    std::string middle;
    std::string tail;
};

struct ContractMembers {
    nlohmann::json accepts;
    nlohmann::json capability_ids;
    std::string_view executor;
    std::string_view family;
    std::string_view node_type;
    nlohmann::json produces;
    std::string_view role;
    std::string_view side_effect_level;
    std::uint32_t version;
};

ContractFrame frame_of(const ContractMembers& members) {
    ContractFrame frame;
    frame.head = R"({"accepts":)";
    json::write_value(frame.head, members.accepts);
    frame.head += R"(,"approvalPolicy":)";
    frame.middle = R"(,"capabilityIds":)";
    json::write_value(frame.middle, members.capability_ids);
    frame.middle += R"(,"executor":)";
    json::write_string(frame.middle, members.executor);
    frame.middle += R"(,"family":)";
    json::write_string(frame.middle, members.family);
    frame.middle += R"(,"incoming":)";
    frame.tail = R"(,"nodeType":)";
    json::write_string(frame.tail, members.node_type);
    frame.tail += R"(,"produces":)";
    json::write_value(frame.tail, members.produces);
    frame.tail += R"(,"role":)";
    json::write_string(frame.tail, members.role);
    frame.tail += R"(,"sideEffectLevel":)";
    json::write_string(frame.tail, members.side_effect_level);
    frame.tail += R"(,"version":)" + std::to_string(members.version) + R"(,"workstreamId":)";
    return frame;
}

ContractMembers members_of(const records::PlanStepCatalogEntry& contract) {
    return {contract.accepts, contract.capability_ids, contract.executor,          contract.family, contract.id,
            contract.produces, contract.role,          contract.side_effect_level, contract.version};
}

std::string write_contract(const ContractFrame& frame, const records::ResponsibilityPlanStep& step,
                           const WriteIncoming& incoming) {
    std::string out = frame.head;
    json::write_string(out, step.approval_policy);
    out += frame.middle;
    incoming(out);
    out += frame.tail;
    json::write_string(out, step.workstream_id);
    out += '}';
    return out;
}

// The node type contracts with their frames. They come from the step catalogue's fixed
// tables alone, so one list serves every call: a run's start asks for each of its steps,
// and making the list or a contract's members again for each would cost a long run's
// start most of its time.
struct KnownContract {
    records::PlanStepCatalogEntry contract;
    ContractFrame frame;
};

const std::vector<KnownContract>& known_contracts() {
    static const std::vector<KnownContract> contracts = [] {
        std::vector<KnownContract> known;
        for (records::PlanStepCatalogEntry& contract : steps::list_node_type_contracts()) {
            ContractFrame frame = frame_of(members_of(contract));
            known.push_back({std::move(contract), std::move(frame)});
        }
        return known;
    }();
    return contracts;
}

// The contract of `step` (none for no step), its incoming connections from `incoming`.
std::optional<std::string> capabilities_of(const records::ResponsibilityPlanStep* step,
                                           const WriteIncoming& incoming) {
    // Task calls get their contract from the called version instead.
    if (!step || step->display_type == records::step_types::call_task)
        return std::nullopt;
    const KnownContract* known = nullptr;
    for (const KnownContract& candidate : known_contracts())
        if (candidate.contract.id == step->display_type) {
            known = &candidate;
            break;
        }
    if (!known)
        return std::nullopt;
    if (step->display_type != records::step_types::custom_action)
        return write_contract(known->frame, *step, incoming);

    // A custom node follows its validated function.
    auto function = workers::validate_custom_node_config(*step);
    if (!function)
        return std::nullopt;
    std::vector<records::StepCapability> capabilities = steps::list_task_capabilities();
    const records::StepCapability* capability = steps::find_capability_by_id(capabilities, function->capability_id);
    if (!capability)
        return std::nullopt;
    std::string_view action = function->capability_id;
    ContractMembers members = members_of(known->contract);
    members.accepts = steps::json_string_array(function->required_data_keys);
    members.produces = steps::json_string_array(function->produced_data_keys);
    members.capability_ids = steps::json_string_array(std::span<const std::string_view>(&action, 1));
    members.executor = capability->executor;
    members.side_effect_level = capability->has_external_side_effects ? "external_write"
                                : capability->executor == "local"     ? "local_write"
                                                                      : "read_only";
    return write_contract(frame_of(members), *step, incoming);
}

}  // namespace

}  // namespace tovik::workers
