#pragma once
// Opening, from one side of a task call's browser controls, the run on the other side:
// a browser run in its own focused browser, a local run in the workspace's run view.

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::runs {

struct TaskCallRunRequest {
    std::string profile_id;
    std::string expected_run_id;  // the run the browser-controls page shows
    std::string invocation_id;
};

// Accepts only the profile's own browser-controls page (`webview_label` showing
// `page_url`); the run on the other side of the call must still be bound. Requires:
// `app.valid()`; not the main thread (window work is carried there and waited for).
Result<> open_task_call_run(const platform::shell::AppHandle& app, std::string_view webview_label,
                            const std::optional<std::string>& page_url, const TaskCallRunRequest& request);

// Adds `open_task_call_run` (asynchronous).
void register_task_call_run_commands(ipc::CommandTable& table);

}  // namespace tovik::runs
