#include "browser/pane/pane_operations.h"

#include "platform/shell/main_thread_call.h"
#include "platform/shell/shell.h"

namespace tovik::browser {

namespace {

template <class T>
Result<T> run_with_deadline(const platform::shell::AppHandle& app, PaneDeadline deadline,
                            std::function<void(PaneCompletion<T>)> start) {
    if (!app.valid())
        return fail(k_pane_unavailable);
    return platform::shell::call_on_main<T>(app.shell(), deadline, std::move(start),
                                            {k_pane_unavailable, k_pane_timed_out});
}

}  // namespace

Result<> require_pane_host(const platform::shell::AppHandle& app) {
    if (!app.valid() || !app.shell().runs_posted_tasks())
        return fail(ErrorKind::no_pane, k_pane_unavailable);
    return {};
}

Result<void> run_pane_operation(const platform::shell::AppHandle& app, PaneDeadline deadline,
                                std::function<void(PaneCompletion<void>)> start) {
    return run_with_deadline<void>(app, deadline, std::move(start));
}

Result<std::string> run_pane_text_operation(const platform::shell::AppHandle& app, PaneDeadline deadline,
                                            std::function<void(PaneCompletion<std::string>)> start) {
    return run_with_deadline<std::string>(app, deadline, std::move(start));
}

Result<void> run_window_work(const platform::shell::AppHandle& app, std::function<Result<>()> work,
                             std::chrono::milliseconds within) {
    return run_pane_operation(app, std::chrono::steady_clock::now() + within,
                              [work = std::move(work)](PaneCompletion<void> done) { done(work()); });
}

}  // namespace tovik::browser
