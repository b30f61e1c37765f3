#pragma once
// Driving a live or local run forward: admit its next step, execute it, finish the run when
// nothing is left, and the failure and publication roads around that.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "runs/advance/live_step_completion.h"
#include "support/result.h"

namespace tovik::runs {

// Moves the run on as far as it can go now, pass after pass. A nested call for the same
// runtime and run on the same thread only asks the outer call for one more pass. Answers
// the message of the step or admission that failed (the run is failed first), or a store
// failure. A pass that could not write because another connection held the store answers
// success: nothing of it was written and the scheduler's next tick tries it again. Any thread but the main thread's event handlers should prefer
// `publish_focused_run_state`. Requires: `app.valid()`.
Result<> advance_live_run(const platform::shell::AppHandle& app, std::string_view runtime_id,
                          std::string_view run_id);

// Completes the attempt with `output_json` and moves the run on, as `complete_step_run` and
// then `advance_live_run` do, except that the admission of the run's next step shares the
// completion's commit when the next pass would go straight to it: one durable commit a
// step. The one commit leaves the state that the second of the two would, so a kill at
// any moment leaves what start-up recovery repairs. Requires: no transaction open on
// `connection`; `app.valid()`.
Result<> complete_step_and_advance(store::Database& connection, const platform::shell::AppHandle& app,
                                   const StepAttemptIdentity& attempt, const std::optional<std::string>& output_json);

// Applies the step's saved failure choice to the failed attempt, advances the run when the
// choice lets it go on, and publishes its state. A failure of kind closing (the program is
// closing under the step) changes nothing: the next start's recovery settles the attempt.
// Requires: `app.valid()`.
Result<> recover_failed_live_step(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                                  const Error& failure);

// Advances again, each on the blocking pool, the runs whose advance stopped because
// another connection held the store; an attempt that was being carried out then is carried
// out again while it is still its run's current one (a paused run keeps it for a later
// tick). The page writes that a busy store kept (run_records/kept_page_writes.h) are written
// first. Called by
// the scheduler's resume pass. Answers how many were handed on. Any thread; requires:
// `app.valid()`.
std::int64_t retry_runs_stopped_by_busy_store(const platform::shell::AppHandle& app);

// Writes the page's report on step attempt `attempt` now (`write`), or keeps it, in its
// pane's order, when another connection held the store or an earlier write of the pane is
// kept (run_records/kept_page_writes.h); the scheduler's next tick writes it then. Answers
// a failure of any other kind. Any thread but the main one.
Result<> write_or_keep_report(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                              std::function<Result<>(const platform::shell::AppHandle&)> write);

// Whether a run whose advance a busy store stopped in this process (one kept for the retry
// above) still stands running with this process as its carrier, so that the process must
// retry before it ends; a look at the store that fails answers true. Any thread.
bool keeps_running_runs_stopped_by_busy_store();

// Publishes the run's state at once, then advances it on the blocking pool; a failed
// background advance fails the run at its next step and is logged. Any thread.
// Requires: `app.valid()`.
void publish_focused_run_state(const platform::shell::AppHandle& app, std::string_view runtime_id,
                               std::string_view run_id);

}  // namespace tovik::runs
