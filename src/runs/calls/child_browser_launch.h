#pragma once
// Launching a called child's browser: a ticket that snapshots the child and raises its
// launch generation, the launch that re-checks everything against the ticket under its
// own immediate transaction and records a waiting start-up when a queued step waits for
// the page, and the failure of a launch whose preparation went wrong.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runs/calls/called_task_browser.h"
#include "runs/calls/child_launch_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/invocations/invocation.h"

namespace tovik::runs {

inline constexpr const char* k_child_launch_superseded = "This child browser launch has been superseded.";

// A snapshot of the child taken before a launch; any later change of the generation, the
// invocation, the run's status, its binding's control state or its pending work makes it
// stale.
struct ChildLaunchTicket {
    std::string child_run_id;
    std::string child_profile_id;
    std::string invocation_id;
    std::string run_status;
    std::string control_state;
    std::optional<std::string> work_digest;  // absent when the child had no pending work
    std::int64_t generation = 0;
};

struct ChildBrowserLaunch {
    called_browser::Profile requirement;  // the called task's own profile, as resolved during the checks
    std::optional<TaskCallBrowserStartup> startup;  // present when a start-up was recorded
    bool navigate_pane = false;  // the open pane shows a page outside the child's websites: send it to the target
};

// The child's run status and its binding's control state; a missing row fails.
struct ChildRunControl {
    std::string status;
    std::string control_state;
};
Result<ChildRunControl> read_child_run_control(store::Database& connection, std::string_view child_run_id,
                                               std::string_view profile_id);

// Takes the ticket in its own immediate transaction and raises the generation. Nothing
// (and nothing written) when the child no longer has a current parent binding or its
// invocation changed. Requires: no transaction open on `connection`.
Result<std::optional<ChildLaunchTicket>> issue_child_launch_ticket(store::Database& connection,
                                                                   const task_calls::TaskCallInvocation& invocation);

// Whether the ticket still describes the child. Inside the caller's transaction.
Result<bool> is_child_launch_ticket_current(store::Database& connection, const ChildLaunchTicket& ticket);

// The launch (refusals: k_child_launch_superseded, "The child run no longer has a current
// parent invocation and browser binding.", "The child browser launch no longer matches its
// invocation.", "The child's assigned browser changed before launch.", and the texts of
// the profile, frozen-step and website checks). `pane_address` is the address the child's
// open website pane shows, absent when it is not open. A refusal writes nothing.
// Requires: no transaction open on `connection`.
Result<ChildBrowserLaunch> launch_child_browser(store::Database& connection,
                                                const task_calls::TaskCallInvocation& invocation,
                                                const std::optional<std::string>& pane_address,
                                                const ChildLaunchTicket& ticket);

// After a failed launch: fails the child's pending step and run with `message` while the
// ticket is still current and the child runs; answers whether it did. Requires: no
// transaction open on `connection`.
Result<bool> fail_child_launch_preparation(store::Database& connection, const ChildLaunchTicket& ticket,
                                           std::string_view message);

}  // namespace tovik::runs
