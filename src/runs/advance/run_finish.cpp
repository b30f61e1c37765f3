/*
 * Writes the end of a run to the store, either as completed or as failed at a step still queued.
 * The two outer functions each open an immediate transaction, check that the run is bound to the
 * given runtime and in a fit state, and call an inner function that moves the statuses. They then
 * set the owner's control state and commit. The inner functions neither begin nor commit, so a
 * caller with its own transaction can use them, and must not commit when they answer false. An
 * early return in the outer functions leaves before the commit, so partial changes are not kept.
 */
#include "runs/advance/run_finish.h"

#include <nlohmann/json.hpp>

#include "items/listings/buyer_listing_watch.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_transitions.h"
#include "run_records/worker_status.h"
#include "runs/control/execution_control_state.h"
#include "runs/locations/execution_modes.h"
#include "runs/fault_points.h"
#include "runs/control/run_control.h"
#include "runs/scheduler/run_schedule_resume.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::runs {

namespace {

struct RunToFinish {
    std::string worker_id;
    std::string execution_mode;
};

// Reads by position, so the order of the columns in finish_worker_run's SELECT must match the
// fields.
Result<RunToFinish> read_run_to_finish_row(const store::Row& row) {
    return RunToFinish{TRY(row.text(0)), TRY(row.text(1))};
}

// Fills the first four fields in the order step_to_fail_query selects them. `waited_from` keeps
// its default 0, so a step found by that query is failed without a new start time.
Result<FailedStep> read_step_to_fail_row(const store::Row& row) {
    return FailedStep{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3))};
}

// The queued step the run was about to admit: every other step run settled (or the
// iterating parent of an active group), the active group's current body step when there
// is one, and no attempt running but that parent's. That the run still runs is the run
// failure's own check.
constexpr std::string_view step_to_fail_query = R"sql(
SELECT r.worker_id,r.execution_mode,sr.id,COALESCE(sr.label_snapshot,s.label,'Task step')
FROM worker_runs r
JOIN execution_runtime_bindings b ON b.run_id=r.id AND b.worker_id=r.worker_id
JOIN worker_step_runs sr ON sr.worker_run_id=r.id
LEFT JOIN worker_steps s ON s.id=sr.worker_step_id
WHERE r.id=?1 AND b.profile_id=?2 AND b.control_state IN ('running','waiting_for_page')
  AND sr.status='queued'
  AND NOT EXISTS(SELECT 1 FROM worker_step_runs o WHERE o.worker_run_id=r.id AND o.id!=sr.id
      AND o.status NOT IN ('completed','skipped') AND o.status!='queued'
      AND NOT (o.status='iterating' AND EXISTS(SELECT 1 FROM repeat_item_runs g WHERE g.parent_step_run_id=o.id
               AND g.worker_run_id=r.id AND g.status='active')))
  AND (NOT EXISTS(SELECT 1 FROM repeat_item_runs g WHERE g.worker_run_id=r.id AND g.status='active')
       OR EXISTS(SELECT 1 FROM repeat_item_runs g JOIN repeat_item_children c ON c.parent_step_run_id=g.parent_step_run_id
                 AND c.iteration_index=g.current_iteration AND c.kind='body'
                 WHERE g.worker_run_id=r.id AND g.status='active' AND c.step_run_id=sr.id))
  AND NOT EXISTS(SELECT 1 FROM worker_step_attempts a WHERE a.worker_run_id=r.id AND a.status='running'
      AND NOT EXISTS(SELECT 1 FROM worker_step_runs p JOIN repeat_item_runs g ON g.parent_step_run_id=p.id
                     AND g.status='active' WHERE p.id=a.worker_step_run_id AND p.status='iterating'))
ORDER BY sr.position,sr.id LIMIT 1
)sql";

}  // namespace

Result<bool> complete_settled_run(store::Database& connection, std::string_view run_id, std::string_view worker_id,
                                  std::string_view execution_mode, std::int64_t now) {
    // The status change comes first because it is also the guard: a run that is no longer running
    // gets no listing checks, schedule change or activity.
    if (!TRY(run_records::complete_run(connection, run_id, {.from = {records::run_statuses::running}, .at = now})))
        return false;
    // A completed live run's reads of a buyer search tell the listings saved before what
    // the search shows of them now, in the transaction that completes the run.
    if (execution_mode == "live")
        TRY(items::record_buyer_search_checks(connection, worker_id, run_id, items::MarkNew::on_price_change));
    nlohmann::json metadata = {{"executionMode", execution_mode}};
    // A step test returns before the schedule is touched, so testing a step neither counts as the
    // worker's last run nor moves its next one.
    if (is_isolated_test_mode(execution_mode)) {
        TRY(store::record_activity(connection, worker_id, run_id, "step_test_completed",
                                   "Step test completed without changing the schedule.", metadata));
        return true;
    }
    TRY(restore_worker_schedule_after_run(connection, run_id, now, LastRun::record));
    TRY(store::record_activity(connection, worker_id, run_id, "worker_completed", "Task run completed.", metadata));
    return true;
}

