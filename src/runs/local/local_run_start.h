#pragma once
// Starting a run that needs no browser: the run, its queued step runs and its local
// execution session, created together.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/workers/worker_records.h"
#include "runs/start/live_run_request.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {
struct VerifiedRunPlan;
}

namespace tovik::runs {

struct StartedLocalRun {
    std::string runtime_id;  // "local-run:" and the run id
    std::string run_id;
};

// Whether two readings of a worker's steps are the same, field by field.
bool same_steps(const std::vector<records::WorkerStep>& a, const std::vector<records::WorkerStep>& b);

// Creates the run (run_creation.h) in one immediate transaction that first checks again
// everything the caller read: the worker is free, its active plan version and its steps
// are still the ones of `plan` (as workers::verify_active_plan_for_run answered it for
// `steps`) and `steps`, the plan still passes that check (checked again unless its stored
// text and the steps are unchanged and the check read nothing else), every selected step runs without a browser
// ("This selection needs a different executor. Review its saved actions."), and a
// scheduled run's worker is still due for its occurrence (`check_scheduled_run_still_due`).
// Any failure writes nothing. Requires: no transaction open on `connection`.
Result<StartedLocalRun> start_local_run(store::Database& connection, const workers::VerifiedRunPlan& plan,
                                        const std::vector<records::WorkerStep>& steps, const LiveRunRequest& request);

// Whose look the settings of a run's step runs still need before the run is admitted.
enum class StepSettings {
    check,             // the admission parses and checks each
    checked_by_caller  // the caller checked each exact text as it wrote the step runs
};

// Gives the new running run its local session (control state running) and marks it local.
// Refuses a run that is not running, a worker with another active run, a run without step
// runs or one that already started a step, and (unless `settings` says its caller checked
// them) settings a local run cannot execute. Answers the runtime identifier. Writes inside
// the caller's transaction.
Result<std::string> admit_local_execution(store::Database& connection, std::string_view run_id, std::int64_t now,
                                          StepSettings settings = StepSettings::check);

// The settings a step runs with: the saved ones, with the test settings put over them for
// the step under test of a one-step test.
Result<std::string> run_step_settings(const records::WorkerStep& step, const LiveRunRequest& request);

}  // namespace tovik::runs
