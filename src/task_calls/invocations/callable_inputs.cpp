/*
 * Turns a callee's declared input ports into concrete values and writes them into a copy of the
 * callee's actions. resolve_callable_inputs walks the ports in declared order: value_of picks the
 * value, the type check follows, and each target of the port either becomes an injected input or
 * also overwrites a setting through write_at. The total size limits and the action checks wait
 * until the last port is done, because several ports may write into the same action. The first
 * failure ends the work without a partial result.
 */
#include "task_calls/invocations/callable_inputs.h"

#include <algorithm>
#include <optional>

#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "task_calls/callables/callable_action_scope.h"
#include "task_calls/callables/callable_limits.h"
#include "task_calls/invocations/callable_outputs.h"
#include "task_calls/callables/callable_snapshot_checks.h"
#include "task_calls/invocations/json_pointer.h"

namespace tovik::task_calls {

namespace {

// Compared with `>`, so serialized texts of exactly 4,194,304 bytes together still pass.
constexpr size_t k_largest_resolved_inputs = 4 * 1024 * 1024;
// Counts each bound value once by input name, while the limit above counts it again for each
// target. One port with a 1 MiB value and four step targets is 1 MiB here but more than 4 MiB
// there, so it is refused there.
constexpr size_t k_largest_bound_inputs = 2097152;

struct InputValue {
    nlohmann::json value;
    nlohmann::json provenance;
};

// The pointer leads into the caller's span and is valid only as long as that is; null means the
// port is unbound. If two bindings name the same input, the first one wins.
const records::InputBinding* binding_of(std::span<const records::InputBinding> bindings, std::string_view name) {
    auto found = std::ranges::find_if(bindings, [&](const auto& binding) { return binding.input == name; });
    return found == bindings.end() ? nullptr : &*found;
}

// A binding beats the default, and the default is tried before `required` is tested, so a required
// port with a default never fails for lack of a binding. An empty result is left for the optional
// port that has neither.
Result<std::optional<InputValue>> value_of(const records::InputPort& port, const records::InputBinding* binding,
                                           std::span<const SourceReceipt> receipts, std::string_view parent_run_id) {
    if (binding) {
        if (const auto* literal = std::get_if<records::LiteralSource>(&binding->source))
            return InputValue{literal->value, {{"kind", "literal"}}};
        // Relies on a source that is not a literal being a step output; with a third kind of
        // source std::get would throw here.
        const auto& source = std::get<records::StepOutputSource>(binding->source);
        auto resolved = TRY(resolve_source_receipt(parent_run_id, receipts, source.step_id, source.output_key,
                                                   source.pointer));
        // A mapped source stands for a value of this run: an older result or the port's
        // default never takes the place of one the run did not record.
        if (!resolved)
            return fail("The mapped source for " + port.name + " has no recorded value.");
        return InputValue{std::move(resolved->value), std::move(resolved->provenance)};
    }
    if (port.default_value)
        return InputValue{*port.default_value, {{"kind", "default"}}};
    if (port.required)
        return fail(port.name + " is required.");
    return std::optional<InputValue>{};
}

// Writes `value` over the existing setting that `pointer` names.
Result<> write_at(nlohmann::json& settings, const std::string& pointer, const nlohmann::json& value) {
    // Looking the field up first means a binding can replace a setting but not create one.
    if (!find_by_pointer(settings, pointer))
        return fail("Missing input target field");
    try {
        settings.at(nlohmann::json::json_pointer(pointer)) = value;
    } catch (const nlohmann::json::exception&) {
        // The JSON library reports a bad pointer or path by exception; it is turned into the same
        // refusal so that it leaves as a Result.
        return fail("Missing input target field");
    }
    return {};
}

}  // namespace

Result<ResolvedCallInputs> resolve_callable_inputs(const records::Snapshot& callee,
                                                   std::span<const records::InputBinding> bindings,
                                                   std::span<const SourceReceipt> receipts,
                                                   std::string_view parent_run_id) {
    TRY(check_callable_snapshot(callee));
    ResolvedCallInputs resolved;
    // The writes below change this copy, so the callee's snapshot keeps its original settings.
    resolved.actions = callee.actions;
    for (const records::InputPort& port : callee.interface.inputs) {
        auto input = TRY(value_of(port, binding_of(bindings, port.name), receipts, parent_run_id));
        // A skipped port has no entry in the inputs or the provenance, and its target settings
        // keep what the snapshot holds.
        if (!input)
            continue;
        // Checked before the first target is touched, so a value of the wrong type reaches no
        // action.
        TRY(check_typed_value(port.data_type, input->value));
        for (const records::InputTarget& target : port.targets) {
            if (const auto* step_input = std::get_if<records::StepInputTarget>(&target)) {
                resolved.injected_inputs.push_back({step_input->step_id, step_input->input_key, port.name, input->value});
                continue;
            }
            const auto& setting = std::get<records::ActionConfigTarget>(target);
            auto action = std::ranges::find_if(resolved.actions,
                                               [&](const auto& candidate) { return candidate.id == setting.action_id; });
            if (action == resolved.actions.end())
                return fail("Missing input target action");
            TRY(write_at(action->config, setting.pointer, input->value));
            // A written setting is recorded as well, with the action id and the pointer in place
            // of the step id and input key, so the injected list covers both kinds of target.
            resolved.injected_inputs.push_back({setting.action_id, setting.pointer, port.name, input->value});
        }
        // The move has to follow the target loop: each target copies the value, and a later one
        // would otherwise receive a moved-from value.
        resolved.inputs[port.name] = std::move(input->value);
        resolved.provenance[port.name] = std::move(input->provenance);
    }
    TRY(check_value_bounds(nlohmann::json(resolved.inputs), k_largest_bound_inputs, "Callable inputs"));
    // A written-in value may make an action larger or take it outside what the child's
    // reviewed permissions allow; each is checked again as the child will run it.
    for (const records::ActionSnapshot& action : resolved.actions) {
        TRY(check_value_bounds(action.config, k_largest_action_configuration, "Bound action configuration"));
        TRY(check_callable_action(action, callee.permissions, ActionNesting::top_level));
    }
    // A value bound to a setting counts twice, in the action and in the injected list: a text of
    // 100 KiB adds about 200 KiB.
    size_t size = records::write_text(resolved.actions).size() + records::write_text(resolved.injected_inputs).size();
    if (size > k_largest_resolved_inputs)
        return fail("Resolved callable actions and item ports exceed the 4 MiB invocation limit.");
    return resolved;
}

}  // namespace tovik::task_calls
