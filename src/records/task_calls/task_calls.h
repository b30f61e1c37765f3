#pragma once
// The two records that define a task call: the settings of a "call_task" step, and what
// a child run was started with, fixed at the moment of the call and stored with the
// SHA-256 of its text (so that text is fixed byte for byte). Both refuse unknown keys.

#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/task_calls/callable_snapshot.h"
#include "records/task_calls/callable_types.h"
#include "records/marketplace/portable_task.h"
#include "records/engine/record_declaration.h"
#include "records/marketplace/run_authority_records.h"
#include "records/task_calls/task_interfaces.h"

namespace tovik::records {

struct CallConfiguration {
    CallableVersionPin target;
    std::vector<InputBinding> input_bindings;
    bool wait_for_result = false;
    std::string failure_behavior;  // "pause", "continue" or "stop"; any text reads
};

struct FrozenInvocation {
    Snapshot definition;
    std::map<std::string, nlohmann::json> inputs;  // by input name, ascending
    std::vector<ActionSnapshot> actions;
    std::vector<InjectedInput> injected_inputs;
    nlohmann::json provenance;  // null is a value
    // Left out of the text altogether when the child inherits no website authority.
    std::optional<InheritedBrowserAuthority> inherited_authority;
};

const RecordSpec& record_spec(std::type_identity<CallConfiguration>);
const RecordSpec& record_spec(std::type_identity<FrozenInvocation>);

}  // namespace tovik::records