Result<std::optional<FinishedRun>> finish_worker_run(store::Database& connection, std::string_view runtime_id,
                                                     std::string_view run_id) {
    // Immediate takes SQLite's write lock at the start, so no other connection can change the
    // steps between the check below and the writes that rely on it.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // A clock reading below zero is stored as 0.
    std::int64_t now = std::max<std::int64_t>(store::now_ms(), 0);
    if (!TRY(read_run_call_role(connection, runtime_id, run_id, PausedParent::refused)))
        return std::optional<FinishedRun>{};
    // Both step conditions are needed: NOT EXISTS alone would also hold for a run without step
    // runs. Steps completed and skipped let the run finish; completed and queued do not. The run's
    // own status is not asked here, since complete_settled_run checks it.
    auto run = TRY(store::query_row(
        connection,
        "SELECT r.worker_id,r.execution_mode FROM worker_runs r JOIN execution_runtime_bindings b ON "
        "b.run_id=r.id AND b.worker_id=r.worker_id WHERE r.id=?1 AND b.profile_id=?2 AND "
        "b.control_state='running' AND EXISTS(SELECT 1 FROM worker_step_runs WHERE worker_run_id=r.id) AND NOT "
        "EXISTS(SELECT 1 FROM worker_step_runs WHERE worker_run_id=r.id AND status NOT IN ('completed','skipped'))",
        read_run_to_finish_row, run_id, runtime_id));
    if (!run)
        return std::optional<FinishedRun>{};
    if (!TRY(complete_settled_run(connection, run_id, run->worker_id, run->execution_mode, now)))
        return std::optional<FinishedRun>{};
    TRY(update_execution_control_state(connection, runtime_id, run_id, "idle", now, std::nullopt));
    // The type recorded on the step run wins over the step's present type, and the LEFT JOIN keeps
    // step runs whose step row is gone. A skipped message step does not count, as it prepared
    // nothing.
    bool message_step = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM worker_step_runs sr LEFT JOIN worker_steps s ON s.id=sr.worker_step_id WHERE "
        "sr.worker_run_id=?1 AND COALESCE(sr.step_type_snapshot,s.step_type)='prepare_marketplace_messages' AND "
        "sr.status='completed')",
        run_id));
    // At this point the whole end is written but not yet committed.
    fault_point(connection, "finish.before_commit");
    TRY(transaction.commit());
    return std::optional<FinishedRun>(FinishedRun{run->worker_id, run->execution_mode, message_step});
}

Result<bool> write_step_and_run_failed(store::Database& connection, std::string_view run_id, const FailedStep& step,
                                       std::string_view failure, std::int64_t now) {
    // Only a queued step is failed here, so false can also mean that the step had moved on. With
    // `waited_from` at 5000 the step's start becomes 5000; with 0 no start is passed.
    if (!TRY(run_records::fail_step_run(connection, step.step_run_id,
                                        {.from = {records::step_run_statuses::queued},
                                         .at = now,
                                         .error = failure,
                                         .clears = run_records::StepClears::wait,
                                         .started_at = step.waited_from > 0 ? std::optional(step.waited_from)
                                                                            : std::nullopt})))
        return false;
    // The step is already marked failed by now. If the run turns out not to be running, a caller
    // that committed anyway would leave a failed step in a run that did not fail.
    if (!TRY(run_records::fail_run(connection, run_id,
                                   {.from = {records::run_statuses::running},
                                    .summary = failure,
                                    .failed_step = run_records::FailedStepLabel::text(step.label),
                                    .at = now,
                                    .clears = run_records::Clears::wait})))
        return false;
    // For a step test or a called task the worker's own status stays as it was.
    if (!is_isolated_test_mode(step.execution_mode) && step.execution_mode != "call_task")
        TRY(run_records::mark_worker_needs_attention(connection, step.worker_id, now));
    return true;
}

Result<bool> fail_run_at_step(store::Database& connection, std::string_view runtime_id, std::string_view run_id,
                              std::string_view failure) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    if (!TRY(read_run_call_role(connection, runtime_id, run_id, PausedParent::refused)))
        return false;
    // The query gives at most one step, the first by position and then id. No row means that the
    // run has no step about to be admitted, for instance because another attempt is running.
    auto step = TRY(store::query_row(connection, step_to_fail_query, read_step_to_fail_row, run_id, runtime_id));
    if (!step)
        return false;
    std::int64_t now = store::now_ms();
    if (!TRY(write_step_and_run_failed(connection, run_id, *step, failure, now)))
        return false;
    // Unlike the worker's status, the owner's control state is set for every execution mode.
    TRY(update_execution_control_state(connection, runtime_id, run_id, "needs_attention", now, std::nullopt));
    TRY(store::record_activity(connection, step->worker_id, run_id, "step_admission_failed", failure,
                               {{"attemptStarted", false},
                                {"executionMode", step->execution_mode},
                                {"failurePhase", "before_attempt"},
                                {"stepRunId", step->step_run_id}}));
    TRY(transaction.commit());
    return true;
}

}  // namespace tovik::runs
