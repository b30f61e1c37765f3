#pragma once
// Whether a call's input bindings fit the input ports of the version it calls: at most 32,
// only declared inputs, each once, typed literals, well-formed step-output sources, and
// every required input without a default mapped. Pure; any thread.

#include <span>

#include "records/task_calls/task_interfaces.h"
#include "support/result.h"

namespace tovik::task_calls {

Result<> check_call_bindings(std::span<const records::InputPort> ports,
                             std::span<const records::InputBinding> bindings);

}  // namespace tovik::task_calls
