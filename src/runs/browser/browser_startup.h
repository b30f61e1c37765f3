#pragma once
// A browser run whose browser never became ready: failing it before its first step, at
// once when the window cannot open, or by the start-up watchdog a minute later.

#include <string_view>

#include "platform/shell/app_handle.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Fails the running browser run at the step that was to run first, while no step of it has
// started and it was not failed this way before: the step run and the run failed with
// `failure`, the worker needing attention (full runs only), the profile's browser state
// "needs_attention", and "worker_failed" (or "step_test_failed" for a test) recorded.
// Answers whether the run was failed; a browser-free run, or one that has moved on,
// writes nothing and answers false. One immediate transaction. Requires: no transaction
// open on `connection`.
Result<bool> fail_run_at_browser_startup(store::Database& connection, std::string_view profile_id,
                                         std::string_view run_id, std::string_view failure);

// After a minute, fails the run with "The browser did not become ready within 60 seconds.
// Check the page, then retry the task." unless its first step began, and publishes its
// state when it did. Never cancelled; its errors are dropped. Any thread.
// Requires: `app.valid()`.
void arm_browser_startup_watchdog(const platform::shell::AppHandle& app, std::string_view profile_id,
                                  std::string_view run_id);

}  // namespace tovik::runs
