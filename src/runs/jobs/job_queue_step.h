#pragma once
// A `queue_job_matches` step: the run's saved job results go into the worker's job
// application queue; a test run queues nothing.

#include <nlohmann/json.hpp>

#include "runs/advance/step_admission.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// The step's output {queued, maximumJobsPerRun, dryRun}. `maximumJobsPerRun` is read as a
// JSON integer of 0 or more (0 counts as 1, above 100 as 100), else 20. Writes on the
// caller's connection.
Result<nlohmann::json> queue_job_matches_output(store::Database& connection, std::string_view run_id,
                                                const AdmittedStep& step, const nlohmann::json& settings);

}  // namespace tovik::runs
