#pragma once
// The open task call a run takes part in, as the calling parent or as the called child.
// Run control, the retry of a failed run and the resumption of waiting runs ask it before
// they act on the run alone.

#include <optional>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/invocations/invocation.h"

namespace tovik::task_calls {

// The newest invocation whose parent or child run is `run_id` and whose status is active,
// paused or needs_review; nothing when there is none. Store failures and the load's own
// sentences are passed on. Reads on the caller's connection, inside its transaction if any.
Result<std::optional<TaskCallInvocation>> find_open_task_call_for_run(store::Database& connection,
                                                                       std::string_view run_id);

}  // namespace tovik::task_calls
