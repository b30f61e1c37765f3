#pragma once
// Which worker steps the run-readiness report checks.

#include <set>
#include <string>

#include "records/workers/worker_records.h"

namespace tovik::records {

// True when `step` is enabled, is not a task call, and its id is one of `step_ids` (so
// an empty set selects no step).
bool is_readiness_step(const WorkerStep& step, const std::set<std::string>& step_ids);

}  // namespace tovik::records
