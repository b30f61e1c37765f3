#pragma once
// One scheduler tick: the work of ended processes repaired, waiting runs resumed, due
// workers started (at most 8), the changed workers announced, then the publication and
// campaign passes, and last the panes that nothing uses any more closed. The passes a tick runs are
// given to it, so tests can drive ticks with their own clock and run starter.

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "runs/scheduler/scheduled_start.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// A pass of the tick that answers how many things it did.
using SchedulerPass = std::function<Result<std::int64_t>(const platform::shell::AppHandle& app, std::int64_t now)>;
// The resume pass, given the tick's connection for its list of due runs.
using ResumePass = std::function<Result<std::int64_t>(store::Database& connection,
                                                      const platform::shell::AppHandle& app, std::int64_t now)>;

struct SchedulerPasses {
    // Repairs the work that a process which has since ended left unfinished; it comes first,
    // so a run it frees can start in the same tick. Its failure is logged and the tick goes
    // on; its count is not part of the tick's result. An empty pass does nothing.
    SchedulerPass repair_pass;
    // Resumes the waiting runs whose time has come; its error ends the tick.
    ResumePass resume_waiting_runs;
    ScheduledRunStarter start_run;
    // Failures of these two are logged and the tick goes on; only the campaign count is
    // added to the tick's result.
    SchedulerPass publication_pass;
    SchedulerPass campaign_pass;
    // Writes one line (no newline) to the scheduler's log.
    std::function<void(std::string_view line)> log;
};

// The passes of the running program: the waiting-run resume (followed by the runs that a
// busy store stopped, `retry_runs_stopped_by_busy_store`), scheduled live runs through
// `start_live_run` (declined while the application is gone), lines to standard error, and
// the publication and campaign passes given. Those two live in areas after this one, so the
// application builds them once at start-up and hands the same passes to the scheduler thread
// and to the command `run_scheduler_tick`; an empty pass does nothing.
SchedulerPasses program_scheduler_passes(SchedulerPass publication_pass, SchedulerPass campaign_pass);

// Runs one tick at `now` (read once by the caller and used throughout). Answers the runs
// resumed plus the workers started plus the campaign pass's count, or the error of opening
// the store, of the resume pass or of the due-worker query. A store that another connection
// holds is no error: such a tick did nothing, answers 0 as a tick with nothing due does
// (no event, no passes) and leaves everything to the next tick. One connection serves the
// resume pass's list, the due-worker query and every start's own transactions. Emits
// "worker-schedule-updated" through `app` when it is valid. Any thread but the main one;
// overlapping ticks are safe (every change re-checks the store in its own transaction).
Result<std::int64_t> run_scheduler_tick(const platform::shell::AppHandle& app, std::int64_t now,
                                        const SchedulerPasses& passes);

// At most this many workers are started by one tick.
inline constexpr int k_scheduled_starts_per_tick = 8;

}  // namespace tovik::runs
