/*
 * Decides whether a snapshot can run as a one-level call, answering with the first reason against
 * it. The general snapshot check comes first, then each output port is traced from its plan node
 * to that node's last action, and last come the rules on nesting, repeated groups, reserved names
 * and empty nodes. The return source check can also be called alone, so it looks up the plan steps
 * itself and tests the shape of the JSON it reads.
 */
#include "task_calls/callables/callable_execution_scope.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "records/workers/step_type.h"
#include "steps/repeat_group_settings.h"
#include "steps/step_type_table.h"
#include "task_calls/callables/callable_snapshot_checks.h"

namespace tovik::task_calls {

namespace {

// The pointer refers into the snapshot's own plan, so it is valid only while that snapshot lives
// and its plan is unchanged. Null means the plan is no object or has no `steps` array.
const nlohmann::json* plan_steps(const records::Snapshot& snapshot) {
    if (!snapshot.plan.is_object())
        return nullptr;
    auto steps = snapshot.plan.find("steps");
    return steps != snapshot.plan.end() && steps->is_array() ? &*steps : nullptr;
}

bool port_has_recorded_return(const records::Snapshot& snapshot, const nlohmann::json& worker_step_ids,
                              const records::OutputSource& source) {
    // An empty list must be refused first, since `back()` needs an element.
    if (worker_step_ids.empty() || !worker_step_ids.back().is_string())
        return false;
    const std::string& last = worker_step_ids.back().get_ref<const std::string&>();
    // Only the last listed action counts. With ids "a" and "b" and b disabled, the port is refused
    // even if a is enabled and produces the kind.
    auto action = std::ranges::find_if(snapshot.actions, [&](const records::ActionSnapshot& candidate) {
        return candidate.enabled && candidate.id == last;
    });
    return action != snapshot.actions.end() && steps::step_type_produces_kind(action->step_type, source.output_key);
}

}  // namespace

Result<> check_callable_return_sources(const records::Snapshot& snapshot) {
    const nlohmann::json* steps = plan_steps(snapshot);
    if (!steps)
        return fail("Missing callable plan steps");
    // An interface without outputs passes once the plan has its steps array.
    for (const records::OutputPort& port : snapshot.interface.outputs) {
        auto node = std::ranges::find_if(*steps, [&](const nlohmann::json& candidate) {
            if (!candidate.is_object())
                return false;
            auto id = candidate.find("id");
            auto enabled = candidate.find("enabled");
            // Comparing with `true` turns a missing match, such as the number 1 or a string, into
            // a refusal, where a typed read would throw.
            return id != candidate.end() && id->is_string() && *id == port.source.step_id && enabled != candidate.end() &&
                   *enabled == true;
        });
        if (node == steps->end())
            return fail("A callable return source is not an enabled plan node");
        auto worker_step_ids = node->find("workerStepIds");
        if (worker_step_ids == node->end() || !worker_step_ids->is_array())
            return fail("A callable return source has no recorded action");
        if (!port_has_recorded_return(snapshot, *worker_step_ids, port.source))
            return fail("The return value \u201c" + port.label + "\u201d uses " + port.source.output_key +
                        ", which has no supported recorded return value. Choose collected items, a calculation or a "
                        "comparison, then save a new reusable version.");
    }
    return {};
}

Result<> check_callable_execution_scope(const records::Snapshot& snapshot) {
    TRY(check_callable_snapshot(snapshot));
    TRY(check_callable_return_sources(snapshot));
    // Either sign of nesting is enough: a pinned dependency, or a call action. A disabled call
    // action counts too, as `enabled` is not consulted.
    if (!snapshot.dependencies.empty() ||
        std::ranges::any_of(snapshot.actions,
                            [](const auto& action) { return action.step_type == records::step_types::call_task; }))
        return fail("Callable execution currently supports one level; nested calls need their own execution scope");
    // Repeated groups are validated whether or not the action is enabled.
    for (const records::ActionSnapshot& action : snapshot.actions)
        if (action.step_type == records::step_types::repeat_items)
            TRY(steps::validate_repeat_group_settings(action.config));
    for (const records::OutputPort& port : snapshot.interface.outputs)
        if (port.name == "provenance" || port.name == "outputs" || port.name == "call")
            return fail("Callable outputs cannot use the reserved call, outputs, or provenance names");
    const nlohmann::json* steps = plan_steps(snapshot);
    if (!steps)
        return fail("Missing callable plan steps");
    // Disabled nodes are held to this rule as well; a node with an empty action list keeps the
    // whole snapshot out.
    for (const nlohmann::json& node : *steps) {
        auto ids = node.is_object() ? node.find("workerStepIds") : node.end();
        if (!node.is_object() || ids == node.end() || !ids->is_array() || ids->empty())
            return fail("Each callable node needs at least one physical action");
    }
    // An empty action list also ends here, because `none_of` is true for it.
    if (std::ranges::none_of(snapshot.actions, &records::ActionSnapshot::enabled))
        return fail("A callable task needs at least one enabled action");
    return {};
}

}  // namespace tovik::task_calls
