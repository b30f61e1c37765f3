/*
 * Proves a snapshot from its outer facts inwards and stops at the first refusal.
 * check_callable_snapshot is the entry: identity, title, size and secret screening come first,
 * then permissions, actions, plan, interface and dependencies. check_callable_plan ties every
 * action to exactly one plan node and returns the enabled nodes, which check_interface needs to
 * judge input targets and output sources, so the plan has to be checked before the interface. The
 * snapshot is only read, and the action pointers used on the way point into it.
 */
#include "task_calls/callables/callable_snapshot_checks.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "records/workers/step_type.h"
#include "records/task_calls/task_calls.h"
#include "steps/step_type_table.h"
#include "support/text.h"
#include "support/url.h"
#include "task_calls/callables/callable_action_scope.h"
#include "task_calls/callables/callable_limits.h"
#include "task_calls/callables/callable_value_screening.h"
#include "task_calls/invocations/json_pointer.h"

namespace tovik::task_calls {

namespace {

// In bytes of compact JSON for the whole snapshot: plan, actions, interface and permissions share
// this one allowance.
constexpr size_t k_largest_snapshot = 2097152;
constexpr size_t k_longest_label = 200;
constexpr size_t k_most_actions = 200;
constexpr size_t k_most_plan_nodes = 200;
constexpr size_t k_most_declarations = 64;
constexpr size_t k_most_inputs = 32;
constexpr size_t k_most_outputs = 32;
constexpr size_t k_most_targets = 32;

// Emptiness is judged after trimming but length before it, in bytes. A label of spaces is refused,
// and so are 200 letters followed by one space, at 201 bytes.
bool bounded_label(std::string_view label) {
    return !support::trim_white_space(label).empty() && label.size() <= k_longest_label;
}

// Finds disabled actions too, so callers that need an enabled one must test that themselves. The
// pointer is null when the id is absent and otherwise points into `snapshot.actions`.
const records::ActionSnapshot* find_action(const records::Snapshot& snapshot, std::string_view id) {
    auto found = std::ranges::find(snapshot.actions, id, &records::ActionSnapshot::id);
    return found == snapshot.actions.end() ? nullptr : &*found;
}

// The enumerators must stand in the order of the alternatives of records::DataType, because
// kind_of casts the variant's index. A different order would still compile but would pair types
// with the wrong kinds.
enum class TypeKind { text, integer, number, boolean, array, object };

TypeKind kind_of(const records::DataType& type) {
    return static_cast<TypeKind>(type.index());
}

// The kind of declared input that may fill a setting a caller may fill.
TypeKind input_kind(steps::CallerValue value) {
    switch (value) {
    case steps::CallerValue::whole_number: return TypeKind::integer;
    case steps::CallerValue::page_address:
    case steps::CallerValue::entered_text: return TypeKind::text;
    case steps::CallerValue::item_list: return TypeKind::array;
    }
    // A value without a case above ends here and asks for a declared object.
    return TypeKind::object;
}

// A target is either one setting of an action or one input port of a plan node. For a setting, the
// step type's table row decides what a caller may fill; for a port, the node's actions must take
// items under that key, and no connection inside the plan may feed it already.
Result<> check_input_target(const records::Snapshot& snapshot, const records::DataType& type,
                            const records::InputTarget& target, const EnabledPlanNodes& enabled_nodes) {
    if (const auto* config_target = std::get_if<records::ActionConfigTarget>(&target)) {
        TRY(check_data_pointer(config_target->pointer));
        // Testing `enabled` inside the search gives a disabled action the same refusal as a
        // missing one.
        auto action = std::ranges::find_if(snapshot.actions, [&](const records::ActionSnapshot& candidate) {
            return candidate.enabled && candidate.id == config_target->action_id;
        });
        if (action == snapshot.actions.end())
            return fail("An input target action is missing or disabled.");
        const steps::StepTypeRow* row = steps::find_step_type_row(action->step_type);
        // A step type without a row, or with a row that opens no setting to callers, allows
        // nothing. Otherwise the pointer must equal the row's pointer as text and the declared
        // type must have the kind that setting takes: a whole number setting accepts an integer
        // port, but not a number port.
        bool allowed = row && row->caller_setting && row->caller_setting->pointer == config_target->pointer &&
                       input_kind(row->caller_setting->value) == kind_of(type);
        // The pointer must also lead to something in the frozen settings, so a binding replaces a
        // value that is there and never adds a new one.
        if (!allowed || !find_by_pointer(action->config, config_target->pointer))
            return fail(
                "Input configuration bindings may change only existing typed data fields, never selectors, permissions, "
                "approvals, credentials, or execution policy.");
        return {};
    }
    const auto& step_target = std::get<records::StepInputTarget>(target);
    auto node = enabled_nodes.find(step_target.step_id);
    if (node == enabled_nodes.end())
        return fail("The input target node is missing or disabled.");
    // One action of the node that takes items under this key is enough. A node without actions
    // therefore has no port.
    bool port = std::ranges::any_of(node->second, [&](const std::string& action_id) {
        const records::ActionSnapshot* action = find_action(snapshot, action_id);
        return action && steps::takes_items_by(action->step_type, step_target.input_key);
    });
    // The tests stand in this order because `array` is null for other types and must be ruled out
    // before its items are looked at.
    const auto* array = std::get_if<records::ArrayType>(&type);
    if (!port || !array || kind_of(*array->items) != TypeKind::object)
        return fail("This input needs an explicit supported items port and a typed list of objects.");
    // A plan without a list of connections has nothing that could already feed the port.
    if (const nlohmann::json* connections = find_member(snapshot.plan, "connections"); connections && connections->is_array())
        for (const nlohmann::json& connection : *connections) {
            const nlohmann::json* to = find_member(connection, "toStepId");
            const nlohmann::json* key = find_member(connection, "inputKey");
            // Both parts must match: a connection into the same node under another key does not
            // stand in the way.
            if (to && key && *to == step_target.step_id && *key == step_target.input_key)
                return fail("A callable input cannot replace an existing internal data connection.");
        }
    return {};
}

Result<> check_origin(const std::string& origin) {
    auto url = support::Url::parse(origin);
    if (!url)
        return fail("Declare exact http or https website origins.");
    if ((url->scheme() != "http" && url->scheme() != "https") || origin.find('*') != std::string::npos ||
        origin != url->origin())
        return fail("Declare exact website origins without paths, credentials or wildcards.");
    return {};
}

// Positions must be unique and not negative but may have gaps: 0, 5 and 9 pass. Their order is not
// judged here; check_callable_plan compares it with the order of the nodes.
Result<> check_actions(const records::Snapshot& snapshot) {
    std::set<std::string> ids;
    std::set<int64_t> positions;
    for (const records::ActionSnapshot& action : snapshot.actions) {
        TRY(check_stable_identifier(action.id, "Action"));
        // insert() both records the value and reports a duplicate through `second`, so the sets
        // fill up as the loop runs.
        if (!ids.insert(action.id).second || action.position < 0 || !positions.insert(action.position).second ||
            !bounded_label(action.label) || !action.config.is_object())
            return fail("Actions need unique identities/positions, bounded labels and structured settings.");
        TRY(check_value_bounds(action.config, k_largest_action_configuration, "Action configuration"));
        TRY(check_callable_action(action, snapshot.permissions, ActionNesting::top_level));
    }
    return {};
}

// Inputs and outputs share one set of names, so an input "city" and an output "city" cannot stand
// together. A task may declare no inputs, but it needs at least one output.
Result<> check_interface(const records::Snapshot& snapshot, const EnabledPlanNodes& enabled_nodes) {
    const records::Interface& interface = snapshot.interface;
    if (interface.inputs.size() > k_most_inputs || interface.outputs.empty() || interface.outputs.size() > k_most_outputs)
        return fail("Declare at most 32 inputs and between 1 and 32 outputs.");
    std::set<std::string> names;
    std::set<std::string> target_texts;
    for (const records::InputPort& port : interface.inputs) {
        TRY(check_interface_name(port.name));
        TRY(check_data_type_limits(port.data_type));
        if (!names.insert(port.name).second || !bounded_label(port.label) || port.targets.empty() ||
            port.targets.size() > k_most_targets)
            return fail("Each input needs a unique name, bounded label and 1 to 32 explicit targets.");
        if (port.default_value)
            TRY(check_typed_value(port.data_type, *port.default_value));
        for (const records::InputTarget& target : port.targets) {
            // A target's JSON text serves as its identity. The set spans all inputs, so the same
            // destination is refused whether two inputs name it or one input lists it twice.
            if (!target_texts.insert(json::to_text(records::to_value(target))).second)
                return fail("Only one input may own a destination field or port.");
            TRY(check_input_target(snapshot, port.data_type, target, enabled_nodes));
        }
    }
    for (const records::OutputPort& port : interface.outputs) {
        TRY(check_interface_name(port.name));
        TRY(check_data_type_limits(port.data_type));
        TRY(check_interface_name(port.source.output_key));
        // The source must be an enabled node of the plan; its key and pointer are checked for
        // their form only.
        if (!names.insert(port.name).second || !bounded_label(port.label) || !enabled_nodes.contains(port.source.step_id))
            return fail("Each output needs a unique name, bounded label and enabled source node.");
        if (port.source.pointer)
            TRY(check_data_pointer(*port.source.pointer));
    }
    return {};
}

// Works in both directions: each pin must belong to a call action whose settings name the same
// target, and each call action must have a pin. With the unique action ids proven by
// check_actions, pins and calls then match one to one.
Result<> check_dependencies(const records::Snapshot& snapshot) {
    std::set<std::string> pinned_actions;
    for (const records::DependencyPin& pin : snapshot.dependencies) {
        TRY(check_version_pin(pin.target));
        if (!pinned_actions.insert(pin.action_id).second)
            return fail("A call action may pin exactly one dependency.");
        auto action = std::ranges::find_if(snapshot.actions, [&](const records::ActionSnapshot& candidate) {
            return candidate.id == pin.action_id && candidate.step_type == records::step_types::call_task;
        });
        if (action == snapshot.actions.end())
            return fail("A dependency must belong to a frozen call action.");
        auto configuration = records::read_from_value<records::CallConfiguration>(action->config);
        if (!configuration)
            return fail("Invalid task call settings: " + configuration.error());
        const records::CallableVersionPin& target = configuration->target;
        // All three parts are compared, so a pin with the right task and version but another
        // digest is refused.
        bool same_target = target.task_id == pin.target.task_id && target.version_id == pin.target.version_id &&
                           target.digest == pin.target.digest;
        const std::string& policy = configuration->failure_behavior;
        if (!same_target || !configuration->wait_for_result || (policy != "stop" && policy != "continue" && policy != "pause"))
            return fail("Calls must wait for their exact pinned dependency and declare a supported failure policy.");
    }
    // Disabled calls are not exempt: they need their pin as well.
    for (const records::ActionSnapshot& action : snapshot.actions)
        if (action.step_type == records::step_types::call_task && !pinned_actions.contains(action.id))
            return fail("Every task call needs its complete pinned dependency.");
    return {};
}

}  // namespace

// Walks the nodes once, in their stored order, and collects which node claims which action. In the
// returned map the nodes are sorted by id and no longer stand in plan order, while each node's
// action ids keep the order of its workerStepIds.
Result<EnabledPlanNodes> check_callable_plan(const records::Snapshot& snapshot) {
    const nlohmann::json* steps = find_member(snapshot.plan, "steps");
    if (!steps || !steps->is_array())
        return fail("Callable snapshots need the complete plan steps.");
    if (steps->empty() || steps->size() > k_most_plan_nodes)
        return fail("Callable plans need 1 to 200 nodes.");
    EnabledPlanNodes enabled_nodes;
    std::set<std::string> node_ids;
    std::set<std::string> claimed;
    // Starting at -1 lets a first order or position of 0 pass and refuses a negative one.
    int64_t previous_order = -1;
    int64_t previous_position = -1;
    for (const nlohmann::json& node : *steps) {
        const nlohmann::json* order = find_member(node, "order");
        if (!order || !order->is_number_integer())
            return fail("Plan nodes need explicit ordering.");
        // An order beyond the signed range can never be followed by a greater one, so it
        // is refused like any order that does not rise.
        if ((order->is_number_unsigned() && order->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) ||
            order->get<int64_t>() <= previous_order)
            return fail("Frozen plan nodes must have unique ascending positions.");
        previous_order = order->get<int64_t>();
        const nlohmann::json* id = find_member(node, "id");
        // The JSON type is tested before the value is read, because get_ref throws on a mismatch.
        if (!id || !id->is_string())
            return fail("A plan node has no identity.");
        const std::string& node_id = id->get_ref<const std::string&>();
        TRY(check_stable_identifier(node_id, "Plan node"));
        if (!node_ids.insert(node_id).second)
            return fail("Plan node identities must be unique.");
        const nlohmann::json* enabled = find_member(node, "enabled");
        if (!enabled || !enabled->is_boolean())
            return fail("Plan nodes need explicit enabled state.");
        const nlohmann::json* worker_step_ids = find_member(node, "workerStepIds");
        if (!worker_step_ids || !worker_step_ids->is_array())
            return fail("Plan nodes must list their physical actions.");
        bool node_enabled = enabled->get<bool>();
        std::vector<std::string> action_ids;
        for (const nlohmann::json& entry : *worker_step_ids) {
            if (!entry.is_string())
                return fail("Invalid action reference.");
            const std::string& action_id = entry.get_ref<const std::string&>();
            const records::ActionSnapshot* action = find_action(snapshot, action_id);
            if (!action)
                return fail("The plan references an action absent from the callable snapshot.");
            // The insertion fails when two nodes list the same action and also when one node lists
            // it twice.
            if (!claimed.insert(action_id).second || action->enabled != node_enabled)
                return fail("Each action needs one plan owner with matching enabled state.");
            // Positions must rise across all enabled nodes, not only within one. If a node ends at
            // position 4, the next enabled node cannot hold position 3. A disabled node in between
            // with position 9 changes nothing, as it is never taken as the previous one.
            if (node_enabled) {
                if (action->position <= previous_position)
                    return fail("Frozen action ordering must match the plan node ordering.");
                previous_position = action->position;
            }
            action_ids.push_back(action_id);
        }
        // An enabled node with an empty action list is kept too, so an output may name it as its
        // source.
        if (node_enabled)
            enabled_nodes.emplace(node_id, std::move(action_ids));
    }
    // The loop above proved that every listed action exists; this one proves that every action is
    // listed.
    for (const records::ActionSnapshot& action : snapshot.actions)
        if (!claimed.contains(action.id))
            return fail("The callable snapshot includes actions absent from its plan.");
    return enabled_nodes;
}

Result<> check_callable_snapshot(const records::Snapshot& snapshot) {
    if (snapshot.schema_version != 1)
        return fail("Unsupported callable snapshot version.");
    TRY(check_stable_identifier(snapshot.task_id, "Task"));
    TRY(check_stable_identifier(snapshot.plan_version_id, "Plan version"));
    if (!bounded_label(snapshot.title))
        return fail("Give the callable version a title of at most 200 bytes.");
    // The plan carries its own task id, which must agree with the one in the snapshot.
    const nlohmann::json* worker_id = find_member(snapshot.plan, "workerId");
    if (!worker_id || !worker_id->is_string() || worker_id->get_ref<const std::string&>() != snapshot.task_id)
        return fail("The frozen plan must belong to the callable task.");
    // One JSON form of the snapshot serves both the size check and the secret screening, so nested
    // settings and defaults are covered before the detailed checks walk them.
    nlohmann::json value = records::to_value(snapshot);
    TRY(check_value_bounds(value, k_largest_snapshot, "Callable snapshot"));
    TRY(screen_callable_value(value));
    if (snapshot.actions.empty() || snapshot.actions.size() > k_most_actions ||
        std::ranges::none_of(snapshot.actions, &records::ActionSnapshot::enabled))
        return fail("A callable snapshot needs 1 to 200 actions and at least one enabled action.");
    const records::PermissionRequirements& permissions = snapshot.permissions;
    if (permissions.capability_ids.size() > k_most_declarations || permissions.browser_origins.size() > k_most_declarations)
        return fail("Callable permission declarations are too large.");
    for (const std::string& capability : permissions.capability_ids)
        TRY(check_stable_identifier(capability, "Capability"));
    for (const std::string& origin : permissions.browser_origins)
        TRY(check_origin(origin));
    TRY(check_actions(snapshot));
    // Must run before check_interface, which looks up step ids in this map.
    EnabledPlanNodes enabled_nodes = TRY(check_callable_plan(snapshot));
    TRY(check_interface(snapshot, enabled_nodes));
    TRY(check_dependencies(snapshot));
    return {};
}

}  // namespace tovik::task_calls
