/*
 * Answers from the store whether a waiting run may go on, and writes what happens when it may not:
 * an end as failed, or a return to waiting. The lookup only reads, so its answer can be outdated
 * before anything is written; the resume code repeats it inside its own write transaction. Both
 * writers follow one pattern: open an immediate transaction, check the run's state there, and
 * leave without a commit when it no longer fits, which undoes what they had written so far.
 */
#include "runs/scheduler/wait_resumption.h"

#include <nlohmann/json.hpp>

#include "run_records/attempt_writes.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_sweeps.h"
#include "run_records/step_run_transitions.h"
#include "run_records/worker_status.h"
#include "runs/locations/execution_modes.h"
#include "steps/step_type_table.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::runs {

namespace {

// Columns are read by position, so this order must match the select in find_due_wait_of_run. The
// binding's profile_id fills runtime_id.
Result<DueWait> read_due_wait_row(const store::Row& row) {
    return DueWait{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.integer(3))};
}

// A run that no longer has one clean wait may have no waiting step run at all, or more
// than one; it is failed all the same, at its first waiting step when it has one.
struct WaitToFail {
    std::string worker_id;
    std::string execution_mode;
    std::optional<std::string> step_run_id;
};

Result<WaitToFail> read_wait_to_fail_row(const store::Row& row) {
    return WaitToFail{TRY(row.text(0)), TRY(row.text(1)), TRY(row.optional_text(2))};
}

}  // namespace

// A run with two waiting steps or two bindings gives none, not the first of them, because of the
// count subqueries. resume_one_run then tries to fail the run, so changing a condition here
// changes which runs are ended.
Result<std::optional<DueWait>> find_due_wait_of_run(store::Database& connection, std::string_view run_id,
                                                    std::int64_t now) {
    // Built on the first call and kept: the list of step types is spliced in as text, while the
    // run and the time are bound on each call.
    static const std::string statement = R"sql(
SELECT r.worker_id,sr.id,b.profile_id,r.resume_at FROM worker_runs r
JOIN execution_runtime_bindings b ON b.run_id=r.id AND b.worker_id=r.worker_id
JOIN worker_step_runs sr ON sr.worker_run_id=r.id AND sr.status='waiting'
WHERE r.id=?1 AND r.status='waiting' AND r.resume_at IS NOT NULL AND r.resume_at<=?2
  AND b.control_state='waiting_until'
  AND sr.step_type_snapshot IN )sql" + steps::sql_list_of_types_that_wait_in_place() + R"sql( AND sr.resume_at=r.resume_at
  AND (SELECT COUNT(*) FROM execution_runtime_bindings owned WHERE owned.run_id=r.id)=1
  AND (SELECT COUNT(*) FROM worker_step_runs waiting WHERE waiting.worker_run_id=r.id AND waiting.status='waiting')=1
  AND NOT EXISTS(SELECT 1 FROM worker_step_runs running WHERE running.worker_run_id=r.id AND running.status='running')
ORDER BY sr.position LIMIT 1
)sql";
    return store::query_row(connection, statement, read_due_wait_row, run_id, now);
}

