#pragma once
// What the run engine writes to start a scheduled run, without opening a browser: in one
// immediate transaction, the live-run guard and the still-due check, the run row stamped
// with its occurrence, the worker's schedule kept on it, and the worker running. The
// scheduler tests' stand-in engine and the scheduler benchmark start runs with it.

#include <cstdint>
#include <string>
#include <string_view>

#include "runs/scheduler/run_schedule_resume.h"
#include "runs/scheduler/scheduled_start.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "workers/definition/live_run_guard.h"

namespace tovik::runs::testing {

// Answers the new run's id, or the refusal or store failure.
inline Result<std::string> insert_scheduled_run(store::Database& connection, std::string_view worker_id,
                                                std::int64_t scheduled_for, std::int64_t now) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(workers::ensure_worker_free_to_run(connection, worker_id, std::nullopt));
    TRY(check_scheduled_run_still_due(connection, worker_id, "scheduled", scheduled_for, now));
    std::string run_id = store::new_id("run");
    auto insert = TRY(connection.prepare(
        "INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, scheduled_for, "
        "created_at) VALUES (?1, ?2, 'running', ?3, 'scheduled', 'live', ?4, ?3)"));
    TRY(insert.bind_all(run_id, worker_id, now, scheduled_for));
    TRY(insert.run());
    TRY(save_run_schedule_resume_state(connection, run_id));
    auto worker = TRY(connection.prepare("UPDATE workers SET status='running',updated_at=?2 WHERE id=?1"));
    TRY(worker.bind_all(worker_id, now));
    TRY(worker.run());
    TRY(transaction.commit());
    return run_id;
}

}  // namespace tovik::runs::testing
