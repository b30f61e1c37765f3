/*
 * Walks the call graph depth first from a root snapshot and stops at the first broken rule. The
 * recursive step checks one snapshot, adds its cost to totals shared by the whole walk, then takes
 * its pinned dependencies in order: it loads the called version, checks the bindings and the
 * placement of the call that uses it, and descends into it. The limits are tested before a
 * snapshot's dependencies are loaded, so an oversized graph ends the walk without reading the
 * rest.
 */
#include "task_calls/callables/callable_dependencies.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "records/task_calls/task_calls.h"
#include "task_calls/plan_calls/call_bindings.h"
#include "task_calls/callables/callable_action_scope.h"
#include "task_calls/callables/callable_snapshot_checks.h"
#include "task_calls/callables/callable_versions.h"

namespace tovik::task_calls {

namespace {

// The root has depth 0, so depths 1 to 4 pass and depth 5 is refused.
constexpr int k_deepest_call = 4;
constexpr uint64_t k_most_child_invocations = 25;
constexpr uint64_t k_most_snapshot_bytes = 8388608;
constexpr uint64_t k_most_action_attempts = 10000;

// State of one whole walk, passed by reference through the recursion. `path` holds the tasks
// between the root and the current snapshot and shrinks on return, while `seen` and the counters
// only grow.
struct Walk {
    std::set<std::string> path;
    std::set<std::string> seen;
    uint64_t child_invocations = 0;
    uint64_t action_attempts = 0;
    uint64_t snapshot_bytes = 0;
};

bool lists_action(const nlohmann::json& node, const std::string& action_id) {
    auto ids = node.find("workerStepIds");
    return ids != node.end() && ids->is_array() &&
           std::ranges::any_of(*ids, [&](const nlohmann::json& id) { return id.is_string() && id == action_id; });
}

bool is_enabled_node(const nlohmann::json& node, const std::string& step_id) {
    auto id = node.find("id");
    auto enabled = node.find("enabled");
    return id != node.end() && id->is_string() && *id == step_id && enabled != node.end() && enabled->is_boolean() &&
           enabled->get<bool>();
}

// The call action of a dependency is owned by a plan node and fed only by enabled nodes
// before that owner.
Result<> check_call_placement(const nlohmann::json& plan, const std::string& action_id,
                              const records::CallConfiguration& configuration) {
    auto steps = plan.is_object() ? plan.find("steps") : plan.end();
    if (!plan.is_object() || steps == plan.end() || !steps->is_array())
        return fail("Missing frozen plan nodes");
    // Gives the position of the first object node that satisfies the predicate. Array order stands
    // for plan order, and the owner and source comparison below rests on it.
    auto nodes_of = [&](auto predicate) -> std::optional<size_t> {
        for (size_t index = 0; index < steps->size(); ++index)
            if ((*steps)[index].is_object() && predicate((*steps)[index]))
                return index;
        return std::nullopt;
    };
    std::optional<size_t> owner = nodes_of([&](const nlohmann::json& node) { return lists_action(node, action_id); });
    if (!owner)
        return fail("The call has no plan owner");
    // Only bindings that read a step's output are tested for order; other kinds of source are
    // passed over.
    for (const records::InputBinding& binding : configuration.input_bindings) {
        const auto* output = std::get_if<records::StepOutputSource>(&binding.source);
        if (!output)
            continue;
        std::optional<size_t> source =
            nodes_of([&](const nlohmann::json& node) { return is_enabled_node(node, output->step_id); });
        if (!source)
            return fail("Call inputs must reference enabled source nodes in the caller's frozen plan.");
        // With the owner at position 2, sources at 0 and 1 pass, while 2 (the call's own node) and
        // 3 are refused.
        if (*source >= *owner)
            return fail("Call inputs must come from an earlier node, never the call itself or a future result.");
    }
    return {};
}

// `reached_through` is the pin the caller used, or null for the root, which has no caller.
Result<> visit(store::Database& connection, const records::Snapshot& snapshot,
               const records::CallableVersionPin* reached_through, int depth, Walk& walk) {
    TRY(check_callable_snapshot(snapshot));
    // The path is keyed by task and not by version, so a task that reaches another version of
    // itself is also a cycle. Two calls to one task side by side are not, because its id is erased
    // when the first visit ends.
    if (depth > k_deepest_call || walk.path.contains(snapshot.task_id))
        return fail("Callable dependencies contain a task cycle or exceed four nested calls.");
    walk.path.insert(snapshot.task_id);
    if (depth != 0 && ++walk.child_invocations > k_most_child_invocations)
        return fail("The callable dependency graph exceeds 25 child invocations.");
    std::string digest = TRY(callable_snapshot_digest(snapshot));
    std::string key = reached_through ? reached_through->task_id + ":" + reached_through->version_id + ":" +
                                            reached_through->digest
                                      : "root:" + digest;
    // Text size is added only when a key is first met. Two calls to one pin with a 1 MiB snapshot
    // add 1 MiB here, yet count as two child invocations.
    if (walk.seen.insert(key).second)
        walk.snapshot_bytes += TRY(canonical_callable_snapshot_json(snapshot)).size();
    if (walk.snapshot_bytes > k_most_snapshot_bytes)
        return fail("Callable dependencies exceed the 8 MiB snapshot limit.");
    // This also runs for a version met before, so the attempts of a version called twice are added
    // twice. Disabled actions add nothing.
    for (const records::ActionSnapshot& action : snapshot.actions)
        if (action.enabled)
            walk.action_attempts += TRY(check_callable_action(action, snapshot.permissions, ActionNesting::top_level));
    if (walk.action_attempts > k_most_action_attempts)
        return fail("Callable dependencies exceed the 10000-action attempt bound.");
    for (const records::DependencyPin& dependency : snapshot.dependencies) {
        LoadedCallableVersion called = TRY(load_pinned_callable_version(connection, dependency.target));
        auto action = std::ranges::find(snapshot.actions, dependency.action_id, &records::ActionSnapshot::id);
        if (action == snapshot.actions.end())
            return fail("Missing call action");
        records::CallConfiguration configuration = TRY(records::read_from_value<records::CallConfiguration>(action->config));
        // Bindings are compared with the called version's inputs, but placement with the caller's
        // own plan; swapping the two snapshots would check the wrong side of the call.
        TRY(check_call_bindings(called.snapshot.interface.inputs, configuration.input_bindings));
        TRY(check_call_placement(snapshot.plan, action->id, configuration));
        TRY(visit(connection, called.snapshot, &dependency.target, depth + 1, walk));
    }
    // Reached only on success. A failure ends the whole walk, so the path it leaves behind is not
    // read again.
    walk.path.erase(snapshot.task_id);
    return {};
}

}  // namespace

Result<> check_callable_dependencies(store::Database& connection, const records::Snapshot& snapshot) {
    Walk walk;
    return visit(connection, snapshot, nullptr, 0, walk);
}

}  // namespace tovik::task_calls
