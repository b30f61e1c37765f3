#pragma once
// What the latest isolated tests (one step, or from one step on) of a plan version showed
// for each action a live run will perform: passed, failed, preview only, or unchecked.

#include <set>
#include <span>
#include <string>
#include <string_view>

#include "records/workers/task_readiness.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// Looks at the 20 newest test runs of the version and answers for the enabled steps (calls
// of other tasks aside) among `linked_step_ids`, in the order of `steps`. An action is decided by its
// newest finished test on exactly its saved settings. Reads only; fails with the store's
// text.
Result<records::IsolatedTestEvidence> load_isolated_test_evidence(store::Database& connection,
                                                                  std::string_view worker_id,
                                                                  std::string_view plan_version_id,
                                                                  std::span<const records::WorkerStep> steps,
                                                                  const std::set<std::string>& linked_step_ids);

}  // namespace tovik::workers
