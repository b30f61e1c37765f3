#pragma once
// One task call as its stored invocation row: who called whom, with which pinned version,
// and where the call stands.

#include <cstdint>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::task_calls {

struct TaskCallInvocation {
    std::string id;
    std::string parent_run_id;
    std::string parent_step_run_id;  // the calling `call_task` step run
    std::int64_t parent_attempt = 0;
    std::string parent_profile_id;  // runtime identifier bound to the parent run
    std::string child_run_id;
    std::string child_profile_id;  // runtime identifier bound to the child run
    std::string root_run_id;       // the run whose budget the call charges
    std::int64_t depth = 0;
    std::string task_id;  // task_id, version_id and version_digest together pin the called version
    std::string version_id;
    std::string version_digest;
    std::string status;  // a task-call status value, compared as text by the callers
    std::string failure_behavior;
};

// Whether a task-call status is settled: "completed", "continued_failed", "failed" or
// "cancelled". A settled call takes no further control or settlement; the other statuses,
// "active", "paused" and "needs_review", are open.
bool is_settled_invocation_status(std::string_view status);

// The invocation with that id, or "This callable invocation is unavailable" when there is
// none; a store failure, a NULL or a wrongly typed column gives the store's text. Reads on
// the caller's connection, inside the caller's transaction if any.
Result<TaskCallInvocation> load_task_call_invocation(store::Database& connection, std::string_view invocation_id);

}  // namespace tovik::task_calls
