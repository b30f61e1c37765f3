#pragma once
// The worker's schedule kept on a run while the run holds the worker as 'running', and
// given back to the worker when the run ends.

#include <cstdint>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Saves on the new run the worker's status and next run to give back later. Changes
// nothing for a task-call child or a run that already saved them. Requires: the run row
// exists and the worker is not yet set to 'running'; runs inside the caller's transaction.
Result<> save_run_schedule_resume_state(store::Database& connection, std::string_view run_id);

enum class LastRun {
    keep,    // `last_run_at` stays as it is
    record,  // `last_run_at` becomes `now` (never for a validation run)
};

// Gives the worker its status and next run back after the run ended. Isolated tests and
// task-call children leave the worker untouched. A missing run fails with "The run was not
// found."; store failures with their text. Runs inside the caller's transaction.
Result<> restore_worker_schedule_after_run(store::Database& connection, std::string_view run_id, std::int64_t now,
                                           LastRun last_run);

}  // namespace tovik::runs