// The test is weaker than in find_due_wait_of_run: status waiting and resume_at not after now,
// with no look at bindings or step counts, so runs which that lookup turns down can still be
// ended. With resume_at 5000 and now 4000 it answers false.
Result<bool> fail_waiting_run_on_resume(store::Database& connection, std::string_view run_id, std::int64_t now,
                                        std::string_view message) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto wait = TRY(store::query_row(
        connection,
        "SELECT r.worker_id,r.execution_mode,s.id FROM worker_runs r "
        "LEFT JOIN worker_step_runs s ON s.worker_run_id=r.id AND s.status='waiting' "
        "WHERE r.id=?1 AND r.status='waiting' AND r.resume_at<=?2 ORDER BY s.position LIMIT 1",
        read_wait_to_fail_row, run_id, now));
    if (!wait)
        return false;
    // Every waiting step of the run ends with it, so none is left waiting on a failed run.
    TRY(run_records::fail_waiting_attempts_of_run(connection, run_id, now, message));
    // The wait was read before these sweeps because afterwards no step is waiting and its id could
    // not be found this way.
    TRY(run_records::fail_waiting_step_runs(connection, run_id, now, message));
    TRY(run_records::fail_run(connection, run_id,
                              {.from = {records::run_statuses::waiting},
                               .summary = message,
                               .failed_step = run_records::FailedStepLabel::of_step_run(wait->step_run_id),
                               .at = now,
                               .clears = run_records::Clears::wait}));
    // Isolated test runs and call_task runs leave the worker's own status as it is.
    if (!is_isolated_test_mode(wait->execution_mode) && wait->execution_mode != "call_task")
        TRY(run_records::mark_worker_needs_attention(connection, wait->worker_id, now));
    // Which kind of owner the run has is not known here, so both tables are updated; one without a
    // matching row is left unchanged.
    TRY(store::execute(connection,
                       "UPDATE browser_runtime_state SET control_state='needs_attention',updated_at=?3 WHERE "
                       "run_id=?1 AND worker_id=?2",
                       run_id, wait->worker_id, now));
    TRY(store::execute(connection,
                       "UPDATE local_execution_sessions SET control_state='needs_attention',updated_at=?3 WHERE "
                       "run_id=?1 AND worker_id=?2",
                       run_id, wait->worker_id, now));
    TRY(store::record_activity(connection, wait->worker_id, run_id, "waiting_resume_failed", message,
                               {{"attemptCount", 0}, {"failurePhase", "waiting_resume"}, {"stepRunId", wait->step_run_id ? nlohmann::json(*wait->step_run_id) : nlohmann::json(nullptr)}}));
    TRY(transaction.commit());
    return true;
}

// completed_at ties the call to one resumption: resume_in_transaction stamped the step with its
// tick time, and the same value comes back here. After a resume at 1000 with a retry at 16000, the
// step must still have completed_at 1000.
Result<bool> rearm_run_wait(store::Database& connection, std::string_view run_id, std::string_view profile_id,
                            std::string_view step_run_id, std::int64_t completed_at, std::int64_t new_resume_at) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // A later step counts as started when it is no longer queued, or is queued with an attempt
    // behind it. The run's own status is tested by wait_run below.
    bool resumed_here = TRY(store::query_bool(connection, R"sql(
SELECT EXISTS(SELECT 1 FROM worker_runs r
JOIN browser_runtime_state b ON b.run_id=r.id AND b.worker_id=r.worker_id
JOIN worker_step_runs s ON s.worker_run_id=r.id
WHERE r.id=?1 AND b.profile_id=?2 AND b.control_state='waiting_for_page'
  AND s.id=?3 AND s.status='completed' AND s.completed_at=?4
  AND NOT EXISTS(SELECT 1 FROM worker_step_runs next WHERE next.worker_run_id=r.id AND next.position>s.position
                 AND (next.status!='queued' OR next.attempt_count>0)))
)sql",
                                              run_id, profile_id, step_run_id, completed_at));
    if (!resumed_here)
        return false;
    if (!TRY(run_records::reopen_step_run_wait(connection, step_run_id, new_resume_at)))
        return false;
    TRY(run_records::reopen_completed_attempt(connection, step_run_id, run_id, completed_at));
    std::int64_t now = store::now_ms();
    // Only a running run waits again; any other leaves the writes above rolled back.
    if (!TRY(run_records::wait_run(connection, run_id,
                                   {.from = {records::run_statuses::running}, .until = new_resume_at})))
        return false;
    // find_due_wait_of_run demands waiting_until, so without this update the run would have no
    // clean wait when it falls due again, and would be failed.
    TRY(store::execute(connection,
                       "UPDATE browser_runtime_state SET control_state='waiting_until',updated_at=?3 WHERE "
                       "profile_id=?1 AND run_id=?2",
                       profile_id, run_id, now));
    TRY(transaction.commit());
    return true;
}

// A run without step runs answers false; a failed step counts as unfinished.
Result<bool> run_has_unfinished_steps(store::Database& connection, std::string_view run_id) {
    return store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM worker_step_runs WHERE worker_run_id=?1 AND status NOT IN ('completed','skipped'))",
        run_id);
}

}  // namespace tovik::runs
