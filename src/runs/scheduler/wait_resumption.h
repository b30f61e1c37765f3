#pragma once
// What the scheduler asks of the engine when a waiting run's time has come: whether the
// wait is still clean and due, the failure of one that can no longer resume, and the
// re-arming of one whose page could not be reopened.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

struct DueWait {
    std::string worker_id;
    std::string step_run_id;  // the one waiting step run
    std::string runtime_id;   // the run's one owner
    std::int64_t resume_at = 0;
};

// The run's wait when it is clean and due at `now`: waiting with a resume time not after
// now, its owner 'waiting_until' and its only one, one waiting wait or question step with
// the run's resume time, and no running step. Nothing otherwise. Reads only.
Result<std::optional<DueWait>> find_due_wait_of_run(store::Database& connection, std::string_view run_id,
                                                    std::int64_t now);

// Fails the due waiting run with `message` at its waiting step (its running attempts too),
// the worker needing attention (full runs) and both owner kinds; records
// "waiting_resume_failed". False, with nothing written, when the run is no longer a due
// waiting run. Own immediate transaction.
Result<bool> fail_waiting_run_on_resume(store::Database& connection, std::string_view run_id, std::int64_t now,
                                        std::string_view message);

// Puts a browser run the scheduler resumed back to waiting until `new_resume_at` when its
// page could not be reopened, while it is exactly where the resumption left it (running,
// owner 'waiting_for_page', the wait step completed at `completed_at`, no later step
// started). False, with nothing written, otherwise. Own immediate transaction.
Result<bool> rearm_run_wait(store::Database& connection, std::string_view run_id, std::string_view profile_id,
                            std::string_view step_run_id, std::int64_t completed_at, std::int64_t new_resume_at);

// Whether the run has a step run that neither completed nor was skipped.
Result<bool> run_has_unfinished_steps(store::Database& connection, std::string_view run_id);

}  // namespace tovik::runs
