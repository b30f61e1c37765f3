/*
 * Fails a browser run that never got past its start, and sets the timer that tries this later.
 * Both the immediate failure and the timer go through the same function, which decides from the
 * stored rows alone whether the run is still untouched. The check and the writes share one
 * transaction, and the activity event written there is also what the check looks for, so a second
 * call for the same run changes nothing.
 */
#include "runs/browser/browser_startup.h"

#include <nlohmann/json.hpp>

#include "browser/pane/time_limits.h"
#include "runs/control/execution_control_state.h"
#include "runs/locations/execution_modes.h"
#include "runs/control/focused_run_state.h"
#include "runs/control/run_control.h"
#include "runs/advance/run_finish.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"

namespace tovik::runs {

namespace {

// The step that was to run first (with the run's start, from which it waited), while
// nothing of the run has started: every step run
// still queued without an attempt, no attempt row, and no earlier start-up failure. That the
// run still runs is the run failure's own check.
constexpr std::string_view k_first_step_query = R"sql(
SELECT r.worker_id,r.execution_mode,sr.id,COALESCE(sr.label_snapshot,s.label,'Task step'),r.started_at
FROM worker_runs r
JOIN execution_runtime_bindings b ON b.run_id=r.id AND b.worker_id=r.worker_id
JOIN worker_step_runs sr ON sr.worker_run_id=r.id
LEFT JOIN worker_steps s ON s.id=sr.worker_step_id
WHERE r.id=?1 AND b.profile_id=?2 AND b.control_state IN ('running','waiting_for_page')
  AND sr.status='queued'
  AND NOT EXISTS(SELECT 1 FROM worker_step_runs o WHERE o.worker_run_id=r.id
      AND (o.status!='queued' OR COALESCE(o.attempt_count,0)!=0))
  AND NOT EXISTS(SELECT 1 FROM worker_step_attempts a WHERE a.worker_run_id=r.id)
  AND NOT EXISTS(SELECT 1 FROM activity_events e WHERE e.worker_run_id=r.id AND json_valid(e.metadata_json)
      AND json_extract(e.metadata_json,'$.failurePhase')='browser_startup')
ORDER BY sr.position,sr.id LIMIT 1
)sql";

// The columns fill FailedStep by position, so the order of the SELECT list is part of this
// contract: swapping two text columns would still compile.
Result<FailedStep> read_first_step_row(const store::Row& row) {
    return FailedStep{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3)), TRY(row.integer(4))};
}

}  // namespace

Result<bool> fail_run_at_browser_startup(store::Database& connection, std::string_view profile_id,
                                         std::string_view run_id, std::string_view failure) {
    if (TRY(run_owns_execution_session(connection, profile_id, run_id)))
        return false;
    // Immediate takes SQLite's write lock before the reads below, so no other connection can start
    // the step between the check and the updates.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    if (!TRY(read_run_call_role(connection, profile_id, run_id, PausedParent::refused)))
        return false;
    // The run id binds to ?1 and the profile id to ?2, the reverse of this function's parameters.
    // With queued steps at positions 0, 1 and 2 the row is that of 0; once step 0 leaves the queue
    // no row comes back, although 1 and 2 still wait.
    auto step = TRY(store::query_row(connection, k_first_step_query, read_first_step_row, run_id, profile_id));
    if (!step)
        return false;
    std::int64_t now = store::now_ms();
    // A run that is no longer running keeps what it has.
    if (!TRY(write_step_and_run_failed(connection, run_id, *step, failure, now)))
        return false;
    bool test = is_isolated_test_mode(step->execution_mode);
    TRY(store::execute(connection,
                       "UPDATE browser_runtime_state SET control_state='needs_attention',updated_at=?4 "
                       "WHERE profile_id=?1 AND run_id=?2 AND worker_id=?3",
                       profile_id, run_id, step->worker_id, now));
    // The failurePhase text must stay equal to the one in k_first_step_query. The attempt count is
    // 0 because that query accepts no run with an attempt.
    TRY(store::record_activity(connection, step->worker_id, run_id, test ? "step_test_failed" : "worker_failed",
                               failure,
                               {{"attemptCount", 0},
                                {"executionMode", step->execution_mode},
                                {"failurePhase", "browser_startup"},
                                {"stepRunId", step->step_run_id}}));
    TRY(transaction.commit());
    return true;
}

void arm_browser_startup_watchdog(const platform::shell::AppHandle& app, std::string_view profile_id,
                                  std::string_view run_id) {
    // The callback owns copies of both ids, since the caller's views may be gone when it runs.
    browser::arm_pane_time_limit(app, std::string(profile_id), browser::k_browser_startup_time_limit,
                                 [profile = std::string(profile_id),
                                  run = std::string(run_id)](const platform::shell::AppHandle& later) -> Result<> {
                                     auto connection = TRY(store::open_database());
                                     // False is the usual answer for a run that got going, and
                                     // then nothing is published.
                                     if (TRY(fail_run_at_browser_startup(connection, profile, run,
                                                                         browser::k_browser_startup_timed_out)))
                                         emit_focused_run_state(later, profile, run);
                                     return {};
                                 });
}

}  // namespace tovik::runs
