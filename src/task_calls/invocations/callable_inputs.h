#pragma once
// The inputs a call hands its child: each declared input's value (a literal, a recorded
// output of the parent, or the input's default), checked against its type and written
// into the child's actions at the input's targets. Pure; any thread.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/task_calls/callable_snapshot.h"
#include "records/task_calls/task_interfaces.h"
#include "support/result.h"
#include "task_calls/invocations/source_receipts.h"

namespace tovik::task_calls {

struct ResolvedCallInputs {
    std::vector<records::ActionSnapshot> actions;  // every action, the bound values written in
    std::vector<records::InjectedInput> injected_inputs;
    std::map<std::string, nlohmann::json> inputs;           // value by input name
    nlohmann::json provenance = nlohmann::json::object();  // where each value came from, by input name
};

// Binds every input port of `callee` in its order. A step-output source takes the parent
// run's receipt (`parent_run_id`) narrowed by its pointer, and a source the run has not
// recorded is refused ("The mapped source for <name> has no recorded value."); an input
// without a binding takes the port's default, and a required one without either is
// refused ("<name> is required."). Every value passes the typed-value check. A target
// inside an action's settings must name an existing action ("Missing input target
// action") and an existing setting ("Missing input target field"). The bound values
// together stay within 2 MiB, each action's settings within 256 KiB and the child's
// reviewed permissions, and the actions and injected inputs together within 4 MiB.
Result<ResolvedCallInputs> resolve_callable_inputs(const records::Snapshot& callee,
                                                   std::span<const records::InputBinding> bindings,
                                                   std::span<const SourceReceipt> receipts,
                                                   std::string_view parent_run_id);

}  // namespace tovik::task_calls
