#pragma once
// A parent's `call_task` step starting its child run, the one operation that moves a
// started child forward, and the linked run a browser window of either side opens.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/invocations/invocation.h"

namespace tovik::runs {

// Checks the call against the pinned version and the website authority of both tasks,
// opens the invocation, the child run and its runtime in one immediate transaction, then
// publishes the parent's state and dispatches the child. A child that works on websites
// runs in its task's own profile (made at its saved starting page when it has none), whose
// start page must lie inside the websites both tasks share. Any thread but the main
// thread's event handlers. Requires: `app.valid()`.
Result<> start_child_call_run(const platform::shell::AppHandle& app, std::string_view parent_profile_id,
                              std::string_view parent_run_id, std::string_view parent_step_run_id,
                              std::int64_t parent_attempt);

// A completed child is settled; a child in its own local session is published and
// advanced on the blocking pool; any other child has its browser launched and brought to
// its page on the blocking pool (a failed launch fails the child and settles its call).
// Requires: `app.valid()`.
Result<> dispatch_child_call_run(const platform::shell::AppHandle& app,
                                 const task_calls::TaskCallInvocation& invocation);

struct LinkedCallRun {
    std::string profile_id;  // browser profile or local runtime
    std::string run_id;
    std::string worker_id;
    bool local = false;  // the run owns a local execution session under `profile_id`
};

// The other side of the call from the run (and its profile) a window shows, while both
// sides are still bound. Reads on the caller's connection.
Result<LinkedCallRun> resolve_linked_call_run(store::Database& connection, std::string_view profile_id,
                                              std::string_view run_id, std::string_view invocation_id);

}  // namespace tovik::runs
