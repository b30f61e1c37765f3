/*
 * Goes over the bindings once, checking each against its port and collecting the mapped names, and
 * then over the ports to find required inputs that the collected names leave out.
 */
#include "task_calls/plan_calls/call_bindings.h"

#include <algorithm>
#include <set>
#include <string>
#include <variant>

#include "task_calls/callables/callable_limits.h"

namespace tovik::task_calls {

Result<> check_call_bindings(std::span<const records::InputPort> ports,
                             std::span<const records::InputBinding> bindings) {
    if (bindings.size() > 32)
        return fail("A call may supply at most 32 named inputs.");
    std::set<std::string> mapped;
    for (const records::InputBinding& binding : bindings) {
        auto port = std::ranges::find(ports, binding.input, &records::InputPort::name);
        if (port == ports.end())
            return fail("The call maps an undeclared input.");
        // The insert reports false for a name already collected, which is how a second mapping of
        // one input is caught.
        if (!mapped.insert(binding.input).second)
            return fail("A call may map each named input only once.");
        if (const auto* literal = std::get_if<records::LiteralSource>(&binding.source)) {
            TRY(check_typed_value(port->data_type, literal->value));
        } else {
            // Only the form of the source is checked here. Whether the step exists, comes earlier
            // or yields a fitting type depends on the plan, which this function is not given.
            const auto& output = std::get<records::StepOutputSource>(binding.source);
            TRY(check_stable_identifier(output.step_id, "Source node"));
            TRY(check_interface_name(output.output_key));
            if (output.pointer)
                TRY(check_data_pointer(*output.pointer));
        }
    }
    // A required port with a default may stay unmapped; one without a default may not.
    for (const records::InputPort& port : ports)
        if (port.required && !port.default_value && !mapped.contains(port.name))
            return fail("Map every required callable input before running.");
    return {};
}

}  // namespace tovik::task_calls
