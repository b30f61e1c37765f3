#pragma once
// Opening a worker's task browser: for the worker itself, for a run still in progress in
// it, or for a failed run that the browser still holds for attention.

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "records/results/result_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::runs {

struct HeldFailedRun {
    std::string run_id;
    std::string profile_id;
};

// The worker's failed run whose runtime row, in the worker's own assigned profile, still
// names it with the control state 'needs_attention' or 'failed'. Reads only.
Result<std::optional<HeldFailedRun>> find_failed_browser_run(store::Database& connection, std::string_view worker_id);

struct WorkerBrowserRequest {
    std::string worker_id;
    std::optional<std::string> failed_run_id;
    std::optional<std::string> active_run_id;
};

// Opens the focused browser of the profile chosen for the request (the worker's own, made
// when it has none; or the one its active or held failed run is in) and answers that
// profile. The pane of a failed run whose retry is refused (read_retry_refusal) opens no
// page when it must be made, and keeps the one it holds otherwise. Refuses "Choose one run
// to open in the browser.", "This run has left the browser. Its progress is available in
// run history.", "The task browser has moved on. You can still review this run’s saved
// steps.", "The run’s browser session is unavailable." and passes on the profile lookup's,
// store's and window's texts.
// Requires: not the main thread.
Result<records::BrowserProfile> open_worker_browser(const platform::shell::AppHandle& app,
                                                    const WorkerBrowserRequest& request);

// Adds `open_worker_browser` (asynchronous).
void register_worker_browser_commands(ipc::CommandTable& table);

}  // namespace tovik::runs
