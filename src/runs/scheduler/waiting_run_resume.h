#pragma once
// The first pass of every scheduler tick: waiting runs whose time has come get their wait
// (or answered question) step completed and go on running; a run that can no longer go on
// safely is failed with a sentence that tells the user what to do.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "runs/scheduler/wait_resumption.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// What the pass asks of the run engine, the browser and the questions, given as calls so
// the pass can be driven before those pieces exist and with test doubles.
struct WaitingRunServices {
    // Turns answers that authorized agent links gave into answered questions whose runs
    // wait until `now`; answers how many.
    std::function<Result<std::int64_t>(store::Database& connection, std::int64_t now)> apply_authorized_answers;
    // The output (JSON text) of an answered `ask_question` step.
    std::function<Result<std::string>(store::Database& connection, std::string_view run_id,
                                      std::string_view step_run_id)>
        question_step_output;
    // Whether the browser window of the saved website session `profile_id` is open, as the
    // main thread sees it. A failure (the window did not answer, the program is closing)
    // leaves the run waiting and due, for a later tick, and is logged.
    std::function<Result<bool>(const platform::shell::AppHandle& app, std::string_view profile_id)>
        browser_window_open;
    // Opens the browser of `profile_id` for the worker, so that its run goes on there.
    // Answers false, opening nothing, when the profile no longer exists.
    std::function<Result<bool>(const platform::shell::AppHandle& app, std::string_view profile_id,
                               std::string_view worker_id)>
        reopen_browser;
    // Drives the resumed run on in place (its binding is `binding_id`).
    std::function<Result<>(const platform::shell::AppHandle& app, std::string_view binding_id, std::string_view run_id)>
        advance_run;
    std::function<void(std::string_view line)> log;
};

// The services of the running program: a resumed run is driven on by the run engine, a
// browser run whose window was closed goes on in its profile's reopened focused browser,
// and authorized agent answers are applied first.
WaitingRunServices program_waiting_run_services(std::function<void(std::string_view line)> log);

// Resumes at most 16 due waiting runs, longest-due first, listed on `connection` (which
// must have no open transaction); each run is then handled on connections of its own.
// Answers how many reached the "run_resumed" event; fails only when the due runs cannot
// be listed. Every failure of one run is logged and the next run is handled.
Result<std::int64_t> resume_waiting_runs(store::Database& connection, const platform::shell::AppHandle& app,
                                         std::int64_t now, const WaitingRunServices& services);

// At most this many waiting runs are resumed by one pass.
inline constexpr int k_resumed_runs_per_tick = 16;

}  // namespace tovik::runs
