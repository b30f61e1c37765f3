/*
 * Applies a user's control to a local run and answers with the worker's fresh detail.
 * control_local_run first offers the action to the task-call controls, and only if they decline
 * does it change the run itself in a transaction. Publishing comes after the commit, so that
 * readers of the new state find it stored.
 */
#include "runs/local/local_run_control.h"


#include "runs/recovery/failed_run_retry.h"
#include "runs/control/focused_run_state.h"
#include "runs/advance/live_run_advance.h"
#include "runs/calls/task_call_run_control.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "task_calls/invocations/open_task_call.h"
#include "workers/views/worker_detail.h"

namespace tovik::runs {

namespace {

Result<CurrentLocalRun> read_current_local_run_row(const store::Row& row) {
    return CurrentLocalRun{TRY(row.text(0)), TRY(row.text(1))};
}

// The match is exact and case-sensitive, so "Stop" or an empty action is refused before anything
// changes.
bool is_local_run_control(std::string_view action) {
    return action == "stop" || action == "continue" || action == "pause" || action == "retry";
}

Result<RunAdvance> apply_local_action(store::Database& connection, const CurrentLocalRun& run,
                                      std::string_view run_id, std::string_view action) {
    // A retry has its own entry point and always asks for the run to advance at once; for the
    // other actions apply_run_control decides.
    if (action == "retry") {
        TRY(retry_failed_run_in_browser(connection, run.runtime_id, run_id));
        return RunAdvance::now;
    }
    return apply_run_control(connection, run.runtime_id, run_id, action);
}

}  // namespace

Result<CurrentLocalRun> check_current_local_run(store::Database& connection, std::string_view run_id) {
    // The newest run is the one with the latest start, with ties going to the higher id. A run
    // without a session and a run overtaken by a newer one both give no row, and so the same
    // sentence.
    auto run = TRY(store::query_row(
        connection,
        "SELECT s.runtime_id,s.worker_id FROM local_execution_sessions s JOIN worker_runs r ON r.id=s.run_id AND "
        "r.worker_id=s.worker_id WHERE s.run_id=?1 AND r.id=(SELECT id FROM worker_runs WHERE "
        "worker_id=r.worker_id ORDER BY started_at DESC,id DESC LIMIT 1)",
        read_current_local_run_row, run_id));
    if (!run)
        return fail("This run is no longer the task's current local run. Reopen the task before continuing.");
    return *run;
}

Result<LocalRunControlOutcome> control_local_run_in_transaction(store::Database& connection, std::string_view run_id,
                                                                std::string_view action) {
    // An immediate transaction takes SQLite's write lock up front, so no other connection can
    // start a newer run between the check and the change.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    LocalRunControlOutcome outcome;
    outcome.run = TRY(check_current_local_run(connection, run_id));
    if (!is_local_run_control(action))
        return fail("Choose a supported local run control.");
    auto call = TRY(task_calls::find_open_task_call_for_run(connection, run_id));
    // With an open call, "continue" on its active child passes, while "pause" on that child or
    // "continue" on the parent is refused, since either would change one task without the other.
    bool child_of_active_call = call && action == "continue" && call->status == "active" &&
                                call->child_run_id == run_id;
    if (call && !child_of_active_call)
        return fail("Use the current child invocation controls to update both tasks together.");
    outcome.advance = TRY(apply_local_action(connection, outcome.run, run_id, action));
    TRY(transaction.commit());
    return outcome;
}

Result<records::WorkerDetail> control_local_run(const platform::shell::AppHandle& app, std::string_view run_id,
                                                std::string_view action) {
    store::Database connection = TRY(store::open_database());
    // This check supplies the runtime id for the task-call controls. It is repeated inside the
    // transaction because the current run may change in between.
    CurrentLocalRun current = TRY(check_current_local_run(connection, run_id));
    // True means the action has been dealt with there; going on would apply it a second time.
    if (TRY(apply_task_call_run_control(app, current.runtime_id, run_id, action)))
        return workers::load_worker_detail(connection, current.worker_id);
    LocalRunControlOutcome outcome = TRY(control_local_run_in_transaction(connection, run_id, action));
    if (outcome.advance == RunAdvance::now)
        publish_focused_run_state(app, outcome.run.runtime_id, run_id);
    else
        emit_focused_run_state(app, outcome.run.runtime_id, run_id);
    return workers::load_worker_detail(connection, outcome.run.worker_id);
}

}  // namespace tovik::runs
