#pragma once
// Work on a website pane from a thread other than the main one: the operation is posted to
// the main thread, which alone touches web views, and the caller waits for its one result
// until a deadline.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::browser {

inline constexpr const char* k_pane_unavailable = "The browser pane is unavailable.";
inline constexpr const char* k_pane_timed_out =
    "The browser did not confirm completion in time. Reopen the pane and try again.";
// Window work is quick; the deadline only keeps a caller from waiting on a stuck loop.
inline constexpr std::chrono::seconds k_window_work_deadline{30};

// Fails at once with k_pane_unavailable, of kind ErrorKind::no_pane, where no website pane
// can ever be shown: no application, or a shell that runs no event loop (the developer
// tool's). Work that needs a pane checks it before it writes anything. Any thread.
Result<> require_pane_host(const platform::shell::AppHandle& app);

template <class T>
using PaneCompletion = std::function<void(Result<T>)>;

using PaneDeadline = std::chrono::steady_clock::time_point;

// Runs `start` on the main thread; it hands its outcome to the callback it is given, at
// once or later. Waits for that outcome until `deadline`, then answers k_pane_timed_out;
// an outcome that comes later is dropped, and a start that the main thread reaches only
// after the deadline does nothing. Once the program is closing (the shell's event loop
// asked to end, its windows going) the operation answers k_pane_unavailable, of kind
// ErrorKind::closing, at once, whatever it met: the main thread may never run it, and a
// pane it found gone went with the close. Such a failure is no failure of the work: a run
// that met it is left as it stands for the recovery of the next start. Requires: not the main thread (it would wait for itself).
Result<void> run_pane_operation(const platform::shell::AppHandle& app, PaneDeadline deadline,
                                std::function<void(PaneCompletion<void>)> start);
// The same for operations that answer bytes or text (a capture, a script's value).
Result<std::string> run_pane_text_operation(const platform::shell::AppHandle& app, PaneDeadline deadline,
                                            std::function<void(PaneCompletion<std::string>)> start);

// Runs `work`, which finishes at once, on the main thread and answers its outcome, within
// `within`: the window part of a command whose store part runs on the caller's thread, so
// that no store wait ever holds the main thread. Fails as run_pane_operation does. Called
// on the main thread itself (a test's), it runs `work` there at once.
Result<void> run_window_work(const platform::shell::AppHandle& app, std::function<Result<>()> work,
                             std::chrono::milliseconds within = k_window_work_deadline);

}  // namespace tovik::browser
