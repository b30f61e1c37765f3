/*
 * Resolves a plan's enabled call steps to the interfaces of the versions they pin, then checks
 * that the values going into and out of those calls fit the interfaces. The installed, kept and
 * bundled checks differ in the loader they hand to resolve_calls, which fills a map keyed by step
 * id and runs validate_callable_plan over it. Validation covers each call's input bindings first
 * and the connections between nodes second. Both read a call's contract through
 * resolved_call_for_step, which refuses a step whose settings have changed since it was resolved.
 */
#include "task_calls/plan_calls/reusable_calls.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include <nlohmann/json.hpp>

#include "json/value_equality.h"
#include "json/value_helpers.h"
#include "records/engine/json_forms.h"
#include "records/workers/step_type.h"
#include "steps/callable_configuration.h"
#include "steps/plan_step_types.h"
#include "steps/step_type_table.h"
#include "task_calls/callables/callable_execution_scope.h"
#include "task_calls/callables/callable_limits.h"
#include "task_calls/callables/installed_callable_versions.h"

namespace tovik::task_calls {

namespace {

// The second limit is 8 * 1024 * 1024 bytes, the 8 MiB named in the refusal, and applies to the
// sum over distinct pins rather than to one definition.
constexpr size_t k_most_enabled_calls = 25;
constexpr size_t k_largest_reusable_definitions = 8388608;

using Plan = records::ResponsibilityPlanDefinition;
using Step = records::ResponsibilityPlanStep;

bool same_pin(const records::CallableVersionPin& left, const records::CallableVersionPin& right) {
    return left.task_id == right.task_id && left.version_id == right.version_id && left.digest == right.digest;
}

// Orders pins by the same three fields that same_pin compares, so two calls share a cached
// interface only when task, version and digest all agree.
struct PinOrder {
    bool operator()(const records::CallableVersionPin& left, const records::CallableVersionPin& right) const {
        return std::tie(left.task_id, left.version_id, left.digest) <
               std::tie(right.task_id, right.version_id, right.digest);
    }
};

bool sources_equal(const records::InputSource& left, const records::InputSource& right) {
    // With equal indexes both sides hold the same alternative, so the std::get calls on `right`
    // below cannot throw.
    if (left.index() != right.index())
        return false;
    if (const auto* literal = std::get_if<records::LiteralSource>(&left))
        return json::values_equal(literal->value, std::get<records::LiteralSource>(right).value);
    const auto& a = std::get<records::StepOutputSource>(left);
    const auto& b = std::get<records::StepOutputSource>(right);
    return a.step_id == b.step_id && a.output_key == b.output_key && a.pointer == b.pointer;
}

// The declared outputs of a step that is not a call.
Result<std::vector<std::string>> declared_outputs(const Step& step, const PlanServices& services) {
    // A custom action's outputs depend on its own configuration, so the caller's services supply
    // them; other types take theirs from the step type table.
    if (step.display_type == records::step_types::custom_action)
        return services.custom_node_outputs(step);
    std::vector<steps::PlanStepType> types = steps::list_plan_step_types();
    const steps::PlanStepType* type = steps::find_plan_step_type(types, step.display_type);
    if (!type)
        return fail("An input source uses an unavailable node type.");
    return std::vector<std::string>(type->produces_outputs.begin(), type->produces_outputs.end());
}

// The step type whose recorded return a binding reads.
std::string effective_type(const Step& step) {
    // Gives the type name under which step_type_produces_kind is asked: an extract step counts as
    // extract_text, and a custom action as the function type in its configuration.
    if (step.display_type == records::step_types::extract)
        return std::string(records::step_types::extract_text.id());
    if (step.display_type == records::step_types::custom_action)
        return json::text_member_or(step.configuration, "functionType");
    return step.display_type;
}

// The type that a pointer selects inside a declared output type.
Result<records::DataType> walk_pointer(records::DataType type, const std::vector<std::string>& tokens) {
    // Descends one level per token, and no tokens leave the type as it is. For an array of at most
    // 10 objects with a text field `name`, the tokens `0` and `name` give the text type, while
    // `10` is refused because valid indexes end at 9.
    for (const std::string& token : tokens) {
        if (const auto* array = std::get_if<records::ArrayType>(&type)) {
            // Only plain digits get past this test, so from_chars below can fail only by overflow,
            // which is why its refusal speaks of size.
            bool digits = !token.empty() && std::ranges::all_of(token, [](char c) { return c >= '0' && c <= '9'; });
            if (!digits || (token.size() > 1 && token.front() == '0'))
                return fail("Choose a valid array index in the callable data pointer.");
            uint64_t index = 0;
            auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
            if (error != std::errc() || end != token.data() + token.size())
                return fail("The callable array index is too large.");
            // The bound is the declared maximum, not the length of a real list, so an accepted
            // index may still lie past the end of a shorter list at run time.
            if (index >= array->max_items.value)
                return fail("The callable array index exceeds its declared bound.");
            // `array` points into `type`, so the item type is copied out first; assigning it
            // directly would destroy the object being read from.
            records::DataType item = *array->items;
            type = std::move(item);
        } else if (const auto* object = std::get_if<records::ObjectType>(&type)) {
            auto field = object->fields.find(token);
            if (field == object->fields.end())
                return fail("The selected callable output field is not declared by its pinned interface.");
            // `field` lives inside `type` too, so its type is copied out before `type` is
            // overwritten.
            records::DataType field_type = field->second.data_type;
            type = std::move(field_type);
        } else {
            return fail("A callable data pointer cannot select a field inside a scalar value.");
        }
    }
    return type;
}

// Checks one mapped input. A literal is held to the port's type directly; a step output must come
// from an enabled earlier step, and its declared type, narrowed by the pointer, must fit the port.
Result<> check_binding(const ResolvedCalls& calls, const Plan& plan, size_t call_index,
                       const records::InputBinding& binding, const records::InputPort& port,
                       const PlanServices& services) {
    if (const auto* literal = std::get_if<records::LiteralSource>(&binding.source))
        return check_typed_value(port.data_type, literal->value);
    const auto& output = std::get<records::StepOutputSource>(binding.source);
    // The search stops just before the call, so the call itself and later steps cannot match. For
    // a call at index 3 only steps 0 to 2 are candidates.
    auto earlier_end = plan.steps.begin() + static_cast<std::ptrdiff_t>(call_index);
    auto source_step = std::find_if(plan.steps.begin(), earlier_end,
                                    [&](const Step& step) { return step.enabled && step.id == output.step_id; });
    if (source_step == earlier_end)
        return fail("Call inputs must come from an enabled earlier node, never the call itself or a future result.");
    const Step& source = *source_step;
    // This test is for ordinary steps, which must have at most one action and a recorded return of
    // the requested kind. A call is judged by its pinned interface instead.
    if (source.display_type != records::step_types::call_task &&
        (source.worker_step_ids.size() > 1 || !steps::step_type_produces_kind(effective_type(source), output.output_key)))
        return fail(source.title + "." + output.output_key +
                    " has no supported recorded return value for this call input. Choose an earlier item list or a "
                    "recorded calculation or comparison.");
    std::vector<std::string> tokens = TRY(steps::parse_call_input_pointer(output.pointer));
    std::optional<records::DataType> declared =
        TRY(callable_source_output_type(calls, source, output.output_key, services));
    // Only ordinary steps come back without a declared type. What remains to check for them is
    // that a whole `items` output goes to a list port; a pointer that selects something inside the
    // list lifts that rule.
    if (!declared) {
        if (output.output_key == "items" && tokens.empty() && !std::holds_alternative<records::ArrayType>(port.data_type))
            return fail(port.label + " expects a different type; select a field or use a list input.");
        return {};
    }
    // The comparison uses the type behind the pointer, so a list of objects can feed a text port
    // through `/0/name` when that field's bounds fit.
    records::DataType selected = TRY(walk_pointer(*declared, tokens));
    if (!data_type_accepts(selected, port.data_type))
        return fail(port.label + " cannot accept the declared type or bounds of " + source.title + "." +
                    output.output_key + ".");
    return {};
}

// Checks one call by its index in the plan, since the position decides which steps count as
// earlier. The bindings are checked first, and then the ports they leave unmapped.
Result<> check_call_inputs(const ResolvedCalls& calls, const Plan& plan, size_t call_index,
                           const PlanServices& services) {
    const Step& call = plan.steps[call_index];
    const ResolvedCall& resolved = *TRY(resolved_call_for_step(calls, call));
    if (resolved.configuration.target.task_id == plan.worker_id)
        return fail("A task cannot call a version of itself.");
    std::set<std::string> mapped;
    for (const records::InputBinding& binding : resolved.configuration.input_bindings) {
        auto port = std::ranges::find(resolved.interface.inputs, binding.input, &records::InputPort::name);
        if (port == resolved.interface.inputs.end())
            return fail("The call maps an input not declared by its pinned version.");
        mapped.insert(port->name);
        TRY(check_binding(calls, plan, call_index, binding, *port, services));
    }
    // An unmapped port is accepted when it is optional or has a default.
    for (const records::InputPort& port : resolved.interface.inputs)
        if (port.required && !port.default_value && !mapped.contains(port.name))
            return fail("Map the required " + port.label + " input before running " + call.title + ".");
    return {};
}

// Whether the target takes a list through the connection's input.
Result<bool> accepts_item_list(const Step& target, std::string_view input_key, const PlanServices& services) {
    // A merge step takes its two lists under their own keys, so a connection to its `items` input
    // does not count.
    if (target.display_type == records::step_types::merge_items)
        return input_key == "first_items" || input_key == "second_items";
    if (input_key != "items")
        return false;
    if (target.display_type == records::step_types::custom_action) {
        // The returned names are not used. The call is made for its failure, which ends the check
        // before the configuration is read.
        TRY(services.custom_node_outputs(target));
        return json::text_member_or(target.configuration, "functionType") == records::step_types::save_result;
    }
    // Other types take a list when the table names `items` among their required outputs. A type
    // missing from the table answers false here and does not fail.
    std::vector<steps::PlanStepType> types = steps::list_plan_step_types();
    const steps::PlanStepType* type = steps::find_plan_step_type(types, target.display_type);
    return type && std::ranges::find(type->required_outputs, "items") != type->required_outputs.end();
}

// Holds connections that touch a call to stricter rules than ordinary ones: none may lead into an
// enabled call, and one leaving a call must carry a declared list to a later step that takes
// items.
Result<> check_call_connections(const ResolvedCalls& calls, const Plan& plan, const PlanServices& services) {
    // Each connection looks up both of its ends: by a table made once rather than a search
    // of every step, which would make the check of a long plan cost its length squared.
    // The first step of an id is the one found, as a search finds it.
    std::unordered_map<std::string_view, size_t> positions;
    // The keys are views of the ids inside plan.steps, which stays unchanged for as long as the
    // table is used.
    positions.reserve(plan.steps.size());
    for (size_t index = 0; index < plan.steps.size(); ++index)
        positions.try_emplace(plan.steps[index].id, index);
    auto position_of = [&](std::string_view id) -> std::optional<size_t> {
        auto found = positions.find(id);
        if (found == positions.end())
            return std::nullopt;
        return found->second;
    };
    for (const records::ResponsibilityNodeConnection& connection : plan.connections) {
        std::optional<size_t> from = position_of(connection.from_step_id);
        std::optional<size_t> to = position_of(connection.to_step_id);
        if (!from || !to)
            continue;
        const Step& source = plan.steps[*from];
        const Step& target = plan.steps[*to];
        // The target is tested before the source, so an edge into an enabled call is refused
        // whatever kind of step it comes from.
        if (is_enabled_call(target))
            return fail("Connect reusable task inputs through their typed input mappings, not ordinary node edges.");
        // Only connections from a call step to an enabled target go on from here; edges between
        // ordinary steps are not judged.
        if (source.display_type != records::step_types::call_task || !target.enabled)
            continue;
        // A disabled call that still feeds an enabled step fails here, because only enabled calls
        // have a resolved contract.
        TRY(resolved_call_for_step(calls, source));
        std::optional<records::DataType> declared =
            TRY(callable_source_output_type(calls, source, connection.output_key, services));
        // The order matters: `declared` is read only once it is known to hold a type, and
        // accepts_item_list, which can fail, is asked only for an array sent as `items`.
        bool list = declared && std::holds_alternative<records::ArrayType>(*declared) && connection.data_type == "items" &&
                    TRY(accepts_item_list(target, connection.input_key, services));
        if (!list)
            return fail(
                "Connect a declared list return value to a supported item input. Browser context and scalar values do "
                "not transfer through item connections.");
        // Plan order decides what is earlier: from a call at position 2, a target at 3 passes,
        // while a target at 2 or 1 is refused.
        if (*to <= *from || !connection.required || connection.connection_kind != "artifact")
            return fail("A callable list connection must be an explicit required artifact from an enabled earlier call.");
        // The count includes the present connection, so 1 means that it is the sole source.
        // Connections from ordinary steps to the same input count as well.
        size_t sources = static_cast<size_t>(std::ranges::count_if(plan.connections, [&](const auto& other) {
            return other.to_step_id == connection.to_step_id && other.input_key == connection.input_key;
        }));
        if (sources != 1)
            return fail("Choose one source for each item input; use a merge node to combine lists.");
    }
    return {};
}

}  // namespace

bool is_enabled_call(const records::ResponsibilityPlanStep& step) {
    return step.enabled && step.display_type == records::step_types::call_task;
}

// Bindings are compared in their listed order, so the same two mappings written the other way
// round make a different configuration.
bool call_configurations_equal(const records::CallConfiguration& left, const records::CallConfiguration& right) {
    return left.wait_for_result == right.wait_for_result && same_pin(left.target, right.target) &&
           left.failure_behavior == right.failure_behavior &&
           std::ranges::equal(left.input_bindings, right.input_bindings, [](const auto& a, const auto& b) {
               return a.input == b.input && sources_equal(a.source, b.source);
           });
}

// Tells whether any value allowed by `source` is also allowed by `target`. The relation has a
// direction: an integer fits a number but not the reverse, and text of at most 100 characters fits
// a limit of 200 but not one of 50.
bool data_type_accepts(const records::DataType& source, const records::DataType& target) {
    return std::visit(
        [&](const auto& from) -> bool {
            using From = std::decay_t<decltype(from)>;
            if constexpr (std::is_same_v<From, records::IntegerType>) {
                return std::holds_alternative<records::IntegerType>(target) ||
                       std::holds_alternative<records::NumberType>(target);
            } else if constexpr (std::is_same_v<From, records::TextType>) {
                const auto* to = std::get_if<records::TextType>(&target);
                return to && from.max_chars <= to->max_chars;
            } else if constexpr (std::is_same_v<From, records::ArrayType>) {
                const auto* to = std::get_if<records::ArrayType>(&target);
                // Both the length and the items must fit: at most 5 integers fit a list of at most
                // 10 numbers, but at most 20 integers do not.
                return to && from.max_items <= to->max_items && data_type_accepts(*from.items, *to->items);
            } else if constexpr (std::is_same_v<From, records::ObjectType>) {
                const auto* to = std::get_if<records::ObjectType>(&target);
                if (!to)
                    return false;
                // A source field unknown to the target is refused even if it is optional, because
                // a value could carry it.
                for (const auto& [name, field] : from.fields) {
                    auto target_field = to->fields.find(name);
                    if (target_field == to->fields.end() || !data_type_accepts(field.data_type, target_field->second.data_type))
                        return false;
                }
                // A field the target requires must be required by the source too, since an
                // optional one could be absent from the value.
                for (const auto& [name, field] : to->fields) {
                    auto source_field = from.fields.find(name);
                    if (field.required && (source_field == from.fields.end() || !source_field->second.required))
                        return false;
                }
                return true;
            } else {
                // No bounds are compared for the remaining types; source and target only have to
                // be the same alternative.
                return std::holds_alternative<From>(target);
            }
        },
        source);
}

// Gives the resolved contract of a call step as a pointer into `calls`, valid only while that map
// keeps the entry. A step that is disabled or not a call is refused, as is one without an entry.
Result<const ResolvedCall*> resolved_call_for_step(const ResolvedCalls& calls, const Step& step) {
    if (!is_enabled_call(step))
        return fail("Only an enabled reusable call has a resolved callable contract.");
    auto found = calls.find(step.id);
    if (found == calls.end())
        return fail("Resolve the selected reusable version before validating this call.");
    // The step's configuration is parsed again on each lookup and compared with the one resolved,
    // so a plan edited after resolution cannot be checked against the old interface.
    records::CallConfiguration current = TRY(steps::check_callable_configuration(step.configuration));
    if (!call_configurations_equal(current, found->second.configuration))
        return fail("The reusable call changed after version resolution. Review its current settings again.");
    return &found->second;
}

// Has three outcomes: the declared type for an output of a call, an empty optional for an output
// that an ordinary step declares by name only, and a failure for an output the step does not
// declare.
Result<std::optional<records::DataType>> callable_source_output_type(const ResolvedCalls& calls, const Step& step,
                                                                     std::string_view output_key,
                                                                     const PlanServices& services) {
    if (step.display_type == records::step_types::call_task) {
        const ResolvedCall& resolved = *TRY(resolved_call_for_step(calls, step));
        auto port = std::ranges::find(resolved.interface.outputs, output_key, &records::OutputPort::name);
        if (port == resolved.interface.outputs.end())
            return fail(step.title + " does not declare a return value named " + std::string(output_key) + ".");
        return std::optional<records::DataType>(port->data_type);
    }
    std::vector<std::string> outputs = TRY(declared_outputs(step, services));
    if (std::ranges::find(outputs, output_key) == outputs.end())
        return fail(step.title + " does not declare the " + std::string(output_key) + " output.");
    return std::optional<records::DataType>();
}

// A call's names come from its pinned interface in declared order, so a call step has to be
// resolved before it can be asked.
Result<std::vector<std::string>> step_output_names(const ResolvedCalls& calls, const Step& step,
                                                   const PlanServices& services) {
    if (step.display_type != records::step_types::call_task)
        return declared_outputs(step, services);
    const ResolvedCall& resolved = *TRY(resolved_call_for_step(calls, step));
    std::vector<std::string> names;
    for (const records::OutputPort& port : resolved.interface.outputs)
        names.push_back(port.name);
    return names;
}

Result<bool> step_output_is_list(const ResolvedCalls& calls, const Step& step, std::string_view output_key,
                                 const PlanServices& services) {
    std::optional<records::DataType> declared =
        TRY(callable_source_output_type(calls, step, output_key, services));
    // A declared type settles the question for calls. Ordinary steps have only names, so there
    // `items` is what marks a list.
    if (declared)
        return std::holds_alternative<records::ArrayType>(*declared);
    return output_key == "items";
}

// Works on calls that are already resolved and loads nothing, so it can be repeated for a plan as
// long as the map still matches it.
Result<> validate_callable_plan(const ResolvedCalls& calls, const Plan& plan, const PlanServices& services) {
    // Step ids key both the resolved calls and the connection table, so two steps with one id
    // would share an entry.
    std::unordered_set<std::string> ids;
    for (const Step& step : plan.steps)
        if (!ids.insert(step.id).second)
            return fail("Every plan node needs a unique identity.");
    // Equal counts, together with the lookup of each enabled call below, prove that the map holds
    // exactly this plan's calls. A map of 4 entries for a plan with 3 enabled calls is left over
    // from another state and is refused.
    size_t enabled_calls = static_cast<size_t>(std::ranges::count_if(plan.steps, is_enabled_call));
    if (enabled_calls != calls.size())
        return fail("Resolve this plan's current reusable calls again.");
    for (size_t index = 0; index < plan.steps.size(); ++index)
        if (is_enabled_call(plan.steps[index]))
            TRY(check_call_inputs(calls, plan, index, services));
    return check_call_connections(calls, plan, services);
}

namespace {

// The interface behind a pin and the bytes its definition adds to the plan's total.
struct PinnedDefinition {
    records::Interface interface;
    size_t size = 0;
};

// The resolution shared by installed and bundled callees: `load` is asked once per
// distinct pin.
template <class Load>
Result<ResolvedCalls> resolve_calls(const Plan& plan, const PlanServices& services, Load&& load) {
    // Uniqueness is checked here as well as in the validation, because emplace below keeps the
    // first entry for an id and would silently drop a second call.
    std::unordered_set<std::string> ids;
    ResolvedCalls calls;
    std::map<records::CallableVersionPin, records::Interface, PinOrder> pin_cache;
    size_t total = 0;
    for (const Step& step : plan.steps) {
        if (!ids.insert(step.id).second)
            return fail("Every plan node needs a unique identity.");
        if (!is_enabled_call(step))
            continue;
        // The test runs before the call is added, so 25 calls pass and the 26th is refused.
        // Disabled calls have been skipped and do not count.
        if (calls.size() == k_most_enabled_calls)
            return fail("A task may contain at most 25 enabled reusable calls.");
        // The error is unwrapped by hand rather than with TRY, so that the step's title can be put
        // in front of it.
        auto configuration = steps::check_callable_configuration(step.configuration);
        if (!configuration)
            return fail(step.title + ": " + configuration.error());
        const records::CallableVersionPin& target = configuration->target;
        // A call to the plan's own task is refused before the loader is asked for it.
        if (target.task_id == plan.worker_id)
            return fail("A task cannot call a version of itself.");
        auto cached = pin_cache.find(target);
        if (cached == pin_cache.end()) {
            PinnedDefinition definition = TRY(load(target));
            // Repeated pins of one version add nothing: each distinct definition counts once.
            total += definition.size;
            // Two calls pinning the same 5 MiB definition total 5 MiB and pass; two different ones
            // of that size total 10 MiB and are refused.
            if (total > k_largest_reusable_definitions)
                return fail("This task's reusable definitions exceed the 8 MiB snapshot limit.");
            cached = pin_cache.emplace(target, std::move(definition.interface)).first;
        }
        // `target` refers into `configuration`, so the move has to wait until the pin is no longer
        // needed. The interface is copied, which leaves the cached one intact for later calls with
        // the same pin.
        calls.emplace(step.id, ResolvedCall{std::move(*configuration), cached->second});
    }
    // Validation waits until the whole plan is resolved, because a call's inputs can read the
    // outputs of an earlier call, and the count check needs the complete map.
    TRY(validate_callable_plan(calls, plan, services));
    return calls;
}

// A stored version as a callee: its snapshot must keep to what a call may run.
Result<PinnedDefinition> stored_definition(Result<records::Snapshot> loaded) {
    // Takes the loader's Result as it is, so both database checks can pass their outcome straight
    // in, and a failed load ends here with its own error.
    records::Snapshot snapshot = TRY(std::move(loaded));
    TRY(check_callable_execution_scope(snapshot));
    // The size is that of the whole written snapshot, so it has to be measured before the
    // interface is moved out on the next line.
    size_t size = records::write_text(snapshot).size();
    return PinnedDefinition{std::move(snapshot.interface), size};
}

}  // namespace

// Loads each distinct pin with load_task_callable_version on the caller's connection; a failed
// load or a callee outside the permitted scope ends the resolution.
Result<ResolvedCalls> check_reusable_calls(store::Database& connection, const Plan& plan,
                                           const PlanServices& services) {
    return resolve_calls(plan, services, [&](const records::CallableVersionPin& pin) {
        return stored_definition(load_task_callable_version(connection, pin, services));
    });
}

// Follows the same path and limits as check_reusable_calls, but reads the pins through
// load_kept_callable_version.
Result<ResolvedCalls> check_kept_reusable_calls(store::Database& connection, const Plan& plan,
                                                const PlanServices& services) {
    return resolve_calls(plan, services, [&](const records::CallableVersionPin& pin) {
        return stored_definition(load_kept_callable_version(connection, pin, services));
    });
}

Result<ResolvedCalls> check_bundle_reusable_calls(const Plan& plan, const BundledChildren& children,
                                                  const PlanServices& services) {
    // The child is chosen by task id alone; whether the bundle holds the pinned version
    // and digest is the caller's check.
    return resolve_calls(plan, services,
                         [&](const records::CallableVersionPin& pin) -> Result<PinnedDefinition> {
                             auto child = children.find(pin.task_id);
                             if (child == children.end())
                                 return fail("Missing child version.");
                             // A child may be present without a reusable interface. That is
                             // refused here, before the optional is dereferenced below.
                             if (!child->second.reusable_interface)
                                 return fail("Missing child interface.");
                             // The interface is copied because the bundle is only read. The size
                             // counted toward the 8 MiB limit is that of the child's serialized
                             // form, as there is no stored snapshot to measure.
                             return PinnedDefinition{*child->second.reusable_interface,
                                                     records::serialize_portable_marketplace_task(child->second).size()};
                         });
}

}  // namespace tovik::task_calls
