#pragma once
// The task calls one run took part in, as parent or as child, as the run views show them.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/invocations/invocation.h"

namespace tovik::task_calls {

// The invocation as the views write it: its row's values under camelCase keys, the pinned
// version under `target`.
nlohmann::json task_call_invocation_to_json(const TaskCallInvocation& invocation);

// At most the 25 oldest calls of the run (ties by id), each {childStatus, definition,
// definitionError, error, invocation, parentTaskId, title}. A called version that cannot be
// read leaves its call listed with `definition` null and the reason in `definitionError`;
// any other failure ends the list with its text. Reads on the caller's connection.
Result<nlohmann::json> list_task_call_invocations(store::Database& connection, std::string_view run_id);

}  // namespace tovik::task_calls
