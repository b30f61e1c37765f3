/*
 * Takes the user from one side of a task call to the run on the other side, on request of a
 * profile's browser-controls page. The command handler gathers the three required ids and passes
 * them on with the caller's webview label and page address. The caller is checked first, then the
 * linked run is resolved from the database, and only then is a window touched. A local run is
 * shown by returning to the workspace and emitting an event, a browser run by opening its focused
 * browser.
 */
#include "runs/calls/task_call_run_view.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "browser/focused/focused_browser.h"
#include "browser/pane/pane_operations.h"
#include "browser/profiles/profile_labels.h"
#include "browser/profiles/profiles.h"
#include "browser/focused/return_to_tovik.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "platform/shell/shell.h"
#include "runs/calls/child_call_start.h"
#include "runs/control/focused_run_state.h"
#include "store/sqlite/connection.h"

namespace tovik::runs {

namespace {

// Longest wait for the window work that brings the workspace back.
constexpr auto k_window_work_limit = std::chrono::seconds(10);

Result<platform::shell::AnswerBody> open_task_call_run_command(const ipc::CommandArgs& args,
                                                               const ipc::CommandContext& context) {
    TaskCallRunRequest request;
    request.profile_id = TRY(args.required<std::string>("profileId"));
    request.expected_run_id = TRY(args.required<std::string>("expectedRunId"));
    request.invocation_id = TRY(args.required<std::string>("invocationId"));
    TRY(open_task_call_run(context.app, context.webview_label, context.page_url, request));
    return nullptr;
}

}  // namespace

Result<> open_task_call_run(const platform::shell::AppHandle& app, std::string_view webview_label,
                            const std::optional<std::string>& page_url, const TaskCallRunRequest& request) {
    // This comes before any database read, so a page that is not this profile's own controls
    // learns nothing about the linked run.
    TRY(browser::require_session_controls_caller(webview_label, page_url, request.profile_id));
    LinkedCallRun linked;
    std::optional<records::BrowserProfile> profile;
    {
        // The connection lives only in this block and is closed before the window work, which can
        // take seconds.
        store::Database connection = TRY(store::open_database());
        linked = TRY(resolve_linked_call_run(connection, request.profile_id, request.expected_run_id,
                                             request.invocation_id));
        // A local run has no browser profile to look up, so `profile` stays empty for it and is
        // dereferenced only on the browser path below.
        if (!linked.local) {
            profile = browser::take_browser_profile_by_id(TRY(browser::list_browser_profiles(connection)),
                                                          linked.profile_id);
            if (!profile)
                return fail("The linked browser session is unavailable");
        }
    }
    if (linked.local) {
        browser::ReturnToTovik back{request.profile_id, false, std::nullopt, std::nullopt};
        // The closure holds its own copies because it runs on the main thread; references to this
        // function's variables could dangle if the wait ended first.
        TRY(browser::run_window_work(app, [app, back] { return browser::return_to_tovik(app, back); },
                                     k_window_work_limit));
        // Sent after the workspace is back; when the return fails, no event goes out.
        app.shell().emit_event("tovik-open-run", {{"workerId", linked.worker_id}, {"runId", linked.run_id}});
        return {};
    }
    TRY(browser::open_focused_browser(app, *profile, linked.worker_id));
    // Published once the browser is open, so its controls get the run's current state.
    emit_focused_run_state(app, linked.profile_id, linked.run_id);
    return {};
}

void register_task_call_run_commands(ipc::CommandTable& table) {
    // Asynchronous because opening waits for work on the main thread, which would block itself if
    // it ran the command.
    table.add("open_task_call_run", ipc::Execution::asynchronous, open_task_call_run_command);
}

}  // namespace tovik::runs
