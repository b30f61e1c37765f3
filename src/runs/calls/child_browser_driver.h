#pragma once
// Bringing a called child that works on websites to its page: a launch ticket, the launch,
// the start-up watchdog, the child's focused browser and its pane, and what a failure on
// that road makes of the child and its call.

#include "platform/shell/app_handle.h"
#include "support/result.h"
#include "task_calls/invocations/invocation.h"

namespace tovik::runs {

// Launches the child's browser under a new ticket and moves the child on as far as its
// pane allows. A child that is no longer launchable is left alone; a launch that fails
// fails the child (while its ticket is current) and settles the call, without answering
// the failure. Opens its own connections. Requires: not the main thread; `app.valid()`.
Result<> drive_task_call_child_browser(const platform::shell::AppHandle& app,
                                       const task_calls::TaskCallInvocation& invocation);

}  // namespace tovik::runs
