#pragma once
// Moving a called child's waiting browser start-up on, each step re-verified against the
// store: the open pane sent to the start-up's target, the shown page accepted (the start-up
// ready, the child's binding running), or the start-up failed (the child's pending step and
// run failed); and the start-up watchdog that fails a start-up still waiting after a minute.

#include <chrono>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "runs/calls/child_launch_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Whether the start-up is still the child's current waiting start-up for unchanged work,
// with the child running under a current parent and its target inside the child's
// websites (their refusal texts). Inside the caller's transaction.
Result<bool> verify_child_browser_startup(store::Database& connection, const TaskCallBrowserStartup& startup);

// Sends the child's open website pane to the start-up's target while it is current ("The
// child's website pane is no longer open." when the pane is gone). Answers whether it did.
// Requires: not the main thread; `app.valid()`.
Result<bool> open_child_run_in_browser_pane(const platform::shell::AppHandle& app,
                                            const TaskCallBrowserStartup& startup);

// Accepts `page_address` for a current start-up: the start-up becomes ready and the child's
// binding running at that address; a page outside the child's websites is refused with the
// check's text and the start-up keeps waiting. Answers whether it became ready; the caller
// then advances the child. Requires: no transaction open on `connection`.
Result<bool> complete_child_browser_startup(store::Database& connection, const TaskCallBrowserStartup& startup,
                                            std::string_view page_address);

// Fails a current start-up with `message`: the start-up failed, the child's pending step
// and the child run failed, its binding needing attention. Answers whether it did.
// Requires: no transaction open on `connection`.
Result<bool> fail_child_browser_startup(store::Database& connection, const TaskCallBrowserStartup& startup,
                                        std::string_view message);

// Arms the start-up watchdog: after the time limit it fails the start-up if it is still
// current, then publishes the child's state and settles the call. Never cancelled; its
// errors are dropped. Any thread. Requires: `app.valid()`.
void spawn_child_call_task(const platform::shell::AppHandle& app, const TaskCallBrowserStartup& startup);

// The watchdog's wait for start-ups armed from now on (60 seconds unless changed). Tests
// shorten it. Any thread.
void set_child_browser_startup_time_limit(std::chrono::milliseconds limit);

}  // namespace tovik::runs
