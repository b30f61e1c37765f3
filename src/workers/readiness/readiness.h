#pragma once
// What still has to be set up before a worker's plan version can run, and how its recent
// live runs and isolated tests of that version went. Shown on the task page and read by
// the task library; it never refuses a run by itself.

#include <vector>

#include "records/workers/plan_version.h"
#include "records/workers/task_readiness.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// The readiness of `version`. Every failed check becomes an issue; the
// computation fails only when reading the steps, the library installation, the run
// evidence or the test evidence fails. Reads only, on the caller's connection; `version`
// is not changed.
Result<records::TaskReadiness> compute_task_readiness(store::Database& connection, const records::Worker& worker,
                                                     const records::ResponsibilityPlanVersion& version);

// The same with the worker's steps as the caller has read them in its transaction.
Result<records::TaskReadiness> compute_task_readiness(store::Database& connection, const records::Worker& worker,
                                                     const records::ResponsibilityPlanVersion& version,
                                                     const std::vector<records::WorkerStep>& steps);

}  // namespace tovik::workers
