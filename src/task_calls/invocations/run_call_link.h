#pragma once
// The task call a run took part in, as the controls of a locally run task show it: which
// side the run is on, where the call stands and which tasks and run it links.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::task_calls {

// The call of run `run_id` as {role, status, childTaskId, parentTaskId, parentRunId}: role
// "parent" when the run called a task, "child" when it was called; status the invocation's.
// A parent that called several tasks links its open call, else its newest one. Null when the
// run took part in no call; a store failure gives the store's text. Reads on the caller's
// connection, inside its transaction if any.
Result<nlohmann::json> load_run_call_link(store::Database& connection, std::string_view run_id);

}  // namespace tovik::task_calls
