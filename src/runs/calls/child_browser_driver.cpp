/*
 * Takes a called child from a launch ticket to a page it can work on. The ticket is committed
 * first, then the launch is recorded, and after that the focused browser is opened and its pane
 * checked or navigated. A failure before a start-up exists goes back to the outer function, which
 * fails the child through the ticket; a later one is handled through the start-up record. Closing
 * errors pass through both levels without marking the child failed.
 */
#include "runs/calls/child_browser_driver.h"

#include <optional>
#include <string>

#include "browser/focused/focused_browser.h"
#include "browser/pane/pane_operations.h"
#include "browser/focused/picker_state.h"
#include "browser/pane/run_browser.h"
#include "ipc/window_labels.h"
#include "platform/shell/shell.h"
#include "runs/calls/child_browser_launch.h"
#include "runs/calls/child_browser_startup.h"
#include "runs/control/focused_run_state.h"
#include "runs/advance/live_run_advance.h"
#include "runs/calls/task_call_settlement.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"

namespace tovik::runs {

namespace {

// Turned into a deadline at each read, so two reads in one launch get fifteen seconds each.
constexpr std::chrono::seconds k_pane_read_budget{15};

// The address the profile's website pane shows, or nothing when it is not open.
Result<std::optional<std::string>> read_site_pane_address(const platform::shell::AppHandle& app,
                                                          std::string_view profile_id) {
    std::string label = ipc::focused_site_label(profile_id);
    // The answer is "-" for a closed pane, else "+" and the address.
    std::string answer = TRY(browser::run_pane_text_operation(
        app, std::chrono::steady_clock::now() + k_pane_read_budget,
        [app, label](browser::PaneCompletion<std::string> done) {
            platform::shell::Shell& shell = app.shell();
            if (!shell.find_window(label)) {
                done(std::string("-"));
                return;
            }
            auto address = shell.current_url(label);
            // An open pane with an unreadable address is an error, not a closed pane; otherwise
            // the launch would choose its target as if no pane existed.
            if (!address) {
                done(fail("The website pane's address cannot be read."));
                return;
            }
            done("+" + *address);
        }));
    // The one-character prefix keeps the cases apart: "+about:blank" gives "about:blank", and a
    // lone "+" is an open pane with an empty address, not a closed one.
    if (answer == "-")
        return std::optional<std::string>{};
    return std::optional<std::string>(answer.substr(1));
}

Result<std::string> read_child_status(store::Database& connection, std::string_view child_run_id) {
    auto status = TRY(store::query_row(
        connection, "SELECT status FROM worker_runs WHERE id=?1", [](const store::Row& row) { return row.text(0); },
        child_run_id));
    if (!status)
        return fail("The store answered no value.");
    return std::move(*status);
}

// The child's focused browser, then, when its pane was open at the launch, the pane sent
// to the target, or its page accepted and the child advanced.
Result<> prepare_task_call_child_pane(const platform::shell::AppHandle& app,
                                      const task_calls::TaskCallInvocation& invocation,
                                      const ChildBrowserLaunch& launch, bool pane_was_open) {
    // Only the id and start page are filled in; the other fields keep their defaults.
    records::BrowserProfile profile;
    profile.id = launch.requirement.id;
    profile.start_url = launch.requirement.start_url;
    TRY(browser::open_focused_browser(app, profile, invocation.task_id, browser::PaneShowing::by_run));
    // Uses the pane's state from before the launch, since the call above may itself have changed
    // it. The child is not advanced on this path, and a recorded start-up stays as it is.
    if (!pane_was_open)
        return {};
    // Without a start-up no queued step is waiting for the page, so the child can move on at once.
    if (!launch.startup)
        return advance_live_run(app, invocation.child_profile_id, invocation.child_run_id);
    if (launch.navigate_pane) {
        TRY(open_child_run_in_browser_pane(app, *launch.startup));
        return {};
    }
    // Read again instead of reusing the address from before the launch, because the pane may have
    // moved or closed since.
    auto address = TRY(read_site_pane_address(app, invocation.child_profile_id));
    if (!address)
        return fail("The child's website pane is no longer open.");
    bool ready = false;
    {
        // The connection lives only in this block and is closed before the child is advanced. An
        // answer of false leaves the child where it is, without an error.
        store::Database connection = TRY(store::open_database());
        ready = TRY(complete_child_browser_startup(connection, *launch.startup, *address));
    }
    if (ready)
        return advance_live_run(app, invocation.child_profile_id, invocation.child_run_id);
    return {};
}

// The launch itself; a failure before a start-up was recorded is answered, one after it
// fails the start-up and settles the call, unless the program is closing under it (the
// next start recovers the child).
Result<> launch_task_call_child_browser(const platform::shell::AppHandle& app,
                                        const task_calls::TaskCallInvocation& invocation,
                                        const ChildLaunchTicket& ticket) {
    ChildBrowserLaunch launch;
    bool pane_was_open = false;
    {
        store::Database connection = TRY(store::open_database());
        // A child that has already completed needs no page, only its call settled.
        if (TRY(read_child_status(connection, invocation.child_run_id)) == "completed")
            return settle_task_call_child_run(app, invocation.child_run_id);
        {
            // The picker lock is held for this check alone and released before the pane read
            // below, which can wait for seconds.
            auto picker = TRY(browser::lock_element_picker_state());
            TRY(picker.state().ensure_no_active_page_picker(invocation.child_profile_id));
        }
        auto pane_address = TRY(read_site_pane_address(app, invocation.child_profile_id));
        pane_was_open = pane_address.has_value();
        launch = TRY(launch_child_browser(connection, invocation, pane_address, ticket));
    }
    // Started before the pane is prepared, so the recorded start-up is already attended to while
    // that work runs.
    if (launch.startup)
        spawn_child_call_task(app, *launch.startup);
    auto prepared = prepare_task_call_child_pane(app, invocation, launch, pane_was_open);
    if (!prepared) {
        // Once a start-up is recorded, the launch has raised the generation and the ticket is
        // stale. The caller could no longer fail the child with it, so that case is finished here.
        if (!launch.startup || prepared.error().is(ErrorKind::closing))
            return prepared;
        store::Database connection = TRY(store::open_database());
        TRY(fail_child_browser_startup(connection, *launch.startup, prepared.error()));
        TRY(settle_task_call_child_run(app, invocation.child_run_id));
    }
    emit_focused_run_state(app, invocation.child_profile_id, invocation.child_run_id);
    return {};
}

}  // namespace

Result<> drive_task_call_child_browser(const platform::shell::AppHandle& app,
                                       const task_calls::TaskCallInvocation& invocation) {
    std::optional<ChildLaunchTicket> ticket;
    {
        store::Database connection = TRY(store::open_database());
        ticket = TRY(issue_child_launch_ticket(connection, invocation));
    }
    // No ticket means the child no longer matches this call, which counts as success with nothing
    // to do.
    if (!ticket)
        return {};
    auto launched = launch_task_call_child_browser(app, invocation, *ticket);
    if (launched || launched.error().is(ErrorKind::closing))
        return launched;
    store::Database connection = TRY(store::open_database());
    // Answers false when the ticket is stale or the child had no pending work. The call is then
    // neither settled nor announced, so an outdated launch cannot disturb a newer one.
    if (TRY(fail_child_launch_preparation(connection, *ticket, launched.error()))) {
        TRY(settle_task_call_child_run(app, invocation.child_run_id));
        emit_focused_run_state(app, invocation.child_profile_id, invocation.child_run_id);
    }
    return {};
}

}  // namespace tovik::runs
