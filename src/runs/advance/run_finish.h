#pragma once
// Ending a run: completing one whose step runs are all settled, and failing one whose next
// step cannot start.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

struct FinishedRun {
    std::string worker_id;
    std::string execution_mode;
    bool message_step_completed = false;  // the run prepared its own seller messages
};

// Completes a running run whose step runs have all completed or been skipped: the run
// becomes completed at `now`, the worker's schedule is given back (full runs, with `now` as
// its last run) and "worker_completed" (or "step_test_completed") is recorded. Answers
// whether the run was running and so completed; one that was not is left to the caller's
// rollback. The run's execution owner is the caller's to release. Writes inside the
// caller's transaction; checks the run's status and nothing else.
Result<bool> complete_settled_run(store::Database& connection, std::string_view run_id, std::string_view worker_id,
                                  std::string_view execution_mode, std::int64_t now);

// The step run that a failing run stops at.
struct FailedStep {
    std::string worker_id;
    std::string execution_mode;
    std::string step_run_id;
    std::string label;
    // For a step that never began: when it began to wait (its run's start); 0 keeps its start.
    std::int64_t waited_from = 0;
};

// Marks the step run and its running run failed at `now` with `failure`, the step's label as
// the run's failed step, and, for a full run (not a step test nor a called task), the worker
// as needing attention without a next start. Answers whether the run was running and so
// failed; when it was not, what was written is the caller's to roll back. Writes inside the
// caller's transaction; checks the run's status and nothing else.
Result<bool> write_step_and_run_failed(store::Database& connection, std::string_view run_id, const FailedStep& step,
                                       std::string_view failure, std::int64_t now);

// Completes the running run bound (in control state running) to `runtime_id` when it has
// step runs and all of them completed or skipped, in one immediate transaction: the
// worker's schedule is given back (full runs), the activity written, the owner idle.
// Answers nothing when there was nothing to complete. Requires: no open transaction.
Result<std::optional<FinishedRun>> finish_worker_run(store::Database& connection, std::string_view runtime_id,
                                                     std::string_view run_id);

// Fails the running run at the queued step it was about to admit (no attempt of it runs),
// with the worker needing attention (full runs) and the owner too, and the activity
// "step_admission_failed". Answers whether the run was failed; a run no longer in that
// state writes nothing. Requires: no open transaction.
Result<bool> fail_run_at_step(store::Database& connection, std::string_view runtime_id, std::string_view run_id,
                              std::string_view failure);

}  // namespace tovik::runs
