/*
 * Parks a run at a timed wait, or puts the wait step back when the run is found already paused.
 * Everything lies between one transaction begin and one commit: the attempt is accepted first,
 * then the run's status picks the branch. The waiting branch changes the step run, the run and the
 * execution session in turn, then records the activity. A return before the commit drops the
 * writes made up to that point, so the three never disagree about whether the run waits.
 */
#include "runs/local/timed_wait.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "run_records/attempt_writes.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_transitions.h"
#include "runs/control/execution_control_state.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::runs {

namespace {

struct WaitingRun {
    std::string worker_id;
    std::string status;
};

Result<WaitingRun> read_waiting_run_row(const store::Row& row) { return WaitingRun{TRY(row.text(0)), TRY(row.text(1))}; }

}  // namespace

Result<WaitStart> begin_timed_wait(store::Database& connection, const StepAttemptIdentity& attempt,
                                   std::int64_t resume_at, std::string_view label) {
    // Immediate takes SQLite's write lock at the start, so no other connection can change the
    // run's status between the read below and the writes that depend on it.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(accept_live_step_response(connection, attempt));
    auto run = TRY(store::query_row(connection, "SELECT worker_id,status FROM worker_runs WHERE id=?1",
                                    read_waiting_run_row, attempt.run_id));
    if (!run)
        return fail("This run changed before it could wait.");
    std::int64_t now = store::now_ms();
    if (run->status == "paused") {
        constexpr std::string_view paused = "Paused before the timed wait started";
        if (!TRY(run_records::requeue_step_run(connection, attempt.step_run_id,
                                               run_records::paused_before_its_work(paused))))
            return fail("The wait step changed before it could be paused.");
        // The retry trigger has just closed the attempt as failed with this sentence; the
        // attempt was never tried, so it ends skipped.
        TRY(run_records::skip_unstarted_attempt(connection, attempt.step_run_id, attempt.attempt_number, now, paused));
        // Putting the step back is a regular outcome, not a refusal, so it needs its own commit;
        // without it the requeue and the skip would both be lost.
        TRY(transaction.commit());
        return WaitStart::put_back;
    }
    nlohmann::json output = {{"waitCompleted", false},
                             {"resumeAt", resume_at},
                             {"clockUnit", "milliseconds"},
                             {"message", "This run will continue automatically at the chosen time."}};
    if (!TRY(run_records::start_step_run_wait(connection, attempt.step_run_id, resume_at, json::to_text(output))))
        return fail("The wait step changed before it could be paused.");
    // Only a running run may start waiting. The paused case has already returned, so a run in some
    // other status ends here, and the step run's wait set just above is undone with it.
    if (!TRY(run_records::wait_run(connection, attempt.run_id,
                                   {.from = {records::run_statuses::running},
                                    .until = resume_at,
                                    .clears = run_records::Clears::summary})))
        return fail("This run changed before it could wait.");
    // Exactly one session must change: a count of zero means this runtime no longer holds the run.
    if (TRY(update_execution_control_state(connection, attempt.runtime_id, attempt.run_id, "waiting_until", now,
                                           std::nullopt)) != 1)
        return fail("This run lost its execution session before waiting.");
    std::string message = "Paused at “";
    message.append(label).append("” and will continue automatically.");
    TRY(store::record_activity(connection, run->worker_id, attempt.run_id, "run_waiting", message,
                               {{"stepRunId", attempt.step_run_id}, {"resumeAt", resume_at}}));
    TRY(transaction.commit());
    return WaitStart::waiting;
}

}  // namespace tovik::runs
